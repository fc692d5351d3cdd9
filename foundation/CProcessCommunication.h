#pragma once

#include "platform/CNamedEvent.h"
#include "platform/CSharedMemory.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace tolvane {

// One-message-at-a-time channel between two processes over a named mapping
// (name + "_map") and two named auto-reset events: name + "_server", set by
// the client when a request is in the mapping, and name + "_client", set by
// the server when the reply is. A message is a u32 little-endian length and
// that many bytes from offset 0; a request and its reply share the mapping.
//
// The server side (size > 0) creates the objects; the client side (size 0)
// opens existing ones that are private to this user. The engine is the
// client: a message sent while a reply is awaited waits in a bounded queue
// and leaves one per poll, so an unanswered request is never overwritten.
class CProcessCommunication {
public:
    // Queue bounds while the peer does not answer: beyond them the oldest
    // messages are dropped and one notice takes their place.
    static constexpr size_t QUEUE_MAX_MESSAGES = 256;
    static constexpr size_t QUEUE_MAX_BYTES = size_t(4) << 20;
    // How long close() waits for the peer's answers before "EXIT".
    static constexpr uint32_t EXIT_WAIT_MS = 1000;
    // The text queued in place of dropped messages (with its zero byte).
    static constexpr char DROPPED_NOTICE[] =
        "[debug channel] the debugger did not answer in time; older log messages were dropped\n";

    CProcessCommunication(const std::string& name, uint32_t size);
    virtual ~CProcessCommunication();
    CProcessCommunication(const CProcessCommunication&) = delete;
    CProcessCommunication& operator=(const CProcessCommunication&) = delete;

    // Server: the request's bytes and length. The bytes may be rewritten in
    // place, up to getMessageCapacity(), and the length set to the reply's.
    virtual void onRequest(uint8_t* data, uint32_t& length);
    // Client: the reply to the last request.
    virtual void onReply(const uint8_t* data, uint32_t length);

    // Client: writes the message into the mapping and signals the server,
    // or queues a copy while a reply is awaited. True on failure: an
    // unusable channel, the server side, or a message the mapping cannot
    // hold.
    bool send(const void* data, uint32_t n);
    // Client: sends text as zero-terminated messages. A text too long for
    // one message is split after line feeds; a line too long by itself is
    // split at character boundaries of the engine charset. True on failure.
    bool sendText(const std::string& text);
    // One step per call (see the source). waitMs bounds how long the step
    // may wait for the peer's signal; the engine polls with 0 once per
    // frame. True when the channel is unusable or a send failed.
    bool poll(uint32_t waitMs = 0);
    // Client: waits up to waitMs for the pending reply and for the queued
    // messages to go through, then sends "EXIT" (with its zero byte).
    // Either side then releases the channel, which becomes unusable. True
    // when "EXIT" could not be delivered: unusable channel, or the peer
    // did not answer in time (the unanswered request is left in place).
    bool close(uint32_t waitMs = EXIT_WAIT_MS);

    bool isUsable() const { return m_usable; }
    bool isServer() const { return m_server; }
    bool isAwaitingReply() const { return m_awaitingReply; }
    // Messages waiting to be sent, the drop notice included.
    size_t getQueueLength() const { return m_queue.size(); }
    // The longest message the mapping holds (its size less the length
    // field); 0 when unusable.
    uint32_t getMessageCapacity() const;

private:
    using Message = std::shared_ptr<std::vector<uint8_t>>;

    bool write(const uint8_t* data, uint32_t n);
    bool takeReply(uint32_t waitMs);
    bool sendQueued();
    void enqueue(const uint8_t* data, uint32_t n);
    void release();

    CSharedMemory m_mapping;
    CNamedEvent m_serverEvent;
    CNamedEvent m_clientEvent;
    bool m_server;
    bool m_usable = false;
    bool m_awaitingReply = false;
    int m_charset;

    std::deque<Message> m_queue;
    size_t m_queueBytes = 0;
    bool m_noticeQueued = false; // the queue's front is the drop notice
    bool m_dropping = false;     // messages were dropped since the queue last emptied
};

} // namespace tolvane
