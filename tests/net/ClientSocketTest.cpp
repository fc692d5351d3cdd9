// The TCP client on 127.0.0.1 against peers this test holds itself, and
// with a scripted resolver.
#include "net/CClientSocket.h"
#include "platform/CManualClock.h"
#include "platform/NetSocket.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <netdb.h>
#include <functional>

using namespace tolvane;

namespace {

// How many times a state is polled before a test gives up on it.
constexpr int POLL_LIMIT = 20000;

// Polls until the condition holds, each round ending in a short poll of
// nothing; false when it never did.
bool pollUntil(const std::function<bool()>& done)
{
    std::vector<NetPollEntry> none;
    for (int i = 0; i < POLL_LIMIT; ++i) {
        if (done())
            return true;
        netPoll(none, 1);
    }
    // Looks once more, so that a state reached during the last wait still counts.
    return done();
}

// A listening peer on 127.0.0.1 that accepts one connection.
class Peer {
public:
    Peer()
    {
        // Port 0 lets the system pick a free one, which is read back from the bound socket below.
        // The system completes connections to a listening socket by itself, so a client can
        // connect and even send before accept() is called.
        NetAddress any;
        netParseNumericAddress("127.0.0.1", 0, any);
        int error = 0;
        m_listener = netListen(any, 4, error);
        NetAddress bound;
        netLocalAddress(m_listener, bound);
        m_port = bound.getPort();
    }
    ~Peer()
    {
        netClose(m_connection);
        netClose(m_listener);
    }
    int port() const { return m_port; }
    bool accept()
    {
        // A nonzero result counts as nobody there yet and is tried again until the limit.
        return pollUntil([&] {
            NetAddress peer;
            return netAccept(m_listener, m_connection, peer) == 0;
        });
    }
    void send(const std::string& data)
    {
        // Only what the socket took moves the position on, so the next round goes on at the first
        // unsent byte. The client is not read meanwhile, so this suits data that fits the socket
        // buffers; larger amounts go through sendSome() in turn with reads.
        size_t at = 0;
        pollUntil([&] {
            size_t sent = 0;
            if (netSend(m_connection, data.data() + at, data.size() - at, sent) == 0)
                at += sent;
            return at == data.size();
        });
    }
    int sendSome(const char* data, size_t size, size_t& sent) { return netSend(m_connection, data, size, sent); }
    // What has arrived so far; the peer closed when closed is set.
    std::string read(bool* closed = nullptr)
    {
        std::string out;
        char buffer[65536];
        // Any error ends the read, the usual one being that nothing more has arrived. Success with
        // zero bytes is the peer's orderly close. Both can give an empty string, and only closed
        // tells them apart.
        for (;;) {
            size_t got = 0;
            int error = netReceive(m_connection, buffer, sizeof buffer, got);
            if (error != 0)
                break;
            if (got == 0) {
                if (closed)
                    *closed = true;
                break;
            }
            out.append(buffer, got);
        }
        return out;
    }
    void closeConnection()
    {
        netClose(m_connection);
        // Forgets the handle, so that the destructor does not close the same socket a second time.
        m_connection = INVALID_NET_SOCKET;
    }

private:
    NetSocket m_listener = INVALID_NET_SOCKET;
    NetSocket m_connection = INVALID_NET_SOCKET;
    int m_port = 0;
};

// The copy has no terminating zero, so its size must be passed along with it. The client's send()
// takes the buffer over.
std::unique_ptr<char[]> bufferOf(const std::string& text)
{
    std::unique_ptr<char[]> buffer(new char[text.size()]);
    std::memcpy(buffer.get(), text.data(), text.size());
    return buffer;
}

// The values repeat every 251 bytes, a prime, so a block lost, doubled or moved by a power of two
// breaks the sequence. The seed sets the first byte: with seed 3 the data starts 3, 34, 65.
std::string pattern(size_t size, int seed)
{
    std::string out(size, '\0');
    for (size_t i = 0; i < size; ++i)
        out[i] = static_cast<char>((i * 31 + static_cast<size_t>(seed)) % 251);
    return out;
}

// Connects the client to the peer with a one-byte greeting.
bool connectTo(CClientSocket& client, Peer& peer)
{
    client.setNonBlocking();
    if (client.send(bufferOf("x"), 1))
        return false;
    if (!peer.accept())
        return false;
    // The wait also ends when connectAndSend() reports a failure, so the line below asks again
    // whether everything went out. Reading the greeting here leaves the stream empty for the test
    // that follows.
    bool ok = pollUntil([&] { return client.connectAndSend() || client.getPendingSendSize() == 0; });
    return ok && client.getPendingSendSize() == 0 && client.getConnectionState() == CClientSocket::CONNECTION_READY &&
           peer.read() == "x";
}

// A resolver whose answer the test writes.
class ScriptedLookup : public INameLookup {
public:
    ScriptedLookup(int pendingPolls, int error, std::vector<NetAddress> addresses, int* polls)
        : m_pending(pendingPolls), m_error(error), m_addresses(std::move(addresses)), m_polls(polls)
    {
    }
    int start(const std::string&, int) override { return 0; }
    STATE poll(std::vector<NetAddress>& addresses, int& error) override
    {
        // Counts every poll, the answering one included. With 3 pending polls the first three find
        // the lookup pending and the fourth gives the answer.
        ++*m_polls;
        if (m_pending-- > 0)
            return LOOKUP_PENDING;
        error = m_error;
        addresses = m_addresses;
        return m_error ? LOOKUP_FAILED : LOOKUP_DONE;
    }

private:
    int m_pending;
    int m_error;
    std::vector<NetAddress> m_addresses;
    // Points at the counter inside the ScriptedClient, which must be alive whenever the lookup is
    // polled.
    int* m_polls;
};

class ScriptedClient : public CClientSocket {
public:
    // The host name is never resolved, since createNameLookup() hands out the scripted answer. The
    // connection goes to the port held in each scripted address, not to the 80 given here.
    ScriptedClient(int pendingPolls, int error, std::vector<NetAddress> addresses)
        : CClientSocket("scripted.invalid", 80), m_pending(pendingPolls), m_error(error), m_addresses(std::move(addresses))
    {
    }
    int polls = 0;

protected:
    std::unique_ptr<INameLookup> createNameLookup() override
    {
        return std::make_unique<ScriptedLookup>(m_pending, m_error, m_addresses, &polls);
    }

private:
    int m_pending;
    int m_error;
    std::vector<NetAddress> m_addresses;
};

// The engine's clock for one test, put back at its end whatever happens.
struct ClockScope {
    // Declare it after the clock it installs: it is then destroyed first, and the engine never
    // keeps a pointer to a dead clock.
    explicit ClockScope(IClock& clock) { IClock::setCurrent(&clock); }
    ~ClockScope() { IClock::setCurrent(nullptr); }
};

NetAddress loopback(int port)
{
    NetAddress address;
    netParseNumericAddress("127.0.0.1", port, address);
    return address;
}

} // namespace

