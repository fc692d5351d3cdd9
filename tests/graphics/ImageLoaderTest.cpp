/*
 * Checks PNG and JPEG loading and saving against reference pixels, an external checker and
 * deliberately broken input. The parameterized suites take fixture names from manifest files,
 * decode each one and hand the surface to expectDecodedAs. Saved PNGs are written to a TempDir,
 * judged by pngcheck and loaded again. Tests of refusals use CountingSurface to see whether an
 * allocation was tried, and often MemoryFile to supply the bytes. Load and decode calls return
 * true on failure, so ASSERT_FALSE marks the success path.
 */
#include "graphics/CJpg.h"
#include "graphics/CPng.h"
#include "graphics/CSurface.h"

#include "ImageFixtures.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace tolvane::test {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> manifest(const char* name)
{
    return readLines(fixturePath(name));
}

// The manifest line becomes part of the test name, so entries must be unique and use only
// characters GoogleTest accepts there: letters, digits and underscores.
std::string caseName(const ::testing::TestParamInfo<std::string>& info)
{
    return info.param;
}

// The format and size are checked before the bytes, and the pitch must equal the bare row: a row
// of 37 pixels takes 37 bytes in format 0 and 148 in the others. A failed ASSERT leaves only this
// helper, and the calling test carries on.
void expectDecodedAs(ISurface& surface, const Expected& expected)
{
    ASSERT_GE(expected.format, 0) << "no reference pixels";
    EXPECT_EQ(surface.getFormat(), expected.format);
    ASSERT_EQ(surface.getWidth(), expected.width);
    ASSERT_EQ(surface.getHeight(), expected.height);
    EXPECT_EQ(surface.getPitch(), expected.width * (expected.format == 0 ? 1 : 4));
    EXPECT_TRUE(pixelsOf(surface) == expected.pixels) << "pixels differ from the reference decode";
}

class TempDir {
public:
    TempDir()
    {
        std::string pattern = (fs::temp_directory_path() / "tolvane-images-XXXXXX").string();
        // mkdtemp replaces the XXXXXX in place, so it needs the string's own writable buffer, and
        // the final name is taken from there afterwards.
        if (!::mkdtemp(pattern.data()))
            ADD_FAILURE() << "cannot make a temporary folder";
        m_path = pattern;
    }
    ~TempDir()
    {
        std::error_code ignored;
        // The error_code overload reports a failed removal through its argument, where the other
        // overload would throw out of a destructor.
        fs::remove_all(m_path, ignored);
    }
    std::string file(const std::string& name) const { return (m_path / name).string(); }

private:
    fs::path m_path;
};

void writeBytes(const std::string& path, const std::vector<uint8_t>& data)
{
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(data.data(), 1, data.size(), f);
    // Closing flushes the buffered bytes, so pngcheck and the loader, which open the path
    // afterwards, find the whole file.
    std::fclose(f);
}

// pngcheck's verdict and its report.
int runPngcheck(const std::string& path, std::string& report)
{
    // The path is quoted for the shell, so it may hold spaces but not a single quote. Standard
    // error is merged in so that the report holds both streams.
    const std::string command = "pngcheck -v '" + path + "' 2>&1";
    std::FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe)
        return -1;
    char buffer[512];
    // The output is drained before pclose waits, otherwise a long report could fill the pipe and
    // block the child.
    while (size_t n = std::fread(buffer, 1, sizeof buffer, pipe))
        report.append(buffer, n);
    const int status = ::pclose(pipe);
    // A child ended by a signal gives -1. If pngcheck is not installed the shell exits with 127,
    // so the caller's check for 0 fails in that case as well.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// --- PNG -----------------------------------------------------------------

class PngFixture : public ::testing::TestWithParam<std::string> {};

