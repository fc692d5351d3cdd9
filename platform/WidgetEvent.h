#pragma once

#include <cstdint>
#include <string>

namespace tolvane {

// One input event for the widget set, whatever produced it (SDL, a test).
// Keys are Windows virtual-key numbers.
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

// The virtual keys the widgets act on.
enum : int {
    VK_BACK = 0x08,
    VK_TAB = 0x09,
    VK_RETURN = 0x0D,
    VK_ESCAPE = 0x1B,
    VK_SPACE = 0x20,
    VK_PRIOR = 0x21,
    VK_NEXT = 0x22,
    VK_END = 0x23,
    VK_HOME = 0x24,
    VK_LEFT = 0x25,
    VK_UP = 0x26,
    VK_RIGHT = 0x27,
    VK_DOWN = 0x28,
    VK_DELETE = 0x2E,
    VK_F4 = 0x73,
};

} // namespace tolvane
