#pragma once

#include <cstdint>
#include <string>

namespace tolvane {

// Starts and stops the SDL subsystems the engine uses. Without a display
// (no DISPLAY or WAYLAND_DISPLAY, as in CI) video runs on SDL's dummy
// driver, and audio falls back to the dummy driver when no device opens.
class CSdlRuntime {
public:
    enum Subsystem : uint32_t {
        VIDEO = 1,
        AUDIO = 2,
        TIMER = 4,
        JOYSTICK = 8,
        EVENTS = 16,
    };

    // Returns true on failure (see lastError). Each successful start is
    // matched by one stop.
    static bool start(uint32_t subsystems);
    static void stop(uint32_t subsystems);

    // The video and audio drivers in use ("" when not started).
    static std::string videoDriver();
    static std::string audioDriver();
    static std::string lastError();
};

} // namespace tolvane
