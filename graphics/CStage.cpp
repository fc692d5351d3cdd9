/*
 * Holds the game's picture as a tree of layers under rootLayer, with widgets and detached message
 * layers beside it, and shows it through a GPU or software renderer. Building settles the game
 * size, creates the layers and surfaces and fits the picture to the window; the fit sets
 * screenMatrix, which update and draw pass down. update commits the objects' changes, draw renders
 * a frame, and flip ends a transition. The powerSaving, m_framePending, captureRequested and
 * framesToClear fields carry over what the next draw has to do.
 */
#include "graphics/CStage.h"

#include "foundation/CDynamicVariables.h"
#include "foundation/CTolvanePackFileFactory.h"
#include "graphics/CGdiRenderer.h"
#include "graphics/CGpuRenderer.h"
#include "graphics/CImageLoaders.h"
#include "graphics/CJpg.h"
#include "graphics/CPng.h"
#include "graphics/CPsdLoader.h"
#include "graphics/CSurface.h"
#include "graphics/CSurfaceManager.h"
#include "graphics/CTolvaneLayer.h"
#include "graphics/IFullWindowMovie.h"
#include "graphics/IGraphicsRenderer.h"
#include "graphics/IMessageLayerFactory.h"
#include "graphics/ISurface.h"
#include "graphics/Rasteriser.h"
#include "graphics/TweenRegistry.h"
#include "shell/CGameWindow.h"
#include "shell/CInputBase.h"

#include <cmath>

#include <algorithm>

