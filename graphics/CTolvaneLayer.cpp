/*
 * Extends a node of the layer tree with managed images, a video, tweens, suspended dragging and
 * pixel filters. A wrapping node acts on its fore and back page, while a group passes work on to
 * its children, so many methods first ask which kind they are. Prepared changes go to the back
 * side; a single-page node uses its fore page for both. Pixel edits run from editPixels through
 * makePrivate to applyImageFilter, so that an image in use elsewhere is copied before it is
 * changed. The destructor stops the tweens and then returns the images to the surface manager.
 */
#include "graphics/CTolvaneLayer.h"

#include "foundation/CScriptBlock.h"
#include "graphics/CAnimationLayer.h"
#include "graphics/CSurfaceManager.h"
#include "graphics/IGraphicsRenderer.h"
#include "graphics/ISurface.h"
#include "graphics/Rasteriser.h"
#include "platform/Numbers.h"

#include <algorithm>
#include <cstring>
#include <set>
#include "graphics/IVideoLayer.h"
#include "graphics/LayerProperties.h"
#include "graphics/TweenRegistry.h"

namespace tolvane {

CTolvaneLayer::CTolvaneLayer(std::shared_ptr<IGraphicsRenderer> renderer,
                             std::shared_ptr<CSurfaceManager> surfaceManager)
    : CLayerSet(std::move(renderer)), m_surfaceManager(std::move(surfaceManager))
{
}

CTolvaneLayer::CTolvaneLayer(std::shared_ptr<IGraphicsRenderer> renderer,
                             std::shared_ptr<CSurfaceManager> surfaceManager, std::shared_ptr<ILayer> layer)
    : CLayerSet(std::move(renderer), std::move(layer)), m_surfaceManager(std::move(surfaceManager))
{
}

CTolvaneLayer::CTolvaneLayer(bool singlePage, std::shared_ptr<IGraphicsRenderer> renderer,
                             std::shared_ptr<CSurfaceManager> surfaceManager, std::shared_ptr<ILayer> layer)
    : CLayerSet(std::move(renderer), std::move(layer)), m_surfaceManager(std::move(surfaceManager)),
      m_singlePage(singlePage)
{
}

CTolvaneLayer::CTolvaneLayer(std::shared_ptr<IGraphicsRenderer> renderer,
                             std::shared_ptr<CSurfaceManager> surfaceManager, std::shared_ptr<ILayer> layer,
                             std::shared_ptr<IVideoLayer> video)
    : CLayerSet(std::move(renderer), std::move(layer)), m_surfaceManager(std::move(surfaceManager)),
      m_video(std::move(video))
{
}

CTolvaneLayer::~CTolvaneLayer()
{
    // Comes before the early return, so tweens are stopped even without a surface manager.
    stopTweens();
    if (!m_surfaceManager)
        return;
    // Pages cloned for the back side share their images with the fore page
    // but hold one use of them, so each image is given back once.
    std::set<ISurface*> given;
    // insert reports true only for a pointer not seen before. If both pages show image A with
    // different masks, A is released once and each mask once.
    auto giveBack = [this, &given](const std::shared_ptr<ISurface>& surface) {
        if (surface && given.insert(surface.get()).second)
            m_surfaceManager->releaseBySurface(surface);
    };
    auto giveBackPage = [&giveBack](const std::shared_ptr<ILayer>& page) {
        if (!page)
            return;
        // An animation page keeps its images in its frames, so those are given back instead of a
        // surface of the page itself.
        if (auto* animation = dynamic_cast<CAnimationLayer*>(page.get())) {
            for (auto& [time, frame] : animation->getFrames()) {
                if (auto* layer = dynamic_cast<ILayer*>(frame.get())) {
                    giveBack(layer->getSurface());
                    giveBack(layer->getMaskSurface());
                }
            }
            return;
        }
        giveBack(page->getSurface());
        giveBack(page->getMaskSurface());
    };
    if (m_kind == KIND_WRAPPING) {
        giveBackPage(m_pages[m_forePage]);
        // Equal indexes mean there is no separate back page to go through.
        if (m_backPage != m_forePage)
            giveBackPage(m_pages[m_backPage]);
    } else {
        giveBack(m_intermediateMask);
    }
}

std::unique_ptr<IDisplayObject> CTolvaneLayer::clone(bool copyState) const
{
    // Without copyState the new node shares only the renderer and the surface manager.
    auto copy = std::make_unique<CTolvaneLayer>(m_renderer, m_surfaceManager);
    if (copyState)
        copy->copyProperties(*this);
    return copy;
}

// The video player is shared and the tween handles are copied as numbers, so both nodes refer to
// the same player and the same tweens.
void CTolvaneLayer::copyProperties(const CTolvaneLayer& other)
{
    CLayerSet::copyProperties(other);
    fadeInAlpha = other.fadeInAlpha;
    m_surfaceManager = other.m_surfaceManager;
    m_video = other.m_video;
    m_singlePage = other.m_singlePage;
    m_tweenHandles = other.m_tweenHandles;
    m_dragSuspended = other.m_dragSuspended;
}

// On a single-page node, what is meant for the back page reaches the page on show directly.
std::shared_ptr<ILayer> CTolvaneLayer::getBackPage() const
{
    return m_singlePage ? m_pages[m_forePage] : CLayerSet::getBackPage();
}

std::shared_ptr<ILayer> CTolvaneLayer::makeBackPage()
{
    return m_singlePage ? m_pages[m_forePage] : CLayerSet::makeBackPage();
}

// A group passes the setting to its children on both sides. With equal indexes both sides are the
// same map, and one pass is enough.
void CTolvaneLayer::setEventEnabled(EVENT_TYPE type, bool on)
{
    if (m_kind == KIND_WRAPPING) {
        CLayerSet::setEventEnabled(type, on);
        return;
    }
    for (auto& [name, child] : m_childMaps[m_foreChildren])
        child->setEventEnabled(type, on);
    if (m_backChildren != m_foreChildren) {
        for (auto& [name, child] : m_childMaps[m_backChildren])
            child->setEventEnabled(type, on);
    }
}

// Keys are full paths: for path "a" holding "b", out receives "a" and "a.b". An unknown path adds
// nothing, and a wrapping node is listed without looking inside it.
void CTolvaneLayer::collectLayerTree(const std::string& path, LayerMap& out, const std::string&)
{
    std::shared_ptr<CLayerSet> node = findChild(path);
    if (!node)
        return;
    out[path] = node;
    if (auto group = std::dynamic_pointer_cast<CTolvaneLayer>(node); group && !group->isWrappingLayer())
        group->collectDescendants(out, path + ".");
}

// Walks the back children, so the result shows the tree as prepared. prefix already ends in a dot,
// or is empty at the top: with "a." a child "b" holding "c" gives "a.b" and "a.b.c".
void CTolvaneLayer::collectDescendants(LayerMap& out, const std::string& prefix)
{
    for (auto& [name, child] : getBackChildren()) {
        out[prefix + name] = child;
        if (auto group = std::dynamic_pointer_cast<CTolvaneLayer>(child); group && !group->isWrappingLayer())
            group->collectDescendants(out, prefix + name + ".");
    }
}

void CTolvaneLayer::collectLayerNames(const std::string& path, LayerMap& out)
{
    collectLayerTree(path, out, "");
}

// The empty prefix makes the paths start at the children; this node itself is not listed.
void CTolvaneLayer::collectAllLayers(LayerMap& out)
{
    collectDescendants(out, "");
}

void CTolvaneLayer::stopTweens()
{
    std::set<int32_t> handles = std::move(m_tweenHandles);
    // A moved-from set has no promised content, so it is cleared explicitly.
    m_tweenHandles.clear();
    for (int32_t handle : handles)
        stopTween(handle);
}

void CTolvaneLayer::finishTweens()
{
    // Taken first: a finish callback may give the node new tweens.
    std::set<int32_t> handles = std::move(m_tweenHandles);
    m_tweenHandles.clear();
    for (int32_t handle : handles)
        finishTween(handle);
}

bool CTolvaneLayer::isVideoPlaying() const
{
    return m_video && m_video->isPlaying();
}

// Remembers per page whether dragging was on, so that resuming turns it back on only there. If
// only the fore page was draggable, only its flag is set and only that page is restored.
// Suspending twice does no harm: the second call finds dragging off and keeps the flag.
void CTolvaneLayer::setDragSuspended(bool on)
{
    if (m_kind == KIND_GROUP) {
        for (auto& [name, child] : getBackChildren()) {
            if (auto node = std::dynamic_pointer_cast<CTolvaneLayer>(child))
                node->setDragSuspended(on);
        }
        return;
    }
    auto suspend = [this, on](int index) {
        ILayer& page = *m_pages[index];
        if (on && page.getDraggable()) {
            m_dragSuspended[index] = true;
            page.setDraggable(false);
        } else if (!on && m_dragSuspended[index]) {
            m_dragSuspended[index] = false;
            page.setDraggable(true);
        }
    };
    suspend(m_forePage);
    if (m_backPage != m_forePage)
        suspend(m_backPage);
}

void CTolvaneLayer::applyProperties(const CScriptBlock& block)
{
    // The properties land on the back page, made here if needed; on a single-page node they show
    // without a flip.
    applyLayerProperties(makeBackPage(), block);
}

} // namespace tolvane

