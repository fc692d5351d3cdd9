#pragma once

namespace tolvane {

// The curves by number, as tags and archives carry them: "easein_quad" is
// EASE_IN_QUAD and so on.
enum EASE : int {
    EASE_LINEAR = 0,
    EASE_IN_QUAD = 1,
    EASE_OUT_QUAD = 2,
    EASE_INOUT_QUAD = 3,
    EASE_IN_CUBIC = 4,
    EASE_OUT_CUBIC = 5,
    EASE_INOUT_CUBIC = 6,
    EASE_IN_QUART = 7,
    EASE_OUT_QUART = 8,
    EASE_INOUT_QUART = 9,
    EASE_IN_QUINT = 10,
    EASE_OUT_QUINT = 11,
    EASE_INOUT_QUINT = 12,
    EASE_IN_EXPO = 13,
    EASE_OUT_EXPO = 14,
    EASE_INOUT_EXPO = 15,
    EASE_IN_CIRC = 16,
    EASE_OUT_CIRC = 17,
    EASE_INOUT_CIRC = 18,
    EASE_IN_SINE = 19,
    EASE_OUT_SINE = 20,
    EASE_INOUT_SINE = 21,
    EASE_IN_BACK = 22,
    EASE_OUT_BACK = 23,
    EASE_INOUT_BACK = 24,
    EASE_IN_ELASTIC = 25,
    EASE_OUT_ELASTIC = 26,
    EASE_INOUT_ELASTIC = 27,
    EASE_IN_BOUNCE = 28,
    EASE_OUT_BOUNCE = 29,
    EASE_INOUT_BOUNCE = 30,
};

// The easing curves shared by layer, text and sound tweens: 0 (and every
// number outside 1..30) is linear, 1 "easein_quad" ... 30 "easeinout_bounce".
// t elapsed, b start, c change, d duration; amplitude and period 0 select the
// defaults of the back and elastic curves.
double easeValue(int ease, double t, double b, double c, double d, double amplitude, double period);

} // namespace tolvane
