#pragma once

#include "graphics/CLayer.h"

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

namespace tolvane {

class CFontRenderer;
class IGraphicsRenderer;

// A layer that shows message text: lines of blocks of characters, each
// character carrying its glyph, with per-character appearance and clear
// effects that run as tweens of the registry. Laying out and drawing text
// need the fonts and the glyph renderer, which do not exist yet: a layer
// holds no text, so every query about the text answers for an empty page
// and no appearance effect is ever started.
class CTextLayer : public CLayer {
public:
    // The text style of a layer (defaults are the engine's default font).
    class CProperty {
    public:
        // The faces are the default face in the engine charset of the moment.
        CProperty();
        void assign(const CProperty& other) { *this = other; }

        // Sizes, shadows and outlines are kept as the scenario gave them
        // (they are written back and archived unchanged); whoever renders
        // with them takes these: a size of at least 1, a shadow or outline
        // width of 0..64.
        static int32_t clampSize(int32_t value);
        static int32_t clampDecoration(int32_t value);

        float left = 0;
        float top = 0;
        float width = 640;
        float height = 480;
        float entireanchorx = 0;
        float entireanchory = 0;
        uint8_t anchorcenter = 1;
        float entirealpha = 1.0f;
        float entirexscale = 1.0f;
        float entireyscale = 1.0f;
        float entirerotate = 0;
        int32_t layermode = 0;
        uint8_t visible = 1;
        float alpha = 1.0f;
        float xscale = 1.0f;
        float yscale = 1.0f;
        float rotate = 0;
        std::string face;
        std::string rubyface;
        int32_t size = 24;
        int32_t shadow = 0;
        int32_t outline = 0;
        int32_t rubysize = 8;
        int32_t rubyshadow = 0;
        int32_t rubyoutline = 0;
        float spacetop = 0;
        float spacemiddle = 0;
        float spacebottom = 0;
        float kerning = 0;
        float rubykerning = 0;
        int32_t color = 0xFFFFFF;
        int32_t shadowcolor = 0;
        int32_t outlinecolor = 0;
        int32_t align = 0;
        // 0x08 bold, 0x10 italic, 0x20 underline, 0x40 strikeout.
        int32_t style = 0;
        uint8_t vertical = 0;
        uint8_t hung = 1;
    };

    // One per-character effect: param 0 left, 1 top, 2 alpha, 3 x scale,
    // 4 y scale, 5 rotate, other values none.
    struct CTweenInfo {
        int32_t param = 6;
        bool entire = false;
        int32_t ease = 31;
        float diff = 0;
        int32_t time = 0;
        int32_t delay = 0;
        bool randomdelay = false;
        int32_t yoyo = 0;
        bool out = false;
    };
    using TweenList = std::vector<CTweenInfo>;

    CTextLayer(std::shared_ptr<CFontRenderer> fontRenderer, std::shared_ptr<IGraphicsRenderer> renderer);
    // Finishes every effect still registered first, so that no tween is
    // left writing to a character that is gone.
    ~CTextLayer() override;

    std::unique_ptr<IDisplayObject> clone(bool copyState) const override;

    virtual float getMaxLineWidth() const { return 0; }
    virtual float getTextBottom() const { return 0; }
    virtual float getLastLineWidth() const { return 0; }
    virtual int getIndentDepth() const { return 0; }
    virtual int getCharset() const { return m_charset; }
    virtual void setCharset(int charset) { m_charset = charset; }
    // The character serial counter on success, -1 or -2 on failure; text
    // cannot be laid out without fonts, so this fails.
    virtual int32_t addTextPlain(const char* text);
    virtual void newLine(bool omit);
    // Detaches the attached object and, when one is given, hangs it after
    // the last character of the current line.
    virtual void attachGlyph(std::shared_ptr<IDisplayObject> object);
    virtual void clearText(const TweenList& tweens);
    virtual void clear();
    // Starts the appearance effect on the characters added since the last
    // call; an empty list lets them show at once.
    virtual void playTextTween(const TweenList& tweens, bool keepStart);
    // Finishes every running appearance effect.
    virtual void stopTextTween();
    virtual void finishTextTween();
    // True when none of the layer's appearance (clear) effects is still in
    // the tween registry.
    virtual bool isTextTweenFinished() const;
    virtual bool isTextClearTweenFinished() const;

    CProperty& getProperty() { return m_property; }
    const CProperty& getProperty() const { return m_property; }
    std::shared_ptr<CFontRenderer> getFontRenderer() const { return m_fontRenderer; }

protected:
    void copyTextState(const CTextLayer& other);

    std::shared_ptr<CFontRenderer> m_fontRenderer;
    std::shared_ptr<IGraphicsRenderer> m_textRenderer;
    CProperty m_property;
    int m_charset;
    bool m_layoutDone = false;
    // Registry handles of the running appearance and clear effects.
    std::unordered_set<int32_t> m_appearanceTweens;
    std::unordered_set<int32_t> m_clearTweens;
};

} // namespace tolvane
