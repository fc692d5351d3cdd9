// The tag "ime": text typed into a scenario variable, in a text field over
// the game screen or through the IME into the current message layer.

#include "core/CTolvane.h"

#include "graphics/CStage.h"
#include "platform/Numbers.h"
#include "shell/CGameWindow.h"
#include "shell/CIme.h"
#include "shell/CTextField.h"
#include "shell/IImeTextTarget.h"
#include "text/CLinkableTextLayer.h"

namespace tolvane {

namespace {

int32_t integerAttribute(const CScriptBlock& block, const std::string& key)
{
    return atol32(block.getAttribute(key).c_str());
}

// The message layer as the IME entry draws into it.
class CImeLayer : public IImeTextTarget {
public:
    explicit CImeLayer(std::shared_ptr<CTextLayer> layer) : m_layer(std::move(layer)) {}
    int getCharset() const override { return m_layer->getCharset(); }
    void clear() override { m_layer->clear(); }
    void addText(const std::string& text) override { m_layer->addTextPlain(text.c_str()); }
    void newLine() override { m_layer->newLine(false); }
    int32_t getStyle() const override { return m_layer->getProperty().style; }
    void setStyle(int32_t style) override { m_layer->getProperty().style = style; }

private:
    std::shared_ptr<CTextLayer> m_layer;
};

} // namespace

void CTolvane::tagIme(CScriptBlock& block, bool)
{
    const std::string name = block.getAttribute("varname");
    auto setVariable = [this, name](const std::string& text) { setVariableFromUtf8(name, text); };
    auto end = armWaitEnd(STATUS_WAIT, [this] { onTextEntryEnd(); });

    if (block.getAttribute("type") == "field") {
        int32_t height = integerAttribute(block, "height");
        int32_t width = integerAttribute(block, "width");
        int32_t top = integerAttribute(block, "top");
        int32_t left = integerAttribute(block, "left");
        textFieldRect = TRect<int>(left, top, width, height);
        auto field = std::make_shared<CTextField>(window ? window->getHwnd() : nullptr);
        textEntryField = field;
        float s = stage ? stage->scale : 1.0f;
        float ox = stage ? stage->offsetX : 0.0f;
        float oy = stage ? stage->offsetY : 0.0f;
        if (field->create(static_cast<int>(s * left + ox), static_cast<int>(s * top + oy),
                          static_cast<int>(s * width), static_cast<int>(s * height),
                          toUtf8(block.getAttribute("default")))) {
            // Nothing could end a wait for a field that is not there.
            reportTagError(1, block, "テキストフィールドを作成できません");
            return;
        }
        field->setChangeCallback(setVariable);
        field->setEnterCallback(end);
    } else {
        std::shared_ptr<CTextLayer> layer = stage ? stage->currentMessageLayer : nullptr;
        if (!layer) {
            reportTagError(1, block, "メッセージレイヤーがありません");
            return;
        }
        auto ime = std::make_shared<CIme>(window);
        textEntryWindow = ime;
        ime->attach(std::make_shared<CImeLayer>(layer), toUtf8(block.getAttribute("default")));
        ime->setTextCallback(setVariable);
        ime->setEnterCallback(end);
    }
    // No deadline and no condition ends this wait: only Enter does.
    setStatus(STATUS_WAIT);
}

} // namespace tolvane
