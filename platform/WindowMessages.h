#pragma once

#include <cstdint>

namespace tolvane {

// A native window as the platform layer hands it out; null when none.
using WindowHandle = void*;

// The window message numbers the shell's handlers switch on. They keep the
// values of the desktop system the engine's message tables were written for,
// so those tables carry over unchanged; the backends translate their own
// events into these.
enum : uint32_t {
    WM_NULL = 0x0000,
    WM_CREATE = 0x0001,
    WM_DESTROY = 0x0002,
    WM_MOVE = 0x0003,
    WM_SIZE = 0x0005,
    WM_ACTIVATE = 0x0006,
    WM_SETFOCUS = 0x0007,
    WM_KILLFOCUS = 0x0008,
    WM_PAINT = 0x000F,
    WM_CLOSE = 0x0010,
    WM_QUIT = 0x0012,
    WM_ACTIVATEAPP = 0x001C,
    WM_DISPLAYCHANGE = 0x007E,
    WM_KEYDOWN = 0x0100,
    WM_KEYUP = 0x0101,
    WM_CHAR = 0x0102,
    WM_SYSKEYDOWN = 0x0104,
    WM_SYSKEYUP = 0x0105,
    WM_SYSCHAR = 0x0106,
    WM_IME_STARTCOMPOSITION = 0x010D,
    WM_IME_ENDCOMPOSITION = 0x010E,
    WM_IME_COMPOSITION = 0x010F,
    WM_SYSCOMMAND = 0x0112,
    WM_MOUSEMOVE = 0x0200,
    WM_LBUTTONDOWN = 0x0201,
    WM_LBUTTONUP = 0x0202,
    WM_RBUTTONDOWN = 0x0204,
    WM_RBUTTONUP = 0x0205,
    WM_MBUTTONDOWN = 0x0207,
    WM_MBUTTONUP = 0x0208,
    WM_MOUSEWHEEL = 0x020A,
    WM_SIZING = 0x0214,
    WM_ENTERSIZEMOVE = 0x0231,
    WM_EXITSIZEMOVE = 0x0232,
    WM_TOUCH = 0x0240,
    WM_IME_SETCONTEXT = 0x0281,
    WM_IME_NOTIFY = 0x0282,
    WM_TABLET_QUERYSYSTEMGESTURESTATUS = 0x02CC,
    WM_USER = 0x0400,
};

// wParam of WM_SYSCOMMAND (low four bits are the system's own).
enum : uint32_t {
    SC_SIZE = 0xF000,
    SC_MOVE = 0xF010,
    SC_MINIMIZE = 0xF020,
    SC_MAXIMIZE = 0xF030,
    SC_CLOSE = 0xF060,
    SC_RESTORE = 0xF120,
    SC_SCREENSAVE = 0xF140,
    SC_KEYMENU = 0xF100,
};

// wParam of WM_SIZE.
enum : uint32_t {
    SIZE_RESTORED = 0,
    SIZE_MINIMIZED = 1,
    SIZE_MAXIMIZED = 2,
};

// Window styles the shell creates with; the backends read the frame bits.
enum : uint32_t {
    WS_OVERLAPPED = 0x00000000,
    WS_POPUP = 0x80000000,
    WS_CHILD = 0x40000000,
    WS_MINIMIZE = 0x20000000,
    WS_VISIBLE = 0x10000000,
    WS_CLIPCHILDREN = 0x02000000,
    WS_CAPTION = 0x00C00000,
    WS_SYSMENU = 0x00080000,
    WS_THICKFRAME = 0x00040000,
    WS_MINIMIZEBOX = 0x00020000,
    WS_MAXIMIZEBOX = 0x00010000,
    WS_OVERLAPPEDWINDOW = 0x00CF0000,
};

// Show commands.
enum : int {
    SW_HIDE = 0,
    SW_SHOWNORMAL = 1,
    SW_SHOWMINIMIZED = 2,
    SW_SHOWMAXIMIZED = 3,
    SW_SHOW = 5,
    SW_MINIMIZE = 6,
    SW_RESTORE = 9,
};

// Touch record flags.
enum : uint32_t {
    TOUCHEVENTF_MOVE = 1,
    TOUCHEVENTF_DOWN = 2,
    TOUCHEVENTF_UP = 4,
};

constexpr int WHEEL_DELTA = 120;

// lParam bits of WM_IME_COMPOSITION: which strings changed.
enum : intptr_t {
    GCS_COMPSTR = 0x0008,
    GCS_RESULTSTR = 0x0800,
};

// wParam of WM_IME_NOTIFY.
enum : uintptr_t {
    IMN_CHANGECANDIDATE = 3,
    IMN_CLOSECANDIDATE = 4,
    IMN_OPENCANDIDATE = 5,
    IMN_SETOPENSTATUS = 8,
};

// The bits of WM_IME_SETCONTEXT's lParam that ask for the system's
// composition window, candidate windows and guideline.
constexpr intptr_t ISC_SHOWUIALL = static_cast<intptr_t>(0xC000000F);

// Dragged edge in wParam of WM_SIZING.
enum : int {
    WMSZ_LEFT = 1,
    WMSZ_RIGHT = 2,
    WMSZ_TOP = 3,
    WMSZ_TOPLEFT = 4,
    WMSZ_TOPRIGHT = 5,
    WMSZ_BOTTOM = 6,
    WMSZ_BOTTOMLEFT = 7,
    WMSZ_BOTTOMRIGHT = 8,
};

// What WM_SIZING's lParam points at: an outer rectangle in screen pixels.
struct PlatformRect {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;
};

// One message as the shell's window procedure sees it.
struct PlatformMessage {
    WindowHandle window = nullptr;
    uint32_t code = WM_NULL;
    uintptr_t wParam = 0;
    intptr_t lParam = 0;
};

// Two 16-bit halves packed like the system's message parameters.
constexpr intptr_t makeLParam(int low, int high)
{
    return static_cast<intptr_t>(static_cast<uint32_t>(static_cast<uint16_t>(low)) |
                                 (static_cast<uint32_t>(static_cast<uint16_t>(high)) << 16));
}
constexpr int loWord(uintptr_t v)
{
    return static_cast<int16_t>(static_cast<uint16_t>(v & 0xFFFF));
}
constexpr int hiWord(uintptr_t v)
{
    return static_cast<int16_t>(static_cast<uint16_t>((v >> 16) & 0xFFFF));
}

} // namespace tolvane
