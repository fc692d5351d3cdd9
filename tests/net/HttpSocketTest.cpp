// The HTTP socket: the request bytes it writes, and responses both from a
// small Python server on 127.0.0.1 and fed in process in every split.
#include "net/CHttpSocket.h"
#include "platform/NetSocket.h"
#include "tests/net/FedHttpSocket.h"
#include "tests/net/PythonServer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

using namespace tolvane;
namespace fs = std::filesystem;

namespace {

// One row of the response table: the bytes a server answers with and the outcome the socket must
// report for them. The name is more than a label: it is the last part of the "/raw/" path, and the
// tests compare it with "post_redirect_body", "to_close", "set_cookie" and "folded" to choose
// another request or another check. Renaming such a row changes what is tested.
struct RawResponse {
    const char* name;
    std::string bytes;
    bool ok;
    // The status when ok, else the error code.
    int number;
    // Not used when ok is false: expected() puts an empty text in its place, because a failed
    // response hands out no body.
    std::string body;
};

// Each row is tested twice: over TCP by RawResponsesFromTheServer and in process, at every cut, by
// RawResponsesFedCutAtEveryOffset.
const RawResponse RAW_RESPONSES[] = {
#include "raw_responses.inc"
};

// The User-Agent value a socket sends when setUserAgent was not called. The tests compare whole
// requests, so this text must match the socket's default exactly.
const char* const AGENT = "CHttpSocket/1.0 (Windows) Tolvane Framework";

using FedSocket = nettest::FedHttpSocket;
using Outcome = FedSocket::Outcome;

// Leaves zeroAfterBody at its default of true. Outcome compares all its members, so a fed response
// must also have the zero byte behind its body to be equal.
Outcome expected(const RawResponse& r)
{
    return {r.ok, r.number, r.ok ? r.body : ""};
}

// Polls a request the way the scenario's client does, each round ending in
// a short poll of nothing, until it ends; bounded in rounds.
Outcome drive(CHttpSocket& socket, bool download = false)
{
    // Stays empty, so netPoll has no socket to watch and serves only as a pause between rounds.
    std::vector<NetPollEntry> none;
    for (int round = 0; round < 60000; ++round) {
        // Asked anew in every round, not just once at the start: when a redirect is followed the
        // socket issues the next request by itself, and that one has to be sent before its answer
        // can be read.
        if (socket.getPendingSendSize() != 0) {
            if (socket.connectAndSend())
                return {false, socket.getErrorCode(), ""};
        } else {
            std::unique_ptr<char[]> body;
            uint32_t length = 0;
            // True means failure here, as it does for the send calls. A false return with no body
            // only says that the response is not complete yet.
            if (socket.receiveResponse(body, length))
                return {false, socket.getErrorCode(), ""};
            if (body)
                return {true, socket.getStatusCode(), std::string(body.get(), length)};
            // A download ends without a body in memory, so a length other than zero is the only
            // sign that the file is complete.
            if (download && length != 0)
                return {true, socket.getStatusCode(), ""};
        }
        netPoll(none, 1);
    }
    // The text keeps a timeout from being equal to an expected failure, whose body is empty.
    return {false, -1, "never ended"};
}

// Runs one response through a new socket without a network, so no state is left over from the
// previous cut. The request goes first because the way a response is handled depends on the method
// that was sent.
Outcome feed(const RawResponse& r, std::deque<std::string> chunks)
{
    FedSocket socket;
    if (std::string(r.name) == "post_redirect_body")
        socket.sendRequest("/", "a", 1);
    else
        socket.sendGet("/");
    socket.chunks = std::move(chunks);
    // The limit turns a parser that makes no progress into a failed comparison instead of a test
    // that hangs.
    return socket.receiveToEnd(100000).value_or(Outcome{false, -1, "never ended"});
}

// Byte i is i * 7 modulo 251, so index 35 gives 245 and index 36 gives 252 - 251 = 1. The sequence
// repeats only after 251 bytes, which divides no power of two, so a lost or doubled buffer shows
// up as a mismatch. The server has to produce the same sequence. A size of 1 gives a single zero
// byte.
std::string pattern(size_t size)
{
    std::string out(size, '\0');
    for (size_t i = 0; i < size; ++i)
        out[i] = static_cast<char>(i * 7 % 251);
    return out;
}

// A file that cannot be opened reads as an empty text, so comparing it with a non-empty pattern
// fails without a separate check.
std::string readFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The test framework builds a new fixture for each test, so each one starts its own server process
// and ends it when the fixture goes.
class HttpServerTest : public ::testing::Test {
protected:
    // A fatal failure in SetUp keeps the test body from running, so no test goes on to connect to
    // port 0.
    void SetUp() override { ASSERT_NE(server.port(), 0) << "the test server did not start"; }
    std::string port() const { return std::to_string(server.port()); }
    std::shared_ptr<CHttpSocket> socket(const std::string& host = "127.0.0.1")
    {
        auto s = std::make_shared<CHttpSocket>(host, server.port());
        // Without this a single call could wait on the server for as long as it likes, and the
        // round limit in drive() would bound nothing.
        s->setNonBlocking();
        return s;
    }
    Outcome get(const std::string& path, const CHttpSocket::HeaderMap& headers = {})
    {
        auto s = socket();
        s->setRequestHeaders(headers);
        if (s->sendGet(path))
            return {false, s->getErrorCode(), ""};
        return drive(*s);
    }
    // Chooses the folder on first use and does not create it: the download itself has to make the
    // missing directories. Process id and test name keep parallel runs apart, and the removal
    // clears what an earlier process with the same id may have left.
    fs::path folder()
    {
        if (m_folder.empty()) {
            m_folder = fs::temp_directory_path() / ("tolvane_http_" + std::to_string(getpid()) + "_" +
                                                    ::testing::UnitTest::GetInstance()->current_test_info()->name());
            fs::remove_all(m_folder);
        }
        return m_folder;
    }
    // An empty m_folder means the test did not call folder(), so there is nothing to remove.
    void TearDown() override
    {
        if (!m_folder.empty())
            fs::remove_all(m_folder);
    }

