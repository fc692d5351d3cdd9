/*
 * Clips the source to the frame and the destination to its area, independently, so cutting one
 * does not rescale the other. A true result means nothing is left to show.
 */
#include "platform/PresentAreas.h"

#include <algorithm>

namespace tolvane {

namespace {

bool limit(const PresentArea* given, int width, int height, PresentArea& out)
{
    if (!given) {
        out = PresentArea{0, 0, width, height};
        return width < 1 || height < 1;
    }
    // 64-bit sums keep x + width from overflowing int. With x -10, width 50 and a limit of 30,
    // left is 0 and right is 30.
    long long left = std::max<long long>(given->x, 0);
    long long top = std::max<long long>(given->y, 0);
    long long right = std::min<long long>(static_cast<long long>(given->x) + given->width, width);
    long long bottom = std::min<long long>(static_cast<long long>(given->y) + given->height, height);
    if (right <= left || bottom <= top)
        return true;
    out = PresentArea{static_cast<int>(left), static_cast<int>(top), static_cast<int>(right - left),
                      static_cast<int>(bottom - top)};
    return false;
}

} // namespace

bool limitPresentAreas(int frameWidth, int frameHeight, int areaWidth, int areaHeight, const PresentArea* source,
                       const PresentArea* destination, PresentArea& limitedSource, PresentArea& limitedDestination)
{
    // An empty source returns before the destination output is written.
    if (limit(source, frameWidth, frameHeight, limitedSource))
        return true;
    return limit(destination, areaWidth, areaHeight, limitedDestination);
}

} // namespace tolvane
