#include "text/CBackLog.h"

#include "foundation/CSerializer.h"
#include "graphics/CStage.h"
#include "graphics/IGraphicsRenderer.h"
#include "text/CLinkableTextLayer.h"

#include <boost/geometry/algorithms/correct.hpp>
#include <boost/geometry/algorithms/disjoint.hpp>
#include <boost/geometry/geometries/box.hpp>

#include <algorithm>
#include <any>
#include <limits>

namespace tolvane {

namespace {

constexpr size_t MAX_PAGES = 101;
// Page layers that left the screen and wait to be let go.
constexpr size_t MAX_LEAVING = 4;

// A flag attribute: given, neither empty nor "0".
bool isOn(const CScriptBlock& block, std::string_view key)
{
    const std::string& value = block.getAttribute(key);
    return !value.empty() && value != "0";
}

float heightOf(const TRect<float>& box)
{
    return box.getBottom() - box.getTop() + 1;
}

// A page of no height still stands at its place in the list.
bool isDisjoint(const TRect<float>& box, const BoundingPolygon& area)
{
    using Box = boost::geometry::model::box<BoundingPoint>;
    const Box b(BoundingPoint(std::min(box.getLeft(), box.getRight()), std::min(box.getTop(), box.getBottom())),
                BoundingPoint(std::max(box.getLeft(), box.getRight()), std::max(box.getTop(), box.getBottom())));
    return boost::geometry::disjoint(b, area);
}

// The "/font" blocks of a page that close states opened before it.
size_t closedEarlierFonts(const CBackLog::BlockList& blocks)
{
    size_t depth = 0;
    size_t closed = 0;
    for (const CScriptBlock& block : blocks) {
        if (block.getName() == "font")
            ++depth;
        else if (block.getName() == "/font") {
            if (depth == 0)
                ++closed;
            else
                --depth;
        }
    }
    return closed;
}

// The effect records travel through the archive's extensions (the save
// data registers the one for text tween records).
void writeTweens(CSerializer& archive, const CTextLayer::TweenList& tweens, uint32_t key)
{
    archive.writeInt32(static_cast<uint32_t>(tweens.size()), key);
    for (const CTextLayer::CTweenInfo& info : tweens)
        archive.writeAny(std::any(const_cast<CTextLayer::CTweenInfo*>(&info)));
}

// True when the container's key is absent (it keeps its contents);
// otherwise count holds the stored count, 0 when it cannot be read, and at
// most limit.
bool readCount(CSerializer& archive, uint32_t key, uint32_t& count,
               uint32_t limit = std::numeric_limits<uint32_t>::max())
{
    if (!archive.isSequential() && archive.seekKey(key, false))
        return true;
    count = 0;
    if (archive.readInt32(count))
        count = 0;
    count = std::min(count, limit);
    return false;
}

// Lists of lists (the pages' fonts, their blocks) under a key: the count of
// lists, then each list as its length and its objects.
template <typename Lists>
void writeLists(CSerializer& archive, const Lists& lists, uint32_t key)
{
    archive.writeInt32(static_cast<uint32_t>(lists.size()), key);
    for (const auto& list : lists) {
        archive.writeInt32(static_cast<uint32_t>(list.size()));
        for (const auto& item : list)
            archive.writeObject(item);
    }
}

// Reads what writeLists wrote, at most limit lists; a list cut by the end
// of the data is kept as far as it was read, and ends the reading.
template <typename Lists>
void readLists(CSerializer& archive, Lists& lists, uint32_t key, uint32_t limit)
{
    uint32_t count = 0;
    if (readCount(archive, key, count, limit))
        return;
    lists.clear();
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t size = 0;
        if (archive.readInt32(size))
            return;
        auto& list = lists.emplace_back();
        for (uint32_t j = 0; j < size; ++j) {
            typename Lists::value_type::value_type item;
            if (archive.readObject(item))
                return;
            list.push_back(std::move(item));
        }
    }
}

void readTweens(CSerializer& archive, CTextLayer::TweenList& tweens, uint32_t key)
{
    uint32_t count = 0;
    if (readCount(archive, key, count))
        return;
    tweens.clear();
    for (uint32_t i = 0; i < count; ++i) {
        CTextLayer::CTweenInfo info;
        std::any value(&info);
        if (archive.readAny(value) || !value.has_value())
            return;
        tweens.push_back(info);
    }
}

} // namespace