    nettest::PythonServer server;
    fs::path m_folder;
};

} // namespace

TEST_F(HttpServerTest, RequestsAreTheDescribedBytesAndH11TakesThem)
{
    // The echo path answers with the request it received, so the body shows the exact bytes and
    // the order of the headers.
    Outcome getAnswer = get("/echo?b=1");
    EXPECT_EQ(getAnswer, (Outcome{true, 200,
                                  "GET /echo?b=1 HTTP/1.1\r\nHost: 127.0.0.1:" + port() + "\r\nUser-Agent: " + AGENT +
                                      "\r\nConnection: Keep-Alive\r\nCache-Control: no-cache\r\n\r\n"}));

    auto post = socket();
    post->setRequestHeaders({{"X-A", "1"}});
    // The path has no leading slash, and the request line must still read "/echo". The caller's
    // own headers come after Content-Length.
    ASSERT_FALSE(post->sendRequest("echo", "hello", 5));
    EXPECT_EQ(drive(*post), (Outcome{true, 200,
                                     "POST /echo HTTP/1.1\r\nHost: 127.0.0.1:" + port() + "\r\nUser-Agent: " + AGENT +
                                         "\r\nConnection: Keep-Alive\r\nCache-Control: no-cache\r\nContent-Length: 5\r\n"
                                         "X-A: 1\r\n\r\nhello"}));
}

