#pragma once

#include "text/CTextLayer.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace tolvane {

class ILayer;

// A text layer in which runs of text can be links; the stage's message
// layers are of this class. While a link is open every character placed
// joins it, and the link answers the pointer as one unit.
class CLinkableTextLayer : public CTextLayer {
public:
    using Callback = std::function<void()>;

    // A character that may belong to a link. Its highlight layer (made only
    // while a link is open) receives the pointer events and only sets the
    // flags; the link reads them once per frame.
    class CLinkableOneChar : public COneChar {
    public:
        CLinkableOneChar() = default;
        ~CLinkableOneChar() override;

        // The copy takes over the highlight layer and its pulse, its
        // handlers bound to the copy (or left empty when this character was
        // deactivated); this character keeps a copy of its glyph only.
        std::unique_ptr<IDisplayObject> clone(bool copyState) const override;
        int32_t getChangeFlags() const override;
        void commitChanges() override;
        void onUpdate(const CMatrix2D& world, float alpha, int32_t flags) override;
        void onDraw(const CMatrix2D& world, float alpha, int32_t flags) override;

        virtual void bindEvents();
        virtual void deactivate();
        virtual void hoverOn();
        virtual void hoverOff();
        virtual void markClicked() { clicked = true; }
        virtual void markOver() { over = true; }
        virtual void markOut() { over = false; }

        bool clicked = false;
        bool over = false;
        // 0 callback mode, 1 colour mode.
        int32_t style = 0;
        std::shared_ptr<ILayer> highlightLayer;
        // Callback mode: the pulse tween's handle (0 none); colour mode: 1
        // while highlighted.
        int32_t highlightState = 0;
        // The highlight layer's handlers point at this character.
        bool bound = false;
    };

    // One link: its characters (owned by the lines) and its callbacks.
    class COneLink {
    public:
        COneLink(CLinkableTextLayer* owner, Callback click, Callback rollover, Callback rollout);
        virtual ~COneLink() = default;
        // The per-frame poll; true when the link was clicked, after which
        // the caller must touch neither the link's characters nor, when the
        // callback cleared it, the layer.
        virtual bool update();

        std::vector<CLinkableOneChar*> characters;
        CLinkableTextLayer* owner = nullptr;
        Callback click;
        Callback rollover;
        Callback rollout;
        bool hovered = false;
    };
    using LinkList = std::vector<std::shared_ptr<COneLink>>;

    CLinkableTextLayer(std::shared_ptr<CFontRenderer> fontRenderer, std::shared_ptr<IGraphicsRenderer> renderer);
    ~CLinkableTextLayer() override;

    // With state the links move to the copy, rewritten onto the copy's own
    // characters; this layer keeps its text without links.
    std::unique_ptr<IDisplayObject> clone(bool copyState) const override;
    // A copy that leaves this layer untouched, links included, and holds no
    // text: the style, the position and the transforms, as a page of the
    // backlog starts from.
    std::unique_ptr<CLinkableTextLayer> cloneTemplate() const;

    bool wrapLine(std::unique_ptr<COneBlock> block) override;
    // Drops the links: the old text that goes no longer reacts.
    void clearText(const TweenList& tweens) override;
    std::unique_ptr<COneChar> createChar(uint32_t code, bool ruby) override;
    // A link never spans a layout pass: an open one is closed first.
    void layoutLines() override;
    // The text's own update first, so that the highlight layers have seen
    // this frame's pointer, then the links in the order opened.
    void onUpdate(const CMatrix2D& world, float alpha, int32_t flags) override;

    // Highlighted by a pulsing white rectangle over each character.
    virtual void beginLink(Callback click, Callback rollover, Callback rollout);
    // Highlighted by the characters drawn again in text, shadow and outline
    // colours (0xRRGGBB; missing ones are 0).
    virtual void beginColorLink(Callback click, Callback rollover, Callback rollout,
                                std::vector<uint32_t> colors);
    virtual void endLink();
    virtual void enableLinks();
    virtual void disableLinks();
    virtual bool isLinkOpen() const { return m_linkOpen; }
    virtual size_t getLinkCount() const { return m_links.size(); }

    const LinkList& getLinks() const { return m_links; }
    int32_t getLinkStyle() const { return m_linkStyle; }
    const std::vector<uint32_t>& getLinkColors() const { return m_linkColors; }

protected:
    // Everything but the text, the links and the running effects.
    void copyStyleFrom(const CLinkableTextLayer& other);

    int32_t m_linkStyle = 0;
    std::vector<uint32_t> m_linkColors;
    LinkList m_links;
    bool m_linkOpen = false;
    // Shared with a running poll, which learns through it that a callback
    // cleared or destroyed the layer.
    std::shared_ptr<uint64_t> m_linkGeneration;

private:
    // The poll's copy of the links, kept for its storage.
    LinkList m_pollLinks;
};

} // namespace tolvane
