/*
 * Runs CTextLayer over a fake font of fixed glyph size, so that expected coordinates can be worked
 * out by hand. Added text is cut into characters, grouped into blocks and placed on lines by box
 * width, prohibition sets and open indents; the layout pass then gives the blocks their positions,
 * which the tests read back through getLines. Serials number the characters across the whole layer
 * and tie a placed character to its source text. The engine charset and the tween registry are
 * global, so the fixture sets up and restores them, and some table tests call SetUp and TearDown
 * once more per row to get a fresh layer.
 */
#include "FontFixtures.h"

#include "foundation/EngineCharset.h"
#include "graphics/CSurface.h"
#include "graphics/TTween.h"
#include "graphics/TweenRegistry.h"
#include "tests/graphics/MemoryRenderer.h"
#include "text/CFontRenderer.h"
#include "text/CTextLayer.h"

#include <boost/geometry.hpp>
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

using namespace tolvane;
using namespace tolvane::test;

namespace {

using COneBlock = CTextLayer::COneBlock;

const std::string OPEN = "「";
const std::string CLOSE = "」";

// The characters of UTF-8 texts in order, line feeds left out: character i
// is the one that took serial i.
std::vector<std::string> charactersOf(const std::vector<std::string>& steps)
{
    std::vector<std::string> out;
    for (const std::string& s : steps) {
        const char* p = s.data();
        const char* end = p + s.size();
        while (p < end) {
            size_t n = CTextLayer::nextCharacterLength(p, end, CHARSET_UTF8);
            // A step that begins with "<", such as "<omit>", is a command of the layout table and
            // no text, so it must not take up indices that belong to serials.
            if (*p != '\n' && s.rfind("<", 0) != 0)
                out.emplace_back(p, n);
            p += n;
        }
    }
    return out;
}

// A layer over a fake font whose glyphs are 10 x 10 with an advance of 10.
class Layout : public testing::Test {
protected:
    void SetUp() override
    {
        setEngineCharset(CHARSET_UTF8);
        font = std::make_shared<FakeFont>();
        font->setImage(0, 0, 10, 10, 10);
        gpu = std::make_shared<MemoryRenderer>();
        fonts = std::make_shared<CFontRenderer>(std::vector<std::shared_ptr<CFont>>{font}, gpu);
        layer = std::make_unique<CTextLayer>(fonts, gpu);
        layer->setCharset(CHARSET_UTF8);
    }
    void TearDown() override
    {
        // The layer goes first because its destructor finishes tweens it still has in the
        // registry; clearing comes after that.
        layer.reset();
        clearTweens();
        setEngineCharset(CHARSET_SHIFT_JIS);
    }

    // Each line as its blocks joined by "|", an indent filler as "_".
    std::vector<std::string> describe(const std::vector<std::string>& chars) const
    {
        std::vector<std::string> lines;
        for (const auto& line : layer->getLines()) {
            std::string text;
            for (size_t i = 0; i < line->blocks.size(); ++i) {
                const COneBlock& b = *line->blocks[i];
                if (i)
                    text += "|";
                if (b.filler)
                    text += "_";
                // The cast turns a negative serial into a huge number, so a serial outside the
                // text on either side shows as "?" instead of being used as an index.
                for (const auto& c : b.characters)
                    text += static_cast<size_t>(c->serial) < chars.size() ? chars[c->serial] : "?";
            }
            lines.push_back(text);
        }
        return lines;
    }
    // Lists the x of each block line by line, fillers included, so the indices match the parts
    // that describe joins with "|". The values are final after layoutLines.
    std::vector<std::vector<float>> positions() const
    {
        std::vector<std::vector<float>> xs;
        for (const auto& line : layer->getLines()) {
            xs.emplace_back();
            for (const auto& b : line->blocks)
                xs.back().push_back(b->x);
        }
        return xs;
    }
    void setPairs(int range = 0, bool logical = false, bool nest = false)
    {
        layer->setIndent({{OPEN, CLOSE}}, range, logical, nest);
    }

