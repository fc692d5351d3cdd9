#pragma once

#include "shell/CFps.h"

#include <memory>

namespace tolvane {

// The frame loop: every waiting message is handled first, one per pass;
// whenever none is waiting one paced frame runs (update, then draw unless
// the pacer found the frame late).
class CGameApplication {
public:
    CGameApplication() : m_fps(std::make_shared<CFps>()) {}
    virtual ~CGameApplication() = default;

    // Returns 0 when WM_QUIT arrives.
    virtual int run();
    virtual void update() {}
    virtual void draw() {}

    const std::shared_ptr<CFps>& getFps() const { return m_fps; }

protected:
    std::shared_ptr<CFps> m_fps;
};

} // namespace tolvane
