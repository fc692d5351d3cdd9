#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

namespace tolvane {

// The pictures of a full-window movie between its decode thread and the
// window's thread. A picture goes in once it is due and waits there until the
// window takes it: no due picture is lost because the window came a little
// late or two came due in one frame. Only a picture that has waited longer
// than the bound while a newer one waits behind it is dropped (the movie is
// behind then, and catching up is the sound choice); so is the oldest when
// all places are full and it is that late. Times are engine milliseconds.
// Not locked: the decoder holds its lock around every call.
class CMovieDecoderQueue {
public:
    struct Picture {
        std::vector<uint8_t> bgra;
        int width = 0;
        int height = 0;
        // Movie time, and the movie clock when it went in, in ms.
        double time = 0.0;
        double clock = 0.0;
        // Engine times: when it came due, and when it went in.
        uint32_t dueAt = 0;
        uint32_t queuedAt = 0;
        uint64_t sequence = 0;
    };

    // places: at least 1; behindMs: how long a picture may wait while a newer one waits too.
    CMovieDecoderQueue(size_t places, uint32_t behindMs);

    // Whether a due picture can go in at now without losing one that may still be shown.
    bool canPush(uint32_t now) const;
    // Puts a due picture in, numbered next; when every place is full the
    // oldest goes (dropped).
    void push(Picture picture);
    // Hands the oldest waiting picture over, after dropping those behind by
    // more than the bound that have a newer one after them; false when none waits.
    bool take(uint32_t now, Picture& picture);
    // Whether the oldest waiting picture came due longer ago than the bound.
    bool isOldestBehind(uint32_t now) const { return !m_waiting.empty() && isBehind(m_waiting.front(), now); }
    // Drops every waiting picture (nobody will take them).
    void dropAll();
    // A buffer to convert the next picture into: one handed back before, or empty.
    std::vector<uint8_t> spare();
    // Keeps a buffer for spare (a few at most).
    void recycle(std::vector<uint8_t> buffer);

    size_t size() const { return m_waiting.size(); }
    bool empty() const { return m_waiting.empty(); }
    uint64_t getDropped() const { return m_dropped; }
    uint64_t getPushed() const { return m_sequence; }

private:
    bool isBehind(const Picture& picture, uint32_t now) const;
    void drop();

    size_t m_places;
    uint32_t m_behindMs;
    std::deque<Picture> m_waiting;
    std::vector<std::vector<uint8_t>> m_spare;
    uint64_t m_sequence = 0;
    uint64_t m_dropped = 0;
};

} // namespace tolvane