void CBackLog::CPage::save(CSerializer& archive) const
{
    archive.writeFloat(box.getLeft(), 0);
    archive.writeFloat(box.getTop(), 1);
    archive.writeFloat(box.getRight(), 2);
    archive.writeFloat(box.getBottom(), 3);
    archive.writeString(annotation, 4);
}

void CBackLog::CPage::load(CSerializer& archive)
{
    float left = box.getLeft();
    float top = box.getTop();
    float right = box.getRight();
    float bottom = box.getBottom();
    archive.readFloat(left, 0);
    archive.readFloat(top, 1);
    archive.readFloat(right, 2);
    archive.readFloat(bottom, 3);
    box = TRect<float>::fromEdges(left, top, right, bottom);
    archive.readString(annotation, 4);
}

CBackLog::CBackLog(const std::shared_ptr<CStage>& stage) : CLayer(nullptr), m_stage(stage)
{
    if (stage && stage->currentMessageLayer) {
        std::unique_ptr<IDisplayObject> copy = stage->currentMessageLayer->clone(true);
        if (auto* text = dynamic_cast<CLinkableTextLayer*>(copy.get())) {
            copy.release();
            m_template.reset(text);
            // Its style, place and transforms; never the text on show now,
            // or every page would begin with it.
            m_template->clear();
        }
    }
}

CBackLog::~CBackLog() = default;

std::unique_ptr<IDisplayObject> CBackLog::clone(bool copyState) const
{
    auto copy = std::make_unique<CBackLog>(m_stage.lock());
    if (copyState) {
        copy->copyProperties(*this);
        copy->m_template = m_template;
        copy->marginTop = marginTop;
        copy->marginMiddle = marginMiddle;
        copy->marginBottom = marginBottom;
    }
    return copy;
}

void CBackLog::addPage(CTextLayer& layer, const FontStack& fonts, const BlockList& blocks, bool includeFonts,
                       const std::string& annotation)
{
    if (std::none_of(blocks.begin(), blocks.end(), [](const CScriptBlock& b) { return b.getName() == "print"; }))
        return;
    if (pages.size() >= MAX_PAGES) {
        pages.pop_front();
        pageFontStacks.pop_front();
        pageBlocks.pop_front();
        // The displayed range names the same pages as before.
        if (firstDisplayedPage > 0)
            --firstDisplayedPage;
        if (lastDisplayedPage > 0)
            --lastDisplayedPage;
    }

    std::vector<BoundingPolygon> polygons;
    layer.collectBoundingPolygons(polygons, CMatrix2D(), true);
    float left = std::numeric_limits<float>::max();
    float top = std::numeric_limits<float>::max();
    float right = std::numeric_limits<float>::lowest();
    float bottom = std::numeric_limits<float>::lowest();
    for (const BoundingPolygon& polygon : polygons) {
        for (const BoundingPoint& point : polygon.outer()) {
            left = std::min(left, point.x());
            top = std::min(top, point.y());
            right = std::max(right, point.x());
            bottom = std::max(bottom, point.y());
        }
    }
    CPage page;
    if (left <= right && top <= bottom)
        page.box = TRect<float>::fromEdges(0, 0, right - left, bottom - top);
    page.annotation = annotation;
    pages.push_back(std::move(page));
    pageFontStacks.emplace_back();

    BlockList stored;
    if (includeFonts) {
        stored = blocks;
        if (!fonts.empty()) {
            const size_t keep = std::min(closedEarlierFonts(blocks) + 1, fonts.size());
            pageFontStacks.back().assign(fonts.end() - static_cast<std::ptrdiff_t>(keep), fonts.end());
        }
    } else {
        for (const CScriptBlock& block : blocks) {
            const std::string& name = block.getName();
            if (name != "fontinit" && name != "font" && name != "/font")
                stored.push_back(block);
        }
    }
    if (!annotation.empty()) {
        for (CScriptBlock& block : stored) {
            if (block.getName() == "print")
                block.setAttribute("annotation", annotation);
        }
    }
    pageBlocks.push_back(std::move(stored));
}

