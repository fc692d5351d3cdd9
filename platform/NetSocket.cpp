/*
 * Wraps non-blocking POSIX stream sockets so that callers see Windows error numbers instead of
 * errno. Addresses travel as NetAddress, raw socket address bytes with their family and length,
 * which connect and bind take back unchanged. A client calls netOpenStream and netConnect, waits
 * in netPoll until the socket is writable and reads the outcome with netPendingError. A server
 * calls netListen, waits for the listener to become readable and takes connections with netAccept.
 * The sockets from both paths then work with netSend, netReceive and netClose.
 */
#include "platform/NetSocket.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tolvane {

// Accepted and local addresses are copied into bytes at whatever length the kernel reports, so the
// array must have room for the largest kind.
static_assert(sizeof(sockaddr_storage) <= sizeof(NetAddress::bytes));

std::string NetAddress::toText() const
{
    char text[INET6_ADDRSTRLEN] = "";
    if (family == AF_INET) {
        sockaddr_in in{};
        // Copied into a real sockaddr_in rather than cast, so the alignment of the byte array does
        // not matter.
        std::memcpy(&in, bytes.data(), sizeof in);
        inet_ntop(AF_INET, &in.sin_addr, text, sizeof text);
        return std::string(text) + ":" + std::to_string(ntohs(in.sin_port));
    }
    if (family == AF_INET6) {
        sockaddr_in6 in{};
        std::memcpy(&in, bytes.data(), sizeof in);
        inet_ntop(AF_INET6, &in.sin6_addr, text, sizeof text);
        // The brackets keep the colons of the address apart from the one before the port, as in
        // [::1]:80.
        return "[" + std::string(text) + "]:" + std::to_string(ntohs(in.sin6_port));
    }
    return "";
}

int NetAddress::getPort() const
{
    if (family == AF_INET) {
        sockaddr_in in{};
        std::memcpy(&in, bytes.data(), sizeof in);
        return ntohs(in.sin_port);
    }
    if (family == AF_INET6) {
        sockaddr_in6 in{};
        std::memcpy(&in, bytes.data(), sizeof in);
        return ntohs(in.sin6_port);
    }
    return 0;
}

// Takes an errno value saved right after the failing call, as a later call may overwrite it.
int netErrorFromErrno(int error)
{
    switch (error) {
    case 0: return 0;
    case EINTR: return NET_ERROR_INTERRUPTED;
    case EBADF: return NET_ERROR_BAD_HANDLE;
    case EACCES:
    case EPERM: return NET_ERROR_ACCESS;
    case EFAULT: return 10014;
    case EINVAL: return NET_ERROR_INVALID;
    case EMFILE:
    case ENFILE: return NET_ERROR_TOO_MANY_SOCKETS;
    // A connect under way is what Windows reports as "would block".
    case EAGAIN:
    case EINPROGRESS: return NET_ERROR_WOULD_BLOCK;
    case EALREADY: return NET_ERROR_ALREADY;
    case ENOTSOCK: return 10038;
    case EDESTADDRREQ: return 10039;
    case EMSGSIZE: return 10040;
    case EPROTOTYPE: return 10041;
    case ENOPROTOOPT: return 10042;
    case EPROTONOSUPPORT: return 10043;
    case ESOCKTNOSUPPORT: return 10044;
    case EOPNOTSUPP: return 10045;
    case EPFNOSUPPORT: return 10046;
    case EAFNOSUPPORT: return NET_ERROR_FAMILY;
    case EADDRINUSE: return NET_ERROR_ADDRESS_IN_USE;
    case EADDRNOTAVAIL: return NET_ERROR_ADDRESS_NOT_AVAILABLE;
    case ENETDOWN: return 10050;
    case ENETUNREACH: return NET_ERROR_NETWORK_UNREACHABLE;
    case ENETRESET: return 10052;
    case ECONNABORTED: return NET_ERROR_CONNECTION_ABORTED;
    // Writing to a connection the peer reset.
    case EPIPE:
    case ECONNRESET: return NET_ERROR_CONNECTION_RESET;
    case ENOMEM:
    case ENOBUFS: return NET_ERROR_NO_BUFFERS;
    case EISCONN: return 10056;
    case ENOTCONN: return NET_ERROR_NOT_CONNECTED;
    case ESHUTDOWN: return 10058;
    case ETOOMANYREFS: return 10059;
    case ETIMEDOUT: return NET_ERROR_TIMED_OUT;
    case ECONNREFUSED: return NET_ERROR_CONNECTION_REFUSED;
    case ELOOP: return 10062;
    case ENAMETOOLONG: return 10063;
    case EHOSTDOWN: return 10064;
    case EHOSTUNREACH: return NET_ERROR_HOST_UNREACHABLE;
    default:
        // WSAEINVAL stands for what has no Windows counterpart.
        return NET_ERROR_INVALID;
    }
}