    std::shared_ptr<FakeFont> font;
    std::shared_ptr<MemoryRenderer> gpu;
    std::shared_ptr<CFontRenderer> fonts;
    std::unique_ptr<CTextLayer> layer;
};

// One row of the layout table. Characters are 10 wide, so a width of 50 holds five. Some checks
// are optional: an empty xs, or an empty list inside it, skips the positions, and a null rest
// skips the remaining text.
struct LayoutCase {
    const char* name;
    float width;
    // A line takes 32, the style size of 24 plus a ruby band of 8, so a height of 64 has room for
    // two lines.
    float height;
    // With 1, a character that may not start a line can hang past the edge, but one per line. In
    // "あいうえお、。か" the "、" hangs from 50 to 60; "。" cannot follow it there, so "お" moves down with
    // both. With 0 nothing hangs, and the last block is pulled down at once unless it is alone on
    // its line.
    int hung;
    // 0 is left, 1 centre, 2 right and 3 equalize. Three blocks in a width of 100 leave 70 free,
    // two gaps of 35, hence x 0, 45 and 90. A hanging line of 60 centred in 50 starts at (50 - 60)
    // / 2 = -5.
    int align;
    // 0 none; else "「" pairs with "」" under range 0, 3 or 5.
    int indent;
    // Decides whether the range is counted from the start of the wrapped line or of the whole line
    // of text. In "あいうえ「おかきく" at width 30, "「" is second on its wrapped line and opens an indent
    // under range 3; counted with the line above it is fifth and opens none.
    bool logical;
    std::vector<std::string> steps;
    // What the last addText returned: the number of characters on the whole layer, not just of
    // that step, or -1 for a word wider than the box and -2 when no further line fits the height.
    int32_t result;
    std::vector<std::string> lines;
    std::vector<std::vector<float>> xs;
    // Indents still open after the last step.
    int depth;
    const char* rest;
};

TEST_F(Layout, Table)
{
    // Letters join into one word block, so "hello, world" makes four blocks at 0, 50, 60 and 70,
    // while digits stay separate. "「" may not end a line: in "あいうえ「お" it would fill the line to
    // 50, so it goes down together with "お". An indent filler reaches to the right edge of the "「"
    // that opened it; when that is the fifth character, the next line starts at x 50.
    const LayoutCase cases[] = {
        {"hanging 、 then 。 pulls the character before them down", 50, 480, 1, 0, 0, false, {"あいうえお、。か"},
         8, {"あ|い|う|え", "お|、|。|か"}, {{0, 10, 20, 30}, {0, 10, 20, 30}}, 0, nullptr},
        {"hung 0 pulls the last block down", 50, 480, 0, 0, 0, false, {"あいうえお。"}, 6, {"あ|い|う|え", "お|。"},
         {}, 0, nullptr},
        {"hung 0 leaves a single block", 10, 480, 0, 0, 0, false, {"あ。"}, 2, {"あ", "。"}, {}, 0, nullptr},
        {"hung 1 hangs past a one-character box", 10, 480, 1, 0, 0, false, {"あ。"}, 2, {"あ|。"}, {{0, 10}}, 0,
         nullptr},
        {"「 is carried with the next character", 50, 480, 1, 0, 0, false, {"あいうえ「お"}, 6,
         {"あ|い|う|え", "「|お"}, {{0, 10, 20, 30}, {0, 10}}, 0, nullptr},
        {"a line keeps its last block", 10, 480, 1, 0, 0, false, {"「あ"}, 2, {"「", "あ"}, {}, 0, nullptr},
        {"no prohibition after a line break", 50, 480, 1, 0, 0, false, {"あい\n、"}, 3, {"あ|い", "、"}, {}, 0,
         nullptr},
        {"rt with omit on an empty line", 50, 480, 1, 0, 0, false, {"あ\n", "<omit>", "い"}, 2, {"あ", "い"}, {}, 0,
         nullptr},
        {"rt without omit adds a line", 50, 480, 1, 0, 0, false, {"あ\n", "<rt>", "い"}, 2, {"あ", "", "い"}, {}, 0,
         nullptr},
        {"indent under 「", 50, 480, 1, 0, 1, false, {"「あいうえおか」"}, 8, {"「|あ|い|う|え", "_|お|か|」"},
         {{0, 10, 20, 30, 40}, {0, 10, 20, 30}}, 0, nullptr},
        {"range 3: the fifth character opens no indent", 80, 480, 1, 0, 3, false, {"あいうえ「おかきくけこ"}, 11,
         {"あ|い|う|え|「|お|か|き", "く|け|こ"}, {}, 0, nullptr},
        {"range 5: the fifth character opens one", 80, 480, 1, 0, 5, false, {"あいうえ「おかきくけこ"}, 11,
         {"あ|い|う|え|「|お|か|き", "_|く|け|こ"}, {{}, {0, 50, 60, 70}}, 1, nullptr},
        {"range 3 on a continuation line", 30, 480, 1, 0, 3, false, {"あいうえ「おかきく"}, 9,
         {"あ|い|う", "え|「|お", "_|か", "_|き", "_|く"}, {}, 1, nullptr},
        {"range 3 with logicalrange counts the line above", 30, 480, 1, 0, 3, true, {"あいうえ「おかきく"}, 9,
         {"あ|い|う", "え|「|お", "か|き|く"}, {}, 0, nullptr},
        {"a 」 whose own wrap drops the indent", 50, 480, 0, 0, 1, false, {"あいうえ「」お"}, 7,
         {"あ|い|う|え", "「|」|お"}, {}, 0, nullptr},
        {"a wrapped line drops its indent for good", 50, 480, 1, 0, 1, false, {"あいう「え", "ab", "」か"}, 9,
         {"あ|い|う|「|え", "ab|」|か"}, {}, 0, nullptr},
        {"a filler and 「 carry nothing", 50, 480, 1, 0, 1, false, {"「あいうえ「abcd"}, 10,
         {"「|あ|い|う|え", "_|「", "_|abcd"}, {{}, {0, 10}, {0, 10}}, 1, nullptr},
        {"word, word is four units", 200, 480, 1, 0, 0, false, {"hello, world"}, 12, {"hello|,| |world"},
         {{0, 50, 60, 70}}, 0, nullptr},
        {"a word wider than the box", 40, 480, 1, 0, 0, false, {"hello"}, -1, {""}, {}, 0, "hello"},
        {"digits are units of their own", 30, 480, 1, 0, 0, false, {"12345"}, 5, {"1|2|3", "4|5"}, {}, 0, nullptr},
        {"equalize with one block is left", 100, 480, 1, 3, 0, false, {"あ"}, 1, {"あ"}, {{0}}, 0, nullptr},
        {"equalize spreads the blocks", 100, 480, 1, 3, 0, false, {"あいう"}, 3, {"あ|い|う"}, {{0, 45, 90}}, 0,
         nullptr},
        {"center with an overhanging line starts left of 0", 50, 480, 1, 1, 0, false, {"あいうえお、"}, 6,
         {"あ|い|う|え|お|、"}, {{-5, 5, 15, 25, 35, 45}}, 0, nullptr},
        {"right alignment", 50, 480, 1, 2, 0, false, {"あい"}, 2, {"あ|い"}, {{30, 40}}, 0, nullptr},
        {"hanging on the last line at the height limit", 30, 64, 1, 0, 0, false, {"あいうえおか、き"}, -2,
         {"あ|い|う", "え|お|か|、"}, {}, 0, "き"},
        {"a carried block goes back when the layer is full", 30, 64, 1, 0, 0, false, {"あいうえお「か"}, -2,
         {"あ|い|う", "え|お|「"}, {}, 0, "か"},
    };
    for (const LayoutCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row gets a new layer, so text, indents and properties of one row cannot leak into
        // the next. The fixture's own TearDown runs once more at the end and then finds the layer
        // pointer empty already.
        SetUp();
        CTextLayer::CProperty& p = layer->getProperty();
        p.width = c.width;
        p.height = c.height;
        p.hung = static_cast<uint8_t>(c.hung);
        p.align = c.align;
        if (c.indent)
            setPairs(c.indent == 1 ? 0 : c.indent, c.logical);
        int32_t result = 0;
        const char* rest = nullptr;
        for (const std::string& step : c.steps) {
            if (step == "<omit>")
                layer->newLine(true);
            else if (step == "<rt>")
                layer->newLine(false);
            else
                result = layer->addText(step.c_str(), &rest);
        }
        // Adding text only assigns blocks to lines; their x depends on the finished line and its
        // alignment, so it has to be computed before positions are read.
        layer->layoutLines();
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(describe(charactersOf(c.steps)), c.lines);
        std::vector<std::vector<float>> xs = positions();
        for (size_t i = 0; i < c.xs.size() && i < xs.size(); ++i) {
            if (!c.xs[i].empty()) {
                EXPECT_EQ(xs[i], c.xs[i]) << "line " << i;
            }
        }
        EXPECT_EQ(layer->getIndentDepth(), c.depth);
        if (c.rest) {
            ASSERT_NE(rest, nullptr);
            EXPECT_STREQ(rest, c.rest);
        }
        // Serials stay dense: the characters on the page are 0..counter-1.
        std::vector<int32_t> serials;
        for (const auto& line : layer->getLines())
            for (const auto& b : line->blocks)
                for (const auto& ch : b->characters)
                    serials.push_back(ch->serial);
        // A rejected block must have handed its serials back. For "hello" in a box of 40 the page
        // holds no character, so the counter has to be 0 again.
        ASSERT_EQ(static_cast<int32_t>(serials.size()), layer->getSerialCounter());
        for (size_t i = 0; i < serials.size(); ++i)
            EXPECT_EQ(serials[i], static_cast<int32_t>(i));
        TearDown();
    }
}

TEST_F(Layout, LinesStackInTheBoxAndAnchorAtTheCentre)
{
    CTextLayer::CProperty& p = layer->getProperty();
    p.left = 20;
    p.top = 30;
    p.width = 100;
    layer->addTextPlain("あいう\nえ");
    layer->newLine(false);
    layer->newLine(false);
    // Three lines of 32 count, the empty third one among them, because it is no longer the current
    // line. The fourth joins in once it holds "お", which makes 128. The box's top of 30 is not
    // part of the result.
    EXPECT_EQ(layer->getTextBottom(), 96) << "the empty current line adds nothing";
    layer->addTextPlain("お");
    EXPECT_EQ(layer->getTextBottom(), 128);
    EXPECT_EQ(layer->getMaxLineWidth(), 30);
    EXPECT_EQ(layer->getLastLineWidth(), 10);
    layer->layoutLines();
    const auto& lines = layer->getLines();
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[2]->height, 32) << "an empty line gets the style's line height";
    EXPECT_EQ(lines[3]->getTop(), 30 + 96);
    EXPECT_EQ(lines[3]->getLeft(), 20);
    EXPECT_EQ(p.entireanchorx, 15) << "half the widest line";
    EXPECT_EQ(p.entireanchory, 64) << "half of all lines";
    // A block's anchor is the centre of the whole text seen from that block: this one stands at x
    // 0 and y 32, which leaves 15 - 0 and 64 - 32.
    EXPECT_EQ(lines[1]->blocks[0]->getAnchorX(), 15);
    EXPECT_EQ(lines[1]->blocks[0]->getAnchorY(), 64 - 32);
    EXPECT_EQ(lines[1]->getAnchorY(), -32) << "every line turns about the box's corner";

