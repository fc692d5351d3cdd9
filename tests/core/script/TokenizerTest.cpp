/*
 * Feeds texts to CScriptParser and checks which callbacks it makes, in what order and with which
 * line numbers. Recorder overrides the callbacks and writes each as a line of text, which the
 * table-driven suite and the single tests compare with expected lists. It copies the input into
 * its own buffer before parsing, either at exact size or followed by guard bytes, to reveal reads
 * past the end. The recorded list is not cleared between runs, so each test makes a new Recorder
 * for each text. Inserter builds on it to parse a second text from within a callback.
 */
#include "core/script/CScriptParser.h"
#include "foundation/EngineCharset.h"

#include "tokenizer_cases.inc"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cctype>

using namespace tolvane;
using testing::ElementsAre;
using testing::IsEmpty;

namespace {

// Indexed by the charset constant, so the order must follow the constants' values.
const char* const charsetNames[] = {"ShiftJIS", "EucJp", "Utf8"};

// Writes every event as "<line> <what>", the notation of tokenizer_cases.py.
class Recorder : public CScriptParser {
public:
    explicit Recorder(int charset) { setCharset(charset); }

    // The text goes into a buffer of exactly its size, so that a read past
    // its end is caught by the address sanitizer.
    std::vector<std::string> run(std::string_view text)
    {
        m_buffer.assign(text.begin(), text.end());
        setSource({m_buffer.data(), m_buffer.size()});
        parse();
        return events;
    }

    // The text followed by guard bytes that are not part of it: an event
    // holding a guard byte shows a read past the end without the sanitizer.
    std::vector<std::string> runGuarded(std::string_view text, char guard)
    {
        m_buffer.assign(text.begin(), text.end());
        m_buffer.insert(m_buffer.end(), 8, guard);
        // The source ends where the text does, although the buffer goes on with eight guard bytes.
        // Passing the buffer's size instead would make the guards part of the text.
        setSource({m_buffer.data(), text.size()});
        parse();
        return events;
    }

    // Grows with each callback and is returned as a copy; a second run would add to the first
    // one's events.
    std::vector<std::string> events;

    using CScriptParser::addLineTagCharacter;
    using CScriptParser::setLettersStartLineTags;
    using CScriptParser::setLineTagCharacters;

protected:
    void add(const std::string& what) { events.push_back(std::to_string(m_line) + " " + what); }

