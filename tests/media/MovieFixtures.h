/*
 * Supplies the movie tests with input and a way to judge the result. Movies are opened from the
 * fixture folder or wrapped as bytes in memory, both as a CFile, so the player reads them alike. A
 * surface is flattened to rows of four bytes per pixel without gaps, the layout of the raw
 * reference frames, and the frame number is then found by comparing bytes.
 */
#pragma once

#include "foundation/CFile.h"
#include "graphics/ISurface.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace tolvane::testing_movie {

// The folder comes from a macro that the build has to define, without a slash at its end.
inline std::string moviePath(const std::string& name)
{
    return std::string(TOLVANE_MOVIE_FIXTURES) + "/" + name;
}

// A file that can't be opened gives an empty vector and no error; shownFrame then answers -1.
inline std::vector<uint8_t> readMovieFixture(const std::string& name)
{
    std::ifstream in(moviePath(name), std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

inline std::shared_ptr<CFile> openMovie(const std::string& name)
{
    auto file = std::make_shared<CFile>();
    // Open returns true on failure. The test is marked as failed but goes on with the unopened
    // file.
    EXPECT_FALSE(file->open(moviePath(name))) << name;
    return file;
}

// A readable file over bytes in memory.
class MemoryFile : public CFile {
public:
    explicit MemoryFile(std::vector<uint8_t> data) : m_data(std::move(data)) {}
    size_t read(void* buffer, size_t n) override
    {
        // Seek keeps the position within the data, so this unsigned subtraction can't wrap. With 8
        // bytes and position 6, a read of 4 gives 2.
        n = std::min(n, m_data.size() - m_position);
        if (n == 0)
            return 0;
        std::memcpy(buffer, m_data.data() + m_position, n);
        m_position += n;
        return n;
    }
    int seek(int64_t offset, int origin) override
    {
        const int64_t base = origin == 0 ? 0 : origin == 1 ? int64_t(m_position) : int64_t(m_data.size());
        // A target before the start is refused and the position stays; one past the end is moved
        // to the end and counts as success.
        if (base + offset < 0)
            return -1;
        m_position = size_t(std::min<int64_t>(base + offset, int64_t(m_data.size())));
        return 0;
    }
    int64_t tell() override { return int64_t(m_position); }
    int64_t getSize() override { return int64_t(m_data.size()); }

private:
    std::vector<uint8_t> m_data;
    size_t m_position = 0;
};

// The bytes of a surface's rows, blue, green, red, alpha.
inline std::vector<uint8_t> surfaceBytes(ISurface& surface)
{
    std::vector<uint8_t> bytes;
    // Copies just the pixels of each row, so any padding between rows stays out of the comparison.
    const size_t row = size_t(surface.getWidth()) * 4;
    for (int y = 0; y < surface.getHeight(); ++y) {
        const uint8_t* p = surface.getRow(y);
        bytes.insert(bytes.end(), p, p + row);
    }
    return bytes;
}

// Frame n of a fixture of width x height pictures in blue, green, red, alpha.
inline std::vector<uint8_t> expectedFrame(const std::vector<uint8_t>& all, int width, int height, int n)
{
    const size_t size = size_t(width) * size_t(height) * 4;
    // An incomplete frame n gives an empty vector. For 32 x 24 a frame has 3072 bytes, so frame 2
    // needs at least 9216.
    if (all.size() < size * size_t(n + 1))
        return {};
    return std::vector<uint8_t>(all.begin() + ptrdiff_t(size * size_t(n)),
                                all.begin() + ptrdiff_t(size * size_t(n + 1)));
}

// Which frame of the fixture the surface shows, -1 for none.
inline int shownFrame(ISurface& surface, const std::vector<uint8_t>& all, int width, int height)
{
    const std::vector<uint8_t> bytes = surfaceBytes(surface);
    const size_t size = size_t(width) * size_t(height) * 4;
    if (bytes.size() != size)
        return -1;
    // The lowest matching number wins, so a fixture's frames must all differ for the answer to be
    // clear. A partial frame at the end is ignored.
    for (size_t n = 0; (n + 1) * size <= all.size(); ++n)
        if (std::memcmp(all.data() + n * size, bytes.data(), size) == 0)
            return int(n);
    return -1;
}

} // namespace tolvane::testing_movie
