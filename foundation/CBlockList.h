#pragma once

#include "foundation/CScriptBlock.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace tolvane {

// The blocks of one scenario file, packed: a parsed scenario holds millions
// of small blocks, and as objects each would cost several allocations and
// more than three times its text. A block is a record in large chunks of
// bytes (its name and attribute names as ids into a table of the names met,
// its line and lengths as variable-length numbers, the values' bytes), found
// through a table of record positions by index. Reading a block decodes it
// into a CScriptBlock the caller owns, reusing that block's storage.
//
// Blocks whose content is not known yet (a jump whose target comes later)
// are kept apart as objects until closed.
class CBlockList {
public:
    CBlockList();
    ~CBlockList();
    CBlockList(CBlockList&& other) noexcept;
    CBlockList& operator=(CBlockList&& other) noexcept;
    // The name table points into itself: a list is moved, never copied.
    CBlockList(const CBlockList&) = delete;
    CBlockList& operator=(const CBlockList&) = delete;

    size_t size() const { return m_records.size(); }
    bool empty() const { return m_records.empty(); }
    void clear();
    // Room for that many blocks in the table of positions.
    void reserve(size_t blocks) { m_records.reserve(blocks); }

    // Each returns the index of the new block.
    size_t append(const CScriptBlock& block);
    size_t append(std::string_view name, int32_t line, const CAttributeMap& attributes);
    // A block of one attribute.
    size_t append(std::string_view name, int32_t line, std::string_view key, std::string_view value);
    // Kept apart, changeable through findOpen, until close packs it.
    size_t appendOpen(CScriptBlock block);
    // The block at index while it is open; null once it is packed.
    CScriptBlock* findOpen(size_t index);
    void close(size_t index);
    void replace(size_t index, const CScriptBlock& block);

    // These and replace throw std::out_of_range for an index past the end.
    // The name of block index; lasts until the next change of the list.
    const std::string& getName(size_t index) const
    {
        // The runner asks before each block: a one-byte id is read here.
        const Place place = m_records.at(index);
        if (place != OPEN) {
            const uint8_t* record = recordAt(place);
            if (*record < 0x80)
                return *m_names[*record];
        }
        return findName(index);
    }
    int32_t getLine(size_t index) const;
    // Makes into block index: name, attributes, line and file.
    void read(size_t index, CScriptBlock& into) const;
    CScriptBlock at(size_t index) const;
    std::vector<CScriptBlock> toVector() const;

private:
    // A record's place: its chunk above the low 32 bits, its offset below.
    using Place = uint64_t;
    static constexpr Place OPEN = ~Place{0};

    struct NameHash {
        using is_transparent = void;
        size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
    };
    struct NameEqual {
        using is_transparent = void;
        bool operator()(std::string_view a, std::string_view b) const noexcept { return a == b; }
    };

    template <typename Attributes>
    size_t appendRecord(std::string_view name, int32_t line, std::string_view file, const Attributes& attributes);
    template <typename Attributes, typename Ids>
    uint8_t* writeRecord(uint8_t* out, std::string_view name, int32_t line, std::string_view file,
                         const Attributes& attributes, Ids&& ids);
    // With the ids recordSize took.
    template <typename Attributes>
    uint8_t* writeMeasured(uint8_t* out, std::string_view name, int32_t line, std::string_view file,
                           const Attributes& attributes);
    // Writes a record recordSize has just measured into new room.
    template <typename Attributes>
    Place storeMeasured(size_t size, std::string_view name, int32_t line, std::string_view file,
                        const Attributes& attributes);
    void startChunk();
    template <typename Attributes>
    size_t recordSize(std::string_view name, int32_t line, std::string_view file, const Attributes& attributes);
    uint8_t* allocate(size_t size, Place& place);
    struct Chunk;
    static const uint8_t* recordIn(const std::vector<Chunk>& chunks, Place place)
    {
        return chunks[static_cast<size_t>(place >> 32)].bytes.get() + (place & 0xFFFFFFFFu);
    }
    const uint8_t* recordAt(Place place) const { return recordIn(m_chunks, place); }
    const std::string& findName(size_t index) const;
    static size_t recordLength(const uint8_t* start);
    void encodeInto(size_t index, const CScriptBlock& block);
    void compact();
    uint32_t nameId(std::string_view name);
    static size_t nameSlot(std::string_view name);

    struct Chunk {
        std::unique_ptr<uint8_t[]> bytes;
        size_t size = 0;
    };
    std::vector<Chunk> m_chunks;
    // The chunk records are added to, and how much of it is used; a chunk
    // of one large record is never that chunk.
    static constexpr size_t NO_CHUNK = ~size_t{0};
    size_t m_current = NO_CHUNK;
    size_t m_used = 0;
    // Bytes of records no index refers to any more.
    size_t m_waste = 0;
    size_t m_stored = 0;
    std::vector<Place> m_records;
    std::unordered_map<std::string, uint32_t, NameHash, NameEqual> m_nameIds;
    std::vector<const std::string*> m_names;
    static constexpr size_t NAME_SLOTS = 256;
    static constexpr uint32_t NO_NAME = ~uint32_t{0};
    std::array<uint32_t, NAME_SLOTS> m_nameSlots = filledSlots();
    static constexpr std::array<uint32_t, NAME_SLOTS> filledSlots()
    {
        std::array<uint32_t, NAME_SLOTS> slots{};
        slots.fill(NO_NAME);
        return slots;
    }
    // The ids of the record being written: its name's, then its keys'.
    std::vector<uint32_t> m_ids;
    using OpenMap = std::unordered_map<size_t, CScriptBlock>;
    OpenMap m_open;
    static constexpr size_t MAX_SPARE_NODES = 16;
    std::vector<OpenMap::node_type> m_spareNodes;
};

} // namespace tolvane
