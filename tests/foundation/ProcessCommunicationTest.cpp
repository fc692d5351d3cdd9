#include "foundation/CProcessCommunication.h"
#include "foundation/EngineCharset.h"
#include "platform/CNamedEvent.h"
#include "platform/CSharedMemory.h"
#include "tests/foundation/ChildProcess.h"
#include "tests/platform/IpcTestObjects.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <mutex>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace tolvane;
using namespace ipctest;

namespace {

using Clock = std::chrono::steady_clock;

std::string bytes(const uint8_t* data, uint32_t n)
{
    return std::string(reinterpret_cast<const char*>(data), n);
}

std::string text(const std::string& s)
{
    return s + '\0';
}

// Both roles, recording what they see; the server answers "R" + request.
class CRecorder : public CProcessCommunication {
public:
    using CProcessCommunication::CProcessCommunication;

    void onRequest(uint8_t* data, uint32_t& length) override
    {
        requests.push_back(bytes(data, length));
        std::string reply = "R" + requests.back();
        if (replyLength >= 0) {
            length = static_cast<uint32_t>(replyLength);
            return;
        }
        length = static_cast<uint32_t>(std::min<size_t>(reply.size(), getMessageCapacity()));
        std::memcpy(data, reply.data(), length);
    }

    void onReply(const uint8_t* data, uint32_t length) override { replies.push_back(bytes(data, length)); }

    std::vector<std::string> requests;
    std::vector<std::string> replies;
    int64_t replyLength = -1; // when set, the reply length the server claims
};

// A server and a client of one channel in this process; the test decides
// when the server answers.
struct Channel {
    explicit Channel(uint32_t size, const std::string& tag = "channel")
        : name(uniqueName(tag)), server(name, size), client(name, 0)
    {
        cleanup.addChannel(name);
    }

    // Lets the server answer and the client poll until everything queued
    // has gone through.
    void drain()
    {
        for (int i = 0; i < 100000 && (client.isAwaitingReply() || client.getQueueLength() > 0); ++i) {
            server.poll();
            client.poll();
        }
    }

    std::string name;
    Cleanup cleanup;
    CRecorder server;
    CRecorder client;
};

// Sets the engine charset for one test.
struct CharsetScope {
    explicit CharsetScope(int charset) : saved(getEngineCharset()) { setEngineCharset(charset); }
    ~CharsetScope() { setEngineCharset(saved); }
    int saved;
};

// Polls the client until its messages have gone through the peer.
bool deliverAll(CProcessCommunication& client)
{
    auto deadline = Clock::now() + std::chrono::seconds(10);
    while (client.isAwaitingReply() || client.getQueueLength() > 0) {
        if (Clock::now() > deadline)
            return false;
        client.poll(20);
    }
    return true;
}

TEST(ProcessCommunication, NoPeerMeansUnusableAndEveryCallFails)
{
    CRecorder client(uniqueName("absent"), 0);
    EXPECT_FALSE(client.isUsable());
    EXPECT_EQ(client.getMessageCapacity(), 0u);
    EXPECT_TRUE(client.send("x", 2));
    EXPECT_TRUE(client.sendText("line\n"));
    EXPECT_TRUE(client.poll());
    EXPECT_TRUE(client.close());
    EXPECT_EQ(client.getQueueLength(), 0u);
}

TEST(ProcessCommunication, ServerSideDoesNotSend)
{
    Channel c(64);
    ASSERT_TRUE(c.server.isUsable());
    EXPECT_TRUE(c.server.send("x", 1));
    EXPECT_TRUE(c.server.sendText("x"));
    EXPECT_FALSE(c.server.poll()); // nothing requested yet
    EXPECT_TRUE(c.server.requests.empty());
}

// Three sends in one frame: the first goes into the mapping, the others
// wait and leave one per poll, each only after the previous reply.
TEST(ProcessCommunication, QueuedMessagesLeaveOnePerPollAfterEachReply)
{
    Channel c(64);
    ASSERT_TRUE(c.client.isUsable());
    EXPECT_EQ(c.client.getMessageCapacity(), 60u);
    EXPECT_FALSE(c.client.send("one", 3));
    EXPECT_FALSE(c.client.send("two", 3));
    EXPECT_FALSE(c.client.send("three", 5));
    EXPECT_TRUE(c.client.isAwaitingReply());
    EXPECT_EQ(c.client.getQueueLength(), 2u);

    EXPECT_FALSE(c.client.poll()); // no answer yet: nothing moves
    EXPECT_EQ(c.client.getQueueLength(), 2u);

    const char* expected[] = {"one", "two", "three"};
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(expected[i]);
        EXPECT_FALSE(c.server.poll());
        ASSERT_EQ(c.server.requests.size(), i + 1);
        EXPECT_EQ(c.server.requests[i], expected[i]);
        EXPECT_FALSE(c.server.poll()); // one request, one answer

        EXPECT_FALSE(c.client.poll()); // takes the reply, sends nothing
        ASSERT_EQ(c.client.replies.size(), i + 1);
        EXPECT_EQ(c.client.replies[i], std::string("R") + expected[i]);
        EXPECT_FALSE(c.client.isAwaitingReply());
        EXPECT_EQ(c.client.getQueueLength(), 2 - i);

        EXPECT_FALSE(c.client.poll()); // the next queued message, if any
        EXPECT_EQ(c.client.isAwaitingReply(), i < 2);
    }
    EXPECT_EQ(c.client.getQueueLength(), 0u);
}