namespace tolvane {

namespace {

// Its initialise refuses a window made without OpenGL; the software
// renderer then stands in.
std::shared_ptr<IGraphicsRenderer> createGpuRenderer(WindowHandle)
{
    return std::make_shared<CGpuRenderer>();
}

bool validSide(int side)
{
    return side >= 1 && side <= CSurface::MAX_SIDE;
}

} // namespace

CStage::CStage(CGameWindow* window, std::shared_ptr<IMessageLayerFactory> messageLayers)
    : window(window), m_messageLayerFactory(std::move(messageLayers))
{
    // A window without a native one behind it (headless runs) gets no
    // renderer: the tree is then state only.
    if (window && window->getNativeWindow())
        chooseRenderer();
    build();
}

CStage::CStage(CGameWindow* window, std::shared_ptr<IMessageLayerFactory> messageLayers,
               std::shared_ptr<IGraphicsRenderer> givenRenderer)
    : window(window), renderer(std::move(givenRenderer)), m_messageLayerFactory(std::move(messageLayers))
{
    // Nothing is chosen on this path, so the flag follows from the type of the renderer handed in;
    // a null one gives false.
    softwareRenderer = dynamic_cast<CGdiRenderer*>(renderer.get()) != nullptr;
    build();
}

// Tries the GPU renderer first unless the settings ask for software. initialize returns true on
// failure, so a failed GPU start resets the pointer, and the null pointer is what leads into the
// software fallback.
void CStage::chooseRenderer()
{
    CDynamicVariables* settings = CDynamicVariables::getInstance();
    // The renderers draw into the platform's own window object.
    WindowHandle handle = window->getNativeWindow();
    bool software = settings->getMap("ApplicationArguments").count("fsr") != 0 ||
                    settings->getBool("ini.ForceSoftwareRender");
    if (!software) {
        renderer = createGpuRenderer(handle);
        if (renderer && renderer->initialize(handle))
            renderer.reset();
    }
    if (!renderer) {
        auto gdi = std::make_shared<CGdiRenderer>();
        // Without a frame nothing can be shown or laid out.
        if (gdi->initialize(handle))
            startFailed = true;
        renderer = gdi;
        softwareRenderer = true;
    }
}

// The order matters: fitToWindow needs the game size and the side layers, and changeMessageLayer
// needs rootLayer and surfaceManager.
void CStage::build()
{
    CDynamicVariables* settings = CDynamicVariables::getInstance();
    gameWidth = settings->getInt("ini.Width");
    gameHeight = settings->getInt("ini.Height");
    if (renderer) {
        // A renderer without a frame cannot show anything.
        if (renderer->getWidth() < 1 || renderer->getHeight() < 1)
            startFailed = true;
        // A zero side in the settings takes the renderer's: with ini.Width 0 and a frame 1280
        // wide, gameWidth becomes 1280. The limits are checked after that, on the final values.
        if (gameWidth == 0)
            gameWidth = renderer->getWidth();
        if (gameHeight == 0)
            gameHeight = renderer->getHeight();
        if (!validSide(gameWidth) || !validSide(gameHeight))
            startFailed = true;
    }
    sideCut = settings->getBool("ini.SideCut");
    fileFactory = std::make_shared<CTolvanePackFileFactory>();
    imageLoaders = std::make_shared<CImageLoaders>(fileFactory);
    imageLoaders->addLoader(CPng::create());
    imageLoaders->addLoader(CJpg::create());
    imageLoaders->addLoader(CPsdLoader::create(true));
    surfaceManager = std::make_shared<CSurfaceManager>(renderer, imageLoaders, settings->getInt("ini.SurfaceCacheSize"));
    rootLayer = std::make_shared<CTolvaneLayer>(renderer, surfaceManager);
    if (renderer) {
        transitionLayer = renderer->createLayer();
        ruleSurface = renderer->createSurface();
        std::shared_ptr<ISurface> target = renderer->createSurface();
        transitionLayer->setSurface(target);
        // After a failed start the game size may be out of range, so the target gets no pixels;
        // draw returns early in that state.
        if (!startFailed)
            target->allocate(gameWidth, gameHeight, ISurface::FORMAT_RGB32, ISurface::FLAG_RENDER_TARGET);
        sideLayer1 = renderer->createLayer();
        sideLayer2 = renderer->createLayer();
        sideSurface = renderer->createSurface();
        sideLayer1->setSurface(sideSurface);
        sideLayer2->setSurface(sideSurface);
        std::string picture = settings->getString("ini.SidePicture");
        if (!picture.empty()) {
            sidePicture = CSurface::create();
            // True means the load failed; a null sidePicture then leaves the bands plain black.
            if (imageLoaders->loadFile(sidePicture, picture))
                sidePicture.reset();
        }
    }
    screenshot = renderer ? renderer->createSurface() : nullptr;
    // A device reset empties the transition layer's render target: a
    // running transition draws its back pages into it again.
    if (auto gpu = std::dynamic_pointer_cast<CGpuRenderer>(renderer)) {
        gpu->addResetListener(this, [this](bool restored) {
            if (restored)
                captureRequested = true;
        });
        m_resetSource = gpu;
    }
    fitToWindow();
    changeMessageLayer("", 0);
    // Mode 1 skips frames without changes, mode 2 forces one frame and then becomes 1, and 0 draws
    // on each call.
    powerSaving = settings->getInt("ini.PowerSaving");
}

CStage::~CStage()
{
    // The listener captures a raw this, so it must go before the stage does. The weak reference
    // covers a renderer that was destroyed first.
    if (auto gpu = m_resetSource.lock())
        gpu->removeResetListener(this);
    // Nothing a tween writes to may go before the tween.
    for (auto& [name, handles] : messageLayerTweens) {
        for (int32_t handle : handles)
            stopTween(handle);
    }
}

// Gives null for a layer that is in the tree, so that the loops over messageLayers skip it:
// rootLayer already handles it, and it would otherwise be drawn twice.
std::shared_ptr<ILayer> CStage::detachedLayer(const CMessageLayer& entry) const
{
    if (entry.attached || !entry.layer || !m_messageLayerFactory)
        return nullptr;
    return m_messageLayerFactory->asLayer(entry.layer);
}

// A running transition counts as a change by itself; otherwise one uncommitted change flag in the
// tree, the widgets or the detached message layers is enough.
bool CStage::needsFrame()
{
    if (transitionState != 0)
        return true;
    if (rootLayer->getBackPage()->getChangeFlags() != 0 || rootLayer->hasChanges(true))
        return true;
    for (auto& [id, widget] : uiWidgets) {
        if (widget && widget->getChangeFlags() != 0)
            return true;
    }
    for (auto& [name, entry] : messageLayers) {
        if (auto layer = detachedLayer(entry); layer && layer->getChangeFlags() != 0)
            return true;
    }
    return false;
}

// Does nothing during a transition: drawLayers commits then, after it has used the flags to decide
// whether the back pages need a new capture.
void CStage::update()
{
    if (transitionState != 0)
        return;
    // The update's commit clears moves before the draw looks for them, so
    // what changed is noted first.
    if (powerSaving == 1 && needsFrame())
        m_framePending = true;
    rootLayer->update(screenMatrix, 1.0f);
    rootLayer->commitChanges();
    for (auto& [id, widget] : uiWidgets) {
        if (!widget)
            continue;
        widget->update(screenMatrix, 1.0f);
        widget->commitChanges();
    }
    for (auto& [name, entry] : messageLayers) {
        if (auto layer = detachedLayer(entry)) {
            layer->update(screenMatrix, 1.0f);
            layer->commitChanges();
        }
    }
}

void CStage::draw()
{
    if (!renderer || startFailed)
        return;
    if (movie && movie->isMovieOpen()) {
        drawMovie();
        return;
    }
    if (powerSaving == 1) {
        // The flag is taken and cleared before the test, so a change noted by update causes one
        // frame, not a run of them.
        bool pending = m_framePending;
        m_framePending = false;
        if (!pending && !needsFrame())
            return;
    } else if (powerSaving == 2) {
        // flip sets mode 2 so that the frame after it is drawn without asking for changes.
        powerSaving = 1;
        m_framePending = false;
    }
    if (renderer->beginFrame())
        fitToWindow();
    if (framesToClear > 0) {
        renderer->clear();
        --framesToClear;
    } else if (rootLayer->getForeChildren().empty()) {
        renderer->clear();
    }
    drawLayers(screenMatrix);
    // The bands are placed in window pixels, so they take identityMatrix instead of the game's
    // scale and offset.
    sideLayer1->draw(identityMatrix, 1.0f);
    sideLayer2->draw(identityMatrix, 1.0f);
    sideLayer1->commitChanges();
    sideLayer2->commitChanges();
    renderer->endFrame();
}

// Shows the movie's picture in place of the tree. The layer and surface are made on the first
// movie frame and kept for later ones.
void CStage::drawMovie()
{
    renderer->beginFrame();
    renderer->clear();
    if (!m_movieLayer) {
        m_movieLayer = renderer->createLayer();
        m_movieSurface = renderer->createSurface();
        if (m_movieLayer)
            m_movieLayer->setSurface(m_movieSurface);
    }
    if (m_movieLayer && m_movieSurface) {
        TRect<int> place;
        // True brings a new picture and its place. Otherwise the previous picture is drawn again,
        // since the frame has just been cleared.
        if (movie->updateMoviePicture(*m_movieSurface, place)) {
            m_movieLayer->setLeft(float(place.getLeft()));
            m_movieLayer->setTop(float(place.getTop()));
            m_movieLayer->addChangeFlags(IDisplayObject::CHANGE_CONTENT);
        }
        if (m_movieSurface->getWidth() > 0) {
            m_movieLayer->draw(identityMatrix, 1.0f);
            m_movieLayer->commitChanges();
        }
    }
    renderer->endFrame();
    // The tree is drawn whole again once the movie is gone.
    m_framePending = true;
    framesToClear = 2;
}

// Draws from back to front: the tree, the transition layer over it, then the widgets and the
// detached message layers. Each is committed after its draw.
void CStage::drawLayers(const CMatrix2D& m)
{
    rootLayer->draw(m, 1.0f);
    if (transitionState != 0 && transitionLayer) {
        if (captureRequested || rootLayer->getBackPage()->getChangeFlags() != 0 || rootLayer->hasChanges(true)) {
            captureRequested = false;
            // The back pages go into the transition layer's own surface. Without putting the
            // target and mode back, the rest of the frame would land there too.
            ISurface* savedTarget = renderer->getRenderTarget();
            int savedMode = renderer->getRenderMode();
            renderer->setRenderTarget(transitionLayer->getSurface().get());
            renderer->setRenderMode(1);
            // The surface has the game's size, so the pages are drawn unscaled; the screen matrix
            // is applied once, when the transition layer is drawn with m.
            rootLayer->drawBackPage(identityMatrix, 1.0f);
            renderer->setRenderTarget(savedTarget);
            renderer->setRenderMode(savedMode);
            // The picture changed under the layer's prepared copy.
            transitionLayer->addChangeFlags(IDisplayObject::CHANGE_CONTENT);
        }
        // Must follow the capture test above, which reads the change flags that this clears.
        rootLayer->commitChanges();
        if (transitionState == 2) {
            transitionLayer->setMaskSurface(ruleSurface);
            transitionLayer->setMaskTransition(maskVague, maskStep);
        }
        transitionLayer->draw(m, 1.0f);
        transitionLayer->commitChanges();
    } else {
        rootLayer->commitChanges();
    }
    for (auto& [id, widget] : uiWidgets) {
        if (!widget)
            continue;
        widget->draw(m, 1.0f);
        widget->commitChanges();
    }
    for (auto& [name, entry] : messageLayers) {
        if (auto layer = detachedLayer(entry)) {
            layer->draw(m, 1.0f);
            layer->commitChanges();
        }
    }
}

void CStage::flip()
{
    // State 2 is the one that sets a mask, so the test has to come before transitionState is
    // cleared.
    if (transitionState == 2 && transitionLayer) {
        transitionLayer->setMaskSurface(nullptr);
        transitionLayer->setMaskTransition(-1, 0);
    }
    transitionState = 0;
    // Makes the next transition draw its back pages at least once, even if no change flag is set
    // by then.
    captureRequested = true;
    if (rootLayer)
        rootLayer->flip();
    if (powerSaving != 0)
        powerSaving = 2;
}

// Gives null when there is no filled screenshot, when a requested side is below 1, or when the new
// surface cannot be allocated.
std::shared_ptr<ISurface> CStage::captureScreenshot(int width, int height)
{
    if (!screenshot || screenshot->getWidth() <= 0 || screenshot->getHeight() <= 0 || width < 1 || height < 1)
        return nullptr;
    std::shared_ptr<ISurface> out = renderer ? renderer->createSurface() : CSurface::create();
    if (!out || out->allocate(width, height, screenshot->getFormat(), 0))
        return nullptr;
    out->lock();
    screenshot->lock();
    const float areaWidth = static_cast<float>(gameWidth) * scale;
    const float areaHeight = static_cast<float>(gameHeight) * scale;
    const int left = static_cast<int>(captureOffsetX);
    const int top = static_cast<int>(captureOffsetY);
    // The area is the game size times scale. For 800 by 600 at scale 1.5 it is 1200 by 900: a
    // request for that size at whole offsets is copied, one for 800 by 600 is resampled.
    if (areaWidth == static_cast<float>(width) && areaHeight == static_cast<float>(height) &&
        captureOffsetX == static_cast<float>(left) && captureOffsetY == static_cast<float>(top)) {
        // A game-size capture is copied as it is, without resampling.
        BlitRect rect;
        rect.srcX = left;
        rect.srcY = top;
        rect.width = std::min(width, screenshot->getWidth() - left);
        rect.height = std::min(height, screenshot->getHeight() - top);
        rect.valid = left >= 0 && top >= 0 && rect.width > 0 && rect.height > 0;
        if (rect.valid)
        copyRect(*out, *screenshot, rect);
    } else {
        scaleSurface(*screenshot, captureOffsetX, captureOffsetY, areaWidth, areaHeight, *out, width, height);
    }
    return out;
}

// Fits the game picture into the frame with one scale for both axes, so its shape is kept. Without
// sideCut the smaller factor is used and bands fill the rest; with it the larger one is used and
// the overhang is cut off.
void CStage::fitToWindow()
{
    if (!renderer)
        return;
    screenMatrix = CMatrix2D();
    scale = 1.0f;
    offsetX = 0.0f;
    offsetY = 0.0f;
    CInputBase* input = CInputBase::getCurrent();
    int rw = renderer->getWidth();
    int rh = renderer->getHeight();
    if (gameWidth < 1 || gameHeight < 1 || rw < 1 || rh < 1) {
        // No frame or no game picture: nothing to fit.
        sideLayer1->setVisible(false);
        sideLayer2->setVisible(false);
        return;
    }
    float gw = float(gameWidth);
    float gh = float(gameHeight);
    float sx = float(rw) / gw;
    float sy = float(rh) / gh;
    if (sx == 1.0f && sy == 1.0f) {
        sideLayer1->setVisible(false);
        sideLayer2->setVisible(false);
        if (input) {
            input->setScale(1.0f);
            input->setOffset(0.0f, 0.0f);
        }
        return;
    }
    // For an 800 by 600 game in a 1920 by 1080 frame sx is 2.4 and sy 1.8. Without sideCut
    // horizontal holds: scale is 1.8, offsetX is (1920 - 1440) / 2 = 240, and each side gets a
    // band. With sideCut vertical holds: scale is 2.4, offsetY is (1080 - 1440) / 2 = -180, and no
    // band is made.
    bool vertical = sideCut ? sy < sx : sx < sy;
    bool horizontal = sideCut ? sx < sy : sx > sy;
    float inputScale;
    bool bands = false;
    if (vertical) {
        offsetY = (float(rh) - gh * sx) * 0.5f;
        screenMatrix.translate(0.0f, offsetY);
        // Half a pixel is the smallest gap that rounds to a band of 1; a smaller one gets none.
        if (!sideCut && offsetY >= 0.5f) {
            int band = int(std::floor(offsetY + 0.5f));
            // allocate returns true on failure; bands then stays false and both side layers are
            // hidden below.
            if (!sideSurface->allocate(rw, band, ISurface::FORMAT_RGB32, 0)) {
                sideSurface->lock();
                sideSurface->fill(0xFF000000u);
                bands = true;
            }
            sideLayer2->setLeft(0.0f);
            sideLayer2->setTop(float(rh - sideSurface->getHeight()));
        }
        inputScale = gw / float(rw);
        scale = sx;
    } else if (horizontal) {
        offsetX = (float(rw) - gw * sy) * 0.5f;
        screenMatrix.translate(offsetX, 0.0f);
        if (!sideCut && offsetX >= 0.5f) {
            int band = int(std::floor(offsetX + 0.5f));
            if (!sideSurface->allocate(band, rh, ISurface::FORMAT_RGB32, 0)) {
                sideSurface->lock();
                sideSurface->fill(0xFF000000u);
                bands = true;
            }
            sideLayer2->setLeft(float(rw - sideSurface->getWidth()));
            sideLayer2->setTop(0.0f);
        }
        // The inverse of the picture's scale, from window pixels back to game pixels: 600 / 1080
        // is about 0.556 against a scale of 1.8.
        inputScale = gh / float(rh);
        scale = sy;
    } else {
        inputScale = gh / float(rh);
        scale = sy;
    }
    screenMatrix.scale(scale, scale);
    sideLayer1->setLeft(0.0f);
    sideLayer1->setTop(0.0f);
    if (bands && sidePicture)
        tileSurface(*sideSurface, *sidePicture);
    // The bands' image was refilled in place.
    sideLayer1->setSurface(sideSurface);
    sideLayer2->setSurface(sideSurface);
    sideLayer1->setVisible(bands);
    sideLayer2->setVisible(bands);
    if (input) {
        input->setScale(inputScale);
        input->setOffset(offsetX, offsetY);
    }
}

// A layered value above 0 puts the layer into the tree, below 0 takes it out, and 0 selects an
// existing one as it is. A new layer stays outside the tree unless the value is above 0.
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
        // Read after the steps above, because a detach has replaced entry.layer with a copy.
        currentMessageLayer = entry.layer;
        return;
    }
    CMessageLayer entry;
    entry.layer = m_messageLayerFactory->createMessageLayer(*this);
    // A failed creation leaves the map and the current message layer as they were.
    if (!entry.layer)
        return;
    if (layered > 0)
        attach(entry);
    // Has to come before the next line, which moves entry away.
    currentMessageLayer = entry.layer;
    messageLayers.emplace(name, std::move(entry));
}

// The names are gathered while the layers are still in the tree, and appended to what names
// already holds. A null names skips that step.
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