// error is the errno left by the lookup and counts only when code is EAI_SYSTEM; unlisted codes
// become NET_ERROR_NO_RECOVERY.
int netErrorFromResolver(int code, int error)
{
    switch (code) {
    case 0: return 0;
    case EAI_NONAME: return NET_ERROR_HOST_NOT_FOUND;
#ifdef EAI_NODATA
    case EAI_NODATA: return NET_ERROR_NO_DATA;
#endif
#ifdef EAI_ADDRFAMILY
    case EAI_ADDRFAMILY: return NET_ERROR_NO_DATA;
#endif
    case EAI_AGAIN: return NET_ERROR_TRY_AGAIN;
    case EAI_FAIL: return NET_ERROR_NO_RECOVERY;
    case EAI_FAMILY: return NET_ERROR_FAMILY;
    case EAI_SERVICE: return 10109;
    case EAI_SOCKTYPE: return 10044;
    case EAI_MEMORY: return 8;
    case EAI_BADFLAGS: return NET_ERROR_INVALID;
    case EAI_SYSTEM: return netErrorFromErrno(error);
    default: return NET_ERROR_NO_RECOVERY;
    }
}

// Reads only numeric text, so no name lookup takes place: IPv4 is tried first, then IPv6. On
// false, out has already been reset and given its stream type and protocol, so the caller's old
// address is gone.
bool netParseNumericAddress(const std::string& host, int port, NetAddress& out)
{
    out = NetAddress{};
    out.type = SOCK_STREAM;
    out.protocol = IPPROTO_TCP;
    if (port < 0 || port > 65535)
        return false;
    sockaddr_in in{};
    if (inet_pton(AF_INET, host.c_str(), &in.sin_addr) == 1) {
        in.sin_family = AF_INET;
        in.sin_port = htons(static_cast<uint16_t>(port));
        out.family = AF_INET;
        out.length = sizeof in;
        std::memcpy(out.bytes.data(), &in, sizeof in);
        return true;
    }
    sockaddr_in6 in6{};
    if (inet_pton(AF_INET6, host.c_str(), &in6.sin6_addr) == 1) {
        in6.sin6_family = AF_INET6;
        in6.sin6_port = htons(static_cast<uint16_t>(port));
        out.family = AF_INET6;
        out.length = sizeof in6;
        std::memcpy(out.bytes.data(), &in6, sizeof in6);
        return true;
    }
    return false;
}

static const sockaddr* socketAddress(const NetAddress& address)
{
    return reinterpret_cast<const sockaddr*>(address.bytes.data());
}

NetSocket netOpenStream(const NetAddress& address, int& error)
{
    // An address without a type is opened as a stream.
    int type = address.type ? address.type : SOCK_STREAM;
    int fd = ::socket(address.family, type | SOCK_NONBLOCK | SOCK_CLOEXEC, address.protocol);
    if (fd < 0) {
        error = netErrorFromErrno(errno);
        return INVALID_NET_SOCKET;
    }
    // All zero means lingering is off: close returns at once and the kernel goes on sending queued
    // data in the background.
    linger off{};
    setsockopt(fd, SOL_SOCKET, SO_LINGER, &off, sizeof off);
    // Small writes leave at once instead of waiting for earlier data to be acknowledged.
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    error = 0;
    return fd;
}

