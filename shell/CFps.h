#pragma once

#include <cstdint>

namespace tolvane {

// Paces the frame loop at 60 frames per second on the engine clock: sleeps
// until the frame's slot, carries fractions of a millisecond on, and marks
// a late frame so that its draw is skipped while its update still runs.
class CFps {
public:
    CFps() = default;
    virtual ~CFps() = default;

    void wait();

    int framesPerSecond = 60;
    float interval = 1000.0f / 60.0f;
    // The start of the last wait (or its end after a sleep): the frame's time.
    uint32_t frameTime = 0;
    // Where the current frame's elapsed time is measured from; 0 unstarted.
    uint32_t mark = 0;
    float carry = 0.0f;
    bool skipDraw = false;
    // Set from outside: waits return at once.
    bool noWait = false;
};

} // namespace tolvane
