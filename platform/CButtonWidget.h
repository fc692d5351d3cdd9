#pragma once

#include "platform/CWidget.h"

#include <functional>
#include <string>

namespace tolvane {

// A push button: a click inside it (press and release) or Space while it
// has the focus runs the callback.
class CButtonWidget : public CWidget {
public:
    CButtonWidget(int x, int y, int width, int height, std::string label);

    void setCallback(std::function<void()> callback) { m_callback = std::move(callback); }
    const std::string& getLabel() const { return m_label; }

    void draw(CWidgetCanvas& canvas, const CWidgetFont& font, bool focused) override;
    bool handle(const WidgetEvent& event, const CWidgetFont& font) override;

private:
    std::string m_label;
    std::function<void()> m_callback;
    bool m_pressed = false;
};

} // namespace tolvane
