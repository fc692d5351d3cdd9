#pragma once

namespace tolvane {

// Scenarios and saves name keys by the desktop system's virtual-key numbers;
// these map SDL's physical key positions (scancodes) onto them. Shift, Ctrl
// and Alt map to the side-neutral 16, 17, 18. 0 when the key has no number.
int virtualKeyFromScancode(int scancode);
// Every scancode whose key counts as the virtual key (16 counts both Shift
// keys, 160 the left one only). Fills out and returns how many.
int scancodesOfVirtualKey(int key, int* out, int capacity);

} // namespace tolvane
