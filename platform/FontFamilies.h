#pragma once

#include <set>
#include <string>

namespace tolvane {

// The family names (UTF-8) of the installed TrueType faces that cover
// Japanese; with monospace only the fixed-pitch ones. Ordered by bytes.
std::set<std::string> listJapaneseFontFamilies(bool monospace);

} // namespace tolvane
