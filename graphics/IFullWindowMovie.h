#pragma once

#include "foundation/TRect.h"

namespace tolvane {

class ISurface;

// The full-window movie as the stage sees it: while one is open the stage
// draws nothing of its layer tree, only the movie's picture on black.
// Declared here because the movie player lives with sound and video, above
// this folder.
class IFullWindowMovie {
public:
    virtual ~IFullWindowMovie() = default;
    virtual bool isMovieOpen() const = 0;
    // Puts the newest picture into target (reallocated to its size) and
    // where it goes in the window into place; true when target changed.
    virtual bool updateMoviePicture(ISurface& target, TRect<int>& place) = 0;
};

} // namespace tolvane