// The case name selects both the .png input and the .ref file with the pixels it must give.
TEST_P(PngFixture, DecodesAsPillowDoes)
{
    auto surface = CSurface::create();
    ASSERT_FALSE(CPng().load(surface, openFile(fixturePath(GetParam() + ".png"))));
    expectDecodedAs(*surface, readExpected(GetParam()));
}

// What we write passes pngcheck, reads back equal and keeps its text chunks.
TEST_P(PngFixture, WrittenFilePassesPngcheckAndReadsBackEqual)
{
    CPng png;
    auto decoded = CSurface::create();
    ASSERT_FALSE(png.load(decoded, openFile(fixturePath(GetParam() + ".png"))));
    const std::map<std::string, std::string> texts = {{"Title", "round trip"}, {"Comment", GetParam()}};
    // In zlib's numbering these are the default level, no compression and the strongest
    // compression. The pixels must come back the same at each.
    for (int level : {-1, 0, 9}) {
        SCOPED_TRACE(level);
        // The buffer starts with seven junk bytes to prove that save replaces its content. If it
        // appended, the PNG signature would begin at offset 7 and the checks below would fail.
        std::vector<uint8_t> encoded(7, 0xEE);
        ASSERT_FALSE(png.save(decoded, encoded, level, texts));
        TempDir dir;
        const std::string path = dir.file(GetParam() + ".png");
        writeBytes(path, encoded);
        std::string report;
        EXPECT_EQ(runPngcheck(path, report), 0) << report;
        auto back = CSurface::create();
        ASSERT_FALSE(png.load(back, openFile(path)));
        EXPECT_EQ(back->getFormat(), decoded->getFormat());
        ASSERT_EQ(back->getWidth(), decoded->getWidth());
        ASSERT_EQ(back->getHeight(), decoded->getHeight());
        if (decoded->getFormat() == ISurface::FORMAT_RGB32) {
            // The filler byte is not stored; it reads back as 255.
            std::vector<uint8_t> want = pixelsOf(*decoded);
            // The filler is the fourth byte of each pixel, at offsets 3, 7, 11 and so on.
            for (size_t i = 3; i < want.size(); i += 4)
                want[i] = 255;
            EXPECT_TRUE(pixelsOf(*back) == want);
        } else {
            EXPECT_TRUE(pixelsOf(*back) == pixelsOf(*decoded));
        }
        std::map<std::string, std::string> comments;
        EXPECT_FALSE(png.loadComments(openFile(path), comments));
        // Whole maps are compared, so a lost text chunk and an unexpected extra one both fail.
        EXPECT_EQ(comments, texts);
    }
}

INSTANTIATE_TEST_SUITE_P(EveryColourTypeAndDepth, PngFixture, ::testing::ValuesIn(manifest("png.txt")), caseName);

TEST(PngLoad, SavedFormatsGiveTheirColourTypes)
{
    struct Case {
        int format;
        int colourType;
    };
    // The second number is the PNG colour type: 0 is greyscale, 2 is RGB and 6 is RGB with alpha.
    for (Case c : {Case{ISurface::FORMAT_ALPHA8, 0}, Case{ISurface::FORMAT_RGB32, 2}, Case{ISurface::FORMAT_ARGB32, 6}}) {
        SCOPED_TRACE(c.format);
        auto surface = CSurface::create();
        ASSERT_FALSE(surface->allocate(3, 2, c.format, 0));
        surface->fill(0x80402010);
        std::vector<uint8_t> encoded;
        ASSERT_FALSE(CPng().savePlain(surface, encoded, -1));
        ASSERT_GT(encoded.size(), 26u);
        // The signature takes 8 bytes, the IHDR length and type 8 more, and width and height
        // another 8. That puts the bit depth at offset 24 and the colour type at 25.
        EXPECT_EQ(encoded[24], 8) << "bit depth";
        EXPECT_EQ(encoded[25], c.colourType);
    }
}

