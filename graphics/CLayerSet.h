#pragma once

#include "graphics/CLayer.h"
#include "graphics/ILayer.h"

#include <array>
#include <map>
#include <memory>
#include <string>

namespace tolvane {

class IGraphicsRenderer;

// Child names: a name of digits (with an optional leading "-") is numeric
// and orders by its value; numeric names come before all others, which order
// byte by byte. Names of equal value are the same child ("1" and "01").
struct CLayerNameLess {
    bool operator()(const std::string& a, const std::string& b) const;
};

// A node of the scene: a group of named children, or a wrapper around one
// given layer. Every node keeps its page and its children twice, fore (shown)
// and back (being prepared); the first change of the back side separates it,
// and flip makes the back side current for the whole subtree. Getters read
// the fore page; setters change both pages.
class CLayerSet : public ILayer {
public:
    using ChildMap = std::map<std::string, std::shared_ptr<CLayerSet>, CLayerNameLess>;

    // The page of a group node: a layer that carries the group's properties.
    class CPropertyHolder : public CLayer {
    public:
        explicit CPropertyHolder(CLayerSet* owner) : CLayer(nullptr), m_owner(owner) {}
        std::unique_ptr<IDisplayObject> clone(bool copyState) const override;
        CLayerSet* getOwner() const { return m_owner; }

    private:
        CLayerSet* m_owner;
    };

    // A group node.
    explicit CLayerSet(std::shared_ptr<IGraphicsRenderer> renderer);
    // A node wrapping the given layer.
    CLayerSet(std::shared_ptr<IGraphicsRenderer> renderer, std::shared_ptr<ILayer> layer);
    CLayerSet(const CLayerSet&) = delete;
    CLayerSet& operator=(const CLayerSet&) = delete;

    std::unique_ptr<IDisplayObject> clone(bool copyState) const override;
    // The passes reach the fore page.
    void update(const CMatrix2D& parent, float parentAlpha) override;
    void draw(const CMatrix2D& parent, float parentAlpha) override;
    void extendBoundingBox(TRect<float>& box, const CMatrix2D& m, bool alreadyLocal) override;
    void collectBoundingPolygons(std::vector<BoundingPolygon>& out, const CMatrix2D& m, bool alreadyLocal) override;

    float getLeft() const override { return fore().getLeft(); }
    float getTop() const override { return fore().getTop(); }
    float getRight() const override { return fore().getRight(); }
    float getBottom() const override { return fore().getBottom(); }
    float getWidth() const override { return fore().getWidth(); }
    float getHeight() const override { return fore().getHeight(); }
    float getAlpha() const override { return fore().getAlpha(); }
    float getAnchorX() const override { return fore().getAnchorX(); }
    float getAnchorY() const override { return fore().getAnchorY(); }
    float getXScale() const override { return fore().getXScale(); }
    float getYScale() const override { return fore().getYScale(); }
    float getRotate() const override { return fore().getRotate(); }
    bool getReverseX() const override { return fore().getReverseX(); }
    bool getReverseY() const override { return fore().getReverseY(); }
    bool getVisible() const override { return fore().getVisible(); }
    int32_t getChangeFlags() const override { return fore().getChangeFlags(); }

    void setLeft(float v) override;
    void setTop(float v) override;
    void setAlpha(float v) override;
    void setAnchorX(float v) override;
    void setAnchorY(float v) override;
    void setXScale(float v) override;
    void setYScale(float v) override;
    void setRotate(float v) override;
    void setReverseX(bool v) override;
    void setReverseY(bool v) override;
    void setVisible(bool v) override;
    void addChangeFlags(int32_t flags) override;
    void commitChanges() override;