TEST(HttpRequest, HostTargetAndHeadersAreWrittenSafely)
{
    // Ports 80 and 0 leave the port out of the Host line, while 8080 is written. An IPv6 address
    // gets brackets with or without a port. In the path, spaces and control bytes are
    // percent-encoded, so 0x7f becomes %7F, and '#' passes through as it is.
    struct Case {
        const char* host;
        int port;
        const char* path;
        const char* requestLine;
        const char* hostLine;
    } cases[] = {
        {"h", 80, "/a?b=1", "GET /a?b=1 HTTP/1.1", "Host: h"},
        {"h", 0, "a", "GET /a HTTP/1.1", "Host: h"},
        {"h", 8080, "", "GET / HTTP/1.1", "Host: h:8080"},
        {"::1", 8080, "/x", "GET /x HTTP/1.1", "Host: [::1]:8080"},
        {"::1", 80, "/x", "GET /x HTTP/1.1", "Host: [::1]"},
        {"h", 80, "/a b\t\x7f\r\n#f", "GET /a%20b%09%7F%0D%0A#f HTTP/1.1", "Host: h"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.requestLine);
        FedSocket socket(c.host, c.port);
        ASSERT_FALSE(socket.sendGet(c.path));
        EXPECT_EQ(socket.sent, std::string(c.requestLine) + "\r\n" + c.hostLine + "\r\nUser-Agent: " + AGENT +
                                   "\r\nConnection: Keep-Alive\r\nCache-Control: no-cache\r\n\r\n");
    }

    // Names with a space, a colon, no characters or bytes beyond ASCII, and values with a line
    // feed or a zero byte. The value with the zero byte needs its explicit length of 3, or the
    // literal would end after "a".
    const CHttpSocket::HeaderMap refused[] = {
        {{"X A", "1"}}, {{"X:A", "1"}}, {{"", "1"}}, {{"X-A", "a\r\nHost: evil"}},
        {{"X-A", "a\nb"}}, {{"X-A", std::string("a\0b", 3)}}, {{"X\xe3\x81\x82", "1"}},
    };
    for (const auto& headers : refused) {
        FedSocket socket;
        socket.setRequestHeaders(headers);
        EXPECT_TRUE(socket.sendGet("/"));
        EXPECT_EQ(socket.getErrorCode(), CHttpSocket::ERROR_BAD_REQUEST_HEADER);
        // The headers have to be checked before the first byte is written: a refused request
        // leaves nothing on the connection.
        EXPECT_EQ(socket.sent, "");
    }
    FedSocket agent;
    // The agent text does not pass through the header map, so its line ends need a test of their
    // own.
    agent.setUserAgent("a\r\nX: y");
    EXPECT_TRUE(agent.sendGet("/"));
}

TEST_F(HttpServerTest, RawResponsesFromTheServer)
{
    for (const RawResponse& r : RAW_RESPONSES) {
        SCOPED_TRACE(r.name);
        std::string path = std::string("/raw/") + r.name;
        if (std::string(r.name) == "post_redirect_body") {
            // A redirect answering a POST is the result itself.
            auto s = socket();
            ASSERT_FALSE(s->sendRequest(path, "a", 1));
            EXPECT_EQ(drive(*s), expected(r));
            continue;
        }
        EXPECT_EQ(get(path), expected(r));
    }
}

// A response of n bytes is run 2n + 1 times: whole, byte by byte, at n - 1 cuts and with n early
// closes. A row of 100 bytes costs 201 runs, so long rows make this test slow quadratically.
TEST(HttpResponse, RawResponsesFedCutAtEveryOffset)
{
    for (const RawResponse& r : RAW_RESPONSES) {
        SCOPED_TRACE(r.name);
        Outcome whole = expected(r);
        EXPECT_EQ(feed(r, {r.bytes}), whole);
        std::deque<std::string> bytes;
        for (char c : r.bytes)
            bytes.emplace_back(1, c);
        EXPECT_EQ(feed(r, bytes), whole) << "one byte at a time";
        // ASSERT stops at the first bad cut, since one mistake in the parser would otherwise be
        // reported for nearly every offset.
        for (size_t cut = 1; cut < r.bytes.size(); ++cut)
            ASSERT_EQ(feed(r, {r.bytes.substr(0, cut), r.bytes.substr(cut)}), whole) << "cut at " << cut;
        // The peer closing early never passes for a whole answer.
        for (size_t cut = 0; cut < r.bytes.size(); ++cut) {
            // The fed socket closes once its pieces are used up. At cut 0 the only piece is empty:
            // one read returns nothing and drops it, and the next one closes.
            Outcome early = feed(r, {r.bytes.substr(0, cut)});
            if (!early.ok)
                continue;
            // This body ends where the peer closes, so a shortened one looks complete and can only
            // be required to be a prefix. The other rows may succeed early only if the missing
            // bytes do not change the result.
            if (std::string(r.name) == "to_close")
                EXPECT_EQ(whole.body.compare(0, early.body.size(), early.body), 0) << "cut at " << cut;
            else
                EXPECT_EQ(early, whole) << "cut at " << cut;
        }
    }
}

