/*
 * Tests FreeType fonts and system fonts on real font files, mostly against values read from
 * fixtures. The FreeType part covers glyphs, metrics, a bitmap face, failed loads and the sharing
 * of one file between fonts. The system part sets a font configuration, makes a CSystemFont and
 * checks which names are installed, which file a name leads to and how its glyphs look.
 * Configuration, installed faces and engine charset are shared by the whole process, so a test
 * sets them before it makes its font, and the fixture puts them back.
 */
#include "FontFixtures.h"

#include "foundation/CFile.h"
#include "foundation/Encoding.h"
#include "foundation/EngineCharset.h"
#include "platform/CFontConfig.h"
#include "text/CFontRenderer.h"
#include "text/CFreeTypeFont.h"
#include "text/CSystemFont.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>

using namespace tolvane;
using namespace tolvane::test;

namespace {

// Turns a UTF-8 literal into Shift_JIS by way of Unicode, for names given while the engine charset
// is Shift_JIS.
std::string sjis(const char* utf8)
{
    return unicodeToSjis(utf8ToUnicode(utf8));
}

// Counts the opens and reads of the file objects it hands out.
class CountingFile : public CFile {
public:
    // Clones receive the same array, so work done through a clone is counted too. Element 0 counts
    // opens and element 1 reads.
    explicit CountingFile(std::shared_ptr<int[]> counts) : m_counts(std::move(counts)) {}
    std::shared_ptr<CFile> clone(bool) const override { return std::make_shared<CountingFile>(m_counts); }
    bool open(const std::string& path) override
    {
        ++m_counts[0];
        return CFile::open(path);
    }
    size_t read(void* buffer, size_t n) override
    {
        ++m_counts[1];
        return CFile::read(buffer, n);
    }

private:
    std::shared_ptr<int[]> m_counts;
};

// A font file cut short: its size claims more than a read gives.
class ShortFile : public CFile {
public:
    // The clone has to be a ShortFile as well, or a font that works on a clone would get the whole
    // file.
    std::shared_ptr<CFile> clone(bool) const override { return std::make_shared<ShortFile>(); }
    // Half of the requested bytes arrive, while the size reported by CFile stays that of the full
    // file.
    size_t read(void* buffer, size_t n) override { return CFile::read(buffer, n / 2); }
};

// Compares one rendered glyph with a fixture line, whose field 3 is the character code in decimal.
// A failed ASSERT leaves only this function, so the loop of the caller goes on with its next line.
void expectGlyph(CFont& font, const std::vector<std::string>& f, size_t first)
{
    // first: the index of left; then top, width, height, advance, bytes.
    const uint32_t code = static_cast<uint32_t>(std::stoul(f[3]));
    CFont::CGlyph g;
    ASSERT_FALSE(font.getGlyph(code, g));
    EXPECT_EQ(g.kind, 1);
    EXPECT_EQ(g.left, std::stoi(f[first]));
    EXPECT_EQ(g.top, std::stoi(f[first + 1]));
    EXPECT_EQ(g.width, std::stoi(f[first + 2]));
    EXPECT_EQ(g.height, std::stoi(f[first + 3]));
    EXPECT_EQ(g.advance, std::stoi(f[first + 4]));
    EXPECT_EQ(imageBytes(g), fromHex(f[first + 5]));
}

class Fonts : public testing::Test {
protected:
    void TearDown() override
    {
        setEngineCharset(CHARSET_SHIFT_JIS);
        // A configuration of a few files must not stay current for later tests, and the face set
        // made from it has to go with it.
        CFontConfig::setCurrent(nullptr);
        CSystemFont::resetInstalledFaces();
    }
    // The system fonts over a configuration of these files only.
    static void configure(const std::vector<std::string>& files, const std::vector<std::string>& rules = {})
    {
        // The rules are extra fontconfig files; without them the configuration consists of the
        // font files alone.
        std::shared_ptr<CFontConfig> config = CFontConfig::createFromFiles(files, rules);
        ASSERT_TRUE(config);
        CFontConfig::setCurrent(config);
        // Comes after the switch, so that the next system font collects its names from the new
        // configuration and not from the one before.
        CSystemFont::resetInstalledFaces();
    }
};

// --- FreeType fonts ------------------------------------------------------

TEST_F(Fonts, FreeTypeGlyphsEqualFreeTypesOwnWithTheSameFlags)
{
    const auto lines = readFixture("freetype_glyphs.txt");
    // A fixture that cannot be opened yields no lines, and the loop below would then pass without
    // testing anything. The exact count prevents that.
    ASSERT_EQ(lines.size(), 96u);
    const std::map<std::string, std::string> paths = {{"dejavu", DEJAVU}, {"ipag", IPAG}};
    // One font for every case, so that sizes and styles change under it.
    CFreeTypeFont font(std::make_shared<CFile>());
    for (const auto& f : lines) {
        // font size name code style charset left top width height advance bytes
        SCOPED_TRACE(f[0] + " " + f[1] + " " + f[2] + " " + f[4]);
        // The charset tells the font how to understand the codes of this line, so it changes along
        // with the case.
        font.setCharset(std::stoi(f[5]));
        // Both words are searched for separately, so a style that contains both sets both flags.
        const bool bold = f[4].find("bold") != std::string::npos;
        const bool italic = f[4].find("italic") != std::string::npos;
        ASSERT_FALSE(font.load(paths.at(f[0]), 128, std::stoi(f[1]), bold, italic));
        expectGlyph(font, f, 6);
    }
}

TEST_F(Fonts, FreeTypeMetricsFollowTheFormulas)
{
    const auto lines = readFixture("freetype_metrics.txt");
    ASSERT_EQ(lines.size(), 6u);
    const std::map<std::string, std::string> paths = {{"dejavu", DEJAVU}, {"ipag", IPAG}};
    for (const auto& f : lines) {
        SCOPED_TRACE(f[0] + " " + f[1]);
        // A new font for each line, so the metrics cannot come from an earlier size.
        CFreeTypeFont font(std::make_shared<CFile>());
        ASSERT_FALSE(font.load(paths.at(f[0]), 128, std::stoi(f[1]), false, false));
        EXPECT_EQ(font.getAscent(), std::stoi(f[2]));
        EXPECT_EQ(font.getUnderscoreSize(), std::stoi(f[3]));
        EXPECT_EQ(font.getUnderscorePosition(), std::stoi(f[4]));
        EXPECT_EQ(font.getStrikeoutSize(), std::stoi(f[5]));
        EXPECT_EQ(font.getStrikeoutPosition(), std::stoi(f[6]));
        EXPECT_TRUE(font.isValid());
    }
    CFreeTypeFont ipag(std::make_shared<CFile>());
    // Before the first load there is no size, and the font counts as invalid.
    EXPECT_FALSE(ipag.isValid());
    // 256 is 0x100. A validity check that looked at the low byte alone would see 0 and reject it.
    ASSERT_FALSE(ipag.load(IPAG, 128, 256, false, false));
    EXPECT_TRUE(ipag.isValid()) << "a size whose low byte is 0";
    ASSERT_FALSE(ipag.load(IPAG, 128, 24, false, false));
    // The same object was at 256 pixels just before, so these values also show that metrics follow
    // the latest load.
    EXPECT_EQ(ipag.getAscent(), 21);
    EXPECT_EQ(ipag.getUnderscorePosition(), 23);
    EXPECT_EQ(ipag.getStrikeoutPosition(), 14);
}

TEST_F(Fonts, ABitmapFaceGivesFullCoverageFromItsOneBitImage)
{
    CFreeTypeFont font(std::make_shared<CFile>());
    ASSERT_FALSE(font.load(FIXTURES + "/tiny16.bdf", 128, 16, false, false));
    // One byte for each row, with the leftmost pixel in the highest bit: 0x18 sets the pixels at x
    // 3 and 4.
    const uint8_t rows[16] = {0x00, 0x18, 0x18, 0x24, 0x24, 0x42, 0x42, 0x7E,
                              0x81, 0x81, 0x81, 0x00, 0x00, 0x00, 0x00, 0x00};
    for (bool bold : {false, true}) {
        SCOPED_TRACE(bold);
        // Loads the same file again with only the bold flag changed, so the style must take effect
        // on a font that is already loaded.
        ASSERT_FALSE(font.load(FIXTURES + "/tiny16.bdf", 128, 16, bold, false));
        CFont::CGlyph g;
        ASSERT_FALSE(font.getGlyph('A', g));
        ASSERT_EQ(g.height, 16);
        // The width is only a lower bound because emboldening may widen the picture. The loop
        // looks at the first eight columns.
        ASSERT_GE(g.width, 8);
        for (int y = 0; y < g.height; ++y)
            for (int x = 0; x < 8; ++x) {
                const uint8_t v = g.pixels[y * g.pitch + x];
                // A one-bit source has no grey levels, so a set pixel must become 255 and not 1.
                EXPECT_TRUE(v == 0 || v == 255) << x << "," << y;
                if (!bold) {
                    // The regular picture must match the rows in both directions. Bold may fill
                    // further pixels, so there only the set bits are checked.
                    EXPECT_EQ(v != 0, (rows[y] & (0x80 >> x)) != 0) << x << "," << y;
                } else if (rows[y] & (0x80 >> x)) {
                    EXPECT_EQ(v, 255) << x << "," << y;
                }
            }
    }
    // The face has no strike of 24 pixels.
    EXPECT_TRUE(font.load(FIXTURES + "/tiny16.bdf", 128, 24, false, false));
}

TEST_F(Fonts, AFileThatIsNoFontFallsThroughToTheNextKind)
{
    // Taken before the failing loads, so the later comparisons show that a refused file leaves no
    // face registered.
    const size_t faces = CFreeTypeFont::getFaceCount();
    auto freeType = std::make_shared<CFreeTypeFont>(std::make_shared<CFile>());
    auto next = std::make_shared<FakeFont>();
    CFontRenderer renderer({freeType, next}, nullptr);
    // The renderer asks its fonts in order. FreeType refuses the text file, FakeFont accepts its
    // path as a name, and setFont therefore succeeds with the second font.
    EXPECT_FALSE(renderer.setFont(FIXTURES + "/stamp.txt", 24, false, false));
    EXPECT_EQ(renderer.getCurrentFont(), next);
    EXPECT_EQ(CFreeTypeFont::getFaceCount(), faces);
    // A font file whose read comes up short is no font either.
    CFreeTypeFont cut(std::make_shared<ShortFile>());
    EXPECT_TRUE(cut.load(IPAG, 128, 24, false, false));
    EXPECT_EQ(CFreeTypeFont::getFaceCount(), faces);
    CFont::CGlyph g;
    // A font that was never loaded must refuse a glyph; it has no face to render from.
    EXPECT_TRUE(cut.getGlyph('A', g));
}

TEST_F(Fonts, TwoLayersAtTwoSizesShareOneReadOfTheFile)
{
    // Both files share these counters, so the totals checked at the end cover the two fonts
    // together.
    auto counts = std::shared_ptr<int[]>(new int[2]{0, 0});
    CFreeTypeFont large(std::make_shared<CountingFile>(counts));
    CFreeTypeFont small(std::make_shared<CountingFile>(counts));
    ASSERT_FALSE(large.load(IPAG, 128, 24, false, false));
    ASSERT_FALSE(small.load(IPAG, 128, 16, false, false));
    std::map<std::string, std::vector<std::string>> reference;
    for (const auto& f : readFixture("freetype_glyphs.txt"))
        if (f[0] == "ipag" && f[2] == "A" && f[4] == "regular")
            reference[f[1]] = f;
    // The fixture has this letter in regular style at three sizes; 24 and 16 are used below.
    ASSERT_EQ(reference.size(), 3u);
    // The fonts take turns because a shared face holds one size at a time. If a font did not
    // select its own size before rendering, the second glyph would already come out at the size of
    // the first.
    for (int round = 0; round < 3; ++round) {
        expectGlyph(large, reference["24"], 6);
        expectGlyph(small, reference["16"], 6);
    }
    EXPECT_EQ(counts[0], 1);
    EXPECT_EQ(counts[1], 1);
    // The count covers the process, so it can be 1 only if faces opened by earlier tests were
    // released with their fonts.
    EXPECT_EQ(CFreeTypeFont::getFaceCount(), 1u);
}

// --- system fonts --------------------------------------------------------

TEST_F(Fonts, InstalledFacesAreKnownByEveryNameAndTheWindowsNames)
{
    configure({IPAG, DEJAVU});
    // Made before the set is examined, since the first system font fixes the charset of the names.
    CSystemFont font;
    const std::set<std::string>& faces = CSystemFont::getInstalledFaces();
    EXPECT_EQ(faces.count("IPAGothic"), 1u);
    EXPECT_EQ(faces.count(sjis("IPAゴシック")), 1u);
    EXPECT_EQ(faces.count("DejaVu Sans"), 1u);
    // The Windows names are listed because IPAGothic, which is installed here, is one of the
    // candidates that replace them.
    EXPECT_EQ(faces.count(sjis("ＭＳ ゴシック")), 1u);
    EXPECT_EQ(faces.count("MS Gothic"), 1u);
    // Their candidates are not installed here.
    EXPECT_EQ(faces.count(sjis("ＭＳ 明朝")), 0u);
    EXPECT_EQ(faces.count(sjis("ＭＳ Ｐゴシック")), 0u);
    // A name missing from the set fails to load, where fontconfig by itself would offer a
    // substitute.
    EXPECT_TRUE(font.load(sjis("ＭＳ 明朝"), 128, 24, false, false));
    EXPECT_TRUE(font.load("Nothing Such", 128, 24, false, false));
    EXPECT_FALSE(font.load(sjis("IPAゴシック"), 128, 24, false, false));
    EXPECT_EQ(font.getFile(), IPAG);
}

TEST_F(Fonts, TheDefaultFaceTakesItsCandidatesInOrderAndNeverTheFallback)
{
    // The order of the candidates decides, not that of the configuration: in the first row
    // IPAGothic is listed last and still chosen. With DejaVu alone no candidate is left, and the
    // load must fail.
    struct Case {
        std::vector<std::string> files;
        std::string expected; // empty: the load fails
    } cases[] = {
        {{DEJAVU, VLGOTHIC, IPAG}, IPAG},
        {{DEJAVU, VLGOTHIC}, VLGOTHIC},
        {{DEJAVU}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        configure(c.files);
        CSystemFont font;
        // Load returns true on failure, so it is compared directly with the emptiness of the
        // expected path.
        EXPECT_EQ(font.load(sjis("ＭＳ ゴシック"), 128, 24, false, false), c.expected.empty());
        EXPECT_EQ(font.getFile(), c.expected);
        CFont::CGlyph g;
        // 0x82A0 is a hiragana letter in Shift_JIS. After the failed load the glyph is refused as
        // well.
        EXPECT_EQ(font.getGlyph(0x82A0, g), c.expected.empty());
    }
    // fontconfig itself would answer with some other face.
    std::shared_ptr<CFontConfig> system = CFontConfig::createSystem();
    ASSERT_TRUE(system);
    CFontConfig::CMatch match;
    // Fontconfig reports a match even for a family that does not exist. Its answer alone therefore
    // cannot tell whether a face is installed.
    EXPECT_TRUE(system->findFamily("ＭＳ ゴシック", false, false, match));
    EXPECT_TRUE(system->findFamily("No Such Family", false, false, match));
}

TEST_F(Fonts, TheDefaultFaceIsTheFileFontconfigMatchesForIPAGothic)
{
    std::string expected;
    // Asks fontconfig's own command line tool for the file. The format prints the bare path
    // without a line break, so the output can be compared as it is.
    if (std::FILE* p = popen("fc-match -f '%{file}' 'IPAGothic:lang=ja'", "r")) {
        char buffer[512];
        size_t n = std::fread(buffer, 1, sizeof buffer, p);
        expected.assign(buffer, n);
        pclose(p);
    }
    // Empty output means that the tool could not answer, and there would be nothing to compare
    // with.
    ASSERT_FALSE(expected.empty());
    CFontConfig::setCurrent(CFontConfig::createSystem());
    CSystemFont::resetInstalledFaces();
    CSystemFont font;
    ASSERT_FALSE(font.load(sjis("ＭＳ ゴシック"), 128, 24, false, false));
    EXPECT_EQ(font.getFile(), expected);
}

TEST_F(Fonts, SystemGlyphsAreFreeTypesInTheSystemsGreyLevels)
{
    // The configuration has one file, with no bold or italic cut. The added fontconfig rules ask
    // for synthetic emboldening and slant in that case.
    configure({IPAG}, {"/etc/fonts/conf.d/90-synthetic.conf"});
    const auto lines = readFixture("system_glyphs.txt");
    ASSERT_EQ(lines.size(), 48u);
    // The names are in the engine charset of the first system font made.
    for (int charset : {CHARSET_SHIFT_JIS, CHARSET_UTF8}) {
        setEngineCharset(charset);
        CSystemFont::resetInstalledFaces();
        CSystemFont font;
        // The same face name, encoded in the charset of this round, because names are compared in
        // that charset.
        const std::string face = charset == CHARSET_UTF8 ? "ＭＳ ゴシック" : sjis("ＭＳ ゴシック");
        for (const auto& f : lines) {
            // font size name code style charset left top width height advance bytes
            if (std::stoi(f[5]) != charset)
                continue;
            SCOPED_TRACE(f[1] + " " + f[2] + " " + f[4]);
            const bool bold = f[4].find("bold") != std::string::npos;
            const bool italic = f[4].find("italic") != std::string::npos;
            ASSERT_FALSE(font.load(face, 128, std::stoi(f[1]), bold, italic));
            expectGlyph(font, f, 6);
        }
    }
}

TEST_F(Fonts, SystemMetricsAndSpaces)
{
    configure({IPAG});
    // Set before the font is made, as the installed names take their charset at that moment.
    setEngineCharset(CHARSET_UTF8);
    CSystemFont font;
    for (const auto& f : readFixture("system_metrics.txt")) {
        // ascent, strikeout size and row, underline size and row, average width
        SCOPED_TRACE(f[1]);
        ASSERT_FALSE(font.load("IPAGothic", 128, std::stoi(f[1]), false, false));
        EXPECT_EQ(font.getAscent(), std::stoi(f[2]));
        EXPECT_EQ(font.getStrikeoutSize(), std::stoi(f[3]));
        EXPECT_EQ(font.getStrikeoutPosition(), std::stoi(f[4]));
        EXPECT_EQ(font.getUnderscoreSize(), std::stoi(f[5]));
        EXPECT_EQ(font.getUnderscorePosition(), std::stoi(f[6]));
        const int average = std::stoi(f[7]);
        // Spaces have no picture, only an advance: the average width for the plain space and twice
        // that for the full-width one.
        for (auto [code, advance] : {std::pair<uint32_t, int>{32, average}, {0x3000, 2 * average}}) {
            CFont::CGlyph g;
            ASSERT_FALSE(font.getGlyph(code, g)) << code;
            EXPECT_EQ(g.pixels, nullptr);
            EXPECT_EQ(g.kind, 0);
            EXPECT_EQ(g.advance, advance) << code;
        }
    }
    // Shift_JIS names its full-width space 0x8140.
    font.setCharset(CHARSET_SHIFT_JIS);
    CFont::CGlyph g;
    // The code is read in the charset of the font, not of the engine, which is still UTF-8 here.
    ASSERT_FALSE(font.getGlyph(0x8140, g));
    EXPECT_EQ(g.advance, 2 * font.getSpaceAdvance());
}

TEST_F(Fonts, UnderEucJpNoSystemFontLoads)
{
    configure({IPAG});
    setEngineCharset(CHARSET_EUC_JP);
    CSystemFont font;
    // The set stays empty under this charset, so even the name of a configured font is refused.
    EXPECT_TRUE(CSystemFont::getInstalledFaces().empty());
    EXPECT_TRUE(font.load("IPAGothic", 128, 24, false, false));
}

} // namespace
