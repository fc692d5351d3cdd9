#pragma once

#include "foundation/CBlockList.h"

#include <string>
#include <unordered_map>
#include <vector>

namespace tolvane {

// What a parse made, one line each: every block as its index, its line, its
// name and its attributes in order (key="value"), then every label as
// "*" name and the index it points at (by index, then name). Names, keys and
// values show backslash, double quote, tab, CR and LF as \\ \" \t \r \n and
// other control bytes as \xHH; the charset keeps multibyte characters whole.
std::string dumpScenario(const CBlockList& blocks,
                         const std::unordered_map<std::string, int>& labels, int charset);

} // namespace tolvane
