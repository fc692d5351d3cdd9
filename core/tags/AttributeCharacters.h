#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tolvane {

// The characters of an attribute value in the charset, each as its bytes;
// a lead byte whose trail bytes the value cuts off stands alone with what
// is left of them.
std::vector<std::string> splitAttributeCharacters(std::string_view text, int charset);

} // namespace tolvane
