#pragma once

#include <string>

namespace tolvane {

// The partner of an intro file: "bgm/town_a.ogg" -> "bgm/town_b.ogg"; "" when
// the name's stem does not end in "_a" (case counts).
std::string loopPartName(const std::string& name);

} // namespace tolvane
