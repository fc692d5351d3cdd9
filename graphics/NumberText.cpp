#include "graphics/NumberText.h"

#include <cmath>
#include <cstdio>

namespace tolvane {

std::string formatPropertyFloat(float value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.*g", 9, static_cast<double>(value));
    return text;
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

} // namespace tolvane
