/*
 * Reads PSD files: load decodes the merged image into one surface, and loadLayers makes a layer
 * with its own surface for each layer record. Both take the whole file into memory and parse it
 * through Reader, whose failure flag sticks, so several reads can share one test. Claimed sizes
 * are held against the bytes present before pixels are allocated. Each plane then fills one byte
 * of every 4-byte pixel, and finishAlpha settles the fourth byte once the planes are in.
 */
#include "graphics/CPsdLoader.h"

#include "foundation/CFile.h"
#include "graphics/IGraphicsRenderer.h"
#include "graphics/ILayer.h"
#include "graphics/ISurface.h"

#include <algorithm>
#include <cstring>

namespace tolvane {

namespace {

// Big-endian reads inside [data, data + size); any read past the end
// fails the reader and yields zeros.
class Reader {
public:
    Reader(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}

    bool failed() const { return m_failed; }
    size_t position() const { return m_position; }
    size_t left() const { return m_size - m_position; }

    const uint8_t* bytes(size_t n)
    {
        // Comparing with left() instead of adding n to the position avoids overflow for a huge n.
        // After a failure even a read of 0 bytes yields null. The result points into the caller's
        // data, which must outlive it.
        if (m_failed || n > left()) {
            m_failed = true;
            return nullptr;
        }
        const uint8_t* p = m_data + m_position;
        m_position += n;
        return p;
    }
    void skip(size_t n) { bytes(n); }
    uint32_t u8()
    {
        const uint8_t* p = bytes(1);
        return p ? p[0] : 0;
    }
    uint32_t u16()
    {
        const uint8_t* p = bytes(2);
        return p ? uint32_t(p[0]) << 8 | p[1] : 0;
    }
    uint32_t u32()
    {
        const uint8_t* p = bytes(4);
        return p ? uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3] : 0;
    }
    // The cast to 16 bits brings back the sign: 0xFFFE becomes -2.
    int32_t i16() { return int16_t(uint16_t(u16())); }
    int32_t i32() { return int32_t(u32()); }
    // A reader over the next n bytes, which this one skips.
    Reader sub(size_t n)
    {
        // This reader moves past all n bytes at once, so it continues at the right place however
        // few of them the sub-reader uses.
        const uint8_t* p = bytes(n);
        return p ? Reader(p, n) : failedReader();
    }

private:
    static Reader failedReader()
    {
        Reader r(nullptr, 0);
        r.m_failed = true;
        return r;
    }

