// The file form of the save data: header, zlib stream, the versions read.

#include "save/CSaveData.h"

#include "core/CTolvane.h"
#include "foundation/CDynamicVariables.h"
#include "foundation/CMemory.h"
#include "foundation/CSerializer.h"
#include "foundation/CTolvanePackFile.h"
#include "foundation/EngineCharset.h"
#include "foundation/FileOperations.h"
#include "foundation/FilePaths.h"

#include <zlib.h>

#include <cstring>
#include <vector>

namespace tolvane {

namespace {

constexpr size_t HEADER_SIZE = 12;
constexpr uint32_t OLDEST_VERSION = 1000;
constexpr uint32_t NEWEST_READ_VERSION = 1099;
constexpr uint32_t FIRST_COMPRESSED_VERSION = 1002;
// Deflate cannot expand more than this (some 1032:1 plus its frame), so a
// larger claimed size is a lie.
constexpr uint64_t MAX_RATIO = 1032;
constexpr uint64_t RATIO_SLACK = 1024;

void putU32(uint8_t* out, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out[i] = static_cast<uint8_t>(value >> (8 * i));
}

uint32_t getU32(const uint8_t* in)
{
    return static_cast<uint32_t>(in[0]) | static_cast<uint32_t>(in[1]) << 8 | static_cast<uint32_t>(in[2]) << 16 |
           static_cast<uint32_t>(in[3]) << 24;
}

// The file's bytes: header and stream at level 9 (the form every reader
// knows). False when zlib failed.
bool encodeFile(const CMemory& archive, uint8_t kind, std::vector<uint8_t>& out)
{
    z_stream stream{};
    if (deflateInit2(&stream, 9, Z_DEFLATED, 15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return false;
    const uLong bound = deflateBound(&stream, archive.getSize());
    out.resize(HEADER_SIZE + bound);
    std::memcpy(out.data(), "BOW", 3);
    out[3] = kind;
    putU32(out.data() + 4, CSaveData::FILE_VERSION);
    putU32(out.data() + 8, archive.getSize());
    stream.next_in = const_cast<Bytef*>(archive.getData());
    stream.avail_in = archive.getSize();
    stream.next_out = out.data() + HEADER_SIZE;
    stream.avail_out = static_cast<uInt>(bound);
    const int result = deflate(&stream, Z_FINISH);
    out.resize(HEADER_SIZE + stream.total_out);
    deflateEnd(&stream);
    return result == Z_STREAM_END;
}

// The stream inflated into exactly size bytes, or null.
std::shared_ptr<CMemory> inflateExactly(const uint8_t* data, size_t n, uint32_t size)
{
    // One byte more than claimed, so that a longer stream shows itself.
    CMemory::Buffer buffer(new (std::nothrow) uint8_t[size + 1ull]);
    if (!buffer)
        return nullptr;
    z_stream stream{};
    if (inflateInit(&stream) != Z_OK)
        return nullptr;
    stream.next_in = const_cast<Bytef*>(data);
    stream.avail_in = static_cast<uInt>(n);
    stream.next_out = buffer.get();
    stream.avail_out = size + 1u;
    const int result = inflate(&stream, Z_FINISH);
    const uLong produced = stream.total_out;
    inflateEnd(&stream);
    if (result != Z_STREAM_END || produced != size)
        return nullptr;
    return std::make_shared<CMemory>(std::move(buffer), 0, size);
}

// The save folder as start-up set it; empty when there is none.
std::string saveFolder()
{
    return CDynamicVariables::getInstance()->getString("SaveDataPath");
}

} // namespace

bool CSaveData::isRefusedName(const std::string& file, int charset)
{
    return file.empty() || leavesFolder(file, charset);
}

bool CSaveData::writeFile(CSerializer& archive, uint8_t kind, uint32_t& blockSize, const std::string& file)
{
    if (noSave)
        return false;
    std::shared_ptr<CMemory> bytes = archive.finish();
    const int charset = getEngineCharset();
    const std::string folder = saveFolder();
    std::vector<uint8_t> encoded;
    // Without a save folder (none was prepared) nothing is written: a bare
    // name would land wherever the process happens to stand.
    bool failed = folder.empty() || isRefusedName(file, charset) || !encodeFile(*bytes, kind, encoded) ||
                  writeFileAtomically(resolveInFolder(folder, file, charset), encoded.data(), encoded.size(), charset);
    if (failed) {
        if (m_core && !folder.empty())
            m_core->log(1, "セーブデータの書き込みに失敗しました file:%s", file.c_str());
        return true;
    }
    while (blockSize < bytes->getSize() && blockSize <= (UINT32_MAX >> 1))
        blockSize = blockSize ? blockSize * 2 : 1;
    return false;
}

bool CSaveData::readFile(const std::string& file, CSerializer& archive, uint8_t& kind, uint32_t& version)
{
    const int charset = getEngineCharset();
    if (isRefusedName(file, charset))
        return true;
    // The save folder first; then the pack layer's other sources.
    CTolvanePackFile opened;
    const std::string folder = saveFolder();
    if ((folder.empty() || opened.open(resolveInFolder(folder, file, charset))) && opened.open(file))
        return true;
    const int64_t size = opened.getSize();
    if (size < 8 || static_cast<uint64_t>(size) > HEADER_SIZE + uint64_t(MAX_ARCHIVE_SIZE))
        return true;
    CMemory::Buffer buffer(new (std::nothrow) uint8_t[static_cast<size_t>(size)]);
    if (!buffer || opened.read(buffer.get(), static_cast<size_t>(size)) != static_cast<size_t>(size))
        return true;
    opened.close();

    const uint8_t* data = buffer.get();
    if (std::memcmp(data, "BOW", 3) != 0)
        return true;
    version = getU32(data + 4);
    if (version < OLDEST_VERSION || version > NEWEST_READ_VERSION)
        return true;
    std::shared_ptr<CMemory> memory;
    if (version < FIRST_COMPRESSED_VERSION) {
        memory = std::make_shared<CMemory>(buffer, 8, static_cast<uint32_t>(size - 8));
    } else {
        if (static_cast<uint64_t>(size) < HEADER_SIZE)
            return true;
        const uint32_t inflated = getU32(data + 8);
        const uint64_t stream = static_cast<uint64_t>(size) - HEADER_SIZE;
        if (inflated > MAX_ARCHIVE_SIZE || inflated > MAX_RATIO * stream + RATIO_SLACK)
            return true;
        memory = inflateExactly(data + HEADER_SIZE, static_cast<size_t>(stream), inflated);
        if (!memory)
            return true;
    }
    if (archive.open(version == OLDEST_VERSION ? CSerializer::FORMAT_INLINE : CSerializer::FORMAT_TABLE,
                     std::move(memory)))
        return true;
    kind = data[3];
    return false;
}

} // namespace tolvane
