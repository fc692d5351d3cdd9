#pragma once

#include <string>

namespace tolvane {

// A path split into directory, name and extension. The walk follows the
// charset's lead-byte rule, so a byte inside a multibyte character (a
// Shift_JIS trail byte 0x5C or 0x2E) is never taken as '\' or '.'.
class CFileName {
public:
    explicit CFileName(const std::string& path = "");
    virtual ~CFileName();

    // Takes a new path and finds its parts.
    void parse(const std::string& path);

    const std::string& getPath() const { return m_path; }
    // The text after the last '.' of the name part; "" when there is none.
    std::string getExtension() const;
    // The text before that dot; the whole path when there is no extension.
    std::string getPathWithoutExtension() const;
    // The text before the last separator; "" when there is none.
    std::string getDirectory() const;
    // The text after the last separator.
    std::string getName() const;

    int getCharset() const { return m_charset; }
    int getNameStart() const { return m_nameStart; }
    int getExtensionStart() const { return m_extensionStart; }

protected:
    // Whether '\' separates like '/'.
    void setBackslashAllowed(bool allowed) { m_backslashAllowed = allowed; }

    std::string m_path;
    bool m_backslashAllowed = true;
    int m_charset;
    int m_nameStart = 0;
    int m_extensionStart = -1;
};

} // namespace tolvane