TEST(ProcessCommunication, RoundTripWithThePeerProcess)
{
    std::string name = uniqueName("peer");
    Cleanup cleanup;
    cleanup.addChannel(name);
    testproc::ChildProcess peer(
        {TOLVANE_DEBUG_PEER, "--name", name, "--size", "4096", "--verbose", "--timeout", "10000"});
    ASSERT_TRUE(peer.waitForOutput(
        [](const std::string& out) { return out.find("--- ready") != std::string::npos; }));

    CRecorder client(name, 0);
    ASSERT_TRUE(client.isUsable());
    EXPECT_EQ(client.getMessageCapacity(), 4092u);
    EXPECT_FALSE(client.send(text("first").data(), 6));
    EXPECT_FALSE(client.sendText("second\n"));
    EXPECT_FALSE(client.sendText("third\n"));
    EXPECT_EQ(client.getQueueLength(), 2u);
    ASSERT_TRUE(deliverAll(client));
    EXPECT_EQ(client.replies, (std::vector<std::string>{text("ACK 1"), text("ACK 2"), text("ACK 3")}));

    EXPECT_FALSE(client.close());
    EXPECT_FALSE(client.isUsable());
    EXPECT_EQ(peer.wait(), 0);
    EXPECT_EQ(peer.output(), "--- ready " + name +
                                 ", 4096 bytes\n"
                                 "--- request 1, 6 bytes\nfirst\n"
                                 "--- request 2, 8 bytes\nsecond\n"
                                 "--- request 3, 7 bytes\nthird\n"
                                 "--- request 4, 5 bytes\nEXIT\n"
                                 "--- EXIT received\n");
    EXPECT_FALSE(exists(mappingPath(name + "_map")));
    EXPECT_FALSE(exists(eventPath(name + "_server")));
}

// close() waits for the slow peer's answer and sends what is queued before
// "EXIT", which arrives last.
TEST(ProcessCommunication, ExitFollowsTheQueuedMessagesAfterASlowReply)
{
    std::string name = uniqueName("slowpeer");
    Cleanup cleanup;
    cleanup.addChannel(name);
    testproc::ChildProcess peer(
        {TOLVANE_DEBUG_PEER, "--name", name, "--size", "256", "--delay", "150", "--timeout", "10000"});
    // Without --verbose there is no ready line: wait for the channel.
    std::unique_ptr<CRecorder> client;
    for (int i = 0; i < 1000 && !(client && client->isUsable()); ++i) {
        client = std::make_unique<CRecorder>(name, 0);
        if (!client->isUsable())
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(client->isUsable());
    EXPECT_FALSE(client->sendText("last frame\n"));
    EXPECT_FALSE(client->sendText("queued line\n"));
    EXPECT_FALSE(client->close(5000));
    EXPECT_EQ(peer.wait(), 0);
    EXPECT_EQ(peer.output(), "last frame\nqueued line\nEXIT\n");
}

// A peer that stops answering: close() gives up after its bounded wait and
// leaves the unanswered request in place rather than overwrite it.
TEST(ProcessCommunication, ExitIsNotWrittenOverAnUnansweredRequest)
{
    Channel c(64);
    EXPECT_FALSE(c.client.send("pending", 7));
    EXPECT_FALSE(c.client.send("queued", 6));
    auto start = Clock::now();
    EXPECT_TRUE(c.client.close(100));
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(100));
    EXPECT_FALSE(c.client.isUsable());
    EXPECT_TRUE(c.client.send("late", 4));

    EXPECT_FALSE(c.server.poll());
    EXPECT_EQ(c.server.requests, std::vector<std::string>{"pending"});
}

TEST(ProcessCommunication, ExitFromAnIdleClientIsFiveBytes)
{
    Channel c(64);
    EXPECT_FALSE(c.client.close(0));
    EXPECT_FALSE(c.server.poll());
    EXPECT_EQ(c.server.requests, std::vector<std::string>{std::string("EXIT", 5)});
}

