// The server socket and the HTTP actor: requests fed in process at every
// cut, the same requests sent by Python and read back with h11, the Date
// line against Python's, and the connection rules (peer close, a port in
// use, idle connections, many clients, the limits).
#include "net/CActorFactory.h"
#include "net/CHttpActor.h"
#include "net/CServerSocket.h"
#include "platform/CManualClock.h"
#include "platform/NetSocket.h"
#include "tests/foundation/ChildProcess.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace tolvane;

namespace {

// Holds only the status and body of an answer. The other headers are covered where tests compare
// the raw output.
struct Answer {
    int status;
    std::string body;
    bool operator==(const Answer& o) const { return status == o.status && body == o.body; }
};

// Lets the test framework print an answer in a failed comparison as text instead of raw bytes.
std::ostream& operator<<(std::ostream& out, const Answer& a)
{
    return out << a.status << " [" << a.body << "]";
}

// The bytes may hold several requests in a row, with one answer expected for each that is
// answered. The name becomes part of the test's name, so it must be unique and made of letters,
// digits and underscores.
struct RequestCase {
    const char* name;
    std::string bytes;
    // Must not be empty, because the cut test reads the last answer to decide whether the
    // connection should close.
    std::vector<Answer> answers;
};

const RequestCase REQUEST_CASES[] = {
#include "server_cases.inc"
};

struct DateCase {
    long long seconds;
    const char* text;
};

const DateCase DATE_CASES[] = {
#include "server_dates.inc"
};

// Answers GET with "GET <path>|<x-test>", POST with "POST <path> <n>:<body>";
// GET /close answers with the connection closed.
class EchoHttpActor : public CHttpActor {
public:
    using CHttpActor::CHttpActor;

    // The header is looked up in lower case, however the client wrote it. The body repeats path
    // and header, so an error in splitting the input appears in the answer.
    void onGet(const std::string& path) override
    {
        std::string body = "GET " + path + "|";
        auto it = getRequestHeaders().find("x-test");
        if (it != getRequestHeaders().end())
            body += it->second;
        if (path == "/close")
            sendResponse("200 OK", body.data(), body.size(), false);
        else
            sendOk(body.data(), body.size());
    }

    void onPost(const std::string& path, const char* body, uint32_t length) override
    {
        // A POST body must have a zero byte behind its length, and that holds at every cut, since
        // each request passes through here.
        EXPECT_EQ(body[length], '\0');
        std::string text = "POST " + path + " " + std::to_string(length) + ":" + std::string(body, length);
        sendOk(text.data(), text.size());
    }

