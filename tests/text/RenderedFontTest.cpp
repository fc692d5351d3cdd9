/*
 * Checks fonts made of ready-drawn glyph images on two levels. CRenderedFontFile finds a character
 * in the file's index and offers its image as a stream confined to that image; CRenderedFont
 * decodes the image into a CGlyph and reports the line metrics. Their open, load and getGlyph
 * calls return true on failure, so ASSERT_FALSE marks a call that has to succeed. Good fonts come
 * from the fixtures, damaged ones are written to a scratch directory that lives for one test.
 */
#include "FontFixtures.h"

#include "foundation/CFileFactory.h"
#include "graphics/CImageLoaders.h"
#include "graphics/CPng.h"
#include "text/CRenderedFont.h"
#include "text/CRenderedFontFile.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>

using namespace tolvane;
using namespace tolvane::test;

namespace {

class RenderedFonts : public testing::Test {
protected:
    void SetUp() override
    {
        factory = std::make_shared<CFileFactory>();
        loaders = std::make_shared<CImageLoaders>(factory);
        // Glyph images are stored as PNG, so the font needs this loader to decode them.
        loaders->addLoader(CPng::create());
        scratch = std::filesystem::temp_directory_path() / ("tolvane_rft_" + std::to_string(getpid()));
        std::filesystem::create_directories(scratch);
    }
    void TearDown() override { std::filesystem::remove_all(scratch); }

    std::string write(const std::string& name, const std::string& bytes)
    {
        std::string path = (scratch / name).string();
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }

    std::shared_ptr<CFileFactory> factory;
    std::shared_ptr<CImageLoaders> loaders;
    std::filesystem::path scratch;
};

std::string le32(uint32_t v)
{
    // The braces pick the list constructor, which keeps zero bytes: le32(10) is 0A 00 00 00, low
    // byte first.
    return std::string{static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16),
                       static_cast<char>(v >> 24)};
}

uint32_t readLe32(const std::string& path, uint32_t offset)
{
    std::ifstream in(path, std::ios::binary);
    in.seekg(offset);
    unsigned char b[4] = {};
    in.read(reinterpret_cast<char*>(b), 4);
    // The cast keeps the top byte from being shifted into an int's sign bit. After a short read
    // the missing bytes count as 0.
    return b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<uint32_t>(b[3]) << 24);
}

TEST_F(RenderedFonts, TheUtf8HeaderSelectsTheUnicodeRanges)
{
    const std::string path = FIXTURES + "/Utf8_24.rft";
    CRenderedFontFile file(factory);
    ASSERT_FALSE(file.openGlyph(path, 0x3042));
    EXPECT_EQ(file.getKind(), 3);
    // Entries are 8 bytes, offset first and size second. 95 of them precede the one for code 0x80,
    // so 0x3042 has its entry at 4 + 760 + 97808 = 98572 and its size at 98576.
    const uint32_t entry = 4 + 8 * (1 + 94) + 8 * (0x3042 - 0x80);
    EXPECT_EQ(file.getSize(), readLe32(path, entry + 4));
    EXPECT_GT(file.getSize(), 0);
    // One code lies beyond 16 bits, the other is a surrogate; neither opens.
    EXPECT_TRUE(file.openGlyph(path, 0x1F600));
    EXPECT_TRUE(file.openGlyph(path, 0xD800));

    CRenderedFont font(loaders, factory);
    ASSERT_FALSE(font.load(FIXTURES + "/Utf8", 2, 24, false, false));
    EXPECT_EQ(font.getUnderscoreSize(), 2);
    EXPECT_EQ(font.getUnderscorePosition(), 21);
    EXPECT_EQ(font.getStrikeoutSize(), 0);
    EXPECT_FALSE(font.isColor());
    EXPECT_FALSE(font.isValid());
    CFont::CGlyph g;
    EXPECT_TRUE(font.getGlyph(0x1F600, g));
    EXPECT_FALSE(font.getGlyph(0x3042, g));
    EXPECT_EQ(g.kind, 1);
}