    // The last line grows by one character per pass. In the first pass the widest line is still
    // 30, so right-aligned text spans 70 to 100 with its middle at 85. Centred and equalized text
    // has its middle at half the box, 50, whatever the widest line.
    for (auto [align, x] : {std::pair{2, 85.0f}, {1, 50.0f}, {3, 50.0f}}) {
        p.align = align;
        layer->addTextPlain("か");
        layer->layoutLines();
        EXPECT_EQ(p.entireanchorx, x) << "align " << align;
    }
}

TEST_F(Layout, NarrowedBoxPlacesAWideCarriedBlockOnTheEmptyLine)
{
    layer->getProperty().width = 50;
    layer->addTextPlain("あい「");
    // The line is now 30 wide in a box of 5, so the next block has to go down, and "「" goes with
    // it because it may not end a line. At 10 it is too wide as well, but on an empty line it is
    // placed rather than rejected, and the new block moves on to a third line. That block brings
    // no characters, so the count stays 3.
    layer->getProperty().width = 5;
    EXPECT_EQ(layer->addChar("", ""), 3) << "a block of no width still fits";
    std::vector<std::string> lines = describe(charactersOf({"あい「"}));
    EXPECT_EQ(lines, (std::vector<std::string>{"あ|い", "「", ""}));
}