TEST(ClientSocket, APartialSendGoesOnFromWhereItStoppedAndSendsNoByteTwice)
{
    Peer peer;
    CClientSocket client("127.0.0.1", peer.port());
    ASSERT_TRUE(connectTo(client, peer));
    // More than the socket buffers hold while the peer does not read.
    const std::string first = pattern(24u << 20, 1), second = pattern(3u << 20, 2);
    ASSERT_FALSE(client.send(bufferOf(first), static_cast<uint32_t>(first.size())));
    ASSERT_FALSE(client.send(bufferOf(second), static_cast<uint32_t>(second.size())));
    // A buffer counts with its full size until its last byte is out, so the sum is still 27 MiB
    // although part of the first one has left.
    EXPECT_EQ(client.getPendingSendSize(), first.size() + second.size());

    // The first buffer went out in part only, and still counts whole.
    std::string received = peer.read();
    EXPECT_GT(received.size(), 0u);
    EXPECT_LT(received.size(), first.size());
    EXPECT_EQ(client.getPendingSendSize(), first.size() + second.size());
    // Sending and reading take turns on one thread: the client can send more only after the peer's
    // read has made room in the socket buffers.
    ASSERT_TRUE(pollUntil([&] {
        EXPECT_FALSE(client.connectAndSend());
        received += peer.read();
        return received.size() >= first.size() + second.size();
    }));
    EXPECT_EQ(client.getPendingSendSize(), 0u);
    EXPECT_EQ(received.size(), first.size() + second.size());
    // Comparing the joined buffers shows a byte sent twice, a gap or a swapped order. EXPECT_TRUE
    // keeps a failure from printing megabytes.
    EXPECT_TRUE(received == first + second);
}

