#include "text/CTextLayer.h"

#include "foundation/Encoding.h"
#include "foundation/EngineCharset.h"
#include "graphics/TweenRegistry.h"

#include <algorithm>

namespace tolvane {

namespace {

// "ＭＳ ゴシック", the default face, as stored (Shift_JIS) and in UTF-8.
const char DEFAULT_FACE_SJIS[] = "\x82\x6c\x82\x72\x20\x83\x53\x83\x56\x83\x62\x83\x4e";
const char DEFAULT_FACE_UTF8[] = "ＭＳ ゴシック";

bool anyRegistered(const std::unordered_set<int32_t>& handles)
{
    for (int32_t handle : handles) {
        if (findTween(handle))
            return true;
    }
    return false;
}

void finishAll(std::unordered_set<int32_t>& handles)
{
    std::unordered_set<int32_t> running = std::move(handles);
    handles.clear();
    for (int32_t handle : running)
        finishTween(handle);
}

// The default face in the charset engine strings are held in, so that a
// UTF-8 or EUC-JP game names a font that exists.
std::string defaultFace()
{
    switch (getEngineCharset()) {
    case CHARSET_UTF8:
        return DEFAULT_FACE_UTF8;
    case CHARSET_EUC_JP:
        return unicodeToEuc(utf8ToUnicode(DEFAULT_FACE_UTF8));
    default:
        return DEFAULT_FACE_SJIS;
    }
}

} // namespace

CTextLayer::CProperty::CProperty() : face(defaultFace()), rubyface(face)
{
}

int32_t CTextLayer::CProperty::clampSize(int32_t value)
{
    return std::max<int32_t>(value, 1);
}

int32_t CTextLayer::CProperty::clampDecoration(int32_t value)
{
    return std::clamp<int32_t>(value, 0, 64);
}

CTextLayer::CTextLayer(std::shared_ptr<CFontRenderer> fontRenderer, std::shared_ptr<IGraphicsRenderer> renderer)
    : CLayer(nullptr), m_fontRenderer(std::move(fontRenderer)), m_textRenderer(std::move(renderer)),
      m_charset(getEngineCharset())
{
}

CTextLayer::~CTextLayer()
{
    finishAll(m_appearanceTweens);
    finishAll(m_clearTweens);
}

void CTextLayer::copyTextState(const CTextLayer& other)
{
    copyProperties(other);
    m_fontRenderer = other.m_fontRenderer;
    m_textRenderer = other.m_textRenderer;
    m_property = other.m_property;
    m_charset = other.m_charset;
    m_layoutDone = other.m_layoutDone;
    // A copy runs no effects of its own.
    m_appearanceTweens.clear();
    m_clearTweens.clear();
}

std::unique_ptr<IDisplayObject> CTextLayer::clone(bool copyState) const
{
    auto copy = std::make_unique<CTextLayer>(m_fontRenderer, m_textRenderer);
    if (copyState)
        copy->copyTextState(*this);
    return copy;
}

int32_t CTextLayer::addTextPlain(const char*)
{
    return -1;
}

void CTextLayer::newLine(bool)
{
}

void CTextLayer::attachGlyph(std::shared_ptr<IDisplayObject>)
{
}

void CTextLayer::clearText(const TweenList&)
{
}

void CTextLayer::clear()
{
    clearText({});
}

void CTextLayer::playTextTween(const TweenList&, bool)
{
}

void CTextLayer::stopTextTween()
{
    finishAll(m_appearanceTweens);
}

void CTextLayer::finishTextTween()
{
    stopTextTween();
    m_layoutDone = false;
}

bool CTextLayer::isTextTweenFinished() const
{
    return !anyRegistered(m_appearanceTweens);
}

bool CTextLayer::isTextClearTweenFinished() const
{
    return !anyRegistered(m_clearTweens);
}

} // namespace tolvane