TEST(PngLoad, RefusesWhatIsNotAnImage)
{
    CPng png;
    auto surface = std::make_shared<CountingSurface>();
    const std::vector<uint8_t> jpeg = readBytes(fixturePath("yuv420.jpg"));
    EXPECT_TRUE(png.load(surface, std::make_shared<MemoryFile>(jpeg)));
    // Only the first four of the eight signature bytes, so the file ends inside the signature.
    EXPECT_TRUE(png.load(surface, std::make_shared<MemoryFile>(std::vector<uint8_t>{0x89, 'P', 'N', 'G'})));
    EXPECT_TRUE(png.load(nullptr, openFile(fixturePath("rgb8.png"))));
    EXPECT_TRUE(png.load(surface, nullptr));
    // One surface serves the calls above that pass a surface, so a single count covers them: none
    // may reach allocate.
    EXPECT_EQ(surface->allocations, 0);
}

// Headers past the side limit fail before the surface is allocated.
TEST(PngLoad, OversizeHeaderFailsBeforeAllocating)
{
    for (const char* name : {"oversize_wide", "oversize_tall", "oversize_huge"}) {
        SCOPED_TRACE(name);
        auto surface = std::make_shared<CountingSurface>();
        EXPECT_TRUE(CPng().load(surface, openFile(fixturePath(std::string(name) + ".png"))));
        EXPECT_EQ(surface->allocations, 0);
    }
}

// A surface that refuses the allocation, or allocates but gives no rows,
// fails the load instead of being written.
class RowlessSurface : public CSurface {
public:
    // allocate is inherited and still works, so the load gets past it and fails only when it asks
    // for somewhere to put the pixels.
    uint8_t* getRow(int) override { return nullptr; }
};

TEST(PngLoad, SurfaceWithoutRowsFailsTheLoad)
{
    for (const std::string& name : {std::string("rgba8"), std::string("grey4_i")}) {
        SCOPED_TRACE(name);
        // The first load meets a surface that refuses the allocation, the second one that
        // allocates but has no rows. Both have to report failure.
        EXPECT_TRUE(CPng().load(std::make_shared<CountingSurface>(true), openFile(fixturePath(name + ".png"))));
        EXPECT_TRUE(CPng().load(std::make_shared<RowlessSurface>(), openFile(fixturePath(name + ".png"))));
    }
}

TEST(PngSave, SurfaceWithoutPixelsFails)
{
    std::vector<uint8_t> encoded;
    // A newly created surface has had no allocate call. The save must fail and leave the output
    // vector empty.
    EXPECT_TRUE(CPng().savePlain(CSurface::create(), encoded, -1));
    EXPECT_TRUE(encoded.empty());
    EXPECT_TRUE(CPng().savePlain(nullptr, encoded, -1));
}

// Every prefix of a PNG fails cleanly (the end chunk is missing).
TEST(PngLoad, TruncatedFilesFail)
{
    CPng png;
    for (const char* name : {"rgba16_i", "palette2_trns", "grey1", "rgb8"}) {
        SCOPED_TRACE(name);
        const std::vector<uint8_t> full = readBytes(fixturePath(std::string(name) + ".png"));
        // Without this a missing fixture would read as zero bytes and the loop below would pass
        // without testing anything.
        ASSERT_FALSE(full.empty());
        // Runs from the empty file up to the file short of its last byte. The full bytes are
        // loaded afterwards through the same MemoryFile, which shows that the cut caused the
        // failures.
        for (size_t n = 0; n < full.size(); ++n) {
            std::vector<uint8_t> prefix(full.begin(), full.begin() + ptrdiff_t(n));
            EXPECT_TRUE(png.load(CSurface::create(), std::make_shared<MemoryFile>(prefix))) << n;
        }
        EXPECT_FALSE(png.load(CSurface::create(), std::make_shared<MemoryFile>(full)));
    }
}

// --- PNG text chunks -------------------------------------------------------