TEST(HttpResponse, RepeatedHeadersJoinAndFoldedLinesContinue)
{
    for (const RawResponse& r : RAW_RESPONSES) {
        std::string name = r.name;
        if (name != "set_cookie" && name != "folded")
            continue;
        FedSocket socket;
        socket.sendGet("/");
        socket.chunks = {r.bytes};
        std::unique_ptr<char[]> body;
        uint32_t length = 0;
        // One call is enough because the whole response is queued as a single piece.
        ASSERT_FALSE(socket.receiveResponse(body, length));
        ASSERT_NE(body, nullptr);
        // Header names are looked up in lower case. Both expected values are joined directly, with
        // no comma or space between the parts.
        if (name == "set_cookie")
            EXPECT_EQ(socket.getResponseHeaders()["set-cookie"], "ab");
        else
            EXPECT_EQ(socket.getResponseHeaders()["x-long"], "onetwo");
    }
}

TEST(HttpResponse, AHeadOver64KiBFails)
{
    FedSocket socket;
    socket.sendGet("/");
    // The value alone, 70000 bytes, is longer than the 65536 bytes allowed for the whole head.
    socket.chunks = {"HTTP/1.1 200 OK\r\nX-Big: " + std::string(70000, 'a') + "\r\n\r\n"};
    std::unique_ptr<char[]> body;
    uint32_t length = 0;
    bool failed = false;
    // Several calls may be needed before the limit is reached. The loop ends at the first failure
    // so that no later call can change the error code.
    for (int i = 0; i < 10 && !failed; ++i)
        failed = socket.receiveResponse(body, length);
    EXPECT_TRUE(failed);
    EXPECT_EQ(socket.getErrorCode(), CHttpSocket::ERROR_HEAD_TOO_LARGE);
}

TEST_F(HttpServerTest, BodiesInMemoryAndInFiles)
{
    for (size_t size : {size_t(1), size_t(4095), size_t(100000), size_t(3u << 20)}) {
        SCOPED_TRACE(size);
        EXPECT_EQ(get("/len/" + std::to_string(size)), (Outcome{true, 200, pattern(size)}));
        auto s = socket();
        // Neither the folder nor "sub" exists at this point, so this also tests that the download
        // creates its directories.
        fs::path file = folder() / "sub" / ("body" + std::to_string(size) + ".bin");
        s->setDownloadFile(file.string());
        ASSERT_FALSE(s->sendGet("/len/" + std::to_string(size)));
        EXPECT_EQ(drive(*s, true), (Outcome{true, 200, ""}));
        // A download file applies to one request and is cleared when the download is done.
        EXPECT_EQ(s->getDownloadFile(), "");
        // Compared inside EXPECT_TRUE so that a mismatch does not print megabytes of binary data.
        EXPECT_TRUE(readFile(file) == pattern(size));
    }
    // Nothing to write is no download.
    auto empty = socket();
    // With a length of zero the end of a download could not be told from one still running, so an
    // empty body is reported as an error and no file is made.
    empty->setDownloadFile((folder() / "empty.bin").string());
    ASSERT_FALSE(empty->sendGet("/len/0"));
    EXPECT_EQ(drive(*empty, true), (Outcome{false, CHttpSocket::ERROR_NO_DOWNLOAD, ""}));
    EXPECT_FALSE(fs::exists(folder() / "empty.bin"));
}

TEST_F(HttpServerTest, ABodyCutByThePeerFailsAndLeavesNoFile)
{
    EXPECT_EQ(get("/cut"), (Outcome{false, CHttpSocket::ERROR_PEER_CLOSED, ""}));
    auto s = socket();
    s->setDownloadFile((folder() / "cut.bin").string());
    ASSERT_FALSE(s->sendGet("/cut"));
    EXPECT_EQ(drive(*s, true), (Outcome{false, CHttpSocket::ERROR_PEER_CLOSED, ""}));
    // The socket is still alive here, so it is the failure that removed the file and not the
    // destructor.
    EXPECT_FALSE(fs::exists(folder() / "cut.bin"));
}

