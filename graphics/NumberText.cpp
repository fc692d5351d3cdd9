#include "graphics/NumberText.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace tolvane {

// Both directions go through the C locale's forms whatever the process
// locale is: a decimal comma must never reach a scenario variable.
std::string formatPropertyFloat(float value)
{
    if (std::isnan(value))
        return std::signbit(value) ? "-nan" : "nan";
    if (std::isinf(value))
        return value < 0 ? "-inf" : "inf";
    char text[48];
    auto result = std::to_chars(text, text + sizeof text, static_cast<double>(value), std::chars_format::general, 9);
    return std::string(text, result.ptr);
}

int32_t truncatePropertyFloat(float value)
{
    if (std::isnan(value))
        return 0;
    if (value <= -2147483648.0f)
        return INT32_MIN;
    if (value >= 2147483648.0f)
        return INT32_MAX;
    return static_cast<int32_t>(value);
}

float parsePropertyFloat(const std::string& text)
{
    const char* p = text.c_str();
    const char* end = p + text.size();
    while (p < end && (*p == ' ' || (*p >= '\t' && *p <= '\r')))
        ++p;
    bool negative = false;
    if (p < end && (*p == '+' || *p == '-')) {
        negative = *p == '-';
        ++p;
    }
    if (p < end && (*p == '+' || *p == '-'))
        return 0; // a second sign: nothing converts
    double value = 0;
    std::from_chars_result result;
    if (end - p > 2 && p[0] == '0' && (p[1] == 'x' || p[1] == 'X') &&
        std::from_chars(p + 2, end, value, std::chars_format::hex).ec != std::errc::invalid_argument)
        result = std::from_chars(p + 2, end, value, std::chars_format::hex);
    else
        result = std::from_chars(p, end, value, std::chars_format::general);
    if (result.ec == std::errc::result_out_of_range) {
        // from_chars leaves the value alone; atof gives HUGE_VAL or a
        // denormal-to-zero result. Tell them apart by the exponent's sign.
        bool tiny = false;
        for (const char* q = p; q < result.ptr; ++q)
            if ((*q == 'e' || *q == 'E') && q + 1 < result.ptr && q[1] == '-')
                tiny = true;
        value = tiny ? 0.0 : std::numeric_limits<double>::infinity();
    } else if (result.ec != std::errc()) {
        value = 0;
    }
    if (negative)
        value = -value;
    if (std::isfinite(value) && std::fabs(value) > std::numeric_limits<float>::max())
        return value < 0 ? -std::numeric_limits<float>::infinity() : std::numeric_limits<float>::infinity();
    return static_cast<float>(value);
}

} // namespace tolvane
