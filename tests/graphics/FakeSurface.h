/*
 * Gives tests a surface made of three numbers and no pixel memory: allocate() just replaces the
 * numbers, the size queries are worked out from them, and getRow() returns null, so nothing may
 * read or write pixels through it.
 */
#pragma once

#include "graphics/ISurface.h"

namespace tolvane::test {

// A surface that only knows its size and format.
class FakeSurface : public ISurface {
public:
    FakeSurface(int width, int height, int format) : m_width(width), m_height(height), m_format(format) {}
    bool allocate(int width, int height, int format, uint32_t) override
    {
        m_width = width;
        m_height = height;
        m_format = format;
        return false;
    }
    int getWidth() const override { return m_width; }
    int getHeight() const override { return m_height; }
    int getFormat() const override { return m_format; }
    uint32_t getFlags() const override { return 0; }
    int getTextureWidth() const override { return m_width; }
    int getTextureHeight() const override { return m_height; }
    // Format 0 takes one byte per pixel and other formats four: a 10 by 4 surface has pitch 10 and
    // 40 bytes in format 0, but 40 and 160 otherwise.
    int getBytesPerPixel() const override { return m_format == 0 ? 1 : 4; }
    int getPitch() const override { return getBytesPerPixel() * m_width; }
    int getByteSize() const override { return getPitch() * m_height; }
    void lock() override {}
    uint8_t* getRow(int) override { return nullptr; }
    int getPixel(const TPoint<int>&) override { return -1; }
    void fill(uint32_t) override {}
    void clear() override {}
    void extendEdges() override {}

private:
    int m_width;
    int m_height;
    int m_format;
};

} // namespace tolvane::test