TEST_F(RenderedFonts, SpacesAndTheFullWidthSpace)
{
    // 0x8140 is the full-width space in Shift_JIS and 0x82A0 is "あ". A space without an image
    // still succeeds: pixels stay null and the advance comes from the size of 24, half of it for
    // code 32 and all of it for 0x8140.
    struct Case {
        const char* face;
        uint32_t code;
        bool image;
        int advance;
    } cases[] = {
        {"Sjis0", 0x8140, false, 24}, // no entry in "rft0"
        {"Sjis1", 0x8140, true, 24},  // an image in "rft1"
        {"Sjis0", 32, false, 12},     {"Sjis1", 32, false, 12},
        {"Head", 32, false, 12},      {"Utf8", 32, false, 12},
        {"Sjis1", 0x82A0, true, 24},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.face) + " " + std::to_string(c.code));
        CRenderedFont font(loaders, factory);
        font.setCharset(0);
        ASSERT_FALSE(font.load(FIXTURES + "/" + c.face, 128, 24, false, false));
        CFont::CGlyph g;
        ASSERT_FALSE(font.getGlyph(c.code, g));
        EXPECT_EQ(g.pixels != nullptr, c.image);
        EXPECT_EQ(g.advance, c.advance);
    }
    // An entry without image data is no glyph, a space's code included.
    CRenderedFont utf8(loaders, factory);
    utf8.setCharset(2);
    ASSERT_FALSE(utf8.load(FIXTURES + "/Utf8", 128, 24, false, false));
    CFont::CGlyph g;
    EXPECT_TRUE(utf8.getGlyph(0x3000, g));
    EXPECT_TRUE(utf8.getGlyph('B', g));
}

TEST_F(RenderedFonts, PixelsEqualPillowsDecode)
{
    for (const auto& f : readFixture("rft_pixels.txt")) {
        SCOPED_TRACE(f[0]);
        // The face is the part before the first underscore, because load adds the size and
        // extension itself: "Sjis1" at size 24 opens "Sjis1_24.rft".
        const std::string face = FIXTURES + "/" + f[0].substr(0, f[0].find('_'));
        CRenderedFont font(loaders, factory);
        ASSERT_FALSE(font.load(face, 128, 24, false, false));
        CFont::CGlyph g;
        ASSERT_FALSE(font.getGlyph(static_cast<uint32_t>(std::stoul(f[1], nullptr, 16)), g));
        EXPECT_EQ(g.width, std::stoi(f[2]));
        EXPECT_EQ(g.height, std::stoi(f[3]));
        EXPECT_EQ(g.advance, g.width);
        EXPECT_EQ(g.left, 0);
        EXPECT_EQ(g.top, 0);
        EXPECT_EQ(g.kind, font.isColor() ? 4 : 1);
        EXPECT_EQ(imageBytes(g), fromHex(f[4]));
    }
}

TEST_F(RenderedFonts, HeadersGiveTheLineMetricsAndOtherFormatsNone)
{
    CRenderedFont font(loaders, factory);
    ASSERT_FALSE(font.load(FIXTURES + "/Head", 128, 24, false, false));
    EXPECT_EQ(font.getStrikeoutSize(), 2);
    EXPECT_EQ(font.getStrikeoutPosition(), 14);
    EXPECT_EQ(font.getUnderscoreSize(), 1);
    EXPECT_EQ(font.getUnderscorePosition(), 22);
    // Loading again into the same object must clear the metrics of the font before, here a
    // strikeout size of 2.
    ASSERT_FALSE(font.load(FIXTURES + "/Sjis1", 128, 24, false, false));
    EXPECT_EQ(font.getStrikeoutSize(), 0);
    EXPECT_EQ(font.getUnderscorePosition(), 0);
    EXPECT_EQ(font.getFileName(), FIXTURES + "/Sjis1_24.rft");
    ASSERT_FALSE(font.load(FIXTURES + "/Color", 128, 24, false, false));
    EXPECT_TRUE(font.isColor());
    // A missing file keeps what was loaded.
    EXPECT_TRUE(font.load(FIXTURES + "/Missing", 128, 24, false, false));
    EXPECT_EQ(font.getFileName(), FIXTURES + "/Color_24.rft");
}

