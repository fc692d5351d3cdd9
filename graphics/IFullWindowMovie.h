#pragma once

namespace tolvane {

// The full-window movie as the stage sees it: while one is open the stage
// draws nothing of its layer tree. Declared here because the movie player
// lives with sound and video, above this folder.
class IFullWindowMovie {
public:
    virtual ~IFullWindowMovie() = default;
    virtual bool isMovieOpen() const = 0;
};

} // namespace tolvane