void CBackLog::buildPageLayer(const FontStack& fonts, const BlockList& blocks, bool topAtZero,
                              const std::shared_ptr<CLinkableTextLayer>& layer)
{
    if (!layer)
        return;
    FontStack stack = fonts;
    if (topAtZero) {
        for (CFontProperty& font : stack)
            font.top = 0;
    }
    if (!stack.empty())
        layer->getProperty().assign(stack.back());
    auto pop = [&stack, &layer] {
        if (stack.size() > 1) {
            stack.pop_back();
            layer->getProperty().assign(stack.back());
        }
    };
    auto stateFrom = [&layer](const CScriptBlock& block) {
        CFontProperty state;
        static_cast<CTextLayer::CProperty&>(state) = layer->getProperty();
        state.setFromAttributes(block.getAttributes());
        return state;
    };

    bool rubyOpen = false;
    std::string base;
    std::string ruby;
    for (const CScriptBlock& block : blocks) {
        const std::string& name = block.getName();
        if (name == "print") {
            if (rubyOpen)
                base += block.getAttribute("data");
            else
                layer->addTextPlain(block.getAttribute("data").c_str());
        } else if (name == "rt") {
            layer->newLine(isOn(block, "omitblankline"));
        } else if (name == "font") {
            CFontProperty state = stateFrom(block);
            if (topAtZero)
                state.top = 0;
            if (!isOn(block, "exclude_backlog"))
                layer->getProperty().assign(state);
            stack.push_back(std::move(state));
        } else if (name == "/font") {
            pop();
        } else if (name == "ruby") {
            if (!rubyOpen) {
                rubyOpen = true;
                base.clear();
                ruby = block.getAttribute("text");
            }
        } else if (name == "/ruby") {
            if (rubyOpen) {
                layer->addChar(base, ruby);
                rubyOpen = false;
            }
        } else if (name == "voice") {
            CFontProperty state = stateFrom(block);
            layer->getProperty().assign(state);
            stack.push_back(std::move(state));
            // The layer owns the link that owns this action: both are held
            // weakly, or every page built while scrolling would stay.
            std::weak_ptr<CBackLog> owner = weak_from_this();
            std::weak_ptr<CLinkableTextLayer> page = layer;
            layer->beginLink(
                [owner, page, voice = block] {
                    if (std::shared_ptr<CBackLog> log = owner.lock()) {
                        if (log->voicePlayer)
                            log->voicePlayer(voice);
                    }
                    if (std::shared_ptr<CLinkableTextLayer> text = page.lock())
                        text->enableLinks();
                },
                nullptr, nullptr);
        } else if (name == "/voice") {
            layer->endLink();
            pop();
        }
    }
    layer->finishTextTween();
}

bool CBackLog::visibleArea(const CMatrix2D& world, BoundingPolygon& area) const
{
    std::shared_ptr<CStage> stage = m_stage.lock();
    if (!stage || !stage->renderer)
        return false;
    const float w = static_cast<float>(stage->renderer->getWidth()) - 2 * stage->offsetX;
    const float h = static_cast<float>(stage->renderer->getHeight()) - 2 * stage->offsetY;
    if (!(w > 0 && h > 0))
        return false;
    CMatrix2D inverse;
    inverse.initInverse(world);
    area = transformRectCorners(inverse, TRect<float>(stage->offsetX, stage->offsetY, w, h));
    // Mirrors and the y-down axis turn the ring; the tests want it closed
    // and clockwise in their own sense.
    boost::geometry::correct(area);
    return true;
}

void CBackLog::letGo(CPage& page)
{
    if (!page.layer)
        return;
    if (m_leaving.size() >= MAX_LEAVING) {
        keepStorage(*m_leaving.front());
        m_leaving.pop_front();
    }
    m_leaving.push_back(std::move(page.layer));
}

void CBackLog::keepStorage(CLinkableTextLayer& layer)
{
    if (!m_reuseStorage)
        return;
    layer.recycleText();
    m_spares.take(layer.getSpares());
}

void CBackLog::buildListPage(int32_t index)
{
    CPage& page = pages[static_cast<size_t>(index)];
    page.layer.reset();
    if (!m_template)
        return;
    std::unique_ptr<IDisplayObject> copy = m_template->clone(true);
    auto* text = dynamic_cast<CLinkableTextLayer*>(copy.get());
    if (!text)
        return;
    copy.release();
    std::shared_ptr<CLinkableTextLayer> layer(text);
    // The pages that left lend the new one their objects: the list's pages
    // live in the memory of those it showed before.
    if (m_reuseStorage) {
        for (const auto& leaving : m_leaving)
            keepStorage(*leaving);
        layer->getSpares().take(m_spares);
    }
    static const FontStack noFonts;
    static const BlockList noBlocks;
    const auto i = static_cast<size_t>(index);
    buildPageLayer(i < pageFontStacks.size() ? pageFontStacks[i] : noFonts,
                   i < pageBlocks.size() ? pageBlocks[i] : noBlocks, true, layer);
    if (m_reuseStorage)
        m_spares.take(layer->getSpares());
    layer->setTop(page.y);
    page.layer = std::move(layer);
}