    const uint8_t* m_data;
    size_t m_size;
    size_t m_position = 0;
    bool m_failed = false;
};

struct Header {
    uint32_t channels = 0;
    uint32_t height = 0;
    uint32_t width = 0;
};

bool readHeader(Reader& r, Header& h)
{
    const uint8_t* signature = r.bytes(4);
    if (!signature || std::memcmp(signature, "8BPS", 4) != 0)
        return true;
    r.skip(8);
    h.channels = r.u16();
    h.height = r.u32();
    h.width = r.u32();
    const uint32_t depth = r.u16();
    const uint32_t mode = r.u16();
    // Only 8-bit samples in mode 3, which is RGB, are accepted. The channel count and the sides
    // are not judged here; load tests them itself.
    return r.failed() || depth != 8 || mode != 3;
}

bool validSide(int64_t side)
{
    return side > 0 && side <= IImageLoader::MAX_IMAGE_SIDE;
}

// Byte of a 4-byte pixel that a channel fills; -1 for channels dropped.
int channelByte(int32_t id)
{
    // Pixels lie in memory as blue, green, red, alpha, so red (0) goes to byte 2. Alpha is the
    // fourth plane (3) in the merged image and id -1 in a layer.
    switch (id) {
    case 0:
        return 2;
    case 1:
        return 1;
    case 2:
        return 0;
    case -1:
    case 3:
        return 3;
    default:
        return -1;
    }
}

// One row of packets into every fourth byte of out; bytes past the width
// are dropped, and decoding stops when the row's bytes are used up.
void unpackRow(const uint8_t* packed, size_t size, uint8_t* out, size_t width)
{
    size_t in = 0;
    size_t x = 0;
    // A header below 128 copies that many bytes plus one; a larger one repeats the next byte 257 -
    // header times. So 2, 7, 8, 9 writes 7, 8, 9, and 254, 5 writes 5, 5, 5.
    while (in < size && x < width) {
        const uint8_t header = packed[in++];
        if (header < 128) {
            size_t n = std::min<size_t>(size_t(header) + 1, size - in);
            for (size_t i = 0; i < n; ++i, ++x) {
                if (x < width)
                    out[x * 4] = packed[in + i];
            }
            in += n;
        } else {
            if (in >= size)
                break;
            const uint8_t value = packed[in++];
            const size_t n = 257 - size_t(header);
            for (size_t i = 0; i < n && x < width; ++i, ++x)
                out[x * 4] = value;
        }
    }
}

bool surfaceMismatch(ISurface& surface, int width, int height, int format)
{
    return surface.getWidth() != width || surface.getHeight() != height || surface.getFormat() != format ||
           surface.getBytesPerPixel() != 4 || surface.getPitch() < width * 4;
}

// Raw planar rows into one byte of each pixel; offset -1 reads and drops
// them. True on failure.
bool readRawRows(Reader& r, ISurface& surface, int offset, size_t width, size_t height)
{
    for (size_t y = 0; y < height; ++y) {
        const uint8_t* row = r.bytes(width);
        if (!row)
            return true;
        // The row is taken from the reader before this test, so a dropped channel still moves the
        // reader on to the next one.
        if (offset < 0)
            continue;
        uint8_t* out = surface.getRow(int(y));
        if (!out)
            return true;
        for (size_t x = 0; x < width; ++x)
            out[x * 4 + size_t(offset)] = row[x];
    }
    return false;
}

// Packed rows, whose byte counts are given, likewise.
bool readPackedRows(Reader& r, const uint8_t* counts, ISurface& surface, int offset, size_t width, size_t height)
{
    for (size_t y = 0; y < height; ++y) {
        // Each count is a big-endian 16-bit number of packed bytes. The reader advances by all of
        // it even when unpackRow stops early, which keeps later rows aligned.
        const size_t n = size_t(counts[y * 2]) << 8 | counts[y * 2 + 1];
        const uint8_t* packed = r.bytes(n);
        if (!packed)
            return true;
        if (offset < 0)
            continue;
        uint8_t* out = surface.getRow(int(y));
        if (!out)
            return true;
        unpackRow(packed, n, out + offset, width);
    }
    return false;
}

// The fewest bytes that fill a w x h plane: raw, or packed rows of the
// longest runs (2 bytes for 128 pixels) after their 2-byte counts.
uint64_t leastRawBytes(uint64_t w, uint64_t h)
{
    return w * h;
}

uint64_t leastPackedBytes(uint64_t w, uint64_t h)
{
    // Runs per row are rounded up: 300 pixels need 3 runs, so 6 bytes a row and 60 for 10 rows.
    return h * 2 * ((w + 127) / 128);
}

// Whether the packed rows' counts, channels x height of them, add up to
// bytes the reader still holds and to enough to fill every row. Claimed
// sides are checked so before anything is allocated for them.
bool packedRowsFit(const uint8_t* counts, size_t rows, size_t width, size_t left)
{
    uint64_t total = 0;
    for (size_t y = 0; y < rows; ++y)
        total += uint64_t(counts[y * 2]) << 8 | counts[y * 2 + 1];
    return total <= left && total >= leastPackedBytes(width, rows);
}

// What arrived of the file; a file cut short fails in the readers.
std::string readWholeFile(CFile& file)
{
    std::string data;
    file.readWhole(data);
    return data;
}

const uint8_t* bytesOf(const std::string& data)
{
    return reinterpret_cast<const uint8_t*>(data.data());
}

} // namespace

