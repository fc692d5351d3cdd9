#pragma once

#include "graphics/CLayer.h"

#include <cstdint>
#include <map>
#include <memory>

namespace tolvane {

// A layer that shows one of its frame layers by the time elapsed since its
// run began, optionally looping. An empty frame marks the end of a run.
class CAnimationLayer : public CLayer {
public:
    using FrameMap = std::map<int32_t, std::shared_ptr<IDisplayObject>>;

    explicit CAnimationLayer(std::shared_ptr<IGraphicsRenderer> renderer);

    std::unique_ptr<IDisplayObject> clone(bool copyState) const override;
    // Those of the frame at time 0 (0, or the own left and top, without one).
    float getWidth() const override;
    float getHeight() const override;
    float getRight() const override;
    float getBottom() const override;
    // Advances first unless a content change is already pending, so that a
    // frame change reaches the stage's power saving.
    int32_t getChangeFlags() const override;

    // Starts over with first at time 0 and an endless loop.
    virtual void setFrames(std::shared_ptr<IDisplayObject> first);
    // A frame shown from time ms on (time 0 is ignored); null marks the end
    // of a run at that time.
    virtual void addFrame(std::shared_ptr<IDisplayObject> frame, int time);
    virtual bool hasNextFrame() const;
    // Further runs after the current one; -1 is endless.
    virtual void setLoopCount(int count) { m_loopCount = count; }
    virtual FrameMap& getFrames() { return m_frames; }
    // Moves to the frame due now on the engine clock.
    virtual void advance();

    // The frame shown now; null when there is none.
    std::shared_ptr<IDisplayObject> getCurrentFrame() const;
    uint32_t getStartTime() const { return m_startTime; }
    int32_t getCurrentTime() const { return m_currentTime; }
    int32_t getLoopCount() const { return m_loopCount; }

protected:
    void advanceAt(uint32_t now);

    FrameMap m_frames;
    uint32_t m_startTime = 0;
    int32_t m_currentTime = 0;
    int32_t m_loopCount = -1;
};

} // namespace tolvane
