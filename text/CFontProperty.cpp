/*
 * Carries a font state across two borders: the comma form of a script tag, and the save archive.
 * toString writes alphas as 0 to 255 and scales in percent, and setFromAttributes divides them
 * back to the fractions the fields hold, so the names and factors of the two have to change
 * together. save and load are bound in the same way by the archive keys, the field types and the
 * order of the calls. load also converts two older layouts, choosing how to read a field by the
 * version it reads first.
 */
#include "text/CFontProperty.h"

#include "foundation/CSerializer.h"
#include "foundation/EngineCharset.h"
#include "foundation/MultibyteString.h"
#include "graphics/NumberText.h"

#include <cstdlib>
#include <vector>

namespace tolvane {

namespace {

// Archive keys of the fields.
enum : uint32_t {
    // These numbers are part of the archive layout: save and load share them, and changing one
    // would lose that field in existing keyed archives. 32 is left out of the sequence.
    KEY_FACE = 1,
    KEY_RUBYFACE = 2,
    KEY_LEFT = 3,
    KEY_TOP = 4,
    KEY_WIDTH = 5,
    KEY_HEIGHT = 6,
    KEY_ENTIREANCHORX = 7,
    KEY_ENTIREANCHORY = 8,
    KEY_ANCHORCENTER = 9,
    KEY_ENTIREALPHA = 10,
    KEY_ENTIREXSCALE = 11,
    KEY_ENTIREYSCALE = 12,
    KEY_ENTIREROTATE = 13,
    KEY_LAYERMODE = 14,
    KEY_VISIBLE = 15,
    KEY_ALPHA = 16,
    KEY_XSCALE = 17,
    KEY_YSCALE = 18,
    KEY_ROTATE = 19,
    KEY_SIZE = 20,
    KEY_RUBYSIZE = 21,
    KEY_SPACETOP = 22,
    KEY_SPACEMIDDLE = 23,
    KEY_SPACEBOTTOM = 24,
    KEY_COLOR = 25,
    KEY_SHADOWCOLOR = 26,
    KEY_OUTLINECOLOR = 27,
    KEY_ALIGN = 28,
    KEY_STYLE = 29,
    KEY_VERTICAL = 30,
    KEY_HUNG = 31,
    KEY_KERNING = 33,
    KEY_RUBYKERNING = 34,
    KEY_VERSION = 35,
    KEY_OVERFLOW = 36,
    KEY_SHADOW = 37,
    KEY_OUTLINE = 38,
    KEY_RUBYSHADOW = 39,
    KEY_RUBYOUTLINE = 40,
};

// Reads leading decimal digits and ignores what follows: "12px" gives 12, and text without a
// number gives 0 rather than an error.
int32_t parseInteger(const std::string& text)
{
    return static_cast<int32_t>(std::atol(text.c_str()));
}

// Hexadecimal with an optional "0x", read up to the first other character.
int32_t parseColor(const std::string& text)
{
    // Parsed as unsigned so that a value with the top bit set, such as "ff000000", is not cut to
    // the largest signed number where long has 32 bits; the cast then keeps its bit pattern.
    return static_cast<int32_t>(std::strtoul(text.c_str(), nullptr, 16));
}

// A "\" in front of every character that the comma form would take as
// syntax: a "," or "\", and a double-byte character whose trail byte is
// 0x5C, which a reader that goes byte by byte would take as an escape.
std::string escapeFace(const std::string& face, int charset)
{
    // For example, the face "A,B" becomes "A\,B", and in Shift_JIS the character 0x83 0x5C becomes
    // 0x5C 0x83 0x5C.
    std::string out;
    bool escaped = false;
    for (size_t pos = 0; pos < face.size();) {
        // Goes by whole characters, so that a trail byte of 0x5C is not taken for a backslash
        // standing alone and given an escape in the middle of its character.
        size_t n = characterLength(face, pos, charset);
        std::string_view character(face.data() + pos, n);
        bool special = character == "," || character == "\\" ||
                       (n > 1 && charset == CHARSET_SHIFT_JIS && character.find('\\') != std::string_view::npos);
        if (special) {
            out += '\\';
            escaped = true;
        }
        out.append(character);
        pos += n;
    }
    return escaped ? out : face;
}

// The inverse of the modes table in setFromAttributes; a new mode needs an entry in both. Null for
// a value without a word, 3 among them.
const char* layerModeWord(int32_t mode)
{
    switch (mode) {
    case 0:
        return "normal";
    case 1:
        return "add";
    case 2:
        return "multiply";
    case 4:
        return "screen";
    default:
        return nullptr;
    }
}

const char* alignWord(int32_t align)
{
    // The position is the stored value, so the order has to match the table in setFromAttributes:
    // "right" is 2 in both.
    static const char* const words[] = {"left", "center", "right", "equalize"};
    return align >= 0 && align < 4 ? words[align] : nullptr;
}

} // namespace

std::string CFontProperty::toString() const
{
    std::string text = "font";
    // Appends the value as it is. One that may hold a comma has to arrive escaped, or its tail
    // would be read as the next name; the faces and the style list below are prepared for that.
    auto pair = [&text](const char* name, const std::string& value) {
        text += ',';
        text += name;
        text += ',';
        text += value;
    };
    auto number = [&pair](const char* name, float value) { pair(name, formatPropertyFloat(value)); };
    auto integer = [&pair](const char* name, int32_t value) { pair(name, std::to_string(value)); };
    auto flag = [&pair](const char* name, uint8_t value) { pair(name, value ? "1" : "0"); };

    number("left", left);
    number("top", top);
    number("width", width);
    number("height", height);
    // Fractions leave in the units of the tag: an alpha of 0.5 is written as 127.5, and a scale of
    // 1 further down as 100.
    number("entirealpha", entirealpha * 255);
    number("entireanchorx", entireanchorx);
    number("entireanchory", entireanchory);
    number("entirerotate", entirerotate);
    number("alpha", alpha * 255);
    number("rotate", rotate);
    integer("size", size);
    integer("shadow", shadow);
    integer("outline", outline);
    integer("rubysize", rubysize);
    integer("rubyshadow", rubyshadow);
    integer("rubyoutline", rubyoutline);
    number("spacetop", spacetop);
    number("spacemiddle", spacemiddle);
    number("spacebottom", spacebottom);
    number("kerning", kerning);
    number("rubykerning", rubykerning);
    integer("overflow", overflow);
    number("entirexscale", entirexscale * 100);
    number("entireyscale", entireyscale * 100);
    number("xscale", xscale * 100);
    number("yscale", yscale * 100);
    // Through uint32_t, so that a colour with its top bit set is written as its bit pattern
    // instead of a negative number.
    pair("color", toHexString(static_cast<uint32_t>(color), true, true));
    pair("shadowcolor", toHexString(static_cast<uint32_t>(shadowcolor), true, true));
    pair("outlinecolor", toHexString(static_cast<uint32_t>(outlinecolor), true, true));
    const int charset = getEngineCharset();
    pair("face", escapeFace(face, charset));
    pair("rubyface", escapeFace(rubyface, charset));
    flag("anchorcenter", anchorcenter);
    flag("visible", visible);
    flag("vertical", vertical);
    flag("hung", hung);
    // A mode without a word is left out, as is such an align below, so a reader of the text keeps
    // the value it already has.
    if (const char* word = layerModeWord(layermode))
        pair("layermode", word);
    if (const char* word = alignWord(align))
        pair("align", word);
    std::string words;
    // Shadow and outline have no word here, because they were written above as numbers. A word for
    // them would make setFromAttributes reset those widths to 0 or 1.
    static const struct {
        int32_t bit;
        const char* word;
    } styles[] = {{0x08, "bold"}, {0x10, "italic"}, {0x20, "underline"}, {0x40, "strikeout"}};
    for (const auto& s : styles) {
        if (style & s.bit) {
            // The comma between words is escaped to keep the list a single value: style 0x18 gives
            // "bold\,italic".
            if (!words.empty())
                words += "\\,";
            words += s.word;
        }
    }
    // Written even when no bit is set, because setFromAttributes clears old style bits just when
    // the attribute is there.
    pair("style", words);
    return text;
}

// Lays a tag's attributes over the present state. The fields are visited in this fixed order
// whatever the order in the tag, which matters for style: it comes last and can override the
// shadow and outline numbers.
void CFontProperty::setFromAttributes(const CScriptBlock::Attributes& attributes)
{
    // Null means the attribute is absent, which is kept apart from an empty value. The pointer
    // leads into the map, so it is good while the map stays unchanged.
    auto find = [&attributes](const char* name) -> const std::string* {
        auto it = attributes.find(name);
        return it == attributes.end() ? nullptr : &it->second;
    };
    // The divisor undoes the factor of toString: an xscale of "150" is stored as 1.5, an alpha of
    // "255" as 1.
    auto real = [&find](const char* name, float& field, float divisor) {
        if (const std::string* value = find(name))
            field = parsePropertyFloat(*value) / divisor;
    };
    auto integer = [&find](const char* name, int32_t& field) {
        if (const std::string* value = find(name))
            field = parseInteger(*value);
    };
    // Stores 0 or 1 whatever the number: "2" becomes 1, while a word such as "true" has no digits
    // and becomes 0.
    auto flag = [&find](const char* name, uint8_t& field) {
        if (const std::string* value = find(name))
            field = parseInteger(*value) != 0 ? 1 : 0;
    };

    real("left", left, 1);
    real("top", top, 1);
    real("width", width, 1);
    real("height", height, 1);
    real("entirealpha", entirealpha, 255);
    real("entireanchorx", entireanchorx, 1);
    real("entireanchory", entireanchory, 1);
    real("entirerotate", entirerotate, 1);
    real("alpha", alpha, 255);
    real("rotate", rotate, 1);
    integer("size", size);
    integer("shadow", shadow);
    integer("outline", outline);
    integer("rubysize", rubysize);
    integer("rubyshadow", rubyshadow);
    integer("rubyoutline", rubyoutline);
    real("spacetop", spacetop, 1);
    real("spacemiddle", spacemiddle, 1);
    real("spacebottom", spacebottom, 1);
    real("kerning", kerning, 1);
    real("rubykerning", rubykerning, 1);
    integer("overflow", overflow);
    real("entirexscale", entirexscale, 100);
    real("entireyscale", entireyscale, 100);
    real("xscale", xscale, 100);
    real("yscale", yscale, 100);
    if (const std::string* value = find("color"))
        color = parseColor(*value);
    if (const std::string* value = find("shadowcolor"))
        shadowcolor = parseColor(*value);
    if (const std::string* value = find("outlinecolor"))
        outlinecolor = parseColor(*value);
    if (const std::string* value = find("face"))
        face = *value;
    if (const std::string* value = find("rubyface"))
        rubyface = *value;
    flag("anchorcenter", anchorcenter);
    flag("visible", visible);
    flag("vertical", vertical);
    flag("hung", hung);
    if (const std::string* value = find("layermode")) {
        static const struct {
            const char* word;
            int32_t mode;
        } modes[] = {{"normal", 0}, {"add", 1}, {"screen", 4}, {"multiply", 2}};
        // The words are compared exactly, case included; an unknown one matches nothing and leaves
        // the mode as it was.
        for (const auto& m : modes) {
            if (*value == m.word)
                layermode = m.mode;
        }
    }
    if (const std::string* value = find("align")) {
        static const char* const words[] = {"left", "center", "right", "equalize"};
        for (int32_t i = 0; i < 4; ++i) {
            if (*value == words[i])
                align = i;
        }
    }
    if (const std::string* value = find("style")) {
        // The list replaces the earlier style rather than adding to it: "italic" on a bold font
        // leaves 0x10 alone.
        style = 0;
        std::vector<std::string> pieces;
        splitString(*value, ",", pieces, getEngineCharset());
        // Tells a list that speaks of decoration from one that does not: "bold" leaves the shadow
        // and outline as they are, while "single" turns both off.
        bool decorated = false;
        bool shadowOn = false;
        bool outlineOn = false;
        for (const std::string& piece : pieces) {
            if (piece == "bold")
                style |= 0x08;
            else if (piece == "italic")
                style |= 0x10;
            else if (piece == "underline")
                style |= 0x20;
            else if (piece == "strikeout")
                style |= 0x40;
            else if (piece == "single")
                decorated = true;
            else if (piece == "shadow")
                decorated = shadowOn = true;
            else if (piece == "outline")
                decorated = outlineOn = true;
            else if (piece == "outline_shadow")
                decorated = shadowOn = outlineOn = true;
        }
        // Sets text and ruby alike, and after the numeric attributes: a tag with shadow "3" and
        // style "shadow" ends with a shadow of 1 and no outline.
        if (decorated) {
            shadow = rubyshadow = shadowOn ? 1 : 0;
            outline = rubyoutline = outlineOn ? 1 : 0;
        }
    }
}

// The order of these calls is part of the format, since a sequential archive is read back by
// position. A field added here needs its read at the same place in load.
void CFontProperty::save(CSerializer& archive) const
{
    // Goes first because load has to know the version before it can tell the type of the fields
    // that follow.
    archive.writeInt32(FORMAT_VERSION, KEY_VERSION);
    archive.writeFloat(left, KEY_LEFT);
    archive.writeFloat(top, KEY_TOP);
    archive.writeFloat(width, KEY_WIDTH);
    archive.writeFloat(height, KEY_HEIGHT);
    archive.writeFloat(entirealpha, KEY_ENTIREALPHA);
    archive.writeFloat(entireanchorx, KEY_ENTIREANCHORX);
    archive.writeFloat(entireanchory, KEY_ENTIREANCHORY);
    archive.writeByte(anchorcenter, KEY_ANCHORCENTER);
    archive.writeFloat(entirexscale, KEY_ENTIREXSCALE);
    archive.writeFloat(entireyscale, KEY_ENTIREYSCALE);
    archive.writeFloat(entirerotate, KEY_ENTIREROTATE);
    archive.writeInt32(layermode, KEY_LAYERMODE);
    archive.writeByte(visible, KEY_VISIBLE);
    archive.writeFloat(alpha, KEY_ALPHA);
    archive.writeFloat(xscale, KEY_XSCALE);
    archive.writeFloat(yscale, KEY_YSCALE);
    archive.writeFloat(rotate, KEY_ROTATE);
    archive.writeString(face, KEY_FACE);
    archive.writeString(rubyface, KEY_RUBYFACE);
    archive.writeInt32(size, KEY_SIZE);
    archive.writeInt32(shadow, KEY_SHADOW);
    archive.writeInt32(outline, KEY_OUTLINE);
    archive.writeInt32(rubysize, KEY_RUBYSIZE);
    archive.writeInt32(rubyshadow, KEY_RUBYSHADOW);
    archive.writeInt32(rubyoutline, KEY_RUBYOUTLINE);
    archive.writeFloat(spacetop, KEY_SPACETOP);
    archive.writeFloat(spacemiddle, KEY_SPACEMIDDLE);
    archive.writeFloat(spacebottom, KEY_SPACEBOTTOM);
    archive.writeFloat(kerning, KEY_KERNING);
    archive.writeFloat(rubykerning, KEY_RUBYKERNING);
    archive.writeInt32(color, KEY_COLOR);
    archive.writeInt32(shadowcolor, KEY_SHADOWCOLOR);
    archive.writeInt32(outlinecolor, KEY_OUTLINECOLOR);
    archive.writeInt32(align, KEY_ALIGN);
    archive.writeInt32(style, KEY_STYLE);
    archive.writeByte(vertical, KEY_VERTICAL);
    archive.writeByte(hung, KEY_HUNG);
    archive.writeInt32(overflow, KEY_OVERFLOW);
}

void CFontProperty::load(CSerializer& archive)
{
    // Read before the two lambdas are made: they copy the version at that moment and would not see
    // a later change.
    int32_t version = 0;
    archive.readInt32(version, KEY_VERSION);

    // Format 0 kept today's floats as integers, alphas in 0..255 and scales
    // in percent.
    auto real = [&archive, version](float& field, uint32_t key, float divisor) {
        // A format 0 alpha of 255 becomes 1, and a scale of 50 becomes 0.5. Later formats hold the
        // fraction itself, so the divisor is not applied to them.
        if (version == 0) {
            int32_t stored = 0;
            // The read functions return true on failure, so a value that is missing leaves the
            // field alone.
            if (!archive.readInt32(stored, key))
                field = static_cast<float>(stored) / divisor;
        } else {
            archive.readFloat(field, key);
        }
    };
    // Formats 0 and 1 kept the sizes in one byte.
    auto sizeField = [&archive, version](int32_t& field, uint32_t key) {
        // The byte must be read as a byte, not as a wider integer: format 1 already has float
        // fields but still has these small sizes, so this test differs from the one in real.
        if (version < 2) {
            uint8_t stored = 0;
            if (!archive.readByte(stored, key))
                field = stored;
        } else {
            archive.readInt32(field, key);
        }
    };

    real(left, KEY_LEFT, 1);
    real(top, KEY_TOP, 1);
    real(width, KEY_WIDTH, 1);
    real(height, KEY_HEIGHT, 1);
    real(entirealpha, KEY_ENTIREALPHA, 255);
    real(entireanchorx, KEY_ENTIREANCHORX, 1);
    real(entireanchory, KEY_ENTIREANCHORY, 1);
    archive.readByte(anchorcenter, KEY_ANCHORCENTER);
    real(entirexscale, KEY_ENTIREXSCALE, 100);
    real(entireyscale, KEY_ENTIREYSCALE, 100);
    real(entirerotate, KEY_ENTIREROTATE, 1);
    archive.readInt32(layermode, KEY_LAYERMODE);
    archive.readByte(visible, KEY_VISIBLE);
    real(alpha, KEY_ALPHA, 255);
    real(xscale, KEY_XSCALE, 100);
    real(yscale, KEY_YSCALE, 100);
    real(rotate, KEY_ROTATE, 1);
    archive.readString(face, KEY_FACE);
    archive.readString(rubyface, KEY_RUBYFACE);
    // In the order written: a sequential archive has no keys to go by.
    sizeField(size, KEY_SIZE);
    // Older layouts hold just the two sizes here, with no decoration widths between them; asking
    // for those would put a sequential archive out of step.
    if (version < 2) {
        sizeField(rubysize, KEY_RUBYSIZE);
        // Cleared so that widths this object had before the load do not survive; the style bits
        // read further down may set them to 1 again.
        shadow = outline = rubyshadow = rubyoutline = 0;
    } else {
        archive.readInt32(shadow, KEY_SHADOW);
        archive.readInt32(outline, KEY_OUTLINE);
        archive.readInt32(rubysize, KEY_RUBYSIZE);
        archive.readInt32(rubyshadow, KEY_RUBYSHADOW);
        archive.readInt32(rubyoutline, KEY_RUBYOUTLINE);
    }
    real(spacetop, KEY_SPACETOP, 1);
    real(spacemiddle, KEY_SPACEMIDDLE, 1);
    real(spacebottom, KEY_SPACEBOTTOM, 1);
    real(kerning, KEY_KERNING, 1);
    real(rubykerning, KEY_RUBYKERNING, 1);
    archive.readInt32(color, KEY_COLOR);
    archive.readInt32(shadowcolor, KEY_SHADOWCOLOR);
    archive.readInt32(outlinecolor, KEY_OUTLINECOLOR);
    archive.readInt32(align, KEY_ALIGN);
    archive.readInt32(style, KEY_STYLE);
    // Has to wait until style is read. An old style of 0x0A, for example, gives a shadow of 1 for
    // text and ruby and leaves 0x08, bold.
    if (version < 2) {
        // Shadow and outline were style bits then.
        if (style & 0x02)
            shadow = rubyshadow = 1;
        if (style & 0x04)
            outline = rubyoutline = 1;
        // Takes out the three lowest bits, including 0x01, which sets nothing here; the bits from
        // 0x08 up mean the same in all formats.
        style &= ~0x07;
    }
    archive.readByte(vertical, KEY_VERTICAL);
    archive.readByte(hung, KEY_HUNG);
    archive.readInt32(overflow, KEY_OVERFLOW);
}

} // namespace tolvane