TEST(ClientSocket, ReceivingInChunksThatGrowUntilThePeerCloses)
{
    Peer peer;
    CClientSocket client("127.0.0.1", peer.port());
    ASSERT_TRUE(connectTo(client, peer));
    std::unique_ptr<char[]> buffer;
    // A value no empty receive would leave, so the check below shows that the call sets the length
    // to 0 itself.
    uint32_t length = 99;
    // Nothing yet: no data and no failure.
    EXPECT_FALSE(client.receive(buffer, length));
    EXPECT_EQ(buffer, nullptr);
    EXPECT_EQ(length, 0u);
    EXPECT_EQ(client.getErrorCode(), CClientSocket::ERROR_NOTHING_YET);
    EXPECT_EQ(client.getSystemError(), NET_ERROR_WOULD_BLOCK);

    const std::string data = pattern(20000, 3);
    peer.send(data);
    std::string received;
    std::vector<uint32_t> chunks;
    ASSERT_TRUE(pollUntil([&] {
        EXPECT_FALSE(client.receive(buffer, length));
        if (buffer) {
            // The buffer has room for one byte beyond length, which holds a terminating zero that
            // is not counted.
            EXPECT_EQ(buffer[length], '\0');
            received.append(buffer.get(), length);
            // Taken after the read, so this is the limit for the next read and not for the one
            // just done.
            chunks.push_back(client.getReceiveChunkSize());
        }
        return received.size() >= data.size();
    }));
    EXPECT_EQ(received, data);
    // The first read filled 4095 bytes, so the next may take 8190.
    ASSERT_FALSE(chunks.empty());
    EXPECT_EQ(chunks[0], 8190u);

    peer.closeConnection();
    // The peer's close is no failure at first: that receive() returns false with no buffer and
    // only changes the state. The call after it fails, as there is no connection any more.
    ASSERT_TRUE(pollUntil([&] {
        EXPECT_FALSE(client.receive(buffer, length));
        return client.getConnectionState() == CClientSocket::CONNECTION_CLOSED;
    }));
    EXPECT_EQ(buffer, nullptr);
    EXPECT_TRUE(client.receive(buffer, length));
    EXPECT_EQ(client.getErrorCode(), CClientSocket::ERROR_NOT_CONNECTED);
}

TEST(ClientSocket, TheReceiveChunkStopsGrowingAtOneMebibyte)
{
    Peer peer;
    CClientSocket client("127.0.0.1", peer.port());
    ASSERT_TRUE(connectTo(client, peer));
    // Far more than doubling needs to reach the limit: 4095 doubled eight times is 1,048,320, and
    // the ninth doubling passes one mebibyte.
    const std::string data = pattern(12u << 20, 4);
    std::unique_ptr<char[]> buffer;
    uint32_t length = 0;
    size_t at = 0, received = 0;
    std::string got;
    ASSERT_TRUE(pollUntil([&] {
        // The peer writes what its socket takes, the client reads what came.
        size_t sent = 0;
        if (at < data.size() && peer.sendSome(data.data() + at, data.size() - at, sent) == 0)
            at += sent;
        // Reads until no buffer comes back, which empties the client's socket so that the peer can
        // write again in the next round.
        for (;;) {
            EXPECT_FALSE(client.receive(buffer, length));
            EXPECT_LE(client.getReceiveChunkSize(), CClientSocket::MAX_RECEIVE_CHUNK);
            if (!buffer)
                break;
            got.append(buffer.get(), length);
        }
        return got.size() >= data.size();
    }));
    EXPECT_EQ(client.getReceiveChunkSize(), CClientSocket::MAX_RECEIVE_CHUNK);
    received = got.size();
    EXPECT_TRUE(got == data);
    EXPECT_EQ(received, data.size());
}