TEST(ProcessCommunication, MessagesLargerThanTheMappingAreRefused)
{
    Channel c(20);
    std::string fits(16, 'a'), tooLong(17, 'b');
    EXPECT_TRUE(c.client.send(tooLong.data(), 17));
    EXPECT_FALSE(c.client.isAwaitingReply());
    EXPECT_FALSE(c.client.send(fits.data(), 16));
    EXPECT_TRUE(c.client.send(tooLong.data(), 17)); // not queued either
    EXPECT_EQ(c.client.getQueueLength(), 0u);
    c.drain();
    EXPECT_EQ(c.server.requests, std::vector<std::string>{fits});
}

// Lengths written by the peer are kept within the mapping on both sides.
TEST(ProcessCommunication, ClaimedLengthsStayInsideTheMapping)
{
    Channel c(32);
    c.server.replyLength = 0xFFFFFFFF;
    EXPECT_FALSE(c.client.send("x", 1));
    c.drain();
    ASSERT_EQ(c.client.replies.size(), 1u);
    EXPECT_EQ(c.client.replies[0].size(), 28u);

    // A request whose length field claims more than the mapping holds.
    CSharedMemory mapping;
    CNamedEvent serverEvent;
    ASSERT_FALSE(mapping.open(c.name + "_map"));
    ASSERT_FALSE(serverEvent.open(c.name + "_server"));
    std::memset(mapping.data(), 0xFF, 4);
    EXPECT_FALSE(serverEvent.set());
    EXPECT_FALSE(c.server.poll());
    ASSERT_EQ(c.server.requests.size(), 2u);
    EXPECT_EQ(c.server.requests[1].size(), 28u);
}

// A reply signal left by an earlier client must not be taken as the answer
// to the next client's request, or that request would be overwritten.
TEST(ProcessCommunication, LeftoverReplySignalIsIgnored)
{
    Channel c(64);
    {
        CRecorder earlier(c.name, 0);
        EXPECT_FALSE(earlier.send("old", 3));
        EXPECT_FALSE(c.server.poll()); // answered, never taken
    }
    CRecorder client(c.name, 0);
    EXPECT_FALSE(client.send("new", 3));
    EXPECT_FALSE(client.poll());
    EXPECT_TRUE(client.isAwaitingReply());
    EXPECT_TRUE(client.replies.empty());
    EXPECT_FALSE(c.server.poll());
    EXPECT_FALSE(client.poll());
    EXPECT_EQ(client.replies, std::vector<std::string>{"Rnew"});
}

// The client opens only objects private to this user. Each case spoils one
// of the three objects.
TEST(ProcessCommunication, RefusesObjectsOthersCouldReach)
{
    enum Object { MAPPING, SERVER_EVENT, CLIENT_EVENT };
    enum Fault { NONE, WORLD_WRITABLE, GROUP_WRITABLE, READABLE_BY_OTHERS, SYMLINK, OTHER_OWNER };
    const char* objectNames[] = {"mapping", "server event", "client event"};
    const char* faultNames[] = {"none", "world-writable", "group-writable", "readable by others", "symlink",
                                "other owner"};
    const char* suffixes[] = {"_map", "_server", "_client"};

    for (Fault fault : {NONE, WORLD_WRITABLE, GROUP_WRITABLE, READABLE_BY_OTHERS, SYMLINK, OTHER_OWNER}) {
        for (Object spoiled : {MAPPING, SERVER_EVENT, CLIENT_EVENT}) {
            if (fault == NONE && spoiled != MAPPING)
                continue;
            SCOPED_TRACE(std::string(objectNames[spoiled]) + ": " + faultNames[fault]);
            if (fault == OTHER_OWNER && geteuid() != 0)
                continue; // only root can give an object to another user
            std::string name = uniqueName("owner");
            Cleanup cleanup;
            cleanup.addChannel(name);
            for (Object o : {MAPPING, SERVER_EVENT, CLIENT_EVENT}) {
                mode_t mode = 0600;
                if (o == spoiled)
                    mode = fault == WORLD_WRITABLE ? 0666 : fault == GROUP_WRITABLE ? 0620
                           : fault == READABLE_BY_OTHERS ? 0604 : 0600;
                std::string object = name + suffixes[o];
                std::string path = o == MAPPING ? mappingPath(object) : eventPath(object);
                std::string made = object;
                if (o == spoiled && fault == SYMLINK) {
                    // The real object is fine; only its name is a link to it.
                    made = object + "_target";
                    cleanup.paths.push_back(o == MAPPING ? mappingPath(made) : eventPath(made));
                }
                ASSERT_FALSE(o == MAPPING ? makeMapping(made, 64, mode) : makeEvent(made, mode));
                if (made != object) {
                    std::string target = o == MAPPING ? mappingPath(made) : eventPath(made);
                    ASSERT_EQ(symlink(target.c_str(), path.c_str()), 0);
                }
                if (o == spoiled && fault == OTHER_OWNER) {
                    ASSERT_EQ(chown(path.c_str(), 65534, 65534), 0);
                }
            }
            CRecorder client(name, 0);
            EXPECT_EQ(client.isUsable(), fault == NONE);
            EXPECT_EQ(client.send("x", 1), fault != NONE);
        }
    }
}

