#pragma once

#include <cstdint>
#include <string>

namespace tolvane {

// How layer and font properties are written for scenarios: "%.9g" (nine
// significant digits, "inf"/"nan" with their sign), and the float truncated
// toward zero (saturated at the int range; NaN gives 0).
std::string formatPropertyFloat(float value);
int32_t truncatePropertyFloat(float value);

// How scenario attributes are read as numbers: atof in the C locale
// (leading blanks, sign, digits, point, exponent, "inf", "nan"; reading
// stops at the first other character; no digits give 0), rounded to float
// with values beyond the float range becoming infinite.
float parsePropertyFloat(const std::string& text);

} // namespace tolvane
