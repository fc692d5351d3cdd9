/*
 * Writes values as little-endian bytes and reads them back by position or by key. While writing,
 * m_open is a stack of frames that map keys to offsets; a closed object's frame moves to
 * m_finished, and finish() appends those frames as a table. Before reading, open() loads the
 * root's keys and, for the table layout, the other frames, which readObject enters by position. In
 * the inline layout an object carries its key map ahead of its fields. Sequential mode bypasses
 * keys and frames, so reads must follow the order of the writes. The read functions return true on
 * failure.
 */
#include "foundation/CSerializer.h"

#include "foundation/ISerializerExtension.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <utility>

namespace tolvane {

namespace {

constexpr uint32_t U32_MAX = std::numeric_limits<uint32_t>::max();

// Saturates instead of wrapping, so a sum past 32 bits cannot turn into a small offset that names
// an earlier place.
uint32_t clampOffset(uint64_t offset)
{
    return offset > U32_MAX ? U32_MAX : static_cast<uint32_t>(offset);
}

uint32_t clampLength(size_t length)
{
    return length > U32_MAX ? U32_MAX : static_cast<uint32_t>(length);
}

// Tables list frames in closing order: each object after the objects it
// holds, the root last. Such an order is close to sorted, so an insertion
// sort moves each frame only past its own contents; data that is far from
// sorted goes to the general sort once the moves pass a budget.
void sortFrameOrder(std::vector<uint64_t>& order)
{
    // For 100 frames this allows 7424 moves in total, which keeps the work of the insertion sort
    // linear in the number of frames.
    uint64_t budget = 64 * uint64_t(order.size()) + 1024;
    for (size_t i = 1; i < order.size(); ++i) {
        if (order[i - 1] <= order[i])
            continue;
        // Everything before i is sorted already. With 5, 9, 3 and i = 2 the target is index 0, the
        // cost is 2 moves and the rotation gives 3, 5, 9.
        auto to = std::upper_bound(order.begin(), order.begin() + i, order[i]);
        uint64_t moves = uint64_t(order.begin() + i - to);
        if (moves > budget) {
            // The values are distinct, since each contains its frame's index, so this gives the
            // same order as the insertion sort would.
            std::sort(order.begin(), order.end());
            return;
        }
        budget -= moves;
        std::rotate(to, order.begin() + i, order.begin() + i + 1);
    }
}

} // namespace

CSerializer::CSerializer() : CSerializer(CBinaryStream::DEFAULT_MINIMUM_BLOCK_SIZE) {}

CSerializer::CSerializer(uint32_t firstBlockSize)
    : m_stream(std::make_shared<CBinaryStream>(firstBlockSize))
{
    startRootFrame();
}

void CSerializer::CFrame::sortKeys()
{
    // Both sorts below must keep equal keys in recorded order, because the pass after them takes
    // the last of a run as the valid one. The insertion sort does so by moving an element only
    // past strictly greater keys.
    auto byKey = [](const auto& a, const auto& b) { return a.first < b.first; };
    if (std::is_sorted(keys.begin(), keys.end(), byKey)) {
        // Fields are usually written in key order: nothing to move.
    } else if (keys.size() <= 16) {
        for (size_t i = 1; i < keys.size(); ++i) {
            auto pair = keys[i];
            size_t j = i;
            for (; j > 0 && byKey(pair, keys[j - 1]); --j)
                keys[j] = keys[j - 1];
            keys[j] = pair;
        }
    } else {
        std::stable_sort(keys.begin(), keys.end(), byKey);
    }
    // Of a repeated key the last recorded offset counts.
    auto out = keys.begin();
    // For example (2,10), (1,4), (2,30) is sorted to (1,4), (2,10), (2,30) and leaves (1,4),
    // (2,30).
    for (auto it = keys.begin(); it != keys.end(); ++it) {
        if (it + 1 != keys.end() && (it + 1)->first == it->first)
            continue;
        *out++ = *it;
    }
    keys.erase(out, keys.end());
}

const uint32_t* CSerializer::CFrame::find(uint32_t key) const
{
    // A binary search, so sortKeys must have run on this frame. The pointer returned leads into
    // keys and is valid only while they stay unchanged.
    auto it = std::lower_bound(keys.begin(), keys.end(), key,
                               [](const auto& pair, uint32_t k) { return pair.first < k; });
    return it != keys.end() && it->first == key ? &it->second : nullptr;
}

void CSerializer::startRootFrame()
{
    m_open.clear();
    m_open.emplace_back();
}

// --- writing -----------------------------------------------------------------

void CSerializer::saveKey(uint32_t key, bool enter)
{
    // Key 0 stands for no key and is not recorded. The offset is taken before the value is
    // written. For an object it goes into the parent's frame and equals the start of the new
    // frame, which is how a keyed read finds that frame again.
    if (key != 0 && !m_open.empty())
        m_open.back().keys.emplace_back(key, getPosition());
    if (enter) {
        m_open.emplace_back();
        m_open.back().start = getPosition();
        m_open.back().keys.reserve(4);
    }
}

void CSerializer::endObject()
{
    if (m_open.empty())
        return;
    // Inner objects close before the ones that hold them, so a frame's index here also tells
    // nesting; readFrameTable relies on this for frames with equal starts.
    m_finished.push_back(std::move(m_open.back()));
    m_open.pop_back();
}

void CSerializer::recordKey(uint32_t key)
{
    if (!m_sequential && key != 0)
        saveKey(key, false);
}

void CSerializer::writeU32(uint32_t value)
{
    const uint8_t bytes[4] = {uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16),
                              uint8_t(value >> 24)};
    m_stream->write(bytes, 4);
}

