#include "foundation/CProcessCommunication.h"

#include "foundation/MultibyteString.h"
#include "foundation/EngineCharset.h"
#include "foundation/TimeHelpers.h"
#include "platform/IClock.h"

#include <algorithm>
#include <cstring>

namespace tolvane {

namespace {

constexpr uint32_t LENGTH_FIELD = 4;

uint32_t readLength(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void writeLength(uint8_t* p, uint32_t n)
{
    p[0] = uint8_t(n);
    p[1] = uint8_t(n >> 8);
    p[2] = uint8_t(n >> 16);
    p[3] = uint8_t(n >> 24);
}

// The longest prefix of text[0, length) of at most `limit` bytes that ends
// on a character boundary. Trail bytes of Shift_JIS look like lead and
// single bytes, so the boundary is found by walking from the start.
size_t characterPrefix(const char* text, size_t length, size_t limit, int charset)
{
    size_t at = 0;
    while (at < length) {
        size_t n = characterLength(text + at, text + length, charset);
        if (at + n > limit)
            break;
        at += n;
    }
    return at;
}

// Calls emit(offset, length) for the pieces of text, each at most `limit`
// bytes: as many whole lines as fit, or a character-bounded part of a line
// that does not fit alone. A line feed byte never occurs inside a
// multibyte character of the engine charsets, so cutting after one is safe.
template <typename Emit>
void splitText(const std::string& text, size_t limit, int charset, Emit emit)
{
    size_t at = 0;
    while (at < text.size()) {
        size_t left = text.size() - at;
        if (left <= limit) {
            emit(at, left);
            return;
        }
        size_t n = limit;
        while (n > 0 && text[at + n - 1] != '\n')
            --n;
        if (n == 0)
            n = characterPrefix(text.data() + at, left, limit, charset);
        if (n == 0) // a single character larger than a message
            n = limit;
        emit(at, n);
        at += n;
    }
}

} // namespace

CProcessCommunication::CProcessCommunication(const std::string& name, uint32_t size)
    : m_server(size > 0), m_charset(getEngineCharset())
{
    bool failed;
    if (m_server) {
        failed = size < LENGTH_FIELD || m_mapping.create(name + "_map", size) ||
                 m_serverEvent.create(name + "_server") || m_clientEvent.create(name + "_client");
    } else {
        failed = m_mapping.open(name + "_map") || m_mapping.size() < LENGTH_FIELD ||
                 m_serverEvent.open(name + "_server") || m_clientEvent.open(name + "_client");
        // A signal left by an earlier client's last exchange is not ours.
        m_clientEvent.reset();
    }
    if (failed)
        release();
    else
        m_usable = true;
}

CProcessCommunication::~CProcessCommunication()
{
    release();
}

void CProcessCommunication::onRequest(uint8_t*, uint32_t&) {}

void CProcessCommunication::onReply(const uint8_t*, uint32_t) {}

uint32_t CProcessCommunication::getMessageCapacity() const
{
    if (!m_usable)
        return 0;
    return static_cast<uint32_t>(std::min<size_t>(m_mapping.size(), UINT32_MAX) - LENGTH_FIELD);
}

bool CProcessCommunication::send(const void* data, uint32_t n)
{
    if (!m_usable || m_server || n > getMessageCapacity())
        return true;
    const auto* bytes = static_cast<const uint8_t*>(data);
    if (m_awaitingReply) {
        enqueue(bytes, n);
        return false;
    }
    return write(bytes, n);
}

bool CProcessCommunication::sendText(const std::string& text)
{
    uint32_t capacity = getMessageCapacity();
    if (!m_usable || m_server || capacity < 2)
        return true;
    bool failed = false;
    std::vector<uint8_t> message;
    splitText(text, capacity - 1, m_charset, [&](size_t at, size_t n) {
        message.assign(text.begin() + static_cast<ptrdiff_t>(at), text.begin() + static_cast<ptrdiff_t>(at + n));
        message.push_back(0);
        failed |= send(message.data(), static_cast<uint32_t>(message.size()));
    });
    return failed;
}

bool CProcessCommunication::poll(uint32_t waitMs)
{
    if (!m_usable)
        return true;
    if (m_server) {
        if (!m_serverEvent.wait(waitMs))
            return false;
        uint8_t* base = m_mapping.data();
        uint32_t capacity = getMessageCapacity();
        uint32_t length = std::min(readLength(base), capacity);
        onRequest(base + LENGTH_FIELD, length);
        writeLength(base, std::min(length, capacity));
        return m_clientEvent.set();
    }
    if (m_awaitingReply) {
        takeReply(waitMs);
        return false;
    }
    return sendQueued();
}

bool CProcessCommunication::close(uint32_t waitMs)
{
    if (!m_usable)
        return true;
    bool failed = false;
    if (!m_server) {
        // Every wait below is bounded by the time left, and one that runs
        // out ends the loop, so this holds even under a scripted clock.
        uint32_t deadline = getTimeMs() + waitMs;
        while (!failed) {
            if (m_awaitingReply) {
                int32_t left = clockDiff(deadline, getTimeMs());
                failed = left <= 0 || !takeReply(static_cast<uint32_t>(left));
            } else if (m_queue.empty()) {
                break;
            } else {
                failed = sendQueued();
            }
        }
        static const char exitMessage[] = "EXIT";
        if (!failed)
            failed = write(reinterpret_cast<const uint8_t*>(exitMessage), sizeof exitMessage);
    }
    release();
    return failed;
}

bool CProcessCommunication::write(const uint8_t* data, uint32_t n)
{
    uint8_t* base = m_mapping.data();
    writeLength(base, n);
    if (n > 0)
        std::memcpy(base + LENGTH_FIELD, data, n);
    if (m_serverEvent.set())
        return true;
    m_awaitingReply = true;
    return false;
}

bool CProcessCommunication::takeReply(uint32_t waitMs)
{
    if (!m_clientEvent.wait(waitMs))
        return false;
    const uint8_t* base = m_mapping.data();
    uint32_t length = std::min(readLength(base), getMessageCapacity());
    m_awaitingReply = false;
    onReply(base + LENGTH_FIELD, length);
    return true;
}

bool CProcessCommunication::sendQueued()
{
    if (m_queue.empty())
        return false;
    Message message = std::move(m_queue.front());
    m_queue.pop_front();
    m_queueBytes -= message->size();
    m_noticeQueued = false;
    if (m_queue.empty())
        m_dropping = false;
    return write(message->data(), static_cast<uint32_t>(message->size()));
}

void CProcessCommunication::enqueue(const uint8_t* data, uint32_t n)
{
    // The notice stays at the front, where the dropped messages were.
    size_t first = m_noticeQueued ? 1 : 0;
    bool dropped = false;
    while (m_queue.size() > first &&
           (m_queue.size() - first >= QUEUE_MAX_MESSAGES || m_queueBytes + n > QUEUE_MAX_BYTES)) {
        m_queueBytes -= m_queue[first]->size();
        m_queue.erase(m_queue.begin() + static_cast<ptrdiff_t>(first));
        dropped = true;
    }
    if (dropped && !m_dropping) {
        m_dropping = true;
        m_noticeQueued = true;
        auto notice = std::make_shared<std::vector<uint8_t>>(DROPPED_NOTICE, DROPPED_NOTICE + sizeof DROPPED_NOTICE);
        if (notice->size() > getMessageCapacity()) { // a tiny mapping: keep what fits
            notice->resize(getMessageCapacity());
            if (!notice->empty())
                notice->back() = 0;
        }
        m_queueBytes += notice->size();
        m_queue.push_front(std::move(notice));
    }
    m_queue.push_back(std::make_shared<std::vector<uint8_t>>(data, data + n));
    m_queueBytes += n;
}

void CProcessCommunication::release()
{
    m_clientEvent.close();
    m_serverEvent.close();
    m_mapping.close();
    m_queue.clear();
    m_queueBytes = 0;
    m_noticeQueued = false;
    m_dropping = false;
    m_awaitingReply = false;
    m_usable = false;
}

} // namespace tolvane
