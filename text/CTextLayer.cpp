/*
 * Builds, wraps and draws text as lines of blocks of characters, with optional ruby above. addText
 * cuts a string into units, addChar makes each a block, and wrapLine and place put it on the
 * current line or break to a new one. Positions are settled lazily: changes clear m_layoutDone,
 * and layoutLines computes the places before the text is drawn, animated or asked for its bounds.
 * Tweens get raw pointers to blocks and characters, so clearing and recycling finish them first.
 * Between calls m_lines holds at least one line, and m_currentLine is the index of the last.
 */
#include "text/CTextLayer.h"

#include "foundation/Encoding.h"
#include "foundation/MultibyteString.h"
#include "foundation/EngineCharset.h"
#include "graphics/TweenRegistry.h"
#include "graphics/IGraphicsRenderer.h"
#include "text/CFont.h"
#include "text/CFontRenderer.h"
#include "text/TextTween.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace tolvane {

namespace {

// "ＭＳ ゴシック", the default face, as stored (Shift_JIS) and in UTF-8.
const char DEFAULT_FACE_SJIS[] = "\x82\x6c\x82\x72\x20\x83\x53\x83\x56\x83\x62\x83\x4e";
const char DEFAULT_FACE_UTF8[] = "ＭＳ ゴシック";

// Handles stay in their set after a tween has ended by itself, so whether something still runs is
// asked of the registry, not of the set's size.
bool anyRegistered(const std::unordered_set<int32_t>& handles)
{
    for (int32_t handle : handles) {
        if (findTween(handle))
            return true;
    }
    return false;
}

void finishAll(std::unordered_set<int32_t>& handles)
{
    // The handles are moved out before the loop, so code reached from finishTween that finishes or
    // adds tweens does not change the set being walked. A moved-from set has an unspecified state,
    // hence the clear.
    std::unordered_set<int32_t> running = std::move(handles);
    handles.clear();
    for (int32_t handle : running)
        finishTween(handle);
}

int32_t popFront(CTextLayer::TweenOrder& order)
{
    if (order.empty())
        return 0;
    int32_t v = order.front();
    order.pop_front();
    return v;
}

float popFront(CTextLayer::RubyOrder& order)
{
    if (order.empty())
        return 0;
    float v = order.front();
    order.pop_front();
    return v;
}

// Fisher-Yates over the C library's generator, which Lua's math.random
// shares: a script's randomseed makes the order repeatable.
template <typename T>
std::deque<T> shuffled(const std::deque<T>& order)
{
    std::deque<T> out = order;
    for (size_t i = out.size(); i > 1; --i) {
        size_t j = static_cast<size_t>(std::rand()) % i;
        std::swap(out[i - 1], out[j]);
    }
    return out;
}

// The default face in the charset engine strings are held in, so that a
// UTF-8 or EUC-JP game names a font that exists.
std::string defaultFace()
{
    switch (getEngineCharset()) {
    case CHARSET_UTF8:
        return DEFAULT_FACE_UTF8;
    case CHARSET_EUC_JP:
        return unicodeToEuc(utf8ToUnicode(DEFAULT_FACE_UTF8));
    default:
        return DEFAULT_FACE_SJIS;
    }
}


// Characters of the built-in prohibition sets beyond ASCII, in UTF-8.
const char* const HEAD_WIDE[] = {"、", "。", "，", "．", "・", "：", "；", "！", "？", "」", "』", "）", "｝", "〕", "］", "】"};
const char* const END_WIDE[] = {"「", "『", "（", "｛", "〔", "［", "【"};
const char* const HEAD_ASCII[] = {"!", "?", "%", ")", "]", "}", ",", ".", ":", ";"};
const char* const END_ASCII[] = {"(", "[", "{"};

template <size_t N, size_t M>
CTextLayer::StringSet defaultSet(const char* const (&ascii)[N], const char* const (&wide)[M], int charset)
{
    CTextLayer::StringSet set(std::begin(ascii), std::end(ascii));
    for (const char* c : wide) {
        if (charset == CHARSET_UTF8)
            set.insert(c);
        else if (charset == CHARSET_SHIFT_JIS)
            set.insert(unicodeToSjis(utf8ToUnicode(c)));
    }
    return set;
}

// Sizes and decorations below 0 count as 0, decorations at most 64, so that
// a negative scenario value never turns into a huge unsigned height.
float nonNegative(int32_t value)
{
    return static_cast<float>(std::max<int32_t>(value, 0));
}
float decoration(int32_t value)
{
    return static_cast<float>(CTextLayer::CProperty::clampDecoration(value));
}

// The height above the base text. The outline counts twice because it shows on both sides of the
// glyphs. The band is kept for text without ruby too, so base characters line up: rubysize 10,
// spacetop 2, shadow 1, outline 1 and spacemiddle 3 give 10 + 2 + 1 + 2 + 3 = 18.
float rubyBand(const CTextLayer::CProperty& p)
{
    return nonNegative(p.rubysize) + p.spacetop + decoration(p.rubyshadow) + 2 * decoration(p.rubyoutline) +
           p.spacemiddle;
}

bool isAsciiLetter(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// Through the virtual clone, so that a character of a derived layer stays
// of its own class.
std::unique_ptr<CTextLayer::COneChar> cloneCharacter(const CTextLayer::COneChar& c)
{
    std::unique_ptr<IDisplayObject> copy = c.clone(true);
    if (auto* typed = dynamic_cast<CTextLayer::COneChar*>(copy.get())) {
        copy.release();
        return std::unique_ptr<CTextLayer::COneChar>(typed);
    }
    return c.cloneChar();
}

// Such a line counts as empty for newLine and for the pull-back in place, though an indent filler
// may stand on it.
bool isFillerOnly(const CTextLayer::COneLine& line)
{
    return line.blocks.empty() || (line.blocks.size() == 1 && !line.blocks[0]->hasCharacters());
}

} // namespace

CTextLayer::CProperty::CProperty() : face(defaultFace()), rubyface(face)
{
}

int32_t CTextLayer::CProperty::clampSize(int32_t value)
{
    return std::max<int32_t>(value, 1);
}

int32_t CTextLayer::CProperty::clampDecoration(int32_t value)
{
    return std::clamp<int32_t>(value, 0, 64);
}

size_t CTextLayer::nextCharacterLength(const char* p, const char* end, int charset)
{
    // The n != 0 test keeps *p from being read when no character is left. In Shift_JIS a lone 0x82
    // at the end would want two bytes, so it is taken as one.
    size_t n = characterLength(p, end, charset);
    // A lead byte whose trail bytes are not all there stands alone.
    if (n != 0 && n < leadByteLength(static_cast<unsigned char>(*p), charset))
        return 1;
    return n;
}

CTextLayer::StringSet CTextLayer::defaultHeadProhibited(int charset)
{
    return defaultSet(HEAD_ASCII, HEAD_WIDE, charset);
}

CTextLayer::StringSet CTextLayer::defaultEndProhibited(int charset)
{
    return defaultSet(END_ASCII, END_WIDE, charset);
}

float CTextLayer::lineHeight(const CProperty& p)
{
    // Continues the sum in rubyBand: a band of 18 with size 24, shadow 2, outline 1 and
    // spacebottom 4 gives 18 + 24 + 2 + 2 + 4 = 50. It is also the height that layout gives a line
    // without blocks.
    return rubyBand(p) + nonNegative(p.size) + decoration(p.shadow) + 2 * decoration(p.outline) + p.spacebottom;
}

// ---- characters

void CTextLayer::COneChar::copyCharFrom(const COneChar& other)
{
    copyProperties(other);
    serial = other.serial;
    x = other.x;
    y = other.y;
    advance = other.advance;
    baseAlpha = other.baseAlpha;
    baseXScale = other.baseXScale;
    baseYScale = other.baseYScale;
    baseRotate = other.baseRotate;
}

std::unique_ptr<CTextLayer::COneChar> CTextLayer::COneChar::cloneChar() const
{
    auto copy = std::make_unique<COneChar>();
    copy->copyCharFrom(*this);
    // The glyph is cloned rather than shared, so that changes to the copy's layer do not show on
    // the source. copyCharFrom does not bring it along.
    if (glyphLayer) {
        std::unique_ptr<IDisplayObject> glyph = glyphLayer->clone(true);
        if (auto* layer = dynamic_cast<ILayer*>(glyph.get())) {
            glyph.release();
            copy->glyphLayer.reset(layer);
        }
    }
    return copy;
}

std::unique_ptr<IDisplayObject> CTextLayer::COneChar::clone(bool) const
{
    return cloneChar();
}

// Flags travel upwards: a change on a glyph shows in its character, block, line and at last in the
// layer, without being stored there. commitChanges goes down the same path.
int32_t CTextLayer::COneChar::getChangeFlags() const
{
    return CDisplayObject::getChangeFlags() | (glyphLayer ? glyphLayer->getChangeFlags() : 0);
}

void CTextLayer::COneChar::extendBoundingBox(TRect<float>& box, const CMatrix2D& m, bool alreadyLocal)
{
    if (!glyphLayer)
        return;
    CMatrix2D world = m;
    if (!alreadyLocal)
        applyLocalTransform(world);
    glyphLayer->extendBoundingBox(box, world, false);
}

void CTextLayer::COneChar::collectBoundingPolygons(std::vector<BoundingPolygon>& out, const CMatrix2D& m,
                                                   bool alreadyLocal)
{
    if (!glyphLayer)
        return;
    CMatrix2D world = m;
    if (!alreadyLocal)
        applyLocalTransform(world);
    glyphLayer->collectBoundingPolygons(out, world, false);
}

void CTextLayer::COneChar::commitChanges()
{
    CDisplayObject::commitChanges();
    if (glyphLayer)
        glyphLayer->commitChanges();
}

void CTextLayer::COneChar::onUpdate(const CMatrix2D& world, float alpha, int32_t)
{
    if (glyphLayer)
        glyphLayer->update(world, alpha);
}

void CTextLayer::COneChar::onDraw(const CMatrix2D& world, float alpha, int32_t)
{
    if (glyphLayer)
        glyphLayer->draw(world, alpha);
}

void CTextLayer::COneChar::restoreBase()
{
    // x, y and the base values are the resting state; tweens are handed the display object and
    // work on its live properties. This puts the live ones back, so a finished or cut effect
    // leaves no trace in them.
    setLeft(x);
    setTop(y);
    setAlpha(baseAlpha);
    setXScale(baseXScale);
    setYScale(baseYScale);
    setRotate(baseRotate);
}

// ---- blocks

std::unique_ptr<CTextLayer::COneBlock> CTextLayer::COneBlock::cloneBlock() const
{
    auto copy = std::make_unique<COneBlock>();
    copy->copyProperties(*this);
    copy->width = width;
    copy->height = height;
    copy->x = x;
    copy->y = y;
    copy->flags = flags;
    for (const auto& c : characters)
        copy->characters.push_back(cloneCharacter(*c));
    for (const auto& c : rubyCharacters)
        copy->rubyCharacters.push_back(cloneCharacter(*c));
    copy->baseAlpha = baseAlpha;
    copy->baseXScale = baseXScale;
    copy->baseYScale = baseYScale;
    copy->baseRotate = baseRotate;
    copy->style = style;
    if (attached)
        copy->attached = attached->clone(true);
    copy->filler = filler;
    return copy;
}

std::unique_ptr<IDisplayObject> CTextLayer::COneBlock::clone(bool) const
{
    return cloneBlock();
}

int32_t CTextLayer::COneBlock::getChangeFlags() const
{
    int32_t flags = CDisplayObject::getChangeFlags();
    for (const auto& c : characters)
        flags |= c->getChangeFlags();
    for (const auto& c : rubyCharacters)
        flags |= c->getChangeFlags();
    return flags;
}

void CTextLayer::COneBlock::extendBoundingBox(TRect<float>& box, const CMatrix2D& m, bool alreadyLocal)
{
    CMatrix2D world = m;
    if (!alreadyLocal)
        applyLocalTransform(world);
    CDisplayObject::extendBoundingBox(box, world, true);
    for (const auto& c : characters)
        c->extendBoundingBox(box, world, false);
    for (const auto& c : rubyCharacters)
        c->extendBoundingBox(box, world, false);
}

void CTextLayer::COneBlock::collectBoundingPolygons(std::vector<BoundingPolygon>& out, const CMatrix2D& m,
                                                    bool alreadyLocal)
{
    CMatrix2D world = m;
    if (!alreadyLocal)
        applyLocalTransform(world);
    CDisplayObject::collectBoundingPolygons(out, world, true);
    for (const auto& c : characters)
        c->collectBoundingPolygons(out, world, false);
    for (const auto& c : rubyCharacters)
        c->collectBoundingPolygons(out, world, false);
}

void CTextLayer::COneBlock::commitChanges()
{
    CDisplayObject::commitChanges();
    for (const auto& c : characters)
        c->commitChanges();
    for (const auto& c : rubyCharacters)
        c->commitChanges();
}

void CTextLayer::COneBlock::onUpdate(const CMatrix2D& world, float alpha, int32_t)
{
    for (const auto& c : rubyCharacters)
        c->update(world, alpha);
    for (const auto& c : characters)
        c->update(world, alpha);
    if (attached)
        attached->update(world, alpha);
}

void CTextLayer::COneBlock::onDraw(const CMatrix2D& world, float alpha, int32_t)
{
    for (const auto& c : rubyCharacters)
        c->draw(world, alpha);
    for (const auto& c : characters)
        c->draw(world, alpha);
    if (attached)
        attached->draw(world, alpha);
}

void CTextLayer::COneBlock::restoreBase()
{
    // Marked only when a value really changes, so that a block moved by a
    // later layout is drawn where it now stands.
    assign(m_left, x, CHANGE_MATRIX);
    assign(m_top, y, CHANGE_MATRIX);
    assign(m_alpha, baseAlpha, CHANGE_ALPHA);
    assign(m_xScale, baseXScale, CHANGE_MATRIX);
    assign(m_yScale, baseYScale, CHANGE_MATRIX);
    assign(m_rotate, baseRotate, CHANGE_MATRIX);
    for (const auto& c : characters)
        c->restoreBase();
    for (const auto& c : rubyCharacters)
        c->restoreBase();
}

void CTextLayer::COneBlock::attachLayer(std::shared_ptr<IDisplayObject> layer, bool below)
{
    if (layer) {
        layer->setLeft(below ? 0 : width);
        layer->setTop(below ? height : 0);
    }
    attached = std::move(layer);
}

int CTextLayer::COneBlock::getFirstSerial() const
{
    // A block without characters answers 0, so tweens that start at a later serial pass it by.
    return characters.empty() ? 0 : characters.front()->serial;
}

int CTextLayer::COneBlock::getLastSerial() const
{
    if (characters.empty())
        return 0;
    return rubyCharacters.empty() ? characters.back()->serial : rubyCharacters.back()->serial;
}

// ---- lines

std::unique_ptr<CTextLayer::COneLine> CTextLayer::COneLine::cloneLine() const
{
    auto copy = std::make_unique<COneLine>();
    copy->copyProperties(*this);
    copy->width = width;
    copy->height = height;
    copy->characterCount = characterCount;
    copy->continuation = continuation;
    for (const auto& b : blocks)
        copy->blocks.push_back(b->cloneBlock());
    return copy;
}

std::unique_ptr<IDisplayObject> CTextLayer::COneLine::clone(bool) const
{
    return cloneLine();
}

int32_t CTextLayer::COneLine::getChangeFlags() const
{
    int32_t flags = CDisplayObject::getChangeFlags();
    for (const auto& b : blocks)
        flags |= b->getChangeFlags();
    return flags;
}

void CTextLayer::COneLine::extendBoundingBox(TRect<float>& box, const CMatrix2D& m, bool alreadyLocal)
{
    CMatrix2D world = m;
    if (!alreadyLocal)
        applyLocalTransform(world);
    for (const auto& b : blocks)
        b->extendBoundingBox(box, world, false);
}

void CTextLayer::COneLine::collectBoundingPolygons(std::vector<BoundingPolygon>& out, const CMatrix2D& m,
                                                   bool alreadyLocal)
{
    CMatrix2D world = m;
    if (!alreadyLocal)
        applyLocalTransform(world);
    for (const auto& b : blocks)
        b->collectBoundingPolygons(out, world, false);
}

void CTextLayer::COneLine::commitChanges()
{
    CDisplayObject::commitChanges();
    for (const auto& b : blocks)
        b->commitChanges();
}

void CTextLayer::COneLine::onUpdate(const CMatrix2D& world, float alpha, int32_t)
{
    for (const auto& b : blocks)
        b->update(world, alpha);
}

void CTextLayer::COneLine::onDraw(const CMatrix2D& world, float alpha, int32_t)
{
    for (const auto& b : blocks)
        b->draw(world, alpha);
}

void CTextLayer::COneLine::applyEntireAnchor(const CProperty& p)
{
    m_anchorX = p.left - m_left;
    m_anchorY = p.top - m_top;
    m_changeFlags |= CHANGE_MATRIX;
    for (const auto& b : blocks) {
        b->setAnchorX(p.entireanchorx - b->x);
        b->setAnchorY(p.entireanchory - (m_top - p.top) - b->y);
        b->restoreBase();
    }
}

void CTextLayer::COneLine::addBlock(std::unique_ptr<COneBlock> block)
{
    // width, height and characterCount are running totals that place and addChar rely on. Change
    // blocks through addBlock and removeLastBlock, or reset the totals with them as wrapLine does.
    width += block->width;
    height = std::max(height, block->height);
    characterCount += static_cast<int32_t>(block->characters.size());
    blocks.push_back(std::move(block));
}

std::unique_ptr<CTextLayer::COneBlock> CTextLayer::COneLine::removeLastBlock()
{
    if (blocks.empty())
        return nullptr;
    std::unique_ptr<COneBlock> block = std::move(blocks.back());
    blocks.pop_back();
    width -= block->width;
    characterCount -= static_cast<int32_t>(block->characters.size());
    // The removed block may have been the tallest, so the height is looked for again.
    height = 0;
    for (const auto& b : blocks)
        height = std::max(height, b->height);
    return block;
}

void CTextLayer::COneLine::layout(const CProperty& p)
{
    int32_t align = p.align;
    // Spreading needs a gap between two blocks: with one, blocks.size() - 1 would divide by zero,
    // so the line goes left.
    if (align == 3 && blocks.size() < 2)
        align = 0;
    if (align >= 0 && align <= 3) {
        // With a box of 300 and four blocks that sum to 240, 60 is free: centred text starts at
        // 30, right-aligned text at 60, and spread text gets gaps of 60 / 3 = 20. An align outside
        // 0 to 3 leaves x as it is.
        float x = 0;
        float gap = 0;
        if (align == 1)
            x = (p.width - width) * 0.5f;
        else if (align == 2)
            x = p.width - width;
        else if (align == 3)
            gap = (p.width - width) / static_cast<float>(blocks.size() - 1);
        for (const auto& b : blocks) {
            b->x = x;
            x += b->width + gap;
        }
    }
    // A blank line still takes the room of a line of text.
    if (height == 0)
        height = lineHeight(p);
    for (const auto& b : blocks)
        b->y = height - b->height;
    setRotate(p.vertical ? 90.0f : 0.0f);
}

// ---- the layer

CTextLayer::CTextLayer(std::shared_ptr<CFontRenderer> fontRenderer, std::shared_ptr<IGraphicsRenderer> renderer)
    : CLayer(nullptr), m_fontRenderer(std::move(fontRenderer)), m_textRenderer(std::move(renderer)),
      m_charset(getEngineCharset())
{
    m_lines.push_back(createLine());
    resetProhibit();
}

CTextLayer::~CTextLayer()
{
    // The effects write to characters: they end while the characters live.
    finishAll(m_appearanceTweens);
    finishAll(m_clearTweens);
}

void CTextLayer::copyStyle(const CTextLayer& other)
{
    copyProperties(other);
    m_fontRenderer = other.m_fontRenderer;
    m_textRenderer = other.m_textRenderer;
    m_property = other.m_property;
    m_charset = other.m_charset;
    m_headProhibited = other.m_headProhibited;
    m_endProhibited = other.m_endProhibited;
    m_indentPairs = other.m_indentPairs;
    m_indentRange = other.m_indentRange;
    m_logicalRange = other.m_logicalRange;
    m_nest = other.m_nest;
    m_wordParts = other.m_wordParts;
}

void CTextLayer::copyFrom(const CTextLayer& other)
{
    copyStyle(other);
    m_layoutDone = other.m_layoutDone;
    m_afterNewLine = other.m_afterNewLine;
    m_pullBack = other.m_pullBack;
    m_closerStack = other.m_closerStack;
    m_indentStack = other.m_indentStack;
    m_currentLine = other.m_currentLine;
    m_penY = other.m_penY;
    m_serial = other.m_serial;
    m_tweenStartSerial = other.m_tweenStartSerial;
    // Each line has one owner: the copy holds clones.
    m_lines.clear();
    for (const auto& line : other.m_lines)
        m_lines.push_back(line->cloneLine());
    if (m_lines.empty())
        m_lines.push_back(createLine());
    m_clearingLines.clear();
    for (const auto& line : other.m_clearingLines)
        m_clearingLines.push_back(line->cloneLine());
    // A copy runs no effects of its own.
    finishAll(m_appearanceTweens);
    finishAll(m_clearTweens);
}

std::unique_ptr<IDisplayObject> CTextLayer::clone(bool copyState) const
{
    auto copy = std::make_unique<CTextLayer>(m_fontRenderer, m_textRenderer);
    if (copyState)
        copy->copyFrom(*this);
    return copy;
}

int32_t CTextLayer::getChangeFlags() const
{
    int32_t flags = CLayer::getChangeFlags();
    for (const auto& line : m_lines)
        flags |= line->getChangeFlags();
    return flags;
}

void CTextLayer::extendBoundingBox(TRect<float>& box, const CMatrix2D& m, bool alreadyLocal)
{
    layoutLines();
    CMatrix2D world = m;
    if (!alreadyLocal)
        applyLocalTransform(world);
    for (const auto& line : m_lines)
        line->extendBoundingBox(box, world, false);
}

void CTextLayer::collectBoundingPolygons(std::vector<BoundingPolygon>& out, const CMatrix2D& m, bool alreadyLocal)
{
    layoutLines();
    CMatrix2D world = m;
    if (!alreadyLocal)
        applyLocalTransform(world);
    for (const auto& line : m_lines)
        line->collectBoundingPolygons(out, world, false);
}

void CTextLayer::commitChanges()
{
    CLayer::commitChanges();
    for (const auto& line : m_clearingLines)
        line->commitChanges();
    for (const auto& line : m_lines)
        line->commitChanges();
}

void CTextLayer::onUpdate(const CMatrix2D& world, float alpha, int32_t)
{
    layoutLines();
    for (const auto& line : m_clearingLines)
        line->update(world, alpha);
    for (const auto& line : m_lines)
        line->update(world, alpha);
}

void CTextLayer::onDraw(const CMatrix2D& world, float alpha, int32_t)
{
    layoutLines();
    for (const auto& line : m_clearingLines)
        line->draw(world, alpha);
    for (const auto& line : m_lines)
        line->draw(world, alpha);
}

float CTextLayer::getMaxLineWidth() const
{
    float widest = 0;
    for (int32_t i = 0; i <= m_currentLine && i < static_cast<int32_t>(m_lines.size()); ++i)
        widest = std::max(widest, m_lines[static_cast<size_t>(i)]->width);
    return widest;
}

float CTextLayer::getTextBottom() const
{
    const COneLine& line = *m_lines[static_cast<size_t>(m_currentLine)];
    // m_penY is the top of the current line; its height counts once it holds characters, so a line
    // with just an indent filler adds nothing.
    return line.characterCount != 0 ? m_penY + line.height : m_penY;
}

float CTextLayer::getLastLineWidth() const
{
    return m_lines.back()->width;
}

void CTextLayer::setCharset(int charset)
{
    m_charset = charset;
    if (m_fontRenderer) {
        m_fontRenderer->setCharset(charset);
        for (const auto& font : m_fontRenderer->getFonts()) {
            if (font)
                font->setCharset(charset);
        }
    }
    // The default sets are stored in the bytes of the charset and have to be rebuilt for the new
    // one. Sets given earlier through setProhibit are dropped by this.
    resetProhibit();
}

void CTextLayer::setProhibit(const StringSet& head, const StringSet& end)
{
    // An empty set stands for the defaults, so prohibition cannot be switched off by passing one.
    m_headProhibited = head.empty() ? defaultHeadProhibited(m_charset) : head;
    m_endProhibited = end.empty() ? defaultEndProhibited(m_charset) : end;
}

void CTextLayer::resetProhibit()
{
    setProhibit({}, {});
}

void CTextLayer::setIndent(const StringMap& pairs, int range, bool logicalRange, bool nest)
{
    m_indentPairs = pairs;
    m_indentRange = range;
    m_logicalRange = logicalRange;
    m_nest = nest;
}

void CTextLayer::setWordParts(const StringSet& parts)
{
    m_wordParts = parts;
}

void CTextLayer::unindent(int n)
{
    // A negative n closes every open indent. The two stacks hold the closer and the width of each
    // open indent, so they are popped together.
    if (n < 0) {
        m_closerStack.clear();
        m_indentStack.clear();
        return;
    }
    for (int i = 0; i < n && !m_closerStack.empty() && !m_indentStack.empty(); ++i) {
        m_closerStack.pop_back();
        m_indentStack.pop_back();
    }
}

void CTextLayer::CSpares::take(CSpares& other)
{
    auto append = [](auto& to, auto& from) {
        if (to.empty()) {
            to.swap(from);
            return;
        }
        to.reserve(to.size() + from.size());
        for (auto& item : from)
            to.push_back(std::move(item));
        from.clear();
    };
    append(lines, other.lines);
    append(blocks, other.blocks);
    append(chars, other.chars);
    append(glyphLayers, other.glyphLayers);
}

void CTextLayer::recycleText()
{
    if (m_serial == 0 && m_currentLine == 0)
        return;
    // No effect may be left writing to a character that waits.
    stopTextTween();
    finishAll(m_clearTweens);
    auto keepChars = [this](std::vector<std::unique_ptr<COneChar>>& chars) {
        // Exactly CLayer is asked for below, not a derived class, because makeGlyphLayer destroys
        // the object and builds a CLayer in the same memory.
        for (auto& c : chars) {
            // A glyph layer only this character holds is made new for the
            // next glyph; a shared one goes with the character.
            if (ILayer* glyph = c->glyphLayer.get(); glyph && c->glyphLayer.use_count() == 1 &&
                                                     typeid(*glyph) == typeid(CLayer))
                m_spares.glyphLayers.push_back(std::move(c->glyphLayer));
            m_spares.chars.push_back(std::move(c));
        }
        chars.clear();
    };
    auto keepBlock = [&](std::unique_ptr<COneBlock>& block) {
        keepChars(block->characters);
        keepChars(block->rubyCharacters);
        // What hangs after the text goes now, as it would with the block.
        block->attached.reset();
        m_spares.blocks.push_back(std::move(block));
    };
    auto keepLines = [&](std::vector<std::unique_ptr<COneLine>>& lines) {
        for (auto& line : lines) {
            for (auto& block : line->blocks)
                keepBlock(block);
            line->blocks.clear();
            m_spares.lines.push_back(std::move(line));
        }
        lines.clear();
    };
    keepLines(m_clearingLines);
    keepLines(m_lines);
    for (auto& block : m_pending)
        keepBlock(block);
    m_pending.clear();
    // m_lines is empty at this point. clearText makes the new first line, but does so only because
    // m_serial and m_currentLine still show that text was there; resetting them earlier would make
    // it return at once and leave no line.
    clearText({});
}

std::unique_ptr<CTextLayer::COneLine> CTextLayer::createLine()
{
    if (std::unique_ptr<COneLine> line = renewSpare<COneLine>(m_spares.lines))
        return line;
    return std::make_unique<COneLine>();
}

std::unique_ptr<CTextLayer::COneBlock> CTextLayer::createBlock(const std::string& text, const std::string& ruby)
{
    const CProperty& p = m_property;
    std::unique_ptr<COneBlock> block = renewSpare<COneBlock>(m_spares.blocks);
    if (!block)
        block = std::make_unique<COneBlock>();
    block->baseAlpha = p.entirealpha;
    block->baseXScale = p.entirexscale;
    block->baseYScale = p.entireyscale;
    block->baseRotate = p.entirerotate;
    block->style = p.style;

    const char* begin = text.data();
    const char* end = begin + text.size();
    // The flags are for a block of one character: "abc" gets none.
    if (!text.empty() && nextCharacterLength(begin, end, m_charset) == text.size()) {
        // A character right after an explicit line break is left free of the prohibitions.
        // Otherwise a closing mark put at the start of a line on purpose would draw a block down
        // from the line above.
        if (!m_afterNewLine) {
            if (m_headProhibited.count(text))
                block->flags |= COneBlock::FLAG_HEAD_PROHIBITED;
            if (m_endProhibited.count(text))
                block->flags |= COneBlock::FLAG_END_PROHIBITED;
        }
        // The opener is tested first, so a mark that is both opener and closer opens. A closer
        // counts when it fits the innermost open indent.
        if (m_indentPairs.count(text))
            block->flags |= COneBlock::FLAG_INDENT_OPEN;
        else if (!m_closerStack.empty() && m_closerStack.back() == text)
            block->flags |= COneBlock::FLAG_INDENT_CLOSE;
    }

    bool bold = (p.style & 0x08) != 0;
    bool italic = (p.style & 0x10) != 0;
    // The run's characters and the sum of their advances.
    auto makeRun = [&](const std::string& run, const std::string& face, int32_t size, int32_t shadow,
                       int32_t outline, bool isRuby, std::vector<std::unique_ptr<COneChar>>& out) {
        float sum = 0;
        if (size <= 0 || run.empty() || !m_fontRenderer)
            return sum;
        CFontRenderer& r = *m_fontRenderer;
        bool rBold = (r.getFlags() & CFontRenderer::FLAG_BOLD) != 0;
        bool rItalic = (r.getFlags() & CFontRenderer::FLAG_ITALIC) != 0;
        // Base text and ruby share one renderer, so the font is changed when it differs from what
        // the run needs, and the decorations are set for each run. If the font cannot be set, the
        // run stays empty with a width of 0.
        if (r.getFace() != face || r.getSize() != size || rBold != bold || rItalic != italic || !r.getCurrentFont()) {
            if (r.setFont(face, size, bold, italic))
                return sum;
        }
        r.setUnderline((p.style & 0x20) != 0);
        r.setStrikeout((p.style & 0x40) != 0);
        r.setShadow(shadow);
        r.setOutline(outline);
        const char* q = run.data();
        const char* qEnd = q + run.size();
        while (q < qEnd) {
            size_t n = nextCharacterLength(q, qEnd, m_charset);
            uint32_t code = r.getCharCode(std::string_view(q, n));
            std::unique_ptr<COneChar> c = createChar(code, isRuby);
            sum += c->advance;
            out.push_back(std::move(c));
            q += n;
        }
        return sum;
    };
    float a = makeRun(text, p.face, p.size, p.shadow, p.outline, false, block->characters);
    float r = makeRun(ruby, p.rubyface, p.rubysize, p.rubyshadow, p.rubyoutline, true, block->rubyCharacters);
    // An advance includes the kerning after the character. For the comparison the gap after the
    // last one is taken off; the block's width keeps it, so that the next block stands at the
    // right distance.
    float w = block->characters.empty() ? a : a - p.kerning;
    float v = block->rubyCharacters.empty() ? 0 : r - p.rubykerning;

    auto sequence = [](std::vector<std::unique_ptr<COneChar>>& run, float gap) {
        float x = 0;
        for (size_t i = 0; i < run.size(); ++i) {
            run[i]->x = static_cast<float>(i + 1) * gap + x;
            x += run[i]->advance;
        }
    };
    // The narrower run is spread along the wider one, with equal room at both ends and between
    // characters. Without kerning, two base characters of 24 under ruby of 60 get (60 - 48) / 3 =
    // 4, so they start at 4 and 32 and end 4 short of the edge. The + 1 also keeps the divisor
    // from being 0 for an empty run.
    if (w < v) {
        block->width = r;
        sequence(block->rubyCharacters, 0);
        sequence(block->characters, (v - w) / static_cast<float>(block->characters.size() + 1));
    } else if (w > v) {
        block->width = a;
        sequence(block->characters, 0);
        sequence(block->rubyCharacters, (w - v) / static_cast<float>(block->rubyCharacters.size() + 1));
    } else {
        block->width = a;
        sequence(block->characters, 0);
        sequence(block->rubyCharacters, 0);
    }
    block->height = lineHeight(p);
    float baseY = rubyBand(p);
    for (const auto& c : block->characters)
        c->y = baseY;
    for (const auto& c : block->rubyCharacters)
        c->y = p.spacetop;
    return block;
}

std::unique_ptr<CTextLayer::COneChar> CTextLayer::createChar(uint32_t code, bool ruby)
{
    std::unique_ptr<COneChar> c = renewSpare<COneChar>(m_spares.chars);
    if (!c)
        c = std::make_unique<COneChar>();
    fillChar(*c, code, ruby);
    return c;
}

void CTextLayer::fillChar(COneChar& c, uint32_t code, bool ruby)
{
    const CProperty& p = m_property;
    // Numbers are given in order of creation, also to characters without a glyph, and ruby takes
    // its numbers after the base text of its block. addChar winds m_serial back when it refuses
    // the block.
    c.serial = m_serial++;
    c.baseAlpha = p.alpha;
    c.baseXScale = p.xscale;
    c.baseYScale = p.yscale;
    c.baseRotate = p.rotate;
    if (!m_fontRenderer)
        return;
    CFontRenderer::CCharSurface glyph = m_fontRenderer->render(code, p.color, p.shadowcolor, p.outlinecolor);
    if (std::shared_ptr<ILayer> layer = makeGlyphLayer(glyph)) {
        c.setAnchorX(layer->getWidth() * 0.5f);
        c.setAnchorY(layer->getHeight() * 0.5f);
        c.glyphLayer = std::move(layer);
    }
    if (glyph.advance > 0)
        c.advance = glyph.advance + (ruby ? p.rubykerning : p.kerning);
}

std::shared_ptr<ILayer> CTextLayer::makeGlyphLayer(const CFontRenderer::CCharSurface& glyph)
{
    if (!glyph.surface || !m_textRenderer)
        return nullptr;
    std::shared_ptr<ILayer> layer;
    while (!layer && !m_spares.glyphLayers.empty()) {
        std::shared_ptr<ILayer> spare = std::move(m_spares.glyphLayers.back());
        m_spares.glyphLayers.pop_back();
        // Made new as this renderer would make it; one held elsewhere too,
        // or of another renderer, is let go.
        auto* old = static_cast<CLayer*>(spare.get());
        if (spare.use_count() != 1 || old->getRenderer() != m_textRenderer)
            continue;
        // The renderer is held here before the destructor runs, as the old layer's own reference
        // ends with it. The new layer is built at the same address, so spare still points to it
        // and stays its owner.
        std::shared_ptr<IGraphicsRenderer> renderer = old->getRenderer();
        old->~CLayer();
        ::new (static_cast<void*>(old)) CLayer(std::move(renderer));
        layer = std::move(spare);
    }
    if (!layer)
        layer = m_textRenderer->createLayer();
    if (layer) {
        layer->setSurface(glyph.surface);
        layer->setClipRect(glyph.rect);
        layer->setLeft(glyph.offsetX);
        layer->setTop(glyph.offsetY);
        layer->setLayerMode(m_property.layermode);
    }
    return layer;
}

std::unique_ptr<CTextLayer::COneBlock> CTextLayer::makeFiller()
{
    // Needs an open indent: m_indentStack.back() is read without a check. The block has no
    // characters but the height of a line and the indent's width, so the text after it starts
    // further in.
    std::unique_ptr<COneBlock> filler = createBlock("", "");
    filler->width = m_indentStack.back();
    filler->flags = 0;
    filler->filler = true;
    return filler;
}

void CTextLayer::breakLine(bool continuation)
{
    // place and newLine lay the line out first: a line without blocks gets its height there, and
    // m_penY would not move without it.
    m_penY += m_lines[static_cast<size_t>(m_currentLine)]->height;
    ++m_currentLine;
    std::unique_ptr<COneLine> line = createLine();
    line->continuation = continuation;
    m_lines.push_back(std::move(line));
}

bool CTextLayer::wrapLine(std::unique_ptr<COneBlock> block)
{
    // A try that can be undone. place may move blocks between the line above, the current line and
    // new ones before it finds that the height is used up, so the state it can change is noted
    // here. Returns true when the block did not fit; the lines then hold what they held before,
    // and the block is dropped.
    const size_t start = static_cast<size_t>(m_currentLine);
    const float penY = m_penY;
    const bool pullBack = m_pullBack;
    const std::deque<std::string> closers = m_closerStack;
    const std::deque<float> indents = m_indentStack;
    const size_t above = start > 0 ? m_lines[start - 1]->blocks.size() : 0;
    auto fillerOf = [this](size_t index) -> COneBlock* {
        const auto& blocks = m_lines[index]->blocks;
        return !blocks.empty() && blocks[0]->filler ? blocks[0].get() : nullptr;
    };
    COneBlock* aboveFiller = start > 0 ? fillerOf(start - 1) : nullptr;
    COneBlock* startFiller = fillerOf(start);

    m_pending.clear();
    if (!place(block)) {
        m_pending.clear();
        return false;
    }

    // The layer is full: every block moved for this one goes back on the
    // line it came from, in order, with its serials.
    size_t first = start > 0 ? start - 1 : start;
    std::vector<std::unique_ptr<COneBlock>> moved;
    std::unique_ptr<COneBlock> keptAbove;
    std::unique_ptr<COneBlock> keptStart;
    // Old fillers are known by address and go back to their own lines; fillers made during the try
    // are left behind. The other blocks come out in reading order, with those place had in hand
    // (m_pending) at the end.
    for (size_t i = first; i < m_lines.size(); ++i) {
        for (auto& b : m_lines[i]->blocks) {
            if (b.get() == aboveFiller && i + 1 == start)
                keptAbove = std::move(b);
            else if (b.get() == startFiller && i == start)
                keptStart = std::move(b);
            else if (!b->filler)
                moved.push_back(std::move(b));
        }
    }
    for (auto& b : m_pending)
        moved.push_back(std::move(b));
    m_pending.clear();
    m_lines.resize(start + 1);
    auto reset = [](COneLine& line) {
        line.blocks.clear();
        line.width = 0;
        line.height = 0;
        line.characterCount = 0;
    };
    size_t next = 0;
    if (start > 0) {
        COneLine& line = *m_lines[start - 1];
        reset(line);
        if (keptAbove)
            line.addBlock(std::move(keptAbove));
        // The line above gets back as many blocks as it had, filler included, and the rest belong
        // to the line at start. If it had 5 without a filler and lost 2, the first 5 of the list
        // return to it.
        while (line.blocks.size() < above && next < moved.size())
            line.addBlock(std::move(moved[next++]));
        // layoutLines lays out the current line alone, so an earlier line has to be laid out when
        // its blocks change.
        line.layout(m_property);
    }
    COneLine& line = *m_lines[start];
    reset(line);
    if (keptStart)
        line.addBlock(std::move(keptStart));
    while (next < moved.size())
        line.addBlock(std::move(moved[next++]));
    m_currentLine = static_cast<int32_t>(start);
    m_penY = penY;
    m_pullBack = pullBack;
    m_closerStack = closers;
    m_indentStack = indents;
    m_layoutDone = false;
    return true;
}

bool CTextLayer::place(std::unique_ptr<COneBlock>& block)
{
    // Returns false once the block is on a line, and true when the height is used up; the caller
    // then still owns the block. Width is dealt with first, and the height is tested on the line
    // that results.
    m_layoutDone = false;
    const CProperty& p = m_property;
    const float boxWidth = p.width;
    COneLine* line = m_lines[static_cast<size_t>(m_currentLine)].get();
    const float w = block->width;
    // A line without blocks takes any block: breaking it again would give
    // another empty line, without end.
    if (boxWidth < line->width + w && !line->blocks.empty()) {
        // A closing mark may hang over the edge: with a box of 100 and a line of 96, a mark of 20
        // makes it 116, and a second mark then fails boxWidth >= line->width and wraps. m_pullBack
        // turns hanging off while a pulled block is being placed.
        if ((block->flags & COneBlock::FLAG_HEAD_PROHIBITED) && p.hung && !m_pullBack && boxWidth >= line->width) {
            line->addBlock(std::move(block));
            return false;
        }
        std::vector<std::unique_ptr<COneBlock>> carry;
        while (line->blocks.size() >= 2 && (line->blocks.back()->flags & COneBlock::FLAG_END_PROHIBITED)) {
            // Nothing is carried when only blocks without characters (an
            // indent filler) would stay behind: they would be carried to
            // fresh lines again and again.
            bool charactersStay = std::any_of(line->blocks.begin(), line->blocks.end() - 1,
                                              [](const auto& b) { return b->hasCharacters(); });
            if (!charactersStay)
                break;
            // An opening mark at the line's end goes on to the next line. Taking from the back and
            // inserting at the front keeps the reading order.
            carry.insert(carry.begin(), line->removeLastBlock());
        }
        line->layout(p);
        breakLine(true);
        line = m_lines.back().get();
        if (!m_indentStack.empty()) {
            // With a box of 100 and an indent of 30, a block of 80 does not fit beside the filler;
            // the indent is closed, and the block starts at the edge.
            if (boxWidth >= m_indentStack.back() + w) {
                line->addBlock(makeFiller());
            } else {
                m_indentStack.pop_back();
                if (!m_closerStack.empty())
                    m_closerStack.pop_back();
            }
        }
        for (size_t i = 0; i < carry.size(); ++i) {
            if (place(carry[i])) {
                // What could not be placed is handed over in order, so that wrapLine can put it
                // back. block itself stays with the caller.
                for (size_t j = i; j < carry.size(); ++j)
                    m_pending.push_back(std::move(carry[j]));
                return true;
            }
        }
        return place(block);
    }
    // With a height of 100, a pen at 60 and a block of 50, 110 would be needed, so the layer is
    // full. New lines may have been made by now; wrapLine removes them.
    if (p.height < m_penY + block->height)
        return true;
    if (m_currentLine > 0 && (block->flags & COneBlock::FLAG_HEAD_PROHIBITED) && isFillerOnly(*line)) {
        COneLine& previous = *m_lines[static_cast<size_t>(m_currentLine) - 1];
        // A closing mark would start this line, so the last block of the line above comes down to
        // stand before it: blocks A and B with a mark at the break become A on the first line,
        // then B and the mark. Two blocks are asked for so that the line above is not left empty.
        if (previous.blocks.size() >= 2) {
            m_pullBack = true;
            std::unique_ptr<COneBlock> pulled = previous.removeLastBlock();
            if (place(pulled)) {
                m_pending.push_back(std::move(pulled));
                return true;
            }
            previous.layout(p);
            return place(block);
        }
    }
    m_pullBack = false;
    line->addBlock(std::move(block));
    return false;
}

int32_t CTextLayer::addChar(const std::string& unit, const std::string& ruby)
{
    // A unit that starts with a line feed breaks the line, and its other bytes are not used.
    // Otherwise -1 says that the block is wider than the box and -2 that the height is used up.
    if (!unit.empty() && unit[0] == '\n') {
        newLine(false);
        return m_serial;
    }
    const int32_t serial = m_serial;
    std::unique_ptr<COneBlock> block = createBlock(unit, ruby);
    m_afterNewLine = false;
    if (block->width > m_property.width) {
        m_serial = serial;
        return -1;
    }
    const int32_t flags = block->flags;
    if (wrapLine(std::move(block))) {
        m_serial = serial;
        return -2;
    }
    if (flags & COneBlock::FLAG_INDENT_OPEN) {
        if (m_closerStack.empty() || m_nest) {
            bool open = true;
            // An opener starts an indent if it stands early enough in its line: the count includes
            // the opener, so a range of 1 asks for it to be first. With m_logicalRange, wrapped
            // lines are counted back to the last explicit break. A range of 0 sets no limit.
            if (m_indentRange != 0) {
                size_t index = static_cast<size_t>(m_currentLine);
                int32_t count = m_lines[index]->characterCount;
                if (m_logicalRange) {
                    while (index > 0 && m_lines[index]->continuation) {
                        count += m_lines[index - 1]->characterCount;
                        --index;
                    }
                }
                open = count <= m_indentRange;
            }
            auto pair = m_indentPairs.find(unit);
            if (open && pair != m_indentPairs.end()) {
                // The width up to and including the opener becomes the indent: an opener of 24 at
                // the start of a line makes later lines begin with a filler of 24.
                m_indentStack.push_back(m_lines.back()->width);
                m_closerStack.push_back(pair->second);
            }
        }
    } else if (flags & COneBlock::FLAG_INDENT_CLOSE) {
        // The block's own wrap may have closed the indent already.
        if (!m_closerStack.empty() && !m_indentStack.empty()) {
            m_closerStack.pop_back();
            m_indentStack.pop_back();
        }
    }
    return m_serial;
}

int32_t CTextLayer::addText(const char* text, const char** rest)
{
    if (!text)
        return m_serial;
    // Units that should stay together are gathered first, as one addChar call makes one block.
    // Without word parts, runs of ASCII letters form words, so "abc12" gives "abc", "1" and "2";
    // with word parts that rule is off and neighbouring parts are joined instead.
    const char* p = text;
    const char* end = text + std::strlen(text);
    while (p < end) {
        size_t n = nextCharacterLength(p, end, m_charset);
        if (!m_wordParts.empty()) {
            if (m_wordParts.count(std::string(p, n))) {
                while (p + n < end) {
                    size_t m = nextCharacterLength(p + n, end, m_charset);
                    if (n + m > MAX_UNIT_BYTES || !m_wordParts.count(std::string(p + n, m)))
                        break;
                    n += m;
                }
            }
        } else if (n == 1 && isAsciiLetter(*p)) {
            while (p + n < end && n < MAX_UNIT_BYTES && isAsciiLetter(p[n]))
                ++n;
        }
        int32_t result = addChar(std::string(p, n), "");
        if (result < 0) {
            // rest points to the start of the refused unit, so a caller can go on from there, for
            // instance after clearing the layer. On success it is not written.
            if (rest)
                *rest = p;
            return result;
        }
        p += n;
    }
    return m_serial;
}

int32_t CTextLayer::addTextPlain(const char* text)
{
    return addText(text, nullptr);
}

void CTextLayer::newLine(bool omit)
{
    COneLine& line = *m_lines[static_cast<size_t>(m_currentLine)];
    // With omit, a line that has no text on it yet is kept instead of being broken, and now counts
    // as the start of a logical line.
    if (omit && isFillerOnly(line)) {
        line.continuation = false;
        return;
    }
    m_layoutDone = false;
    m_afterNewLine = true;
    line.layout(m_property);
    breakLine(false);
    if (!m_indentStack.empty())
        m_lines.back()->addBlock(makeFiller());
}

void CTextLayer::attachGlyph(std::shared_ptr<IDisplayObject> object)
{
    // One block at most carries the object, so it is taken off wherever it was.
    for (const auto& line : m_lines) {
        for (const auto& b : line->blocks)
            b->attachLayer(nullptr, false);
    }
    if (!object)
        return;
    COneLine* line = m_lines[static_cast<size_t>(m_currentLine)].get();
    COneBlock* target = nullptr;
    bool below = false;
    if (line->blocks.empty()) {
        // The object needs a block to hang on. If the layer is full, wrapLine adds none and the
        // object is not attached.
        wrapLine(createBlock("", ""));
        line = m_lines[static_cast<size_t>(m_currentLine)].get();
        if (line->blocks.empty())
            return;
        target = line->blocks.back().get();
    } else {
        // In a box of 300 with a line of 290, an object of 20 does not fit at the end and goes
        // under the line's first block. With p.hung it may stick out, as long as the line itself
        // is not past the edge.
        float w = object->getWidth();
        float l = line->width;
        const CProperty& p = m_property;
        if ((!p.hung && p.width >= w + l) || (p.hung && p.width >= l)) {
            target = line->blocks.back().get();
        } else {
            target = line->blocks.front().get();
            below = true;
        }
    }
    target->attachLayer(std::move(object), below);
    m_layoutDone = false;
}

void CTextLayer::layoutLines()
{
    if (m_layoutDone)
        return;
    CProperty& p = m_property;
    // Earlier lines were laid out when they were broken off; the current one may have grown since.
    COneLine& current = *m_lines[static_cast<size_t>(m_currentLine)];
    if (!current.blocks.empty())
        current.layout(p);
    float y = 0;
    float widest = 0;
    for (const auto& line : m_lines) {
        line->setLeft(p.left);
        line->setTop(p.top + y);
        widest = std::max(widest, line->width);
        y += line->height;
    }
    if (p.anchorcenter) {
        // With a box of 300 and a widest line of 200, the middle of the text lies at 100 for left,
        // 200 for right and 150 for the other alignments.
        if (p.align == 0)
            p.entireanchorx = widest * 0.5f;
        else if (p.align == 2)
            p.entireanchorx = p.width - widest * 0.5f;
        else
            p.entireanchorx = p.width * 0.5f;
        p.entireanchory = y * 0.5f;
    }
    // Has to follow the placing of the lines and the anchors, as it reads both. It also restores
    // the base values of blocks and characters, so a new layout wipes what effects have set so
    // far.
    for (const auto& line : m_lines)
        line->applyEntireAnchor(p);
    m_layoutDone = true;
}

void CTextLayer::createTweens(int start, const TweenList& tweens, TweenHandles& handles)
{
    if (!m_layoutDone)
        layoutLines();
    TweenOrder chars;
    RubyOrder ruby;
    TweenOrder blocks;
    buildTweenOrders(start, chars, ruby, blocks);
    // One random order per call, so that the records of a list move each
    // character together.
    TweenOrder randomChars = shuffled(chars);
    RubyOrder randomRuby = shuffled(ruby);
    TweenOrder randomBlocks = shuffled(blocks);
    for (const CTweenInfo& tween : tweens) {
        const TweenOrder& pick = tween.randomdelay ? (tween.entire ? randomBlocks : randomChars)
                                                   : (tween.entire ? blocks : chars);
        // The orders are consumed as blocks and characters take their steps, so each record works
        // on copies.
        TweenOrder charOrder = pick;
        RubyOrder rubyOrder = tween.randomdelay ? randomRuby : ruby;
        for (const auto& line : m_lines)
            line->createTweens(start, tween, charOrder, rubyOrder, handles);
    }
}

void CTextLayer::buildTweenOrders(int start, TweenOrder& chars, RubyOrder& ruby, TweenOrder& blocks) const
{
    chars.clear();
    ruby.clear();
    blocks.clear();
    // A step is a position in the text, later multiplied by the delay. Two characters with four
    // ruby characters give steps 0 and 1 and ruby steps 0, 0.5, 1 and 1.5, so ruby keeps pace with
    // the text under it. The next block starts at 2, also when blocks are moved as a whole.
    int32_t n = 0;
    int32_t m = 0;
    for (const auto& line : m_lines) {
        for (const auto& b : line->blocks) {
            if (b->getFirstSerial() < start)
                continue;
            int32_t f = n;
            for (size_t i = 0; i < b->characters.size(); ++i)
                chars.push_back(n++);
            if (!b->rubyCharacters.empty()) {
                float r = static_cast<float>(b->characters.size()) / static_cast<float>(b->rubyCharacters.size());
                for (size_t i = 0; i < b->rubyCharacters.size(); ++i)
                    ruby.push_back(static_cast<float>(f) + static_cast<float>(i) * r);
            }
            blocks.push_back(m);
            m += static_cast<int32_t>(b->characters.size());
        }
    }
}

void CTextLayer::COneLine::createTweens(int start, const CTweenInfo& tween, TweenOrder& chars, RubyOrder& ruby,
                                        TweenHandles& handles)
{
    for (const auto& b : blocks) {
        // The same test as in buildTweenOrders: blocks left out there must be left out here, or
        // the steps would go to the wrong characters.
        if (b->getFirstSerial() >= start)
            b->createTweens(tween, chars, ruby, handles);
    }
}

void CTextLayer::COneBlock::createTweens(const CTweenInfo& tween, TweenOrder& chars, RubyOrder& ruby,
                                         TweenHandles& handles)
{
    auto make = [&](IDisplayObject* target, uint32_t delay) {
        int32_t handle = makeTextTween(tween.param, target, tween.diff, tween.ease, tween.time, delay, tween.yoyo,
                                       tween.out);
        if (handle)
            handles.insert(handle);
    };
    if (tween.entire) {
        int64_t step = popFront(chars);
        make(this, static_cast<uint32_t>(static_cast<int64_t>(tween.delay) * step));
        return;
    }
    for (const auto& c : characters) {
        // The step is taken before the glyph is looked at, so a space uses up its turn and later
        // characters keep theirs. The product is formed in 64 bits because it could overflow 32.
        int64_t step = popFront(chars);
        if (c->glyphLayer)
            make(c.get(), static_cast<uint32_t>(static_cast<int64_t>(tween.delay) * step));
    }
    for (const auto& c : rubyCharacters) {
        float step = popFront(ruby);
        if (c->glyphLayer) {
            double delay = static_cast<double>(tween.delay) * static_cast<double>(step);
            // Converting a negative double to unsigned is undefined, hence the test.
            make(c.get(), delay > 0 ? static_cast<uint32_t>(delay) : 0);
        }
    }
}

void CTextLayer::clearText(const TweenList& tweens)
{
    // Without new text there is nothing to clear, and the effects of an earlier clear go on
    // undisturbed.
    if (m_serial == 0 && m_currentLine == 0)
        return;
    stopTextTween();
    // The previous clear's text goes now: its effects end first.
    finishAll(m_clearTweens);
    m_clearingLines.clear();
    if (!tweens.empty()) {
        // The effects are made while the lines are still in m_lines, where createTweens looks.
        // Moving the vector leaves the line objects at their addresses, so the tweens' targets
        // stay valid.
        createTweens(0, tweens, m_clearTweens);
        // The old text stays beneath the new one while it goes.
        m_clearingLines = std::move(m_lines);
    }
    m_lines.clear();
    m_lines.push_back(createLine());
    m_currentLine = 0;
    m_penY = 0;
    m_serial = 0;
    m_tweenStartSerial = 0;
    m_pullBack = false;
    m_layoutDone = false;
    // Clearing does not close open indents, so the new first line begins with a filler as a
    // wrapped one would.
    if (!m_indentStack.empty())
        m_lines.back()->addBlock(makeFiller());
}

void CTextLayer::clear()
{
    clearText({});
}

void CTextLayer::playTextTween(const TweenList& tweens, bool keepStart)
{
    if (!m_layoutDone)
        layoutLines();
    // With keepStart the effects cover just what was added since the last play: after 10
    // characters played and 5 added, they start at serial 10.
    if (!keepStart)
        m_tweenStartSerial = 0;
    createTweens(m_tweenStartSerial, tweens, m_appearanceTweens);
    m_tweenStartSerial = m_serial;
}

void CTextLayer::stopTextTween()
{
    finishAll(m_appearanceTweens);
}

void CTextLayer::finishTextTween()
{
    stopTextTween();
    // The next layout puts blocks and characters back at their base values, whatever the finished
    // effects left.
    m_layoutDone = false;
}

bool CTextLayer::isTextTweenFinished() const
{
    return !anyRegistered(m_appearanceTweens);
}

bool CTextLayer::isTextClearTweenFinished() const
{
    return !anyRegistered(m_clearTweens);
}

} // namespace tolvane