void CPsdLoader::getExtensions(std::vector<std::string>& extensions)
{
    extensions.push_back("psd");
    extensions.push_back("PSD");
}

// Makes the picture opaque when it has no alpha plane or when alpha is 0 in every pixel; otherwise
// alpha stays and, if m_unmatte is set, the colours are corrected. Rows are used without a null
// test, so callers must have found each one available first.
void CPsdLoader::finishAlpha(ISurface& surface, bool hasAlpha) const
{
    const int width = surface.getWidth();
    const int height = surface.getHeight();
    bool anyAlpha = false;
    if (hasAlpha) {
        for (int y = 0; y < height && !anyAlpha; ++y) {
            const uint8_t* row = surface.getRow(y);
            for (int x = 0; x < width; ++x) {
                if (row[size_t(x) * 4 + 3] != 0) {
                    anyAlpha = true;
                    break;
                }
            }
        }
    }
    for (int y = 0; y < height; ++y) {
        uint8_t* row = surface.getRow(y);
        for (int x = 0; x < width; ++x) {
            uint8_t* px = row + size_t(x) * 4;
            if (!anyAlpha) {
                px[3] = 255;
                continue;
            }
            const int a = px[3];
            if (!m_unmatte || a == 0 || a == 255)
                continue;
            // Takes out a white background that was blended into the colour. With alpha 128, 200
            // becomes (-55 * 256) / 128 + 255 = 145; with alpha 64, 100 gives -365 and is clamped
            // to 0. Alpha 0 would divide by zero and 255 needs no change, so both were passed over
            // above.
            for (int c = 0; c < 3; ++c)
                px[c] = uint8_t(std::clamp(((px[c] - 255) * 256) / a + 255, 0, 255));
        }
    }
}

bool CPsdLoader::load(const std::shared_ptr<ISurface>& surface, const std::shared_ptr<CFile>& file)
{
    if (!surface || !file)
        return true;
    const std::string data = readWholeFile(*file);
    Reader r(bytesOf(data), data.size());
    Header h;
    if (readHeader(r, h) || (h.channels != 3 && h.channels != 4))
        return true;
    // Three sections, each led by its length, stand between the header and the merged image. A
    // length past the end fails the reader, which the test below catches.
    for (int section = 0; section < 3; ++section)
        r.skip(r.u32());
    const uint32_t compression = r.u16();
    if (r.failed() || compression > 1 || !validSide(h.width) || !validSide(h.height))
        return true;
    const int width = int(h.width);
    const int height = int(h.height);
    const uint64_t planes = h.channels;
    const uint8_t* counts = nullptr;
    if (compression == 1) {
        // In the merged image the counts for the rows of all channels come first as one table; the
        // packed rows follow, channel by channel.
        counts = r.bytes(size_t(planes * uint64_t(height) * 2));
        if (!counts || !packedRowsFit(counts, size_t(planes) * size_t(height), size_t(width), r.left()))
            return true;
    } else if (planes * leastRawBytes(uint64_t(width), uint64_t(height)) > r.left()) {
        return true;
    }
    const int format = h.channels == 3 ? ISurface::FORMAT_RGB32 : ISurface::FORMAT_ARGB32;
    if (surface->allocate(width, height, format, 0) || surfaceMismatch(*surface, width, height, format))
        return true;
    surface->lock();
    // Partly filled on an early end is allowed, but not with stale bytes.
    for (int y = 0; y < height; ++y) {
        uint8_t* row = surface->getRow(y);
        if (!row)
            return true;
        std::memset(row, 0, size_t(width) * 4);
    }
    for (uint32_t c = 0; c < h.channels; ++c) {
        const int offset = channelByte(int32_t(c));
        // Channel c finds its counts at c * height * 2: with 10 rows, channel 2 starts at byte 40
        // of the table.
        const bool failed =
            compression == 1
                ? readPackedRows(r, counts + size_t(c) * size_t(height) * 2, *surface, offset, size_t(width),
                                 size_t(height))
                : readRawRows(r, *surface, offset, size_t(width), size_t(height));
        if (failed)
            return true;
    }
    finishAlpha(*surface, h.channels == 4);
    surface->extendEdges();
    return false;
}

