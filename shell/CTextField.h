#pragma once

#include "shell/CWindow.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace tolvane {

class CEditWidget;
class CWidget;
class CWidgetWindow;
struct WidgetEvent;

// A single-line text entry laid over the game screen: a borderless window
// of the widget set over the main window's client area, holding one edit.
// Every typed character first shows the change callback the text from
// before it; Enter is swallowed and, from one second after the field was
// made, runs the enter callback; Alt+F4 destroys the main window, which
// ends the game without asking the scenario. Texts in
// and out are UTF-8.
class CTextField {
public:
    using ChangeCallback = std::function<void(const std::string& text)>;
    using EnterCallback = std::function<void()>;

    // mainWindow: the window the field lies over.
    explicit CTextField(WindowHandle mainWindow);
    CTextField(const CTextField&) = delete;
    CTextField& operator=(const CTextField&) = delete;
    virtual ~CTextField();

    // In the main window's client pixels; makes the field, or moves and
    // resizes it. A non-empty text replaces the content. True on failure.
    virtual bool create(int x, int y, int width, int height, const std::string& text);
    virtual int getX() const { return m_x; }
    virtual int getY() const { return m_y; }
    virtual int getWidth() const { return m_width; }
    virtual int getHeight() const { return m_height; }
    virtual std::string getText() const;
    virtual void setChangeCallback(ChangeCallback callback) { m_changeCallback = std::move(callback); }
    virtual void setEnterCallback(EnterCallback callback) { m_enterCallback = std::move(callback); }
    // The container's filter: true when the field used the event.
    virtual bool onContainerEvent(const WidgetEvent& event, CWidget* focus);

    CWidgetWindow* getContainer() const { return m_container.get(); }
    CEditWidget* getEdit() const { return m_edit.get(); }

private:
    WindowHandle m_mainWindow;
    int m_x = 0;
    int m_y = 0;
    int m_width = 0;
    int m_height = 0;
    ChangeCallback m_changeCallback;
    EnterCallback m_enterCallback;
    uint32_t m_creationTime = 0;
    std::unique_ptr<CWidgetWindow> m_container;
    std::shared_ptr<CEditWidget> m_edit;
};

} // namespace tolvane
