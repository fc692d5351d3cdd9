#include "graphics/CStage.h"

#include "foundation/CDynamicVariables.h"
#include "foundation/CTolvanePackFileFactory.h"
#include "graphics/CImageLoaders.h"
#include "graphics/CJpg.h"
#include "graphics/CPng.h"
#include "graphics/CPsdLoader.h"
#include "graphics/CSurfaceManager.h"
#include "graphics/CTolvaneLayer.h"
#include "graphics/IMessageLayerFactory.h"
#include "graphics/TweenRegistry.h"

namespace tolvane {

CStage::CStage(CGameWindow* window, std::shared_ptr<IMessageLayerFactory> messageLayers)
    : window(window), m_messageLayerFactory(std::move(messageLayers))
{
    CDynamicVariables* settings = CDynamicVariables::getInstance();
    gameWidth = settings->getInt("ini.Width");
    gameHeight = settings->getInt("ini.Height");
    sideCut = settings->getBool("ini.SideCut");
    fileFactory = std::make_shared<CTolvanePackFileFactory>();
    imageLoaders = std::make_shared<CImageLoaders>(fileFactory);
    imageLoaders->addLoader(CPng::create());
    imageLoaders->addLoader(CJpg::create());
    imageLoaders->addLoader(CPsdLoader::create(true));
    surfaceManager = std::make_shared<CSurfaceManager>(renderer, imageLoaders, settings->getInt("ini.SurfaceCacheSize"));
    rootLayer = std::make_shared<CTolvaneLayer>(renderer, surfaceManager);
    fitToWindow();
    changeMessageLayer("", 0);
    powerSaving = settings->getInt("ini.PowerSaving");
}

CStage::~CStage()
{
    // Nothing a tween writes to may go before the tween.
    for (auto& [name, handles] : messageLayerTweens) {
        for (int32_t handle : handles)
            stopTween(handle);
    }
}

void CStage::update()
{
}

void CStage::draw()
{
}

void CStage::flip()
{
    if (transitionState == 2 && transitionLayer) {
        transitionLayer->setMaskSurface(nullptr);
        transitionLayer->setMaskTransition(-1, 0);
    }
    transitionState = 0;
    captureRequested = true;
    if (rootLayer)
        rootLayer->flip();
    if (powerSaving != 0)
        powerSaving = 2;
}

void CStage::fitToWindow()
{
}

void CStage::changeMessageLayer(const std::string& name, int layered)
{
    if (!m_messageLayerFactory)
        return;
    auto attach = [this, &name](CMessageLayer& entry) {
        rootLayer->setChild(name, std::make_shared<CTolvaneLayer>(true, renderer, surfaceManager,
                                                                  m_messageLayerFactory->asLayer(entry.layer)));
        entry.attached = true;
    };
    auto it = messageLayers.find(name);
    if (it != messageLayers.end()) {
        CMessageLayer& entry = it->second;
        if (layered != 0) {
            if (entry.attached) {
                // The tree and the map never share one layer after a detach.
                rootLayer->setChild(name, nullptr);
                entry.layer = m_messageLayerFactory->copyMessageLayer(entry.layer);
                entry.attached = false;
            }
            if (layered > 0)
                attach(entry);
        }
        currentMessageLayer = entry.layer;
        return;
    }
    CMessageLayer entry;
    entry.layer = m_messageLayerFactory->createMessageLayer(*this);
    if (!entry.layer)
        return;
    if (layered > 0)
        attach(entry);
    currentMessageLayer = entry.layer;
    messageLayers.emplace(name, std::move(entry));
}

void CStage::deleteLayer(const std::string& path, std::vector<std::string>* names)
{
    if (names) {
        CTolvaneLayer::LayerMap found;
        rootLayer->collectLayerNames(path, found);
        for (auto& [layerName, layer] : found)
            names->push_back(layerName);
    }
    rootLayer->setChild(path, nullptr);
}

} // namespace tolvane
