#pragma once

#include <map>
#include <string>
#include <string_view>

namespace tolvane {

// The engine's ini texts: sections of key-value pairs. The walk follows the
// charset's lead-byte rule, so trail bytes such as 0x5C or 0x5B of a
// multibyte character are never syntax. Names, keys and values are exact
// byte strings; entries before any header belong to the section "".
class CIni {
public:
    using Entries = std::map<std::string, std::string>;
    using Sections = std::map<std::string, Entries>;

    CIni();
    virtual ~CIni();

    int getCharset() const { return m_charset; }
    void setCharset(int charset) { m_charset = charset; }

    // Clears every section and parses the text, which ends at its first NUL
    // byte (or at its end).
    void parse(std::string_view text);
    void parse(const char* text) { parse(std::string_view(text ? text : "")); }

    const Sections& getSections() const { return m_sections; }
    // The section's entries, or nullptr when there is no such section.
    const Entries* getSection(const std::string& section) const;

    // "" when the section or the key is missing.
    std::string getValue(const std::string& section, const std::string& key) const;
    // The default when the section or the key is missing.
    std::string getString(const std::string& section, const std::string& key, const std::string& def) const;
    // The default when the value is missing or empty, else its leading
    // decimal number (0 when it has no digits).
    int getInt(const std::string& section, const std::string& key, int def) const;
    bool getBool(const std::string& section, const std::string& key, bool def) const;
    // The key's number in the section "FONT"; 0 when missing.
    int getFontInt(const std::string& key) const;
    // Whether "COLOR_32" of the section "FONT" is present and not 0.
    bool isFontColor32() const;

    // Without blanks, tabs, CR and LF at both ends; a multibyte character
    // of the charset (the engine charset when not given) is never cut, even
    // one whose trail is such a byte.
    static std::string trim(std::string_view text);
    static std::string trim(std::string_view text, int charset);

private:
    const std::string* find(const std::string& section, const std::string& key) const;

    int m_charset;
    Sections m_sections;
};

} // namespace tolvane
