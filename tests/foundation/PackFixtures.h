#pragma once

#include "foundation/CFile.h"
#include "foundation/CTolvanePackFile.h"
#include "tools/CPackWriter.h"

#include "TempFolder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>

namespace tolvane::testing_files {

// Bytes that differ at every position, so a misplaced offset or a key
// applied at the wrong position shows.
inline std::string pattern(size_t size, uint32_t seed)
{
    std::string data(size, '\0');
    uint32_t x = seed * 2654435761u + 1;
    for (char& c : data) {
        x = x * 1103515245u + 12345u;
        c = char(x >> 16);
    }
    return data;
}

using Members = std::map<std::string, std::string>;

// Names with nested paths, an empty member and members shorter and longer
// than the 20-byte keys.
inline Members sampleMembers(uint32_t seed)
{
    return {
        {"system.ini", "[WINDOWS]\nWIDTH=800\n"},
        {"empty.dat", ""},
        {"short.bin", pattern(7, seed)},
        {"bg\\title.png", pattern(4099, seed + 1)},
        {"sound\\bgm\\theme.ogg", pattern(65536 + 13, seed + 2)},
    };
}

enum class Form { Pfs, ExeOffsetAt28, ExeOffsetAtEnd };

inline bool writeArchive(const std::string& path, int version, const Members& members, Form form = Form::Pfs,
                  uint32_t stubSize = 0x1000)
{
    CPackWriter writer;
    writer.setVersion(version);
    for (const auto& [name, data] : members)
        writer.addMember(name, data);
    if (form != Form::Pfs)
        writer.setExecutable(CPackWriter::makeExecutableStub(stubSize), form == Form::ExeOffsetAtEnd);
    const bool failed = writer.write(path);
    EXPECT_FALSE(failed) << writer.getError();
    return failed;
}

inline std::string readAll(CFile& file)
{
    std::string data;
    char buffer[1000];
    while (size_t n = file.read(buffer, sizeof buffer))
        data.append(buffer, n);
    return data;
}

// Reads the member in pieces of a size that does not divide the keys' 20.
inline std::string readInPieces(CFile& file, size_t piece)
{
    std::string data;
    std::string buffer(piece, '\0');
    while (size_t n = file.read(buffer.data(), piece))
        data.append(buffer.data(), n);
    return data;
}

inline std::string openAndRead(const std::string& name)
{
    CTolvanePackFile file;
    if (file.open(name))
        return "<missing>";
    return readAll(file);
}

} // namespace tolvane::testing_files
