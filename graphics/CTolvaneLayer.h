#pragma once

#include "graphics/CLayerSet.h"

#include <array>
#include <map>
#include <set>

namespace tolvane {

class CScriptBlock;
class CSurfaceManager;
class ISurface;
class IVideoLayer;

// The engine's scene node: a layer set with the surface manager that
// supplies its images, an optional video, the handles of the tweens that
// animate it, name collection and drag suspension.
class CTolvaneLayer : public CLayerSet {
public:
    // Full dotted names (relative to the node the walk started at), ordered
    // by their bytes.
    using LayerMap = std::map<std::string, std::shared_ptr<CLayerSet>>;

    // A group node.
    CTolvaneLayer(std::shared_ptr<IGraphicsRenderer> renderer, std::shared_ptr<CSurfaceManager> surfaceManager);
    // Nodes wrapping a layer; a single-page node never separates its back
    // page, so property changes show at once.
    CTolvaneLayer(std::shared_ptr<IGraphicsRenderer> renderer, std::shared_ptr<CSurfaceManager> surfaceManager,
                  std::shared_ptr<ILayer> layer);
    CTolvaneLayer(bool singlePage, std::shared_ptr<IGraphicsRenderer> renderer,
                  std::shared_ptr<CSurfaceManager> surfaceManager, std::shared_ptr<ILayer> layer);
    CTolvaneLayer(std::shared_ptr<IGraphicsRenderer> renderer, std::shared_ptr<CSurfaceManager> surfaceManager,
                  std::shared_ptr<ILayer> layer, std::shared_ptr<IVideoLayer> video);
    // Stops (does not finish) its tweens and gives its images back.
    ~CTolvaneLayer() override;

    std::unique_ptr<IDisplayObject> clone(bool copyState) const override;
    std::shared_ptr<ILayer> getBackPage() const override;
    std::shared_ptr<ILayer> makeBackPage() override;
    // On a group node this reaches the children instead of the pages.
    void setEventEnabled(EVENT_TYPE type, bool on) override;
    // An attached video refreshes the page's image first.
    void draw(const CMatrix2D& parent, float parentAlpha) override;
    void drawBackPage(const CMatrix2D& m, float alpha) override;
    // A playing video changes the picture every frame.
    bool hasChanges(bool back) override;

    // out[path] = the node at path and, for a group, all below it.
    virtual void collectLayerTree(const std::string& path, LayerMap& out, const std::string& unused);
    virtual void collectDescendants(LayerMap& out, const std::string& prefix);
    virtual void collectLayerNames(const std::string& path, LayerMap& out);
    virtual void collectAllLayers(LayerMap& out);
    virtual std::shared_ptr<IVideoLayer> getVideo() const { return m_video; }
    virtual void addTween(int32_t handle) { m_tweenHandles.insert(handle); }
    virtual void stopTweens();
    virtual void finishTweens();
    // False without a video.
    virtual bool isVideoPlaying() const;
    // Suspends (on) or resumes dragging of every wrapped page below; a page
    // becomes draggable again only if suspension took that from it.
    virtual void setDragSuspended(bool on);
    // Filters one 32-bit image in place by the block's "mode"; "" or the
    // message of the failure.
    virtual std::string applyImageFilter(const std::shared_ptr<ISurface>& image, const CScriptBlock& block);
    // Filters the node's image (every frame of an animation), copying it
    // first when other layers show it too; "" or the message.
    virtual std::string editPixels(const CScriptBlock& block);

    // The layer-property attributes of the block, on the back page.
    virtual void applyProperties(const CScriptBlock& block);

    void copyProperties(const CTolvaneLayer& other);
    std::shared_ptr<CSurfaceManager> getSurfaceManager() const { return m_surfaceManager; }
    const std::set<int32_t>& getTweenHandles() const { return m_tweenHandles; }

    // The opacity the node's fade-ins end at.
    float fadeInAlpha = 1.0f;

protected:
    void refreshVideo(ILayer& page);
    // The image the edit may change: the node's own copy when others share
    // it; null when no copy could be made (the bind stays).
    std::shared_ptr<ISurface> makePrivate(const std::shared_ptr<ISurface>& image);

    std::shared_ptr<CSurfaceManager> m_surfaceManager;
    std::shared_ptr<IVideoLayer> m_video;
    bool m_singlePage = false;
    std::set<int32_t> m_tweenHandles;
    std::array<bool, 2> m_dragSuspended{false, false};
};

} // namespace tolvane
