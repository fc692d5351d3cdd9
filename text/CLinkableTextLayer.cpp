/*
 * Lets runs of text react to the pointer. beginLink() or beginColorLink() opens a link,
 * createChar() gives each new character a highlight layer, and wrapLine() enters placed characters
 * in the open link. Pointer handlers only set flags on the characters; onUpdate() polls the links
 * once a frame, switches the highlights and runs the callbacks. Links hold bare pointers to
 * characters the lines own, so they must be dropped or moved whenever the text is. A shared
 * generation counter tells a running poll that a callback did so.
 */
#include "text/CLinkableTextLayer.h"

#include "graphics/CSurface.h"
#include "graphics/IGraphicsRenderer.h"
#include "graphics/ILayer.h"
#include "graphics/ISurface.h"
#include "graphics/TTween.h"
#include "graphics/TweenRegistry.h"
#include "text/CFontRenderer.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <utility>

namespace tolvane {

namespace {

constexpr uint32_t PULSE_MS = 500;
constexpr float PULSE_ALPHA = 0.5f;

std::shared_ptr<ILayer> cloneLayer(const std::shared_ptr<ILayer>& layer)
{
    if (!layer)
        return nullptr;
    std::unique_ptr<IDisplayObject> copy = layer->clone(true);
    // The unique_ptr lets go only once the cast has succeeded; a copy of another type is freed on
    // return.
    if (auto* typed = dynamic_cast<ILayer*>(copy.get())) {
        copy.release();
        return std::shared_ptr<ILayer>(typed);
    }
    return nullptr;
}

// A side in pixels for a surface, 0 when there is none to make.
int surfaceSide(float length)
{
    double side = std::ceil(static_cast<double>(length));
    // Written as a negation so that NaN fails as well, before the cast to int. A length of 12.2
    // gives 13, 0.3 gives 1, and 0 or less gives 0.
    if (!(side >= 1) || side > CSurface::MAX_SIDE)
        return 0;
    return static_cast<int>(side);
}

// A negative size would otherwise eat into the height of the highlight band.
float nonNegative(int32_t value)
{
    return static_cast<float>(std::max<int32_t>(value, 0));
}

float decoration(int32_t value)
{
    return static_cast<float>(CTextLayer::CProperty::clampDecoration(value));
}

} // namespace

// ---- link characters

CLinkableTextLayer::CLinkableOneChar::~CLinkableOneChar()
{
    // Only in style 0 is highlightState a tween handle. In style 1 it is a plain 1, and stopping
    // that could hit a tween of someone else.
    if (style == 0 && highlightState != 0)
        stopTween(highlightState);
}

// Despite the const this is largely a move: the source is changed and loses its highlight. The
// pulse needs no change, since it writes to the layer and the layer itself changes hands.
std::unique_ptr<IDisplayObject> CLinkableTextLayer::CLinkableOneChar::clone(bool) const
{
    auto copy = std::make_unique<CLinkableOneChar>();
    copy->copyCharFrom(*this);
    copy->clicked = clicked;
    copy->over = over;
    copy->style = style;
    // The copy goes on where this character stood (the source of a clone is
    // the layer being replaced): it takes the glyph and the highlight with
    // its pulse, and the handlers follow it.
    auto* self = const_cast<CLinkableOneChar*>(this);
    copy->glyphLayer = glyphLayer;
    self->glyphLayer = cloneLayer(glyphLayer);
    copy->highlightLayer = std::move(self->highlightLayer);
    copy->highlightState = highlightState;
    // Zeroed so that the destructor of this character does not stop the pulse the copy now owns.
    self->highlightState = 0;
    if (bound)
        copy->bindEvents();
    self->bound = false;
    self->over = false;
    self->clicked = false;
    return copy;
}

int32_t CLinkableTextLayer::CLinkableOneChar::getChangeFlags() const
{
    // The pulse changes only the highlight layer, so its flags must be joined in for that change
    // to be reported.
    return COneChar::getChangeFlags() | (highlightLayer ? highlightLayer->getChangeFlags() : 0);
}

void CLinkableTextLayer::CLinkableOneChar::commitChanges()
{
    COneChar::commitChanges();
    if (highlightLayer)
        highlightLayer->commitChanges();
}

void CLinkableTextLayer::CLinkableOneChar::onUpdate(const CMatrix2D& world, float alpha, int32_t flags)
{
    COneChar::onUpdate(world, alpha, flags);
    if (highlightLayer)
        highlightLayer->update(world, alpha);
}

void CLinkableTextLayer::CLinkableOneChar::onDraw(const CMatrix2D& world, float alpha, int32_t)
{
    // A highlighted style 1 character is replaced by its recoloured twin. In style 0 both are
    // drawn, the highlight over the glyph, and its alpha decides whether it shows.
    if (glyphLayer && !(style == 1 && highlightState != 0))
        glyphLayer->draw(world, alpha);
    if (highlightLayer && (style == 0 || highlightState != 0))
        highlightLayer->draw(world, alpha);
}

// The handlers capture a bare this, so they are valid for this character only and have to be set
// anew when the layer moves to another. Without a highlight layer there is nothing to receive
// events and the character stays inert.
void CLinkableTextLayer::CLinkableOneChar::bindEvents()
{
    if (!highlightLayer)
        return;
    highlightLayer->setEventHandler(ILayer::EVENT_CLICK, [this] { markClicked(); });
    highlightLayer->setEventHandler(ILayer::EVENT_ROLLOVER, [this] { markOver(); });
    highlightLayer->setEventHandler(ILayer::EVENT_ROLLOUT, [this] { markOut(); });
    bound = true;
}

// Keeps the highlight layer itself, so bindEvents() can revive the character later.
void CLinkableTextLayer::CLinkableOneChar::deactivate()
{
    clicked = false;
    over = false;
    if (style == 0 && highlightState != 0) {
        stopTween(highlightState);
        highlightState = 0;
    }
    if (!highlightLayer)
        return;
    // Stopping the tween leaves the alpha wherever the swing was; this hides the rectangle.
    if (style == 0)
        highlightLayer->setAlpha(0);
    highlightLayer->setEventHandler(ILayer::EVENT_CLICK, {});
    highlightLayer->setEventHandler(ILayer::EVENT_ROLLOVER, {});
    highlightLayer->setEventHandler(ILayer::EVENT_ROLLOUT, {});
    bound = false;
}

void CLinkableTextLayer::CLinkableOneChar::hoverOn()
{
    // A pulse from an earlier hover may still be fading out, and two tweens must not write the
    // same alpha.
    if (style == 0 && highlightState != 0) {
        stopTween(highlightState);
        highlightState = 0;
    }
    if (!highlightLayer)
        return;
    if (style != 0) {
        highlightState = 1;
        return;
    }
    // The tween may outlive the layer it writes to (the registry owns it).
    std::weak_ptr<ILayer> target = highlightLayer;
    auto* pulse = new TTween<float>(
        [target](float value) {
            if (auto layer = target.lock())
                layer->setAlpha(value);
        },
        0.0f, PULSE_ALPHA, PULSE_MS, 0);
    // No set end: the pulse swings until hoverOff() gives it a finite count.
    pulse->yoyoCount = -1;
    highlightState = registerTween(pulse);
}

// In style 0 a pulse on its way up is allowed one more turn to come down, one already falling gets
// none. The handle is kept, so hoverOn() or deactivate() can still cut the fade short, and a pulse
// that is no longer found is left alone.
void CLinkableTextLayer::CLinkableOneChar::hoverOff()
{
    if (style != 0) {
        highlightState = 0;
        return;
    }
    // The pulse finishes its swing and stops at 0.
    if (auto* pulse = dynamic_cast<TTween<float>*>(findTween(highlightState)))
        pulse->yoyoCount = pulse->reversed ? 0 : 1;
}

// ---- links

CLinkableTextLayer::COneLink::COneLink(CLinkableTextLayer* owner, Callback click, Callback rollover,
                                       Callback rollout)
    : owner(owner), click(std::move(click)), rollover(std::move(rollover)), rollout(std::move(rollout))
{
}

// Folds the flags of all characters into one state for the link. When the pointer passes from one
// letter to the next within a frame, the first has over cleared and the second has it set, so the
// link stays hovered and no callback runs. A click takes precedence over hover changes.
bool CLinkableTextLayer::COneLink::update()
{
    bool clickedNow = false;
    bool overNow = false;
    for (CLinkableOneChar* c : characters) {
        clickedNow = clickedNow || c->clicked;
        // A click is an event and is used up here; over is a state that stays until the roll-out
        // handler clears it.
        c->clicked = false;
        overNow = overNow || c->over;
    }
    if (clickedNow) {
        // Every link of the layer goes dead, not just this one, and it happens before the callback
        // because the owner may be gone after it.
        if (owner)
            owner->disableLinks();
        hovered = false;
        // The callback may clear or even destroy the layer (a script that
        // runs at once): nothing of it is touched afterwards.
        if (click) {
            // A local copy keeps the function alive while it runs, even if the link is dropped
            // meanwhile.
            Callback call = click;
            call();
        }
        return true;
    }
    if (!hovered && overNow) {
        // Highlights and the hovered flag are settled before the callback, which may destroy the
        // characters.
        for (CLinkableOneChar* c : characters)
            c->hoverOn();
        hovered = true;
        if (rollover) {
            Callback call = rollover;
            call();
        }
    } else if (hovered && !overNow) {
        for (CLinkableOneChar* c : characters)
            c->hoverOff();
        hovered = false;
        if (rollout) {
            Callback call = rollout;
            call();
        }
    }
    return false;
}

// ---- the layer

CLinkableTextLayer::CLinkableTextLayer(std::shared_ptr<CFontRenderer> fontRenderer,
                                       std::shared_ptr<IGraphicsRenderer> renderer)
    : CTextLayer(std::move(fontRenderer), std::move(renderer)), m_linkGeneration(std::make_shared<uint64_t>(0))
{
}

CLinkableTextLayer::~CLinkableTextLayer()
{
    // A poll still running holds its own reference to the counter, so it can read the new value
    // after the layer is gone.
    ++*m_linkGeneration;
    m_links.clear();
    m_linkColors.clear();
}

// Without state the result is an empty layer. With it the text is copied first, then each link is
// rebuilt on the copied characters through a map from old to new, and finally the source gives up
// its links.
std::unique_ptr<IDisplayObject> CLinkableTextLayer::clone(bool copyState) const
{
    auto copy = std::make_unique<CLinkableTextLayer>(m_fontRenderer, m_textRenderer);
    if (!copyState)
        return copy;
    copy->copyFrom(*this);
    copy->m_linkStyle = m_linkStyle;
    copy->m_linkColors = m_linkColors;
    copy->m_linkOpen = m_linkOpen;

    // The copy's characters stand where the source's stood, one for one.
    std::unordered_map<const COneChar*, CLinkableOneChar*> map;
    auto pair = [&map](const std::vector<std::unique_ptr<COneChar>>& from,
                       const std::vector<std::unique_ptr<COneChar>>& to) {
        for (size_t i = 0; i < from.size() && i < to.size(); ++i) {
            if (auto* c = dynamic_cast<CLinkableOneChar*>(to[i].get()))
                map.emplace(from[i].get(), c);
        }
    };
    for (size_t i = 0; i < m_lines.size() && i < copy->m_lines.size(); ++i) {
        const auto& from = m_lines[i]->blocks;
        const auto& to = copy->m_lines[i]->blocks;
        for (size_t j = 0; j < from.size() && j < to.size(); ++j) {
            pair(from[j]->characters, to[j]->characters);
            pair(from[j]->rubyCharacters, to[j]->rubyCharacters);
        }
    }
    for (const auto& link : m_links) {
        // A link points back to its layer, so the copy needs new link objects with itself as
        // owner. The hover state goes along, so an ongoing hover does not run the rollover again.
        auto moved = std::make_shared<COneLink>(copy.get(), link->click, link->rollover, link->rollout);
        moved->hovered = link->hovered;
        moved->characters.reserve(link->characters.size());
        for (CLinkableOneChar* c : link->characters) {
            // A character without a counterpart in the copy is left out of the link.
            if (auto it = map.find(c); it != map.end())
                moved->characters.push_back(it->second);
        }
        copy->m_links.push_back(std::move(moved));
    }
    // The links went to the copy with the highlights.
    auto* self = const_cast<CLinkableTextLayer*>(this);
    self->m_links.clear();
    self->m_linkOpen = false;
    // A poll running on this layer stops here, as its links now belong to the copy.
    ++*self->m_linkGeneration;
    return copy;
}

void CLinkableTextLayer::copyStyleFrom(const CLinkableTextLayer& other)
{
    copyStyle(other);
    m_linkStyle = other.m_linkStyle;
    m_linkColors = other.m_linkColors;
}

std::unique_ptr<CLinkableTextLayer> CLinkableTextLayer::cloneTemplate() const
{
    auto copy = std::make_unique<CLinkableTextLayer>(m_fontRenderer, m_textRenderer);
    copy->copyStyleFrom(*this);
    return copy;
}

bool CLinkableTextLayer::wrapLine(std::unique_ptr<COneBlock> block)
{
    // The pointer is taken before the block is moved away, and used only when the base class has
    // accepted the block.
    COneBlock* placed = block.get();
    if (CTextLayer::wrapLine(std::move(block)))
        return true;
    // The open link is the last in the list, since opening one appends it. Ruby characters join as
    // well, so pointing at the ruby counts as pointing at the link.
    if (m_linkOpen && !m_links.empty() && placed) {
        COneLink& link = *m_links.back();
        for (const auto& c : placed->characters) {
            if (auto* linked = dynamic_cast<CLinkableOneChar*>(c.get()))
                link.characters.push_back(linked);
        }
        for (const auto& c : placed->rubyCharacters) {
            if (auto* linked = dynamic_cast<CLinkableOneChar*>(c.get()))
                link.characters.push_back(linked);
        }
    }
    return false;
}

void CLinkableTextLayer::clearText(const TweenList& tweens)
{
    // The old text may stay while its clear effect runs: it stops reacting
    // and its highlights go out now.
    disableLinks();
    CTextLayer::clearText(tweens);
    // The links go even if the old characters linger for an effect, since their pointers would
    // dangle once those are freed.
    m_links.clear();
    m_linkOpen = false;
    ++*m_linkGeneration;
}

std::unique_ptr<CTextLayer::COneChar> CLinkableTextLayer::createChar(uint32_t code, bool ruby)
{
    std::unique_ptr<CLinkableOneChar> c = renewSpare<CLinkableOneChar>(m_spares.chars);
    if (!c)
        c = std::make_unique<CLinkableOneChar>();
    fillChar(*c, code, ruby);
    c->style = m_linkStyle;
    // Outside a link the character gets no highlight layer and so never reacts.
    if (!m_linkOpen || !m_textRenderer)
        return c;
    const CProperty& p = m_property;
    if (m_linkStyle == 0) {
        // The band covers glyph, spacing and decorations: size 24, spacemiddle 4, shadow 2,
        // outline 1 on both sides and spacebottom 0 give 24 + 4 + 2 + 2 + 0 = 32.
        float band = ruby ? nonNegative(p.rubysize) + p.spacetop + decoration(p.rubyshadow) +
                                2 * decoration(p.rubyoutline)
                          : nonNegative(p.size) + p.spacemiddle + decoration(p.shadow) + 2 * decoration(p.outline) +
                                p.spacebottom;
        // The advance was set by fillChar() above. If either side is 0 no surface is made, and the
        // character stays without a highlight.
        int width = surfaceSide(c->advance);
        int height = surfaceSide(band);
        std::shared_ptr<ISurface> surface = width && height ? m_textRenderer->createSurface() : nullptr;
        if (surface && !surface->allocate(width, height, ISurface::FORMAT_ARGB32, 0)) {
            surface->lock();
            surface->fill(0xFFFFFFFFu);
            surface->extendEdges();
            if (std::shared_ptr<ILayer> layer = m_textRenderer->createLayer()) {
                layer->setSurface(surface);
                layer->setTop(ruby ? -p.spacetop : -p.spacemiddle);
                // Invisible until hoverOn() starts the pulse; opaque white in add mode then
                // brightens what lies beneath.
                layer->setAlpha(0);
                layer->setLayerMode(ILayer::LAYERMODE_ADD);
                c->highlightLayer = std::move(layer);
            }
        }
    } else if (m_fontRenderer) {
        // The colours are in the order text, shadow, outline.
        uint32_t text = m_linkColors.size() > 0 ? m_linkColors[0] : 0;
        uint32_t shadow = m_linkColors.size() > 1 ? m_linkColors[1] : 0;
        uint32_t outline = m_linkColors.size() > 2 ? m_linkColors[2] : 0;
        CFontRenderer::CCharSurface glyph = m_fontRenderer->render(code, static_cast<int32_t>(text),
                                                                   static_cast<int32_t>(shadow),
                                                                   static_cast<int32_t>(outline));
        c->highlightLayer = makeGlyphLayer(glyph);
    }
    c->bindEvents();
    return c;
}

void CLinkableTextLayer::layoutLines()
{
    if (m_linkOpen)
        endLink();
    CTextLayer::layoutLines();
}

void CLinkableTextLayer::onUpdate(const CMatrix2D& world, float alpha, int32_t flags)
{
    CTextLayer::onUpdate(world, alpha, flags);
    if (m_links.empty())
        return;
    // A callback may clear the layer, destroy it or move its links to a
    // copy: the walk goes over a copy of the list and ends as soon as the
    // generation moves. The copy's storage is kept between frames.
    std::shared_ptr<uint64_t> generation = m_linkGeneration;
    const uint64_t at = *generation;
    // The list is moved into a local, so the walk survives the destruction of the layer, and its
    // shared pointers keep each link alive while its callback runs.
    LinkList links = std::move(m_pollLinks);
    links.assign(m_links.begin(), m_links.end());
    for (const auto& link : links) {
        // After update() the layer may no longer exist, so only locals are read until the
        // generation proves unchanged. A click ends the walk, and later links are not polled in
        // this frame.
        if (link->update() || *generation != at) {
            if (*generation == at) {
                links.clear();
                m_pollLinks = std::move(links);
            }
            return;
        }
    }
    // Clearing drops the references but keeps the capacity for the next frame.
    links.clear();
    m_pollLinks = std::move(links);
}

void CLinkableTextLayer::beginLink(Callback click, Callback rollover, Callback rollout)
{
    if (m_linkOpen)
        endLink();
    m_linkStyle = 0;
    m_links.push_back(std::make_shared<COneLink>(this, std::move(click), std::move(rollover), std::move(rollout)));
    m_linkOpen = true;
}

void CLinkableTextLayer::beginColorLink(Callback click, Callback rollover, Callback rollout,
                                        std::vector<uint32_t> colors)
{
    if (m_linkOpen)
        endLink();
    m_linkStyle = 1;
    // A single colour 0xFF0000 becomes 0xFF0000, 0, 0. Extra colours are kept but createChar()
    // reads only the first three.
    if (colors.size() < 3)
        colors.resize(3, 0);
    m_linkColors = std::move(colors);
    m_links.push_back(std::make_shared<COneLink>(this, std::move(click), std::move(rollover), std::move(rollout)));
    m_linkOpen = true;
}

// Only stops further characters from joining; the link stays in the list and is still polled.
void CLinkableTextLayer::endLink()
{
    m_linkOpen = false;
}

// Undoes disableLinks() for the handlers. The flags were cleared there, so no old click fires.
void CLinkableTextLayer::enableLinks()
{
    for (const auto& link : m_links) {
        for (CLinkableOneChar* c : link->characters)
            c->bindEvents();
    }
}

// The links stay in the list. One that is hovered at this moment finds no character under the
// pointer at its next update() and runs its rollout then.
void CLinkableTextLayer::disableLinks()
{
    for (const auto& link : m_links) {
        for (CLinkableOneChar* c : link->characters)
            c->deactivate();
    }
}

} // namespace tolvane
