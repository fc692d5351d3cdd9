#include "graphics/CTolvaneLayer.h"

#include "graphics/CSurfaceManager.h"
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
    stopTweens();
    if (!m_surfaceManager)
        return;
    auto giveBack = [this](const std::shared_ptr<ILayer>& page) {
        if (!page)
            return;
        if (auto surface = page->getSurface())
            m_surfaceManager->releaseBySurface(surface);
        if (auto mask = page->getMaskSurface())
            m_surfaceManager->releaseBySurface(mask);
    };
    if (m_kind == KIND_WRAPPING) {
        giveBack(m_pages[m_forePage]);
        if (m_backPage != m_forePage)
            giveBack(m_pages[m_backPage]);
    } else if (m_intermediateMask) {
        m_surfaceManager->releaseBySurface(m_intermediateMask);
    }
}

std::unique_ptr<IDisplayObject> CTolvaneLayer::clone(bool copyState) const
{
    auto copy = std::make_unique<CTolvaneLayer>(m_renderer, m_surfaceManager);
    if (copyState)
        copy->copyProperties(*this);
    return copy;
}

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

std::shared_ptr<ILayer> CTolvaneLayer::getBackPage() const
{
    return m_singlePage ? m_pages[m_forePage] : CLayerSet::getBackPage();
}

std::shared_ptr<ILayer> CTolvaneLayer::makeBackPage()
{
    return m_singlePage ? m_pages[m_forePage] : CLayerSet::makeBackPage();
}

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

void CTolvaneLayer::collectLayerTree(const std::string& path, LayerMap& out, const std::string&)
{
    std::shared_ptr<CLayerSet> node = findChild(path);
    if (!node)
        return;
    out[path] = node;
    if (auto group = std::dynamic_pointer_cast<CTolvaneLayer>(node); group && !group->isWrappingLayer())
        group->collectDescendants(out, path + ".");
}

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

void CTolvaneLayer::collectAllLayers(LayerMap& out)
{
    collectDescendants(out, "");
}

void CTolvaneLayer::stopTweens()
{
    std::set<int32_t> handles = std::move(m_tweenHandles);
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
    applyLayerProperties(makeBackPage(), block);
}

} // namespace tolvane
