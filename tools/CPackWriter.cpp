/*
 * Collects named members, held in memory or left on disk, and writes them as one archive: an
 * optional executable, a header, the index, then the data in the order of the members. Every way
 * of adding goes through addEntry, which settles the name and replaces duplicates. write fixes the
 * sizes, lays out the offsets, builds the index and streams the data, scrambling either part where
 * the version calls for it. Public calls that can fail return true on failure and leave the
 * message in m_error.
 */
#include "tools/CPackWriter.h"

#include "foundation/CPackFile.h"
#include "foundation/CSerializer.h"
#include "foundation/Encoding.h"
#include "foundation/EngineCharset.h"
#include "foundation/PackFormat.h"
#include "foundation/PackIndexKey.h"
#include "foundation/Sha1.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>

namespace tolvane {

namespace {

using namespace pack_format;

constexpr size_t COPY_CHUNK = 1 << 20;

// Low byte first whatever the host's byte order: 0x01020304 goes out as 04 03 02 01.
void putU32(std::string& out, uint32_t value)
{
    const char bytes[4] = {char(value), char(value >> 8), char(value >> 16), char(value >> 24)};
    out.append(bytes, 4);
}

void putString(std::string& out, const std::string& text)
{
    putU32(out, static_cast<uint32_t>(text.size()));
    out += text;
}

// Replacing byte by byte cannot damage a multibyte name, since 0x2F is not a trail byte in
// Shift_JIS, EUC-JP or UTF-8.
std::string normalise(std::string name)
{
    std::replace(name.begin(), name.end(), '/', '\\');
    return name;
}

} // namespace

CPackWriter::CPackWriter() = default;

// Names are compared after normalising, so a/b and a\b are the same member. A repeated name
// overwrites the earlier entry in its old place, which keeps the positions in m_positions valid.
void CPackWriter::addEntry(Member member)
{
    member.name = normalise(std::move(member.name));
    auto [it, added] = m_positions.emplace(member.name, m_members.size());
    if (added)
        m_members.push_back(std::move(member));
    else
        m_members[it->second] = std::move(member);
}

void CPackWriter::addMember(const std::string& name, std::string data)
{
    Member member;
    member.name = name;
    member.data = std::move(data);
    addEntry(std::move(member));
}

// Stores just the path; the file is first touched in write and must still be there then. A
// non-empty sourcePath is what marks a member as read from disk.
void CPackWriter::addFile(const std::string& name, const std::string& sourcePath)
{
    Member member;
    member.name = name;
    member.sourcePath = sourcePath;
    addEntry(std::move(member));
}

bool CPackWriter::addFolder(const std::string& folder)
{
    namespace fs = std::filesystem;
    std::error_code error;
    if (!fs::is_directory(folder, error))
        return fail("not a folder: " + folder);
    // Sorting makes the member order independent of the order the file system lists files in.
    // Nothing is added until the whole walk has succeeded.
    std::map<std::string, std::string> found; // archive name to source, sorted
    for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        if (!it->is_regular_file(error))
            continue;
        std::string relative = it->path().lexically_relative(folder).generic_string();
        if (m_nameCharset == CHARSET_SHIFT_JIS)
            relative = utf8ToSjis(relative);
        else if (m_nameCharset == CHARSET_EUC_JP)
            relative = unicodeToEuc(utf8ToUnicode(relative));
        found[normalise(relative)] = it->path().string();
    }
    if (error)
        return fail("cannot read the folder " + folder + ": " + error.message());
    for (const auto& [name, source] : found)
        addFile(name, source);
    return false;
}

void CPackWriter::setExecutable(std::string bytes, bool offsetAtEnd)
{
    m_executable = std::move(bytes);
    m_offsetAtEnd = offsetAtEnd;
}

std::string CPackWriter::makeExecutableStub(uint32_t size)
{
    // At least 32 bytes, the least that write accepts for an executable.
    std::string stub(std::max<uint32_t>(size, 32), '\0');
    stub[0] = 'M';
    stub[1] = 'Z';
    return stub;
}

