#pragma once

#include "graphics/CDisplayObject.h"

#include <any>
#include <map>
#include <memory>
#include <string>

namespace tolvane {

class CImageLoaders;
class IGraphicsRenderer;

// A slider widget of a track image and a draggable knob, bound to an
// integer value that it reports through "onslide".
class CUISlider : public CDisplayObject {
public:
    using Properties = std::map<std::string, std::any>;

    CUISlider(std::shared_ptr<IGraphicsRenderer> renderer, std::shared_ptr<CImageLoaders> imageLoaders);

    std::unique_ptr<IDisplayObject> clone(bool copyState) const override;

    // "x", "y" (float), "width" or "height", "var_min", "var_max", "var_now"
    // (int), "background_path", "controller_path" (string), "onslide"
    // (function taking an int). True when the map cannot be used: a key or
    // an image is missing. Images cannot be loaded before the image loaders
    // exist, so this fails.
    virtual bool setProperties(const Properties& properties);

protected:
    std::shared_ptr<IGraphicsRenderer> m_renderer;
    std::shared_ptr<CImageLoaders> m_imageLoaders;
};

} // namespace tolvane
