#pragma once

#include <cstddef>
#include <cstdint>

// Facts of the pack archive format that the reader and the archive writer
// share.
namespace tolvane::pack_format {

// "pf", the version digit, then a u32: the record count of version '0', the
// index size of the others.
inline constexpr uint32_t HEADER_SIZE = 3 + 4;
// Where an executable keeps the offset of the archive appended to it (0:
// the offset is in the file's last 4 bytes).
inline constexpr uint32_t EXECUTABLE_OFFSET_AT = 28;
// Version '0' records: a NUL-padded name, then offset and size.
inline constexpr uint32_t VERSION0_RECORD_SIZE = 268;
inline constexpr uint32_t VERSION0_NAME_SIZE = 260;
// Patch files: the archive's path with ".000" to ".999".
inline constexpr int PATCH_COUNT = 1000;

// Versions whose index is stored XOR-ed with the index key.
inline bool scramblesIndex(int version)
{
    return version == 3 || version == 5 || version == 7 || version == 9;
}

// Versions whose member bytes are stored XOR-ed with the volume's data key.
inline bool scramblesData(int version)
{
    return version == 4 || version == 5 || version == 8 || version == 9;
}

// Versions '1' to '5' keep the keyed index's key maps inline.
inline bool hasInlineIndex(int version)
{
    return version <= 5;
}

// XORs n bytes with a 20-byte key, byte i with key byte ((phase + i) mod 20):
// the index key and the data keys are applied this way. The key is laid out
// over 80 bytes, a whole number of periods, so the loop runs in blocks the
// compiler can vectorise.
inline void applyKey(uint8_t* bytes, size_t n, const uint8_t* key, size_t phase)
{
    constexpr size_t RUN = 80;
    uint8_t run[RUN];
    for (size_t i = 0; i < RUN; ++i)
        run[i] = key[(phase + i) % 20];
    size_t i = 0;
    for (; i + RUN <= n; i += RUN) {
        for (size_t j = 0; j < RUN; ++j)
            bytes[i + j] ^= run[j];
    }
    for (size_t j = 0; i < n; ++i, ++j)
        bytes[i] ^= run[j];
}

} // namespace tolvane::pack_format
