#pragma once

namespace tolvane {

// The numbers that code names.
enum : int {
    VK_BACK = 0x08,
    VK_TAB = 0x09,
    VK_RETURN = 0x0D,
    VK_SHIFT = 0x10,
    VK_CONTROL = 0x11,
    VK_MENU = 0x12,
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
    VK_F10 = 0x79,
};

// Scenarios and saves name keys by the desktop system's virtual-key numbers;
// these map SDL's physical key positions (scancodes) onto them. Shift, Ctrl
// and Alt map to the side-neutral 16, 17, 18. 0 when the key has no number.
int virtualKeyFromScancode(int scancode);
// Every scancode whose key counts as the virtual key (16 counts both Shift
// keys, 160 the left one only). Fills out and returns how many.
int scancodesOfVirtualKey(int key, int* out, int capacity);

} // namespace tolvane
