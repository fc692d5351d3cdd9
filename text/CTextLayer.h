#pragma once

#include "graphics/CLayer.h"
#include "text/CFontRenderer.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <new>
#include <typeinfo>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace tolvane {

class IGraphicsRenderer;

// A layer that shows message text: lines of blocks of characters, each
// character carrying its glyph, with per-character appearance and clear
// effects that run as tweens of the registry. Text is placed unit by unit
// under the Japanese line-break rules (prohibited line heads and ends,
// hanging punctuation, bracket indents, word runs) and the lines are
// aligned and stacked in the text box on the next update, draw or bounding
// query. The layer owns its lines, a line its blocks, a block its
// characters; glyph layers and the attached glyph are shared.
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
    // Steps of the effect order, consumed front first: a base character's
    // or a block's step, a ruby character's (possibly fractional) step.
    using TweenOrder = std::deque<int32_t>;
    using RubyOrder = std::deque<float>;
    using TweenHandles = std::unordered_set<int32_t>;

    class COneLine : public CDisplayObject {
    public:
        class COneBlock : public CDisplayObject {
        public:
            class COneChar : public CDisplayObject {
            public:
                std::unique_ptr<IDisplayObject> clone(bool copyState) const override;
                float getWidth() const override { return advance; }
                int32_t getChangeFlags() const override;
                void extendBoundingBox(TRect<float>& box, const CMatrix2D& m, bool alreadyLocal) override;
                void collectBoundingPolygons(std::vector<BoundingPolygon>& out, const CMatrix2D& m,
                                             bool alreadyLocal) override;
                void commitChanges() override;
                void onUpdate(const CMatrix2D& world, float alpha, int32_t flags) override;
                void onDraw(const CMatrix2D& world, float alpha, int32_t flags) override;
                virtual void restoreBase();
                std::unique_ptr<COneChar> cloneChar() const;
                // The display properties and place of other, not its glyph.
                void copyCharFrom(const COneChar& other);

                int32_t serial = 0;
                float x = 0;
                float y = 0;
                std::shared_ptr<ILayer> glyphLayer;
                float advance = 0;
                float baseAlpha = 1.0f;
                float baseXScale = 1.0f;
                float baseYScale = 1.0f;
                float baseRotate = 0;
            };

            enum : int32_t {
                FLAG_HEAD_PROHIBITED = 1,
                FLAG_END_PROHIBITED = 2,
                FLAG_INDENT_OPEN = 4,
                FLAG_INDENT_CLOSE = 8,
            };

            std::unique_ptr<IDisplayObject> clone(bool copyState) const override;
            float getWidth() const override { return width; }
            float getHeight() const override { return height; }
            int32_t getChangeFlags() const override;
            void extendBoundingBox(TRect<float>& box, const CMatrix2D& m, bool alreadyLocal) override;
            void collectBoundingPolygons(std::vector<BoundingPolygon>& out, const CMatrix2D& m,
                                         bool alreadyLocal) override;
            void commitChanges() override;
            void onUpdate(const CMatrix2D& world, float alpha, int32_t flags) override;
            void onDraw(const CMatrix2D& world, float alpha, int32_t flags) override;
            virtual void restoreBase();
            virtual void attachLayer(std::shared_ptr<IDisplayObject> layer, bool below);
            virtual int getFirstSerial() const;
            virtual int getLastSerial() const;
            std::unique_ptr<COneBlock> cloneBlock() const;
            // With entire, chars holds block steps and the block itself
            // moves; otherwise every character with a glyph does, each
            // character taking its step whether it has a glyph or not.
            virtual void createTweens(const CTweenInfo& tween, TweenOrder& chars, RubyOrder& ruby,
                                      TweenHandles& handles);
            bool hasCharacters() const { return !characters.empty() || !rubyCharacters.empty(); }

            float width = 0;
            float height = 0;
            float x = 0;
            float y = 0;
            int32_t flags = 0;
            std::vector<std::unique_ptr<COneChar>> characters;
            std::vector<std::unique_ptr<COneChar>> rubyCharacters;
            float baseAlpha = 1.0f;
            float baseXScale = 1.0f;
            float baseYScale = 1.0f;
            float baseRotate = 0;
            int32_t style = 0;
            std::shared_ptr<IDisplayObject> attached;
            // An indent filler, which a put-back must not move.
            bool filler = false;
        };

        std::unique_ptr<IDisplayObject> clone(bool copyState) const override;
        int32_t getChangeFlags() const override;
        void extendBoundingBox(TRect<float>& box, const CMatrix2D& m, bool alreadyLocal) override;
        void collectBoundingPolygons(std::vector<BoundingPolygon>& out, const CMatrix2D& m,
                                     bool alreadyLocal) override;
        void commitChanges() override;
        void onUpdate(const CMatrix2D& world, float alpha, int32_t flags) override;
        void onDraw(const CMatrix2D& world, float alpha, int32_t flags) override;
        virtual void applyEntireAnchor(const CProperty& property);
        virtual void addBlock(std::unique_ptr<COneBlock> block);
        virtual std::unique_ptr<COneBlock> removeLastBlock();
        virtual void layout(const CProperty& property);
        std::unique_ptr<COneLine> cloneLine() const;
        // The blocks whose first serial is at least start.
        virtual void createTweens(int start, const CTweenInfo& tween, TweenOrder& chars, RubyOrder& ruby,
                                  TweenHandles& handles);

        float width = 0;
        float height = 0;
        int32_t characterCount = 0;
        bool continuation = false;
        std::vector<std::unique_ptr<COneBlock>> blocks;
    };
    using COneBlock = COneLine::COneBlock;
    using COneChar = COneLine::COneBlock::COneChar;

    // The characters, blocks and lines of text that was let go, and the
    // glyph layers only they held, kept to be made new in place: text made
    // from them touches no memory the heap has not handed out before.
    struct CSpares {
        // Appends other's objects, leaving it empty.
        void take(CSpares& other);

        std::vector<std::unique_ptr<COneLine>> lines;
        std::vector<std::unique_ptr<COneBlock>> blocks;
        std::vector<std::unique_ptr<COneChar>> chars;
        std::vector<std::shared_ptr<ILayer>> glyphLayers;
    };
    using StringSet = std::unordered_set<std::string>;
    using StringMap = std::unordered_map<std::string, std::string>;

    // The largest unit one call of addChar is given by addText.
    static constexpr size_t MAX_UNIT_BYTES = 1023;

    CTextLayer(std::shared_ptr<CFontRenderer> fontRenderer, std::shared_ptr<IGraphicsRenderer> renderer);
    // Finishes every effect still registered first, so that no tween is
    // left writing to a character that is gone.
    ~CTextLayer() override;

    std::unique_ptr<IDisplayObject> clone(bool copyState) const override;
    int32_t getChangeFlags() const override;
    void extendBoundingBox(TRect<float>& box, const CMatrix2D& m, bool alreadyLocal) override;
    void collectBoundingPolygons(std::vector<BoundingPolygon>& out, const CMatrix2D& m, bool alreadyLocal) override;
    void commitChanges() override;
    void onUpdate(const CMatrix2D& world, float alpha, int32_t flags) override;
    void onDraw(const CMatrix2D& world, float alpha, int32_t flags) override;

    virtual float getMaxLineWidth() const;
    virtual float getTextBottom() const;
    virtual float getLastLineWidth() const;
    virtual int getIndentDepth() const { return static_cast<int>(m_indentStack.size()); }
    virtual int getCharset() const { return m_charset; }
    // Also the glyph renderer's and its fonts' charset; the prohibition sets
    // go back to the defaults of the new charset.
    virtual void setCharset(int charset);
    // An empty set stands for the built-in defaults.
    virtual void setProhibit(const StringSet& head, const StringSet& end);
    virtual void resetProhibit();
    virtual void setIndent(const StringMap& pairs, int range, bool logicalRange, bool nest);
    virtual void setWordParts(const StringSet& parts);
    // Places the block, breaking lines as needed; true when the layer is
    // full, in which case the block is deleted and every block moved for it
    // is back where it was.
    virtual bool wrapLine(std::unique_ptr<COneBlock> block);
    // The character serial counter on success; -1 (a unit wider than the
    // box) or -2 (the layer is full) with the failing unit's start stored
    // through rest.
    virtual int32_t addText(const char* text, const char** rest);
    virtual int32_t addTextPlain(const char* text);
    virtual int32_t addChar(const std::string& unit, const std::string& ruby);
    virtual void newLine(bool omit);
    // n < 0 closes every indent; else at most n of them.
    virtual void unindent(int n);
    // Detaches the attached object and, when one is given, hangs it after
    // the last character of the current line.
    virtual void attachGlyph(std::shared_ptr<IDisplayObject> object);
    virtual void clearText(const TweenList& tweens);
    virtual void clear();
    // clear(), its characters, blocks and lines kept in the spares for the
    // text added next (and for whoever takes them).
    virtual void recycleText();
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
    // The steps of the blocks whose first serial is at least start, in
    // reading order: one per base character, one per ruby character spread
    // over its base's steps, one per block (its base characters before it).
    virtual void buildTweenOrders(int start, TweenOrder& chars, RubyOrder& ruby, TweenOrder& blocks) const;
    virtual std::unique_ptr<COneLine> createLine();
    virtual std::unique_ptr<COneBlock> createBlock(const std::string& text, const std::string& ruby);
    virtual std::unique_ptr<COneChar> createChar(uint32_t code, bool ruby);
    virtual void layoutLines();

    // Copies the whole state; the lines are cloned, so that each line has
    // one owner.
    void copyFrom(const CTextLayer& other);
    // The layer's place, renderers, text style and layout rules, no text.
    void copyStyle(const CTextLayer& other);

    CSpares& getSpares() { return m_spares; }
    CProperty& getProperty() { return m_property; }
    const CProperty& getProperty() const { return m_property; }
    std::shared_ptr<CFontRenderer> getFontRenderer() const { return m_fontRenderer; }
    const std::vector<std::unique_ptr<COneLine>>& getLines() const { return m_lines; }
    const StringSet& getHeadProhibited() const { return m_headProhibited; }
    const StringSet& getEndProhibited() const { return m_endProhibited; }
    int32_t getSerialCounter() const { return m_serial; }
    float getPenY() const { return m_penY; }
    bool isLayoutDone() const { return m_layoutDone; }

    // The built-in sets in a charset, each entry one character.
    static StringSet defaultHeadProhibited(int charset);
    static StringSet defaultEndProhibited(int charset);
    // The line height of a style, sizes and decorations below 0 taken as 0.
    static float lineHeight(const CProperty& property);
    // Bytes of the character at p under charset, never past end; a lead
    // byte whose trail bytes are not all there stands alone.
    static size_t nextCharacterLength(const char* p, const char* end, int charset);