std::vector<uint8_t> pngChunk(const std::string& type, const std::string& data, uint32_t declaredLength)
{
    // PNG lengths are big-endian: 100 becomes 0, 0, 0, 100. The declared length is separate from
    // the data so that a case can claim more bytes than it supplies.
    std::vector<uint8_t> out = {uint8_t(declaredLength >> 24), uint8_t(declaredLength >> 16),
                                uint8_t(declaredLength >> 8), uint8_t(declaredLength)};
    out.insert(out.end(), type.begin(), type.end());
    out.insert(out.end(), data.begin(), data.end());
    // The checksum field is four zero bytes, not a real CRC. The expected results therefore hold
    // only as long as loadComments does not verify checksums.
    out.insert(out.end(), 4, 0);
    return out;
}

// The ordinary form, where the declared length matches the data.
std::vector<uint8_t> pngChunk(const std::string& type, const std::string& data)
{
    return pngChunk(type, data, uint32_t(data.size()));
}

std::vector<uint8_t> pngOf(std::initializer_list<std::vector<uint8_t>> chunks)
{
    std::vector<uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    for (const auto& c : chunks)
        out.insert(out.end(), c.begin(), c.end());
    return out;
}

TEST(PngComments, ChunkWalk)
{
    using Map = std::map<std::string, std::string>;
    // IHDR data is 13 bytes long. Its values may stay zero because these cases read only the text
    // chunks.
    const std::string ihdr(13, '\0');
    struct Case {
        const char* what;
        std::vector<uint8_t> file;
        bool failed;
        Map comments;
    };
    // Strings with embedded zeros need an explicit length, or they would stop at the first one. A
    // key ends at its first zero byte, so the five bytes K, 0, v, 0, w give key K and a three-byte
    // value, and a chunk with no zero is a key with an empty value. MemoryFile reports success for
    // a seek past the end, so the overlong skipped chunk must be caught in some other way than by
    // the seek's result.
    const Case cases[] = {
        {"a later chunk replaces the value", pngOf({pngChunk("IHDR", ihdr), pngChunk("tEXt", std::string("Key\0A", 5)),
                                                    pngChunk("IDAT", "xx"), pngChunk("tEXt", std::string("Key\0B", 5)),
                                                    pngChunk("IEND", "")}),
         false, Map{{"Key", "B"}}},
        {"value with zero bytes and no key end",
         pngOf({pngChunk("tEXt", std::string("K\0v\0w", 5)), pngChunk("tEXt", "bare"), pngChunk("IEND", "")}), false,
         Map{{"K", std::string("v\0w", 3)}, {"bare", ""}}},
        {"no end chunk", pngOf({pngChunk("IHDR", ihdr), pngChunk("tEXt", std::string("K\0v", 3))}), true,
         Map{{"K", "v"}}},
        {"text chunk cut short", pngOf({pngChunk("tEXt", std::string("K\0v", 3), 100)}), true, Map{}},
        {"skipped chunk longer than the file",
         pngOf({pngChunk("zTXt", "abc", 0x7FFFFFF0u), pngChunk("tEXt", std::string("K\0v", 3)), pngChunk("IEND", "")}),
         true, Map{}},
        {"length with the top bit set", pngOf({pngChunk("tEXt", "abc", 0xFFFFFFF0u), pngChunk("IEND", "")}), true,
         Map{}},
        {"not a PNG", {'G', 'I', 'F', '8', '9', 'a', 0, 0}, true, Map{}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Map comments;
        EXPECT_EQ(CPng().loadComments(std::make_shared<MemoryFile>(c.file), comments), c.failed);
        // The map is compared after failures too: comments read before the file breaks off are
        // kept, while a text chunk that is itself cut short adds nothing.
        EXPECT_EQ(comments, c.comments);
    }
}

// --- JPEG ------------------------------------------------------------------

class JpegFixture : public ::testing::TestWithParam<std::string> {};

TEST_P(JpegFixture, DecodesAsDjpegDoes)
{
    auto surface = CSurface::create();
    ASSERT_FALSE(CJpg().load(surface, openFile(fixturePath(GetParam() + ".jpg"))));
    expectDecodedAs(*surface, readExpected(GetParam()));
}

INSTANTIATE_TEST_SUITE_P(Samplings, JpegFixture, ::testing::ValuesIn(manifest("jpg.txt")), caseName);

TEST(JpegDecode, GreyGivesOneBytePerPixel)
{
    auto surface = CSurface::create();
    ASSERT_FALSE(CJpg().load(surface, openFile(fixturePath("grey.jpg"))));
    EXPECT_EQ(surface->getFormat(), ISurface::FORMAT_ALPHA8);
    EXPECT_EQ(surface->getBytesPerPixel(), 1);
    // Byte size equal to width times height also means that the rows carry no padding.
    EXPECT_EQ(surface->getByteSize(), surface->getWidth() * surface->getHeight());
}

TEST(JpegDecode, AlphaImageBecomesTheFourthByte)
{
    const std::vector<uint8_t> colour = readBytes(fixturePath("yuv444.jpg"));
    const std::vector<uint8_t> alpha = readBytes(fixturePath("alpha_yuv444.jpg"));
    CJpg jpg;
    auto surface = CSurface::create();
    ASSERT_FALSE(jpg.decode(surface, colour.data(), colour.size(), alpha.data(), alpha.size()));
    EXPECT_EQ(surface->getFormat(), ISurface::FORMAT_ARGB32);
    Expected want = readExpected("yuv444");
    const Expected mask = readExpected("alpha_yuv444");
    // The mask has one byte per pixel and the colour picture four. This also keeps the loop below
    // inside want.pixels.
    ASSERT_EQ(want.pixels.size(), mask.pixels.size() * 4);
    // Builds the expected picture from two separate references: mask byte i replaces the filler of
    // pixel i, so mask byte 2 lands at offset 11.
    for (size_t i = 0; i < mask.pixels.size(); ++i)
        want.pixels[i * 4 + 3] = mask.pixels[i];
    want.format = ISurface::FORMAT_ARGB32;
    expectDecodedAs(*surface, want);
    // The scratch buffer is reused by the next pair.
    ASSERT_FALSE(jpg.decode(surface, colour.data(), colour.size(), alpha.data(), alpha.size()));
    expectDecodedAs(*surface, want);
}

// Pairs that must fail leave the surface as it was.
TEST(JpegDecode, RefusedPairsLeaveTheSurfaceUntouched)
{
    const std::vector<uint8_t> colour = readBytes(fixturePath("yuv444.jpg"));
    const std::vector<uint8_t> grey = readBytes(fixturePath("grey.jpg"));
    const std::vector<uint8_t> small = readBytes(fixturePath("alpha_small.jpg"));
    const std::vector<uint8_t> alpha = readBytes(fixturePath("alpha_yuv444.jpg"));
    const std::vector<uint8_t> cmyk = readBytes(fixturePath("cmyk.jpg"));
    const std::vector<uint8_t> oversize = readBytes(fixturePath("oversize.jpg"));
    std::vector<uint8_t> endMarker = colour;
    // A JPEG starts with FF D8. Changing the second byte to D9 makes the first marker an end of
    // image, with the rest of the file left intact.
    endMarker[1] = 0xD9;
    struct Case {
        const char* what;
        const std::vector<uint8_t>* colour;
        const std::vector<uint8_t>* alpha;
    };
    const Case cases[] = {
        {"alpha image of another size", &colour, &small},
        {"grey image with alpha", &grey, &alpha},
        {"four components", &cmyk, nullptr},
        {"side past the limit", &oversize, nullptr},
        {"data starting with an end marker", &endMarker, nullptr},
        {"alpha image that is not a JPEG", &colour, &cmyk},
    };
    CJpg jpg;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto surface = std::make_shared<CountingSurface>();
        // The qualified call skips the counting override, so the counter is still 0 when decode
        // runs and any later count comes from decode itself.
        ASSERT_FALSE(surface->CSurface::allocate(2, 1, ISurface::FORMAT_ALPHA8, 0));
        // Gives the 2 x 1 surface known content, two bytes of 0x5A, which must still be there
        // after the refusal.
        surface->fill(0x5A);
        const uint8_t* alphaData = c.alpha ? c.alpha->data() : nullptr;
        const size_t alphaSize = c.alpha ? c.alpha->size() : 0;
        EXPECT_TRUE(jpg.decode(surface, c.colour->data(), c.colour->size(), alphaData, alphaSize));
        EXPECT_EQ(surface->allocations, 0);
        EXPECT_EQ(surface->getWidth(), 2);
        EXPECT_EQ(pixelsOf(*surface), (std::vector<uint8_t>{0x5A, 0x5A}));
    }
    // A missing surface and a one-byte input, too short even for the start marker, must fail as
    // well.
    EXPECT_TRUE(jpg.decode(nullptr, colour.data(), colour.size(), nullptr, 0));
    EXPECT_TRUE(jpg.decode(CSurface::create(), colour.data(), 1, nullptr, 0));
}

