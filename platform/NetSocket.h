#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// TCP sockets for the HTTP client and the servers above this layer. Every
// socket is non-blocking and close-on-exec; nothing here waits except
// netPoll with a time-out the caller chooses. Failures come back as the
// Windows socket error numbers that scenarios see in their "(code,error)"
// texts, so the layers above never meet an errno.
namespace tolvane {

using NetSocket = intptr_t;
inline constexpr NetSocket INVALID_NET_SOCKET = -1;

// The Windows socket error numbers used by the layers above.
enum : int {
    NET_ERROR_INTERRUPTED = 10004,
    NET_ERROR_BAD_HANDLE = 10009,
    NET_ERROR_ACCESS = 10013,
    NET_ERROR_INVALID = 10022,
    NET_ERROR_TOO_MANY_SOCKETS = 10024,
    NET_ERROR_WOULD_BLOCK = 10035,
    NET_ERROR_ALREADY = 10037,
    NET_ERROR_FAMILY = 10047,
    NET_ERROR_ADDRESS_IN_USE = 10048,
    NET_ERROR_ADDRESS_NOT_AVAILABLE = 10049,
    NET_ERROR_NETWORK_UNREACHABLE = 10051,
    NET_ERROR_CONNECTION_ABORTED = 10053,
    NET_ERROR_CONNECTION_RESET = 10054,
    NET_ERROR_NO_BUFFERS = 10055,
    NET_ERROR_NOT_CONNECTED = 10057,
    NET_ERROR_TIMED_OUT = 10060,
    NET_ERROR_CONNECTION_REFUSED = 10061,
    NET_ERROR_HOST_UNREACHABLE = 10065,
    NET_ERROR_HOST_NOT_FOUND = 11001,
    NET_ERROR_TRY_AGAIN = 11002,
    NET_ERROR_NO_RECOVERY = 11003,
    NET_ERROR_NO_DATA = 11004,
};

// One resolved or parsed socket address with what a socket for it needs.
struct NetAddress {
    int family = 0;
    int type = 0;
    int protocol = 0;
    uint32_t length = 0;
    std::array<unsigned char, 128> bytes{};

    // "127.0.0.1:80" or "[::1]:80".
    std::string toText() const;
    int getPort() const;
};

// The Windows number for an errno value, and for a resolver failure
// (getaddrinfo's code, with errno for EAI_SYSTEM).
int netErrorFromErrno(int error);
int netErrorFromResolver(int code, int error);

// A numeric IPv4 or IPv6 address (no brackets) and a port; false when the
// text is no numeric address. No name is ever looked up.
bool netParseNumericAddress(const std::string& host, int port, NetAddress& out);

// A stream socket for the address's family; INVALID_NET_SOCKET and the
// error on failure. Lingering is off and small writes go out at once.
NetSocket netOpenStream(const NetAddress& address, int& error);
// Starts connecting: 0 when connected at once, NET_ERROR_WOULD_BLOCK while
// it goes on, another error when it failed.
int netConnect(NetSocket socket, const NetAddress& address);
// The outcome of a pending connect (SO_ERROR): 0 when none is recorded.
int netPendingError(NetSocket socket);
// Sends without ever raising SIGPIPE. 0 with the count sent, or the error
// (NET_ERROR_WOULD_BLOCK when the send buffer is full).
int netSend(NetSocket socket, const void* data, size_t size, size_t& sent);
// 0 with the count received (0 when the peer closed), or the error
// (NET_ERROR_WOULD_BLOCK when nothing is there).
int netReceive(NetSocket socket, void* data, size_t size, size_t& received);
// Shuts both directions down and closes; INVALID_NET_SOCKET is ignored.
void netClose(NetSocket socket);

// A listening stream socket bound to the address (address reuse on);
// INVALID_NET_SOCKET and the error on failure.
NetSocket netListen(const NetAddress& address, int backlog, int& error);
// One waiting connection: 0 with the new socket (non-blocking,
// close-on-exec) and its peer address, NET_ERROR_WOULD_BLOCK when none waits.
int netAccept(NetSocket listener, NetSocket& accepted, NetAddress& peer);
// Ends the sending direction only: the peer reads the end of the data
// while what it still sends can be read and dropped.
void netShutdownSend(NetSocket socket);
// The address a socket is bound to (a listener on port 0 learns its port).
int netLocalAddress(NetSocket socket, NetAddress& out);

struct NetPollEntry {
    NetSocket socket = INVALID_NET_SOCKET;
    bool wantRead = false;
    bool wantWrite = false;
    // Results.
    bool readable = false;
    bool writable = false;
    // Hang-up or error: a read or SO_ERROR tells which.
    bool failed = false;
};
// Polls the entries, waiting at most timeoutMs (0 never waits). The number
// of entries with a result, or -error.
int netPoll(std::vector<NetPollEntry>& entries, int timeoutMs);

// The numeric host of an address ("127.0.0.1", "::1").
std::string netNumericHost(const NetAddress& address);

// The HTTP date of a moment in seconds since 1970 ("Sun, 06 Nov 1994
// 08:49:37 GMT"), in English whatever the locale.
std::string netHttpDate(int64_t secondsSinceEpoch);
// The wall clock in seconds since 1970.
int64_t netWallClockSeconds();

} // namespace tolvane
