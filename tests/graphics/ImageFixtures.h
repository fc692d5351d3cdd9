#pragma once

#include "foundation/CFile.h"
#include "graphics/CSurface.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace tolvane::test {

inline std::string fixturePath(const std::string& name)
{
    return std::string(TOLVANE_IMAGE_FIXTURES) + "/" + name;
}

// A file that cannot be opened gives an empty vector and no error, so callers have to check the
// size where that matters.
inline std::vector<uint8_t> readBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

inline std::vector<std::string> readLines(const std::string& path)
{
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty())
            lines.push_back(line);
    }
    return lines;
}

// The pixels an independent decoder gave for a fixture.
struct Expected {
    // Stays -1 when no usable reference was read, which tells a missing file from format 0.
    int format = -1;
    int width = 0;
    int height = 0;
    std::vector<uint8_t> pixels;
};

// A .ref file holds three 32-bit integers in host byte order (format, width, height) followed by
// the unpadded pixels. Anything shorter than those 12 bytes returns the defaults.
inline Expected readExpected(const std::string& name)
{
    const std::vector<uint8_t> data = readBytes(fixturePath(name + ".ref"));
    Expected e;
    if (data.size() < 12)
        return e;
    int32_t head[3];
    std::memcpy(head, data.data(), 12);
    e.format = head[0];
    e.width = head[1];
    e.height = head[2];
    e.pixels.assign(data.begin() + 12, data.end());
    return e;
}

// The surface's rows without padding.
inline std::vector<uint8_t> pixelsOf(ISurface& surface)
{
    std::vector<uint8_t> out;
    surface.lock();
    // Only width times bytes per pixel is copied from each row, so a surface with a wider pitch
    // still compares equal.
    const size_t row = size_t(surface.getWidth()) * surface.getBytesPerPixel();
    for (int y = 0; y < surface.getHeight(); ++y) {
        const uint8_t* p = surface.getRow(y);
        if (!p)
            return {};
        out.insert(out.end(), p, p + row);
    }
    return out;
}

// A failed open records a test failure but still returns the file object, so the caller goes on
// with a file that is not open.
inline std::shared_ptr<CFile> openFile(const std::string& path)
{
    auto file = std::make_shared<CFile>();
    EXPECT_FALSE(file->open(path)) << path;
    return file;
}

// A readable file over bytes in memory, for truncated copies of fixtures.
class MemoryFile : public CFile {
public:
    explicit MemoryFile(std::vector<uint8_t> data) : m_data(std::move(data)) {}
    size_t read(void* buffer, size_t n) override
    {
        // Cannot wrap below zero, because seek and read both keep m_position within the data size.
        const size_t left = m_data.size() - m_position;
        n = std::min(n, left);
        if (n == 0)
            return 0;
        std::memcpy(buffer, m_data.data() + m_position, n);
        m_position += n;
        return n;
    }
    int seek(int64_t offset, int origin) override
    {
        // Origins 0, 1 and anything else mean start, current position and end, in line with the
        // usual SEEK_SET, SEEK_CUR and SEEK_END values.
        const int64_t base = origin == 0 ? 0 : origin == 1 ? int64_t(m_position) : int64_t(m_data.size());
        const int64_t target = base + offset;
        if (target < 0)
            return -1;
        // A target past the end is clamped and still reported as success: with 10 bytes, position
        // 8 and a relative offset of 5, the position becomes 10. A negative target fails and
        // leaves the position alone.
        m_position = size_t(std::min<int64_t>(target, int64_t(m_data.size())));
        return 0;
    }
    int64_t tell() override { return int64_t(m_position); }
    int64_t getSize() override { return int64_t(m_data.size()); }

private:
    std::vector<uint8_t> m_data;
    size_t m_position = 0;
};

// Counts allocations, and refuses them all when told to.
class CountingSurface : public CSurface {
public:
    explicit CountingSurface(bool refuse = false) : m_refuse(refuse) {}
    bool allocate(int width, int height, int format, uint32_t flags) override
    {
        // Counted before the refusal, so refused attempts show up too. Returning true below is the
        // failure result.
        ++allocations;
        if (m_refuse)
            return true;
        return CSurface::allocate(width, height, format, flags);
    }
    int allocations = 0;

private:
    bool m_refuse;
};

} // namespace tolvane::test