struct SplitCase {
    const char* name;
    int charset;
    uint32_t mappingSize;
    std::string text;
    std::vector<std::string> messages;
};

const SplitCase splitCases[] = {
#include "ChannelTexts.inc"
};

// Text longer than a message goes out after line feeds, and a line longer
// than a message at character boundaries of the engine charset.
TEST(ProcessCommunication, TextIsSplitAtLinesThenCharacters)
{
    for (const SplitCase& sc : splitCases) {
        SCOPED_TRACE(sc.name);
        CharsetScope charset(sc.charset);
        Channel c(sc.mappingSize, "split");
        ASSERT_TRUE(c.client.isUsable());
        EXPECT_FALSE(c.client.sendText(sc.text));
        c.drain();
        std::vector<std::string> expected;
        for (const std::string& m : sc.messages)
            expected.push_back(text(m));
        EXPECT_EQ(c.server.requests, expected);
    }
}

TEST(ProcessCommunication, TinyMappingStillDeliversEveryByte)
{
    CharsetScope charset(CHARSET_UTF8);
    Channel c(6); // one text byte per message
    EXPECT_FALSE(c.client.sendText("\xE3\x81\x82\n"));
    c.drain();
    EXPECT_EQ(c.server.requests, (std::vector<std::string>{text("\xE3"), text("\x81"), text("\x82"), text("\n")}));
    EXPECT_FALSE(c.client.sendText(""));
    EXPECT_FALSE(c.client.isAwaitingReply());

    Channel tooSmall(5); // room for the zero byte only
    EXPECT_TRUE(tooSmall.client.sendText("x"));
}

// While the peer does not answer, the queue keeps the newest messages and
// one notice where the dropped ones were, until it has drained.
TEST(ProcessCommunication, FullQueueDropsTheOldestWithOneNotice)
{
    const std::string notice(CProcessCommunication::DROPPED_NOTICE, sizeof CProcessCommunication::DROPPED_NOTICE);
    const size_t cap = CProcessCommunication::QUEUE_MAX_MESSAGES;
    Channel c(256);
    auto message = [](size_t i) { return "m" + std::to_string(i); };
    auto sendAll = [&](size_t from, size_t to) {
        for (size_t i = from; i < to; ++i)
            EXPECT_FALSE(c.client.sendText(message(i)));
    };

    sendAll(0, cap + 11); // m0 in the mapping, m1..m10 dropped
    EXPECT_EQ(c.client.getQueueLength(), cap + 1);
    c.drain();
    std::vector<std::string> expected{text(message(0)), notice};
    for (size_t i = 11; i < cap + 11; ++i)
        expected.push_back(text(message(i)));
    EXPECT_EQ(c.server.requests, expected);

    // A new overflow after the queue drained gets its own notice.
    c.server.requests.clear();
    sendAll(0, cap + 2); // m0 in the mapping, m1 dropped
    c.drain();
    ASSERT_EQ(c.server.requests.size(), cap + 2);
    EXPECT_EQ(c.server.requests[1], notice);
    EXPECT_EQ(c.server.requests[2], text(message(2)));
}

TEST(ProcessCommunication, QueueKeepsToItsByteBudget)
{
    const std::string notice(CProcessCommunication::DROPPED_NOTICE, sizeof CProcessCommunication::DROPPED_NOTICE);
    const uint32_t big = static_cast<uint32_t>(CProcessCommunication::QUEUE_MAX_BYTES / 4);
    Channel c(big + 4);
    std::vector<uint8_t> block(big);
    for (uint8_t i = 0; i < 10; ++i) {
        block[0] = i;
        EXPECT_FALSE(c.client.send(block.data(), big));
    }
    // The notice and the newest three of the nine queued blocks fit the budget.
    EXPECT_EQ(c.client.getQueueLength(), 4u);
    c.drain();
    ASSERT_EQ(c.server.requests.size(), 5u);
    EXPECT_EQ(c.server.requests[0][0], 0);
    EXPECT_EQ(c.server.requests[1], notice);
    EXPECT_EQ(c.server.requests[2][0], 7);
    EXPECT_EQ(c.server.requests[4][0], 9);
}

} // namespace
