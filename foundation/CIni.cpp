/*
 * Turns ini text into sections of key-value maps and answers lookups from them. One pass moves
 * whole characters through a small state machine; finished entries gather in a pending map, which
 * enters m_sections at the next header or at the end of the text. The typed getters share one
 * lookup, find, and differ in how they convert or replace what it returns. The charset decides
 * where characters end, so it has to be set before parse.
 */
#include "foundation/CIni.h"

#include "foundation/EngineCharset.h"
#include "foundation/MultibyteString.h"
#include "platform/Numbers.h"

#include <cstring>

namespace tolvane {

namespace {

enum class State { LineStart, Section, Key, Value, Comment };

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

} // namespace

CIni::CIni() : m_charset(getEngineCharset()) {}

CIni::~CIni() = default;

std::string CIni::trim(std::string_view text)
{
    return trim(text, getEngineCharset());
}

std::string CIni::trim(std::string_view text, int charset)
{
    // A malformed character may take a blank as its trail, so the end is
    // found by walking whole characters from the start.
    size_t begin = 0;
    while (begin < text.size() && isBlank(text[begin]))
        ++begin;
    // For " a b " begin is 1; end becomes 2, stays there over the inner blank, then becomes 4,
    // giving "a b". Text of blanks alone leaves end at begin and gives "".
    size_t end = begin;
    for (size_t pos = begin; pos < text.size();) {
        const size_t n = characterLength(text, pos, charset);
        if (n != 1 || !isBlank(text[pos]))
            end = pos + n;
        pos += n;
    }
    return std::string(text.substr(begin, end - begin));
}

void CIni::parse(std::string_view text)
{
    m_sections.clear();
    // Without a NUL, find returns npos and min picks the full size.
    text = text.substr(0, std::min(text.size(), text.find('\0')));

    State state = State::LineStart;
    std::string section, key, value;
    Entries pending;
    // Whether a header named the current section: the section "" only
    // exists when entries came before any header.
    bool headed = false;

    auto storeEntry = [&] {
        // A repeated key overwrites the value stored before it.
        pending[trim(key, m_charset)] = trim(value, m_charset);
        key.clear();
        value.clear();
    };
    auto storeSection = [&] {
        // Assignment replaces rather than merges: after [A] with x=1 and a second [A] with y=2,
        // section A holds y alone.
        if (headed || !pending.empty())
            m_sections[section] = std::move(pending);
        // A moved-from map has unspecified content, so it is emptied before reuse.
        pending.clear();
    };

    for (size_t pos = 0; pos < text.size();) {
        const size_t n = characterLength(text, pos, m_charset);
        const std::string_view character = text.substr(pos, n);
        // A multibyte character becomes '\0' here, which no syntax test below matches; the text
        // was cut at its first NUL.
        const char c = n == 1 ? text[pos] : '\0';
        pos += n;
        switch (state) {
        case State::LineStart:
            if (n == 1 && isBlank(c))
                break;
            if (c == ';') {
                state = State::Comment;
            } else if (c == '[') {
                // The gathered entries belong to the previous header, so they are stored before
                // its name is cleared.
                storeSection();
                section.clear();
                headed = true;
                state = State::Section;
            } else {
                key.assign(character);
                state = State::Key;
            }
            break;
        case State::Section:
        case State::Key: {
            // A backslash strips the next byte of its syntax meaning: a\=b=1 gives the key "a=b"
            // and the value "1". Values keep their backslashes.
            std::string& target = state == State::Section ? section : key;
            if (state == State::Section && c == ']') {
                state = State::LineStart;
            } else if (state == State::Key && c == '=') {
                state = State::Value;
            } else if (c == '\r') {
            } else if (c == '\\') {
                // The next byte is taken as it is; the text may end first.
                if (pos < text.size())
                    target += text[pos++];
            } else {
                target.append(character);
            }
            break;
        }
        case State::Value:
            if (c == '\n') {
                storeEntry();
                state = State::LineStart;
            } else if (c != '\r') {
                value.append(character);
            }
            break;
        case State::Comment:
            if (c == '\n')
                state = State::LineStart;
            break;
        }
    }
    // A last line without a line feed is still unstored; storeEntry clears key, so a non-empty one
    // marks it.
    if (!key.empty())
        storeEntry();
    storeSection();
}

const CIni::Entries* CIni::getSection(const std::string& section) const
{
    // The returned pointer leads into m_sections and dies when parse clears it.
    auto it = m_sections.find(section);
    return it == m_sections.end() ? nullptr : &it->second;
}

const std::string* CIni::find(const std::string& section, const std::string& key) const
{
    const Entries* entries = getSection(section);
    if (!entries)
        return nullptr;
    auto it = entries->find(key);
    return it == entries->end() ? nullptr : &it->second;
}

std::string CIni::getValue(const std::string& section, const std::string& key) const
{
    const std::string* value = find(section, key);
    return value ? *value : std::string();
}

std::string CIni::getString(const std::string& section, const std::string& key, const std::string& def) const
{
    const std::string* value = find(section, key);
    return value ? *value : def;
}

int CIni::getInt(const std::string& section, const std::string& key, int def) const
{
    const std::string* value = find(section, key);
    return value && !value->empty() ? atol32(value->c_str()) : def;
}

bool CIni::getBool(const std::string& section, const std::string& key, bool def) const
{
    const std::string* value = find(section, key);
    return value && !value->empty() ? atol32(value->c_str()) != 0 : def;
}

int CIni::getFontInt(const std::string& key) const
{
    return getInt("FONT", key, 0);
}

bool CIni::isFontColor32() const
{
    return getInt("FONT", "COLOR_32", 0) != 0;
}

} // namespace tolvane