TEST_F(Layout, WordPartsAndTheUnitCut)
{
    // Wide enough for 600 characters of 10 on one line, so any split into blocks comes from the
    // length limit and not from wrapping.
    layer->getProperty().width = 100000;
    layer->setWordParts({"é", "ab"});
    std::string text;
    for (int i = 0; i < 600; ++i)
        text += "é";
    EXPECT_EQ(layer->addTextPlain(text.c_str()), 600);
    const auto& blocks = layer->getLines()[0]->blocks;
    ASSERT_EQ(blocks.size(), 2u);
    // "é" takes two bytes, and the run makes one word of 1200. A cut at 1023 would fall inside a
    // character, so the block ends at 1022 bytes, which is 511 characters, and 89 remain.
    EXPECT_EQ(blocks[0]->characters.size(), 511u) << "1023 bytes cut back to a character boundary";
    EXPECT_EQ(blocks[1]->characters.size(), 89u);

    layer->clear();
    // The given set replaces the parts that join by default: "c" is no longer one of them and
    // stands alone, so "abcab" falls into "ab", "c" and "ab".
    layer->setWordParts({"a", "b"});
    layer->addTextPlain("abcab");
    std::vector<size_t> sizes;
    for (const auto& b : layer->getLines()[0]->blocks)
        sizes.push_back(b->characters.size());
    EXPECT_EQ(sizes, (std::vector<size_t>{2, 1, 2}));
}

