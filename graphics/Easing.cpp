/*
 * Computes an animated value at time t for an easing curve chosen by number, going from b at t = 0
 * to b + c at t = d. easeValue holds the formulas; the bounce curves are built from bounceOut, and
 * the elastic ones take their height and phase shift from elasticShape. Nothing is kept between
 * calls. t is not clamped, so the curves expect it within 0..d, with d above 0.
 */
#include "graphics/Easing.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace tolvane {

namespace {

// The curves' constants are single-precision values widened to double.
const double PI = static_cast<float>(3.14159265358979323846);
const double HALF_PI = static_cast<float>(3.14159265358979323846 / 2);
const double TWO_PI = static_cast<float>(2 * 3.14159265358979323846);
const double BACK_S = static_cast<float>(1.70158);
const double BACK_INOUT = static_cast<float>(1.525);
const double ELASTIC_P = static_cast<float>(0.3);
const double ELASTIC_INOUT_P = static_cast<float>(0.45);

double bounceOut(double t, double b, double c, double d)
{
    const double k1 = static_cast<float>(1 / 2.75);
    const double k2 = static_cast<float>(2 / 2.75);
    const double k25 = static_cast<float>(2.5 / 2.75);
    const double m15 = static_cast<float>(1.5 / 2.75);
    const double m225 = static_cast<float>(2.25 / 2.75);
    const double m2625 = static_cast<float>(2.625 / 2.75);
    // Four parabolas of equal steepness, the last three centred on m15, m225 and m2625. Halfway, u
    // = 0.5 falls in the second: 0.5 - 0.5455 = -0.0455, and 7.5625 * 0.00207 + 0.75 gives 0.7656
    // of c.
    double u = t / d;
    if (u < k1)
        return c * (7.5625 * u * u) + b;
    if (u < k2) {
        u -= m15;
        return c * (7.5625 * u * u + 0.75) + b;
    }
    if (u < k25) {
        u -= m225;
        return c * (7.5625 * u * u + 0.9375) + b;
    }
    u -= m2625;
    return c * (7.5625 * u * u + 0.984375) + b;
}

// a and q of the elastic curves.
void elasticShape(double c, double amplitude, double p, double& a, double& q)
{
    // The amplitude is compared with the change itself: compared with the
    // change cut to an integer, a change just above the amplitude gave asin
    // a ratio beyond 1 (NaN).
    if (amplitude == 0 || std::fabs(c) > amplitude) {
        // Also taken for an amplitude smaller than the change: the wave then has the change as its
        // height and a quarter period as its shift.
        a = c;
        q = p / 4;
    } else {
        a = amplitude;
        // This shift makes a * sin(q * TWO_PI / p) equal c, so the wave meets the curve's end: c =
        // 50 and a = 100 give asin(0.5) and a shift of p / 12.
        q = p / TWO_PI * std::asin(std::clamp(c / a, -1.0, 1.0));
    }
}

} // namespace