void CBackLog::onUpdate(const CMatrix2D& world, float alpha, int32_t flags)
{
    CLayer::onUpdate(world, alpha, flags);
    const auto count = static_cast<int32_t>(pages.size());
    BoundingPolygon area;
    bool seen = visibleArea(world, area);
    auto disjoint = [&](int32_t index) {
        return !seen || isDisjoint(pages[static_cast<size_t>(index)].placedBox, area);
    };

    if (firstDisplayedPage == -1 && lastDisplayedPage == -1) {
        if (count == 0)
            return;
        firstDisplayedPage = lastDisplayedPage = count - 1;
        float y = marginTop;
        for (CPage& page : pages) {
            page.y = y;
            page.placedBox = TRect<float>::fromEdges(page.box.getLeft(), page.box.getTop() + y, page.box.getRight(),
                                                     page.box.getBottom() + y);
            y += heightOf(page.box) + marginMiddle;
        }
        const float total = y + marginBottom;
        // The page before the newest is built once and given back, so that
        // the first scroll finds the objects of a second page ready.
        if (m_reuseStorage && count > 1) {
            CPage& next = pages[static_cast<size_t>(count - 2)];
            buildListPage(count - 2);
            if (next.layer)
                keepStorage(*next.layer);
            next.layer.reset();
        }
        buildListPage(lastDisplayedPage);
        if (seen) {
            float top = std::numeric_limits<float>::max();
            float bottom = std::numeric_limits<float>::lowest();
            for (const BoundingPoint& point : area.outer()) {
                top = std::min(top, point.y());
                bottom = std::max(bottom, point.y());
            }
            scrollLimit = (bottom - top + 1) - total;
        }
        const float before = getTop();
        setTop(scrollLimit);
        // The screen seen from the list moves with it.
        if (getTop() != before) {
            updateWorldMatrix();
            seen = visibleArea(getWorldMatrix(), area);
        }
    }
    // Pages may have gone since the range was set (cleared, or the oldest
    // dropped for a new one).
    if (lastDisplayedPage >= count)
        lastDisplayedPage = count - 1;
    if (firstDisplayedPage < 0 || lastDisplayedPage < firstDisplayedPage)
        return;

    while (firstDisplayedPage < lastDisplayedPage && disjoint(firstDisplayedPage))
        letGo(pages[static_cast<size_t>(firstDisplayedPage++)]);
    while (firstDisplayedPage < lastDisplayedPage && disjoint(lastDisplayedPage))
        letGo(pages[static_cast<size_t>(lastDisplayedPage--)]);
    bool built = false;
    if (firstDisplayedPage == lastDisplayedPage && disjoint(firstDisplayedPage)) {
        // A jump past every shown page: start again from the first page
        // that meets the screen.
        for (int32_t n = 0; n < count; ++n) {
            if (!disjoint(n)) {
                letGo(pages[static_cast<size_t>(firstDisplayedPage)]);
                firstDisplayedPage = lastDisplayedPage = n;
                buildListPage(n);
                built = true;
                break;
            }
        }
    }
    for (int32_t n = firstDisplayedPage - 1; n >= 0 && !disjoint(n); --n) {
        firstDisplayedPage = n;
        buildListPage(n);
        built = true;
    }
    for (int32_t n = lastDisplayedPage + 1; n < count && !disjoint(n); ++n) {
        lastDisplayedPage = n;
        buildListPage(n);
        built = true;
    }
    // Destroying a page costs a fifth of building one, and the frames that
    // did both were the dearest: the pages that left wait for a frame that
    // builds none (their objects kept for the next builds).
    if (!built) {
        for (const auto& leaving : m_leaving)
            keepStorage(*leaving);
        m_leaving.clear();
    }

    const CMatrix2D& pageWorld = getWorldMatrix();
    for (int32_t n = firstDisplayedPage; n <= lastDisplayedPage; ++n) {
        if (const auto& layer = pages[static_cast<size_t>(n)].layer)
            layer->update(pageWorld, alpha);
    }
}

