#pragma once

#include <cstdint>

namespace tolvane {

// Anything the tween registry can run.
class ITween {
public:
    virtual ~ITween() = default;
    // Advances to now (engine milliseconds); true when the tween has ended.
    virtual bool update(uint32_t now) = 0;
    // Ends where it is: no final value, no finish callback.
    virtual void stop() = 0;
    // Jumps to the final value, ends and runs the finish callback.
    virtual void finish() = 0;
};

} // namespace tolvane
