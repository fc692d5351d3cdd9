#pragma once

#include "platform/IClock.h"
#include "graphics/Easing.h"
#include "graphics/ITween.h"

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <type_traits>

namespace tolvane {

// Moves one value of type T (int or float) from `from` to `to` over
// `duration` milliseconds after `delay`, handing every new value to the
// setter. The configuration fields are set by whoever makes the tween,
// before it is registered; from then on the registry owns it.
template <typename T>
class TTween : public ITween {
    static_assert(std::is_same_v<T, int> || std::is_same_v<T, float>, "TTween is made over int or float");

public:
    using Setter = std::function<void(T)>;

    TTween(Setter setter, T from, T to, uint32_t duration, uint32_t delay)
        : from(from), to(to), duration(duration), delay(delay), m_setter(std::move(setter))
    {
    }

    bool update(uint32_t now) override
    {
        if (finished)
            return true;
        if (startTime == 0) {
            startTime = now + delay;
            endTime = startTime + duration;
        }
        // A setter may finish or stop this very tween (a callback that
        // flips the stage, Lua deleting a layer); it then ends here and the
        // registry deletes it after this update.
        if (clockDiff(now, startTime) <= 0) {
            set(from);
            return finished;
        }
        if (clockDiff(now, endTime) >= 0) {
            if (loopCount == 0 && yoyoCount == 0) {
                set(to);
                end();
                return true;
            }
            // An overshoot of less than one pass is carried into the next.
            uint32_t over = now - endTime;
            uint32_t carry = over < duration ? over : 0;
            startTime = now + loopDelay - carry;
            endTime = startTime + duration;
            if (loopCount != 0) {
                if (loopCount != -1)
                    --loopCount;
            } else {
                if (yoyoCount != -1)
                    --yoyoCount;
                std::swap(from, to);
                reversed = !reversed;
            }
            if (clockDiff(now, startTime) <= 0) {
                set(from);
                return finished;
            }
        }
        double t = static_cast<double>(now - startTime);
        set(easeValue(ease, t, from, to - from, static_cast<double>(duration), amplitude, period));
        return finished;
    }

    void stop() override { finished = true; }

    void finish() override
    {
        if (finished || m_finishing)
            return;
        m_finishing = true;
        // With an odd number of turns left the tween would end at from.
        set(yoyoCount > 0 && yoyoCount % 2 == 1 ? from : to);
        end();
    }

    void setFinishCallback(std::function<void()> callback) { m_finishCallback = std::move(callback); }

    int32_t ease = EASE_LINEAR;
    double amplitude = 0;
    double period = 0;
    double from;
    double to;
    uint32_t duration;
    uint32_t delay;
    uint32_t startTime = 0;
    uint32_t endTime = 0;
    int32_t loopCount = 0;
    int32_t yoyoCount = 0;
    uint32_t loopDelay = 0;
    bool reversed = false;
    bool finished = false;

private:
    void set(double value)
    {
        if (!m_setter)
            return;
        if constexpr (std::is_same_v<T, int>) {
            // Truncation toward zero, kept inside int for wild curve values.
            if (std::isnan(value))
                value = from;
            value = std::trunc(value);
            value = std::fmax(value, static_cast<double>(std::numeric_limits<int>::min()));
            value = std::fmin(value, static_cast<double>(std::numeric_limits<int>::max()));
            m_setter(static_cast<int>(value));
        } else {
            m_setter(static_cast<float>(value));
        }
    }

    // The callback runs once, also when the final setter call already
    // finished the tween from inside.
    void end()
    {
        if (finished)
            return;
        finished = true;
        if (m_finishCallback)
            m_finishCallback();
    }

    Setter m_setter;
    std::function<void()> m_finishCallback;
    bool m_finishing = false;
};

} // namespace tolvane
