/*
 * Runs CPsdLoader over documents read from disk and over documents built in memory, and compares
 * the pixels and layer properties with known values. Each disk document has a text file of
 * expected values, which readReference parses; the same documents are also cut at every length to
 * see how loading ends. For the built ones, Bytes writes big-endian fields, layerRecord and
 * document join them into sections, and some tests then patch single bytes to break a rule. load
 * and loadLayers return true on failure, so ASSERT_FALSE around them means success.
 * CountingSurface shows whether pixels were allocated before an input was refused.
 */
#include "graphics/CPsdLoader.h"
#include "graphics/CSurface.h"
#include "graphics/ILayer.h"

#include "ImageFixtures.h"
#include "MemoryRenderer.h"

#include <gtest/gtest.h>

#include <sstream>

namespace tolvane::test {
namespace {

// Two hex digits make one byte, so "0aff" gives 10 and 255. A lone "-" stands for no bytes,
// because an empty field could not be read as a word from a line split at blanks. An odd last
// digit is dropped, and std::stoi throws on text that is not hex.
std::vector<uint8_t> fromHex(const std::string& hex)
{
    std::vector<uint8_t> out;
    if (hex == "-")
        return out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(uint8_t(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return out;
}

// What psd-tools read from an ImageMagick document.
struct Reference {
    // One plane, one byte per pixel and already unpacked. In a layer the id is the one the
    // document uses, with -1 for alpha; for the composite the test numbers the planes from 0.
    struct Channel {
        int id;
        std::vector<uint8_t> bytes;
    };
    struct Layer {
        std::string name;
        int left, top, right, bottom;
        // The blend key as a single word. Multiply appears as "mul_" here, since the blank that
        // ends the real key would be lost when the line is split.
        std::string blend;
        int opacity;
        std::vector<Channel> channels;
    };
    int width = 0, height = 0, channels = 0;
    // The planes lie one after another, so plane c starts at c * width * height.
    std::vector<uint8_t> composite;
    std::vector<Layer> layers;
};

// The first word of a line tells what the rest holds. A channel line belongs to the latest layer
// line, so at least one layer must come before it: back() on an empty vector is undefined. Lines
// with an unknown first word are ignored.
Reference readReference(const std::string& name)
{
    Reference ref;
    for (const std::string& line : readLines(fixturePath(name + ".txt"))) {
        std::istringstream in(line);
        std::string kind;
        in >> kind;
        if (kind == "document") {
            in >> ref.width >> ref.height >> ref.channels;
        } else if (kind == "composite") {
            std::string hex;
            in >> hex;
            ref.composite = fromHex(hex);
        } else if (kind == "layer") {
            Reference::Layer layer;
            // The name is stored as hex so that blanks in it and an empty name survive the
            // word-by-word reading.
            std::string nameHex;
            in >> nameHex >> layer.left >> layer.top >> layer.right >> layer.bottom >> layer.blend >> layer.opacity;
            const std::vector<uint8_t> nameBytes = fromHex(nameHex);
            layer.name.assign(nameBytes.begin(), nameBytes.end());
            ref.layers.push_back(layer);
        } else if (kind == "channel") {
            Reference::Channel channel;
            std::string hex;
            in >> channel.id >> hex;
            channel.bytes = fromHex(hex);
            ref.layers.back().channels.push_back(channel);
        }
    }
    return ref;
}

// Place of a channel within a pixel stored as blue, green, red, alpha. The default case takes both
// alpha ids in use: 3 for the fourth composite plane and -1 for a layer's alpha.
int byteOf(int channelId)
{
    switch (channelId) {
    case 0:
        return 2;
    case 1:
        return 1;
    case 2:
        return 0;
    default:
        return 3;
    }
}

// Planar channel bytes into 4-byte pixels, opaque where no alpha channel is
// given or where it is 0 throughout.
std::vector<uint8_t> interleave(const std::vector<Reference::Channel>& channels, size_t pixels)
{
    std::vector<uint8_t> out(pixels * 4, 0);
    bool anyAlpha = false;
    for (const auto& channel : channels) {
        // A plane shorter than the picture leaves its remaining bytes at 0, and extra bytes are
        // ignored.
        for (size_t i = 0; i < pixels && i < channel.bytes.size(); ++i) {
            out[i * 4 + size_t(byteOf(channel.id))] = channel.bytes[i];
            // A single non-zero alpha byte is enough to keep the whole alpha plane as given, zeros
            // included.
            anyAlpha |= byteOf(channel.id) == 3 && channel.bytes[i] != 0;
        }
    }
    if (!anyAlpha) {
        for (size_t i = 0; i < pixels; ++i)
            out[i * 4 + 3] = 255;
    }
    return out;
}

// The parameter is a document's name without extension; ".psd" and ".txt" are added to find the
// document and its expected values.
class PsdFixture : public ::testing::TestWithParam<std::string> {};

TEST_P(PsdFixture, CompositeMatchesPsdTools)
{
    const Reference ref = readReference(GetParam());
    auto surface = CSurface::create();
    // Unmatting is off because the reference holds the stored colour bytes. With it on, partly
    // transparent pixels would come out changed.
    ASSERT_FALSE(CPsdLoader(false).load(surface, openFile(fixturePath(GetParam() + ".psd"))));
    EXPECT_EQ(surface->getFormat(), ref.channels == 3 ? ISurface::FORMAT_RGB32 : ISurface::FORMAT_ARGB32);
    ASSERT_EQ(surface->getWidth(), ref.width);
    ASSERT_EQ(surface->getHeight(), ref.height);
    const size_t pixels = size_t(ref.width) * size_t(ref.height);
    // Cuts the composite back into planes. With 6 pixels, plane 1 is bytes 6 to 11. The reference
    // must hold channels * pixels bytes or the iterators run past its end.
    std::vector<Reference::Channel> planes;
    for (int c = 0; c < ref.channels; ++c)
        planes.push_back({c, std::vector<uint8_t>(ref.composite.begin() + ptrdiff_t(c * pixels),
                                                  ref.composite.begin() + ptrdiff_t((c + 1) * pixels))});
    // Comparing inside EXPECT_TRUE keeps a mismatch from printing two whole pictures.
    EXPECT_TRUE(pixelsOf(*surface) == interleave(planes, pixels));
}

TEST_P(PsdFixture, LayersMatchPsdTools)
{
    const Reference ref = readReference(GetParam());
    auto renderer = std::make_shared<MemoryRenderer>();
    std::vector<CPsdLoader::CLayerEntry> entries;
    int width = 0, height = 0;
    ASSERT_FALSE(CPsdLoader(false).loadLayers(entries, width, height, openFile(fixturePath(GetParam() + ".psd")),
                                              renderer));
    EXPECT_EQ(width, ref.width);
    EXPECT_EQ(height, ref.height);
    // Must stop the test on a mismatch, because the loop below uses the same index for both lists.
    ASSERT_EQ(entries.size(), ref.layers.size());
    for (size_t i = 0; i < entries.size(); ++i) {
        const auto& want = ref.layers[i];
        SCOPED_TRACE(want.name);
        const auto& layer = entries[i].layer;
        EXPECT_EQ(entries[i].name, want.name);
        EXPECT_EQ(layer->getLeft(), float(want.left));
        EXPECT_EQ(layer->getTop(), float(want.top));
        // Only screen and multiply have a mode of their own here; a layer with another key is
        // expected to be drawn as normal.
        const int mode = want.blend == "scrn"   ? ILayer::LAYERMODE_SCREEN
                         : want.blend == "mul_" ? ILayer::LAYERMODE_MULTIPLY
                                                : ILayer::LAYERMODE_NORMAL;
        EXPECT_EQ(layer->getLayerMode(), mode);
        EXPECT_FLOAT_EQ(layer->getAlpha(), float(want.opacity) / 255.0f);
        auto surface = layer->getSurface();
        ASSERT_TRUE(surface);
        // Three channels mean that no alpha was stored, which selects the format without alpha
        // even though interleave fills the fourth byte with 255.
        EXPECT_EQ(surface->getFormat(), want.channels.size() == 3 ? ISurface::FORMAT_RGB32 : ISurface::FORMAT_ARGB32);
        // The surface covers just the layer's rectangle, not the document, so its size is the
        // difference of the edges.
        ASSERT_EQ(surface->getWidth(), want.right - want.left);
        ASSERT_EQ(surface->getHeight(), want.bottom - want.top);
        EXPECT_TRUE(pixelsOf(*surface) == interleave(want.channels, size_t(surface->getWidth()) * surface->getHeight()));
    }
}

// Every prefix of a document fails: the composite is cut short, and the
// layers either fail with no entries or were complete before the cut.
TEST_P(PsdFixture, TruncatedFilesFail)
{
    const std::vector<uint8_t> full = readBytes(fixturePath(GetParam() + ".psd"));
    const size_t layerCount = readReference(GetParam()).layers.size();
    auto renderer = std::make_shared<MemoryRenderer>();
    // One loader serves all the prefixes, so a failed load must not disturb the next one.
    CPsdLoader loader;
    // Starts with an empty file and stops one byte before the complete one, which would load.
    for (size_t n = 0; n < full.size(); ++n) {
        std::vector<uint8_t> prefix(full.begin(), full.begin() + ptrdiff_t(n));
        EXPECT_TRUE(loader.load(CSurface::create(), std::make_shared<MemoryFile>(prefix))) << n;
        std::vector<CPsdLoader::CLayerEntry> entries;
        int width = 0, height = 0;
        // Success is allowed here because the layers come before the composite: a cut inside the
        // composite leaves them whole. Then the full number of entries is required, not just some
        // of them.
        if (loader.loadLayers(entries, width, height, std::make_shared<MemoryFile>(prefix), renderer))
            EXPECT_TRUE(entries.empty()) << n;
        else
            EXPECT_EQ(entries.size(), layerCount) << n;
    }
}

// The document's name becomes part of the test's name, so it may hold only letters, digits and
// underscores, and no name may be listed twice.
INSTANTIATE_TEST_SUITE_P(ImageMagickDocuments, PsdFixture,
                         ::testing::ValuesIn(readLines(fixturePath("psd.txt"))),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });

// --- hand-made documents ---------------------------------------------------

class Bytes {
public:
    // Keeps the low 8 bits of v. The wider writers depend on this, as they pass shifted values
    // without masking them.
    Bytes& u8(uint32_t v)
    {
        data.push_back(uint8_t(v));
        return *this;
    }
    // High byte first: 0x1234 is written as 12 34.
    Bytes& u16(uint32_t v) { return u8(v >> 8).u8(v); }
    // A negative coordinate cast to uint32_t is written in two's complement, so -3 becomes FF FF
    // FF FD.
    Bytes& u32(uint32_t v) { return u16(v >> 16).u16(v); }
    Bytes& text(const std::string& s)
    {
        data.insert(data.end(), s.begin(), s.end());
        return *this;
    }
    Bytes& append(const Bytes& other)
    {
        data.insert(data.end(), other.data.begin(), other.data.end());
        return *this;
    }
    // Writes the body's length in four bytes and then the body. The length does not count its own
    // four bytes, and no padding is added.
    Bytes& sized(const Bytes& body) { return u32(uint32_t(body.data.size())).append(body); }
    std::vector<uint8_t> data;
};

// Writes 26 bytes, the number that tests patching a finished document start their offsets from.
// Height goes before width in the file, the reverse of the parameters. The defaults describe 8-bit
// RGB.
Bytes header(uint32_t channels, uint32_t width, uint32_t height, uint32_t depth = 8, uint32_t mode = 3)
{
    Bytes b;
    b.text("8BPS").u16(1).u32(0).u16(0).u16(channels).u32(height).u32(width).u16(depth).u16(mode);
    return b;
}

// What a test wants in one layer. ids and channelData run in parallel: layerRecord looks up the
// data by the index of the id, so channelData must have at least as many entries.
struct LayerRecipe {
    int left, top, right, bottom;
    std::vector<int> ids;
    std::string key = "norm";
    int opacity = 255;
    std::string name;
    Bytes extraTail;  // additional information after the name
    // Each entry starts with its two compression bytes, which count towards the length declared in
    // the record.
    std::vector<Bytes> channelData;
};

// The rectangle is written as top, left, bottom, right, unlike the order of the fields in
// LayerRecipe. The pixel data is not part of the record; document adds it after the last one.
Bytes layerRecord(const LayerRecipe& recipe)
{
    Bytes b;
    b.u32(uint32_t(recipe.top)).u32(uint32_t(recipe.left)).u32(uint32_t(recipe.bottom)).u32(uint32_t(recipe.right));
    b.u16(uint32_t(recipe.ids.size()));
    // Six bytes per channel: the id in 16 bits, so -1 becomes FF FF, and the length of its data in
    // 32.
    for (size_t i = 0; i < recipe.ids.size(); ++i)
        b.u16(uint32_t(recipe.ids[i]) & 0xFFFF).u32(uint32_t(recipe.channelData[i].data.size()));
    // Twelve bytes: signature, key, opacity and three zeros. The key has to be four characters
    // long or the fields after it shift.
    b.text("8BIM").text(recipe.key).u8(uint32_t(recipe.opacity)).u8(0).u8(0).u8(0);
    Bytes extra;
    // Two empty blocks of four length bytes each, then the name after a single length byte. That
    // makes 9 bytes besides the name itself.
    extra.u32(0).u32(0).u8(uint32_t(recipe.name.size())).text(recipe.name);
    // Pads the name with its length byte to a multiple of four. "abc" takes 1 + 3 = 4 bytes and
    // needs nothing, while "abcd" takes 5 and gets three zeros.
    while ((1 + recipe.name.size() + (extra.data.size() - 9 - recipe.name.size())) % 4 != 0)
        extra.u8(0);
    extra.append(recipe.extraTail);
    return b.sized(extra);
}

// Compression 0 means that the bytes follow as they are.
Bytes rawChannel(std::vector<uint8_t> bytes)
{
    Bytes b;
    b.u16(0);
    b.data.insert(b.data.end(), bytes.begin(), bytes.end());
    return b;
}

// count is separate from the number of recipes so that a test can declare more records than it
// writes, or a negative count. After the header come two empty sections, then the layer section,
// whose length encloses that of the layer information, and last a raw composite. For 2 x 1 its
// planes are 0 1, 16 17 and 32 33.
std::vector<uint8_t> document(const std::vector<LayerRecipe>& layers, int16_t count, int width = 2, int height = 1)
{
    Bytes info;
    info.u16(uint16_t(count));
    for (const auto& layer : layers)
        info.append(layerRecord(layer));
    // The channel data starts only after the last record and keeps the order of the records, so a
    // reader finds a layer's data by adding up the lengths before it.
    for (const auto& layer : layers)
        for (const auto& channel : layer.channelData)
            info.append(channel);
    Bytes layerAndMask;
    layerAndMask.sized(info);
    Bytes doc = header(3, uint32_t(width), uint32_t(height));
    doc.u32(0).u32(0).sized(layerAndMask);
    doc.u16(0);
    for (int c = 0; c < 3; ++c)
        for (int i = 0; i < width * height; ++i)
            doc.u8(uint32_t(c * 16 + i));
    return doc.data;
}

struct LoadedLayers {
    bool failed;
    std::vector<CPsdLoader::CLayerEntry> entries;
};

// Drops the document's size and keeps the failure flag beside the entries, so a test can check
// that a failed load returned none.
LoadedLayers loadLayers(const std::vector<uint8_t>& data, bool unmatte = true)
{
    LoadedLayers out;
    int width = 0, height = 0;
    out.failed = CPsdLoader(unmatte).loadLayers(out.entries, width, height, std::make_shared<MemoryFile>(data),
                                                std::make_shared<MemoryRenderer>());
    return out;
}

// A layer of 2 x 1 pixels whose bytes all differ, so swapped channels or pixels show. With value
// 40 red is 40 48, green 41 49 and blue 42 50.
LayerRecipe rgbLayer(const std::string& name, int left, int top, uint8_t value)
{
    LayerRecipe recipe{left, top, left + 2, top + 1, {0, 1, 2}, "norm", 255, "", {}, {}};
    recipe.name = name;
    for (int c = 0; c < 3; ++c)
        recipe.channelData.push_back(rawChannel({uint8_t(value + c), uint8_t(value + c + 8)}));
    return recipe;
}

TEST(PsdComposite, RefusedHeaders)
{
    // The layer reader takes any channel count and leaves sizes to the records.
    struct Case {
        const char* what;
        std::vector<uint8_t> data;
        bool layersRefused;
    };
    // Three empty sections, raw compression and eight zero bytes. A 2 x 1 picture with three 8-bit
    // channels needs six, so the signature and colour mode cases fail for their header and not for
    // lack of data.
    auto composite = [](Bytes head) {
        head.u32(0).u32(0).u32(0).u16(0);
        for (int i = 0; i < 8; ++i)
            head.u8(0);
        return head.data;
    };
    Bytes wrongSignature = header(3, 2, 1);
    wrongSignature.data[0] = 'X';
    const Case cases[] = {
        {"16 bits", composite(header(3, 2, 1, 16)), true},
        {"CMYK", composite(header(3, 2, 1, 8, 4)), true},
        {"not 8BPS", composite(wrongSignature), true},
        {"two channels", composite(header(2, 2, 1)), false},
        {"side past the limit", composite(header(3, 16385, 1)), false},
        {"zero width", composite(header(3, 0, 1)), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto surface = std::make_shared<CountingSurface>();
        EXPECT_TRUE(CPsdLoader().load(surface, std::make_shared<MemoryFile>(c.data)));
        EXPECT_EQ(surface->allocations, 0);
        // The same bytes go through the layer reader. Its section is empty, so where the header is
        // accepted it succeeds with no entries.
        EXPECT_EQ(loadLayers(c.data).failed, c.layersRefused);
    }
}

// One row, as wide as the number of pixels, stored plane by plane. With compression 1 the byte
// counts of the rows come first, and each row is one literal run: for 3 pixels the count is 4 and
// the control byte 2, meaning three bytes follow. A literal run holds 128 bytes at most, so longer
// rows would need several.
std::vector<uint8_t> rgbaComposite(const std::vector<std::array<uint8_t, 4>>& pixels, uint32_t compression = 0)
{
    Bytes doc = header(4, uint32_t(pixels.size()), 1);
    doc.u32(0).u32(0).u32(0).u16(compression);
    if (compression == 1) {
        for (int c = 0; c < 4; ++c)
            doc.u16(uint32_t(pixels.size()) + 1);
    }
    for (int c = 0; c < 4; ++c) {
        if (compression == 1)
            doc.u8(uint32_t(pixels.size()) - 1);
        for (const auto& p : pixels)
            doc.u8(p[size_t(c)]);
    }
    return doc.data;
}

TEST(PsdComposite, AlphaRules)
{
    struct Case {
        const char* what;
        bool unmatte;
        std::vector<std::array<uint8_t, 4>> rgba;
        std::vector<uint8_t> bgra;
    };
    // Unmatting takes white out of the colour: at alpha 128 a stored 128 gives (128 - 127) * 255 /
    // 128 = 1.99, kept as 1, and 255 stays 255. At alpha 1 a stored 0 would give a negative value,
    // hence the clamp. Pixels with alpha 0 keep their colour bytes.
    const Case cases[] = {
        {"partial alpha is unmatted", true, {{255, 128, 128, 128}, {10, 20, 30, 255}, {7, 8, 9, 0}},
         {1, 1, 255, 128, 30, 20, 10, 255, 9, 8, 7, 0}},
        {"without unmatting the bytes stay", false, {{255, 128, 128, 128}, {7, 8, 9, 0}},
         {128, 128, 255, 128, 9, 8, 7, 0}},
        {"alpha 0 everywhere is opaque", true, {{255, 128, 128, 0}, {1, 2, 3, 0}}, {128, 128, 255, 255, 3, 2, 1, 255}},
        {"darker than the matte clamps at 0", true, {{0, 0, 0, 1}}, {0, 0, 0, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Both encodings carry the same pixels, so the result must not depend on which was read.
        for (uint32_t compression : {0u, 1u}) {
            auto surface = CSurface::create();
            ASSERT_FALSE(CPsdLoader(c.unmatte).load(surface, std::make_shared<MemoryFile>(rgbaComposite(c.rgba, compression))));
            EXPECT_EQ(surface->getFormat(), ISurface::FORMAT_ARGB32);
            EXPECT_EQ(pixelsOf(*surface), c.bgra) << compression;
        }
    }
}

TEST(PsdComposite, UnknownCompressionFails)
{
    std::vector<uint8_t> data = rgbaComposite({{1, 2, 3, 4}});
    // The low byte of the compression field, which follows the 26-byte header and three empty
    // sections of four bytes each.
    data[26 + 12 + 1] = 2;
    EXPECT_TRUE(CPsdLoader().load(CSurface::create(), std::make_shared<MemoryFile>(data)));
}

TEST(PsdLayers, RecordsAndNames)
{
    // Names of three and four characters need no padding and three bytes of it. A reader that
    // skips the wrong amount would lose its place inside the extra data.
    LayerRecipe three = rgbLayer("abc", 1, 2, 10);
    LayerRecipe four = rgbLayer("abcd", -3, 4, 40);
    four.key = "scrn";
    // 51 / 255 = 0.2, the alpha expected below.
    four.opacity = 51;
    LayerRecipe other = rgbLayer("", 0, 0, 70);
    // A key without a layer mode of its own, which has to fall back to normal instead of failing
    // the load.
    other.key = "diff";
    LayerRecipe multiply = rgbLayer("m", 0, 0, 90);
    multiply.key = "mul ";
    // A count of -n means n records.
    const LoadedLayers loaded = loadLayers(document({three, four, other, multiply}, -4));
    ASSERT_FALSE(loaded.failed);
    ASSERT_EQ(loaded.entries.size(), 4u);
    EXPECT_EQ(loaded.entries[0].name, "abc");
    EXPECT_EQ(loaded.entries[1].name, "abcd");
    EXPECT_EQ(loaded.entries[2].name, "");
    EXPECT_EQ(loaded.entries[1].layer->getLeft(), -3.0f);
    EXPECT_EQ(loaded.entries[1].layer->getTop(), 4.0f);
    EXPECT_EQ(loaded.entries[1].layer->getLayerMode(), ILayer::LAYERMODE_SCREEN);
    EXPECT_FLOAT_EQ(loaded.entries[1].layer->getAlpha(), 0.2f);
    EXPECT_EQ(loaded.entries[2].layer->getLayerMode(), ILayer::LAYERMODE_NORMAL);
    EXPECT_EQ(loaded.entries[3].layer->getLayerMode(), ILayer::LAYERMODE_MULTIPLY);
    auto surface = loaded.entries[1].layer->getSurface();
    EXPECT_EQ(surface->getFormat(), ISurface::FORMAT_RGB32);
    EXPECT_EQ(pixelsOf(*surface), (std::vector<uint8_t>{42, 41, 40, 255, 50, 49, 48, 255}));
}

// The extra-data length ends a record, whatever its additional blocks look
// like, and a layer without pixels has its channel bytes skipped.
TEST(PsdLayers, RecordBoundsAndEmptyLayers)
{
    LayerRecipe first = rgbLayer("one", 0, 0, 10);
    // Sixteen bytes after the padded name. With the 12 bytes before them the extra data is 28
    // bytes long, and the next record must be looked for there.
    Bytes block;
    block.text("8B64").text("lsct").u32(4).u32(0);
    first.extraTail = block;
    // Left equals right, so the width is 0 although the height is 4. Its four channels still store
    // 5 bytes each, 20 bytes to be skipped before the next layer's data.
    LayerRecipe empty{5, 5, 5, 9, {0, 1, 2, -1}, "norm", 255, "", {}, {}};
    empty.name = "empty";
    for (int c = 0; c < 4; ++c)
        empty.channelData.push_back(rawChannel({0xEE, 0xEE, 0xEE}));
    LayerRecipe last = rgbLayer("two", 0, 0, 100);
    const LoadedLayers loaded = loadLayers(document({first, empty, last}, 3));
    ASSERT_FALSE(loaded.failed);
    ASSERT_EQ(loaded.entries.size(), 3u);
    EXPECT_EQ(loaded.entries[1].name, "empty");
    EXPECT_EQ(loaded.entries[1].layer->getSurface()->getWidth(), 0);
    EXPECT_EQ(loaded.entries[1].layer->getSurface()->getRow(0), nullptr);
    // The last layer's name and pixels come out right only if both the extra block and the empty
    // layer's data were stepped over exactly.
    EXPECT_EQ(loaded.entries[2].name, "two");
    EXPECT_EQ(pixelsOf(*loaded.entries[2].layer->getSurface()),
              (std::vector<uint8_t>{102, 101, 100, 255, 110, 109, 108, 255}));
}

TEST(PsdLayers, RefusedRecords)
{
    // Stored after a valid layer in the first case, so the load fails once a good record has been
    // read. The entries must be empty even then.
    LayerRecipe masked = rgbLayer("mask", 0, 0, 1);
    masked.ids.push_back(-2);
    masked.channelData.push_back(rawChannel({0, 0}));
    LayerRecipe packed = rgbLayer("zip", 0, 0, 1);
    // Sets the low byte of the second channel's compression field, turning 0 into 2.
    packed.channelData[1].data[1] = 2;
    LayerRecipe huge = rgbLayer("huge", 0, 0, 1);
    huge.right = 16385;
    LayerRecipe shortName = rgbLayer("name", 0, 0, 1);
    struct Case {
        const char* what;
        std::vector<uint8_t> data;
    };
    std::vector<uint8_t> cutName = document({shortName}, 1);
    // Declares an extra-data length too short for the name.
    // Header, two empty sections, the two lengths and the count; then the
    // rectangle, the channel list and the blend fields.
    const size_t extraAt = 26 + 4 + 4 + 4 + 4 + 2 + 16 + 2 + 3 * 6 + 12;
    // extraAt is 92, where the four length bytes begin. The real length is 16: eight zeros, the
    // length byte, four characters and three of padding. With 9 the data ends right after the
    // length byte, before the first character.
    cutName[extraAt + 3] = 9;
    const Case cases[] = {
        {"user mask channel", document({rgbLayer("a", 0, 0, 1), masked}, 2)},
        {"unknown channel compression", document({packed}, 1)},
        {"side past the limit", document({huge}, 1)},
        {"name past the extra data", cutName},
        {"more records than the file holds", document({rgbLayer("a", 0, 0, 1)}, 3)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const LoadedLayers loaded = loadLayers(c.data);
        EXPECT_TRUE(loaded.failed);
        EXPECT_TRUE(loaded.entries.empty());
    }
}

// Sides claimed by a header or a record are checked against the bytes left
// before any pixels are allocated for them.
TEST(PsdComposite, ClaimedSidesNeedTheirBytes)
{
    // Comes to 26 + 12 + 2 = 40 bytes, ending just where the row counts or the pixels would start.
    auto headerOnly = [](uint32_t compression, uint32_t side) {
        Bytes doc = header(4, side, side);
        doc.u32(0).u32(0).u32(0).u16(compression);
        return doc;
    };
    Bytes raw = headerOnly(0, 16384);
    Bytes packedCounts = headerOnly(1, 16384);
    // Every row count is there, but they promise bytes the file lacks.
    for (int row = 0; row < 4 * 16384; ++row)
        packedCounts.u16(200);
    // Counts that add up to too little to fill the rows: 2 bytes each.
    Bytes thinRows = headerOnly(1, 512);
    for (int row = 0; row < 4 * 512; ++row)
        thinRows.u16(2);
    // A control byte of 129 repeats the next byte 257 - 129 = 128 times. That is the most two
    // bytes can unpack to, and still a quarter of the 512 pixels in a row.
    for (int row = 0; row < 4 * 512; ++row)
        thinRows.u8(257 - 128).u8(7);
    Bytes shortRaw = headerOnly(0, 64);
    // Four planes of 64 x 64 need 16384 bytes; this writes 16383.
    for (int i = 0; i < 4 * 64 * 64 - 1; ++i)
        shortRaw.u8(1);
    const std::pair<const char*, std::vector<uint8_t>> cases[] = {
        {"a 40-byte header claiming 16384 x 16384", raw.data},
        {"packed row counts without their rows", packedCounts.data},
        {"rows too short to fill the width", thinRows.data},
        {"raw planes one byte short", shortRaw.data},
    };
    for (const auto& [what, data] : cases) {
        SCOPED_TRACE(what);
        auto surface = std::make_shared<CountingSurface>();
        EXPECT_TRUE(CPsdLoader().load(surface, std::make_shared<MemoryFile>(data)));
        EXPECT_EQ(surface->allocations, 0);
    }
    // One byte more and the same raw image loads.
    shortRaw.u8(1);
    EXPECT_FALSE(CPsdLoader().load(CSurface::create(), std::make_shared<MemoryFile>(shortRaw.data)));
}

TEST(PsdLayers, ClaimedLayerSidesNeedTheirBytes)
{
    // Twenty records of 1200 x 1200 in a kilobyte.
    std::vector<LayerRecipe> many;
    for (int i = 0; i < 20; ++i) {
        LayerRecipe big{0, 0, 1200, 1200, {0, 1, 2}, "norm", 255, "", {}, {}};
        // Each channel has 5 bytes with its compression field, where raw data for 1200 x 1200
        // would take 1440002.
        for (int c = 0; c < 3; ++c)
            big.channelData.push_back(rawChannel({1, 2, 3}));
        many.push_back(big);
    }
    // Channel lengths that promise the pixels the file does not hold.
    LayerRecipe promised{0, 0, 1200, 1200, {0, 1, 2}, "norm", 255, "", {}, {}};
    for (int c = 0; c < 3; ++c)
        promised.channelData.push_back(rawChannel({1}));
    std::vector<uint8_t> lying = document({promised}, 1);
    const size_t lengthsAt = 26 + 4 + 4 + 4 + 4 + 2 + 16 + 2;
    for (int c = 0; c < 3; ++c) {
        // A channel entry is six bytes and its length follows the two bytes of the id. The value
        // written, 00 20 00 00, is 2097152, more than the raw pixels need, so it can only be
        // refused by comparing it with the bytes left in the file.
        const size_t at = lengthsAt + size_t(c) * 6 + 2;
        lying[at] = 0x00;
        lying[at + 1] = 0x20;
        lying[at + 2] = 0x00;
        lying[at + 3] = 0x00;
    }
    // With no channels there are no lengths to compare the size with, yet the 16 million pixels
    // must not be allocated.
    LayerRecipe channelless{0, 0, 4000, 4000, {}, "norm", 255, "", {}, {}};
    const std::pair<const char*, std::vector<uint8_t>> cases[] = {
        {"many large layers", document(many, 20)},
        {"channel lengths past the end", lying},
        {"a large layer without channels", document({channelless}, 1)},
    };
    for (const auto& [what, data] : cases) {
        SCOPED_TRACE(what);
        auto renderer = std::make_shared<MemoryRenderer>();
        int allocations = 0;
        std::vector<std::shared_ptr<CountingSurface>> made;
        // Keeps a reference to each surface the loader asks for, so its allocations can still be
        // counted after the failed load has let go of it.
        renderer->makeSurface = [&made] {
            made.push_back(std::make_shared<CountingSurface>());
            return made.back();
        };
        std::vector<CPsdLoader::CLayerEntry> entries;
        int width = 0, height = 0;
        EXPECT_TRUE(CPsdLoader().loadLayers(entries, width, height, std::make_shared<MemoryFile>(data), renderer));
        EXPECT_TRUE(entries.empty());
        for (const auto& surface : made)
            allocations += surface->allocations;
        EXPECT_EQ(allocations, 0);
    }
}

TEST(PsdLayers, DocumentWithoutLayers)
{
    Bytes doc = header(3, 1, 1);
    // An empty layer section counts as success with no entries. The composite after it is one
    // pixel with red 1, green 2 and blue 3.
    doc.u32(0).u32(0).u32(0).u16(0).u8(1).u8(2).u8(3);
    const LoadedLayers loaded = loadLayers(doc.data);
    EXPECT_FALSE(loaded.failed);
    EXPECT_TRUE(loaded.entries.empty());
    auto surface = CSurface::create();
    ASSERT_FALSE(CPsdLoader().load(surface, std::make_shared<MemoryFile>(doc.data)));
    EXPECT_EQ(pixelsOf(*surface), (std::vector<uint8_t>{3, 2, 1, 255}));
}

} // namespace
} // namespace tolvane::test