// The JPEG with the size its frame header claims changed to width x height;
// the picture data stays as it was.
std::vector<uint8_t> claimingSize(std::vector<uint8_t> jpeg, int width, int height)
{
    // Starts after the two-byte start marker. The bound keeps the last byte written, at i + 8,
    // inside the vector.
    for (size_t i = 2; i + 9 <= jpeg.size(); ++i)
        if (jpeg[i] == 0xFF && (jpeg[i + 1] == 0xC0 || jpeg[i + 1] == 0xC2)) {
            // FF C0 opens a baseline frame header and FF C2 a progressive one. Two marker bytes,
            // two length bytes and one precision byte come first, so height is at offset 5 and
            // width at 7, both big-endian: 6144 is stored as 18 00 and 8192 as 20 00.
            jpeg[i + 5] = uint8_t(height >> 8);
            jpeg[i + 6] = uint8_t(height);
            jpeg[i + 7] = uint8_t(width >> 8);
            jpeg[i + 8] = uint8_t(width);
            return jpeg;
        }
    ADD_FAILURE() << "no frame header";
    return jpeg;
}

// An alpha image claiming a huge size is refused from the headers alone, as
// is a pair the surface cannot hold: no alpha picture is decoded for them,
// which a motion-image movie would otherwise repeat at every frame.
TEST(JpegDecode, PairsAreCheckedBeforeAnyDecoding)
{
    const std::vector<uint8_t> colour = readBytes(fixturePath("yuv444.jpg"));
    const std::vector<uint8_t> alpha = readBytes(fixturePath("alpha_yuv444.jpg"));
    const std::vector<uint8_t> hugeAlpha = claimingSize(alpha, 8192, 6144);
    const std::vector<uint8_t> hugeColour = claimingSize(colour, 8192, 6144);
    {
        CJpg jpg;
        auto surface = std::make_shared<CountingSurface>();
        // The colour picture keeps its real size while the alpha image claims 8192 x 6144, so the
        // sizes disagree. Decoding that alpha would need about 50 million bytes of scratch, and a
        // capacity of 0 shows that none were reserved.
        EXPECT_TRUE(jpg.decode(surface, colour.data(), colour.size(), hugeAlpha.data(), hugeAlpha.size()));
        EXPECT_EQ(surface->allocations, 0);
        EXPECT_EQ(jpg.getAlphaScratchCapacity(), 0u);
    }
    {
        CJpg jpg;
        auto surface = std::make_shared<CountingSurface>(true);
        // Here both headers claim the same size, so the pair matches and it is the surface that
        // refuses. The scratch must still be empty, which means the surface has to be allocated
        // before the alpha picture is decoded.
        EXPECT_TRUE(jpg.decode(surface, hugeColour.data(), hugeColour.size(), hugeAlpha.data(), hugeAlpha.size()));
        EXPECT_EQ(jpg.getAlphaScratchCapacity(), 0u);
    }
    CJpg jpg;
    auto surface = CSurface::create();
    ASSERT_FALSE(jpg.decode(surface, colour.data(), colour.size(), alpha.data(), alpha.size()));
    // A good pair does fill the scratch buffer, one byte per pixel: 37 * 23 = 851. Without this
    // the zero checks above would prove little.
    EXPECT_EQ(jpg.getAlphaScratchCapacity(), 37u * 23u);
}