TEST_F(HttpServerTest, OneByteEveryTenMilliseconds)
{
    // Many rounds find no new data between two bytes, and the socket must take that for waiting
    // and not for the end of the response.
    EXPECT_EQ(get("/trickle/20"), (Outcome{true, 200, "abcdefghijklmnopqrst"}));
}

TEST_F(HttpServerTest, DroppingADownloadMidwayDeletesItsFile)
{
    fs::path file = folder() / "partial.bin";
    auto s = socket();
    s->setDownloadFile(file.string());
    // At ten milliseconds a byte, 200 bytes take about two seconds, which leaves time to see the
    // file before it is complete.
    ASSERT_FALSE(s->sendGet("/trickle/200"));
    std::vector<NetPollEntry> none;
    for (int round = 0; round < 20000 && !fs::exists(file); ++round) {
        if (s->getPendingSendSize() != 0) {
            ASSERT_FALSE(s->connectAndSend());
        } else {
            std::unique_ptr<char[]> body;
            uint32_t length = 0;
            ASSERT_FALSE(s->receiveResponse(body, length));
            // A length other than zero would mean that the download had ended, and then the test
            // would no longer be about dropping it midway.
            ASSERT_EQ(length, 0u);
        }
        netPoll(none, 1);
    }
    ASSERT_TRUE(fs::exists(file));
    // This is the only reference, so the socket is destroyed here and has to delete the unfinished
    // file.
    s.reset();
    EXPECT_FALSE(fs::exists(file));
}

TEST_F(HttpServerTest, RedirectsOfAGetAreFollowed)
{
    // The first three may go only to the host they were meant for. X-Keep shows that other headers
    // are still sent after a change of host.
    const CHttpSocket::HeaderMap secrets = {
        {"Authorization", "Basic eA=="}, {"Cookie", "id=1"}, {"Proxy-Authorization", "p"}, {"X-Keep", "k"}};
    for (int code : {301, 302, 303, 307}) {
        SCOPED_TRACE(code);
        // To another host name of this machine: the credentials stay behind.
        Outcome other = get("/redirect/" + std::to_string(code) + "?http://localhost:" + port() + "/echo", secrets);
        ASSERT_TRUE(other.ok) << other;
        EXPECT_EQ(other.number, 200);
        // The position must be 0, so the echoed request has to begin with this line and host.
        // Hosts are compared by name, although both names reach the same server.
        EXPECT_EQ(other.body.find("GET /echo HTTP/1.1\r\nHost: localhost:" + port() + "\r\n"), 0u) << other.body;
        EXPECT_NE(other.body.find("X-Keep: k\r\n"), std::string::npos);
        for (const char* secret : {"Authorization", "Cookie", "Proxy-Authorization"})
            EXPECT_EQ(other.body.find(secret), std::string::npos) << secret;
        // Relative, on the same host: they go along.
        Outcome same = get("/redirect/" + std::to_string(code) + "?../echo", secrets);
        ASSERT_TRUE(same.ok) << same;
        // "../echo" is resolved against the path of the request: from /redirect/301 it leads to
        // /echo.
        EXPECT_EQ(same.body.find("GET /echo HTTP/1.1\r\nHost: 127.0.0.1:" + port() + "\r\n"), 0u) << same.body;
        EXPECT_NE(same.body.find("Authorization: Basic eA==\r\n"), std::string::npos);
    }
}

TEST_F(HttpServerTest, RedirectsThatAreNotFollowed)
{
    auto post = socket();
    ASSERT_FALSE(post->sendRequest("/redirect/302?/echo", "a=1", 3));
    EXPECT_EQ(drive(*post), (Outcome{true, 302, "moved"}));

    auto loop = socket();
    ASSERT_FALSE(loop->sendGet("/loop"));
    EXPECT_EQ(drive(*loop), (Outcome{false, CHttpSocket::ERROR_TOO_MANY_REDIRECTS, ""}));
    // The redirect that goes over the limit is counted before it is refused, hence the extra one.
    EXPECT_EQ(loop->getRedirectCount(), CHttpSocket::MAX_REDIRECTS + 1);

    // Another scheme and a user name in the address are both refused, each with its own error
    // code.
    EXPECT_EQ(get("/redirect/302?https://127.0.0.1:" + port() + "/echo"),
              (Outcome{false, CHttpSocket::ERROR_REDIRECT_SCHEME, ""}));
    EXPECT_EQ(get("/redirect/302?http://user@127.0.0.1:" + port() + "/echo"),
              (Outcome{false, CHttpSocket::ERROR_REDIRECT_URL, ""}));
}