TEST(ClientSocket, ARefusedConnectionIs310WithConnectionRefused)
{
    int port;
    {
        // The listener is closed at the end of this block, which leaves a port number where nobody
        // listens and a connect is refused.
        Peer closed;
        port = closed.port();
    }
    CClientSocket client("127.0.0.1", port);
    client.setNonBlocking();
    bool failed = client.send(bufferOf("GET"), 3);
    // The refusal may show in send() already or only in a later connectAndSend(), so failed takes
    // it from either. The first test of failed keeps the client from being driven on after it has
    // failed.
    ASSERT_TRUE(pollUntil([&] { return failed || (failed = client.connectAndSend()); }));
    EXPECT_EQ(client.getErrorCode(), CClientSocket::ERROR_CONNECT_PENDING);
    EXPECT_EQ(client.getSystemError(), NET_ERROR_CONNECTION_REFUSED);
    EXPECT_EQ(client.getConnectionState(), CClientSocket::CONNECTION_CLOSED);
}

TEST(ClientSocket, AFailedNameIs125WithHostNotFound)
{
    ScriptedClient client(3, NET_ERROR_HOST_NOT_FOUND, {});
    client.setNonBlocking();
    // send() polls the lookup once itself. That and the next two calls use up the three pending
    // polls, and the fourth poll brings the failure.
    EXPECT_FALSE(client.send(bufferOf("GET"), 3));
    EXPECT_FALSE(client.connectAndSend());
    EXPECT_FALSE(client.connectAndSend());
    EXPECT_TRUE(client.connectAndSend());
    EXPECT_EQ(client.getErrorCode(), CClientSocket::ERROR_RESOLVE);
    EXPECT_EQ(client.getSystemError(), NET_ERROR_HOST_NOT_FOUND);
}

TEST(ClientSocket, ALookupHeldFiftyPollsNeverStallsAPoll)
{
    Peer peer;
    ScriptedClient client(50, 0, {loopback(peer.port())});
    client.setNonBlocking();
    EXPECT_FALSE(client.send(bufferOf("hello"), 5));
    // One poll in send() and 49 here make the 50 pending ones, which shows that each call polls
    // the lookup just once and returns. During the lookup the state is still CONNECTION_CLOSED,
    // not CONNECTION_CONNECTING.
    for (int i = 0; i < 49; ++i) {
        EXPECT_FALSE(client.connectAndSend());
        EXPECT_EQ(client.getConnectionState(), CClientSocket::CONNECTION_CLOSED);
    }
    EXPECT_EQ(client.polls, 50);
    ASSERT_TRUE(pollUntil([&] { return client.connectAndSend() || client.getPendingSendSize() == 0; }));
    EXPECT_EQ(client.getPendingSendSize(), 0u);
    ASSERT_TRUE(peer.accept());
    std::string got;
    // TCP keeps no message borders, so the five bytes may come in several reads and are gathered.
    ASSERT_TRUE(pollUntil([&] { return (got += peer.read()).size() >= 5; }));
    EXPECT_EQ(got, "hello");
}

TEST(ClientSocket, EachAddressIsTriedInTurn)
{
    Peer peer;
    int refusing;
    {
        Peer closed;
        refusing = closed.port();
    }
    // With no pending polls the first poll answers. The refusing address stands first, so the data
    // can arrive only if the client moves on to the second without reporting the refusal.
    ScriptedClient client(0, 0, {loopback(refusing), loopback(peer.port())});
    client.setNonBlocking();
    bool failed = client.send(bufferOf("hi"), 2);
    ASSERT_TRUE(pollUntil([&] { return failed || (failed = client.connectAndSend()) || client.getPendingSendSize() == 0; }));
    EXPECT_FALSE(failed);
    ASSERT_TRUE(peer.accept());
    std::string got;
    ASSERT_TRUE(pollUntil([&] { return (got += peer.read()).size() >= 2; }));
    EXPECT_EQ(got, "hi");
}

