#pragma once

// What the image loader fuzz targets share: a readable file over the input
// bytes, and the engine's own surfaces with no cap of their own, so that a
// header's claimed size is acted on as the engine acts on it and only the
// fuzzer's memory limit stands in the way.
#include "foundation/CFile.h"
#include "graphics/CLayer.h"
#include "graphics/CSurface.h"
#include "graphics/IGraphicsRenderer.h"
#include "tests/graphics/MemoryRenderer.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace tolvane::fuzz {

class InputFile : public CFile {
public:
    InputFile(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
    size_t read(void* buffer, size_t n) override
    {
        n = std::min(n, m_size - m_position);
        if (n == 0)
            return 0;
        std::memcpy(buffer, m_data + m_position, n);
        m_position += n;
        return n;
    }
    int seek(int64_t offset, int origin) override
    {
        const int64_t base = origin == 0 ? 0 : origin == 1 ? int64_t(m_position) : int64_t(m_size);
        if (base + offset < 0)
            return -1;
        m_position = size_t(std::min<int64_t>(base + offset, int64_t(m_size)));
        return 0;
    }
    int64_t tell() override { return int64_t(m_position); }
    int64_t getSize() override { return int64_t(m_size); }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_position = 0;
};

// A surface that refuses huge pictures: a movie's frame size is a claim a
// few header bytes make, and a real movie that large is no fault.
class CappedSurface : public CSurface {
public:
    explicit CappedSurface(int64_t maxPixels = 1024 * 1024) : m_maxPixels(maxPixels) {}
    bool allocate(int width, int height, int format, uint32_t flags) override
    {
        if (int64_t(width) * int64_t(height) > m_maxPixels)
            return true;
        return CSurface::allocate(width, height, format, flags);
    }

private:
    int64_t m_maxPixels;
};

// The tests' memory renderer with plain surfaces.
inline std::shared_ptr<test::MemoryRenderer> makeFuzzRenderer()
{
    return std::make_shared<test::MemoryRenderer>();
}

} // namespace tolvane::fuzz
