#pragma once

#include "platform/IFramePresenter.h"

namespace tolvane {

// Limits the source area to the frame and the destination area to the
// drawable area (null means the whole); true when either becomes empty.
bool limitPresentAreas(int frameWidth, int frameHeight, int areaWidth, int areaHeight, const PresentArea* source,
                       const PresentArea* destination, PresentArea& limitedSource, PresentArea& limitedDestination);

} // namespace tolvane
