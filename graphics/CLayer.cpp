#include "graphics/CLayer.h"

#include "graphics/ISurface.h"
#include "shell/CInputBase.h"

#include <algorithm>

namespace tolvane {

CLayer::CLayer(std::shared_ptr<IGraphicsRenderer> renderer)
    : m_renderer(std::move(renderer)), m_input(CInputBase::getCurrent())
{
    m_alwaysFlags = CHANGE_ALPHA | CHANGE_LAYERMODE;
}

std::unique_ptr<IDisplayObject> CLayer::clone(bool copyState) const
{
    auto copy = std::make_unique<CLayer>(m_renderer);
    if (copyState)
        copy->copyProperties(*this);
    return copy;
}

float CLayer::getWidth() const
{
    if (!m_surface)
        return 0;
    return m_clipRect.getWidth() != 0 ? m_clipRect.getWidth() : static_cast<float>(m_surface->getWidth());
}

float CLayer::getHeight() const
{
    if (!m_surface)
        return 0;
    return m_clipRect.getHeight() != 0 ? m_clipRect.getHeight() : static_cast<float>(m_surface->getHeight());
}

float CLayer::getRight() const
{
    return m_surface ? m_left + getWidth() - 1 : 0;
}

float CLayer::getBottom() const
{
    return m_surface ? m_top + getHeight() - 1 : 0;
}

void CLayer::setVisible(bool visible)
{
    // A rollout must not fire for a pointer that was already over the
    // layer when it became visible.
    if (visible && !m_visible && m_eventHandlers[EVENT_ROLLOUT])
        m_wasOver = hitTest();
    CDisplayObject::setVisible(visible);
}

void CLayer::getMaskTransition(int& vague, int& step) const
{
    vague = m_maskVague;
    step = m_maskStep;
}

ILayer::EventHandler CLayer::getEventHandler(EVENT_TYPE type) const
{
    return isEventType(type) ? m_eventHandlers[type] : EventHandler();
}

bool CLayer::isEventEnabled(EVENT_TYPE type) const
{
    return isEventType(type) && m_eventEnabled[type];
}

void CLayer::setSurface(std::shared_ptr<ISurface> surface)
{
    m_surface = std::move(surface);
    m_maskSurface.reset();
    m_changeFlags |= CHANGE_CONTENT;
    if (m_layerMode == LAYERMODE_COLORKEY)
        m_changeFlags |= CHANGE_COLORKEY;
}

void CLayer::setMaskSurface(std::shared_ptr<ISurface> mask)
{
    if (mask) {
        bool fits = m_surface && (m_surface->getFormat() == ISurface::FORMAT_RGB32 ||
                                  m_surface->getFormat() == ISurface::FORMAT_ARGB32) &&
                    mask->getFormat() == ISurface::FORMAT_ALPHA8 && mask->getWidth() == m_surface->getWidth() &&
                    mask->getHeight() == m_surface->getHeight();
        if (!fits)
            return;
    }
    m_maskSurface = std::move(mask);
    m_changeFlags |= CHANGE_CONTENT;
}

void CLayer::setClipRect(const TRect<float>& rect)
{
    if (rect.getLeft() == m_clipRect.getLeft() && rect.getTop() == m_clipRect.getTop() &&
        rect.getRight() == m_clipRect.getRight() && rect.getBottom() == m_clipRect.getBottom())
        return;
    m_clipRect = rect;
    m_changeFlags |= CHANGE_CONTENT;
}

void CLayer::setLayerMode(int mode)
{
    if (mode == m_layerMode)
        return;
    m_layerMode = mode;
    m_changeFlags |= CHANGE_LAYERMODE;
    if (mode == LAYERMODE_COLORKEY)
        m_changeFlags |= CHANGE_COLORKEY;
}

void CLayer::setTransparentColor(int rgb)
{
    assign(m_transparentColor, rgb, CHANGE_COLORKEY);
}

void CLayer::setNegative(bool on)
{
    assign(m_negative, on, CHANGE_CONTENT);
}

void CLayer::setGrayscale(bool on)
{
    assign(m_grayscale, on, CHANGE_CONTENT);
}

void CLayer::setColorMultiply(int rgb)
{
    assign(m_colorMultiply, rgb, CHANGE_CONTENT);
}

void CLayer::setShaderName(const std::string& name)
{
    assign(m_shaderName, name, CHANGE_CONTENT);
}

void CLayer::setShaderConstants(const std::vector<CShaderConstant>& constants)
{
    assign(m_shaderConstants, constants, CHANGE_CONTENT);
}

void CLayer::setShaderTextures(const std::vector<CShaderTexture>& textures)
{
    m_shaderTextures = textures;
    m_changeFlags |= CHANGE_CONTENT;
}

void CLayer::setMaskTransition(int vague, int step)
{
    if (vague == m_maskVague && step == m_maskStep)
        return;
    m_maskVague = vague;
    m_maskStep = step;
    m_changeFlags |= CHANGE_CONTENT;
}

void CLayer::setEventHandler(EVENT_TYPE type, EventHandler handler)
{
    if (!isEventType(type))
        return;
    if (type == EVENT_ROLLOUT) {
        // A layer without functions skips its event step, so whether the
        // pointer is over it is stale until the first function arrives.
        bool none = std::none_of(m_eventHandlers.begin(), m_eventHandlers.end(),
                                 [](const EventHandler& f) { return static_cast<bool>(f); });
        if (m_visible && !m_draggable && none)
            m_wasOver = hitTest();
    }
    m_eventHandlers[type] = std::move(handler);
}

void CLayer::setEventEnabled(EVENT_TYPE type, bool on)
{
    if (isEventType(type))
        m_eventEnabled[type] = on;
}

void CLayer::setRolloutHandler(EventHandler handler)
{
    setEventHandler(EVENT_ROLLOUT, std::move(handler));
}

bool CLayer::hitTest()
{
    return false;
}

void CLayer::copyProperties(const CLayer& other)
{
    CDisplayObject::copyProperties(other);
    m_renderer = other.m_renderer;
    m_input = other.m_input;
    m_surface = other.m_surface;
    m_maskSurface = other.m_maskSurface;
    m_clipRect = other.m_clipRect;
    m_layerMode = other.m_layerMode;
    m_transparentColor = other.m_transparentColor;
    m_negative = other.m_negative;
    m_grayscale = other.m_grayscale;
    m_colorMultiply = other.m_colorMultiply;
    if (&other != this) {
        m_shaderName = other.m_shaderName;
        m_shaderConstants = other.m_shaderConstants;
        m_shaderTextures = other.m_shaderTextures;
    }
    m_maskVague = other.m_maskVague;
    m_maskStep = other.m_maskStep;
    m_clickableThreshold = other.m_clickableThreshold;
    m_draggable = other.m_draggable;
    m_dragArea = other.m_dragArea;
    m_eventHandlers = other.m_eventHandlers;
    m_eventEnabled = other.m_eventEnabled;
    m_wasOver = other.m_wasOver;
    m_dragStartMouse = other.m_dragStartMouse;
    m_dragStartPos = other.m_dragStartPos;
}

} // namespace tolvane
