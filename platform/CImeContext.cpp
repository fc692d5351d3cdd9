/*
 * Turns SDL text events into window messages and keeps, in one process-wide object, the strings
 * those messages refer to. translateEvent stores a text before it appends the message announcing
 * it, so whoever handles the messages afterwards finds the string in place. m_composing decides
 * whether committed text becomes a result or plain characters.
 */
#include "platform/CImeContext.h"

#include "platform/CWidgetFont.h"
#include "platform/WindowMessages.h"

#include <SDL.h>

namespace tolvane {

CImeContext& CImeContext::current()
{
    static CImeContext context;
    return context;
}

bool CImeContext::getCandidates(std::vector<std::string>& candidates, int& selection) const
{
    // With an empty list both outputs keep their old values.
    if (m_candidates.empty())
        return false;
    candidates = m_candidates;
    selection = m_selection;
    return true;
}

void CImeContext::setCandidates(std::vector<std::string> candidates, int selection)
{
    m_candidates = std::move(candidates);
    m_selection = selection;
}

void CImeContext::reset()
{
    m_result.clear();
    m_composition.clear();
    m_candidates.clear();
    m_selection = 0;
    // The open and entry-active flags survive a reset, and no end message is queued.
    m_composing = false;
}

bool CImeContext::translateEvent(const void* sdlEvent, std::vector<Message>& messages)
{
    const SDL_Event& event = *static_cast<const SDL_Event*>(sdlEvent);
    if (event.type == SDL_TEXTEDITING) {
        std::string text = event.edit.text;
        // Empty text ends a composition without a result; when none is running, the event is
        // consumed silently.
        if (text.empty()) {
            if (m_composing) {
                m_composing = false;
                m_composition.clear();
                messages.push_back({WM_IME_ENDCOMPOSITION, 0, 0});
            }
            return true;
        }
        if (!m_composing) {
            m_composing = true;
            messages.push_back({WM_IME_STARTCOMPOSITION, 0, 0});
        }
        m_composition = text;
        messages.push_back({WM_IME_COMPOSITION, 0, GCS_COMPSTR});
        return true;
    }
    if (event.type != SDL_TEXTINPUT)
        return false;
    std::string text = event.text.text;
    if (m_composing) {
        m_composing = false;
        m_result = text;
        m_composition.clear();
        messages.push_back({WM_IME_COMPOSITION, 0, GCS_RESULTSTR});
        messages.push_back({WM_IME_ENDCOMPOSITION, 0, 0});
        return true;
    }
    // "hé" is three bytes but gives two messages.
    for (char32_t code : decodeUtf8(text))
        messages.push_back({WM_CHAR, code, 1});
    return true;
}

} // namespace tolvane
