/*
 * Splits a path by storing two offsets, from which the getters cut their parts. parse steps by
 * whole characters of the charset, so a separator's byte value inside a multibyte character does
 * not split the path.
 */
#include "foundation/CFileName.h"

#include "foundation/EngineCharset.h"
#include "foundation/MultibyteString.h"

namespace tolvane {

CFileName::CFileName(const std::string& path) : m_charset(getEngineCharset())
{
    parse(path);
}

CFileName::~CFileName() = default;

void CFileName::parse(const std::string& path)
{
    m_path = path;
    m_nameStart = 0;
    m_extensionStart = -1;
    for (size_t pos = 0; pos < m_path.size();) {
        const size_t n = characterLength(m_path, pos, m_charset);
        if (n == 1 && (m_path[pos] == '/' || (m_backslashAllowed && m_path[pos] == '\\')))
            m_nameStart = static_cast<int>(pos + 1);
        pos += n;
    }
    // Starting at the name ignores dots in directories, and the last dot wins: "a.b/c.tar.gz"
    // gives "gz".
    for (size_t pos = static_cast<size_t>(m_nameStart); pos < m_path.size();) {
        const size_t n = characterLength(m_path, pos, m_charset);
        if (n == 1 && m_path[pos] == '.')
            m_extensionStart = static_cast<int>(pos + 1);
        pos += n;
    }
}

std::string CFileName::getExtension() const
{
    return m_extensionStart < 0 ? std::string() : m_path.substr(static_cast<size_t>(m_extensionStart));
}

std::string CFileName::getPathWithoutExtension() const
{
    // The offset lies behind the dot, so one less drops the dot too.
    return m_extensionStart < 0 ? m_path : m_path.substr(0, static_cast<size_t>(m_extensionStart - 1));
}

std::string CFileName::getDirectory() const
{
    // A file directly under the root, such as "/x", also gives an empty directory.
    return m_nameStart == 0 ? std::string() : m_path.substr(0, static_cast<size_t>(m_nameStart - 1));
}

std::string CFileName::getName() const
{
    return m_path.substr(static_cast<size_t>(m_nameStart));
}

} // namespace tolvane
