/*
 * Walks scenario text with a cursor and turns it into events for a derived parser. parse looks at
 * the first character after blanks and comments and hands over to readTag, readLineTag or
 * readText; the first two collect names and values through readToken and readUntil, which share
 * gather. advance keeps m_line and m_lineHead in step with the cursor, so code that moves the
 * cursor in bulk has to clear m_lineHead itself. Bulk scanning relies on tables that give a
 * character's length by its first byte, or 0 where the scan must stop; they depend on the charset
 * and are refreshed when it changes.
 */
#include "core/script/CScriptParser.h"

#include "foundation/EngineCharset.h"
#include "foundation/MultibyteString.h"

#include <cstring>

namespace tolvane {

namespace {

// Plain range checks, independent of the locale: a byte of 0x80 or above fails both, so the lead
// byte of a multibyte character cannot start a line tag.
bool isAsciiLetter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

} // namespace

CScriptParser::CScriptParser()
    : m_tagBrackets{{'[', ']'}},
      m_lineComments{"//", ";"},
      m_blockComments{{"/*", "*/"}}
{
    m_charset = getEngineCharset();
    m_clickWaitChars.set('@');
    m_lineTagChars.set('*');

    m_skipStarts.set('\t');
    m_skipStarts.set('\r');
    // The first byte of a comment opener is enough here: it makes the scanners stop, and
    // skipComment then compares the whole opener. A lone '/' is therefore a stop but still ends up
    // as text.
    for (const auto& opener : m_lineComments)
        m_skipStarts.set(static_cast<unsigned char>(opener[0]));
    for (const auto& comment : m_blockComments)
        m_skipStarts.set(static_cast<unsigned char>(comment.first[0]));

    for (const auto& bracket : m_tagBrackets)
        m_tagOpeners.set(static_cast<unsigned char>(bracket.first));
    // Built from the sets above, so it has to follow them, and updateSteps has to follow it.
    // Whoever adds a comment opener, click-wait byte or bracket must renew this union and the
    // steps too, or readText will run straight over the new byte.
    m_textBreaks = m_skipStarts | m_clickWaitChars | m_tagOpeners;
    m_textBreaks.set('\n');
    m_textBreaks.set(static_cast<unsigned char>(m_escape));
    updateSteps();
}

CScriptParser::~CScriptParser() = default;

void CScriptParser::setSource(std::string_view text)
{
    beginText(text);
    m_line = 1;
    m_lineHead = 1;
}

int CScriptParser::getCharset() const
{
    return m_charset;
}

void CScriptParser::setCharset(int charset)
{
    m_charset = charset;
    updateSteps();
    // Their steps are character lengths of the charset.
    m_stopSetCount = 0;
}

// Both tables are indexed by a character's first byte. m_textSteps puts 0 at the breaking bytes,
// which lets one lookup answer both whether to stop and how far to go.
void CScriptParser::updateSteps()
{
    for (unsigned b = 0; b < 256; ++b) {
        m_lengths[b] = static_cast<uint8_t>(leadByteLength(static_cast<unsigned char>(b), m_charset));
        m_textSteps[b] = m_textBreaks.test(b) ? 0 : m_lengths[b];
    }
}

// Past the characters at the cursor whose first bytes have a step (their
// length; 0 for the bytes that break a stretch).
const char* CScriptParser::skipPlain(const Steps& steps) const
{
    // Going by whole characters keeps trail bytes from being tested. In Shift_JIS a trail byte can
    // have the value of a backslash or ']', which would otherwise be taken for syntax.
    const char* p = m_cursor;
    while (p < m_end) {
        const uint8_t step = steps[static_cast<unsigned char>(*p)];
        if (step == 0)
            break;
        p += step;
    }
    // A multibyte character cut off by the end of the text carries p beyond m_end, hence the
    // clamp.
    return p < m_end ? p : m_end;
}

void CScriptParser::beginText(std::string_view text)
{
    const void* nul = text.empty() ? nullptr : std::memchr(text.data(), '\0', text.size());
    m_source = m_cursor = text.data();
    m_end = nul ? static_cast<const char*>(nul) : text.data() + text.size();
}

// Saves and restores the reading position and line-head state around a complete parse of the
// inserted text. m_line is left out on purpose of the saved state, as newlines in the inserted
// text add to it. The text must stay alive until this returns.
void CScriptParser::parseNested(std::string_view text)
{
    const char* source = m_source;
    const char* cursor = m_cursor;
    const char* end = m_end;
    int lineHead = m_lineHead;
    beginText(text);
    m_lineHead = 1;
    parse();
    m_source = source;
    m_cursor = cursor;
    m_end = end;
    m_lineHead = lineHead;
}

bool CScriptParser::lookingAt(std::string_view s) const
{
    // The first byte tells most apart: comments ask at every character.
    if (static_cast<size_t>(m_end - m_cursor) < s.size())
        return false;
    // Has to come before s[0] is read; the length check above likewise guarantees that the cursor
    // points at a readable byte when s is not empty.
    if (s.empty())
        return true;
    return *m_cursor == s[0] && std::memcmp(m_cursor + 1, s.data() + 1, s.size() - 1) == 0;
}

// Replaces the whole set, including the '*' from the constructor. No step table needs renewing,
// because these bytes matter just at a line head, where parse tests them, and do not break a text
// run.
void CScriptParser::setLineTagCharacters(std::string_view bytes)
{
    m_lineTagChars.reset();
    for (char c : bytes)
        m_lineTagChars.set(static_cast<unsigned char>(c));
}

void CScriptParser::addLineTagCharacter(char c)
{
    m_lineTagChars.set(static_cast<unsigned char>(c));
}

void CScriptParser::parse()
{
    while (!atEnd()) {
        skipBlanks(false, false);
        if (!atEnd()) {
            char c = *m_cursor;
            if (has(m_clickWaitChars, c)) {
                // Reported while the cursor is still on the character. A handler may call
                // parseNested, which puts the cursor back here, and advance then steps over it.
                onClickWaitChar(c);
                advance();
                continue;
            }
            if (has(m_tagOpeners, c)) {
                advance();
                readTag(c);
                continue;
            }
            if (c == '\n') {
                // Zero here means something on this line was already consumed. A line holding just
                // a comment is thus not reported as blank, since skipping the comment cleared
                // m_lineHead.
                if (m_lineHead)
                    onBlankLine();
                advance();
                continue;
            }
            // An escape at the line head sends the line to readText, which is how a message can
            // begin with a letter or '*' without being read as a line tag.
            if (m_lineHead && c != m_escape) {
                if (has(m_lineTagChars, c)) {
                    advance();
                    m_lineHead = 0;
                    readLineTag(c);
                    continue;
                }
                if (m_lettersStartLineTags && (isAsciiLetter(c) || c == '&')) {
                    // The letter is not consumed, because it is the first character of the name; a
                    // line-tag byte, in contrast, is stepped over and passed as the prefix.
                    readLineTag(0);
                    continue;
                }
            }
        }
        // Also at the end when a trailing tab or comment was skipped: the run
        // is then empty.
        readText();
    }
}

void CScriptParser::onClickWaitChar(char) {}
void CScriptParser::onLineTag(char, std::string&, std::vector<std::string>&) {}
void CScriptParser::onTag(char, char, std::string&, AttributeMap&) {}
void CScriptParser::onLineHead() {}
void CScriptParser::onText(std::string&) {}
void CScriptParser::onLineEnd(const std::string&) {}
void CScriptParser::onBlankLine() {}

bool CScriptParser::skipComment()
{
    for (const auto& opener : m_lineComments) {
        if (lookingAt(opener)) {
            // The newline stays in place so that the caller can still see the end of the line.
            while (!atEnd() && *m_cursor != '\n')
                advance();
            return true;
        }
    }
    for (const auto& [opener, closer] : m_blockComments) {
        if (lookingAt(opener)) {
            const char* body = m_cursor + opener.size();
            while (m_cursor < body)
                advance();
            while (!atEnd()) {
                if (lookingAt(closer)) {
                    const char* after = m_cursor + closer.size();
                    while (m_cursor < after)
                        advance();
                    break;
                }
                advance();
            }
            return true;
        }
    }
    return false;
}

bool CScriptParser::skipBlanks(bool spaces, bool newlines)
{
    bool skipped = false;
    while (!atEnd()) {
        char c = *m_cursor;
        if (c == '\t' || c == '\r') {
            // Tabs and carriage returns leave m_lineHead alone, so an indented label is still at a
            // line head. A space goes through advance and clears it.
            ++m_cursor;
        } else if ((spaces && c == ' ') || (newlines && c == '\n')) {
            advance();
        } else if (!has(m_skipStarts, c) || !skipComment()) {
            break;
        }
        skipped = true;
    }
    return skipped;
}

// The character after an escape character, whatever it is.
void CScriptParser::takeLiteral(std::string* out)
{
    const char* start = m_cursor;
    advance();
    if (out)
        out->append(start, static_cast<size_t>(m_cursor - start));
}

void CScriptParser::readUntil(std::string_view stops, std::string* out)
{
    gather(stops, out, false);
}

void CScriptParser::readToken(std::string_view stops, std::string* out)
{
    gather(stops, out, true);
}

// The readers ask with a few short stop lists, over and over: their sets
// are made once each.
const CScriptParser::StopSets& CScriptParser::stopSetsFor(std::string_view stops)
{
    // Lists are compared byte by byte in order, so the same stops written in another order take
    // another slot. Slots are filled first come, first kept, until setCharset empties them.
    auto same = [stops](const StopSets& sets) { return std::string_view(sets.bytes.data(), sets.size) == stops; };
    const bool keep = stops.size() <= StopSets::MAX_BYTES;
    if (keep) {
        for (size_t i = 0; i < m_stopSetCount; ++i) {
            if (same(m_stopSets[i]))
                return m_stopSets[i];
        }
    }
    StopSets& sets = keep && m_stopSetCount < m_stopSets.size() ? m_stopSets[m_stopSetCount++] : m_otherStops;
    sets.size = keep ? stops.size() : 0;
    sets.stops.reset();
    for (size_t i = 0; i < stops.size(); ++i) {
        if (keep)
            sets.bytes[i] = stops[i];
        sets.stops.set(static_cast<unsigned char>(stops[i]));
    }
    // Newline and escape end a plain stretch even when they are not stops: gather has to pass the
    // newline through advance to count it, and has to drop the escape.
    ByteSet breaks = sets.stops;
    breaks.set('\n');
    breaks.set(static_cast<unsigned char>(m_escape));
    const ByteSet breaksAtSkip = breaks | m_skipStarts;
    for (unsigned b = 0; b < 256; ++b) {
        sets.steps[b] = breaks.test(b) ? 0 : m_lengths[b];
        sets.stepsAtSkip[b] = breaksAtSkip.test(b) ? 0 : m_lengths[b];
    }
    return sets;
}

// Copies the source in runs: run marks the first byte not yet appended, and flush appends from
// there to the cursor. Escapes and skipped comments split the runs. With "]" as stops, "a\]b]"
// appends "a", then the literal "]", then "b", and leaves the cursor on the last bracket.
void CScriptParser::gather(std::string_view stops, std::string* out, bool endAtSkip)
{
    const StopSets& sets = stopSetsFor(stops);
    const ByteSet stopSet = sets.stops;
    // The kept lists stay as they are; one made apart may be remade by a
    // nested reader, so it is copied.
    Steps apart;
    const Steps* steps = endAtSkip ? &sets.stepsAtSkip : &sets.steps;
    if (&sets == &m_otherStops) {
        apart = *steps;
        steps = &apart;
    }

    const char* run = m_cursor;
    auto flush = [&] {
        if (out)
            out->append(run, static_cast<size_t>(m_cursor - run));
    };
    for (;;) {
        const char* plain = skipPlain(*steps);
        if (plain != m_cursor) {
            m_cursor = plain;
            // skipPlain went around advance, so the line head is cleared here. Newlines have step
            // 0 and cannot be among the characters passed.
            m_lineHead = 0;
        }
        if (atEnd())
            break;
        char c = *m_cursor;
        if (endAtSkip && has(m_skipStarts, c)) {
            // Must come before skipBlanks, which moves the cursor past the comment; a later flush
            // would append the comment's text. If nothing is skipped, as at the '/' in "a/b", run
            // restarts on that byte and it is taken as an ordinary character.
            flush();
            run = m_cursor;
            if (skipBlanks(false, false))
                return;
        }
        if (has(stopSet, c))
            break;
        if (c == m_escape) {
            flush();
            advance();
            takeLiteral(out);
            run = m_cursor;
            continue;
        }
        advance();
    }
    flush();
}

// Splits the rest of the line into a name and comma-separated values. "name a, b" gives the values
// "a" and " b": blanks are skipped before the first value but kept after a comma. Values are read
// with readUntil, so comment openers inside them are plain text.
void CScriptParser::readLineTag(char prefix)
{
    skipBlanks(true, false);
    std::string name;
    readToken(" \n", &name);
    std::vector<std::string> values;
    if (!atEnd() && *m_cursor == '\n') {
        advance();
        if (!name.empty())
            onLineTag(prefix, name, values);
        return;
    }
    skipBlanks(true, false);
    while (!atEnd()) {
        std::string value;
        readUntil(",\r\n", &value);
        values.push_back(std::move(value));
        if (!atEnd() && *m_cursor == ',') {
            advance();
            continue;
        }
        // A carriage return goes; the newline after it is left for parse.
        advance();
        onLineTag(prefix, name, values);
        return;
    }
    // Reached when the text ends right after the name or right after a comma.
    if (!name.empty())
        onLineTag(prefix, name, values);
}

// Reads a name, then attributes with or without a key; those without one are numbered from 0.
// "[wait 100 time=5]" reports the name "wait" with "0" set to "100" and "time" set to "5". The
// numbers count keyless attributes alone, so keyed ones between them leave no gap.
void CScriptParser::readTag(char open)
{
    skipBlanks(true, false);
    std::string name;
    readToken(" \n]", &name);
    auto bracket = m_tagBrackets.find(open);
    char close = bracket != m_tagBrackets.end() ? bracket->second : ']';
    AttributeMap attributes;
    // Gathered in the order written and sorted once: a tag with very many
    // attributes costs no more than sorting them.
    std::vector<AttributeMap::value_type> written;
    written.reserve(8);
    if (!atEnd() && *m_cursor == ']') {
        advance();
        if (!name.empty())
            onTag(open, close, name, attributes);
        return;
    }

    skipBlanks(true, true);
    int positional = 0;
    while (!atEnd()) {
        std::string key;
        readToken(" \n=]", &key);
        if (!atEnd() && *m_cursor == ']') {
            if (!key.empty())
                written.emplace_back(std::to_string(positional), std::move(key));
            break;
        }
        // Blanks may stand before '=', so the decision between a key and a keyless value waits
        // until they are skipped.
        if (!atEnd() && *m_cursor != '=')
            skipBlanks(true, true);
        if (atEnd() || *m_cursor != '=') {
            written.emplace_back(std::to_string(positional++), std::move(key));
            continue;
        }

        advance();
        skipBlanks(true, true);
        std::string value;
        bool quoted = !atEnd() && *m_cursor == '"';
        if (quoted) {
            advance();
            // Between quotes, blanks, newlines, ']' and comment openers belong to the value, and
            // an escaped quote does not end it.
            readUntil("\"", &value);
            advance();
        } else {
            readToken(" \n]", &value);
        }
        if (!key.empty())
            written.emplace_back(std::move(key), std::move(value));
        if (!quoted && !atEnd() && *m_cursor == ']')
            break;
        skipBlanks(true, true);
    }
    // A tag cut off by the end of the text is not reported.
    if (atEnd())
        return;
    // The cursor is past the closing bracket before the event, so a handler that calls parseNested
    // comes back to the text behind the tag.
    advance();
    attributes.assignLastWins(std::move(written));
    onTag(open, close, name, attributes);
}

// Gathers message text up to a click wait, a tag, a newline or the end. "Hello@world" plus a
// newline yields onLineHead, onText("Hello"), the click wait, onText("world") and onLineEnd("d").
// The second run has no onLineHead because m_lineHead is already 0.
void CScriptParser::readText()
{
    if (m_lineHead)
        onLineHead();
    // Storage kept from run to run; an event that parses text itself ends
    // with it before this run begins or after it is reported.
    std::string& text = m_text;
    text.clear();
    const char* lastStart = m_cursor; // the last character gathered
    const char* lastEnd = m_cursor;
    while (!atEnd()) {
        char c = *m_cursor;
        if (!has(m_textBreaks, c)) {
            // A stretch of plain characters: nothing in it can be syntax,
            // and trail bytes are never looked at.
            const char* start = m_cursor;
            const char* p = m_cursor;
            size_t step = m_textSteps[static_cast<unsigned char>(c)];
            do {
                lastStart = p;
                p += step;
            } while (p < m_end && (step = m_textSteps[static_cast<unsigned char>(*p)]) != 0);
            if (p > m_end)
                p = m_end;
            text.append(start, static_cast<size_t>(p - start));
            lastEnd = m_cursor = p;
            m_lineHead = 0;
            continue;
        }
        if (has(m_skipStarts, c) && skipBlanks(false, false))
            continue;
        if (has(m_clickWaitChars, c) || has(m_tagOpeners, c))
            break;
        if (c == '\n') {
            onText(text);
            // Built from the source pointers and not from text, which the onText handler may have
            // moved from. Both events come before advance, so m_line still names the line that
            // ended.
            onLineEnd(std::string(lastStart, lastEnd));
            advance();
            return;
        }
        if (c == m_escape) {
            advance();
            if (atEnd())
                break;
        }
        // Takes an escaped character, even a newline, or a byte such as a lone '/' that could have
        // begun a comment but did not. An escape at the very end of the text is dropped.
        lastStart = m_cursor;
        takeLiteral(&text);
        lastEnd = m_cursor;
    }
    onText(text);
}

} // namespace tolvane
