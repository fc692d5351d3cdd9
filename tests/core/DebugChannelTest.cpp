// The log over the debug channel, against our debugger peer process.

#include "tests/core/CoreTestSupport.h"
#include "tests/foundation/ChildProcess.h"
#include "tests/platform/IpcTestObjects.h"

#include <gtest/gtest.h>

#include <chrono>

using namespace coretest;
using namespace ipctest;

namespace {

using Clock = std::chrono::steady_clock;

// The name goes into the services before openDebugChannel runs, so the channel is made on the
// objects the test set up under that name. Debug mode 2 is the one that opens a channel, and level
// 3 lets a log(3, ...) line through.
struct ChannelFixture : CoreFixture {
    explicit ChannelFixture(const std::string& channel)
        : CoreFixture({{"ini.DebugMode", int32_t(2)}, {"ini.DebugLevel", int32_t(3)}})
    {
        services->channelName = channel;
        core->debugMode = 2;
        core->debugLevel = 3;
        core->openDebugChannel();
    }
};

// Frames until the channel has nothing waiting.
bool runFramesUntilDelivered(CTolvane& core)
{
    // A peer that stops answering ends the loop with false after ten seconds instead of hanging
    // the test run.
    auto deadline = Clock::now() + std::chrono::seconds(10);
    // An empty queue is not enough: the last message may have left it and still be waiting for its
    // reply.
    while (core.debugChannel->isAwaitingReply() || core.debugChannel->getQueueLength() > 0) {
        if (Clock::now() > deadline)
            return false;
        core.flushDebugChannel();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

TEST(CoreDebugChannel, AFramesLinesArriveTogetherInOrderAndExitComesLast)
{
    std::string name = uniqueName("core");
    Cleanup cleanup;
    cleanup.addChannel(name);
    testproc::ChildProcess peer(
        {TOLVANE_DEBUG_PEER, "--name", name, "--size", "4096", "--verbose", "--timeout", "10000"});
    // The channel may be opened once the peer says it is ready. With no objects under the name, as
    // in the "absent" test below, it would come up unusable.
    ASSERT_TRUE(peer.waitForOutput(
        [](const std::string& out) { return out.find("--- ready") != std::string::npos; }));
    {
        ChannelFixture f(name);
        ASSERT_TRUE(f.core->debugChannel->isUsable());
        EXPECT_EQ(f.services->made.back(), "debugChannel");
        // Opening again keeps the channel.
        auto channel = f.core->debugChannel;
        f.core->openDebugChannel();
        EXPECT_EQ(f.core->debugChannel, channel);

        // Two lines before one flush must travel as one request. "third" is logged after that
        // request is answered, so it makes a second one.
        f.core->log(1, "first %d", 1);
        f.core->log(2, "second");
        f.core->flushDebugChannel();
        ASSERT_TRUE(runFramesUntilDelivered(*f.core));
        f.core->log(3, "third");
        f.core->flushDebugChannel();
        ASSERT_TRUE(runFramesUntilDelivered(*f.core));
    }
    // Leaving the block destroys the core, and that sends EXIT. The peer can end with 0 only after
    // it, so the wait stands outside the block.
    EXPECT_EQ(peer.wait(), 0);
    // The sizes count one byte more than the text: "first 1\n" and "second\n" give 8 + 7 + 1 = 16,
    // and "third\n" gives 6 + 1 = 7.
    EXPECT_EQ(peer.output(), "--- ready " + name + ", 4096 bytes\n"
                             "--- request 1, 16 bytes\nfirst 1\nsecond\n"
                             "--- request 2, 7 bytes\nthird\n"
                             "--- request 3, 5 bytes\nEXIT\n"
                             "--- EXIT received\n");
}

TEST(CoreDebugChannel, APeerThatDoesNotAnswerCostsBoundedMemoryAndTime)
{
    std::string name = uniqueName("silent");
    Cleanup cleanup;
    cleanup.addChannel(name);
    // This end makes the objects usable but answers nothing, so messages pile up behind the first
    // one.
    CProcessCommunication silent(name, 4096); // made, never polled
    ASSERT_TRUE(silent.isUsable());
    Clock::time_point closing;
    {
        ChannelFixture f(name);
        ASSERT_TRUE(f.core->debugChannel->isUsable());
        // Twice the queue's limit, so the second half of the frames meets a full queue.
        for (size_t frame = 0; frame < CProcessCommunication::QUEUE_MAX_MESSAGES * 2; ++frame) {
            f.core->log(1, "frame %zu", frame);
            f.core->flushDebugChannel();
        }
        // A flush must empty the buffer even when the queue takes no more, or the unsent text
        // would just grow here instead.
        EXPECT_TRUE(f.core->debugChannelBuffer.empty());
        EXPECT_LE(f.core->debugChannel->getQueueLength(), CProcessCommunication::QUEUE_MAX_MESSAGES + 1);
        // Taken as the last step in the block, so the interval measured below is the fixture's
        // teardown and not the logging.
        closing = Clock::now();
    }
    // Teardown waits a bounded time for the answer before giving up.
    EXPECT_LT(Clock::now() - closing, std::chrono::milliseconds(CProcessCommunication::EXIT_WAIT_MS * 3));
}

TEST(CoreDebugChannel, ObjectsOthersCanReachAreNotUsed)
{
    std::string name = uniqueName("open");
    Cleanup cleanup;
    cleanup.addChannel(name);
    // Mode 0666 lets group and others read and write. The three names are the channel name plus
    // the suffixes for the mapping and the two events.
    ASSERT_FALSE(makeMapping(name + "_map", 4096, 0666));
    ASSERT_FALSE(makeEvent(name + "_server", 0666));
    ASSERT_FALSE(makeEvent(name + "_client", 0666));
    ChannelFixture f(name);
    ASSERT_NE(f.core->debugChannel, nullptr);
    EXPECT_FALSE(f.core->debugChannel->isUsable());
    f.core->log(1, "not for others");
    f.core->flushDebugChannel();
    // Text for a refused channel is dropped at the flush and does not collect in the buffer.
    EXPECT_TRUE(f.core->debugChannelBuffer.empty());
}

TEST(CoreDebugChannel, OnlyDebugModeTwoOpensTheChannel)
{
    // Nothing exists under this name: in mode 2 the channel object is still made, but it is not
    // usable. In mode 1 the pointer stays null, so callers have two different "no channel" states
    // to handle.
    ChannelFixture f(uniqueName("absent"));
    EXPECT_NE(f.core->debugChannel, nullptr);
    EXPECT_FALSE(f.core->debugChannel->isUsable());
    CoreFixture other({{"ini.DebugMode", int32_t(1)}});
    other.core->debugMode = 1;
    other.core->openDebugChannel();
    EXPECT_EQ(other.core->debugChannel, nullptr);
}

} // namespace