void CSerializer::writeInt32(int32_t value, uint32_t key)
{
    writeInt32(static_cast<uint32_t>(value), key);
}

void CSerializer::writeInt32(uint32_t value, uint32_t key)
{
    recordKey(key);
    writeU32(value);
}

void CSerializer::writeFloat(float value, uint32_t key)
{
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    writeInt32(bits, key);
}

void CSerializer::writeByte(uint8_t value, uint32_t key)
{
    recordKey(key);
    m_stream->write(&value, 1);
}

void CSerializer::writeString(const std::string& value, uint32_t key)
{
    recordKey(key);
    // The same clamped length is used for the prefix and for the bytes, so the two agree even for
    // a string too long for 32 bits.
    uint32_t length = clampLength(value.size());
    writeU32(length);
    m_stream->write(value.data(), length);
}

void CSerializer::writeObject(const ISerializable& object, uint32_t key)
{
    if (!m_sequential)
        saveKey(key, true);
    object.save(*this);
    if (!m_sequential)
        endObject();
}

void CSerializer::writeObject(const std::string& name, const ISerializable& object)
{
    writeString(name);
    writeObject(object);
}

template <typename Container, typename WriteElement>
void CSerializer::writeContainer(const Container& container, uint32_t key, WriteElement writeElement)
{
    // The key marks the position of the count. The elements follow without keys and can be read
    // back only in sequence from there.
    recordKey(key);
    writeU32(clampLength(container.size()));
    for (const auto& element : container)
        writeElement(element);
}

void CSerializer::writeStringMap(const StringMap& map, uint32_t key)
{
    writeContainer(map, key, [this](const auto& entry) {
        writeString(entry.first);
        writeString(entry.second);
    });
}

void CSerializer::writeAttributes(const CAttributeMap& map, uint32_t key)
{
    writeContainer(map, key, [this](const auto& entry) {
        writeString(entry.first);
        writeString(entry.second);
    });
}

namespace {

// The elements of a container keyed by int32_t in ascending order of the
// key as an unsigned 32-bit number: the non-negative ones, then the negative.
template <typename Container, typename Visit>
void forEachInUnsignedOrder(const Container& container, Visit visit)
{
    // For -2, -1, 0, 5 the visit order is 0, 5, -2, -1, since -2 and -1 are 0xFFFFFFFE and
    // 0xFFFFFFFF as unsigned numbers.
    const auto middle = container.lower_bound(0);
    for (auto it = middle; it != container.end(); ++it)
        visit(*it);
    for (auto it = container.begin(); it != middle; ++it)
        visit(*it);
}

} // namespace