TEST_F(Layout, CharacterCuttingFollowsTheCodecs)
{
    auto lines = readFixture("cutting.txt");
    ASSERT_GE(lines.size(), 10u);
    for (const auto& fields : lines) {
        // A fixture line holds the charset, the bytes in hex and then the expected length of each
        // character.
        int charset = std::stoi(fields[0]);
        std::vector<uint8_t> bytes = fromHex(fields[1]);
        const char* p = reinterpret_cast<const char*>(bytes.data());
        const char* end = p + bytes.size();
        std::vector<std::string> got;
        while (p < end) {
            size_t n = CTextLayer::nextCharacterLength(p, end, charset);
            // A length of 0 would keep the loop from ever advancing.
            ASSERT_GT(n, 0u);
            got.push_back(std::to_string(n));
            p += n;
        }
        EXPECT_EQ(got, std::vector<std::string>(fields.begin() + 2, fields.end())) << fields[1];
    }

    // Truncated and malformed tails: a lead byte whose trail bytes are not
    // all there stands alone, and nothing is read past the end.
    struct Tail {
        int charset;
        // The "\xff" rows are split literals because a hex escape swallows all hex digits after
        // it, and "a" to "f" are such digits. In UTF-8 rows 0xFF counts as the lead of an 8-byte
        // character: with 7 bytes present it stands alone, with 9 it takes 8 and leaves 1. The
        // bytes after it are not checked for being trail bytes.
        std::string bytes;
        std::vector<size_t> lengths;
    } tails[] = {
        {CHARSET_SHIFT_JIS, "a\x82", {1, 1}},
        {CHARSET_EUC_JP, "\xa4", {1}},
        {CHARSET_UTF8, "\xe3\x81", {1, 1}},
        {CHARSET_UTF8, "\xf0\x9f\x98", {1, 1, 1}},
        {CHARSET_UTF8, "\xff" "abcdef", {1, 1, 1, 1, 1, 1, 1}},
        {CHARSET_UTF8, "\xff" "abcdefgh", {8, 1}},
    };
    for (const Tail& t : tails) {
        // The buffer is exactly as long as the text and has no terminator, so a read past the end
        // leaves the allocation, where a memory checker can report it.
        auto heap = std::make_unique<char[]>(t.bytes.size());
        std::memcpy(heap.get(), t.bytes.data(), t.bytes.size());
        const char* p = heap.get();
        const char* end = p + t.bytes.size();
        std::vector<size_t> got;
        while (p < end) {
            got.push_back(CTextLayer::nextCharacterLength(p, end, t.charset));
            p += got.back();
        }
        EXPECT_EQ(got, t.lengths);
    }

    // Through the layer: a truncated UTF-8 tail makes characters of its own.
    layer->getProperty().width = 1000;
    std::string text = "あ\xe3\x81";
    // "あ" is one character, and the two bytes of the incomplete one count singly.
    EXPECT_EQ(layer->addTextPlain(text.c_str()), 3);
}

TEST_F(Layout, BuiltInProhibitionSetsFollowTheCodecs)
{
    auto lines = readFixture("prohibit.txt");
    ASSERT_EQ(lines.size(), 6u);
    // A line names the set, "head" or the other one, then the charset, then the members in hex.
    // Both sides are compared as sets, so the order in the fixture does not matter.
    for (const auto& fields : lines) {
        int charset = std::stoi(fields[1]);
        CTextLayer::StringSet expected;
        for (size_t i = 2; i < fields.size(); ++i) {
            std::vector<uint8_t> b = fromHex(fields[i]);
            expected.emplace(b.begin(), b.end());
        }
        CTextLayer::StringSet got = fields[0] == "head" ? CTextLayer::defaultHeadProhibited(charset)
                                                        : CTextLayer::defaultEndProhibited(charset);
        EXPECT_EQ(got, expected) << fields[0] << " " << charset;
    }
}

// ---- blocks

