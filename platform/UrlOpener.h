#pragma once

#include <string>

namespace tolvane {

// Hands a URL or file name to the desktop's opener (xdg-open) as a single
// argument of its own, never through a shell, and does not wait for it. A
// name beginning with '-' would read as an option and is refused. True on
// failure (refused, or the opener could not be started).
bool openUrl(const std::string& url);

} // namespace tolvane