void CSerializer::writeIntSetMap(const IntSetMap& map, uint32_t key)
{
    recordKey(key);
    writeU32(clampLength(map.size()));
    forEachInUnsignedOrder(map, [this](const auto& entry) {
        writeU32(static_cast<uint32_t>(entry.first));
        writeIntSet(entry.second);
    });
}

void CSerializer::writeIntSet(const IntSet& set, uint32_t key)
{
    recordKey(key);
    writeU32(clampLength(set.size()));
    forEachInUnsignedOrder(set, [this](int32_t value) { writeU32(static_cast<uint32_t>(value)); });
}

void CSerializer::writeCharSet(const CharSet& set, uint32_t key)
{
    writeContainer(set, key, [this](char c) { m_stream->write(&c, 1); });
}

bool CSerializer::writeAny(const std::any& value)
{
    // The first extension to return true takes the value, so the order of the list matters. The
    // position is not restored between attempts: one that declines must not have written anything.
    for (const auto& extension : ISerializerExtension::getExtensions()) {
        if (extension && extension->saveAny(*this, value))
            return false;
    }
    return true;
}

std::shared_ptr<CMemory> CSerializer::finish()
{
    if (!m_open.empty()) {
        // Taken before the table is written, as its last word has to point back to its beginning.
        // Closing the root puts its frame last in the table. A root with two keys and no objects
        // adds 4 + 8 + 16 + 4 = 32 bytes.
        uint32_t tableOffset = getPosition();
        endObject();
        writeU32(clampLength(m_finished.size()));
        for (CFrame& frame : m_finished) {
            frame.sortKeys();
            writeU32(frame.start);
            writeU32(clampLength(frame.keys.size()));
            for (const auto& [key, offset] : frame.keys) {
                writeU32(key);
                writeU32(offset);
            }
        }
        // Reading starts from this word, so it must stay the last four bytes of the data. As the
        // root is closed by now, a second call returns the memory without adding another table.
        writeU32(tableOffset);
    }
    return m_stream->getMemory();
}

void CSerializer::reset()
{
    m_stream->clear();
    m_finished.clear();
    m_queued.clear();
    m_entered.clear();
    m_nextQueued = 0;
    m_truncated = false;
    startRootFrame();
}

// --- reading -----------------------------------------------------------------

bool CSerializer::open(int32_t format, std::shared_ptr<CMemory> memory)
{
    m_format = format;
    reset();
    // reset() has just opened an empty root for writing; the root for reading has to come from the
    // data instead. The attach must also follow reset(), which clears the stream.
    m_open.clear();
    m_stream->attach(std::move(memory));
    bool failed = true;
    if (m_stream->getAttached()) {
        if (format == FORMAT_TABLE) {
            failed = readFrameTable();
            setPosition(0);
        } else if (format == FORMAT_INLINE) {
            // The root has no length word: its key map holds absolute offsets
            // and its fields follow the map.
            CFrame root;
            // In the inline layout start holds the position just past the object, unlike in the
            // table layout, where it is the first byte. For the root that is the end of the
            // memory.
            root.start = m_stream->getAttached()->getSize();
            uint32_t count;
            failed = readU32(count);
            if (!failed)
                readKeyMap(root, count, 0);
            m_open.push_back(std::move(root));
        }
    }
    // After a failure an empty frame stands in for the root, so keyed reads report their key as
    // absent.
    if (m_open.empty())
        m_open.emplace_back();
    // A short read while loading the key maps is reported by the return value; from here on the
    // flag concerns the reads of the caller.
    m_truncated = false;
    return failed;
}

bool CSerializer::readRaw(void* destination, uint32_t n)
{
    if (m_stream->read(destination, n)) {
        // The flag stays set after later successful reads. Sequential readObject depends on it,
        // because load() has no result to return.
        m_truncated = true;
        return true;
    }
    return false;
}

bool CSerializer::readU32(uint32_t& value)
{
    uint8_t b[4];
    if (readRaw(b, 4))
        return true;
    value = uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
    return false;
}

