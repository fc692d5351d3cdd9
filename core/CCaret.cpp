#include "core/CCaret.h"

#include "foundation/CSerializer.h"

#include <utility>

namespace tolvane {

namespace {

enum : uint32_t {
    KEY_STATUS = 1,
    KEY_PREVIOUS_STATUS = 2,
    KEY_FILE = 3,
    KEY_INDEX = 4,
    KEY_DEADLINE = 5, // read only
    KEY_RESERVED_TAGS = 6,
    KEY_BLOCK = 8,
};

// A transition or a wait without anything to wait for would come back with
// nothing that ends it: the transition's tween and the tween or callback
// that ends such a wait are not saved. A transition is stored as the mode
// it is (the status it returns to); the wait as a flagged wait (run, with
// the wait as the previous status).
void storedStatuses(const CCaret& caret, int32_t& status, int32_t& previous)
{
    if (caret.hasWaitCondition() || caret.status == STATUS_WAIT) {
        status = STATUS_RUN;
        previous = caret.status;
    } else if (caret.status == STATUS_TRANSITION || caret.status > STATUS_WAIT) {
        status = caret.previousStatus;
        previous = caret.previousStatus;
    } else {
        status = caret.status;
        previous = caret.previousStatus;
    }
}

} // namespace

CCaret::CCaret(std::string file, int32_t index) : file(std::move(file)), index(index) {}

namespace {

// The fields of CCaret in order: a field added there and not here stops the
// build, so that restart cannot forget it.
struct CaretFields : ISerializable {
    std::string file;
    int32_t index;
    uint32_t deadline;
    bool waitTime, waitTextTween, waitTextClearTween, waitSound;
    std::string waitSoundChannel;
    int32_t waitSoundHandle;
    bool waitVideo;
    std::string waitVideoLayer;
    std::deque<CScriptBlock> reservedTags;
    CScriptBlock block;
    STATUS status, previousStatus;
    uint32_t generation;
};
static_assert(sizeof(CaretFields) == sizeof(CCaret), "CCaret::restart must reset every field");

} // namespace

void CCaret::restart(std::string newFile, int32_t newIndex)
{
    file = std::move(newFile);
    index = newIndex;
    deadline = 0;
    waitTime = false;
    waitTextTween = false;
    waitTextClearTween = false;
    waitSound = false;
    waitSoundChannel.clear();
    waitSoundHandle = 0;
    waitVideo = false;
    waitVideoLayer.clear();
    reservedTags.clear();
    block = CScriptBlock();
    status = STATUS_RUN;
    previousStatus = STATUS_RUN;
    // The generation is the owner's to give (a restart is a new context).
}

void CCaret::clearWaitConditions()
{
    deadline = 0;
    waitTime = false;
    waitTextTween = false;
    waitTextClearTween = false;
    waitSound = false;
    waitVideo = false;
}

void CCaret::save(CSerializer& archive) const
{
    int32_t storedStatus = 0;
    int32_t storedPrevious = 0;
    storedStatuses(*this, storedStatus, storedPrevious);
    archive.writeInt32(storedStatus, KEY_STATUS);
    archive.writeInt32(storedPrevious, KEY_PREVIOUS_STATUS);
    archive.writeString(file, KEY_FILE);
    archive.writeInt32(index, KEY_INDEX);
    archive.writeInt32(static_cast<uint32_t>(reservedTags.size()), KEY_RESERVED_TAGS);
    for (const CScriptBlock& tag : reservedTags)
        archive.writeObject(tag, 0);
    archive.writeObject(block, KEY_BLOCK);
}

void CCaret::load(CSerializer& archive)
{
    int32_t value = status;
    archive.readInt32(value, KEY_STATUS);
    status = static_cast<STATUS>(value);
    value = previousStatus;
    archive.readInt32(value, KEY_PREVIOUS_STATUS);
    previousStatus = static_cast<STATUS>(value);
    archive.readString(file, KEY_FILE);
    archive.readInt32(index, KEY_INDEX);
    // Never written, so a sequential archive has no place for it.
    if (!archive.isSequential())
        archive.readInt32(deadline, KEY_DEADLINE);
    uint32_t count = 0;
    if (!archive.readInt32(count, KEY_RESERVED_TAGS)) {
        reservedTags.clear();
        // Each tag takes bytes of its own, so a forged count ends with the data.
        for (uint32_t i = 0; i < count; ++i) {
            CScriptBlock tag;
            if (archive.readObject(tag, 0))
                break;
            reservedTags.push_back(std::move(tag));
        }
    }
    archive.readObject(block, KEY_BLOCK);

    // Files written before transitions and empty waits were stored as modes
    // and flagged waits may still hold them: read them the same way.
    if (status == STATUS_TRANSITION)
        status = previousStatus;
    if (status == STATUS_TRANSITION || (status == STATUS_WAIT && deadline == 0)) {
        previousStatus = status;
        status = STATUS_RUN;
    }
}

} // namespace tolvane