bool CPsdLoader::loadLayers(std::vector<CLayerEntry>& entries, int& width, int& height,
                            const std::shared_ptr<CFile>& file, const std::shared_ptr<IGraphicsRenderer>& renderer)
{
    entries.clear();
    if (!file || !renderer)
        return true;
    const std::string data = readWholeFile(*file);
    Reader r(bytesOf(data), data.size());
    Header h;
    if (readHeader(r, h))
        return true;
    // The sizes are clamped to fit an int and set before the layers are parsed, so the caller gets
    // them even when there are no layers or a later step fails.
    width = int(std::min<uint32_t>(h.width, INT32_MAX));
    height = int(std::min<uint32_t>(h.height, INT32_MAX));
    r.skip(r.u32());
    r.skip(r.u32());
    const uint32_t layerAndMaskLength = r.u32();
    if (r.failed())
        return true;
    if (layerAndMaskLength == 0)
        return false;
    const uint32_t layerInfoLength = r.u32();
    if (r.failed())
        return true;
    if (layerInfoLength == 0)
        return false;
    // The stored count may be negative; only its magnitude is used. It is widened to 32 bits
    // first, so -32768 becomes 32768.
    const int32_t count = std::abs(r.i16());
    if (r.failed())
        return true;

    struct Channel {
        int32_t id;
        uint32_t length;
    };
    struct Record {
        std::shared_ptr<ISurface> surface;
        std::vector<Channel> channels;
        int width = 0;
        int height = 0;
    };
    // In the file all records come before all pixel data, so the first loop collects the records
    // and the second reads their channels in the same order. A record and its entry in made share
    // one surface, and entries is filled only when everything has succeeded.
    std::vector<Record> records;
    std::vector<CLayerEntry> made;
    auto fail = [&] {
        entries.clear();
        return true;
    };
    for (int32_t i = 0; i < count; ++i) {
        Record record;
        const int64_t top = r.i32();
        const int64_t left = r.i32();
        const int64_t bottom = r.i32();
        const int64_t right = r.i32();
        const uint32_t channelCount = r.u16();
        // The 16-bit count may claim 65535 channels; testing the reader in the loop ends it as
        // soon as the data runs out.
        for (uint32_t c = 0; c < channelCount && !r.failed(); ++c) {
            const int32_t id = r.i16();
            const uint32_t length = r.u32();
            // One layer with a mask channel (-2) fails the whole load.
            if (id == -2)
                return fail();
            record.channels.push_back({id, length});
        }
        r.skip(4);
        const uint8_t* key = r.bytes(4);
        const uint32_t opacity = r.u8();
        r.skip(3);
        // The extra data holds the rest of the record and ends it.
        Reader extra = r.sub(r.u32());
        if (r.failed() || !key)
            return fail();
        // Two length-prefixed blocks are passed over, then comes the name, led by a one-byte
        // length. What follows it in the extra data is ignored.
        extra.skip(extra.u32());
        extra.skip(extra.u32());
        const uint32_t nameLength = extra.u8();
        const uint8_t* name = extra.bytes(nameLength);
        if (extra.failed())
            return fail();

        auto layer = renderer->createLayer();
        auto surface = renderer->createSurface();
        if (!layer || !surface)
            return fail();
        layer->setSurface(surface);
        layer->setLeft(float(left));
        layer->setTop(float(top));
        // 64 bits hold any difference of two 32-bit edges. An empty or reversed rectangle leaves
        // the record's sides at 0, and the layer keeps its entry with a surface that is not
        // allocated here.
        const int64_t w = right - left;
        const int64_t hgt = bottom - top;
        // The pixels are allocated once their bytes are known to be there.
        if (w > 0 && hgt > 0) {
            if (!validSide(w) || !validSide(hgt))
                return fail();
            record.width = int(w);
            record.height = int(hgt);
        }
        if (std::memcmp(key, "scrn", 4) == 0)
            layer->setLayerMode(ILayer::LAYERMODE_SCREEN);
        else if (std::memcmp(key, "mul ", 4) == 0)
            layer->setLayerMode(ILayer::LAYERMODE_MULTIPLY);
        else
            layer->setLayerMode(ILayer::LAYERMODE_NORMAL);
        layer->setAlpha(float(opacity) / 255.0f);
        record.surface = surface;
        records.push_back(std::move(record));
        made.push_back({std::string(reinterpret_cast<const char*>(name), nameLength), layer});
    }
    for (Record& record : records) {
        const bool hasPixels = record.width > 0 && record.height > 0;
        if (hasPixels) {
            // Every channel's data must be there and able to fill the layer,
            // and a layer without channels has no pixels to hold.
            const uint64_t w = uint64_t(record.width);
            const uint64_t hgt = uint64_t(record.height);
            // A channel holds a 2-byte compression code, then either raw rows or counts and packed
            // rows. For 300 x 10 the least is 2 + min(3000, 20 + 60) = 82; for 1 x 10 raw is
            // smaller, giving 2 + min(10, 20 + 20) = 12.
            const uint64_t least = 2 + std::min(leastRawBytes(w, hgt), hgt * 2 + leastPackedBytes(w, hgt));
            uint64_t total = 0;
            for (const Channel& channel : record.channels) {
                if (channel.length < least)
                    return fail();
                total += channel.length;
            }
            const int format = record.channels.size() == 3 ? ISurface::FORMAT_RGB32 : ISurface::FORMAT_ARGB32;
            if (record.channels.empty() || total > r.left() ||
                record.surface->allocate(record.width, record.height, format, 0) ||
                surfaceMismatch(*record.surface, record.width, record.height, format))
                return fail();
            record.surface->lock();
            for (int y = 0; y < record.height; ++y) {
                uint8_t* row = record.surface->getRow(y);
                if (!row)
                    return fail();
                std::memset(row, 0, size_t(record.width) * 4);
            }
        }
        bool hasAlpha = false;
        for (const Channel& channel : record.channels) {
            // A layer without pixels still has its channels' bytes.
            Reader data = r.sub(channel.length);
            if (r.failed())
                return fail();
            if (!hasPixels)
                continue;
            const int offset = channelByte(channel.id);
            hasAlpha |= offset == 3;
            const uint32_t compression = data.u16();
            const size_t w = size_t(record.width);
            const size_t hgt = size_t(record.height);
            bool failed;
            if (compression == 0) {
                failed = readRawRows(data, *record.surface, offset, w, hgt);
            } else if (compression == 1) {
                // Here each channel carries its own table of counts, unlike the merged image.
                // Reading through the sub-reader keeps the rows from running into the next
                // channel.
                const uint8_t* counts = data.bytes(hgt * 2);
                failed = !counts || readPackedRows(data, counts, *record.surface, offset, w, hgt);
            } else {
                failed = true;
            }
            if (failed || data.failed())
                return fail();
        }
        if (hasPixels) {
            // With exactly three channels the surface is RGB32 and its fourth byte is set to 255,
            // even if one of them was alpha.
            finishAlpha(*record.surface, record.channels.size() != 3 && hasAlpha);
            record.surface->extendEdges();
        }
    }
    entries = std::move(made);
    return false;
}

} // namespace tolvane