// A count that cannot be read counts as 0.
bool CSerializer::readCount(uint32_t& count)
{
    count = 0;
    return readU32(count);
}

bool CSerializer::readKeyMap(CFrame& frame, uint32_t count, uint64_t base)
{
    // Every pair takes 8 bytes: a count beyond the data reserves no more.
    frame.keys.reserve(std::min<uint64_t>(count, m_stream->getRemaining() / 8));
    bool cut = false;
    for (uint32_t i = 0; i < count && !cut; ++i) {
        uint32_t key, offset;
        // A pair cut in the middle is discarded, while the complete ones before it are kept and
        // sorted, so lookups still work on a shortened map.
        cut = readU32(key) || readU32(offset);
        if (!cut)
            frame.keys.emplace_back(key, clampOffset(base + offset));
    }
    frame.sortKeys();
    return cut;
}

bool CSerializer::readFrameTable()
{
    const uint32_t size = m_stream->getAttached()->getSize();
    uint32_t tableOffset, count;
    if (size < 4)
        return true;
    setPosition(size - 4);
    // The size check above guarantees these four bytes, so the result needs no test.
    readU32(tableOffset);
    setPosition(tableOffset);
    if (readCount(count))
        return true;

    std::vector<CFrame> frames;
    frames.reserve(std::min<uint64_t>(count, m_stream->getRemaining() / 8));
    for (uint32_t i = 0; i < count; ++i) {
        CFrame frame;
        uint32_t pairs;
        // A table that ends early keeps the frames read so far; the function fails only when there
        // are none.
        if (readU32(frame.start) || readU32(pairs))
            break;
        bool cut = readKeyMap(frame, pairs, 0);
        frames.push_back(std::move(frame));
        if (cut)
            break;
    }
    if (frames.empty())
        return true;

    // Objects close inner first, so among frames of equal start the later in
    // the table encloses the earlier. Keep them all, the enclosing one first:
    // an object whose first field is an object shares its start.
    std::vector<uint64_t> order(frames.size());
    // The start fills the high half and the inverted index the low half. If frames 0 and 1 both
    // start at 0, their low halves are 0xFFFFFFFF and 0xFFFFFFFE, so frame 1, the enclosing one,
    // sorts first. Subtracting the low half from U32_MAX gives the index back.
    for (size_t i = 0; i < frames.size(); ++i)
        order[i] = uint64_t(frames[i].start) << 32 | (U32_MAX - uint32_t(i));
    sortFrameOrder(order);
    m_queued.resize(frames.size());
    for (size_t i = 0; i < order.size(); ++i)
        m_queued[i] = std::move(frames[U32_MAX - uint32_t(order[i])]);
    m_entered.assign(m_queued.size(), 0);
    // In a complete table the root comes first here: it starts at 0 and was closed last. It is
    // marked as entered so that an object starting at the same position gets its own frame.
    m_entered[0] = 1;
    m_nextQueued = 1;
    m_open.push_back(std::move(m_queued[0]));
    return false;
}

bool CSerializer::enterQueued()
{
    // The frame that starts here; only when none does, the next in order.
    const uint32_t position = getPosition();
    // This index only moves forward over entered frames, so reading objects in stream order needs
    // no search.
    while (m_nextQueued < m_queued.size() && m_entered[m_nextQueued])
        ++m_nextQueued;
    if (m_nextQueued < m_queued.size() && m_queued[m_nextQueued].start == position) {
        // Objects read in stream order: the first frame not entered is this one.
        m_entered[m_nextQueued] = 1;
        m_open.push_back(std::move(m_queued[m_nextQueued]));
        return false;
    }
    // Keyed reads may jump back or ahead. The search also passes over frames already moved to
    // m_open, so those must keep their slot and their start value.
    auto it = std::lower_bound(m_queued.begin(), m_queued.end(), position,
                               [](const CFrame& f, uint32_t p) { return f.start < p; });
    size_t index = static_cast<size_t>(it - m_queued.begin());
    // If an object and its first field both start at 40, the first entry at 40 takes the outer
    // frame and the next one the inner.
    while (index < m_queued.size() && m_queued[index].start == position && m_entered[index])
        ++index;
    if (index >= m_queued.size() || m_queued[index].start != position) {
        if (m_nextQueued >= m_queued.size())
            return true;
        index = m_nextQueued;
    }
    m_entered[index] = 1;
    // When the fallback chose the next frame, the position lies elsewhere and has to move to the
    // start of that frame.
    setPosition(m_queued[index].start);
    m_open.push_back(std::move(m_queued[index]));
    return false;
}

