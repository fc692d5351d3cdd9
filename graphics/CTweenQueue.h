#pragma once

#include "graphics/ITween.h"

#include <deque>
#include <memory>

namespace tolvane {

// Tweens run one after another; the queue owns them and is registered as
// one tween. The next tween starts in the frame its predecessor ended.
class CTweenQueue : public ITween {
public:
    // Takes ownership; a null tween is ignored.
    void push(ITween* tween);

    bool update(uint32_t now) override;
    void stop() override;
    void finish() override;

    bool empty() const { return m_tweens.empty(); }

private:
    void stopAll();
    void finishAll();

    std::deque<std::unique_ptr<ITween>> m_tweens;
    // A stop or finish asked for while the first tween updates (from its
    // setter or callback) waits until that update has returned.
    enum : int { REQUEST_NONE, REQUEST_STOP, REQUEST_FINISH };
    bool m_updating = false;
    int m_request = REQUEST_NONE;
};

} // namespace tolvane
