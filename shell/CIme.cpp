/*
 * Turns window messages into committed text, a composition and a candidate list, and redraws the
 * layer from these three. attach registers the listener and switches text input on; detach undoes
 * both and clears the texts, but keeps the callbacks for the next entry. Between the two,
 * onMessage changes the state and updateDisplayText reports and draws it. Enter sets m_finished,
 * after which messages pass through and the layer is left alone until the next attach or detach.
 */
#include "shell/CIme.h"

#include "foundation/Encoding.h"
#include "foundation/EngineCharset.h"
#include "platform/CImeContext.h"
#include "platform/CWidgetFont.h"
#include "platform/IWindowSystem.h"
#include "platform/WindowMessages.h"
#include "shell/IImeTextTarget.h"

namespace tolvane {

namespace {

constexpr int32_t COMPOSITION_STYLE = 0x20;

} // namespace

CIme::CIme(CWindow* mainWindow, CImeContext* context)
    : m_mainWindow(mainWindow), m_context(context ? context : &CImeContext::current())
{
}

CIme::~CIme()
{
    detach();
    m_layer.reset();
    m_textCallback = nullptr;
    m_enterCallback = nullptr;
}

bool CIme::attach(std::shared_ptr<IImeTextTarget> layer, const std::string& text)
{
    // Ends any earlier entry first, which also clears m_finished; otherwise the drawing below
    // would be skipped.
    detach();
    if (m_mainWindow) {
        m_mainWindow->addMessageListener(
            this, [this](WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam, intptr_t& result) {
                return onMessage(window, message, wParam, lParam, result);
            });
    }
    m_layer = std::move(layer);
    m_text = text;
    m_attached = true;
    m_context->setEntryActive(true);
    // The input method composes only while text input is on.
    IWindowSystem::current().startTextInput();
    // This also reports the starting text through the text callback, before attach returns.
    updateDisplayText();
    // The entry starts in direct input; the open state is read back from
    // the input method's notifications, never guessed from this call.
    m_context->setOpen(false);
    return false;
}

void CIme::detach()
{
    m_finished = false;
    m_open = false;
    m_text.clear();
    m_composition.clear();
    m_candidates.clear();
    m_highSurrogate = 0;
    // Only an entry that attach started switches the input method off, so a repeated detach leaves
    // it alone.
    if (m_attached) {
        m_context->setOpen(false);
        m_context->reset();
        m_context->setEntryActive(false);
        IWindowSystem::current().stopTextInput();
        m_attached = false;
    }
    if (m_mainWindow)
        m_mainWindow->removeMessageListener(this);
}

void CIme::appendCharacter(uint32_t code)
{
    // A character beyond U+FFFF may come as two halves: for U+1F600, D83D is held until DE00
    // arrives, and the pair is added as one character. A second half without a first is dropped,
    // and so is a first half followed by an ordinary character.
    if (code >= 0xD800 && code < 0xDC00) {
        m_highSurrogate = static_cast<char16_t>(code);
        return;
    }
    std::u16string units;
    if (code >= 0xDC00 && code < 0xE000) {
        if (!m_highSurrogate)
            return;
        units = {m_highSurrogate, static_cast<char16_t>(code)};
        m_highSurrogate = 0;
        m_text += unicodeToUtf8(units);
        return;
    }
    m_highSurrogate = 0;
    m_text += encodeUtf8(std::u32string(1, static_cast<char32_t>(code)));
}

bool CIme::onMessage(WindowHandle, uint32_t message, uintptr_t wParam, intptr_t lParam, intptr_t& result)
{
    if (!m_layer || m_finished)
        return true;
    result = 0;
    switch (message) {
    case WM_CHAR: {
        uint32_t code = static_cast<uint32_t>(wParam);
        if (code == 8) {
            // Back over the last character: its lead byte and what follows.
            size_t end = m_text.size();
            while (end > 0 && (static_cast<unsigned char>(m_text[end - 1]) & 0xC0) == 0x80)
                --end;
            // For the bytes 61 C3 A9 the loop steps over A9, and erasing from C3 leaves 61. Empty
            // text stays empty.
            m_text.erase(end > 0 ? end - 1 : 0);
            updateDisplayText();
            return false;
        }
        if (code == 13) {
            // Finished first: a callback that starts a new entry keeps it.
            m_finished = true;
            // A copy, because a callback that attaches a new entry clears m_text.
            std::string text = m_text;
            if (m_textCallback)
                m_textCallback(text);
            if (m_enterCallback)
                m_enterCallback();
            return false;
        }
        // Other control characters never reach the text.
        if (code < 0x20 || code == 0x7F)
            return false;
        // While the input method is open, text is taken from its result string and the character
        // passes on unused. Backspace and Enter are handled above, so they work in either state.
        if (m_open)
            return true;
        appendCharacter(code);
        updateDisplayText();
        return false;
    }
    case WM_IME_STARTCOMPOSITION:
        m_composition.clear();
        m_candidates.clear();
        return false;
    case WM_IME_ENDCOMPOSITION:
        m_composition.clear();
        m_candidates.clear();
        updateDisplayText();
        return false;
    case WM_IME_COMPOSITION:
        // One message can carry both a result and a new composition. The result goes first,
        // because its branch clears the composition and would otherwise wipe out the new one.
        if ((lParam & GCS_RESULTSTR) && !m_context->getResultString().empty()) {
            m_text += m_context->getResultString();
            m_composition.clear();
            m_candidates.clear();
            updateDisplayText();
        }
        if ((lParam & GCS_COMPSTR) && !m_context->getCompositionString().empty()) {
            m_composition = m_context->getCompositionString();
            updateDisplayText();
        }
        return false;
    case WM_IME_SETCONTEXT:
        // The system's own composition and candidate windows stay hidden:
        // the layer shows both.
        return false;
    case WM_IME_NOTIFY:
        switch (wParam) {
        case IMN_CHANGECANDIDATE:
        case IMN_OPENCANDIDATE: {
            std::vector<std::string> candidates;
            int selection = 0;
            if (m_context->getCandidates(candidates, selection)) {
                m_composition.clear();
                m_candidates = candidates;
                // The selected candidate becomes the composition, which is also how
                // updateDisplayText knows which one to bracket. A selection out of range leaves no
                // composition, but the list is still shown.
                if (selection >= 0 && selection < static_cast<int>(candidates.size()))
                    m_composition = candidates[selection];
                updateDisplayText();
            }
            return false;
        }
        case IMN_CLOSECANDIDATE:
            m_candidates.clear();
            return false;
        case IMN_SETOPENSTATUS:
            m_open = m_context->isOpen();
            return false;
        default:
            return false;
        }
    default:
        return true;
    }
}

std::string CIme::toLayer(const std::string& utf8) const
{
    switch (m_layer->getCharset()) {
    case CHARSET_SHIFT_JIS:
        return utf8ToSjis(utf8);
    case CHARSET_UTF8:
        return utf8;
    default:
        return unicodeToEuc(utf8ToUnicode(utf8));
    }
}

void CIme::updateDisplayText()
{
    if (!m_layer || m_finished)
        return;
    // Gets the committed text only. It also runs when just the composition or the candidates
    // changed, so the same text can come several times.
    if (m_textCallback)
        m_textCallback(m_text);
    m_layer->clear();
    m_layer->addText(toLayer(m_text));
    // The style bit covers the composition alone; the old style is back before the cursor mark or
    // the candidates are added.
    int32_t style = m_layer->getStyle();
    m_layer->setStyle(style | COMPOSITION_STYLE);
    m_layer->addText(toLayer(m_composition));
    m_layer->setStyle(style);
    if (m_candidates.empty()) {
        m_layer->addText("_");
        return;
    }
    m_layer->newLine();
    // Candidates "a" and "b" with "b" selected are drawn as "a [b] ".
    for (const std::string& candidate : m_candidates)
        m_layer->addText(toLayer(candidate == m_composition ? "[" + candidate + "] " : candidate + " "));
}

} // namespace tolvane