TEST_F(RenderedFonts, ASecondExtensionIsTriedAndBadFilesFail)
{
    const std::string png = [] {
        std::ifstream in(FIXTURES + "/Sjis1_24.rft", std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }();
    // No "Twice_24.rft" exists, so load succeeds just by adding the extension once more.
    write("Twice_24.rft.rft", png);
    CRenderedFont twice(loaders, factory);
    EXPECT_FALSE(twice.load((scratch / "Twice").string(), 128, 24, false, false));

    // "A" is entry 32 of "rft1".
    const uint32_t entryA = 4 + 8 * ('A' - 0x21);
    // An index of 13180 zeroed entries, 105444 bytes with the tag, in which no character has an
    // image.
    std::string index(4 + 8 * (94 + 63 + 7869 + 2661 + 2493), '\0');
    index.replace(0, 4, "rft1");
    std::string outside = index;
    // The image would start 2 bytes before the end of the file and claim 10, so it runs 8 bytes
    // past it.
    outside.replace(entryA, 8, le32(static_cast<uint32_t>(index.size()) - 2) + le32(10));
    std::string huge = index;
    // Read as signed 32-bit numbers both words are -16, and their sum of -32 would pass for a
    // position before the end of the file.
    huge.replace(entryA, 8, le32(0xFFFFFFF0u) + le32(0xFFFFFFF0u));
    struct Case {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"Short_24.rft", "rft1"},
        {"Tag_24.rft", "rftX" + index.substr(4)},
        {"Outside_24.rft", outside},
        {"Huge_24.rft", huge},
        {"Header_24.rft", "rft3" + le32(1000000) + le32(8)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = write(c.name, c.bytes);
        CRenderedFontFile file(factory);
        EXPECT_TRUE(file.openGlyph(path, 'A'));
        EXPECT_EQ(file.getSize(), -1);
    }
    // A colour font whose images are grey would be read past their rows.
    CRenderedFont mixed(loaders, factory);
    // Loading succeeds; the mismatch shows when a glyph's image is decoded.
    ASSERT_FALSE(mixed.load(FIXTURES + "/Mixed", 2, 24, false, false));
    EXPECT_TRUE(mixed.isColor());
    CFont::CGlyph g;
    EXPECT_TRUE(mixed.getGlyph(0x3042, g));
}

TEST_F(RenderedFonts, TheViewStaysWithinItsImage)
{
    CRenderedFontFile file(factory);
    ASSERT_FALSE(file.openGlyph(FIXTURES + "/Sjis1_24.rft", 0x82A0));
    const int64_t size = file.getSize();
    ASSERT_GT(size, 8);
    struct Case {
        // Rows build on each other, since a seek starts where the row before left the position.
        // Origins 0, 1 and 2 count from the start, the position and the end. Landing exactly on
        // size is allowed; a refused seek returns -1 and moves nothing, as with -6 from position
        // 5.
        int64_t offset;
        int origin;
        int result;
        int64_t tell; // afterwards
    } cases[] = {
        {0, 0, 0, 0},          {size, 0, 0, size},         {size + 1, 0, -1, size}, {-1, 0, -1, size},
        {-size, 2, 0, 0},      {-size - 1, 2, -1, 0},      {1, 2, -1, 0},           {5, 1, 0, 5},
        {-6, 1, -1, 5},        {size - 5, 1, 0, size},     {1, 1, -1, size},        {0, 2, 0, size},
        {INT64_MIN, 1, -1, size}, {INT64_MAX, 0, -1, size}, {0, 9, -1, size},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.offset) + " from " + std::to_string(c.origin));
        EXPECT_EQ(file.seek(c.offset, c.origin), c.result);
        EXPECT_EQ(file.tell(), c.tell);
    }
    char byte;
    EXPECT_EQ(file.read(&byte, 1), 0u);
    ASSERT_EQ(file.seek(-4, 2), 0);
    std::string rest(100, '\0');
    // Asking for 100 bytes yields the 4 that remain. They are the checksum closing a PNG, which
    // proves that the view ends on the image's last byte.
    EXPECT_EQ(file.read(rest.data(), rest.size()), 4u);
    EXPECT_EQ(rest.substr(0, 4), std::string("\xAE\x42\x60\x82", 4)) << "the end of a PNG";
    EXPECT_TRUE(file.open("anything")) << "a plain open is not offered";
    EXPECT_EQ(file.close(), 0);
    EXPECT_EQ(file.close(), -1);
    EXPECT_EQ(file.tell(), -1);
}

} // namespace
