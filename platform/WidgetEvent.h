#pragma once

#include "platform/VirtualKeys.h"

#include <cstdint>
#include <string>

namespace tolvane {

// One input event for the widget set, whatever produced it (SDL, a test).
// Keys are virtual-key numbers (platform/VirtualKeys.h).
struct WidgetEvent {
    enum TYPE { KEY_DOWN, TEXT_INPUT, TEXT_EDITING, MOUSE_DOWN, MOUSE_UP, MOUSE_MOVE, WHEEL, CLOSE };

    TYPE type = KEY_DOWN;
    int key = 0;
    bool shift = false;
    bool control = false;
    bool alt = false;
    // TEXT_INPUT: committed text; TEXT_EDITING: the composition (UTF-8).
    std::string text;
    // TEXT_EDITING: caret inside the composition, in characters.
    int cursor = 0;
    // Mouse position in window pixels; WHEEL: x and y are the steps.
    int x = 0;
    int y = 0;
};

} // namespace tolvane
