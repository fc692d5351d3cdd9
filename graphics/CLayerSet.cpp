#include "graphics/CLayerSet.h"

#include "foundation/EngineCharset.h"
#include "foundation/MultibyteString.h"
#include "graphics/IGraphicsRenderer.h"
#include "graphics/ISurface.h"

#include <cmath>
#include <string_view>

namespace tolvane {

namespace {

bool isNumericName(const std::string& name)
{
    if (name.empty())
        return false;
    size_t i = name[0] == '-' ? 1 : 0;
    for (; i < name.size(); ++i) {
        if (name[i] < '0' || name[i] > '9')
            return false;
    }
    return true;
}

// At the first '.' that begins a character under the charset.
void splitPath(const std::string& path, int charset, std::string& name, std::string& rest, bool& nested)
{
    size_t dot = findCharacter(path, '.', charset);
    nested = dot < path.size() && path[dot] == '.';
    name = nested ? path.substr(0, dot) : path;
    rest = nested ? path.substr(dot + 1) : std::string();
}

// The digits of a numeric name without sign and leading zeros; "-0" and a
// lone "-" are zero, which is not negative.
std::string_view magnitude(const std::string& name, bool& negative)
{
    std::string_view digits(name);
    negative = !digits.empty() && digits[0] == '-';
    if (negative)
        digits.remove_prefix(1);
    size_t first = digits.find_first_not_of('0');
    digits = first == std::string_view::npos ? std::string_view() : digits.substr(first);
    if (digits.empty())
        negative = false;
    return digits;
}

bool lessMagnitude(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return a.size() < b.size();
    return a < b;
}

} // namespace

bool CLayerNameLess::operator()(const std::string& a, const std::string& b) const
{
    // Comparing a numeric name with another by bytes, as among non-numeric
    // names, would not be a consistent order ("9" < "10" < "1a" < "9"), so
    // numeric names form their own range before the others. Values are
    // compared digit by digit: a conversion would saturate and merge long
    // numbers into one child.
    bool numericA = isNumericName(a);
    bool numericB = isNumericName(b);
    if (numericA && numericB) {
        bool negativeA, negativeB;
        std::string_view digitsA = magnitude(a, negativeA);
        std::string_view digitsB = magnitude(b, negativeB);
        if (negativeA != negativeB)
            return negativeA;
        return negativeA ? lessMagnitude(digitsB, digitsA) : lessMagnitude(digitsA, digitsB);
    }
    if (numericA != numericB)
        return numericA;
    return a < b;
}

std::unique_ptr<IDisplayObject> CLayerSet::CPropertyHolder::clone(bool copyState) const
{
    auto copy = std::make_unique<CPropertyHolder>(m_owner);
    if (copyState)
        copy->copyProperties(*this);
    return copy;
}

void CLayerSet::CPropertyHolder::onUpdate(const CMatrix2D& world, float alpha, int32_t)
{
    m_owner->updateChildren(world, alpha);
}

void CLayerSet::CPropertyHolder::onDraw(const CMatrix2D& world, float alpha, int32_t)
{
    m_owner->drawChildren(world, alpha);
}

void CLayerSet::CPropertyHolder::extendBoundingBox(TRect<float>& box, const CMatrix2D& m, bool alreadyLocal)
{
    CMatrix2D world = m;
    if (!alreadyLocal)
        applyLocalTransform(world);
    m_owner->extendChildrenBoundingBox(box, world);
}

void CLayerSet::CPropertyHolder::collectBoundingPolygons(std::vector<BoundingPolygon>& out, const CMatrix2D& m,
                                                         bool alreadyLocal)
{
    CMatrix2D world = m;
    if (!alreadyLocal)
        applyLocalTransform(world);
    m_owner->collectChildrenPolygons(out, world);
}

void CLayerSet::update(const CMatrix2D& parent, float parentAlpha)
{
    m_pages[m_forePage]->update(parent, parentAlpha);
}

void CLayerSet::draw(const CMatrix2D& parent, float parentAlpha)
{
    m_pages[m_forePage]->draw(parent, parentAlpha);
}

void CLayerSet::extendBoundingBox(TRect<float>& box, const CMatrix2D& m, bool alreadyLocal)
{
    m_pages[m_forePage]->extendBoundingBox(box, m, alreadyLocal);
}

void CLayerSet::collectBoundingPolygons(std::vector<BoundingPolygon>& out, const CMatrix2D& m, bool alreadyLocal)
{
    m_pages[m_forePage]->collectBoundingPolygons(out, m, alreadyLocal);
}

CLayerSet::CLayerSet(std::shared_ptr<IGraphicsRenderer> renderer)
    : m_renderer(std::move(renderer)), m_charset(getEngineCharset())
{
    m_pages[0] = std::make_shared<CPropertyHolder>(this);
}

CLayerSet::CLayerSet(std::shared_ptr<IGraphicsRenderer> renderer, std::shared_ptr<ILayer> layer)
    : m_renderer(std::move(renderer)), m_kind(KIND_WRAPPING), m_charset(getEngineCharset())
{
    m_pages[0] = layer ? std::move(layer) : std::make_shared<CLayer>(m_renderer);
}

std::unique_ptr<IDisplayObject> CLayerSet::clone(bool copyState) const
{
    auto copy = std::make_unique<CLayerSet>(m_renderer);
    if (copyState)
        copy->copyProperties(*this);
    return copy;
}

void CLayerSet::copyProperties(const CLayerSet& other)
{
    m_renderer = other.m_renderer;
    m_kind = other.m_kind;
    m_pages = other.m_pages;
    m_childMaps = other.m_childMaps;
    m_forePage = other.m_forePage;
    m_backPage = other.m_backPage;
    m_foreChildren = other.m_foreChildren;
    m_backChildren = other.m_backChildren;
    m_intermediateLayer = other.m_intermediateLayer;
    m_intermediateBackLayer = other.m_intermediateBackLayer;
    m_intermediateMode = other.m_intermediateMode;
    m_intermediateMask = other.m_intermediateMask;
    m_intermediateRender = other.m_intermediateRender;
    m_charset = other.m_charset;
    m_intermediateDirty = other.m_intermediateDirty;
    m_inBackPass = other.m_inBackPass;
}

void CLayerSet::setLeft(float v)
{
    forEachPage([v](ILayer& page) { page.setLeft(v); });
}

void CLayerSet::setTop(float v)
{
    forEachPage([v](ILayer& page) { page.setTop(v); });
}

void CLayerSet::setAlpha(float v)
{
    forEachPage([v](ILayer& page) { page.setAlpha(v); });
}

void CLayerSet::setAnchorX(float v)
{
    forEachPage([v](ILayer& page) { page.setAnchorX(v); });
}

void CLayerSet::setAnchorY(float v)
{
    forEachPage([v](ILayer& page) { page.setAnchorY(v); });
}

void CLayerSet::setXScale(float v)
{
    forEachPage([v](ILayer& page) { page.setXScale(v); });
}

void CLayerSet::setYScale(float v)
{
    forEachPage([v](ILayer& page) { page.setYScale(v); });
}

void CLayerSet::setRotate(float v)
{
    forEachPage([v](ILayer& page) { page.setRotate(v); });
}

void CLayerSet::setReverseX(bool v)
{
    forEachPage([v](ILayer& page) { page.setReverseX(v); });
}

void CLayerSet::setReverseY(bool v)
{
    forEachPage([v](ILayer& page) { page.setReverseY(v); });
}

void CLayerSet::setVisible(bool v)
{
    forEachPage([v](ILayer& page) { page.setVisible(v); });
}

void CLayerSet::addChangeFlags(int32_t flags)
{
    forEachPage([flags](ILayer& page) { page.addChangeFlags(flags); });
}

void CLayerSet::commitChanges()
{
    forEachPage([](ILayer& page) { page.commitChanges(); });
    if (m_kind != KIND_GROUP)
        return;
    for (auto& [name, child] : m_childMaps[m_foreChildren])
        child->commitChanges();
    if (m_backChildren != m_foreChildren) {
        for (auto& [name, child] : m_childMaps[m_backChildren])
            child->commitChanges();
    }
    if (m_intermediateLayer)
        m_intermediateLayer->commitChanges();
    if (m_intermediateBackLayer && m_intermediateBackLayer != m_intermediateLayer)
        m_intermediateBackLayer->commitChanges();
}

std::shared_ptr<ISurface> CLayerSet::getSurface() const
{
    if (m_kind == KIND_GROUP && m_intermediateLayer)
        return m_intermediateLayer->getSurface();
    return fore().getSurface();
}

std::shared_ptr<ISurface> CLayerSet::getMaskSurface() const
{
    return m_kind == KIND_GROUP ? m_intermediateMask : fore().getMaskSurface();
}

void CLayerSet::setSurface(std::shared_ptr<ISurface> surface)
{
    forEachPage([&surface](ILayer& page) { page.setSurface(surface); });
}

void CLayerSet::setMaskSurface(std::shared_ptr<ISurface> mask)
{
    if (m_kind == KIND_GROUP) {
        m_intermediateMask = std::move(mask);
        addChangeFlags(CHANGE_CONTENT);
        return;
    }
    forEachPage([&mask](ILayer& page) { page.setMaskSurface(mask); });
}

void CLayerSet::setClipRect(const TRect<float>& rect)
{
    forEachPage([&rect](ILayer& page) { page.setClipRect(rect); });
}

void CLayerSet::setLayerMode(int mode)
{
    forEachPage([mode](ILayer& page) { page.setLayerMode(mode); });
}

void CLayerSet::setTransparentColor(int rgb)
{
    forEachPage([rgb](ILayer& page) { page.setTransparentColor(rgb); });
}

void CLayerSet::setNegative(bool on)
{
    forEachPage([on](ILayer& page) { page.setNegative(on); });
}

void CLayerSet::setGrayscale(bool on)
{
    forEachPage([on](ILayer& page) { page.setGrayscale(on); });
}

void CLayerSet::setColorMultiply(int rgb)
{
    forEachPage([rgb](ILayer& page) { page.setColorMultiply(rgb); });
}

void CLayerSet::setShaderName(const std::string& name)
{
    forEachPage([&name](ILayer& page) { page.setShaderName(name); });
}

void CLayerSet::setShaderConstants(const std::vector<CShaderConstant>& constants)
{
    forEachPage([&constants](ILayer& page) { page.setShaderConstants(constants); });
}

void CLayerSet::setShaderTextures(const std::vector<CShaderTexture>& textures)
{
    forEachPage([&textures](ILayer& page) { page.setShaderTextures(textures); });
}

void CLayerSet::setMaskTransition(int vague, int step)
{
    forEachPage([vague, step](ILayer& page) { page.setMaskTransition(vague, step); });
}

void CLayerSet::setClickableThreshold(int alpha)
{
    forEachPage([alpha](ILayer& page) { page.setClickableThreshold(alpha); });
}

void CLayerSet::setDraggable(bool on)
{
    forEachPage([on](ILayer& page) { page.setDraggable(on); });
}

void CLayerSet::setDragArea(const TRect<float>& area)
{
    forEachPage([&area](ILayer& page) { page.setDragArea(area); });
}

void CLayerSet::setEventHandler(EVENT_TYPE type, EventHandler handler)
{
    forEachPage([type, &handler](ILayer& page) { page.setEventHandler(type, handler); });
}

void CLayerSet::setEventEnabled(EVENT_TYPE type, bool on)
{
    forEachPage([type, on](ILayer& page) { page.setEventEnabled(type, on); });
}

void CLayerSet::beginDrag()
{
    forEachPage([](ILayer& page) { page.beginDrag(); });
}

std::shared_ptr<ILayer> CLayerSet::makeBackPage()
{
    if (m_backPage == m_forePage) {
        std::unique_ptr<IDisplayObject> copy = m_pages[m_forePage]->clone(true);
        auto* layer = dynamic_cast<ILayer*>(copy.get());
        if (!layer)
            return m_pages[m_forePage];
        copy.release();
        m_backPage = 1 - m_forePage;
        m_pages[m_backPage].reset(layer);
    }
    return m_pages[m_backPage];
}

std::shared_ptr<CLayerSet> CLayerSet::findChild(const std::string& path) const
{
    std::string name, rest;
    bool nested;
    splitPath(path, m_charset, name, rest, nested);
    const ChildMap& children = m_childMaps[m_backChildren];
    auto it = children.find(name);
    if (it == children.end())
        return nullptr;
    if (!nested)
        return it->second;
    if (it->second->isWrappingLayer())
        return nullptr;
    return it->second->findChild(rest);
}

void CLayerSet::separateBackChildren()
{
    if (m_backChildren != m_foreChildren)
        return;
    m_backChildren = 1 - m_foreChildren;
    m_childMaps[m_backChildren] = m_childMaps[m_foreChildren];
}

void CLayerSet::setChild(const std::string& path, std::shared_ptr<CLayerSet> child)
{
    std::string name, rest;
    bool nested;
    splitPath(path, m_charset, name, rest, nested);
    if (nested) {
        ChildMap& back = m_childMaps[m_backChildren];
        auto it = back.find(name);
        std::shared_ptr<CLayerSet> node;
        if (it != back.end()) {
            if (it->second->isWrappingLayer())
                return;
            node = it->second;
        } else {
            if (!child)
                return;
            std::unique_ptr<IDisplayObject> made = clone(false);
            auto* group = dynamic_cast<CLayerSet*>(made.get());
            if (!group)
                return;
            made.release();
            node.reset(group);
            separateBackChildren();
            m_childMaps[m_backChildren][name] = node;
        }
        node->setChild(rest, std::move(child));
        if (m_intermediateLayer)
            m_intermediateDirty |= 2;
        return;
    }
    separateBackChildren();
    ChildMap& back = m_childMaps[m_backChildren];
    if (child)
        back[name] = std::move(child);
    else
        back.erase(name);
    if (m_intermediateLayer)
        m_intermediateDirty |= 2;
}

void CLayerSet::flip()
{
    for (auto& [name, child] : m_childMaps[m_backChildren])
        child->flip();
    if (m_forePage != m_backPage)
        m_pages[m_forePage].reset();
    if (m_foreChildren != m_backChildren)
        m_childMaps[m_foreChildren].clear();
    m_forePage = m_backPage;
    m_foreChildren = m_backChildren;
    m_intermediateLayer = m_intermediateBackLayer;
    if (m_intermediateDirty != 0)
        m_intermediateDirty = 1;
}

void CLayerSet::updateBackPage(const CMatrix2D& m, float alpha)
{
    bool saved = m_inBackPass;
    m_inBackPass = true;
    m_pages[m_backPage]->update(m, alpha);
    m_inBackPass = saved;
}

void CLayerSet::drawBackPage(const CMatrix2D& m, float alpha)
{
    bool saved = m_inBackPass;
    m_inBackPass = true;
    m_pages[m_backPage]->draw(m, alpha);
    m_inBackPass = saved;
}

void CLayerSet::extendBackBoundingBox(TRect<float>& box, const CMatrix2D& m, bool alreadyLocal)
{
    bool saved = m_inBackPass;
    m_inBackPass = true;
    m_pages[m_backPage]->extendBoundingBox(box, m, alreadyLocal);
    m_inBackPass = saved;
}

void CLayerSet::collectBackBoundingPolygons(std::vector<BoundingPolygon>& out, const CMatrix2D& m, bool alreadyLocal)
{
    bool saved = m_inBackPass;
    m_inBackPass = true;
    m_pages[m_backPage]->collectBoundingPolygons(out, m, alreadyLocal);
    m_inBackPass = saved;
}

bool CLayerSet::hasChanges(bool back)
{
    if (m_kind != KIND_GROUP)
        return false;
    for (auto& [name, child] : m_childMaps[back ? m_backChildren : m_foreChildren]) {
        int32_t flags = back ? child->getBackPage()->getChangeFlags() : child->getChangeFlags();
        if (flags != 0 || child->hasChanges(back))
            return true;
    }
    return false;
}

void CLayerSet::setIntermediateRender(bool on)
{
    if (m_kind != KIND_GROUP)
        return;
    m_intermediateRender = on;
    if (on && !m_intermediateLayer && m_renderer) {
        m_intermediateLayer = m_renderer->createLayer();
        m_intermediateBackLayer = m_intermediateLayer;
        addChangeFlags(CHANGE_CONTENT);
    } else if (!on && m_intermediateLayer) {
        m_intermediateLayer.reset();
        m_intermediateBackLayer.reset();
        addChangeFlags(CHANGE_CONTENT);
    }
}

void CLayerSet::setIntermediateRenderMode(int mode)
{
    if (mode == m_intermediateMode)
        return;
    m_intermediateMode = mode;
    if (!m_intermediateLayer)
        return;
    m_intermediateLayer->setSurface(nullptr);
    if (m_intermediateBackLayer && m_intermediateBackLayer != m_intermediateLayer)
        m_intermediateBackLayer->setSurface(nullptr);
    addChangeFlags(CHANGE_CONTENT);
}

void CLayerSet::updateChildren(const CMatrix2D& m, float alpha)
{
    if (m_intermediateLayer) {
        if (m_inBackPass) {
            if (!(m_intermediateDirty & 2) && hasChanges(true))
                m_intermediateDirty |= 2;
            if (m_intermediateBackLayer)
                m_intermediateBackLayer->update(m, alpha);
        } else {
            if (!(m_intermediateDirty & 1) && hasChanges(false))
                m_intermediateDirty |= 1;
            m_intermediateLayer->update(m, alpha);
        }
    }
    ChildMap& children = activeChildren();
    for (auto it = children.rbegin(); it != children.rend(); ++it) {
        if (m_inBackPass)
            it->second->updateBackPage(m, alpha);
        else
            it->second->update(m, alpha);
    }
}

void CLayerSet::drawChildren(const CMatrix2D& m, float alpha)
{
    if (m_intermediateLayer) {
        drawIntermediate(m, alpha);
        return;
    }
    for (auto& [name, child] : activeChildren()) {
        if (m_inBackPass)
            child->drawBackPage(m, alpha);
        else
            child->draw(m, alpha);
    }
}

void CLayerSet::drawIntermediate(const CMatrix2D& m, float alpha)
{
    bool back = m_inBackPass;
    int bit = back ? 2 : 1;
    ILayer& page = *m_pages[back ? m_backPage : m_forePage];
    std::shared_ptr<ILayer>& side = back ? m_intermediateBackLayer : m_intermediateLayer;
    bool render = (m_intermediateDirty & bit) || (page.getChangeFlags() & CHANGE_CONTENT) ||
                  !side || side->getChangeFlags() != 0 || hasChanges(back) || !side->getSurface();
    if (render) {
        m_intermediateDirty &= ~bit;
        if (!back && m_foreChildren == m_backChildren)
            m_intermediateDirty &= ~2;
        const TRect<float>& clip = page.getClipRect();
        bool clipped = clip.getWidth() > 0 && clip.getHeight() > 0;
        float originX = 0, originY = 0;
        int width = 0, height = 0;
        if (m_intermediateMask) {
            width = m_intermediateMask->getWidth();
            height = m_intermediateMask->getHeight();
        } else if (clipped) {
            originX = clip.getLeft();
            originY = clip.getTop();
            width = static_cast<int>(std::ceil(clip.getWidth()));
            height = static_cast<int>(std::ceil(clip.getHeight()));
        } else {
            TRect<float> box;
            if (back)
                extendBackBoundingBox(box, CMatrix2D(), true);
            else
                extendBoundingBox(box, CMatrix2D(), true);
            originX = box.getLeft();
            originY = box.getTop();
            width = static_cast<int>(std::ceil(box.getWidth()));
            height = static_cast<int>(std::ceil(box.getHeight()));
        }
        if (back && m_intermediateBackLayer == m_intermediateLayer)
            m_intermediateBackLayer = m_renderer->createLayer();
        ILayer& target = *side;
        std::shared_ptr<ISurface> image = target.getSurface();
        bool fits = image && (m_intermediateMask ? image->getWidth() == width && image->getHeight() == height
                                                 : image->getWidth() >= width && image->getHeight() >= height);
        if (!fits) {
            image = m_renderer->createSurface();
            if (image->allocate(width, height, m_intermediateMode, 1) && image->allocate(width, height, m_intermediateMode, 0))
                return;
            target.setSurface(image);
        }
        ISurface* savedTarget = m_renderer->getRenderTarget();
        int savedMode = m_renderer->getRenderMode();
        m_renderer->setRenderTarget(image.get());
        m_renderer->setRenderMode(1);
        CMatrix2D shift;
        shift.translate(-originX, -originY);
        for (auto& [name, child] : m_childMaps[back ? m_backChildren : m_foreChildren]) {
            if (back)
                child->drawBackPage(shift, 1.0f);
            else
                child->draw(shift, 1.0f);
        }
        image->lock();
        image->extendEdges();
        m_renderer->setRenderTarget(savedTarget);
        m_renderer->setRenderMode(savedMode);
        if (clipped) {
            target.setLeft(0);
            target.setTop(0);
            target.setClipRect(m_intermediateMask ? clip : TRect<float>(0, 0, clip.getWidth(), clip.getHeight()));
        } else {
            target.setLeft(originX);
            target.setTop(originY);
            target.setClipRect(TRect<float>());
        }
        target.setMaskSurface(m_intermediateMask);
    }
    ILayer& target = *side;
    target.setLayerMode(page.getLayerMode());
    target.setNegative(page.getNegative());
    target.setGrayscale(page.getGrayscale());
    target.setColorMultiply(page.getColorMultiply());
    target.setShaderName(page.getShaderName());
    target.setShaderConstants(page.getShaderConstants());
    target.setShaderTextures(page.getShaderTextures());
    target.draw(m, alpha);
}

void CLayerSet::extendChildrenBoundingBox(TRect<float>& box, const CMatrix2D& m)
{
    for (auto& [name, child] : activeChildren()) {
        if (m_inBackPass)
            child->extendBackBoundingBox(box, m, false);
        else
            child->extendBoundingBox(box, m, false);
    }
}

void CLayerSet::collectChildrenPolygons(std::vector<BoundingPolygon>& out, const CMatrix2D& m)
{
    for (auto& [name, child] : activeChildren()) {
        if (m_inBackPass)
            child->collectBackBoundingPolygons(out, m, false);
        else
            child->collectBoundingPolygons(out, m, false);
    }
}

} // namespace tolvane
