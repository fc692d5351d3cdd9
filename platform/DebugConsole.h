#pragma once

#include <functional>
#include <string_view>

namespace tolvane {

// The debug console of the engine: the process's standard error, in UTF-8.
void writeDebugConsole(std::string_view utf8);

// Sends what the console would show to sink instead (tests); an empty
// function gives the console back.
void setDebugConsoleSink(std::function<void(std::string_view)> sink);

} // namespace tolvane