std::vector<std::string> CPackWriter::getNames() const
{
    std::vector<std::string> names;
    for (const Member& member : m_members)
        names.push_back(member.name);
    return names;
}

// The constant true lets a caller store the message and report failure in one return statement.
bool CPackWriter::fail(std::string message)
{
    m_error = std::move(message);
    return true;
}

// Sizes of every member; false when one cannot be read.
bool CPackWriter::measure()
{
    for (Member& member : m_members) {
        uint64_t size = member.data.size();
        // The size found here is binding: write puts it in the index and later reads exactly that
        // many bytes, so a file that has since shrunk makes write fail.
        if (!member.sourcePath.empty()) {
            std::error_code error;
            size = std::filesystem::file_size(member.sourcePath, error);
            if (error) {
                fail("cannot read " + member.sourcePath + ": " + error.message());
                return false;
            }
        }
        if (size > UINT32_MAX) {
            fail("member too large: " + member.name);
            return false;
        }
        member.size = static_cast<uint32_t>(size);
    }
    return true;
}

// The index before the index key is applied: the version-'0' count and
// records, or the keyed index.
std::string CPackWriter::buildIndex() const
{
    // write calls this twice, first for the length alone, so the length must not depend on the
    // values of the offsets.
    std::string index;
    if (m_version == 0) {
        putU32(index, static_cast<uint32_t>(m_members.size()));
        for (const Member& member : m_members) {
            // The record starts as zeros, so a shorter name is padded and one that fills the field
            // has no terminator. write checks the name lengths first, as this copy does not.
            std::string record(VERSION0_RECORD_SIZE, '\0');
            std::copy(member.name.begin(), member.name.end(), record.begin());
            std::string tail;
            putU32(tail, member.offset);
            putU32(tail, member.size);
            std::copy(tail.begin(), tail.end(), record.begin() + VERSION0_NAME_SIZE);
            index += record;
        }
        return index;
    }
    if (hasInlineIndex(m_version)) {
        // Inline key maps: the root's (no keys) at offset 0, then the count
        // and the entries.
        putU32(index, 0);
        putU32(index, static_cast<uint32_t>(m_members.size()));
        for (const Member& member : m_members) {
            putString(index, member.name);
            if (m_version == 1) {
                putU32(index, member.offset);
                putU32(index, member.size);
                continue;
            }
            // An entry object: its length after the length word, an empty
            // key map, then the volume path (the reader ignores it), offset
            // and size.
            std::string object;
            putU32(object, 0);
            putString(object, std::string());
            putU32(object, member.offset);
            putU32(object, member.size);
            // Always 16 here: the key map's count, the empty path's length, the offset and the
            // size, four bytes each.
            putU32(index, static_cast<uint32_t>(object.size()));
            index += object;
        }
    } else {
        CSerializer archive;
        archive.writeInt32(static_cast<uint32_t>(m_members.size()));
        for (const Member& member : m_members)
            archive.writeObject(member.name, CPackFile::CFileInfo(std::string(), member.offset, member.size));
        auto memory = archive.finish();
        if (memory)
            index.assign(reinterpret_cast<const char*>(memory->getData()), memory->getSize());
    }
    return index;
}

