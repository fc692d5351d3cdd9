#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tolvane {

// What a process that is still running reports as its exit code.
inline constexpr int32_t PROCESS_STILL_ACTIVE = 259;

// Words of a parameter text: blanks separate, single or double quotes group
// (the quotes are dropped), nothing else is special. No shell ever sees it.
std::vector<std::string> splitArguments(const std::string& text);

// Starts arguments[0] (looked up in PATH when it has no '/') with the whole
// vector as its arguments, without a shell. A file that cannot be run as a
// program but exists is handed to the desktop's opener ("xdg-open").
// With wait, exitCode is the exit code once it ended (128 + the signal when
// a signal ended it); without, its code when it already ended, else
// PROCESS_STILL_ACTIVE, and the process is reaped in the background.
// True when nothing was started (exitCode is then 0).
bool spawnProcess(const std::vector<std::string>& arguments, bool wait, int32_t& exitCode);

} // namespace tolvane
