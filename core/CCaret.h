#pragma once

#include "foundation/CScriptBlock.h"
#include "foundation/ISerializable.h"

#include <cstdint>
#include <deque>
#include <string>

namespace tolvane {

// What the runner is doing. Any 32-bit value can be stored (Lua can set
// 10-12 or anything else); only these have names.
enum STATUS : int32_t {
    STATUS_RUN = 0,
    STATUS_CLICK_WAIT = 1,
    STATUS_TRANSITION = 2,
    STATUS_STOP = 3,
    STATUS_WAIT = 4,
    STATUS_HIDE = 5,
    STATUS_BACKLOG = 6,
    STATUS_VIDEO = 7,
    STATUS_HTTP = 8,
    STATUS_DIALOG = 9,
    STATUS_LOCKED = 13,
    STATUS_EXIT = 14,
};

// The execution context: where the scenario stands, what the runner is
// doing there and what a wait waits for. The core holds one; copies of it
// form the call stack and go into save data.
class CCaret : public ISerializable {
public:
    CCaret() = default;
    CCaret(std::string file, int32_t index);

    // Becomes what CCaret(file, index) makes, keeping the storage it has:
    // a jump makes no new context.
    void restart(std::string file, int32_t index);

    // The context's own status change: no entry actions.
    void setStatus(STATUS s)
    {
        previousStatus = status;
        status = s;
    }
    // Any of the four wait flags or the video wait.
    bool hasWaitCondition() const { return waitTime || waitTextTween || waitTextClearTween || waitSound || waitVideo; }
    void clearWaitConditions();

    // Waits and modes are never stored as such: a restored context runs,
    // waits for a click or stands stopped (see the source).
    void save(CSerializer& archive) const override;
    void load(CSerializer& archive) override;

    std::string file;
    int32_t index = 0;
    // Engine milliseconds at which a timed wait ends; 0 none.
    uint32_t deadline = 0;
    bool waitTime = false;
    bool waitTextTween = false;
    bool waitTextClearTween = false;
    bool waitSound = false;
    std::string waitSoundChannel;
    int32_t waitSoundHandle = 0;
    bool waitVideo = false;
    std::string waitVideoLayer;
    // Run before the next block of the file, oldest first.
    std::deque<CScriptBlock> reservedTags;
    // The block last dispatched from the file (set when the play state is
    // saved; the restore checks the position with it).
    CScriptBlock block;
    STATUS status = STATUS_RUN;
    STATUS previousStatus = STATUS_RUN;
    // Which replacement made this context (never stored): a copy on the
    // call stack keeps it, so a return brings the caller's back.
    uint32_t generation = 0;
};

} // namespace tolvane