TEST(ClientSocket, APeerSilentForSixtySecondsIs473WithTimedOut)
{
    CManualClock clock;
    ClockScope scope(clock);
    Peer peer;
    CClientSocket client("127.0.0.1", peer.port());
    ASSERT_TRUE(connectTo(client, peer));
    std::unique_ptr<char[]> buffer;
    uint32_t length = 0;
    // The clock stands still while connecting, so the silence is measured exactly: one millisecond
    // short of the limit is no failure, the limit itself is.
    clock.advance(CClientSocket::SILENCE_TIMEOUT_MS - 1);
    EXPECT_FALSE(client.receive(buffer, length));
    clock.advance(1);
    EXPECT_TRUE(client.receive(buffer, length));
    EXPECT_EQ(client.getErrorCode(), CClientSocket::ERROR_RECEIVE);
    EXPECT_EQ(client.getSystemError(), NET_ERROR_TIMED_OUT);
    EXPECT_EQ(client.getConnectionState(), CClientSocket::CONNECTION_CLOSED);
}

TEST(ClientSocket, AConnectPendingTwentyOneSecondsIs310WithTimedOut)
{
    // A listener whose queue is full drops new connections' first packets,
    // so the connect stays pending.
    struct Sockets {
        // Closes the listener and the fillers on each way out, also when an ASSERT or the skip
        // below returns early.
        ~Sockets()
        {
            for (NetSocket s : all)
                netClose(s);
        }
        std::vector<NetSocket> all;
    } sockets;
    int error = 0;
    NetSocket listener = netListen(loopback(0), 0, error);
    ASSERT_NE(listener, INVALID_NET_SOCKET);
    sockets.all.push_back(listener);
    NetAddress bound;
    netLocalAddress(listener, bound);
    // These connections are never accepted and fill the queue, which was asked to be as short as
    // possible. Their connect results do not matter, since some are expected to stay pending.
    for (int i = 0; i < 4; ++i) {
        NetSocket filler = netOpenStream(bound, error);
        netConnect(filler, bound);
        sockets.all.push_back(filler);
    }
    CManualClock clock;
    ClockScope scope(clock);
    CClientSocket client("127.0.0.1", bound.getPort());
    client.setNonBlocking();
    EXPECT_FALSE(client.send(bufferOf("x"), 1));
    bool pending = true;
    // How many connections fit a queue differs between systems. If the state leaves
    // CONNECTION_CONNECTING within these rounds, there is no pending connect to test and the test
    // is skipped instead of failing.
    for (int i = 0; i < 200 && pending; ++i) {
        EXPECT_FALSE(client.connectAndSend());
        pending = client.getConnectionState() == CClientSocket::CONNECTION_CONNECTING;
    }
    if (!pending)
        GTEST_SKIP() << "this system let the connection in: nothing to time out";
    clock.advance(CClientSocket::CONNECT_TIMEOUT_MS - 1);
    EXPECT_FALSE(client.connectAndSend());
    clock.advance(1);
    EXPECT_TRUE(client.connectAndSend());
    EXPECT_EQ(client.getErrorCode(), CClientSocket::ERROR_CONNECT_PENDING);
    EXPECT_EQ(client.getSystemError(), NET_ERROR_TIMED_OUT);
}

TEST(ClientSocket, ErrnoAndResolverFailuresMapToWindowsNumbers)
{
    // Several errno values share one number: EINPROGRESS and EAGAIN both become 10035, would
    // block, and ECONNRESET and EPIPE both become 10054, connection reset.
    EXPECT_EQ(netErrorFromErrno(ECONNREFUSED), 10061);
    EXPECT_EQ(netErrorFromErrno(EINPROGRESS), 10035);
    EXPECT_EQ(netErrorFromErrno(EAGAIN), 10035);
    EXPECT_EQ(netErrorFromErrno(ETIMEDOUT), 10060);
    EXPECT_EQ(netErrorFromErrno(ECONNRESET), 10054);
    EXPECT_EQ(netErrorFromErrno(EPIPE), 10054);
    EXPECT_EQ(netErrorFromErrno(EHOSTUNREACH), 10065);
    EXPECT_EQ(netErrorFromResolver(EAI_NONAME, 0), 11001);
    EXPECT_EQ(netErrorFromResolver(EAI_AGAIN, 0), 11002);
    EXPECT_EQ(netErrorFromResolver(EAI_FAIL, 0), 11003);
    // EAI_SYSTEM means that the cause is in errno, so here the second argument decides and gives
    // the same number as netErrorFromErrno().
    EXPECT_EQ(netErrorFromResolver(EAI_SYSTEM, ECONNREFUSED), 10061);
}
