#pragma once

namespace tolvane {

// The easing curves shared by layer, text and sound tweens: 0 (and every
// number outside 1..30) is linear, 1 "easein_quad" ... 30 "easeinout_bounce".
// t elapsed, b start, c change, d duration; amplitude and period 0 select the
// defaults of the back and elastic curves.
double easeValue(int ease, double t, double b, double c, double d, double amplitude, double period);

} // namespace tolvane