TEST_F(HttpServerTest, TheBlockingRequestEndsToo)
{
    auto s = socket();
    std::unique_ptr<char[]> body;
    uint32_t length = 0;
    // The socket was made non-blocking by socket(), yet this call returns only with the finished
    // body, after following the redirect, so drive() is not needed.
    ASSERT_FALSE(s->getWithSize("/redirect/302?/len/10", body, length));
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(std::string(body.get(), length), pattern(10));
}

TEST(HttpResponse, ALargeDownloadHoldsOneReceiveBufferAtATime)
{
    // The answer arrives in pieces of the largest receive size.
    class Generated : public FedSocket {
    public:
        bool receiveInto(char* buffer, uint32_t capacity, uint32_t& length) override
        {
            // Refills only an empty queue, so the test itself holds one piece at a time. It must
            // happen before the base class is called, which would take an empty queue for a closed
            // peer.
            if (chunks.empty() && left > 0) {
                size_t n = std::min<uint64_t>(left, CClientSocket::MAX_RECEIVE_CHUNK);
                chunks.push_back(std::string(n, static_cast<char>('a' + left % 26)));
                left -= n;
            }
            return FedSocket::receiveInto(buffer, capacity, length);
        }
        // Zero until the request is sent. The head is queued before the first read, so it goes out
        // ahead of the generated body.
        uint64_t left = 0;
    };
    const uint64_t size = 40u << 20;
    fs::path file = fs::temp_directory_path() / ("tolvane_large_" + std::to_string(getpid()) + ".bin");
    Generated socket;
    socket.setDownloadFile(file.string());
    socket.sendGet("/");
    socket.chunks = {"HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(size) + "\r\n\r\n"};
    socket.left = size;
    uint64_t mostHeld = 0;
    bool done = false;
    for (int step = 0; step < 1000 && !done; ++step) {
        std::unique_ptr<char[]> body;
        uint32_t length = 0;
        ASSERT_FALSE(socket.receiveResponse(body, length));
        EXPECT_EQ(body, nullptr);
        // Sampled after every step, because the limit has to hold during the whole download and
        // not just at its end.
        mostHeld = std::max(mostHeld, socket.getHeldBufferBytes());
        done = length != 0;
    }
    EXPECT_TRUE(done);
    // The bound does not depend on the size of the body: 40 MiB pass through, and no more than one
    // receive piece is held.
    EXPECT_LE(mostHeld, uint64_t(CClientSocket::MAX_RECEIVE_CHUNK));
    EXPECT_EQ(fs::file_size(file), size);
    fs::remove(file);
}

TEST(HttpResponse, AMemoryBodyPast64MiBFailsWhateverItsFraming)
{
    class Endless : public FedSocket {
    public:
        bool receiveInto(char* buffer, uint32_t capacity, uint32_t& length) override
        {
            // The queue is refilled before each read, so this peer does not close and only the
            // socket's own limit can end the response.
            if (chunks.empty())
                chunks.push_back(std::string(CClientSocket::MAX_RECEIVE_CHUNK, 'x'));
            return FedSocket::receiveInto(buffer, capacity, length);
        }
    };
    // The chunk size 4000001 is hexadecimal for 67108865, one byte more than 64 MiB. The second
    // head announces no length at all, so there only the count of bytes received can reveal the
    // excess.
    for (const char* head : {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n4000001\r\n",
                             "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n"}) {
        SCOPED_TRACE(head);
        Endless socket;
        socket.sendGet("/");
        socket.chunks = {head};
        std::unique_ptr<char[]> body;
        uint32_t length = 0;
        bool failed = false;
        for (int step = 0; step < 100 && !failed; ++step)
            failed = socket.receiveResponse(body, length);
        EXPECT_TRUE(failed);
        EXPECT_EQ(socket.getErrorCode(), CHttpSocket::ERROR_BODY_TOO_LARGE);
    }
}
