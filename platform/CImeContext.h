#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tolvane {

// The input method's state for the game window, as the text entry reads it
// when a composition message arrives: the result and composition strings,
// the candidate list and the open state. Texts are UTF-8. The window
// system's event translation (translateEvent) keeps it up to date.
class CImeContext {
public:
    struct Message {
        uint32_t code = 0;
        uintptr_t wParam = 0;
        intptr_t lParam = 0;
    };

    static CImeContext& current();

    const std::string& getResultString() const { return m_result; }
    const std::string& getCompositionString() const { return m_composition; }
    // False when there is no candidate list.
    bool getCandidates(std::vector<std::string>& candidates, int& selection) const;
    bool isOpen() const { return m_open; }
    // Whether an entry on the game window takes typed text now; only then
    // does the window system send SDL's text events through translateEvent.
    bool isEntryActive() const { return m_entryActive; }
    void setEntryActive(bool active) { m_entryActive = active; }
    void setOpen(bool open) { m_open = open; }

    void setResultString(std::string text) { m_result = std::move(text); }
    void setCompositionString(std::string text) { m_composition = std::move(text); }
    void setCandidates(std::vector<std::string> candidates, int selection);
    void reset();

    // Turns SDL's text events (an SDL_Event) into the messages the entry
    // answers: typed text outside a composition becomes one CHAR per code
    // point; a composition starts, changes and ends; text committed from a
    // composition becomes its result. False for other events.
    bool translateEvent(const void* sdlEvent, std::vector<Message>& messages);

private:
    std::string m_result;
    std::string m_composition;
    std::vector<std::string> m_candidates;
    int m_selection = 0;
    bool m_open = false;
    bool m_composing = false;
    bool m_entryActive = false;
};

} // namespace tolvane