bool CPackWriter::write(const std::string& path)
{
    m_error.clear();
    if (m_version < 0 || m_version > 9)
        return fail("the version must be 0 to 9");
    if (!m_executable.empty() &&
        (m_executable.size() < 32 || m_executable[0] != 'M' || m_executable[1] != 'Z'))
        return fail("the executable must begin with MZ and hold at least 32 bytes");
    if (m_version == 0) {
        for (const Member& member : m_members) {
            if (member.name.size() > VERSION0_NAME_SIZE)
                return fail("name longer than 260 bytes: " + member.name);
        }
    }
    // measure has the opposite sense to the other calls: false is its failure.
    if (!measure())
        return true;

    const uint64_t archiveStart = m_executable.size();
    // Offsets are not known yet, so only the length of this index is used. HEADER_SIZE includes
    // the four-byte word after the version digit; in version 0 that word is the member count,
    // which the index already holds, hence the 4 taken off below.
    const uint64_t indexSize = buildIndex().size();
    // Version '0' counts from the archive's start, the others from the file's.
    uint64_t position = HEADER_SIZE + (m_version == 0 ? indexSize - 4 : indexSize);
    if (m_version != 0)
        position += archiveStart;
    for (Member& member : m_members) {
        // position is 64 bits wide, so passing the 32-bit limit shows here before the cast could
        // wrap.
        if (position > UINT32_MAX)
            return fail("the archive passes 4 GiB");
        member.offset = static_cast<uint32_t>(position);
        position += member.size;
    }
    if (archiveStart + position > UINT32_MAX)
        return fail("the archive passes 4 GiB");

    // Built again now that every member has its offset; the length equals the one the offsets were
    // computed from.
    std::string index = buildIndex();
    // The data key is the digest of the plain index, which the reader has
    // once it has applied the index key.
    std::array<uint8_t, 20> dataKey{};
    if (scramblesData(m_version)) {
        const auto digest = sha1Digest(index.data(), index.size());
        std::copy(digest.begin(), digest.end(), dataKey.begin());
    }
    // Must come after the digest, because it changes the index in place and the data key is taken
    // from the plain bytes.
    if (scramblesIndex(m_version))
        applyKey(reinterpret_cast<uint8_t*>(index.data()), index.size(), PACK_INDEX_KEY.data(), 0);

    // Opening empties an existing file, so the checks of version, executable, names, sizes and
    // offsets all come before it.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out)
        return fail("cannot create " + path);
    if (!m_executable.empty()) {
        // The offset is patched into a copy, leaving m_executable as it was given for another
        // write. With the offset at the end this field is 0 and the last four bytes of the file
        // carry the value.
        std::string executable = m_executable;
        std::string offset;
        putU32(offset, m_offsetAtEnd ? 0 : static_cast<uint32_t>(archiveStart));
        executable.replace(EXECUTABLE_OFFSET_AT, 4, offset);
        out.write(executable.data(), std::streamsize(executable.size()));
    }
    std::string header = "pf";
    header += char('0' + m_version);
    // Version 0 has no length word; its index begins with the count instead.
    if (m_version != 0)
        putU32(header, static_cast<uint32_t>(index.size()));
    out.write(header.data(), std::streamsize(header.size()));
    out.write(index.data(), std::streamsize(index.size()));

    std::vector<char> chunk;
    for (const Member& member : m_members) {
        std::unique_ptr<std::ifstream> source;
        if (!member.sourcePath.empty()) {
            source = std::make_unique<std::ifstream>(member.sourcePath, std::ios::binary);
            if (!*source)
                return fail("cannot read " + member.sourcePath);
        }
        // Copies in pieces of at most 1 MiB, so a large file is not held in memory whole. An empty
        // member writes nothing.
        for (uint32_t done = 0; done < member.size;) {
            const size_t n = std::min<size_t>(COPY_CHUNK, member.size - done);
            chunk.resize(n);
            if (source) {
                if (!source->read(chunk.data(), std::streamsize(n)))
                    return fail("cannot read " + member.sourcePath);
            } else {
                std::copy_n(member.data.data() + done, n, chunk.data());
            }
            // The key starts afresh at each member and carries on across its chunks: the second
            // begins at byte 1048576, and 1048576 % 20 is 16.
            if (scramblesData(m_version))
                applyKey(reinterpret_cast<uint8_t*>(chunk.data()), n, dataKey.data(), done % 20);
            out.write(chunk.data(), std::streamsize(n));
            done += static_cast<uint32_t>(n);
        }
    }
    if (!m_executable.empty() && m_offsetAtEnd) {
        std::string offset;
        putU32(offset, static_cast<uint32_t>(archiveStart));
        out.write(offset.data(), 4);
    }
    // Closing flushes what is still buffered, and stream errors stick, so the one test after it
    // covers every write above.
    out.close();
    if (!out)
        return fail("cannot write " + path);
    return false;
}

} // namespace tolvane
