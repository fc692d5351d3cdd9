#pragma once

#include <cstdint>

namespace tolvane::ime_message {

// The message numbers of text and input-method input that the text entry
// answers, as the desktop system numbers them.
constexpr uint32_t CHAR = 0x0102;
constexpr uint32_t SYSKEYDOWN = 0x0104;
constexpr uint32_t START_COMPOSITION = 0x010D;
constexpr uint32_t END_COMPOSITION = 0x010E;
constexpr uint32_t COMPOSITION = 0x010F;
constexpr uint32_t SET_CONTEXT = 0x0281;
constexpr uint32_t NOTIFY = 0x0282;

// lParam bits of COMPOSITION.
constexpr intptr_t COMPOSITION_STRING = 0x0008;
constexpr intptr_t RESULT_STRING = 0x0800;

// wParam of NOTIFY.
constexpr uintptr_t CHANGE_CANDIDATE = 3;
constexpr uintptr_t CLOSE_CANDIDATE = 4;
constexpr uintptr_t OPEN_CANDIDATE = 5;
constexpr uintptr_t SET_OPEN_STATUS = 8;

// The bits of SET_CONTEXT's lParam that ask for the system's composition
// window, candidate windows and guideline.
constexpr intptr_t SHOW_UI_BITS = static_cast<intptr_t>(0xC000000F);

} // namespace tolvane::ime_message