protected:
    void copyTextState(const CTextLayer& other) { copyFrom(other); }
    // The character part createChar makes: serial, base values, glyph
    // layer and advance.
    void fillChar(COneChar& c, uint32_t code, bool ruby);
    // A layer that shows a rendered glyph as the style places it; null
    // without a picture.
    std::shared_ptr<ILayer> makeGlyphLayer(const CFontRenderer::CCharSurface& glyph);
    // A spare of exactly type T made new in place (its former self
    // destroyed first), or null; spares of other types are destroyed.
    template <typename T, typename Base>
    static std::unique_ptr<T> renewSpare(std::vector<std::unique_ptr<Base>>& spares)
    {
        while (!spares.empty()) {
            std::unique_ptr<Base> spare = std::move(spares.back());
            spares.pop_back();
            const Base& object = *spare;
            if (typeid(object) != typeid(T))
                continue;
            T* old = static_cast<T*>(spare.release());
            old->~T();
            return std::unique_ptr<T>(::new (static_cast<void*>(old)) T());
        }
        return nullptr;
    }

    std::shared_ptr<CFontRenderer> m_fontRenderer;
    std::shared_ptr<IGraphicsRenderer> m_textRenderer;
    CProperty m_property;
    int m_charset;
    StringSet m_headProhibited;
    StringSet m_endProhibited;
    StringMap m_indentPairs;
    int32_t m_indentRange = 0;
    bool m_logicalRange = false;
    bool m_nest = false;
    StringSet m_wordParts;
    bool m_layoutDone = false;
    bool m_afterNewLine = false;
    bool m_pullBack = false;
    std::deque<std::string> m_closerStack;
    std::deque<float> m_indentStack;
    int32_t m_currentLine = 0;
    float m_penY = 0;
    int32_t m_serial = 0;
    int32_t m_tweenStartSerial = 0;
    std::vector<std::unique_ptr<COneLine>> m_lines;
    std::vector<std::unique_ptr<COneLine>> m_clearingLines;
    // Registry handles of the running appearance and clear effects.
    std::unordered_set<int32_t> m_appearanceTweens;
    std::unordered_set<int32_t> m_clearTweens;
    CSpares m_spares;

private:
    // wrapLine without the put-back: on a full layer the block stays in
    // block and the result is true.
    bool place(std::unique_ptr<COneBlock>& block);
    std::unique_ptr<COneBlock> makeFiller();
    // One set of tweens per record on every line from start on.
    void createTweens(int start, const TweenList& tweens, TweenHandles& handles);
    void breakLine(bool continuation);
    // Blocks taken off for a placement that then met a full layer.
    std::vector<std::unique_ptr<COneBlock>> m_pending;
};

} // namespace tolvane
