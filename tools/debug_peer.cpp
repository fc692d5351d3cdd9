// tolvane-debug-peer: the debugger's side of the debug channel. It creates
// the channel, prints every message the engine sends (its log, one frame's
// lines at a time) and answers each, until "EXIT" arrives.

#include "foundation/CProcessCommunication.h"
#include "foundation/TimeHelpers.h"
#include "platform/IClock.h"
#include "platform/Numbers.h"

#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>

using namespace tolvane;

namespace {

// Runs the channel from a poll loop: main builds a CDebugPeer from the parsed options, and a poll
// that brings a request ends up in onRequest, which counts it, prints it and overwrites the
// message buffer with the answer. The loop learns what happened only through requests() and
// exitSeen(), then checks its limits; the exit code says which one ended it. The signal handler
// shares nothing but this flag with the loop, so a signal takes effect at the next loop test and
// not in the middle of an answer.
volatile std::sig_atomic_t stopRequested = 0;

void onSignal(int)
{
    stopRequested = 1;
}

struct Options {
    std::string name = "Tolvane_Debug";
    uint32_t size = 1u << 20;
    uint32_t delayMs = 0;
    uint32_t count = 0;     // stop after this many requests; 0: no limit
    uint32_t timeoutMs = 0; // stop after this long without a request; 0: never
    bool verbose = false;
};

// Exit codes.
enum : int { EXIT_DONE = 0, EXIT_NO_CHANNEL = 1, EXIT_USAGE = 2, EXIT_TIMEOUT = 3, EXIT_STOPPED = 4 };

// How long one poll waits for a request before the loop looks at its limits.
constexpr uint32_t POLL_SLICE_MS = 50;

const char usage[] =
    "usage: tolvane-debug-peer [options]\n"
    "  --name NAME      channel name (default Tolvane_Debug)\n"
    "  --size BYTES     mapping size (default 1048576)\n"
    "  --delay MS       wait this long before answering each request\n"
    "  --count N        stop after answering N requests\n"
    "  --timeout MS     stop after MS without a request (exit code 3)\n"
    "  --verbose        print a header line before each request, and when\n"
    "                   the channel is ready and when the peer stops\n";

class CDebugPeer : public CProcessCommunication {
public:
    explicit CDebugPeer(const Options& options)
        : CProcessCommunication(options.name, options.size), m_options(options)
    {
    }

    // data and length serve both ways: the request has to be printed and tested completely before
    // the reply is copied over the same bytes.
    void onRequest(uint8_t* data, uint32_t& length) override
    {
        // Counted first because the header line and the reply both use the number, so the first
        // request is number 1.
        ++m_requests;
        print(data, length);
        // An "EXIT" is still answered like any request, since main looks at this flag only after
        // poll has returned.
        m_exitSeen = isExit(data, length);
        // The wait runs inside poll, so a stop request or a limit is noticed only after it.
        if (m_options.delayMs > 0)
            IClock::current().sleep(m_options.delayMs);
        // The reply names the request it answers.
        std::string reply = "ACK " + std::to_string(m_requests);
        reply.push_back('\0');
        // Stays 0 when the reply does not fit. "ACK 12" with its zero byte needs 7 bytes.
        length = 0;
        if (reply.size() <= getMessageCapacity()) {
            std::memcpy(data, reply.data(), reply.size());
            length = static_cast<uint32_t>(reply.size());
        }
    }

    uint32_t requests() const { return m_requests; }
    bool exitSeen() const { return m_exitSeen; }

private:
    static bool isExit(const uint8_t* data, uint32_t length)
    {
        // The length test comes first so that memcmp has 4 bytes to read. "EXIT" counts with or
        // without a final zero byte, but "EXIT\n" is 5 bytes with 10 at the end and is an ordinary
        // message.
        return (length == 4 || (length == 5 && data[4] == 0)) && std::memcmp(data, "EXIT", 4) == 0;
    }

