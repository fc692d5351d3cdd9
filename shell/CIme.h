#pragma once

#include "shell/CWindow.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tolvane {

class CImeContext;
class IImeTextTarget;

// Text typed straight into a text layer, including input-method text: the
// entry listens to the main window's character and input-method messages,
// keeps the committed text, the composition and the candidates itself, and
// redraws the layer after every change: the text, the composition (in the
// style bit 0x20), then the cursor mark "_" or the candidate list. Texts
// in and out are UTF-8; what reaches the layer is in the layer's charset.
class CIme {
public:
    using TextCallback = std::function<void(const std::string& text)>;
    using EnterCallback = std::function<void()>;

    // The main window whose messages the entry answers, and the input
    // method state it reads.
    explicit CIme(CWindow* mainWindow, CImeContext* context = nullptr);
    CIme(const CIme&) = delete;
    CIme& operator=(const CIme&) = delete;
    virtual ~CIme();

    // Starts an entry with the text, in direct input; returns false.
    virtual bool attach(std::shared_ptr<IImeTextTarget> layer, const std::string& text);
    virtual const std::string& getText() const { return m_text; }
    virtual void setTextCallback(TextCallback callback) { m_textCallback = std::move(callback); }
    virtual void setEnterCallback(EnterCallback callback) { m_enterCallback = std::move(callback); }
    // The main window's listener; true lets the message go on.
    virtual bool onMessage(WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam, intptr_t& result);
    virtual void updateDisplayText();
    virtual void detach();

    const std::string& getComposition() const { return m_composition; }
    const std::vector<std::string>& getCandidates() const { return m_candidates; }
    bool isOpen() const { return m_open; }
    bool isFinished() const { return m_finished; }

private:
    // One typed character code (a UTF-16 unit or a whole code point).
    void appendCharacter(uint32_t code);
    std::string toLayer(const std::string& utf8) const;

    CWindow* m_mainWindow;
    CImeContext* m_context;
    std::shared_ptr<IImeTextTarget> m_layer;
    std::string m_text;
    TextCallback m_textCallback;
    EnterCallback m_enterCallback;
    bool m_attached = false;
    bool m_finished = false;
    bool m_open = false;
    std::string m_composition;
    std::vector<std::string> m_candidates;
    // The first half of a surrogate pair typed as two characters.
    char16_t m_highSurrogate = 0;
};

} // namespace tolvane