double easeValue(int ease, double t, double b, double c, double d, double amplitude, double period)
{
    // The back curves read amplitude as their overshoot.
    const double s = amplitude == 0 ? BACK_S : amplitude;
    double u, v;
    switch (ease) {
    case EASE_IN_QUAD:
        u = t / d;
        return c * u * u + b;
    case EASE_OUT_QUAD:
        u = t / d;
        return -c * u * (u - 2) + b;
    case EASE_INOUT_QUAD:
        // u runs from 0 to 2 and the formula changes at the middle: at t = 0.75 * d, u = 1.5 and v
        // = 0.5, which gives 0.875 of c.
        u = t / (d / 2);
        if (u < 1)
            return c / 2 * u * u + b;
        v = u - 1;
        return -c / 2 * (v * (v - 2) - 1) + b;
    case EASE_IN_CUBIC:
        u = t / d;
        return c * u * u * u + b;
    case EASE_OUT_CUBIC:
        // v runs from -1 to 0, so its cube plus 1 runs from 0 to 1: halfway, -0.125 + 1 = 0.875 of
        // c.
        v = t / d - 1;
        return c * (v * v * v + 1) + b;
    case EASE_INOUT_CUBIC:
        u = t / (d / 2);
        if (u < 1)
            return c / 2 * u * u * u + b;
        v = u - 2;
        return c / 2 * (v * v * v + 2) + b;
    case EASE_IN_QUART:
        u = t / d;
        return c * u * u * u * u + b;
    case EASE_OUT_QUART:
        v = t / d - 1;
        return -c * (v * v * v * v - 1) + b;
    case EASE_INOUT_QUART:
        u = t / (d / 2);
        if (u < 1)
            return c / 2 * u * u * u * u + b;
        v = u - 2;
        return -c / 2 * (v * v * v * v - 2) + b;
    case EASE_IN_QUINT:
        u = t / d;
        return c * u * u * u * u * u + b;
    case EASE_OUT_QUINT:
        v = t / d - 1;
        return c * (v * v * v * v * v + 1) + b;
    case EASE_INOUT_QUINT:
        u = t / (d / 2);
        if (u < 1)
            return c / 2 * u * u * u * u * u + b;
        v = u - 2;
        return c / 2 * (v * v * v * v * v + 2) + b;
    case EASE_IN_EXPO:
        // At t = 0 the power is still 2^-10, so without the test the curve would start c / 1024
        // away from b; the out curve has the same gap at its end.
        return t == 0 ? b : c * std::pow(2.0, 10 * (t / d - 1)) + b;
    case EASE_OUT_EXPO:
        return t == d ? b + c : c * (1 - std::pow(2.0, -10 * t / d)) + b;
    case EASE_INOUT_EXPO:
        if (t == 0)
            return b;
        if (t == d)
            return b + c;
        u = t / (d / 2);
        if (u < 1)
            return c / 2 * std::pow(2.0, 10 * (u - 1)) + b;
        return c / 2 * (2 - std::pow(2.0, -10 * (u - 1))) + b;
    case EASE_IN_CIRC:
        u = t / d;
        // Past t = d the root of a negative number would give NaN.
        return -c * (std::sqrt(1 - u * u) - 1) + b;
    case EASE_OUT_CIRC:
        v = t / d - 1;
        return c * std::sqrt(1 - v * v) + b;
    case EASE_INOUT_CIRC:
        u = t / (d / 2);
        if (u < 1)
            return -c / 2 * (std::sqrt(1 - u * u) - 1) + b;
        v = u - 2;
        return c / 2 * (std::sqrt(1 - v * v) + 1) + b;
    case EASE_IN_SINE:
        return -c * std::cos(t / d * HALF_PI) + c + b;
    case EASE_OUT_SINE:
        return c * std::sin(t / d * HALF_PI) + b;
    case EASE_INOUT_SINE:
        return -c / 2 * (std::cos(PI * t / d) - 1) + b;
    case EASE_IN_BACK:
        u = t / d;
        // Moves backwards first: with the default s, t = d / 2 gives 0.25 * (1.3508 - 1.7016),
        // about -0.088 of c.
        return c * u * u * ((s + 1) * u - s) + b;
    case EASE_OUT_BACK:
        v = t / d - 1;
        return c * (v * v * ((s + 1) * v + s) + 1) + b;
    case EASE_INOUT_BACK: {
        const double s2 = s * BACK_INOUT;
        u = t / (d / 2);
        if (u < 1)
            return c / 2 * (u * u * ((s2 + 1) * u - s2)) + b;
        v = u - 2;
        return c / 2 * (v * v * ((s2 + 1) * v + s2) + 2) + b;
    }
    case EASE_IN_ELASTIC:
    case EASE_OUT_ELASTIC: {
        if (t == 0)
            return b;
        u = t / d;
        if (u == 1)
            return b + c;
        // The period is in the unit of t: by default 300 for d = 1000.
        const double p = period == 0 ? d * ELASTIC_P : period;
        double a, q;
        elasticShape(c, amplitude, p, a, q);
        if (ease == EASE_IN_ELASTIC) {
            v = u - 1;
            return b - a * std::pow(2.0, 10 * v) * std::sin((v * d - q) * TWO_PI / p);
        }
        return a * std::pow(2.0, -10 * u) * std::sin((u * d - q) * TWO_PI / p) + c + b;
    }
    case EASE_INOUT_ELASTIC: {
        if (t == 0)
            return b;
        u = t / (d / 2);
        if (u == 2)
            return b + c;
        const double p = period == 0 ? d * ELASTIC_INOUT_P : period;
        double a, q;
        elasticShape(c, amplitude, p, a, q);
        // v runs from -1 to 1; the two halves meet at v = 0, where both formulas give b + c / 2.
        v = u - 1;
        if (u < 1)
            return b - 0.5 * a * std::pow(2.0, 10 * v) * std::sin((v * d - q) * TWO_PI / p);
        return a * std::pow(2.0, -10 * v) * std::sin((v * d - q) * TWO_PI / p) * 0.5 + c + b;
    }
    case EASE_IN_BOUNCE:
        return c - bounceOut(d - t, 0, c, d) + b;
    case EASE_OUT_BOUNCE:
        return bounceOut(t, b, c, d);
    case EASE_INOUT_BOUNCE:
        // Each half is a whole bounce at double speed and half height: at t = d / 4, (1 - 0.7656)
        // * 0.5 gives 0.117 of c.
        if (t < d / 2)
            return (c - bounceOut(d - 2 * t, 0, c, d)) * 0.5 + b;
        return bounceOut(2 * t - d, 0, c, d) * 0.5 + c * 0.5 + b;
    default:
        // EASE_LINEAR has no case of its own and lands here.
        return c * t / d + b;
    }
}

} // namespace tolvane
