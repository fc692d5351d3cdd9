#pragma once

#include "foundation/CAttributeMap.h"
#include "foundation/MultibyteString.h"

#include <array>
#include <bitset>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tolvane {

// Reads scenario text and reports what it finds through the on... events:
// click waits, labels and line tags, bracketed tags with their attributes,
// text runs, line heads, line ends and blank lines. It knows blanks,
// comments, quoting, escapes and the multibyte characters of its charset,
// and builds nothing itself; a derived parser implements the events.
//
// The text is not copied: it must outlive parse(). Its first NUL ends it.
class CScriptParser {
public:
    using AttributeMap = CAttributeMap;

    CScriptParser();
    virtual ~CScriptParser();

    CScriptParser(const CScriptParser&) = delete;
    CScriptParser& operator=(const CScriptParser&) = delete;

    virtual void setSource(std::string_view text);
    virtual int getCharset() const;
    virtual void setCharset(int charset);
    virtual void parse();

protected:
    // Events; the base does nothing. Arguments passed by non-const
    // reference may be moved from by the callee.
    virtual void onClickWaitChar(char c);
    // prefix is the line-tag byte, or 0 when a letter began the line.
    virtual void onLineTag(char prefix, std::string& name, std::vector<std::string>& values);
    virtual void onTag(char open, char close, std::string& name, AttributeMap& attributes);
    virtual void onLineHead();
    virtual void onText(std::string& text);
    // last: the last character of the text before the newline, all its bytes.
    virtual void onLineEnd(const std::string& last);
    virtual void onBlankLine();

    // Readers. The cursor is right after the line-tag byte (or on the
    // letter when prefix is 0), right after the opening byte of a tag, or
    // on the first byte of a text run.
    virtual void readLineTag(char prefix);
    virtual void readTag(char open);
    virtual void readText();
    // Skips tabs and carriage returns, blanks and newlines when asked, and
    // comments; true when anything was skipped. readText and readToken ask
    // it only at bytes that can begin a tab, carriage return or comment, so
    // an override that skips more must override those too.
    virtual bool skipBlanks(bool spaces, bool newlines);
    // Appends (when out is given) the text up to the first byte of stops or
    // the end; the stop byte stays. The escape character makes the next
    // character literal.
    virtual void readUntil(std::string_view stops, std::string* out);
    // readUntil that also ends where skipBlanks(false, false) skips a tab,
    // carriage return or comment (the cursor stays after what was skipped).
    virtual void readToken(std::string_view stops, std::string* out);

    // Points the reader at text (up to its first NUL) without touching the
    // line or the line-head counter.
    void beginText(std::string_view text);
    // Parses text (a command inserted from an event, say) from a line head,
    // then goes on reading where the reader was; the line count goes on.
    void parseNested(std::string_view text);
    bool atEnd() const { return m_cursor >= m_end; }
    // Steps over one character, counting lines and line heads.
    void advance()
    {
        if (atEnd())
            return;
        char c = *m_cursor;
        if (c == '\n') {
            ++m_line;
            ++m_lineHead;
        } else if (c != '\t' && c != '\r') {
            m_lineHead = 0;
        }
        size_t n = m_lengths[static_cast<unsigned char>(c)];
        m_cursor += n < static_cast<size_t>(m_end - m_cursor) ? n : static_cast<size_t>(m_end - m_cursor);
    }
    // Whether the text at the cursor begins with s (a match cut off by the
    // end of the text is none).
    bool lookingAt(std::string_view s) const;

    void setLineTagCharacters(std::string_view bytes);
    void addLineTagCharacter(char c);
    void setLettersStartLineTags(bool on) { m_lettersStartLineTags = on; }
    char getEscapeCharacter() const { return m_escape; }

    const char* m_source = nullptr;
    const char* m_cursor = nullptr;
    const char* m_end = nullptr;
    int m_line = 1;
    // Non-zero while the cursor is at the start of a line; each newline adds
    // 1, so values above 1 mean blank lines were crossed.
    int m_lineHead = 1;

private:
    using ByteSet = std::bitset<256>;
    static bool has(const ByteSet& set, char c) { return set.test(static_cast<unsigned char>(c)); }
    bool skipComment();
    void takeLiteral(std::string* out);
    void gather(std::string_view stops, std::string* out, bool endAtSkip);
    using Steps = std::array<uint8_t, 256>;
    const char* skipPlain(const Steps& steps) const;
    void updateSteps();

    int m_charset = CHARSET_SHIFT_JIS;
    // Character lengths by lead byte, from leadByteLength for m_charset;
    // the same with 0 for the bytes of m_textBreaks.
    std::array<uint8_t, 256> m_lengths{};
    std::array<uint8_t, 256> m_textSteps{};
    char m_escape = '\\';
    ByteSet m_clickWaitChars;
    ByteSet m_lineTagChars;
    std::map<char, char> m_tagBrackets;
    std::vector<std::string> m_lineComments;
    std::vector<std::pair<std::string, std::string>> m_blockComments;
    bool m_lettersStartLineTags = true;

    // Keys of m_tagBrackets; bytes that may begin something
    // skipBlanks(false, false) skips; bytes that end or interrupt a plain
    // stretch of message text.
    ByteSet m_tagOpeners;
    ByteSet m_skipStarts;
    ByteSet m_textBreaks;
    // The text run readText gathers.
    std::string m_text;

    // What gather stops at, for one list of stop bytes: the bytes; and the
    // steps over plain characters, which end at those, a newline and the
    // escape character, and also (AtSkip) at what skipBlanks skips.
    struct StopSets {
        static constexpr size_t MAX_BYTES = 8;
        std::array<char, MAX_BYTES> bytes{};
        size_t size = 0;
        ByteSet stops;
        Steps steps{};
        Steps stepsAtSkip{};
    };
    const StopSets& stopSetsFor(std::string_view stops);
    std::array<StopSets, 8> m_stopSets;
    size_t m_stopSetCount = 0;
    // For a list not kept: too long, or past the kept ones.
    StopSets m_otherStops;
};

} // namespace tolvane