    std::shared_ptr<ISurface> getSurface() const override { return fore().getSurface(); }
    std::shared_ptr<ISurface> getMaskSurface() const override;
    const TRect<float>& getClipRect() const override { return fore().getClipRect(); }
    int getLayerMode() const override { return fore().getLayerMode(); }
    int getTransparentColor() const override { return fore().getTransparentColor(); }
    bool getNegative() const override { return fore().getNegative(); }
    bool getGrayscale() const override { return fore().getGrayscale(); }
    int getColorMultiply() const override { return fore().getColorMultiply(); }
    std::string getShaderName() const override { return fore().getShaderName(); }
    std::vector<CShaderConstant> getShaderConstants() const override { return fore().getShaderConstants(); }
    std::vector<CShaderTexture> getShaderTextures() const override { return fore().getShaderTextures(); }
    void getMaskTransition(int& vague, int& step) const override { fore().getMaskTransition(vague, step); }
    int getClickableThreshold() const override { return fore().getClickableThreshold(); }
    bool getDraggable() const override { return fore().getDraggable(); }
    TRect<float> getDragArea() const override { return fore().getDragArea(); }
    EventHandler getEventHandler(EVENT_TYPE type) const override { return fore().getEventHandler(type); }
    bool isEventEnabled(EVENT_TYPE type) const override { return fore().isEventEnabled(type); }

    void setSurface(std::shared_ptr<ISurface> surface) override;
    void setMaskSurface(std::shared_ptr<ISurface> mask) override;
    void setClipRect(const TRect<float>& rect) override;
    void setLayerMode(int mode) override;
    void setTransparentColor(int rgb) override;
    void setNegative(bool on) override;
    void setGrayscale(bool on) override;
    void setColorMultiply(int rgb) override;
    void setShaderName(const std::string& name) override;
    void setShaderConstants(const std::vector<CShaderConstant>& constants) override;
    void setShaderTextures(const std::vector<CShaderTexture>& textures) override;
    void setMaskTransition(int vague, int step) override;
    void setClickableThreshold(int alpha) override;
    void setDraggable(bool on) override;
    void setDragArea(const TRect<float>& area) override;
    void setEventHandler(EVENT_TYPE type, EventHandler handler) override;
    void setEventEnabled(EVENT_TYPE type, bool on) override;

    virtual bool isWrappingLayer() const { return m_kind == KIND_WRAPPING; }
    // The back page without making one (the fore page while shared).
    virtual std::shared_ptr<ILayer> getBackPage() const { return m_pages[m_backPage]; }
    // The back page, cloned from the fore page on first use.
    virtual std::shared_ptr<ILayer> makeBackPage();
    // The descendant at a dotted path such as a.b.c (back side); empty when
    // there is none or the path goes below a wrapping node.
    virtual std::shared_ptr<CLayerSet> findChild(const std::string& path) const;
    virtual ChildMap& getForeChildren() { return m_childMaps[m_foreChildren]; }
    virtual ChildMap& getBackChildren() { return m_childMaps[m_backChildren]; }
    virtual int getCharset() const { return m_charset; }
    virtual void setCharset(int charset) { m_charset = charset; }
    // Adds or replaces the descendant at the path on the back side, making
    // group nodes along the way; an empty child removes it. The empty name
    // is a valid child name.
    virtual void setChild(const std::string& path, std::shared_ptr<CLayerSet> child);
    // Flips every child, then makes the back page and children the fore ones.
    virtual void flip();

    void copyProperties(const CLayerSet& other);
    std::shared_ptr<IGraphicsRenderer> getRenderer() const { return m_renderer; }

protected:
    enum : int { KIND_GROUP = 0, KIND_WRAPPING = 1 };

    const ILayer& fore() const { return *m_pages[m_forePage]; }
    // Runs f on the fore page and on the back page when that is another one.
    template <typename F>
    void forEachPage(F f)
    {
        f(*m_pages[m_forePage]);
        if (m_backPage != m_forePage)
            f(*m_pages[m_backPage]);
    }
    void separateBackChildren();

    std::shared_ptr<IGraphicsRenderer> m_renderer;
    int m_kind = KIND_GROUP;
    std::array<std::shared_ptr<ILayer>, 2> m_pages;
    std::array<ChildMap, 2> m_childMaps;
    int m_forePage = 0;
    int m_backPage = 0;
    int m_foreChildren = 0;
    int m_backChildren = 0;
    // The mask of a group applies to its composed children.
    std::shared_ptr<ISurface> m_intermediateMask;
    int m_charset;
};

} // namespace tolvane
