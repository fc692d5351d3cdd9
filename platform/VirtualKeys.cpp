/*
 * Translates between SDL scancodes and virtual-key numbers. Both directions read one array indexed
 * by scancode, built on first use from runs of consecutive keys plus a list of single pairs. The
 * reverse lookup scans that array, but first tries a small separate list for the side-specific
 * modifier numbers, which the array does not hold.
 */
#include "platform/VirtualKeys.h"

#include <SDL_scancode.h>

#include <array>

namespace tolvane {

namespace {

struct Pair {
    SDL_Scancode scancode;
    int key;
};

// Keys outside the letter, digit and function-key runs.
constexpr Pair KEYS[] = {
    {SDL_SCANCODE_RETURN, 13},       {SDL_SCANCODE_ESCAPE, 27},       {SDL_SCANCODE_BACKSPACE, 8},
    {SDL_SCANCODE_TAB, 9},           {SDL_SCANCODE_SPACE, 32},        {SDL_SCANCODE_MINUS, 189},
    {SDL_SCANCODE_EQUALS, 187},      {SDL_SCANCODE_LEFTBRACKET, 219}, {SDL_SCANCODE_RIGHTBRACKET, 221},
    {SDL_SCANCODE_BACKSLASH, 220},   {SDL_SCANCODE_NONUSHASH, 220},   {SDL_SCANCODE_SEMICOLON, 186},
    {SDL_SCANCODE_APOSTROPHE, 222},  {SDL_SCANCODE_GRAVE, 192},       {SDL_SCANCODE_COMMA, 188},
    {SDL_SCANCODE_PERIOD, 190},      {SDL_SCANCODE_SLASH, 191},       {SDL_SCANCODE_CAPSLOCK, 20},
    {SDL_SCANCODE_PRINTSCREEN, 44},  {SDL_SCANCODE_SCROLLLOCK, 145},  {SDL_SCANCODE_PAUSE, 19},
    {SDL_SCANCODE_INSERT, 45},       {SDL_SCANCODE_HOME, 36},         {SDL_SCANCODE_PAGEUP, 33},
    {SDL_SCANCODE_DELETE, 46},       {SDL_SCANCODE_END, 35},          {SDL_SCANCODE_PAGEDOWN, 34},
    {SDL_SCANCODE_RIGHT, 39},        {SDL_SCANCODE_LEFT, 37},         {SDL_SCANCODE_DOWN, 40},
    {SDL_SCANCODE_UP, 38},           {SDL_SCANCODE_NUMLOCKCLEAR, 144}, {SDL_SCANCODE_KP_DIVIDE, 111},
    {SDL_SCANCODE_KP_MULTIPLY, 106}, {SDL_SCANCODE_KP_MINUS, 109},    {SDL_SCANCODE_KP_PLUS, 107},
    {SDL_SCANCODE_KP_ENTER, 13},     {SDL_SCANCODE_KP_0, 96},         {SDL_SCANCODE_KP_PERIOD, 110},
    {SDL_SCANCODE_NONUSBACKSLASH, 226}, {SDL_SCANCODE_APPLICATION, 93}, {SDL_SCANCODE_INTERNATIONAL1, 226},
    {SDL_SCANCODE_INTERNATIONAL2, 242}, {SDL_SCANCODE_INTERNATIONAL3, 220}, {SDL_SCANCODE_INTERNATIONAL4, 28},
    {SDL_SCANCODE_INTERNATIONAL5, 29}, {SDL_SCANCODE_LANG1, 21},       {SDL_SCANCODE_LANG2, 25},
    {SDL_SCANCODE_LCTRL, 17},        {SDL_SCANCODE_LSHIFT, 16},       {SDL_SCANCODE_LALT, 18},
    {SDL_SCANCODE_LGUI, 91},         {SDL_SCANCODE_RCTRL, 17},        {SDL_SCANCODE_RSHIFT, 16},
    {SDL_SCANCODE_RALT, 18},         {SDL_SCANCODE_RGUI, 92},
};

// The side-specific numbers 160-165 (left/right Shift, Ctrl, Alt).
constexpr Pair SIDES[] = {
    {SDL_SCANCODE_LSHIFT, 160}, {SDL_SCANCODE_RSHIFT, 161}, {SDL_SCANCODE_LCTRL, 162},
    {SDL_SCANCODE_RCTRL, 163},  {SDL_SCANCODE_LALT, 164},   {SDL_SCANCODE_RALT, 165},
};

// The function-local static is filled once, on the first call, and C++ makes that initialization
// safe across threads. Entries that nothing fills stay 0, which stands for no number.
const std::array<int, SDL_NUM_SCANCODES>& table()
{
    static const std::array<int, SDL_NUM_SCANCODES> keys = [] {
        std::array<int, SDL_NUM_SCANCODES> t{};
        for (int i = 0; i < 26; ++i)
            t[SDL_SCANCODE_A + i] = 'A' + i;
        for (int i = 0; i < 9; ++i)
            t[SDL_SCANCODE_1 + i] = '1' + i;
        // SDL places 0 after 9, while the character codes start with 0, so this digit cannot join
        // the run above.
        t[SDL_SCANCODE_0] = '0';
        for (int i = 0; i < 12; ++i)
            t[SDL_SCANCODE_F1 + i] = 112 + i;
        for (int i = 0; i < 12; ++i)
            t[SDL_SCANCODE_F13 + i] = 124 + i;
        // Keypad 1 to 9 become 97 to 105; SDL puts keypad 0 after 9 as well, so its 96 comes from
        // KEYS.
        for (int i = 0; i < 9; ++i)
            t[SDL_SCANCODE_KP_1 + i] = 97 + i;
        for (const Pair& p : KEYS)
            t[p.scancode] = p.key;
        return t;
    }();
    return keys;
}

} // namespace

int virtualKeyFromScancode(int scancode)
{
    if (scancode < 0 || scancode >= SDL_NUM_SCANCODES)
        return 0;
    return table()[scancode];
}

// Writes at most capacity scancodes and drops further matches without a sign, so a result equal to
// capacity may be incomplete.
int scancodesOfVirtualKey(int key, int* out, int capacity)
{
    int n = 0;
    // Numbers 160 to 165 are found only here: 160 gives just left Shift, while 16 falls through to
    // the scan below and gives both Shift keys.
    for (const Pair& p : SIDES) {
        if (p.key == key && n < capacity)
            out[n++] = p.scancode;
    }
    if (n)
        return n;
    const auto& t = table();
    // Several keys can share a number, and they come out in ascending scancode order: 13 gives
    // Return, then keypad Enter.
    for (int s = 0; s < SDL_NUM_SCANCODES && n < capacity; ++s) {
        // Without the test for 0, key 0 would match every scancode that has no number.
        if (t[s] == key && key != 0)
            out[n++] = s;
    }
    return n;
}

} // namespace tolvane
