#pragma once

#include "graphics/CMatrix2D.h"

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace tolvane {

class CFileFactory;
class CGameWindow;
class CGpuRenderer;
class CImageLoaders;
class CLinkableTextLayer;
class CSurfaceManager;
class CTolvaneLayer;
class CVideo;
class IFullWindowMovie;
class IDisplayObject;
class IGraphicsRenderer;
class ILayer;
class IMessageLayerFactory;
class ISurface;

// The screen: the renderer, the layer tree, the message layers, the
// transition state and the mapping of the game picture onto the window.
// Tag handlers and the save data use the members directly.
//
// Without a native window (and without a given renderer) the renderer stays
// empty: nothing is drawn or laid out and the layer tree is state only.
class CStage {
public:
    struct CMessageLayer {
        std::shared_ptr<CLinkableTextLayer> layer;
        // The layer lives in the tree at the path of its name.
        bool attached = false;
    };

    // messageLayers makes the message layers (text sits above graphics);
    // without it no message layer is ever made.
    explicit CStage(CGameWindow* window, std::shared_ptr<IMessageLayerFactory> messageLayers = nullptr);
    // With a renderer that is initialised already (headless runs and tests).
    CStage(CGameWindow* window, std::shared_ptr<IMessageLayerFactory> messageLayers,
           std::shared_ptr<IGraphicsRenderer> givenRenderer);
    CStage(const CStage&) = delete;
    CStage& operator=(const CStage&) = delete;
    // Stops the tweens started on message layers first.
    virtual ~CStage();

    // Per frame: the tree, the widgets and the detached message layers;
    // nothing while a transition runs.
    virtual void update();
    // Draws and presents a frame; with power saving only when something
    // changed. Draws nothing without a renderer.
    virtual void draw();
    // The tree, a running transition, the widgets and the detached message
    // layers.
    virtual void drawLayers(const CMatrix2D& m);
    // The last screenshot without its bands, resampled; null without one.
    virtual std::shared_ptr<ISurface> captureScreenshot(int width, int height);
    // The window could not be drawn into, or the game size is unusable:
    // the engine must not start.
    virtual bool hasStartFailed() const { return startFailed; }
    // Ends a transition and commits the prepared back pages of the tree.
    virtual void flip();
    // Fits the game picture into the window and sets the input mapping;
    // needs the renderer's size, so without a renderer nothing changes.
    virtual void fitToWindow();
    // Selects the named message layer, making it on first use; layered > 0
    // attaches it to the tree, < 0 detaches it, 0 only selects it.
    virtual void changeMessageLayer(const std::string& name, int layered);
    // Appends the names of the node at the path and of everything below it,
    // then removes the node.
    virtual void deleteLayer(const std::string& path, std::vector<std::string>* names = nullptr);
    virtual int getScreenWidth() const { return gameWidth; }
    virtual int getScreenHeight() const { return gameHeight; }
    // The progress (mask step) of the running rule transition.
    virtual void setTransitionProgress(int step) { maskStep = step; }

    std::shared_ptr<CFileFactory> fileFactory;
    std::shared_ptr<CImageLoaders> imageLoaders;
    std::shared_ptr<CSurfaceManager> surfaceManager;
    std::shared_ptr<CTolvaneLayer> rootLayer;
    std::shared_ptr<ILayer> transitionLayer;
    std::shared_ptr<ISurface> ruleSurface;
    // 0 none, 1 cross-fade, 2 rule transition.
    int32_t transitionState = 0;
    int32_t maskStep = 0;
    int32_t maskVague = 0;
    bool captureRequested = false;
    float scale = 1.0f;
    float offsetX = 0.0f;
    float offsetY = 0.0f;
    std::map<std::string, CMessageLayer> messageLayers;
    std::map<std::string, std::set<int32_t>> messageLayerTweens;
    std::shared_ptr<CLinkableTextLayer> currentMessageLayer;
    std::map<std::string, std::shared_ptr<IDisplayObject>> uiWidgets;
    // 0 off; 1 unchanged frames are not drawn; 2 the next frame is drawn.
    int32_t powerSaving = 0;
    // The full-window movie player; the media folder sits above this one,
    // so the core makes it and puts it here.
    std::shared_ptr<CVideo> video;
    // The same player as the stage sees it: while its movie is open only
    // the movie's picture is drawn.
    std::shared_ptr<IFullWindowMovie> movie;
    CGameWindow* window = nullptr;
    bool softwareRenderer = false;
    std::shared_ptr<IGraphicsRenderer> renderer;
    int32_t gameWidth = 0;
    int32_t gameHeight = 0;
    bool sideCut = false;
    // Drawn last, over everything, while set (avoid mode).
    std::shared_ptr<ILayer> avoidLayer;
    std::shared_ptr<ILayer> sideLayer1;
    std::shared_ptr<ILayer> sideLayer2;
    std::shared_ptr<ISurface> sideSurface;
    std::shared_ptr<ISurface> sidePicture;
    int32_t framesToClear = 2;
    CMatrix2D screenMatrix;
    CMatrix2D identityMatrix;
    std::shared_ptr<ISurface> screenshot;
    float captureOffsetX = 0.0f;
    float captureOffsetY = 0.0f;
    bool startFailed = false;

protected:
    void chooseRenderer();
    void build();
    // Something to show since the last drawn frame.
    bool needsFrame();
    std::shared_ptr<ILayer> detachedLayer(const CMessageLayer& entry) const;

    bool m_framePending = false;
    // The full-window movie's picture, at window resolution.
    void drawMovie();
    std::shared_ptr<ILayer> m_movieLayer;
    std::shared_ptr<ISurface> m_movieSurface;
    std::shared_ptr<IMessageLayerFactory> m_messageLayerFactory;
    // The OpenGL renderer whose resets ask for a new capture.
    std::weak_ptr<CGpuRenderer> m_resetSource;
};

} // namespace tolvane
