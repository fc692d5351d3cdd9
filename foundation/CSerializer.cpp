#include "foundation/CSerializer.h"

#include "foundation/ISerializerExtension.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <utility>

namespace tolvane {

namespace {

constexpr uint32_t U32_MAX = std::numeric_limits<uint32_t>::max();

uint32_t clampOffset(uint64_t offset)
{
    return offset > U32_MAX ? U32_MAX : static_cast<uint32_t>(offset);
}

uint32_t clampLength(size_t length)
{
    return length > U32_MAX ? U32_MAX : static_cast<uint32_t>(length);
}

} // namespace

CSerializer::CSerializer() : CSerializer(CBinaryStream::DEFAULT_MINIMUM_BLOCK_SIZE) {}

CSerializer::CSerializer(uint32_t firstBlockSize)
    : m_stream(std::make_shared<CBinaryStream>(firstBlockSize))
{
    startRootFrame();
}

void CSerializer::startRootFrame()
{
    m_open.clear();
    m_open.emplace_back();
}

// --- writing -----------------------------------------------------------------

void CSerializer::saveKey(uint32_t key, bool enter)
{
    if (key != 0 && !m_open.empty())
        m_open.back().keys[key] = getPosition();
    if (enter) {
        m_open.emplace_back();
        m_open.back().start = getPosition();
    }
}

void CSerializer::endObject()
{
    if (m_open.empty())
        return;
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

void CSerializer::writeStringMap(const StringMap& map, uint32_t key)
{
    recordKey(key);
    writeU32(clampLength(map.size()));
    for (const auto& [name, value] : map) {
        writeString(name);
        writeString(value);
    }
}

void CSerializer::writeIntSetMap(const IntSetMap& map, uint32_t key)
{
    recordKey(key);
    writeU32(clampLength(map.size()));
    for (const auto& [name, set] : map) {
        writeU32(static_cast<uint32_t>(name));
        writeIntSet(set);
    }
}

void CSerializer::writeIntSet(const IntSet& set, uint32_t key)
{
    recordKey(key);
    writeU32(clampLength(set.size()));
    for (int32_t value : set)
        writeU32(static_cast<uint32_t>(value));
}

void CSerializer::writeCharSet(const CharSet& set, uint32_t key)
{
    recordKey(key);
    writeU32(clampLength(set.size()));
    for (char c : set)
        m_stream->write(&c, 1);
}

bool CSerializer::writeAny(const std::any& value)
{
    for (const auto& extension : ISerializerExtension::getExtensions()) {
        if (extension && extension->saveAny(*this, value))
            return false;
    }
    return true;
}

std::shared_ptr<CMemory> CSerializer::finish()
{
    if (!m_open.empty()) {
        uint32_t tableOffset = getPosition();
        endObject();
        writeU32(clampLength(m_finished.size()));
        std::vector<std::pair<uint32_t, uint32_t>> pairs;
        for (const CFrame& frame : m_finished) {
            writeU32(frame.start);
            writeU32(clampLength(frame.keys.size()));
            // Sorted, so that equal content gives equal bytes.
            pairs.assign(frame.keys.begin(), frame.keys.end());
            std::sort(pairs.begin(), pairs.end());
            for (const auto& [key, offset] : pairs) {
                writeU32(key);
                writeU32(offset);
            }
        }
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
            root.start = m_stream->getAttached()->getSize();
            uint32_t count;
            failed = readU32(count);
            if (!failed)
                readKeyMap(root, count, 0);
            m_open.push_back(std::move(root));
        }
    }
    if (m_open.empty())
        m_open.emplace_back();
    m_truncated = false;
    return failed;
}

bool CSerializer::readRaw(void* destination, uint32_t n)
{
    if (m_stream->read(destination, n)) {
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
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t key, offset;
        if (readU32(key) || readU32(offset))
            return true;
        frame.keys[key] = clampOffset(base + offset);
    }
    return false;
}

bool CSerializer::readFrameTable()
{
    const uint32_t size = m_stream->getAttached()->getSize();
    uint32_t tableOffset, count;
    if (size < 4)
        return true;
    setPosition(size - 4);
    readU32(tableOffset);
    setPosition(tableOffset);
    if (readCount(count))
        return true;

    std::vector<CFrame> frames;
    frames.reserve(std::min<uint64_t>(count, m_stream->getRemaining() / 8));
    for (uint32_t i = 0; i < count; ++i) {
        CFrame frame;
        uint32_t pairs;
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
    std::reverse(frames.begin(), frames.end());
    std::stable_sort(frames.begin(), frames.end(),
                     [](const CFrame& a, const CFrame& b) { return a.start < b.start; });
    m_queued = std::move(frames);
    m_entered.assign(m_queued.size(), 0);
    m_entered[0] = 1;
    m_nextQueued = 1;
    m_open.push_back(std::move(m_queued[0]));
    return false;
}

bool CSerializer::enterQueued()
{
    // The frame that starts here; only when none does, the next in order.
    const uint32_t position = getPosition();
    auto it = std::lower_bound(m_queued.begin(), m_queued.end(), position,
                               [](const CFrame& f, uint32_t p) { return f.start < p; });
    size_t index = static_cast<size_t>(it - m_queued.begin());
    while (index < m_queued.size() && m_queued[index].start == position && m_entered[index])
        ++index;
    if (index >= m_queued.size() || m_queued[index].start != position) {
        while (m_nextQueued < m_queued.size() && m_entered[m_nextQueued])
            ++m_nextQueued;
        if (m_nextQueued >= m_queued.size())
            return true;
        index = m_nextQueued;
    }
    m_entered[index] = 1;
    setPosition(m_queued[index].start);
    m_open.push_back(std::move(m_queued[index]));
    return false;
}

bool CSerializer::enterInline()
{
    const uint64_t base = uint64_t(getPosition()) + 4;
    uint32_t length, count;
    if (readU32(length) || readU32(count))
        return true;
    CFrame frame;
    frame.start = clampOffset(base + length);
    readKeyMap(frame, count, base);
    m_open.push_back(std::move(frame));
    return false;
}

bool CSerializer::seekKey(uint32_t key, bool enter)
{
    if (key != 0) {
        if (m_open.empty())
            return true;
        const auto& keys = m_open.back().keys;
        auto it = keys.find(key);
        if (it == keys.end())
            return true;
        setPosition(it->second);
    }
    if (!enter)
        return false;
    return m_format == FORMAT_INLINE ? enterInline() : enterQueued();
}

bool CSerializer::seekValue(uint32_t key)
{
    return !m_sequential && seekKey(key, false);
}

bool CSerializer::readInt32(uint32_t& value, uint32_t key)
{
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
        value.clear();
        return true;
    }
    if (m_stream->getRemaining() < length) {
        m_truncated = true;
        return true;
    }
    value.assign(reinterpret_cast<const char*>(m_stream->getReadPointer()), length);
    setPosition(getPosition() + length);
    return false;
}

bool CSerializer::readObject(ISerializable& object, uint32_t key)
{
    if (m_sequential) {
        const bool before = m_truncated;
        m_truncated = false;
        object.load(*this);
        const bool ranShort = m_truncated;
        m_truncated = before || ranShort;
        return ranShort;
    }
    const size_t depth = m_open.size();
    if (seekKey(key, true))
        return true;
    object.load(*this);
    // Leave exactly the frame entered here, whatever the load did.
    if (m_open.size() > depth) {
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

bool CSerializer::readStringMap(StringMap& map, uint32_t key)
{
    if (seekValue(key))
        return true;
    map.clear();
    uint32_t count;
    if (readCount(count))
        return true;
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
    if (seekValue(key))
        return true;
    map.clear();
    uint32_t count;
    if (readCount(count))
        return true;
    for (uint32_t i = 0; i < count; ++i) {
        int32_t name;
        IntSet set;
        if (readInt32(name) || readIntSet(set))
            return true;
        map.emplace(name, std::move(set));
    }
    return false;
}

bool CSerializer::readIntSet(IntSet& set, uint32_t key)
{
    if (seekValue(key))
        return true;
    set.clear();
    uint32_t count;
    if (readCount(count))
        return true;
    for (uint32_t i = 0; i < count; ++i) {
        int32_t value;
        if (readInt32(value))
            return true;
        set.insert(value);
    }
    return false;
}

bool CSerializer::readCharSet(CharSet& set, uint32_t key)
{
    if (seekValue(key))
        return true;
    set.clear();
    uint32_t count;
    if (readCount(count))
        return true;
    for (uint32_t i = 0; i < count; ++i) {
        uint8_t byte;
        if (readRaw(&byte, 1))
            return true;
        set.insert(static_cast<char>(byte));
    }
    return false;
}

bool CSerializer::readAny(std::any& value)
{
    for (const auto& extension : ISerializerExtension::getExtensions()) {
        if (extension && extension->loadAny(*this, value))
            return false;
    }
    return true;
}

} // namespace tolvane
