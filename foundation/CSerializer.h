#pragma once

#include "foundation/CAttributeMap.h"

#include "foundation/CBinaryStream.h"
#include "foundation/CMemory.h"
#include "foundation/ISerializable.h"

#include <any>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace tolvane {

// The keyed binary archive. Every value may carry a small integer key,
// recorded with its offset in the enclosing object's key map, so a reader
// can fetch fields in any order, skip fields it does not know, and see a
// field that an older archive lacks as absent (the target keeps its value).
//
// Integers are 4 bytes little-endian, strings a 4-byte length and the bytes,
// containers a 4-byte count and the elements. Format 0 keeps every object's
// key map in a frame table at the end (the only one written); format 1 keeps
// them inline where each object begins (read only).
//
// Readers never read past the end of the data: a value whose bytes are
// missing keeps its previous value. The read operations return true when
// the key is absent or the data ended early, so loops over a stored count
// stop at the last complete element.
class CSerializer {
public:
    enum : int32_t {
        FORMAT_TABLE = 0,  // key maps in a frame table at the end
        FORMAT_INLINE = 1, // key maps before each object (read only)
    };

    using StringMap = std::map<std::string, std::string>;
    using IntSet = std::set<int32_t>;
    using IntSetMap = std::map<int32_t, IntSet>;
    using CharSet = std::set<char>;

    CSerializer();
    // firstBlockSize: the minimum block size of the stream written into.
    explicit CSerializer(uint32_t firstBlockSize);

    CSerializer(const CSerializer&) = delete;
    CSerializer& operator=(const CSerializer&) = delete;

    int32_t getFormat() const { return m_format; }
    // Sequential: no key is recorded or looked up and no object frame is
    // opened or entered; values simply follow each other. Set it before the
    // first write, or after load and before the first read.
    bool isSequential() const { return m_sequential; }
    void setSequential(bool sequential) { m_sequential = sequential; }

    const std::shared_ptr<CBinaryStream>& getStream() const { return m_stream; }
    uint32_t getPosition() const { return m_stream->getPosition(); }
    void setPosition(uint32_t position) { m_stream->setPosition(position); }
    // Set once any read found fewer bytes than it needed.
    bool isTruncated() const { return m_truncated; }

    // --- writing ---------------------------------------------------------
    // Records key (unless 0) at the current position in the current frame;
    // enter opens a new frame there, which endObject closes.
    void saveKey(uint32_t key, bool enter);
    void endObject();

    void writeInt32(int32_t value, uint32_t key = 0);
    void writeInt32(uint32_t value, uint32_t key = 0);
    void writeFloat(float value, uint32_t key = 0);
    void writeByte(uint8_t value, uint32_t key = 0);
    void writeString(const std::string& value, uint32_t key = 0);
    // The object in its own frame (also for key 0).
    void writeObject(const ISerializable& object, uint32_t key = 0);
    // One element of a map from string to object: the name, then the object.
    void writeObject(const std::string& name, const ISerializable& object);
    void writeStringMap(const StringMap& map, uint32_t key = 0);
    // The bytes of writeStringMap and readStringMap, for a block's attributes.
    void writeAttributes(const CAttributeMap& map, uint32_t key = 0);
    void writeIntSetMap(const IntSetMap& map, uint32_t key = 1);
    void writeIntSet(const IntSet& set, uint32_t key = 0);
    void writeCharSet(const CharSet& set, uint32_t key = 1);
    // Offers the value to the registered extensions; true when none wrote it.
    bool writeAny(const std::any& value);

    // Closes the root frame, appends the frame table and the table offset,
    // and returns the archive's bytes.
    std::shared_ptr<CMemory> finish();
    // Drops everything written and starts a new root frame.
    void reset();

    // --- reading ---------------------------------------------------------
    // Both return true when the data is no archive of the format; the
    // archive is then open with one empty root frame, in which every keyed
    // read reports absent.
    bool load(std::shared_ptr<CMemory> memory) { return open(FORMAT_TABLE, std::move(memory)); }
    bool open(int32_t format, std::shared_ptr<CMemory> memory);

    // True when key is not 0 and absent from the current frame (nothing
    // moves); otherwise the position is at the key's value, and enter makes
    // the object there the current frame (true when it has no frame).
    bool seekKey(uint32_t key, bool enter);

    bool readInt32(int32_t& value, uint32_t key = 0);
    bool readInt32(uint32_t& value, uint32_t key = 0);
    bool readFloat(float& value, uint32_t key = 0);
    bool readByte(uint8_t& value, uint32_t key = 0);
    bool readByte(bool& value, uint32_t key = 0);
    // A missing length word empties the string; a length beyond the data
    // keeps it and leaves the position after the length word.
    bool readString(std::string& value, uint32_t key = 0);
    // Enters the object, lets it load, and leaves it. True when its frame is
    // absent (the object keeps its state) or, in a sequential archive, when
    // the data ended while it loaded.
    bool readObject(ISerializable& object, uint32_t key = 0);
    // One element of a map from string to object.
    bool readObject(std::string& name, ISerializable& object);
    bool readStringElement(std::string& key, std::string& value);
    // Containers are emptied when their key is found and filled with every
    // complete element; a repeated entry keeps its first value.
    bool readStringMap(StringMap& map, uint32_t key = 0);
    // The pairs of a string map handed over one by one as they are read,
    // for a reader that keeps them elsewhere; take may move from both.
    bool readStringPairs(const std::function<void(std::string& name, std::string& value)>& take, uint32_t key = 0);
    bool readAttributes(CAttributeMap& map, uint32_t key = 0);
    bool readIntSetMap(IntSetMap& map, uint32_t key = 1);
    bool readIntSet(IntSet& set, uint32_t key = 0);
    bool readCharSet(CharSet& set, uint32_t key = 1);
    // Offers the value to the registered extensions; true when none read it.
    bool readAny(std::any& value);

private:
    // An object's key map: key to stream offset. Pairs are appended while
    // writing and sorted once (a repeated key keeps its last offset) before
    // the table is written or the map is searched.
    struct CFrame {
        uint32_t start = 0; // format 1 reading: where the object ends
        std::vector<std::pair<uint32_t, uint32_t>> keys;

        void sortKeys();
        const uint32_t* find(uint32_t key) const;
    };

    void recordKey(uint32_t key);
    void writeU32(uint32_t value);
    bool seekValue(uint32_t key);
    bool readRaw(void* destination, uint32_t n);
    bool readU32(uint32_t& value);
    bool readCount(uint32_t& count);

    template <typename Container, typename WriteElement>
    void writeContainer(const Container& container, uint32_t key, WriteElement writeElement);
    template <typename Container, typename ReadElement>
    bool readContainer(Container& container, uint32_t key, ReadElement readElement);

    bool readFrameTable();
    bool readKeyMap(CFrame& frame, uint32_t count, uint64_t base);
    bool enterQueued();
    bool enterInline();
    void startRootFrame();

    int32_t m_format = FORMAT_TABLE;
    std::shared_ptr<CBinaryStream> m_stream;
    bool m_sequential = false;
    bool m_truncated = false;
    std::vector<CFrame> m_open;     // the top is the current object
    std::vector<CFrame> m_finished; // writing: closed frames in closing order
    // Reading format 0: every frame of the table by start (the enclosing one
    // first among equal starts), and which of them were entered.
    std::vector<CFrame> m_queued;
    std::vector<uint8_t> m_entered;
    size_t m_nextQueued = 0;
};

} // namespace tolvane