bool CSerializer::enterInline()
{
    // Both the length and the key offsets count from just after the length word. With that word at
    // 100 the base is 104, so a length of 40 ends the object at 144 and an offset of 8 means 112.
    const uint64_t base = uint64_t(getPosition()) + 4;
    uint32_t length, count;
    if (readU32(length) || readU32(count))
        return true;
    CFrame frame;
    frame.start = clampOffset(base + length);
    // The result is ignored on purpose: a shortened map still gives a frame with its complete
    // pairs, and the short read is noted in m_truncated.
    readKeyMap(frame, count, base);
    m_open.push_back(std::move(frame));
    return false;
}

bool CSerializer::seekKey(uint32_t key, bool enter)
{
    if (key != 0) {
        if (m_open.empty())
            return true;
        // Only the innermost open object is searched, so a key of an enclosing object is not found
        // from here. An absent key leaves the position unchanged.
        const uint32_t* offset = m_open.back().find(key);
        if (!offset)
            return true;
        setPosition(*offset);
    }
    if (!enter)
        return false;
    return m_format == FORMAT_INLINE ? enterInline() : enterQueued();
}

bool CSerializer::seekValue(uint32_t key)
{
    // In sequential mode this returns false without seeking, and the value is read from the
    // current position whatever key was passed.
    return !m_sequential && seekKey(key, false);
}

bool CSerializer::readInt32(uint32_t& value, uint32_t key)
{
    // On failure value is left untouched, so a caller can preset a default for an absent key.
    return seekValue(key) || readU32(value);
}

bool CSerializer::readInt32(int32_t& value, uint32_t key)
{
    uint32_t bits;
    if (readInt32(bits, key))
        return true;
    value = static_cast<int32_t>(bits);
    return false;
}

bool CSerializer::readFloat(float& value, uint32_t key)
{
    uint32_t bits;
    if (readInt32(bits, key))
        return true;
    std::memcpy(&value, &bits, 4);
    return false;
}

bool CSerializer::readByte(uint8_t& value, uint32_t key)
{
    return seekValue(key) || readRaw(&value, 1);
}

bool CSerializer::readByte(bool& value, uint32_t key)
{
    uint8_t byte;
    if (readByte(byte, key))
        return true;
    value = byte != 0;
    return false;
}

bool CSerializer::readString(std::string& value, uint32_t key)
{
    if (seekValue(key))
        return true;
    uint32_t length;
    if (readU32(length)) {
        // The outcomes differ: a cut length empties the string, while an absent key or too few
        // bytes after the length leave it as it was.
        value.clear();
        return true;
    }
    // The length comes from the data and must be checked before assign, which would otherwise read
    // past the end of the memory.
    if (m_stream->getRemaining() < length) {
        m_truncated = true;
        return true;
    }
    value.assign(reinterpret_cast<const char*>(m_stream->getReadPointer()), length);
    // Copying through the read pointer does not advance the stream, so the position is moved by
    // hand.
    setPosition(getPosition() + length);
    return false;
}

bool CSerializer::readObject(ISerializable& object, uint32_t key)
{
    if (m_sequential) {
        const bool before = m_truncated;
        // Cleared so that the flag shows what this load alone did, then merged with its earlier
        // state. After an earlier short read, an object that loads completely returns false, yet
        // the flag stays set.
        m_truncated = false;
        object.load(*this);
        const bool ranShort = m_truncated;
        m_truncated = before || ranShort;
        return ranShort;
    }
    const size_t depth = m_open.size();
    if (seekKey(key, true))
        return true;
    // Outside sequential mode the result tells only whether the object was entered; fields that
    // load() did not find are not reported.
    object.load(*this);
    // Leave exactly the frame entered here, whatever the load did.
    if (m_open.size() > depth) {
        // Skips to the end of the object, past fields that load() did not read, so that the next
        // value is read from the right place. In the table layout the position stays where load()
        // left it.
        if (m_format == FORMAT_INLINE)
            setPosition(m_open[depth].start);
        m_open.resize(depth);
    }
    return false;
}