    // Every queued byte, as one text.
    std::string output() const
    {
        std::string all;
        for (const std::vector<char>& chunk : m_output)
            all.append(chunk.begin(), chunk.end());
        return all;
    }
};

// Gives each connection its own actor, so unfinished input of one client cannot mix with that of
// another.
class EchoHttpFactory : public CActorFactory {
public:
    std::unique_ptr<CActor> createActor(SocketHandle socket, const std::string& peer) override
    {
        return std::make_unique<EchoHttpActor>(socket, peer);
    }
};

// A constant time keeps the Date line equal in all runs. With the real clock, a change of second
// between two actors would make their outputs differ.
int64_t fixedTime()
{
    return 784111777; // Sun, 06 Nov 1994 08:49:37 GMT
}

// Splits the queued answers (the actor's own framing: a length always).
std::vector<Answer> parseAnswers(const std::string& all, bool& framed)
{
    std::vector<Answer> answers;
    framed = true;
    size_t at = 0;
    while (at < all.size()) {
        size_t end = all.find("\r\n\r\n", at);
        // Nine characters are compared, the length of "HTTP/1.1 ". Output that does not start with
        // them, or has no blank line, ends the parse, and the answers found so far are returned
        // with framed set to false.
        if (all.compare(at, 9, "HTTP/1.1 ") != 0 || end == std::string::npos) {
            framed = false;
            return answers;
        }
        std::string head = all.substr(at, end - at);
        // Searched in the head only, so the same words in a body do not count.
        size_t length = head.find("Content-Length: ");
        if (length == std::string::npos) {
            framed = false;
            return answers;
        }
        // The number starts 16 characters on, after the header name, colon and space. The status
        // is the three digits at offset 9 of the head.
        size_t size = std::stoul(head.substr(length + 16));
        answers.push_back({std::stoi(head.substr(9, 3)), all.substr(end + 4, size)});
        at = end + 4 + size;
    }
    return answers;
}

class HttpActorCut : public ::testing::TestWithParam<RequestCase> {
protected:
    // The time source is static and shared by all actors, so it has to be put back after each
    // test.
    void SetUp() override { CHttpActor::setTimeSource(fixedTime); }
    void TearDown() override { CHttpActor::setTimeSource(nullptr); }
};

TEST_P(HttpActorCut, AnswersTheSameAtEveryCut)
{
    const RequestCase& c = GetParam();
    // With no socket behind it the actor only queues its answers, which makes the whole output
    // available for comparison.
    EchoHttpActor whole(INVALID_SOCKET_HANDLE, "127.0.0.1");
    EXPECT_FALSE(whole.onReceive(c.bytes.data(), c.bytes.size()));
    bool framed = false;
    EXPECT_EQ(parseAnswers(whole.output(), framed), c.answers);
    EXPECT_TRUE(framed);
    // The connection is to close after an error or after /close. Only the last answer is checked,
    // since nothing is answered once the connection is closing.
    bool closing = c.answers.back().status != 200 || c.bytes.find("/close") != std::string::npos;
    EXPECT_EQ(whole.isClosingWhenSent(), closing);
    // Each cut starts with a new actor and is compared with the whole output, headers included,
    // not just with the parsed answers.
    for (size_t cut = 1; cut < c.bytes.size(); ++cut) {
        EchoHttpActor split(INVALID_SOCKET_HANDLE, "127.0.0.1");
        split.onReceive(c.bytes.data(), cut);
        split.onReceive(c.bytes.data() + cut, c.bytes.size() - cut);
        ASSERT_EQ(split.output(), whole.output()) << "cut at " << cut;
    }
    // One byte at a time.
    EchoHttpActor bytes(INVALID_SOCKET_HANDLE, "127.0.0.1");
    // The pointer is to the loop variable and is valid only during the call, so the actor has to
    // copy what it keeps.
    for (char ch : c.bytes)
        bytes.onReceive(&ch, 1);
    EXPECT_EQ(bytes.output(), whole.output());
}

// Makes each row a test of its own, so a failure names the request and does not stop the others.
INSTANTIATE_TEST_SUITE_P(Requests, HttpActorCut, ::testing::ValuesIn(REQUEST_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(HttpActorResponse, HeadOfAnAnswer)
{
    CHttpActor::setTimeSource(fixedTime);
    EchoHttpActor actor(INVALID_SOCKET_HANDLE, "127.0.0.1");
    // A bare "404" gets its reason phrase added. The caller's "content-TYPE" replaces the default
    // Content-Type whatever its case, while the second answer, without headers, shows the default
    // text/html.
    actor.writeResponse("404", "gone", 4, false, {{"X-Content-Type-Options", "nosniff"}, {"content-TYPE", "a/b"}});
    actor.writeResponse("200 OK", "", 0, true, {});
    // This test does not use the fixture, so it restores the time source itself, before the
    // comparison.
    CHttpActor::setTimeSource(nullptr);
    EXPECT_EQ(actor.output(), "HTTP/1.1 404 Not Found\r\nDate: Sun, 06 Nov 1994 08:49:37 GMT\r\n"
                              "Connection: close\r\nContent-Length: 4\r\nX-Content-Type-Options: nosniff\r\n"
                              "content-TYPE: a/b\r\n\r\ngone"
                              "HTTP/1.1 200 OK\r\nDate: Sun, 06 Nov 1994 08:49:37 GMT\r\n"
                              "Connection: Keep-Alive\r\nContent-Length: 0\r\nContent-Type: text/html\r\n\r\n");
}

TEST(HttpActorResponse, DateEqualsPythons)
{
    for (const DateCase& c : DATE_CASES)
        EXPECT_EQ(netHttpDate(c.seconds), c.text) << c.seconds;
}

// Polls the server until the condition holds or the rounds run out; each
// round ends in a wait of at most 16 ms.
template <typename Condition>
bool pollUntil(CServerSocket& server, Condition condition, int rounds = 2000)
{
    // Empty, so activity on a socket does not shorten the wait. The default of 2000 rounds comes
    // to about 32 seconds of waiting at most.
    std::vector<NetPollEntry> none;
    for (int i = 0; i < rounds; ++i) {
        server.poll();
        // Checked after the poll, so the server gets at least one turn before the condition is
        // judged.
        if (condition())
            return true;
        netPoll(none, 16);
    }
    return false;
}

// Port 0 lets the system choose a free one, so tests running side by side do not collide. The
// clients ask for the chosen port with getListeningPort.
struct ServerFixture : ::testing::Test {
    std::shared_ptr<CServerSocket> server = std::make_shared<CServerSocket>(std::make_shared<EchoHttpFactory>(), 0);

    void SetUp() override
    {
        // The server starts to listen during a poll, so the port is known only after this first
        // one.
        server->poll();
        ASSERT_TRUE(server->isListening());
        ASSERT_NE(server->getListeningPort(), 0);
    }

    NetSocket connectClient(const char* host = "127.0.0.1")
    {
        NetAddress address;
        EXPECT_TRUE(netParseNumericAddress(host, server->getListeningPort(), address));
        int error = 0;
        NetSocket socket = netOpenStream(address, error);
        int result = netConnect(socket, address);
        // The connection may still be in progress when this returns, which counts as success. The
        // caller owns the socket and has to close it.
        EXPECT_TRUE(result == 0 || result == NET_ERROR_WOULD_BLOCK) << result;
        return socket;
    }

    // Reads from a client socket while polling the server until the peer
    // closes or the text holds the marker.
    std::string readUntil(NetSocket socket, const std::string& marker, bool& closed)
    {
        std::string got;
        closed = false;
        pollUntil(*server, [&] {
            char buffer[4096];
            size_t n = 0;
            int error = netReceive(socket, buffer, sizeof buffer, n);
            // No error and no bytes mean that the peer has closed. Any other error, such as
            // nothing to read yet, leads to another round.
            if (error == 0 && n == 0) {
                closed = true;
                return true;
            }
            if (error == 0)
                got.append(buffer, n);
            // An empty marker means reading until the peer closes. If the rounds run out, closed
            // stays false and the text so far is returned.
            return !marker.empty() && got.find(marker) != std::string::npos;
        });
        return got;
    }
};

TEST_F(ServerFixture, PythonRequestsAnsweredAsH11Reads)
{
    // The client is a separate process because the server makes progress only while this thread
    // polls it.
    testproc::ChildProcess client({"/usr/bin/python3", TOLVANE_SOURCE_DIR "/tests/net/server_cases.py", "cases",
                                   std::to_string(server->getListeningPort())},
                                  true);
    ASSERT_TRUE(pollUntil(*server, [&] { return client.finished(); }, 6000));
    std::string output = client.output();
    EXPECT_EQ(output.find("FAIL"), std::string::npos) << output;
    // Needed beside the search for FAIL, since a script that died at the start would print
    // neither.
    EXPECT_NE(output.find("done"), std::string::npos) << output;
    EXPECT_TRUE(pollUntil(*server, [&] { return server->getActorCount() == 0; }));
}

TEST_F(ServerFixture, FiveHundredClientsAnsweredWithinSixHundredPolls)
{
    testproc::ChildProcess client({"/usr/bin/python3", TOLVANE_SOURCE_DIR "/tests/net/server_cases.py", "many",
                                   std::to_string(server->getListeningPort()), "500"},
                                  true);
    // The limit is the point of the test: 600 polls for 500 clients leave hardly more than one
    // poll for each, so the server has to handle many of them in the same poll.
    ASSERT_TRUE(pollUntil(*server, [&] { return client.finished(); }, 600));
    EXPECT_NE(client.output().find("answered 500"), std::string::npos) << client.output();
    EXPECT_TRUE(pollUntil(*server, [&] { return server->getActorCount() == 0; }));
}

TEST_F(ServerFixture, PeerCloseRemovesTheActor)
{
    NetSocket socket = connectClient();
    ASSERT_TRUE(pollUntil(*server, [&] { return server->getActorCount() == 1; }));
    // The server is not told about this. It has to notice the closed connection in a later poll
    // and drop the actor.
    netClose(socket);
    EXPECT_TRUE(pollUntil(*server, [&] { return server->getActorCount() == 0; }));
}

TEST_F(ServerFixture, ListensOnIpv6LoopbackToo)
{
    NetAddress probe;
    if (!netParseNumericAddress("::1", 0, probe))
        GTEST_SKIP();
    int error = 0;
    // Tries to listen on the address, because a machine can parse "::1" and still have no IPv6.
    // Such a machine skips the test.
    NetSocket test = netListen(probe, 1, error);
    if (test == INVALID_NET_SOCKET)
        GTEST_SKIP() << "no IPv6 loopback here";
    netClose(test);
    NetSocket socket = connectClient("::1");
    const char request[] = "GET /six HTTP/1.1\r\n\r\n";
    size_t sent = 0;
    // Repeated while polling, as the connection may not be up yet. The size leaves out the zero
    // byte at the end of the literal.
    ASSERT_TRUE(pollUntil(*server, [&] { return netSend(socket, request, sizeof request - 1, sent) == 0; }));
    bool closed = false;
    EXPECT_NE(readUntil(socket, "GET /six|", closed).find("GET /six|"), std::string::npos);
    netClose(socket);
}

TEST_F(ServerFixture, CloseAnswerEndsTheConnectionOnceSent)
{
    NetSocket socket = connectClient();
    // Both requests go out in one send, so the second is already there when the first one closes
    // the connection. It must stay unanswered.
    const char request[] = "GET /close HTTP/1.1\r\n\r\nGET /after HTTP/1.1\r\n\r\n";
    size_t sent = 0;
    ASSERT_TRUE(pollUntil(*server, [&] { return netSend(socket, request, sizeof request - 1, sent) == 0; }));
    bool closed = false;
    std::string got = readUntil(socket, "", closed);
    EXPECT_TRUE(closed);
    EXPECT_NE(got.find("GET /close|"), std::string::npos);
    EXPECT_EQ(got.find("/after"), std::string::npos);
    netClose(socket);
    EXPECT_TRUE(pollUntil(*server, [&] { return server->getActorCount() == 0; }));
}

TEST_F(ServerFixture, IdleConnectionsCloseAfterSixtySeconds)
{
    CManualClock clock;
    // Set before the client connects, so the connection's idle time is measured on this clock from
    // the start.
    IClock::setCurrent(&clock);
    NetSocket socket = connectClient();
    EXPECT_TRUE(pollUntil(*server, [&] { return server->getActorCount() == 1; }));
    // One millisecond short of the limit the connection stays, and exactly at the limit it closes.
    clock.advance(CServerSocket::IDLE_TIMEOUT_MS - 1);
    server->poll();
    EXPECT_EQ(server->getActorCount(), 1u);
    clock.advance(1);
    server->poll();
    EXPECT_EQ(server->getActorCount(), 0u);
    // The clock is a local variable, so it must be taken out before it goes. The checks above are
    // EXPECT and not ASSERT so that this line is reached even when one fails.
    IClock::setCurrent(nullptr);
    netClose(socket);
}

TEST_F(ServerFixture, ConnectionsBeyondTheLimitAreClosedAtOnce)
{
    std::vector<NetSocket> sockets;
    for (size_t i = 0; i < CServerSocket::MAX_CONNECTIONS; ++i) {
        sockets.push_back(connectClient());
        // A poll after every 100 connects lets the server accept them before the system's queue of
        // waiting connections fills up.
        if (i % 100 == 99)
            server->poll();
    }
    ASSERT_TRUE(pollUntil(*server, [&] { return server->getActorCount() == CServerSocket::MAX_CONNECTIONS; }));
    NetSocket extra = connectClient();
    bool closed = false;
    readUntil(extra, "", closed);
    EXPECT_TRUE(closed);
    // The extra client must not take the place of one that was already connected.
    EXPECT_EQ(server->getActorCount(), CServerSocket::MAX_CONNECTIONS);
    // The open ones are still served.
    const char request[] = "GET /still HTTP/1.1\r\n\r\n";
    size_t sent = 0;
    // No retry is needed here, since this connection was accepted long before.
    ASSERT_EQ(netSend(sockets[0], request, sizeof request - 1, sent), 0);
    EXPECT_NE(readUntil(sockets[0], "GET /still|", closed).find("GET /still|"), std::string::npos);
    netClose(extra);
    for (NetSocket s : sockets)
        netClose(s);
    EXPECT_TRUE(pollUntil(*server, [&] { return server->getActorCount() == 0; }));
}

TEST(ServerSocket, PortInUseIsRetriedAtEveryPoll)
{
    NetAddress any;
    ASSERT_TRUE(netParseNumericAddress("127.0.0.1", 0, any));
    int error = 0;
    // Takes a free port and keeps it, so that the server below finds its port in use.
    NetSocket holder = netListen(any, 1, error);
    ASSERT_NE(holder, INVALID_NET_SOCKET);
    NetAddress bound;
    ASSERT_EQ(netLocalAddress(holder, bound), 0);
    CServerSocket server(std::make_shared<EchoHttpFactory>(), static_cast<uint16_t>(bound.getPort()));
    server.poll();
    // The second poll shows that a failed attempt leaves the server able to try again.
    server.poll();
    EXPECT_FALSE(server.isListening());
    netClose(holder);
    // One poll is enough once the port is free, as each poll makes a new attempt.
    server.poll();
    EXPECT_TRUE(server.isListening());
    EXPECT_EQ(server.getListeningPort(), bound.getPort());
}

TEST(ServerSocket, EchoActorSendsBackWhatItGets)
{
    // The base class used directly, with no socket: the three bytes it echoes cannot leave and are
    // counted as pending.
    CActor actor(INVALID_SOCKET_HANDLE, "127.0.0.1");
    EXPECT_FALSE(actor.onReceive("abc", 3));
    EXPECT_EQ(actor.getPendingBytes(), 3u);
}

} // namespace