void CBackLog::onDraw(const CMatrix2D& world, float alpha, int32_t)
{
    const auto count = static_cast<int32_t>(pages.size());
    if (firstDisplayedPage < 0 || lastDisplayedPage < firstDisplayedPage)
        return;
    for (int32_t n = firstDisplayedPage; n <= lastDisplayedPage && n < count; ++n) {
        if (const auto& layer = pages[static_cast<size_t>(n)].layer)
            layer->draw(world, alpha);
    }
}

void CBackLog::commitChanges()
{
    CLayer::commitChanges();
    for (CPage& page : pages) {
        if (page.layer)
            page.layer->commitChanges();
    }
}

void CBackLog::setTop(float top)
{
    if (scrollLimit >= 0)
        return;
    float current = getTop();
    float limited = top < current ? std::max(top, scrollLimit) : std::min(top, 0.0f);
    CLayer::setTop(limited);
}

void CBackLog::showPage(int32_t index)
{
    static const FontStack noFonts;
    static const BlockList noBlocks;
    const auto i = static_cast<size_t>(index);
    buildPageLayer(i < pageFontStacks.size() ? pageFontStacks[i] : noFonts,
                   i < pageBlocks.size() ? pageBlocks[i] : noBlocks, false, pageLayer);
}

bool CBackLog::turnPage(bool up, bool down)
{
    if (!pageLayer)
        return true;
    const int32_t current = firstDisplayedPage;
    const int32_t last = static_cast<int32_t>(pages.size()) - 1;
    if (current < 0 || current > last)
        return true;
    // Older pages come with the "down" effects, newer ones with the "up".
    if (up) {
        if (current != 0) {
            pageLayer->clearText(downOutTweens);
            firstDisplayedPage = current - 1;
            showPage(firstDisplayedPage);
            pageLayer->playTextTween(downInTweens, true);
        }
        return false;
    }
    if (down) {
        if (current == last)
            return true;
        pageLayer->clearText(upOutTweens);
        firstDisplayedPage = current + 1;
        showPage(firstDisplayedPage);
        pageLayer->playTextTween(upInTweens, true);
    }
    return false;
}

void CBackLog::releasePageLayers()
{
    if (pageLayer) {
        pageLayer->clearText(upOutTweens);
        pageLayer.reset();
    } else {
        for (int32_t i = std::max(firstDisplayedPage, 0); i <= lastDisplayedPage && i < static_cast<int32_t>(pages.size());
             ++i)
            pages[i].layer.reset();
        lastDisplayedPage = -1;
        scrollLimit = 0;
    }
    m_leaving.clear();
    m_spares = {};
    firstDisplayedPage = -1;
}

CTextLayer::TweenList& CBackLog::getScrollTweens(bool up, bool out)
{
    if (up)
        return out ? upOutTweens : upInTweens;
    return out ? downOutTweens : downInTweens;
}

void CBackLog::save(CSerializer& archive) const
{
    archive.writeInt32(static_cast<uint32_t>(pages.size()), 7);
    for (const CPage& page : pages)
        archive.writeObject(page);
    writeLists(archive, pageFontStacks, 1);
    writeLists(archive, pageBlocks, 2);
    writeTweens(archive, downInTweens, 3);
    writeTweens(archive, downOutTweens, 4);
    writeTweens(archive, upInTweens, 5);
    writeTweens(archive, upOutTweens, 6);
}

// Every read stops at the first element whose bytes are not all there, so
// a forged count ends with the data.
void CBackLog::load(CSerializer& archive)
{
    // No backlog ever held more pages: a save that claims more is cut there
    // before a word of four bytes can make an empty page list of each.
    constexpr auto limit = static_cast<uint32_t>(MAX_PAGES);
    uint32_t count = 0;
    if (!readCount(archive, 7, count, limit)) {
        pages.clear();
        for (uint32_t i = 0; i < count; ++i) {
            CPage page;
            if (archive.readObject(page))
                break;
            pages.push_back(std::move(page));
        }
    }
    readLists(archive, pageFontStacks, 1, limit);
    readLists(archive, pageBlocks, 2, limit);
    readTweens(archive, downInTweens, 3);
    readTweens(archive, downOutTweens, 4);
    readTweens(archive, upInTweens, 5);
    readTweens(archive, upOutTweens, 6);

    // The three lists are read alike by index: a save that lacks one (or
    // was cut) must not leave the others reaching past its end.
    const size_t common = std::min({pages.size(), pageFontStacks.size(), pageBlocks.size()});
    pages.resize(common);
    pageFontStacks.resize(common);
    pageBlocks.resize(common);
}

} // namespace tolvane