bool CSerializer::readObject(std::string& name, ISerializable& object)
{
    return readString(name) || readObject(object);
}

bool CSerializer::readStringElement(std::string& key, std::string& value)
{
    return readString(key) || readString(value);
}

// A container: emptied when its key is found, then filled with every
// complete element of the stored count.
template <typename Container, typename ReadElement>
bool CSerializer::readContainer(Container& container, uint32_t key, ReadElement readElement)
{
    if (seekValue(key))
        return true;
    container.clear();
    uint32_t count;
    if (readCount(count))
        return true;
    // No memory is reserved for the count, and the first incomplete element ends the loop, so an
    // oversized count costs no more than the data present. The elements before it stay in the
    // container.
    for (uint32_t i = 0; i < count; ++i) {
        if (readElement(container))
            return true;
    }
    return false;
}

bool CSerializer::readStringMap(StringMap& map, uint32_t key)
{
    return readContainer(map, key, [this](StringMap& m) {
        std::string name, value;
        if (readStringElement(name, value))
            return true;
        // Written in key order: each entry goes at the end without a search.
        m.emplace_hint(m.end(), std::move(name), std::move(value));
        return false;
    });
}

bool CSerializer::readStringPairs(const std::function<void(std::string&, std::string&)>& take, uint32_t key)
{
    if (seekValue(key))
        return true;
    uint32_t count;
    if (readCount(count))
        return true;
    // Both strings are reused, and take may move from them because the next read assigns them
    // anew. Pairs read before a cut have already been passed on.
    std::string name, value;
    for (uint32_t i = 0; i < count; ++i) {
        if (readStringElement(name, value))
            return true;
        take(name, value);
    }
    return false;
}

bool CSerializer::readAttributes(CAttributeMap& map, uint32_t key)
{
    if (seekValue(key))
        return true;
    map.clear();
    uint32_t count;
    if (readCount(count))
        return true;
    // The count is a claim: room for a block's usual handful at most.
    map.reserve(std::min<uint32_t>(count, 16));
    for (uint32_t i = 0; i < count; ++i) {
        std::string name, value;
        if (readStringElement(name, value))
            return true;
        map.emplace(std::move(name), std::move(value));
    }
    return false;
}

bool CSerializer::readIntSetMap(IntSetMap& map, uint32_t key)
{
    return readContainer(map, key, [this](IntSetMap& m) {
        int32_t name;
        IntSet set;
        // An entry whose set is cut short is dropped whole, although readIntSet by itself keeps
        // the values it has read.
        if (readInt32(name) || readIntSet(set))
            return true;
        m.emplace(name, std::move(set));
        return false;
    });
}

bool CSerializer::readIntSet(IntSet& set, uint32_t key)
{
    return readContainer(set, key, [this](IntSet& s) {
        int32_t value;
        if (readInt32(value))
            return true;
        s.insert(value);
        return false;
    });
}

bool CSerializer::readCharSet(CharSet& set, uint32_t key)
{
    return readContainer(set, key, [this](CharSet& s) {
        uint8_t byte;
        if (readRaw(&byte, 1))
            return true;
        s.insert(static_cast<char>(byte));
        return false;
    });
}

bool CSerializer::readAny(std::any& value)
{
    // Nothing written by writeAny itself tells which extension took the value, so they are asked
    // in list order again. One that declines must leave the position where it was, or the next
    // starts in the wrong place.
    for (const auto& extension : ISerializerExtension::getExtensions()) {
        if (extension && extension->loadAny(*this, value))
            return false;
    }
    return true;
}

} // namespace tolvane
