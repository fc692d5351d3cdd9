// Compares the converter with Python's codecs over every character code.
// Where the two differ on purpose, the difference is listed with its reason;
// every mismatch must be one of them, and every listed difference must
// still occur.

#include "foundation/Encoding.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <map>
#include <sstream>
#include <string>
#include <vector>

using namespace tolvane;
using namespace tolvane::babel;

namespace {

// Reads two hex digits per byte, so "82A0" gives the bytes 82 A0. A lone "-" stands for empty
// text, because compare reads its fields with >>, which cannot return an empty one. An odd last
// digit is ignored.
std::string fromHex(const std::string& hex)
{
    std::string out;
    if (hex == "-")
        return out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(char(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return out;
}

// Takes four digits per UTF-16 unit, so a surrogate pair such as "D800DC00" becomes two units.
// Fewer than four digits left at the end are ignored.
std::u16string unitsFromHex(const std::string& hex)
{
    std::u16string out;
    if (hex == "-")
        return out;
    for (size_t i = 0; i + 3 < hex.size(); i += 4)
        out.push_back(char16_t(std::stoi(hex.substr(i, 4), nullptr, 16)));
    return out;
}

// The inverse of fromHex. Results are compared with the reference as strings, so the upper-case
// digits and the "-" for empty output are part of the format. Looping over unsigned char keeps a
// byte such as 0x82 from being sign-extended to FFFFFF82.
std::string toHex(std::string_view bytes)
{
    std::string out;
    char buf[3];
    for (unsigned char c : bytes) {
        std::snprintf(buf, sizeof buf, "%02X", c);
        out += buf;
    }
    return out.empty() ? "-" : out;
}

std::string toHex(std::u16string_view units)
{
    std::string out;
    char buf[5];
    for (char16_t u : units) {
        std::snprintf(buf, sizeof buf, "%04X", unsigned(u));
        out += buf;
    }
    return out.empty() ? "-" : out;
}

// One line of a reference file, with what the converter made of its input.
struct Entry {
    // compare fills either this or units, depending on the direction; the predicates test
    // units.empty() to tell which kind of entry they have.
    std::string input;  // bytes (decoders) or UTF-16 units (encoders)
    std::u16string units;
    std::string python; // hex, as in the file
    std::string ours;   // hex

    // Gives 0 for decoder entries as well as for U+0000, and only the high surrogate of a pair.
    char16_t unit() const { return units.empty() ? 0 : units[0]; }
};

// A predicate is asked only about entries whose results already differ, so it needs to recognise
// the case and not prove the mismatch.
struct Difference {
    const char* reason;
    std::function<bool(const Entry&)> applies;
};

using Decoder = std::function<std::u16string(std::string_view)>;
using Encoder = std::function<std::string(std::u16string_view)>;

std::string referencePath(const std::string& name)
{
    return std::string(TOLVANE_BINARY_DIR) + "/tests/foundation/encoding/encoding_reference/" + name + ".txt";
}

// Reads pairs of input and Python's result, lets convert fill in ours, and looks for a reason when
// the two differ. The order of differences matters: only the first one that applies is credited,
// so a broad entry placed early can leave a later one without hits and fail the test.
void compare(const std::string& name, const std::function<void(Entry&)>& convert,
             const std::vector<Difference>& differences)
{
    std::ifstream in(referencePath(name));
    // A failed ASSERT returns from this function only; a test that calls compare twice still runs
    // the second comparison.
    ASSERT_TRUE(in) << "missing " << referencePath(name);
    std::vector<size_t> hits(differences.size());
    size_t lines = 0, unexplained = 0;
    std::string a, b;
    while (in >> a >> b) {
        ++lines;
        Entry e;
        e.python = b;
        // The file name selects the direction: "cp932_encode" holds UTF-16 units as input,
        // "cp932_decode" holds bytes.
        if (name.find("_encode") != std::string::npos)
            e.units = unitsFromHex(a);
        else
            e.input = fromHex(a);
        convert(e);
        if (e.ours == e.python)
            continue;
        size_t k = 0;
        while (k < differences.size() && !differences[k].applies(e))
            ++k;
        // When no predicate applies, k ends at differences.size() and the entry counts as
        // unexplained.
        if (k < differences.size()) {
            ++hits[k];
        } else if (std::getenv("ENCODING_MISMATCHES")) {
            // With the environment variable set, mismatches go to that file without the limit of
            // 20. They are appended, so results of earlier runs stay in it, and they still count
            // towards the failure below.
            ++unexplained;
            std::ofstream(std::getenv("ENCODING_MISMATCHES"), std::ios::app)
                << name << ' ' << a << ' ' << e.python << ' ' << e.ours << '\n';
        } else if (++unexplained <= 20) {
            ADD_FAILURE() << name << ": " << a << " Python " << e.python << ", ours " << e.ours;
        }
    }
    // Without this, an empty reference file would pass whenever no differences are listed.
    EXPECT_GT(lines, 0u);
    EXPECT_EQ(unexplained, 0u) << name << ": mismatches without a listed reason";
    for (size_t k = 0; k < differences.size(); ++k)
        EXPECT_GT(hits[k], 0u) << name << ": listed difference no longer occurs: " << differences[k].reason;
}

// The decoder returns UTF-16, so the toHex overload with four digits per unit is chosen;
// compareEncoder gets the one with two digits per byte.
void compareDecoder(const std::string& name, const Decoder& decode, const std::vector<Difference>& differences)
{
    compare(name, [&](Entry& e) { e.ours = toHex(decode(e.input)); }, differences);
}

void compareEncoder(const std::string& name, const Encoder& encode, const std::vector<Difference>& differences)
{
    compare(name, [&](Entry& e) { e.ours = toHex(encode(e.units)); }, differences);
}

// Units of ours replaced as `map` says, compared with Python's result.
bool sameAfter(const Entry& e, const std::map<std::string, std::string>& map)
{
    std::string ours;
    // For example, ours "00A0" with the mapping 00A0 to F8F0 becomes "F8F0". Units without a
    // mapping are kept, so the rest of the output must equal Python's as it stands.
    for (size_t i = 0; i + 3 < e.ours.size(); i += 4) {
        std::string unit = e.ours.substr(i, 4);
        auto it = map.find(unit);
        ours += it == map.end() ? unit : it->second;
    }
    return ours == e.python;
}

bool startsWith(const std::string& s, const std::string& prefix)
{
    return s.compare(0, prefix.size(), prefix) == 0;
}

bool isOneOf(uint32_t v, std::initializer_list<uint32_t> set)
{
    return std::find(set.begin(), set.end(), v) != set.end();
}

// A sequence without a character: here one "?" for all of it; Python
// consumes only the lead byte and reads the rest again.
const Difference unassignedSequence{
    "a complete sequence without a character is one \"?\" here; Python reads its trail bytes again",
    [](const Entry& e) { return e.input.size() >= 2 && e.ours == "003F" && startsWith(e.python, "003F"); }};

// JIS X 0208 row 1 follows CP932 here (as Shift_JIS does), so that text
// converts between the encodings without loss.
const Difference cp932RowOne{
    "JIS X 0208 row 1 follows CP932: U+FF5E U+2225 U+FF0D U+FFE0 U+FFE1 U+FFE2 in place of U+301C "
    "U+2016 U+2212 U+00A2 U+00A3 U+00AC",
    [](const Entry& e) {
        // Both sides of each replaced pair are listed, since the encoders can differ on the CP932
        // character as well as on the one it replaces.
        if (!e.units.empty())
            return isOneOf(e.unit(), {0xFF5E, 0x2225, 0xFF0D, 0xFFE0, 0xFFE1, 0xFFE2, 0x301C, 0x2016, 0x2212,
                                      0x00A2, 0x00A3, 0x00AC});
        // In JIS input the pair follows the three bytes of ESC "$B". Setting the high bits then
        // gives one form for both encodings: JIS 21 41 and EUC-JP A1 C1 both become 0xA1C1.
        std::string pair = e.input.size() >= 5 && e.input[0] == 0x1B ? e.input.substr(3, 2) : e.input;
        uint32_t code = (uint8_t(pair[0]) | 0x80) << 8 | (uint8_t(pair[1]) | 0x80);
        return pair.size() == 2 && isOneOf(code, {0xA1C1, 0xA1C2, 0xA1DD, 0xA1F1, 0xA1F2, 0xA2CC});
    }};

// EUC-JP and JIS carry CP932's NEC row 13 and NEC-selected IBM extensions in
// rows 13 and 89-92, which Python's codecs do not know.
bool isNecRow(uint8_t row)
{
    // Clearing the high bit lets EUC-JP and JIS lead bytes share the test. The row is the byte
    // less 0x20: 0xAD becomes 0x2D, row 13, and 0x79-0x7C are rows 89-92.
    row &= 0x7F;
    return row == 0x2D || (row >= 0x79 && row <= 0x7C);
}

const Difference necRows{
    "NEC row 13 and the NEC-selected IBM extensions of CP932 live in rows 13 and 89-92",
    [](const Entry& e) {
        if (!e.units.empty()) {
            // Our code for the unit: EUC-JP bytes, or JIS after ESC "$B".
            size_t at = startsWith(e.ours, "1B2442") ? 6 : 0;
            // Offsets count hex digits, so the three-byte escape takes six. A plain "3F" is too
            // short to hold a pair and does not match.
            return e.ours.size() >= at + 4 && isNecRow(uint8_t(std::stoi(e.ours.substr(at, 2), nullptr, 16)));
        }
        bool jis = startsWith(e.input, "\x1b$B");
        std::string pair = jis ? e.input.substr(3, 2) : e.input;
        // JIS pairs are 7-bit, but without the escape the lead must be at least 0xA1; otherwise
        // two ASCII bytes such as "-A" would look like row 13.
        return pair.size() == 2 && (jis || uint8_t(pair[0]) >= 0xA1) && isNecRow(uint8_t(pair[0]));
    }};

const Difference privateUseDropped{
    "private-use units are dropped",
    [](const Entry& e) { return e.unit() >= 0xE000 && e.unit() <= 0xF8FF && e.ours == "-"; }};

const Difference jisRomanSigns{
    "U+00A5 and U+203E have no JIS X 0208 code; Python writes them as JIS X 0201 Roman",
    [](const Entry& e) { return isOneOf(e.unit(), {0x00A5, 0x203E}) && e.ours == "3F"; }};

const Difference kanaOutsideRange{
    "in katakana mode a byte outside 0x21-0x5F passes on as a broken 0x8E sequence: two \"?\"",
    [](const Entry& e) {
        // The cast matters where char is signed: a byte from 0x80 up would be negative and fail
        // the comparison.
        return startsWith(e.input, "\x1b(I") && uint8_t(e.input[3]) >= 0x60 && e.ours == "003F003F";
    }};

} // namespace

TEST(EncodingReference, ShiftJisDecoder)
{
    compareDecoder("cp932_decode", sjisToUnicode,
                   {{"bytes 0xA0 and 0xFD-0xFF keep their value; Python gives U+F8F0-U+F8F3",
                     [](const Entry& e) {
                         return sameAfter(e, {{"00A0", "F8F0"}, {"00FD", "F8F1"}, {"00FE", "F8F2"}, {"00FF", "F8F3"}});
                     }},
                    {"user-defined codes 0xF040-0xF9FC are \"?\"; Python gives private-use units",
                     [](const Entry& e) {
                         // Hex strings of equal length and case sort like their numbers, so the
                         // range can be tested on text. Ten lead bytes with 188 trail bytes each
                         // make 1880 codes, which is E000 to E757.
                         return e.input.size() == 2 && uint8_t(e.input[0]) >= 0xF0 && uint8_t(e.input[0]) <= 0xF9 &&
                                e.ours == "003F" && e.python >= "E000" && e.python <= "E757";
                     }},
                    unassignedSequence});
}

TEST(EncodingReference, ShiftJisEncoder)
{
    compareEncoder("cp932_encode", unicodeToSjis,
                   {privateUseDropped,
                    {"U+0080 has no Shift_JIS code; Python writes the byte 0x80",
                     [](const Entry& e) { return e.unit() == 0x80 && e.ours == "3F"; }},
                    {"U+2014 maps to 0x815C (Python maps the other six additions too)",
                     [](const Entry& e) { return e.unit() == 0x2014 && e.ours == "815C"; }}});
}

TEST(EncodingReference, EucJpDecoder)
{
    // Maps each kept byte to Python's "?", for sameAfter. 0x8E and 0x8F are left out because they
    // introduce longer sequences, and 0xA1-0xFE because they are lead bytes.
    std::map<std::string, std::string> keptBytes;
    for (int b = 0x80; b <= 0xFF; ++b) {
        if (b <= 0x8D || b == 0xA0 || b == 0xFF) {
            char unit[5];
            std::snprintf(unit, sizeof unit, "%04X", b);
            keptBytes[unit] = "003F";
        }
    }
    compareDecoder("euc_jp_decode", eucToUnicode,
                   {{"bytes 0x80-0x8D, 0xA0 and 0xFF keep their value; Python gives \"?\"",
                     [&](const Entry& e) { return sameAfter(e, keptBytes); }},
                    {"a byte after 0x8F that is no trail byte is read again; Python swallows it",
                     [](const Entry& e) {
                         // For 8F 41 ours is 003F 0041, while Python gives a single 003F.
                         return e.input.size() == 2 && uint8_t(e.input[0]) == 0x8F && e.python == "003F";
                     }},
                    cp932RowOne, necRows, unassignedSequence});
}

TEST(EncodingReference, EucJpEncoder)
{
    compareEncoder("euc_jp_encode", unicodeToEuc, {privateUseDropped, cp932RowOne, necRows, jisRomanSigns});
}

TEST(EncodingReference, JisDecoder)
{
    // unassignedSequence is not listed here, so a pair without a character has to give the same
    // result as in Python.
    compareDecoder("jis_decode", jisToUnicode, {cp932RowOne, necRows, kanaOutsideRange});
}

TEST(EncodingReference, JisEncoder)
{
    compareEncoder("jis_encode", unicodeToJis, {privateUseDropped, cp932RowOne, necRows, jisRomanSigns});
}

TEST(EncodingReference, Iso2022JpDecoder)
{
    // ISO-2022-JP is read by the JIS readers, which know more than it holds.
    compareDecoder(
        "iso2022jp_decode",
        [](std::string_view t) { return utf16leToUnicode(translateEncoding(t, ENCODING_ISO2022JP, ENCODING_UTF16LE)); },
        {{"JIS X 0212 (ESC \"$(D\") is read; Python's ISO-2022-JP knows no JIS X 0212",
          [](const Entry& e) { return startsWith(e.input, "\x1b$(D"); }},
         {"half-width katakana (ESC \"(I\") are read; Python's ISO-2022-JP has none",
          [](const Entry& e) { return startsWith(e.input, "\x1b(I") && uint8_t(e.input[3]) < 0x60; }},
         kanaOutsideRange, cp932RowOne, necRows});
}

TEST(EncodingReference, Iso2022JpEncoder)
{
    // The input takes the same detour through UTF-16LE. A half-width katakana such as U+FF71 comes
    // out as 1B2442 2522 1B2842; its lead 0x25 is no NEC row, so necRows leaves it to the katakana
    // entry.
    compareEncoder(
        "iso2022jp_encode",
        [](std::u16string_view t) { return translateEncoding(unicodeToUtf16le(t), ENCODING_UTF16LE, ENCODING_ISO2022JP); },
        {privateUseDropped, cp932RowOne, necRows, jisRomanSigns,
         {"half-width katakana become their full-width forms",
          [](const Entry& e) { return e.unit() >= 0xFF61 && e.unit() <= 0xFF9F && startsWith(e.ours, "1B2442"); }},
         {"ESC, SO and SI in the text are read as JIS shifts on the way through JIS",
          [](const Entry& e) { return isOneOf(e.unit(), {0x1B, 0x0E, 0x0F}); }}});
}

TEST(EncodingReference, Utf8Decoder)
{
    // With an empty list every line must match Python exactly, ill-formed input included where the
    // reference has it.
    compareDecoder("utf8_decode", utf8ToUnicode, {});
}

TEST(EncodingReference, Utf8Encoder)
{
    compareEncoder("utf8_encode", unicodeToUtf8, {});
}

TEST(EncodingReference, AnsiDecoder)
{
    compareDecoder("ascii_decode", ansiToUnicode, {});
}

TEST(EncodingReference, AnsiEncoder)
{
    // Private-use units are the one accepted difference: they vanish from the output, while other
    // units must match Python's result.
    compareEncoder("ascii_encode", unicodeToAnsi, {privateUseDropped});
}

TEST(EncodingReference, Utf16Decoders)
{
    compareDecoder("utf16le_decode", utf16leToUnicode, {});
    compareDecoder("utf16be_decode", utf16beToUnicode, {});
}

TEST(EncodingReference, Utf16Encoders)
{
    // The encoders return bytes, so the hex shows byte order: U+3042 is "4230" here and "3042" in
    // the big-endian file.
    compareEncoder("utf16le_encode", unicodeToUtf16le, {});
    compareEncoder("utf16be_encode", unicodeToUtf16be, {});
}
