#pragma once

#include <cstdint>
#include <string>

namespace tolvane {

// How layer and font properties are written for scenarios: "%.9g" (nine
// significant digits, "inf"/"nan" with their sign), and the float truncated
// toward zero (saturated at the int range; NaN gives 0).
std::string formatPropertyFloat(float value);
int32_t truncatePropertyFloat(float value);

} // namespace tolvane