    void onClickWaitChar(char c) override { add(std::string("wait ") + c); }
    void onLineTag(char prefix, std::string& name, std::vector<std::string>& values) override
    {
        // A NUL prefix is written as the digit 0, which keeps NUL bytes out of the event text.
        // Values follow the name with "|" before each: "line # bg|a|b".
        std::string e = std::string("line ") + (prefix ? prefix : '0') + " " + name;
        for (const auto& v : values)
            e += "|" + v;
        add(e);
    }
    void onTag(char open, char close, std::string& name, AttributeMap& attributes) override
    {
        // Gives "tag [] indent" for "[indent]"; each attribute adds "{name=value}", in the order
        // of the map.
        std::string e = std::string("tag ") + open + close + " " + name;
        for (const auto& [k, v] : attributes)
            e += "{" + k + "=" + v + "}";
        add(e);
    }
    void onLineHead() override { add("head"); }
    // The angle brackets make leading and trailing spaces visible, as in "text < a>".
    void onText(std::string& text) override { add("text <" + text + ">"); }
    void onLineEnd(const std::string& last) override { add("end <" + last + ">"); }
    void onBlankLine() override { add("blank"); }

private:
    std::vector<char> m_buffer;
};

class TokenizerCases : public testing::TestWithParam<std::tuple<size_t, int>> {};

TEST_P(TokenizerCases, ReportsTheEvents)
{
    const auto& c = fixtures::CASES[std::get<0>(GetParam())];
    int charset = std::get<1>(GetParam());
    // A new Recorder for each combination of case and charset, so the events start out empty.
    Recorder r(charset);
    std::vector<std::string> expected(c.expected[charset].begin(), c.expected[charset].end());
    EXPECT_EQ(r.run(c.input[charset]), expected);
}

// Replaces characters that GoogleTest does not accept in a name by underscores: "open tag" in
// UTF-8 becomes "open_tag_Utf8". Names that differ only in such characters would clash.
std::string caseName(const testing::TestParamInfo<TokenizerCases::ParamType>& info)
{
    std::string name;
    for (char ch : std::string(fixtures::CASES[std::get<0>(info.param)].name))
        name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
    return name + "_" + charsetNames[std::get<1>(info.param)];
}

INSTANTIATE_TEST_SUITE_P(AllCharsets, TokenizerCases,
                         testing::Combine(testing::Range<size_t>(0, fixtures::CASES.size()),
                                          testing::Values(CHARSET_SHIFT_JIS, CHARSET_EUC_JP, CHARSET_UTF8)),
                         caseName);

// Lead bytes of each charset whose character would run past the end.
struct Truncated {
    int charset;
    // A string and not a single byte, because a UTF-8 character can be cut off after its second
    // byte as well, as with E3 81.
    std::string lead;
};
const Truncated truncatedLeads[] = {
    {CHARSET_SHIFT_JIS, "\x82"}, {CHARSET_SHIFT_JIS, "\xFC"}, {CHARSET_EUC_JP, "\xA4"},
    {CHARSET_EUC_JP, "\x8E"},    {CHARSET_UTF8, "\xE3"},      {CHARSET_UTF8, "\xE3\x81"},
    {CHARSET_UTF8, "\xF0\x9F"},  {CHARSET_UTF8, "\xFF"},
};

TEST(Tokenizer, NeverReadsPastTheEndWhereverTheTextStops)
{
    // Every place that steps over characters, cut off by a lead byte.
    const char* const prefixes[] = {"",     "x",      "\\",   "[",       "[t",    "[t a",  "[t a=",
                                    "[t a=\"", "[t a=\\", "*",   "*s ",     "*s a,", "*s \\", ";",
                                    "//x",  "/*",     "/* *", "@",       "\n",    "\t",    "x\\"};
    // The 21 prefixes and 8 leads make 168 texts, each run twice. The prefixes bring the parser
    // into different states, such as inside a quoted value, after a backslash or in an open
    // comment, before the cut character comes.
    for (const auto& t : truncatedLeads) {
        for (const char* prefix : prefixes) {
            SCOPED_TRACE(std::string(prefix) + " charset " + std::to_string(t.charset));
            Recorder guarded(t.charset);
            // The guard "~" occurs in no prefix and no lead, so finding it in an event proves that
            // it was read from behind the end.
            std::vector<std::string> events = guarded.runGuarded(std::string(prefix) + t.lead, '~');
            for (const std::string& e : events)
                EXPECT_EQ(e.find('~'), std::string::npos) << e;
            // The second run has no guard bytes. Equal events show that the bytes behind the end
            // had no influence, even where none of them was copied into an event.
            Recorder r(t.charset);
            EXPECT_EQ(r.run(std::string(prefix) + t.lead), events);
        }
    }
}

TEST(Tokenizer, LeadByteBeforeTheEndIsACharacterOfItsOwn)
{
    for (const auto& t : truncatedLeads) {
        SCOPED_TRACE(t.charset);
        Recorder r(t.charset);
        // The literal is split after \x81 because "a" is a hex digit and would be taken into the
        // escape. The lead byte must come out as the last character of an event, neither dropped
        // nor joined with something behind it.
        EXPECT_THAT(r.run("\x81" "a" + t.lead), testing::Contains(testing::EndsWith(t.lead + ">")));
    }
    Recorder sjis(CHARSET_SHIFT_JIS);
    // A tag that is cut off inside its quoted value reports nothing at all, not even a line head.
    EXPECT_THAT(sjis.run("[t a=\"\x82"), IsEmpty());
}

TEST(Tokenizer, TrailBytesAreNeverLookedAtEvenWhenMalformed)
{
    // A UTF-8 lead byte announces its length; what follows is taken whole.
    Recorder utf8(CHARSET_UTF8);
    // E3 announces three bytes, so the newline and the "@" belong to the character. No line end
    // and no wait are reported, and the line stays 1.
    EXPECT_THAT(utf8.run("\xE3\n@x"), ElementsAre("1 head", "1 text <\xE3\n@x>"));
    // The same bytes in Shift_JIS: 0xE3 takes the newline only.
    Recorder sjis(CHARSET_SHIFT_JIS);
    // With two bytes to a character the "@" is free again and is reported as a wait. The newline
    // is still swallowed, so the line remains 1.
    EXPECT_THAT(sjis.run("\xE3\n@x"), ElementsAre("1 head", "1 text <\xE3\n>", "1 wait @", "1 text <x>"));
}

TEST(Tokenizer, FirstNulEndsTheText)
{
    Recorder r(CHARSET_UTF8);
    // The length 7 covers three bytes of あ, the NUL and "[t]". Without it the view would end at
    // the NUL by itself and the parser would not be tested.
    EXPECT_THAT(r.run(std::string_view("\xE3\x81\x82\0[t]", 7)), ElementsAre("1 head", "1 text <\xE3\x81\x82>"));
    Recorder empty(CHARSET_UTF8);
    EXPECT_THAT(empty.run(""), IsEmpty());
}

TEST(Tokenizer, CharsetComesFromTheEngineAtConstruction)
{
    int saved = getEngineCharset();
    setEngineCharset(CHARSET_EUC_JP);
    CScriptParser p;
    // The engine charset is shared by the whole process, so it is put back before the checks. This
    // also shows that the parser keeps the charset it was built with.
    setEngineCharset(saved);
    EXPECT_EQ(p.getCharset(), CHARSET_EUC_JP);
    p.setCharset(CHARSET_UTF8);
    EXPECT_EQ(p.getCharset(), CHARSET_UTF8);
}

TEST(Tokenizer, LineTagCharactersAndLettersCanChange)
{
    Recorder r(CHARSET_UTF8);
    r.setLineTagCharacters("*");
    r.addLineTagCharacter('#');
    // With letters switched off, "msg x" is plain text with a line end, while "#" and "*" still
    // start line tags.
    r.setLettersStartLineTags(false);
    EXPECT_THAT(r.run("#bg a,b\nmsg x\n*l\n"),
                ElementsAre("2 line # bg|a|b", "2 head", "2 text <msg x>", "2 end <x>", "4 line * l"));
}

// Inserts a command at each line head, as the scenario parser does; the
// outer text goes on where it was and the line count goes on.
class Inserter : public Recorder {
public:
    using Recorder::Recorder;

protected:
    void onLineHead() override
    {
        // The head is recorded before the command is inserted, so it precedes the command's events
        // in the list.
        Recorder::onLineHead();
        if (m_inserting)
            return;
        // A line head raised while the command is being parsed must not insert the command again,
        // or the nesting would not end.
        m_inserting = true;
        parseNested(m_command);
        m_inserting = false;
    }

private:
    bool m_inserting = false;
    // Ends with a newline, so each insertion raises the line count by one.
    std::string m_command = "[indent]x\n";
};

TEST(Tokenizer, ParseCanRunAgainOnInsertedText)
{
    Inserter r(CHARSET_UTF8);
    // The first line's head has number 1, but its own text has 2 because of the inserted newline;
    // the second line is at 3 and then at 4 in the same way. The outer text gets no second head
    // after the insertion, and "b" has no end event since no newline follows it.
    EXPECT_THAT(r.run(" a\n b"), ElementsAre("1 head", "1 tag [] indent", "1 text <x>", "1 end <x>",
                                             "2 text < a>", "2 end <a>", "3 head", "3 tag [] indent",
                                             "3 text <x>", "3 end <x>", "4 text < b>"));
}

} // namespace
