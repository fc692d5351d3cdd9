// HTTP request parser of the server's actors. The first byte picks the size
// of the pieces the rest arrives in (1 to 256 bytes). The outcome may not
// depend on the pieces: the requests handed to the actor, the bytes it
// answers and whether it closes are the same as for the bytes in one piece.
#include "net/CHttpActor.h"

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

int64_t fixedTime()
{
    return 784111777;
}

// Writes down each request it is handed and answers it, so that the answers
// of later requests follow in the output.
class RecordingActor : public tolvane::CHttpActor {
public:
    RecordingActor() : CHttpActor(tolvane::INVALID_SOCKET_HANDLE, "127.0.0.1") {}

    void onGet(const std::string& path) override
    {
        record("GET " + path);
        sendOk(path.data(), path.size());
    }

    void onPost(const std::string& path, const char* body, uint32_t length) override
    {
        if (length > MAX_BODY_SIZE || body[length] != '\0')
            std::abort();
        record("POST " + path + " " + std::to_string(length) + ":" + std::string(body, length));
        // An answer that closes, now and then, so that the rest is dropped.
        bool keepAlive = length % 3 != 1;
        sendResponse("200 OK", body, length, keepAlive);
    }

    std::string output() const
    {
        std::string all;
        for (const std::vector<char>& chunk : m_output)
            all.append(chunk.begin(), chunk.end());
        return all;
    }

    std::string log;

private:
    void record(const std::string& request)
    {
        log += request;
        for (const auto& [name, value] : getRequestHeaders()) {
            for (char c : name) {
                if (c >= 'A' && c <= 'Z')
                    std::abort();
            }
            log += "\n" + name + "=" + value;
        }
        log += "\n\n";
    }
};

struct Outcome {
    std::string log;
    std::string output;
    bool closing;
    bool operator==(const Outcome&) const = default;
};

Outcome run(const std::string& bytes, size_t piece)
{
    RecordingActor actor;
    for (size_t at = 0; at < bytes.size(); at += piece) {
        size_t length = std::min(piece, bytes.size() - at);
        if (actor.onReceive(bytes.data() + at, length))
            std::abort();
    }
    return {actor.log, actor.output(), actor.isClosingWhenSent()};
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    tolvane::CHttpActor::setTimeSource(fixedTime);
    size_t piece = size_t{data[0]} + 1u;
    std::string bytes(reinterpret_cast<const char*>(data + 1), size - 1);
    Outcome whole = run(bytes, bytes.size() + 1);
    if (!(run(bytes, piece) == whole) || !(run(bytes, 1) == whole))
        std::abort();
    // An answer is queued for every request, and only whole answers.
    if (!whole.output.empty() && whole.output.compare(0, 9, "HTTP/1.1 ") != 0)
        std::abort();
    return 0;
}
