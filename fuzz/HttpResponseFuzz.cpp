// HTTP response parser. The first byte picks the request before the answer
// (bit 0: a POST, so redirects are not followed) and the size of the pieces
// the rest arrives in (its upper bits, 1 to 128 bytes); the peer closes
// after the last piece. The outcome must not depend on the pieces: the same
// bytes in one piece end the same way.
#include "net/CHttpSocket.h"

#include <cstdint>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <deque>
#include <string>

namespace {

class FedSocket : public tolvane::CHttpSocket {
public:
    FedSocket() : CHttpSocket("127.0.0.1", 80) { m_connectionState = CONNECTION_READY; }
    bool send(std::unique_ptr<char[]>, uint32_t) override { return false; }
    bool connectAndSend() override { return false; }
    uint32_t getPendingSendSize() const override { return 0; }
    bool receiveInto(char* buffer, uint32_t capacity, uint32_t& length) override
    {
        length = 0;
        if (m_connectionState != CONNECTION_READY) {
            setError(ERROR_NOT_CONNECTED);
            return true;
        }
        if (chunks.empty()) {
            m_connectionState = CONNECTION_CLOSED;
            return false;
        }
        // A chunk larger than the room arrives over several reads.
        std::string& chunk = chunks.front();
        length = static_cast<uint32_t>(std::min<size_t>(capacity, chunk.size()));
        std::memcpy(buffer, chunk.data(), length);
        chunk.erase(0, length);
        if (chunk.empty())
            chunks.pop_front();
        return false;
    }
    std::deque<std::string> chunks;
};

struct Outcome {
    bool failed;
    int code;
    int status;
    std::string body;
    bool operator==(const Outcome&) const = default;
};

Outcome run(bool post, const std::string& bytes, size_t piece)
{
    FedSocket socket;
    if (post)
        socket.sendRequest("/", "a", 1);
    else
        socket.sendGet("/");
    for (size_t at = 0; at < bytes.size(); at += piece)
        socket.chunks.push_back(bytes.substr(at, piece));
    for (size_t step = 0; step < bytes.size() + 8; ++step) {
        std::unique_ptr<char[]> body;
        uint32_t length = 0;
        if (socket.receiveResponse(body, length))
            return {true, socket.getErrorCode(), 0, ""};
        if (body) {
            if (body[length] != '\0' || length > bytes.size())
                std::abort();
            return {false, 0, socket.getStatusCode(), std::string(body.get(), length)};
        }
    }
    // Every step takes a piece or ends: the steps never run out first.
    std::abort();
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
