// Font states: what tag attributes make of them, their comma form (and that
// it reads back through the comma splitter of the tag "tag"), and the
// archive layouts of today and of older saves.

#include "text/CFontProperty.h"

#include "foundation/CDynamicVariables.h"
#include "foundation/CSerializer.h"
#include "foundation/EngineCharset.h"
#include "foundation/MultibyteString.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

using namespace tolvane;

namespace {

// Written as byte escapes, so the value does not depend on the encoding of the source file.
const std::string SJIS_FACE = "\x82\x6c\x82\x72\x20\x83\x53\x83\x56\x83\x62\x83\x4e"; // "ＭＳ ゴシック"

class FontProperty : public testing::Test {
protected:
    void TearDown() override
    {
        // The engine charset outlives a test. Without this reset, a test that ends in UTF-8 or
        // EUC-JP would change the default face that the next one sees.
        setEngineCharset(CHARSET_SHIFT_JIS);
        CDynamicVariables::destroyInstance();
    }
};

// The comma form read back the way the tag "tag" reads its data.
std::map<std::string, std::string> readBack(const std::string& text)
{
    std::vector<std::string> items;
    // The engine charset is passed so that a trail byte equal to a comma or backslash is not taken
    // for one. It must still be the charset in which the text was made.
    splitStringWithEscapes(text, ",", "\\", items, getEngineCharset());
    std::map<std::string, std::string> out;
    // The leading word "font" is followed by names and values in pairs, so the number of items is
    // odd: one pair makes three. An unescaped comma in a value would add an item and shift the
    // pairs behind it.
    EXPECT_EQ(items.size() % 2, 1u) << text;
    EXPECT_EQ(items[0], "font");
    for (size_t i = 1; i + 1 < items.size(); i += 2)
        out[items[i]] = items[i + 1];
    return out;
}

// One row of the table: start prepares a font, the attributes are applied to it, and check looks
// at the result.
struct ParseCase {
    const char* what;
    std::map<std::string, std::string> attributes;
    std::function<void(CFontProperty&)> start;
    std::function<void(const CFontProperty&)> check;
};

// Table test of setFromAttributes. Cases with a start function set fields beforehand, so that they
// can tell a field left alone from one that was reset.
TEST_F(FontProperty, AttributesChangeOnlyTheFieldsTheyName)
{
    auto none = [](CFontProperty&) {};
    const ParseCase cases[] = {
        {"nothing given keeps the defaults", {}, none,
         [](const CFontProperty& f) {
             EXPECT_EQ(f.width, 640);
             EXPECT_EQ(f.size, 24);
             EXPECT_EQ(f.color, 0xFFFFFF);
             EXPECT_EQ(f.style, 0);
             EXPECT_EQ(f.hung, 1);
         }},
        {"alpha and scales are stored divided",
         {{"alpha", "128"}, {"entirealpha", "51"}, {"xscale", "50"}, {"entireyscale", "250"}}, none,
         [](const CFontProperty& f) {
             // Alpha is divided by 255 and scales by 100: 51 becomes 0.2 and 250 becomes 2.5. The
             // yscale below was not named and keeps 1.
             EXPECT_FLOAT_EQ(f.alpha, 128.0f / 255.0f);
             EXPECT_FLOAT_EQ(f.entirealpha, 0.2f);
             EXPECT_FLOAT_EQ(f.xscale, 0.5f);
             EXPECT_FLOAT_EQ(f.entireyscale, 2.5f);
             EXPECT_FLOAT_EQ(f.yscale, 1.0f);
         }},
        {"numbers are stored without limits", {{"alpha", "510"}, {"xscale", "-100"}, {"size", "-3"}, {"shadow", "900"}},
         none,
         [](const CFontProperty& f) {
             // 510 / 255 is 2, beyond full opacity, and is stored that way. Limits are applied by
             // the clamp functions where a value is used.
             EXPECT_FLOAT_EQ(f.alpha, 2.0f);
             EXPECT_FLOAT_EQ(f.xscale, -1.0f);
             EXPECT_EQ(f.size, -3);
             EXPECT_EQ(f.shadow, 900);
         }},
        {"malformed numbers read as far as they go", {{"left", "12.5px"}, {"top", "abc"}, {"size", "30pt"}}, none,
         [](const CFontProperty& f) {
             // Reading stops at the first character that does not fit the number. "12.5px" gives
             // 12.5, and "abc", which has no digits, gives 0 and not the old value.
             EXPECT_FLOAT_EQ(f.left, 12.5f);
             EXPECT_FLOAT_EQ(f.top, 0);
             EXPECT_EQ(f.size, 30);
         }},
        {"colours with and without 0x", {{"color", "ff0000"}, {"shadowcolor", "0xFF0000"}, {"outlinecolor", "12zz"}},
         none,
         [](const CFontProperty& f) {
             // Colours are hexadecimal with or without the prefix. "12zz" ends at the first z and
             // gives 0x12.
             EXPECT_EQ(f.color, 0xFF0000);
             EXPECT_EQ(f.shadowcolor, 0xFF0000);
             EXPECT_EQ(f.outlinecolor, 0x12);
         }},
        {"flags become 0 or 1", {{"visible", "0"}, {"vertical", "7"}, {"hung", "x"}, {"anchorcenter", "-1"}}, none,
         [](const CFontProperty& f) {
             // Numbers other than 0 become 1, so 7 and -1 both set their flag. Text without digits
             // reads as 0, which is why "x" clears hung although its default is 1.
             EXPECT_EQ(f.visible, 0);
             EXPECT_EQ(f.vertical, 1);
             EXPECT_EQ(f.hung, 0);
             EXPECT_EQ(f.anchorcenter, 1);
         }},
        {"faces are taken as written", {{"face", "A,B"}, {"rubyface", ""}}, none,
         [](const CFontProperty& f) {
             // A comma does not separate anything in a face attribute, and an empty value replaces
             // the default face instead of being skipped.
             EXPECT_EQ(f.face, "A,B");
             EXPECT_EQ(f.rubyface, "");
         }},
        {"layer mode words", {{"layermode", "screen"}, {"align", "equalize"}}, none,
         [](const CFontProperty& f) {
             EXPECT_EQ(f.layermode, 4);
             EXPECT_EQ(f.align, 3);
         }},
        {"unknown words leave mode and align", {{"layermode", "Add"}, {"align", "middle"}},
         [](CFontProperty& f) {
             // Values set beforehand show that an unknown word leaves the field alone and does not
             // reset it. Case matters: "Add" is not accepted as a mode.
             f.layermode = 2;
             f.align = 1;
         },
         [](const CFontProperty& f) {
             EXPECT_EQ(f.layermode, 2);
             EXPECT_EQ(f.align, 1);
         }},
        {"empty style clears the bits only", {{"style", ""}},
         [](CFontProperty& f) {
             // 0x78 is the bold bit 0x08 together with 0x70, the bits of italic, underline and
             // strikeout.
             f.style = 0x78;
             f.shadow = 3;
             f.outline = 2;
         },
         [](const CFontProperty& f) {
             // The style bits go, but the decorations are separate numbers, and an empty list
             // names no decoration word that would change them.
             EXPECT_EQ(f.style, 0);
             EXPECT_EQ(f.shadow, 3);
             EXPECT_EQ(f.outline, 2);
         }},
        {"a decoration word overrides the numbers of the same tag", {{"style", "bold,shadow"}, {"outline", "3"}},
         none,
         [](const CFontProperty& f) {
             // Only bold leaves a bit in style. The word shadow becomes the numbers shadow and
             // rubyshadow at 1 and forces both outlines to 0, even though the same tag asks for
             // outline 3.
             EXPECT_EQ(f.style, 0x08);
             EXPECT_EQ(f.shadow, 1);
             EXPECT_EQ(f.rubyshadow, 1);
             EXPECT_EQ(f.outline, 0);
             EXPECT_EQ(f.rubyoutline, 0);
         }},
        {"single turns both decorations off", {{"style", "single"}},
         [](CFontProperty& f) { f.shadow = f.outline = f.rubyshadow = f.rubyoutline = 5; },
         [](const CFontProperty& f) {
             // All four numbers began at 5, so single has to clear the ruby pair as well as the
             // main pair.
             EXPECT_EQ(f.shadow + f.outline + f.rubyshadow + f.rubyoutline, 0);
         }},
        {"outline_shadow turns both on and marks accumulate",
         {{"style", "outline,italic,underline,strikeout,outline_shadow"}}, none,
         [](const CFontProperty& f) {
             // Italic, underline and strikeout add up to 0x70. The decoration words set numbers
             // and no bits, and outline_shadow still turns the shadow on after an earlier outline.
             EXPECT_EQ(f.style, 0x70);
             EXPECT_EQ(f.shadow, 1);
             EXPECT_EQ(f.outline, 1);
             EXPECT_EQ(f.rubyoutline, 1);
         }},
        {"a blank spoils the word after the comma", {{"style", "bold, italic"}}, none,
         [](const CFontProperty& f) { EXPECT_EQ(f.style, 0x08); }},
        {"without a decoration word the numbers stay", {{"style", "bold"}, {"shadow", "4"}, {"rubyoutline", "2"}}, none,
         [](const CFontProperty& f) {
             // Bold is not a decoration word, so the numbers given in the same tag stand.
             EXPECT_EQ(f.shadow, 4);
             EXPECT_EQ(f.rubyoutline, 2);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A new font for each case keeps one row from affecting the next. The start function has
        // to run before the attributes are applied, as it supplies the state they change.
        CFontProperty font;
        c.start(font);
        font.setFromAttributes(c.attributes);
        c.check(font);
    }
}

TEST_F(FontProperty, CommaFormReadsBackToTheSameState)
{
    CFontProperty font;
    font.setFromAttributes({{"alpha", "128"}, {"xscale", "50"}, {"color", "ff0000"}, {"style", "bold,italic"},
                            {"left", "0.5"}, {"size", "-3"}, {"layermode", "multiply"}, {"align", "right"}});
    std::string text = font.toString();
    // The colour was given as "ff0000" and is written in one fixed form, with the prefix and
    // capital digits.
    EXPECT_NE(text.find(",color,0xFF0000,"), std::string::npos) << text;
    // The comma between the style words is escaped. Otherwise the splitter would end the value at
    // "bold" and take "italic" for the next name.
    EXPECT_NE(text.find(",style,bold\\,italic"), std::string::npos) << text;

    auto pairs = readBack(text);
    // The text holds the units of the tag, not the stored fractions: 128 / 255 is written as 128
    // again and 0.5 as 50.
    EXPECT_EQ(pairs["alpha"], "128");
    EXPECT_EQ(pairs["xscale"], "50");
    EXPECT_EQ(pairs["left"], "0.5");
    EXPECT_EQ(pairs["style"], "bold,italic");
    CFontProperty again;
    again.setFromAttributes(pairs);
    // Comparing the whole text also covers written fields that have no check of their own above.
    EXPECT_EQ(again.toString(), text);
}

TEST_F(FontProperty, FacesWithCommaOrBackslashAreEscapedAndComeBack)
{
    struct Case {
        const char* what;
        int charset;
        std::string face;
        // Whether toString has to alter the face to keep it in one item.
        bool escaped;
    };
    const Case cases[] = {
        {"plain face is written as before", CHARSET_SHIFT_JIS, SJIS_FACE, false},
        {"comma", CHARSET_SHIFT_JIS, "Foo, Bar", true},
        {"backslash", CHARSET_SHIFT_JIS, "C:\\fonts", true},
        // "ソ" ends in 0x5C in Shift_JIS.
        {"Shift_JIS trail byte 0x5C", CHARSET_SHIFT_JIS, "\x83\x5C\x83\x74\x83\x67", true},
        {"UTF-8 comma", CHARSET_UTF8, "游,ゴシック", true},
        {"UTF-8 plain", CHARSET_UTF8, "游ゴシック", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The charset comes before the font, the text and the split, so that all three work with
        // the same one. In Shift_JIS a 0x5C may be the second half of a character, and the face
        // must survive that too.
        setEngineCharset(c.charset);
        CFontProperty font;
        font.face = c.face;
        font.rubyface = c.face;
        std::string text = font.toString();
        // Checks both directions: a plain face must stand unchanged between its neighbours, and
        // one that needs escaping must not.
        EXPECT_EQ(text.find(",face," + c.face + ",rubyface,") != std::string::npos, !c.escaped) << text;
        auto pairs = readBack(text);
        EXPECT_EQ(pairs["face"], c.face);
        EXPECT_EQ(pairs["rubyface"], c.face);
        EXPECT_EQ(pairs["style"], "");
    }
}

TEST_F(FontProperty, DefaultFaceIsInTheEngineCharset)
{
    EXPECT_EQ(CFontProperty().face, SJIS_FACE);
    setEngineCharset(CHARSET_UTF8);
    // The default face is chosen when the object is constructed, so a new font is made after each
    // change of charset.
    CFontProperty utf8;
    EXPECT_EQ(utf8.face, "ＭＳ ゴシック");
    EXPECT_EQ(utf8.rubyface, "ＭＳ ゴシック");
    setEngineCharset(CHARSET_EUC_JP);
    EXPECT_EQ(CFontProperty().face, "\xA3\xCD\xA3\xD3\x20\xA5\xB4\xA5\xB7\xA5\xC3\xA5\xAF");
}

TEST_F(FontProperty, SizesAreKeptAsGivenAndClampedWhereUsed)
{
    CFontProperty font;
    font.setFromAttributes({{"size", "0"}, {"shadow", "200"}, {"outline", "-5"}});
    // The text keeps the values as given, out of range or not; clamping before writing would lose
    // them.
    EXPECT_NE(font.toString().find(",size,0,shadow,200,outline,-5,"), std::string::npos);
    // A size is raised to at least 1. Decorations are held between 0 and 64, so 200 gives 64 and
    // -5 gives 0.
    EXPECT_EQ(CFontProperty::clampSize(font.size), 1);
    EXPECT_EQ(CFontProperty::clampSize(24), 24);
    EXPECT_EQ(CFontProperty::clampDecoration(font.shadow), 64);
    EXPECT_EQ(CFontProperty::clampDecoration(font.outline), 0);
    EXPECT_EQ(CFontProperty::clampDecoration(3), 3);
}

// Writes whatever the function writes as one object frame.
class CRawObject : public ISerializable {
public:
    // The callback alone decides keys, types and order in the frame, which lets a test build an
    // older layout by hand.
    explicit CRawObject(std::function<void(CSerializer&)> write) : m_write(std::move(write)) {}
    void save(CSerializer& archive) const override { m_write(archive); }
    void load(CSerializer&) override {}

private:
    std::function<void(CSerializer&)> m_write;
};

// Sends an object through an archive under key 7 and reads the frame into a copy of the given
// font. Fields without a key in the archive therefore show their starting values. The frame of a
// CRawObject can be read as a CFontProperty because only the key has to agree.
CFontProperty loadFrom(const ISerializable& object, CFontProperty font = CFontProperty())
{
    CSerializer out;
    out.writeObject(object, 7);
    CSerializer in;
    // Both load and readObject return false on success.
    EXPECT_FALSE(in.load(out.finish()));
    EXPECT_FALSE(in.readObject(font, 7));
    return font;
}

TEST_F(FontProperty, ArchiveKeepsEveryField)
{
    CFontProperty font;
    // Values that differ from the defaults, such as width 300 for 640 and hung 0 for 1, make a
    // field that is lost on the way show up.
    font.setFromAttributes({{"left", "1.5"},       {"top", "2"},          {"width", "300"},     {"height", "-4"},
                            {"entirealpha", "51"}, {"entireanchorx", "9"}, {"entireanchory", "8"}, {"anchorcenter", "0"},
                            {"entirexscale", "150"}, {"entireyscale", "75"}, {"entirerotate", "45"}, {"layermode", "add"},
                            {"visible", "0"},      {"alpha", "128"},      {"xscale", "20"},     {"yscale", "30"},
                            {"rotate", "-90"},     {"face", "F,ace"},     {"rubyface", "R"},    {"size", "300"},
                            {"shadow", "2"},       {"outline", "3"},      {"rubysize", "-1"},   {"rubyshadow", "4"},
                            {"rubyoutline", "5"},  {"spacetop", "1"},     {"spacemiddle", "2"}, {"spacebottom", "3"},
                            {"kerning", "0.25"},   {"rubykerning", "-1"}, {"color", "123456"},  {"shadowcolor", "abcdef"},
                            {"outlinecolor", "1"}, {"align", "center"},   {"style", "underline"}, {"vertical", "1"},
                            {"hung", "0"},         {"overflow", "9"}});
    CFontProperty loaded = loadFrom(font);
    EXPECT_EQ(loaded.toString(), font.toString());
    EXPECT_EQ(loaded.overflow, 9);
    // 300 does not fit in the single byte that version 1 used for sizes; cut to a byte it would
    // come back as 44.
    EXPECT_EQ(loaded.size, 300) << "sizes are whole integers today";

    // Without keys (a state kept in memory) the fields are read in the
    // order they were written.
    CSerializer out;
    // Without keys only the position tells one field from the next, so writer and reader must both
    // be sequential before the first object passes through them.
    out.setSequential(true);
    out.writeObject(font);
    CSerializer in;
    in.load(out.finish());
    in.setSequential(true);
    CFontProperty sequential;
    EXPECT_FALSE(in.readObject(sequential));
    EXPECT_EQ(sequential.toString(), font.toString());
}

TEST_F(FontProperty, OlderArchiveVersionsAreConverted)
{
    CRawObject version1([](CSerializer& a) {
        // Key 35 carries the layout version. Its value decides how the load interprets the other
        // keys.
        a.writeInt32(1, 35);
        a.writeFloat(0.5f, 16);
        a.writeByte(40, 20);
        a.writeByte(12, 21);
        // In this layout 0x06 held the two decoration bits, and 0x08 is bold as today. Loading
        // turns the first two into the number 1 for text and ruby and keeps only 0x08 in style.
        a.writeInt32(0x06 | 0x08, 29);
        a.writeInt32(7, 37); // not read before version 2
    });
    CFontProperty start;
    // With 9 as the starting value, a 1 or 0 afterwards must have been written by the load and
    // cannot be left over.
    start.shadow = start.outline = 9;
    CFontProperty v1 = loadFrom(version1, start);
    EXPECT_FLOAT_EQ(v1.alpha, 0.5f);
    EXPECT_EQ(v1.size, 40);
    EXPECT_EQ(v1.rubysize, 12);
    EXPECT_EQ(v1.style, 0x08) << "shadow and outline bits are cleared";
    EXPECT_EQ(v1.shadow, 1);
    EXPECT_EQ(v1.rubyshadow, 1);
    EXPECT_EQ(v1.outline, 1);
    EXPECT_EQ(v1.rubyoutline, 1);

    // No version key is written, and the frame is read as the oldest layout. There numbers are
    // integers, opacity runs to 255 and scales are percentages.
    CRawObject version0([](CSerializer& a) {
        a.writeInt32(int32_t(10), 3);  // left
        a.writeInt32(int32_t(102), 10); // entirealpha 0..255
        a.writeInt32(int32_t(128), 16); // alpha
        a.writeInt32(int32_t(50), 17);  // xscale in percent
        a.writeInt32(int32_t(-3), 33);  // kerning
        a.writeInt32(0x01, 29);
        a.writeString("Old", 1);
    });
    CFontProperty v0 = loadFrom(version0, start);
    EXPECT_FLOAT_EQ(v0.left, 10);
    // 102 / 255 is 0.4: the same division that attributes go through.
    EXPECT_FLOAT_EQ(v0.entirealpha, 0.4f);
    EXPECT_FLOAT_EQ(v0.alpha, 128.0f / 255.0f);
    EXPECT_FLOAT_EQ(v0.xscale, 0.5f);
    EXPECT_FLOAT_EQ(v0.kerning, -3);
    // The bit 0x01 does not survive the conversion.
    EXPECT_EQ(v0.style, 0);
    EXPECT_EQ(v0.shadow, 0) << "older layouts had no shadow numbers";
    EXPECT_EQ(v0.outline, 0);
    EXPECT_EQ(v0.face, "Old");
    EXPECT_FLOAT_EQ(v0.width, 640) << "absent keys keep the field";
    EXPECT_EQ(v0.size, 24);
}

TEST_F(FontProperty, ShortArchiveLeavesTheRestAlone)
{
    CFontProperty font;
    // Size and face differ from the defaults, so even a partial read into the target would change
    // its text.
    font.size = 40;
    font.face = "Kept";
    CSerializer out;
    out.writeObject(font, 7);
    auto memory = out.finish();
    // Cut in the middle of the values: the key table is gone as well, so
    // the object is not found and nothing changes.
    auto shortMemory = std::make_shared<CMemory>(memory->getBuffer(), memory->getOffset(), memory->getSize() / 2);
    CSerializer in;
    in.load(shortMemory);
    CFontProperty target;
    in.readObject(target, 7);
    // An object that is not found must leave the target exactly as it was constructed.
    EXPECT_EQ(target.toString(), CFontProperty().toString());
}

} // namespace
