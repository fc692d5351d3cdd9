#pragma once

#include <map>
#include <string>

namespace tolvane {

// Options begin with '/' or '-' and take the next word as their value
// unless another option follows; other words are keyed by their position
// ("0", "1", ...). Values may be quoted with '"' or '\''. Only the blank
// separates words. A repeated key keeps its last value.
void parseCommandLine(const char* text, std::map<std::string, std::string>& arguments);

} // namespace tolvane
