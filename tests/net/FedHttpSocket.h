#pragma once

// An HTTP socket whose peer is the test (or the fuzzer): what it sends is
// kept, what it receives comes from a list of pieces, and the peer closes
// when the list runs out.

#include "net/CHttpSocket.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <deque>
#include <memory>
#include <optional>
#include <ostream>
#include <string>

namespace nettest {

class FedHttpSocket : public tolvane::CHttpSocket {
public:
    struct Outcome {
        bool ok = false;
        // The status when ok, else the error code.
        int number = 0;
        std::string body;
        // A body is handed out with a zero byte after its length.
        bool zeroAfterBody = true;
        bool operator==(const Outcome&) const = default;
        friend std::ostream& operator<<(std::ostream& out, const Outcome& o)
        {
            return out << (o.ok ? "ok " : "fail ") << o.number << " [" << o.body << "]";
        }
    };

    explicit FedHttpSocket(std::string host = "127.0.0.1", int port = 80) : CHttpSocket(std::move(host), port)
    {
        m_connectionState = CONNECTION_READY;
    }
    bool send(std::unique_ptr<char[]> buffer, uint32_t size) override
    {
        sent.append(buffer.get(), size);
        return false;
    }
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

    // Queues the bytes cut into pieces of `piece` bytes.
    void feedInPieces(const std::string& bytes, size_t piece)
    {
        for (size_t at = 0; at < bytes.size(); at += piece)
            chunks.push_back(bytes.substr(at, piece));
    }

    // Receives until the response is whole or has failed; nothing when it
    // had not ended after `steps` calls.
    std::optional<Outcome> receiveToEnd(size_t steps)
    {
        for (size_t step = 0; step < steps; ++step) {
            std::unique_ptr<char[]> body;
            uint32_t length = 0;
            if (receiveResponse(body, length))
                return Outcome{false, getErrorCode(), ""};
            if (body)
                return Outcome{true, getStatusCode(), std::string(body.get(), length), body[length] == '\0'};
        }
        return std::nullopt;
    }

    std::string sent;
    std::deque<std::string> chunks;
};

} // namespace nettest