TEST(JpegDecode, TruncatedFilesNeverCrash)
{
    CJpg jpg;
    for (const char* name : {"progressive", "yuv420", "grey"}) {
        SCOPED_TRACE(name);
        const std::vector<uint8_t> full = readBytes(fixturePath(std::string(name) + ".jpg"));
        // One CJpg object decodes every prefix, so a failed attempt must leave it fit for the
        // next. Each attempt gets a new surface, so no size can be left over from an earlier
        // success.
        for (size_t n = 0; n < full.size(); ++n) {
            auto surface = CSurface::create();
            const bool failed = jpg.decode(surface, full.data(), n, nullptr, 0);
            // libjpeg pads a cut-off scan; a header cut short always fails.
            if (n < 150) {
                EXPECT_TRUE(failed) << n;
            } else if (!failed) {
                // A cut-off scan may count as decoded, but then the surface must at least have a
                // size.
                EXPECT_GT(surface->getWidth(), 0);
            }
        }
    }
}

TEST(JpegSave, EncodesColourAndGreySurfaces)
{
    struct Case {
        int format;
        int decodedFormat;
    };
    // JPEG has no alpha channel, so an ARGB32 surface comes back as RGB32. Greyscale keeps its
    // single channel.
    for (Case c : {Case{ISurface::FORMAT_RGB32, ISurface::FORMAT_RGB32}, Case{ISurface::FORMAT_ARGB32, ISurface::FORMAT_RGB32},
                   Case{ISurface::FORMAT_ALPHA8, ISurface::FORMAT_ALPHA8}}) {
        SCOPED_TRACE(c.format);
        auto surface = CSurface::create();
        ASSERT_FALSE(surface->allocate(40, 24, c.format, 0));
        surface->fill(0xFF3080C0);
        std::vector<uint8_t> encoded;
        CJpg jpg;
        // Unlike the other calls, save returns the number of bytes written, and 0 means failure.
        const size_t size = jpg.save(surface, encoded, 95);
        ASSERT_GT(size, 0u);
        EXPECT_EQ(encoded.size(), size);
        auto back = CSurface::create();
        ASSERT_FALSE(jpg.decode(back, encoded.data(), encoded.size(), nullptr, 0));
        EXPECT_EQ(back->getFormat(), c.decodedFormat);
        EXPECT_EQ(back->getWidth(), 40);
        const std::vector<uint8_t> px = pixelsOf(*back);
        if (c.decodedFormat == ISurface::FORMAT_ALPHA8) {
            // The one-byte format keeps the low byte of the fill value 0xFF3080C0, which is 0xC0.
            // The margin of 3 allows for JPEG's lossy coding.
            EXPECT_NEAR(px[0], 0xC0, 3);
        } else {
            // In memory the pixel runs blue, green, red, so the same fill value reads back as C0,
            // 80, 30.
            EXPECT_NEAR(px[0], 0xC0, 3);
            EXPECT_NEAR(px[1], 0x80, 3);
            EXPECT_NEAR(px[2], 0x30, 3);
        }
    }
    std::vector<uint8_t> encoded;
    // A surface with no pixels cannot be encoded and gives size 0.
    EXPECT_EQ(CJpg().save(CSurface::create(), encoded, 90), 0u);
}

} // namespace
} // namespace tolvane::test
