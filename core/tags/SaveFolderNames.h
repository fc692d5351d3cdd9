#pragma once

#include <string>

namespace tolvane {

// True when a name a scenario gives for a file below the save folder would
// leave that folder: an absolute path, a drive or alias prefix, or a ".."
// part. The tags that write pictures there refuse such names.
bool leavesFolder(const std::string& name, int charset);

} // namespace tolvane
