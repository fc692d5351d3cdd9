/*
 * Loads a track image and a knob image into two layers and turns left-button drags along the track
 * into integer values for a handler. setProperties sets the orientation, the range and the knob's
 * free travel; with these, knobOffset converts a value to a place and onUpdate a place to a value.
 * Drawing, change flags and commits are passed on to the two layers.
 */
#include "graphics/CUISlider.h"

#include "graphics/CImageLoaders.h"
#include "graphics/IGraphicsRenderer.h"
#include "graphics/ILayer.h"
#include "graphics/ISurface.h"
#include "shell/CInputBase.h"

namespace tolvane {

CUISlider::CUISlider(std::shared_ptr<IGraphicsRenderer> renderer, std::shared_ptr<CImageLoaders> imageLoaders)
    : m_renderer(std::move(renderer)), m_imageLoaders(std::move(imageLoaders))
{
    if (m_renderer) {
        m_background = m_renderer->createLayer();
        m_controller = m_renderer->createLayer();
    }
}

std::unique_ptr<IDisplayObject> CUISlider::clone(bool copyState) const
{
    // Without copyState the new slider keeps the two layers its constructor made; with it, both
    // sliders share this one's layer objects.
    auto copy = std::make_unique<CUISlider>(m_renderer, m_imageLoaders);
    if (copyState)
        copy->copyProperties(*this);
    return copy;
}

void CUISlider::copyProperties(const CUISlider& other)
{
    CDisplayObject::copyProperties(other);
    m_renderer = other.m_renderer;
    m_imageLoaders = other.m_imageLoaders;
    m_vertical = other.m_vertical;
    m_background = other.m_background;
    m_controller = other.m_controller;
    m_trackLength = other.m_trackLength;
    m_minimum = other.m_minimum;
    m_range = other.m_range;
    m_onSlide = other.m_onSlide;
    m_dragging = other.m_dragging;
    m_lastPosition = other.m_lastPosition;
}

float CUISlider::knobOffset(int value) const
{
    // An empty range or a knob as large as the track has one place only.
    if (m_range == 0 || m_trackLength == 0)
        return 0.0f;
    // With a minimum of 10, a range of 100 and a track length of 200, the value 35 lies 25 * 200 /
    // 100 = 50 from the start.
    return float(value - m_minimum) * m_trackLength / float(m_range);
}

bool CUISlider::setProperties(const Properties& properties)
{
    // Only the presence of the key counts, and "width" wins when both are given.
    if (properties.count("width"))
        m_vertical = false;
    else if (properties.count("height"))
        m_vertical = true;
    else
        return true;
    for (const char* key :
         {"x", "y", "background_path", "controller_path", "var_min", "var_max", "var_now", "onslide"}) {
        if (!properties.count(key))
            return true;
    }
    if (!m_renderer || !m_imageLoaders || !m_background || !m_controller)
        return true;
    // any_cast wants the exact stored type: a double under "x" throws std::bad_any_cast.
    float x = std::any_cast<float>(properties.at("x"));
    float y = std::any_cast<float>(properties.at("y"));
    int now = std::any_cast<int>(properties.at("var_now"));
    m_minimum = std::any_cast<int>(properties.at("var_min"));
    m_range = std::any_cast<int>(properties.at("var_max")) - m_minimum;
    m_onSlide = std::any_cast<SlideHandler>(properties.at("onslide"));
    // As in setProperties, true means failure; the layer is touched only after its image has
    // loaded.
    auto load = [this](const std::any& path, ILayer& layer, float left, float top) {
        std::shared_ptr<ISurface> surface = m_renderer->createSurface();
        if (m_imageLoaders->loadFile(surface, std::any_cast<std::string>(path)))
            return true;
        layer.setLeft(left);
        layer.setTop(top);
        layer.setSurface(surface);
        return false;
    };
    if (load(properties.at("background_path"), *m_background, x, y))
        return true;
    if (load(properties.at("controller_path"), *m_controller, x, y))
        return true;
    if (m_vertical) {
        // The knob's free travel: a 220 high track with a 20 high knob leaves 200. It needs both
        // images in place and must be set before knobOffset reads it.
        m_trackLength = m_background->getHeight() - m_controller->getHeight();
        m_controller->setLeft(x);
        m_controller->setTop(y + knobOffset(now));
    } else {
        m_trackLength = m_background->getWidth() - m_controller->getWidth();
        m_controller->setLeft(x + knobOffset(now));
        m_controller->setTop(y);
    }
    return false;
}

void CUISlider::onUpdate(const CMatrix2D& world, float, int32_t)
{
    CInputBase* input = CInputBase::getCurrent();
    if (!input || !m_background || !m_controller)
        return;
    if (!input->isDown(1)) {
        m_dragging = false;
        return;
    }
    CMatrix2D inverse;
    // The layers are placed in the slider's own coordinates, so the pointer is taken back through
    // the world matrix; the added half aims at the pixel's centre.
    inverse.initInverse(world);
    TPoint<int> raw = input->getRawMousePoint();
    TPoint<float> p = inverse.apply(float(raw.getX()) + 0.5f, float(raw.getY()) + 0.5f);
    float px = p.getX();
    float py = p.getY();
    // From here the point is the knob's leading edge with the knob centred on the pointer: pointer
    // 150 and a 20 wide knob give 140.
    if (m_vertical)
        py -= m_controller->getHeight() * 0.5f;
    else
        px -= m_controller->getWidth() * 0.5f;
    if (!m_dragging) {
        if (input->isDownEdge(1) && px >= m_background->getLeft() && px <= m_background->getRight() &&
            py >= m_background->getTop() && py <= m_background->getBottom())
            m_dragging = true;
        // The press only starts the drag; the knob moves in a later update.
        return;
    }
    float position = m_vertical ? py : px;
    if (position == m_lastPosition)
        return;
    m_lastPosition = position;
    float start = m_vertical ? m_background->getTop() : m_background->getLeft();
    float end = m_vertical ? m_background->getBottom() : m_background->getRight();
    float knob = m_vertical ? m_controller->getHeight() : m_controller->getWidth();
    float placed;
    if (position < start)
        placed = start;
    else if (position < start + m_trackLength)
        placed = position;
    else
        placed = end - knob + 1;
    if (m_vertical)
        m_controller->setTop(placed);
    else
        m_controller->setLeft(placed);
    int value = m_minimum;
    // The reverse of knobOffset, cut to an integer: a range of 10 on a track length of 200 with
    // the knob 130 from the start gives 6.5, so the minimum plus 6.
    if (m_range != 0 && m_trackLength != 0)
        value = m_minimum + int(float(m_range) * (placed - start) / m_trackLength);
    if (m_onSlide)
        m_onSlide(value);
}

void CUISlider::onDraw(const CMatrix2D& world, float alpha, int32_t)
{
    if (m_background)
        m_background->draw(world, alpha);
    if (m_controller)
        m_controller->draw(world, alpha);
}

int32_t CUISlider::getChangeFlags() const
{
    int32_t flags = CDisplayObject::getChangeFlags();
    // Hidden or transparent, the slider draws neither layer.
    if (!getVisible() || getAlpha() <= 0)
        return flags;
    for (const auto& layer : {m_background, m_controller}) {
        if (layer)
            flags |= layer->getChangeFlags();
    }
    return flags;
}

void CUISlider::commitChanges()
{
    CDisplayObject::commitChanges();
    // Layer flags left uncommitted would keep coming back through getChangeFlags.
    for (const auto& layer : {m_background, m_controller}) {
        if (layer)
            layer->commitChanges();
    }
}

} // namespace tolvane
