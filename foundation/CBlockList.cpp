/*
 * Packs blocks into byte records and decodes them again by index. An append turns names into ids,
 * writes the record into a chunk and pushes its place onto m_records, so a block's index is its
 * position there. Records store no total length, so every decoder must consume the fields in the
 * order writeRecord puts them. Where a size is needed first, recordSize measures the record and
 * leaves its ids in m_ids, and the write must follow before another record is measured. Open
 * blocks have only the OPEN marker in m_records and live in m_open until close packs them.
 */
#include "foundation/CBlockList.h"

#include <array>
#include <cstring>
#include <stdexcept>

namespace tolvane {

namespace {

// Large enough that a parse allocates a few hundred of them, small enough
// that the last one's unused tail does not matter.
constexpr size_t CHUNK_SIZE = size_t{256} << 10;
// A record above this takes a chunk of its own, so that starting a new
// chunk never leaves more than this unused.
constexpr size_t LARGE_RECORD = CHUNK_SIZE / 8;
// Replaced records are dropped when they make up this share of the bytes.
constexpr size_t WASTE_FLOOR = size_t{64} << 10;

using OneAttribute = std::array<std::pair<std::string_view, std::string_view>, 1>;

// Counts groups of seven bits, with one byte even for zero. It must agree with putNumber, because
// allocate reserves exactly the measured size.
size_t numberSize(uint64_t value)
{
    size_t n = 1;
    while (value >= 0x80) {
        value >>= 7;
        ++n;
    }
    return n;
}

// Writes the low seven bits first, with the high bit set on each byte but the last: 300 becomes
// 0xAC, 0x02.
uint8_t* putNumber(uint8_t* out, uint64_t value)
{
    while (value >= 0x80) {
        *out++ = static_cast<uint8_t>(value | 0x80);
        value >>= 7;
    }
    *out++ = static_cast<uint8_t>(value);
    return out;
}

uint64_t takeNumber(const uint8_t*& in)
{
    // Ids, lines and lengths are mostly below 128.
    if (*in < 0x80)
        return *in++;
    uint64_t value = *in & 0x7F;
    unsigned shift = 7;
    // The test looks at the byte already taken and steps past it, so the body reads the next one.
    // For 0xAC, 0x02 the value starts at 44 and gains 2 << 7, giving 300, and in ends up behind
    // the last byte.
    while (*in++ & 0x80) {
        value |= static_cast<uint64_t>(*in & 0x7F) << shift;
        shift += 7;
    }
    return value;
}

// Lines of Lua's blocks are negative: small either way.
uint64_t zigzag(int32_t line)
{
    // The sign moves to the lowest bit: 1 becomes 2, -1 becomes 1 and -2 becomes 3. The shift is
    // done unsigned, so negative lines are well defined.
    const uint32_t bits = static_cast<uint32_t>(line);
    return static_cast<uint64_t>((bits << 1) ^ (line < 0 ? 0xFFFFFFFFu : 0u));
}

int32_t unzigzag(uint64_t value)
{
    // Undoes zigzag: 3 halves to 1, and its odd bit flips all bits, giving -2.
    const uint32_t bits = static_cast<uint32_t>(value);
    return static_cast<int32_t>((bits >> 1) ^ (0u - (bits & 1u)));
}

uint64_t recordHead(size_t attributes, bool hasFile)
{
    // Three attributes and a file give 7. Up to 63 attributes the head fits in one byte.
    return (static_cast<uint64_t>(attributes) << 1) | (hasFile ? 1u : 0u);
}

} // namespace

CBlockList::CBlockList() = default;
CBlockList::~CBlockList() = default;
// The members take their default initialisers first, so the assignment starts from a valid empty
// list.
CBlockList::CBlockList(CBlockList&& other) noexcept
{
    *this = std::move(other);
}

// The source is left empty and usable.
CBlockList& CBlockList::operator=(CBlockList&& other) noexcept
{
    // Without this test a self-move would end in clear and lose the content.
    if (this == &other)
        return *this;
    m_chunks = std::move(other.m_chunks);
    m_current = other.m_current;
    m_used = other.m_used;
    m_waste = other.m_waste;
    m_stored = other.m_stored;
    m_records = std::move(other.m_records);
    // Moving the map keeps its nodes where they are, so the key pointers in m_names stay valid.
    m_nameIds = std::move(other.m_nameIds);
    m_names = std::move(other.m_names);
    m_nameSlots = other.m_nameSlots;
    m_open = std::move(other.m_open);
    m_spareNodes = std::move(other.m_spareNodes);
    // The plainly copied members of other still describe the chunks and names just taken from it;
    // clear resets them.
    other.clear();
    return *this;
}

void CBlockList::clear()
{
    m_chunks.clear();
    m_current = NO_CHUNK;
    m_used = 0;
    m_waste = 0;
    m_stored = 0;
    m_records.clear();
    m_nameIds.clear();
    m_names.clear();
    m_nameSlots.fill(NO_NAME);
    m_open.clear();
    m_spareNodes.clear();
}

namespace {

uint32_t load32(const char* p)
{
    // Copying the bytes allows any alignment of p.
    uint32_t v = 0;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// Names are short: their first and last four bytes tell most apart.
bool sameName(const char* a, const char* b, size_t n)
{
    // Below four bytes load32 would read past the end of the name.
    if (n < 4) {
        for (size_t i = 0; i < n; ++i) {
            if (a[i] != b[i])
                return false;
        }
        return true;
    }
    // The two loads overlap below eight bytes and cover everything up to eight. For 11 bytes,
    // memcmp checks the remaining three from offset 4.
    return load32(a) == load32(b) && load32(a + n - 4) == load32(b + n - 4) &&
           (n <= 8 || std::memcmp(a + 4, b + 4, n - 8) == 0);
}

} // namespace

// Few names recur over millions of blocks: a slot per cheap hash remembers
// the id last found for it, which spares most lookups in the table.
size_t CBlockList::nameSlot(std::string_view name)
{
    const char* p = name.data();
    const size_t n = name.size();
    uint32_t head = 0;
    uint32_t tail = 0;
    if (n >= 4) {
        head = load32(p);
        tail = load32(p + n - 4);
    } else {
        for (size_t i = 0; i < n; ++i)
            head = head << 8 | static_cast<unsigned char>(p[i]);
    }
    // A collision costs only a table lookup, since nameId compares the name before it trusts a
    // slot.
    const uint32_t h = (head * 0x9E3779B1u) ^ (tail * 0x85EBCA77u) ^ static_cast<uint32_t>(n);
    return (h >> 24) % NAME_SLOTS;
}

uint32_t CBlockList::nameId(std::string_view name)
{
    uint32_t& slot = m_nameSlots[nameSlot(name)];
    // An unfilled slot holds NO_NAME, which fails this bound and falls through to the table.
    if (slot < m_names.size()) {
        const std::string& known = *m_names[slot];
        if (known.size() == name.size() && sameName(known.data(), name.data(), name.size()))
            return slot;
    }
    auto it = m_nameIds.find(name);
    if (it == m_nameIds.end()) {
        // The id is the next position in m_names, so the push below must follow each new entry for
        // m_names[id] to be its name.
        const auto id = static_cast<uint32_t>(m_names.size());
        it = m_nameIds.emplace(std::string(name), id).first;
        // Map nodes keep their address when the table grows, so a pointer to the key can be kept.
        m_names.push_back(&it->first);
    }
    slot = it->second;
    return slot;
}

// Also takes the ids of the names, for writeMeasured.
template <typename Attributes>
size_t CBlockList::recordSize(std::string_view name, int32_t line, std::string_view file,
                              const Attributes& attributes)
{
    // The ids are collected in the order writeRecord asks for them: the name first, then the keys
    // as iterated.
    m_ids.clear();
    m_ids.push_back(nameId(name));
    size_t size = numberSize(m_ids.back()) + numberSize(recordHead(attributes.size(), !file.empty())) +
                  numberSize(zigzag(line));
    if (!file.empty())
        size += numberSize(file.size()) + file.size();
    for (const auto& [key, value] : attributes) {
        m_ids.push_back(nameId(key));
        size += numberSize(m_ids.back()) + numberSize(value.size()) + value.size();
    }
    return size;
}

// ids gives the id of the name, then of each key, in turn.
template <typename Attributes, typename Ids>
uint8_t* CBlockList::writeRecord(uint8_t* out, std::string_view name, int32_t line, std::string_view file,
                                 const Attributes& attributes, Ids&& ids)
{
    // This order is the record format: name id, head, line, the file's length and bytes if there
    // is one, then key id, value length and value bytes per attribute. A change here needs the
    // same change in recordSize, recordLength, getLine and read.
    out = putNumber(out, ids(name));
    out = putNumber(out, recordHead(attributes.size(), !file.empty()));
    out = putNumber(out, zigzag(line));
    if (!file.empty()) {
        out = putNumber(out, file.size());
        std::memcpy(out, file.data(), file.size());
        out += file.size();
    }
    for (const auto& [key, entryValue] : attributes) {
        const std::string_view value = entryValue;
        out = putNumber(out, ids(key));
        out = putNumber(out, value.size());
        // An empty view may hold a null pointer, which memcpy must not be given even for zero
        // bytes.
        if (!value.empty())
            std::memcpy(out, value.data(), value.size());
        out += value.size();
    }
    return out;
}

template <typename Attributes>
uint8_t* CBlockList::writeMeasured(uint8_t* out, std::string_view name, int32_t line, std::string_view file,
                                   const Attributes& attributes)
{
    // The names passed in are ignored and the ids handed out in turn, so the arguments must be
    // those of the latest recordSize call.
    const uint32_t* id = m_ids.data();
    return writeRecord(out, name, line, file, attributes, [&id](std::string_view) { return *id++; });
}

template <typename Attributes>
CBlockList::Place CBlockList::storeMeasured(size_t size, std::string_view name, int32_t line, std::string_view file,
                                            const Attributes& attributes)
{
    Place place = 0;
    // Exactly size bytes are reserved and the write does not check them, so size must come from
    // recordSize for the same arguments.
    uint8_t* out = allocate(size, place);
    writeMeasured(out, name, line, file, attributes);
    return place;
}

// Abandons the tail of the current chunk, which is not counted in m_waste.
void CBlockList::startChunk()
{
    Chunk& next = m_chunks.emplace_back();
    next.bytes.reset(new uint8_t[CHUNK_SIZE]);
    next.size = CHUNK_SIZE;
    m_current = m_chunks.size() - 1;
    m_used = 0;
}

uint8_t* CBlockList::allocate(size_t size, Place& place)
{
    m_stored += size;
    // Above 32768 bytes a record gets a chunk of exactly its size, at offset 0. m_current stays as
    // it is, so the shared chunk goes on filling afterwards.
    if (size > LARGE_RECORD) {
        Chunk& own = m_chunks.emplace_back();
        own.bytes.reset(new uint8_t[size]);
        own.size = size;
        place = static_cast<Place>(m_chunks.size() - 1) << 32;
        return own.bytes.get();
    }
    // The NO_CHUNK test has to come first, as that value is no index into m_chunks.
    if (m_current == NO_CHUNK || m_chunks[m_current].size - m_used < size)
        startChunk();
    // Offset 5 in chunk 2 gives 0x200000005.
    place = static_cast<Place>(m_current) << 32 | m_used;
    uint8_t* out = m_chunks[m_current].bytes.get() + m_used;
    m_used += size;
    return out;
}

template <typename Attributes>
size_t CBlockList::appendRecord(std::string_view name, int32_t line, std::string_view file,
                                const Attributes& attributes)
{
    // Most records are small: written at once where a bound on their size
    // fits, each number taking at most ten bytes.
    size_t bound = 30 + (file.empty() ? 0 : 10 + file.size());
    // The 30 covers name id, head and line; the 20 covers a key id and a value length. One
    // attribute with a five-byte value and no file gives 55.
    for (const auto& entry : attributes)
        bound += 20 + std::string_view(entry.second).size();
    if (bound <= LARGE_RECORD) {
        // Room is checked for the bound, but m_used later advances only by the bytes written, so
        // the overestimate leaves no gap.
        if (m_current == NO_CHUNK || m_chunks[m_current].size - m_used < bound)
            startChunk();
        uint8_t* start = m_chunks[m_current].bytes.get() + m_used;
        const uint8_t* end =
            writeRecord(start, name, line, file, attributes, [this](std::string_view n) { return nameId(n); });
        const auto size = static_cast<size_t>(end - start);
        // The place must be taken before m_used moves on.
        m_records.push_back(static_cast<Place>(m_current) << 32 | m_used);
        m_used += size;
        m_stored += size;
        return m_records.size() - 1;
    }
    // Past the bound the exact size decides: the record may still fit a shared chunk when allocate
    // sees it.
    const size_t size = recordSize(name, line, file, attributes);
    m_records.push_back(storeMeasured(size, name, line, file, attributes));
    return m_records.size() - 1;
}

size_t CBlockList::append(const CScriptBlock& block)
{
    return appendRecord(block.getName(), block.getLine(), block.getFile(), block.getAttributes());
}

size_t CBlockList::append(std::string_view name, int32_t line, const CAttributeMap& attributes)
{
    return appendRecord(name, line, {}, attributes);
}

size_t CBlockList::append(std::string_view name, int32_t line, std::string_view key, std::string_view value)
{
    // The array only borrows the two views, which are copied into the record before the call
    // returns.
    return appendRecord(name, line, {}, OneAttribute{{{key, value}}});
}

size_t CBlockList::appendOpen(CScriptBlock block)
{
    const size_t index = m_records.size();
    // The marker claims the index now, so later appends are numbered after this block.
    m_records.push_back(OPEN);
    // A node a closed block left: parsers open and close many in turn.
    if (!m_spareNodes.empty()) {
        OpenMap::node_type node = std::move(m_spareNodes.back());
        m_spareNodes.pop_back();
        // The key of an extracted node can be changed, so the node goes back into the map under
        // the new index without being allocated again.
        node.key() = index;
        node.mapped() = std::move(block);
        m_open.insert(std::move(node));
    } else {
        m_open.insert_or_assign(index, std::move(block));
    }
    return index;
}

// The pointer survives other blocks being opened, since map nodes do not move, but not close,
// which may pass the node on to another block.
CScriptBlock* CBlockList::findOpen(size_t index)
{
    auto it = m_open.find(index);
    return it == m_open.end() ? nullptr : &it->second;
}

void CBlockList::close(size_t index)
{
    auto it = m_open.find(index);
    // An index that is already packed or was never open is ignored.
    if (it == m_open.end())
        return;
    const CScriptBlock& block = it->second;
    // block refers into the map node, so the record must be written before the node is extracted
    // or erased.
    const size_t size = recordSize(block.getName(), block.getLine(), block.getFile(), block.getAttributes());
    m_records[index] = storeMeasured(size, block.getName(), block.getLine(), block.getFile(), block.getAttributes());
    if (m_spareNodes.size() < MAX_SPARE_NODES)
        m_spareNodes.push_back(m_open.extract(it));
    else
        m_open.erase(it);
}

// Finds a record's length by walking its fields, since none is stored.
size_t CBlockList::recordLength(const uint8_t* start)
{
    const uint8_t* p = start;
    takeNumber(p);
    const uint64_t head = takeNumber(p);
    takeNumber(p);
    // The right side of += is evaluated first: takeNumber moves p past the length, then the length
    // is added to skip the bytes.
    if (head & 1)
        p += takeNumber(p);
    for (uint64_t i = head >> 1; i > 0; --i) {
        takeNumber(p);
        p += takeNumber(p);
    }
    return static_cast<size_t>(p - start);
}

void CBlockList::encodeInto(size_t index, const CScriptBlock& block)
{
    const Place old = m_records[index];
    // The old length has to be read before the record is overwritten.
    const size_t oldSize = recordLength(recordAt(old));
    const size_t size = recordSize(block.getName(), block.getLine(), block.getFile(), block.getAttributes());
    // A record no larger than the one it replaces takes its place: blanking
    // a value costs nothing.
    if (size <= oldSize) {
        writeMeasured(const_cast<uint8_t*>(recordAt(old)), block.getName(), block.getLine(), block.getFile(),
                      block.getAttributes());
        // The leftover tail can no longer be reached: 25 bytes over a record of 40 add 15 to the
        // waste.
        m_waste += oldSize - size;
        return;
    }
    // The old bytes stay in their chunk until compact drops them.
    m_records[index] = storeMeasured(size, block.getName(), block.getLine(), block.getFile(), block.getAttributes());
    m_waste += oldSize;
}

void CBlockList::replace(size_t index, const CScriptBlock& block)
{
    if (index >= m_records.size())
        throw std::out_of_range("CBlockList::replace");
    // An open block is replaced as an object and stays open.
    if (m_records[index] == OPEN) {
        m_open.insert_or_assign(index, block);
        return;
    }
    encodeInto(index, block);
    // Both limits must be passed. Up to 262144 stored bytes the floor decides; at 400000 the waste
    // must exceed 100000.
    if (m_waste > WASTE_FLOOR && m_waste > m_stored / 4)
        compact();
}

// Copies the live records into new chunks.
void CBlockList::compact()
{
    // The old chunks must outlive the loop, as each place points into them until it is rewritten.
    std::vector<Chunk> old = std::move(m_chunks);
    m_chunks.clear();
    m_current = NO_CHUNK;
    m_used = 0;
    m_waste = 0;
    // allocate counts each live record again, so the total restarts at zero.
    m_stored = 0;
    for (Place& record : m_records) {
        if (record == OPEN)
            continue;
        // The source must be found first, because allocate overwrites record with the new place.
        const uint8_t* from = recordIn(old, record);
        const size_t size = recordLength(from);
        uint8_t* to = allocate(size, record);
        // Name ids do not change here, so the bytes can be copied as they are.
        std::memcpy(to, from, size);
    }
}

// Serves the cases getName does not read inline: open blocks and ids of more than one byte.
const std::string& CBlockList::findName(size_t index) const
{
    const Place place = m_records.at(index);
    if (place == OPEN)
        return m_open.at(index).getName();
    const uint8_t* p = recordAt(place);
    return *m_names[static_cast<size_t>(takeNumber(p))];
}

int32_t CBlockList::getLine(size_t index) const
{
    const Place place = m_records.at(index);
    if (place == OPEN)
        return m_open.at(index).getLine();
    const uint8_t* p = recordAt(place);
    // Skips the name id and the head to reach the line.
    takeNumber(p);
    takeNumber(p);
    return unzigzag(takeNumber(p));
}

void CBlockList::read(size_t index, CScriptBlock& into) const
{
    const Place place = m_records.at(index);
    if (place == OPEN) {
        into = m_open.at(index);
        return;
    }
    const uint8_t* p = recordAt(place);
    into.assignName(*m_names[static_cast<size_t>(takeNumber(p))]);
    const uint64_t head = takeNumber(p);
    into.setLine(unzigzag(takeNumber(p)));
    if (head & 1) {
        const auto length = static_cast<size_t>(takeNumber(p));
        into.setFile(std::string(reinterpret_cast<const char*>(p), length));
        p += length;
    } else if (into.hasFile()) {
        // Clears the file left by a block read into the same object earlier.
        into.setFile({});
    }
    CAttributeMap& attributes = into.getAttributes();
    // Stored in order, each name once: they fill the entries as they come.
    attributes.resize(static_cast<size_t>(head >> 1));
    for (auto& [key, value] : attributes) {
        key.assign(*m_names[static_cast<size_t>(takeNumber(p))]);
        const auto length = static_cast<size_t>(takeNumber(p));
        value.assign(reinterpret_cast<const char*>(p), length);
        p += length;
    }
}

CScriptBlock CBlockList::at(size_t index) const
{
    CScriptBlock block;
    read(index, block);
    return block;
}

std::vector<CScriptBlock> CBlockList::toVector() const
{
    // Open blocks are included, copied as they stand at this moment.
    std::vector<CScriptBlock> blocks(m_records.size());
    for (size_t i = 0; i < blocks.size(); ++i)
        read(i, blocks[i]);
    return blocks;
}

} // namespace tolvane