// On a non-blocking socket a connect usually starts with EINPROGRESS, which comes back as
// NET_ERROR_WOULD_BLOCK. That is not a failure: the attempt is under way, and netPendingError
// tells how it ended once the socket is writable.
int netConnect(NetSocket socket, const NetAddress& address)
{
    int result;
    do
        result = ::connect(static_cast<int>(socket), socketAddress(address), address.length);
    while (result < 0 && errno == EINTR);
    return result == 0 ? 0 : netErrorFromErrno(errno);
}

// Reading SO_ERROR also clears it, so a second call no longer reports the same failure.
int netPendingError(NetSocket socket)
{
    int value = 0;
    socklen_t length = sizeof value;
    if (getsockopt(static_cast<int>(socket), SOL_SOCKET, SO_ERROR, &value, &length) != 0)
        return netErrorFromErrno(errno);
    return netErrorFromErrno(value);
}

// Success may cover only part of the data: when sent is below size, the caller must send the rest
// later. MSG_NOSIGNAL makes a write to a broken connection return EPIPE, seen here as
// NET_ERROR_CONNECTION_RESET, where SIGPIPE would by default end the process.
int netSend(NetSocket socket, const void* data, size_t size, size_t& sent)
{
    sent = 0;
    ssize_t n;
    do
        n = ::send(static_cast<int>(socket), data, size, MSG_NOSIGNAL);
    while (n < 0 && errno == EINTR);
    if (n < 0)
        return netErrorFromErrno(errno);
    sent = static_cast<size_t>(n);
    return 0;
}

// For a nonzero size, a result of 0 with received 0 means the peer has finished sending. Having no
// data yet is NET_ERROR_WOULD_BLOCK instead, so the two must be told apart.
int netReceive(NetSocket socket, void* data, size_t size, size_t& received)
{
    received = 0;
    ssize_t n;
    do
        n = ::recv(static_cast<int>(socket), data, size, 0);
    while (n < 0 && errno == EINTR);
    if (n < 0)
        return netErrorFromErrno(errno);
    received = static_cast<size_t>(n);
    return 0;
}

// The shutdown ends the connection even if another descriptor still refers to it, which close
// alone would not do.
void netClose(NetSocket socket)
{
    if (socket == INVALID_NET_SOCKET)
        return;
    ::shutdown(static_cast<int>(socket), SHUT_RDWR);
    ::close(static_cast<int>(socket));
}

NetSocket netListen(const NetAddress& address, int backlog, int& error)
{
    int fd = ::socket(address.family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        error = netErrorFromErrno(errno);
        return INVALID_NET_SOCKET;
    }
    // Lets a restarted server bind its port while old connections are still in TIME_WAIT; it has
    // to be set before bind.
    int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (::bind(fd, socketAddress(address), address.length) != 0 || ::listen(fd, backlog) != 0) {
        // Read before close, which may change errno.
        error = netErrorFromErrno(errno);
        ::close(fd);
        return INVALID_NET_SOCKET;
    }
    error = 0;
    return fd;
}

// With no connection waiting this returns NET_ERROR_WOULD_BLOCK. On any failure accepted is
// INVALID_NET_SOCKET and peer is blank.
int netAccept(NetSocket listener, NetSocket& accepted, NetAddress& peer)
{
    peer = NetAddress{};
    sockaddr_storage storage{};
    socklen_t length = sizeof storage;
    int fd;
    // On Linux an accepted socket does not inherit the listener's non-blocking mode, so it is
    // asked for again.
    do
        fd = ::accept4(static_cast<int>(listener), reinterpret_cast<sockaddr*>(&storage), &length,
                       SOCK_NONBLOCK | SOCK_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        accepted = INVALID_NET_SOCKET;
        return netErrorFromErrno(errno);
    }
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    accepted = fd;
    peer.family = storage.ss_family;
    peer.type = SOCK_STREAM;
    peer.length = length;
    std::memcpy(peer.bytes.data(), &storage, length);
    return 0;
}