namespace tolvane {

// The player advances only while its page can be seen: a hidden page, or one with a scale of 0 or
// less, leaves it alone. The content counts as changed after every update, whether or not the
// picture is new.
void CTolvaneLayer::refreshVideo(ILayer& page)
{
    if (m_video && page.getVisible() && page.getXScale() > 0 && page.getYScale() > 0) {
        m_video->update();
        addChangeFlags(CHANGE_CONTENT);
    }
}

void CTolvaneLayer::draw(const CMatrix2D& parent, float parentAlpha)
{
    // The video has to be brought up to date before the base class draws the page.
    refreshVideo(*m_pages[m_forePage]);
    CLayerSet::draw(parent, parentAlpha);
}

void CTolvaneLayer::drawBackPage(const CMatrix2D& m, float alpha)
{
    refreshVideo(*m_pages[m_backPage]);
    CLayerSet::drawBackPage(m, alpha);
}

bool CTolvaneLayer::hasChanges(bool back)
{
    // A node with a video always counts as changed. refreshVideo runs only while drawing, so
    // waiting for its flag would keep the next picture from being fetched.
    return m_video != nullptr || CLayerSet::hasChanges(back);
}

namespace {

// These texts are the results of editPixels and applyImageFilter; an empty result means there is
// nothing to report.
const char* const MESSAGE_FRAME_WITHOUT_IMAGE =
    "このアニメーションレイヤーにはサーフェイスが含まれていないフレームがあります。";
const char* const MESSAGE_FRAME_UNREACHABLE = "このアニメーションレイヤーにはピクセル操作できないフレームがあります。";
const char* const MESSAGE_NO_IMAGE = "このレイヤーにはサーフェイスがありません。";
const char* const MESSAGE_UNREACHABLE = "このレイヤーはピクセル操作できません。";
const char* const MESSAGE_BLEND_NOT_LOADED = "指定されたファイルは見つからないか、非対応形式です。";
const char* const MESSAGE_BLEND_UNREACHABLE =
    "この画像は別のレイヤーに economize=\"1\" で読み込まれているため、使用できません。";

// Row 0 stands for the whole image: a surface whose pixels cannot be reached returns null for it.
// lock comes first because rows are asked for only on a locked surface.
bool reachable(ISurface& image)
{
    image.lock();
    return image.getRow(0) != nullptr;
}

// Reads hexadecimal digits up to the first other character; without the attribute the colour is 0.
uint32_t parseColor(const CScriptBlock& block)
{
    if (!block.hasAttribute("color"))
        return 0;
    const std::string& text = block.getAttribute("color");
    std::string digits = text;
    bool prefixed = digits.size() >= 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X');
    if (prefixed)
        digits = digits.substr(2);
    uint32_t value = 0;
    for (char c : digits) {
        int v;
        if (c >= '0' && c <= '9')
            v = c - '0';
        else if (c >= 'a' && c <= 'f')
            v = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            v = c - 'A' + 10;
        else
            break;
        value = value << 4 | uint32_t(v);
    }
    // Six digits carry no alpha, so they become opaque: "FF8000" and "0xFF8000" both give
    // 0xFFFF8000. "80FF8000" has eight characters but no prefix and keeps its alpha of 0x80.
    if (text.size() == 6 || (text.size() == 8 && prefixed))
        value |= 0xFF000000u;
    return value;
}

// Steps 4 bytes per pixel, so the caller must rule out other formats first. The bytes are blue,
// green, red, alpha, from p[0] to p[3].
template <typename F>
void forEachPixel(ISurface& image, F f)
{
    int width = image.getWidth();
    for (int y = 0; y < image.getHeight(); ++y) {
        uint8_t* p = image.getRow(y);
        for (int x = 0; x < width; ++x, p += 4)
            f(p);
    }
}

} // namespace

// Returns an image only this node uses and the manager no longer knows, or null if the copy fails.
// The caller must put a returned copy into its layer.
std::shared_ptr<ISurface> CTolvaneLayer::makePrivate(const std::shared_ptr<ISurface>& image)
{
    if (!m_surfaceManager)
        return image;
    if (m_surfaceManager->getBindCount(image) > 1 && m_renderer) {
        // Others show the image: the node's use of it stays until its own
        // copy exists, so a failed copy leaves everything as it was.
        std::shared_ptr<ISurface> copy = m_renderer->createSurface();
        if (!copy || copy->allocate(image->getWidth(), image->getHeight(), image->getFormat(), 0))
            return nullptr;
        copy->lock();
        image->lock();
        // The two surfaces may have different pitches; the smaller one keeps the copy inside both
        // rows.
        int bytes = std::min(copy->getPitch(), image->getPitch());
        for (int y = 0; y < image->getHeight(); ++y)
            std::memcpy(copy->getRow(y), image->getRow(y), size_t(bytes));
        m_surfaceManager->releaseBySurface(image);
        return copy;
    }
    // The sole user keeps its image. Releasing may put it into the cache, so it is dropped from
    // there too; otherwise the next getSurface for the name would return the edited pixels. For an
    // image that is private already both calls do nothing.
    m_surfaceManager->releaseBySurface(image);
    m_surfaceManager->dropCachedSurface(image);
    return image;
}

std::string CTolvaneLayer::editPixels(const CScriptBlock& block)
{
    // Frames are edited one after another, and the first failure ends the run; frames before it
    // stay changed.
    if (auto* animation = dynamic_cast<CAnimationLayer*>(m_pages[m_forePage].get())) {
        for (auto& [time, frame] : animation->getFrames()) {
            auto* layer = dynamic_cast<ILayer*>(frame.get());
            if (!layer)
                return "";
            std::shared_ptr<ISurface> image = layer->getSurface();
            if (!image)
                return MESSAGE_FRAME_WITHOUT_IMAGE;
            if (!reachable(*image))
                return MESSAGE_FRAME_UNREACHABLE;
            std::shared_ptr<ISurface> own = makePrivate(image);
            if (!own)
                return MESSAGE_FRAME_UNREACHABLE;
            if (own != image)
                layer->setSurface(own);
            std::string result = applyImageFilter(own, block);
            frame->addChangeFlags(CHANGE_CONTENT);
            addChangeFlags(CHANGE_CONTENT);
            if (!result.empty())
                return result;
        }
        return "";
    }
    std::shared_ptr<ISurface> image = getSurface();
    if (!image)
        return MESSAGE_NO_IMAGE;
    // Checked before makePrivate, so a refusal leaves the use counts as they were.
    if (!reachable(*image))
        return MESSAGE_UNREACHABLE;
    std::shared_ptr<ISurface> own = makePrivate(image);
    if (!own)
        return MESSAGE_UNREACHABLE;
    if (own != image)
        setSurface(own);
    addChangeFlags(CHANGE_CONTENT);
    return applyImageFilter(own, block);
}

// A missing or unknown mode and an unsupported format leave the image alone and return the same
// empty text as success.
std::string CTolvaneLayer::applyImageFilter(const std::shared_ptr<ISurface>& image, const CScriptBlock& block)
{
    if (!image || !block.hasAttribute("mode"))
        return "";
    const std::string& mode = block.getAttribute("mode");
    static const std::set<std::string> modes{"negative", "gray", "sepia", "add", "multiply", "blend"};
    if (modes.count(mode) == 0)
        return "";
    image->lock();
    if (image->getFormat() != 1 && image->getFormat() != 2)
        return "";
    if (mode == "negative") {
        // Inverts the colour bytes, 200 becoming 55, and leaves alpha as it is.
        forEachPixel(*image, [](uint8_t* p) {
            p[0] = uint8_t(~p[0]);
            p[1] = uint8_t(~p[1]);
            p[2] = uint8_t(~p[2]);
        });
    } else if (mode == "gray" || mode == "sepia") {
        bool sepia = mode == "sepia";
        forEachPixel(*image, [sepia](uint8_t* p) {
            // The brightness is taken before any byte is overwritten. Pure red, 255, gives about
            // 76.2: gray writes 76 to all three, sepia writes red 71, green 59 and blue 43.
            float v = 0.298912f * p[2] + 0.586611f * p[1] + 0.114478f * p[0];
            if (sepia) {
                p[2] = uint8_t(int(v * 240) >> 8);
                p[1] = uint8_t(int(v * 200) >> 8);
                p[0] = uint8_t(int(v * 145) >> 8);
            } else {
                p[0] = p[1] = p[2] = uint8_t(int(v));
            }
        });
    } else if (mode == "add") {
        uint32_t c = parseColor(block);
        uint8_t add[4] = {uint8_t(c), uint8_t(c >> 8), uint8_t(c >> 16), uint8_t(c >> 24)};
        // Alpha is added as well, so a six-digit colour makes every pixel opaque. Sums stop at
        // 255: 200 + 100 is stored as 255 and does not wrap to 44.
        forEachPixel(*image, [&add](uint8_t* p) {
            for (int i = 0; i < 4; ++i)
                p[i] = uint8_t(std::min(255, p[i] + add[i]));
        });
    } else if (mode == "multiply") {
        uint32_t c = parseColor(block);
        uint8_t mul[3] = {uint8_t(c), uint8_t(c >> 8), uint8_t(c >> 16)};
        // The shift divides by 256, not 255, so even a factor of 255 turns 255 into 254. Alpha is
        // not multiplied.
        forEachPixel(*image, [&mul](uint8_t* p) {
            for (int i = 0; i < 3; ++i)
                p[i] = uint8_t((p[i] * mul[i]) >> 8);
        });
    } else {
        std::shared_ptr<ISurface> source;
        if (m_surfaceManager && block.hasAttribute("file")) {
            // The use is given back at once; the local pointer keeps the image alive for the rest
            // of the blend.
            source = m_surfaceManager->getSurface(block.getAttribute("file"));
            if (source)
                m_surfaceManager->releaseBySurface(source);
        }
        if (!source)
            return MESSAGE_BLEND_NOT_LOADED;
        if (!reachable(*source))
            return MESSAGE_BLEND_UNREACHABLE;
        int left = block.hasAttribute("left") ? atol32(block.getAttribute("left").c_str()) : 0;
        int top = block.hasAttribute("top") ? atol32(block.getAttribute("top").c_str()) : 0;
        TRect<int> a(left, top, source->getWidth(), source->getHeight());
        TRect<int> b(0, 0, image->getWidth(), image->getHeight());
        BlitRect r = intersectBlitRect(a, b);
        // Without an overlap nothing is drawn, and that is no error.
        if (r.valid) {
            int target = image->getFormat();
            int from = source->getFormat();
            // The two formats choose the routine: a source of format 1 is copied, one of format 2
            // is blended, each with its own variant per target format. A source of another format
            // changes nothing and still returns an empty text.
            if (target == 1 && from == 1)
                copyRect(*image, *source, r);
            else if (target == 1 && from == 2)
                blendOver(*image, *source, r);
            else if (target == 2 && from == 1)
                copyOpaque(*image, *source, r);
            else if (target == 2 && from == 2)
                blendOverAlpha(*image, *source, r);
        }
    }
    return "";
}

} // namespace tolvane