    // The text up to its zero byte, ending with a line feed so that
    // messages stay apart.
    void print(const uint8_t* data, uint32_t length)
    {
        // The search is bounded by length, as a message need not contain a zero byte. "abc" plus
        // zero has length 4 and gives n = 3; an empty message gives n = 0 and prints a bare line
        // feed.
        const void* zero = std::memchr(data, 0, length);
        size_t n = zero ? static_cast<size_t>(static_cast<const uint8_t*>(zero) - data) : length;
        if (m_options.verbose)
            std::printf("--- request %u, %u bytes\n", m_requests, length);
        std::fwrite(data, 1, n, stdout);
        if (n == 0 || data[n - 1] != '\n')
            std::fputc('\n', stdout);
        // Flushed before the reply is written, so a reader on a pipe has the text by the time the
        // engine gets its answer.
        std::fflush(stdout);
    }

    Options m_options;
    uint32_t m_requests = 0;
    bool m_exitSeen = false;
};

// True on a bad command line.
bool parseOptions(int argc, char** argv, Options& options)
{
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--verbose") {
            options.verbose = true;
            continue;
        }
        if (i + 1 >= argc)
            return true;
        // Everything but --verbose takes a value, so the value is consumed before the option's
        // name is even checked.
        const char* value = argv[++i];
        const char* end = nullptr;
        uint32_t number = strtoul32(value, &end);
        // The whole value has to be a number: "10k" stops at the k and is refused, as is a leading
        // minus sign.
        bool isNumber = end != value && *end == '\0' && value[0] != '-';
        if (arg == "--name")
            options.name = value;
        else if (!isNumber)
            return true;
        else if (arg == "--size")
            options.size = number;
        else if (arg == "--delay")
            options.delayMs = number;
        else if (arg == "--count")
            options.count = number;
        else if (arg == "--timeout")
            options.timeoutMs = number;
        else
            return true;
    }
    return options.name.empty() || options.size == 0;
}

} // namespace

int main(int argc, char** argv)
{
    Options options;
    if (parseOptions(argc, argv, options)) {
        std::fputs(usage, stderr);
        return EXIT_USAGE;
    }
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    // With SIGPIPE ignored, a closed reader of standard output makes writes fail instead of ending
    // the process, and requests keep being answered.
    std::signal(SIGPIPE, SIG_IGN);

    CDebugPeer peer(options);
    if (!peer.isUsable()) {
        std::fprintf(stderr, "tolvane-debug-peer: cannot create the channel \"%s\" of %u bytes\n",
                     options.name.c_str(), options.size);
        return EXIT_NO_CHANNEL;
    }
    if (options.verbose) {
        std::printf("--- ready %s, %u bytes\n", options.name.c_str(), options.size);
        std::fflush(stdout);
    }

    // These defaults survive only when the loop ends through its own condition, that is, by a
    // signal; every break sets both.
    int result = EXIT_STOPPED;
    const char* reason = "stopped";
    // Idle time counts from here, so --timeout also limits the wait for the first request.
    uint32_t lastRequest = getTimeMs();
    while (!stopRequested) {
        uint32_t seen = peer.requests();
        peer.poll(POLL_SLICE_MS);
        // Taken after poll returns, so the time spent in --delay does not count as idle.
        if (peer.requests() != seen)
            lastRequest = getTimeMs();
        if (peer.exitSeen()) {
            result = EXIT_DONE;
            reason = "EXIT received";
            break;
        }
        if (options.count > 0 && peer.requests() >= options.count) {
            result = EXIT_DONE;
            reason = "count reached";
            break;
        }
        // The sign is checked before the cast, because a difference of -1 would turn into
        // 4294967295 and time out at once.
        int32_t idle = clockDiff(getTimeMs(), lastRequest);
        if (options.timeoutMs > 0 && idle >= 0 && static_cast<uint32_t>(idle) >= options.timeoutMs) {
            result = EXIT_TIMEOUT;
            reason = "timed out";
            break;
        }
    }
    if (options.verbose) {
        std::printf("--- %s\n", reason);
        std::fflush(stdout);
    }
    return result;
}