// After a bind to port 0, this is how to learn the port the system picked.
int netLocalAddress(NetSocket socket, NetAddress& out)
{
    out = NetAddress{};
    sockaddr_storage storage{};
    socklen_t length = sizeof storage;
    if (getsockname(static_cast<int>(socket), reinterpret_cast<sockaddr*>(&storage), &length) != 0)
        return netErrorFromErrno(errno);
    out.family = storage.ss_family;
    out.type = SOCK_STREAM;
    out.length = length;
    std::memcpy(out.bytes.data(), &storage, length);
    return 0;
}

// Returns the number of entries with events, 0 on timeout or a negated Windows error. After an
// error the result flags of the entries are left as they were, so they must not be read. A
// negative timeoutMs waits without limit.
int netPoll(std::vector<NetPollEntry>& entries, int timeoutMs)
{
    std::vector<pollfd> fds(entries.size());
    for (size_t i = 0; i < entries.size(); ++i) {
        fds[i].fd = static_cast<int>(entries[i].socket);
        fds[i].events = static_cast<short>((entries[i].wantRead ? POLLIN : 0) | (entries[i].wantWrite ? POLLOUT : 0));
    }
    int result;
    // An interrupted call is repeated only when it does not wait, since a repeat would start the
    // full timeout again. Otherwise the caller gets -NET_ERROR_INTERRUPTED.
    do
        result = ::poll(fds.data(), fds.size(), timeoutMs);
    while (result < 0 && errno == EINTR && timeoutMs == 0);
    if (result < 0)
        return -netErrorFromErrno(errno);
    for (size_t i = 0; i < entries.size(); ++i) {
        entries[i].readable = (fds[i].revents & POLLIN) != 0;
        entries[i].writable = (fds[i].revents & POLLOUT) != 0;
        // poll reports these conditions even when neither reading nor writing was asked for. A
        // hang-up can arrive together with POLLIN, so a failed entry may still have data to read.
        entries[i].failed = (fds[i].revents & (POLLERR | POLLHUP | POLLNVAL)) != 0;
    }
    return result;
}

// The peer sees the end of the stream after the queued data, while receiving still works; netClose
// is still needed.
void netShutdownSend(NetSocket socket)
{
    if (socket != INVALID_NET_SOCKET)
        ::shutdown(static_cast<int>(socket), SHUT_WR);
}

// NI_NUMERICHOST formats the address without asking a name server.
std::string netNumericHost(const NetAddress& address)
{
    char host[NI_MAXHOST] = {};
    if (getnameinfo(reinterpret_cast<const sockaddr*>(address.bytes.data()), address.length, host, sizeof host,
                    nullptr, 0, NI_NUMERICHOST) != 0)
        return {};
    return host;
}

std::string netHttpDate(int64_t secondsSinceEpoch)
{
    // Fixed English names, because those from strftime would follow the locale. Second 0 gives
    // "Thu, 01 Jan 1970 00:00:00 GMT".
    static const char* const days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    std::time_t t = static_cast<std::time_t>(secondsSinceEpoch);
    std::tm tm{};
    if (!gmtime_r(&t, &tm))
        return {};
    char text[64];
    std::snprintf(text, sizeof text, "%s, %02d %s %04d %02d:%02d:%02d GMT", days[tm.tm_wday % 7], tm.tm_mday,
                  months[tm.tm_mon % 12], tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec);
    return text;
}

// This clock jumps when the system time is set, so it suits dates, not measuring durations.
int64_t netWallClockSeconds()
{
    return static_cast<int64_t>(std::time(nullptr));
}

} // namespace tolvane