TEST_F(Layout, BlockTable)
{
    // Ruby glyphs are 10 wide too. For the narrower ruby, 30 - 20 leaves 10 for three equal gaps,
    // so its characters stand at 10/3 and 10 + 20/3. With a kerning of 2 the block is 2 * 12 = 24
    // wide, but the base is centred against 22, without the kerning after the last ruby character:
    // (22 - 10) / 2 = 6.
    struct Case {
        const char* name;
        const char* text;
        const char* ruby;
        float rubykerning;
        float width;
        std::vector<float> baseX;
        std::vector<float> rubyX;
    } cases[] = {
        {"ruby wider: the base stands in the middle", "あ", "かな", 0, 20, {5}, {0, 10}},
        {"ruby narrower: equal gaps around the ruby", "あいう", "かな", 0, 30, {0, 10, 20}, {10.0f / 3, 10 + 20.0f / 3}},
        {"equal", "あ", "か", 0, 10, {0}, {0}},
        {"ruby kerning counts but the last", "あ", "かな", 2, 24, {6}, {0, 12}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The layer is shared by all rows here, so the kerning is set every time, 0 included.
        layer->getProperty().rubykerning = c.rubykerning;
        std::unique_ptr<COneBlock> b = layer->createBlock(c.text, c.ruby);
        EXPECT_EQ(b->width, c.width);
        std::vector<float> base, ruby;
        for (const auto& ch : b->characters)
            base.push_back(ch->x);
        for (const auto& ch : b->rubyCharacters)
            ruby.push_back(ch->x);
        ASSERT_EQ(base.size(), c.baseX.size());
        ASSERT_EQ(ruby.size(), c.rubyX.size());
        for (size_t i = 0; i < base.size(); ++i)
            EXPECT_FLOAT_EQ(base[i], c.baseX[i]);
        for (size_t i = 0; i < ruby.size(); ++i)
            EXPECT_FLOAT_EQ(ruby[i], c.rubyX[i]);
    }
}

TEST_F(Layout, BlockHeightsAndFlags)
{
    CTextLayer::CProperty& p = layer->getProperty();
    std::unique_ptr<COneBlock> b = layer->createBlock("あ", "");
    // The height follows the style size of 24 and not the glyph's 10, plus 8 for ruby. The
    // character's y of 8 places it just below that band.
    EXPECT_EQ(b->height, 32) << "the ruby band is kept without ruby";
    EXPECT_EQ(b->characters[0]->y, 8);
    EXPECT_EQ(b->characters[0]->glyphLayer->getWidth(), 10);

    p.shadow = -1;
    p.rubyoutline = -3;
    EXPECT_EQ(layer->createBlock("あ", "")->height, 32) << "negative decorations count as 0";
    p.shadow = 1000;
    // A large shadow is capped: 1000 adds no more than 64 to the height.
    EXPECT_EQ(layer->createBlock("あ", "")->height, 32 + 64);
    p.shadow = 0;
    p.size = -5;
    b = layer->createBlock("あ", "");
    EXPECT_TRUE(b->characters.empty()) << "a size below 0 makes no characters";
    EXPECT_EQ(b->height, 8);
    p.size = 24;

    setPairs();
    EXPECT_EQ(layer->createBlock("、", "")->flags, COneBlock::FLAG_HEAD_PROHIBITED);
    EXPECT_EQ(layer->createBlock("「", "")->flags, COneBlock::FLAG_END_PROHIBITED | COneBlock::FLAG_INDENT_OPEN);
    EXPECT_EQ(layer->createBlock("、、", "")->flags, 0) << "two characters are never flagged";
    EXPECT_EQ(layer->createBlock("「あ", "")->flags, 0);
    layer->addTextPlain("「");
    EXPECT_EQ(layer->createBlock("」", "")->flags, COneBlock::FLAG_HEAD_PROHIBITED | COneBlock::FLAG_INDENT_CLOSE);
    // The sum is 11: three blocks of "あ", then 1, 1, 2 and 2 for the flag checks, and one each for
    // the added "「" and the closing "」". The block of size -5 has no characters and takes no
    // serial.
    EXPECT_EQ(layer->getSerialCounter(), 1 + 1 + 1 + 2 + 2 + 1 + 1 + 1 + 1)
        << "createBlock alone consumes serials; addChar gives them back when it rejects";
}

TEST_F(Layout, UnindentAndCharsetRestoreDefaults)
{
    layer->unindent(-1);
    EXPECT_EQ(layer->getIndentDepth(), 0);
    // Nesting is on, so a second "「" opens a level of its own instead of leaving the depth at 1.
    setPairs(0, false, true);
    layer->addTextPlain("「「");
    EXPECT_EQ(layer->getIndentDepth(), 2);
    // Asking for more levels than are open stops at 0.
    layer->unindent(5);
    EXPECT_EQ(layer->getIndentDepth(), 0);
    layer->addTextPlain("「「」");
    EXPECT_EQ(layer->getIndentDepth(), 1);
    layer->unindent(-1);
    EXPECT_EQ(layer->getIndentDepth(), 0);

    layer->setProhibit({"x"}, {"y"});
    EXPECT_EQ(layer->getHeadProhibited(), CTextLayer::StringSet{"x"});
    // Changing the charset drops the custom sets, whose strings were in the old encoding, and
    // loads the defaults. It is also passed on to the glyph renderer and from there to its fonts.
    layer->setCharset(CHARSET_SHIFT_JIS);
    EXPECT_EQ(layer->getHeadProhibited(), CTextLayer::defaultHeadProhibited(CHARSET_SHIFT_JIS));
    EXPECT_EQ(layer->getEndProhibited(), CTextLayer::defaultEndProhibited(CHARSET_SHIFT_JIS));
    EXPECT_EQ(fonts->getCharset(), CHARSET_SHIFT_JIS);
    EXPECT_EQ(font->getCharset(), CHARSET_SHIFT_JIS);
}

// Reduces each bounding polygon to left, top, right and bottom, so that turned and unturned layers
// can be compared as plain numbers. The order is that of collection, a block before its glyphs.
std::vector<std::vector<float>> boxes(IDisplayObject& object)
{
    std::vector<BoundingPolygon> polygons;
    object.collectBoundingPolygons(polygons, CMatrix2D(), false);
    std::vector<std::vector<float>> out;
    for (const BoundingPolygon& poly : polygons) {
        boost::geometry::model::box<BoundingPoint> box;
        boost::geometry::envelope(poly, box);
        out.push_back({box.min_corner().x(), box.min_corner().y(), box.max_corner().x(), box.max_corner().y()});
    }
    return out;
}

TEST_F(Layout, CloneIsItsOwnAndDrawsTheSame)
{
    layer->getProperty().width = 100;
    layer->addTextPlain("あいう\nえ");
    std::unique_ptr<IDisplayObject> copy = layer->clone(true);
    auto* text = dynamic_cast<CTextLayer*>(copy.get());
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(boxes(*text), boxes(*layer));
    EXPECT_NE(text->getLines()[0].get(), layer->getLines()[0].get());
    EXPECT_NE(text->getLines()[0]->blocks[0]->characters[0]->glyphLayer,
              layer->getLines()[0]->blocks[0]->characters[0]->glyphLayer);
    std::vector<std::vector<float>> before = boxes(*text);
    // Changing both the content and the position of the original shows that the copy shares
    // neither: its boxes stay put and its counter stays at the 4 characters it was cloned with.
    layer->addTextPlain("おかき");
    layer->getProperty().left = 50;
    EXPECT_EQ(boxes(*text), before);
    EXPECT_TRUE(text->isTextTweenFinished());
    EXPECT_EQ(text->getSerialCounter(), 4);
}

// A layer whose characters fade in, as the appearance effect would leave it.
class FadingLayer : public CTextLayer {
public:
    using CTextLayer::CTextLayer;
    void fadeIn(std::vector<float>& seen)
    {
        for (const auto& line : m_lines)
            for (const auto& b : line->blocks)
                for (const auto& c : b->characters) {
                    COneChar* ch = c.get();
                    // The callback holds a raw pointer to the character and a reference to the
                    // caller's vector. The tween therefore has to end before the characters are
                    // freed, and the vector has to outlive the layer.
                    m_appearanceTweens.insert(registerTween(new TTween<float>(
                        [ch, &seen](float v) {
                            ch->setAlpha(v);
                            seen.push_back(ch->getAlpha());
                        },
                        0, 1, 1000, 0)));
                }
    }
};

TEST_F(Layout, DestructionFinishesTweensWhileCharactersLive)
{
    // Declared outside the block because the layer's destructor still makes the tweens write into
    // it.
    std::vector<float> seen;
    {
        FadingLayer fading(fonts, gpu);
        fading.addTextPlain("あい");
        fading.fadeIn(seen);
        EXPECT_FALSE(fading.isTextTweenFinished());
        std::unique_ptr<IDisplayObject> copy = fading.clone(true);
        EXPECT_TRUE(dynamic_cast<CTextLayer&>(*copy).isTextTweenFinished()) << "a clone runs no tweens";
    }
    // No update ran before, so both entries stem from the destructor, one per character, each at
    // the end value of 1.
    EXPECT_EQ(seen, (std::vector<float>{1, 1}));
    // This time lies past the tweens' duration; had they stayed registered, their callbacks would
    // now reach freed characters.
    updateTweens(2000);
}

TEST_F(Layout, AttachGlyph)
{
    auto glyph = gpu->createLayer();
    auto surface = CSurface::create();
    surface->allocate(20, 10, ISurface::FORMAT_ARGB32, 0);
    glyph->setSurface(surface);
    ASSERT_EQ(glyph->getWidth(), 20);

    // The glyph is 20 wide, the box 50. After three characters it just fits, 30 + 20, and stands
    // beside the last one at left 10. With hung 1 it is enough that the line itself is within the
    // box, so 40 passes although the glyph ends at 60. Otherwise it belongs to the first block of
    // the last line, at left 0 and one line height down.
    struct Case {
        const char* name;
        int hung;
        const char* text;
        bool lastBlock;
        float left, top;
    } cases[] = {
        {"room for the glyph", 0, "あいう", true, 10, 0},
        {"no room without hung", 0, "あいうえ", false, 0, 32},
        {"hung needs room for the line only", 1, "あいうえ", true, 10, 0},
        {"an overhanging line", 1, "あいうえお、", false, 0, 32},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        layer->getProperty().width = 50;
        layer->getProperty().hung = static_cast<uint8_t>(c.hung);
        layer->addTextPlain(c.text);
        layer->attachGlyph(glyph);
        const auto& blocks = layer->getLines().back()->blocks;
        const COneBlock& target = c.lastBlock ? *blocks.back() : *blocks.front();
        EXPECT_EQ(target.attached, glyph);
        EXPECT_EQ(glyph->getLeft(), c.left);
        EXPECT_EQ(glyph->getTop(), c.top);
        // A null glyph detaches the current one. The reference to the block stays valid because
        // the layer lives until TearDown.
        layer->attachGlyph(nullptr);
        EXPECT_EQ(target.attached, nullptr);
        TearDown();
    }
    // The last row's TearDown destroyed the layer, so a new one is needed here.
    SetUp();
    layer->attachGlyph(glyph);
    ASSERT_EQ(layer->getLines()[0]->blocks.size(), 1u) << "an empty line gets a placeholder block";
    EXPECT_EQ(layer->getLines()[0]->blocks[0]->attached, glyph);
}

TEST_F(Layout, VerticalBoundingPolygons)
{
    CTextLayer::CProperty& p = layer->getProperty();
    p.left = 100;
    p.top = 50;
    p.vertical = 1;
    layer->addTextPlain("あ");
    // The line turns 90 degrees about the box's corner (100, 50): (x, y)
    // goes to (100 - y, 50 + x). The block is 10 x 32, its glyph 10 x 10 at
    // (0, 8); a rectangle's far corners are (width - 1, height - 1).
    EXPECT_EQ(boxes(*layer), (std::vector<std::vector<float>>{{69, 50, 100, 59}, {83, 50, 92, 59}}));

    layer->newLine(false);
    layer->addTextPlain("い");
    // Before the turn the second line lies 32 further down, so afterwards its x values are 32
    // smaller, 69 becoming 37, while y stays the same.
    EXPECT_EQ(boxes(*layer), (std::vector<std::vector<float>>{
                                 {69, 50, 100, 59}, {83, 50, 92, 59}, {37, 50, 68, 59}, {51, 50, 60, 59}}))
        << "the second line stands left of the first";
}

TEST_F(Layout, UpdateAndDrawReachEveryGlyph)
{
    layer->addTextPlain("あい");
    EXPECT_NE(layer->getChangeFlags() & IDisplayObject::CHANGE_CONTENT, 0);
    // The update does the pending layout and hands every glyph its world matrix, which is what the
    // x of 10 below is read from.
    layer->update(CMatrix2D(), 1);
    EXPECT_TRUE(layer->isLayoutDone());
    layer->draw(CMatrix2D(), 1);
    layer->commitChanges();
    const auto& glyphLayer = layer->getLines()[0]->blocks[1]->characters[0]->glyphLayer;
    auto* glyph = dynamic_cast<CLayer*>(glyphLayer.get());
    ASSERT_NE(glyph, nullptr);
    EXPECT_EQ(glyph->getWorldMatrix().apply(0, 0).getX(), 10) << "the second character stands at x 10";
    // The content flag set by adding text lasts until the changes are committed.
    EXPECT_EQ(layer->getChangeFlags(), 0);

    layer->clear();
    // Clearing leaves one empty line rather than none, so code that takes the last line still
    // finds one, and serials start at 0 again.
    EXPECT_EQ(layer->getLines().size(), 1u);
    EXPECT_EQ(layer->getSerialCounter(), 0);
    EXPECT_EQ(layer->getTextBottom(), 0);
}

} // namespace
