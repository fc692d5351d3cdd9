#pragma once

#include <string>

namespace tolvane {

// The desktop's clipboard as text (UTF-8). It needs the video subsystem
// running; without it nothing is written and nothing read.
void writeClipboardText(const std::string& utf8);
std::string readClipboardText();

} // namespace tolvane
