// HTTP response parser. The first byte picks the request before the answer
// (bit 0: a POST, so redirects are not followed) and the size of the pieces
// the rest arrives in (its upper bits, 1 to 128 bytes); the peer closes
// after the last piece. The outcome must not depend on the pieces: the same
// bytes in one piece end the same way.
#include "tests/net/FedHttpSocket.h"

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

using Outcome = nettest::FedHttpSocket::Outcome;

Outcome run(bool post, const std::string& bytes, size_t piece)
{
    nettest::FedHttpSocket socket;
    if (post)
        socket.sendRequest("/", "a", 1);
    else
        socket.sendGet("/");
    socket.feedInPieces(bytes, piece);
    // Every step takes a piece or ends: the steps never run out first.
    std::optional<Outcome> outcome = socket.receiveToEnd(bytes.size() + 8);
    if (!outcome || !outcome->zeroAfterBody || outcome->body.size() > bytes.size())
        std::abort();
    return *outcome;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    bool post = data[0] & 1;
    size_t piece = (data[0] >> 1) + 1u;
    std::string bytes(reinterpret_cast<const char*>(data + 1), size - 1);
    if (!(run(post, bytes, piece) == run(post, bytes, bytes.size() + 1)))
        std::abort();
    return 0;
}
