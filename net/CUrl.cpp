/*
 * Cuts the text of a URL into its parts and works out the absolute URL that a relative location
 * names. The constructor does all the cutting: scheme, authority, then the rest, whose path goes
 * through normalizeUrlPath before the base class parses it. Bad input does not stop it but only
 * clears m_valid, so the parts of an invalid URL can still be read. resolve goes the other way and
 * joins parts of a base with a location into text for a new CUrl.
 */
#include "net/CUrl.h"

#include "foundation/EngineCharset.h"
#include "foundation/MultibyteString.h"

#include <cstdlib>

namespace tolvane {

namespace {

bool isDigits(const std::string& text)
{
    if (text.empty())
        return false;
    for (char c : text)
        if (c < '0' || c > '9')
            return false;
    return true;
}

bool isValidPort(const std::string& port)
{
    // Empty means absent; more than five digits cannot be in range.
    if (port.empty())
        return true;
    // The length test keeps atol within the range of long. Leading zeros pass, so "00080" is port
    // 80.
    if (!isDigits(port) || port.size() > 5)
        return false;
    long value = std::atol(port.c_str());
    return value >= 1 && value <= 65535;
}

bool isValidHost(const std::string& host)
{
    if (host.empty())
        return false;
    for (char c : host)
        if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7F)
            return false;
    return true;
}

} // namespace

CUrl::CUrl(const std::string& url) : CFileName("")
{
    setBackslashAllowed(true);
    size_t authorityStart = 0;
    size_t schemeEnd = url.find("://");
    if (schemeEnd != std::string::npos) {
        m_scheme = url.substr(0, schemeEnd + 3);
        authorityStart = schemeEnd + 3;
    }
    size_t authorityEnd = url.find_first_of("/?#", authorityStart);
    if (authorityEnd == std::string::npos)
        authorityEnd = url.size();
    m_authority = url.substr(authorityStart, authorityEnd - authorityStart);
    const std::string& authority = m_authority;
    if (authority.find('@') != std::string::npos)
        m_valid = false;
    if (!authority.empty() && authority[0] == '[') {
        // Brackets shield the colons of an IPv6 address: "[::1]:80" gives host "::1" and port
        // "80".
        size_t close = authority.find(']', 1);
        if (close != std::string::npos) {
            m_host = authority.substr(1, close - 1);
            if (close + 1 < authority.size()) {
                if (authority[close + 1] == ':')
                    m_port = authority.substr(close + 2);
                else
                    m_valid = false;
            }
        } else {
            m_host = authority;
            m_valid = false;
        }
    } else {
        // Cuts at the first colon, so "::1" without brackets leaves an empty host and fails
        // isValidHost below.
        size_t colon = authority.find(':');
        if (colon != std::string::npos) {
            m_port = authority.substr(colon + 1);
            m_host = authority.substr(0, colon);
        } else {
            m_host = authority;
        }
    }
    if (!isValidPort(m_port) || !isValidHost(m_host))
        m_valid = false;

    std::string path;
    if (authorityEnd < url.size()) {
        // The query keeps its '?' and the fragment its '#', so getRequestPath only has to join the
        // parts.
        size_t question = url.find('?', authorityEnd);
        if (question == std::string::npos) {
            size_t hash = url.find('#', authorityEnd);
            if (hash == std::string::npos) {
                path = url.substr(authorityEnd);
            } else {
                path = url.substr(authorityEnd, hash - authorityEnd);
                m_fragment = url.substr(hash);
            }
        } else {
            path = url.substr(authorityEnd, question - authorityEnd);
            size_t hash = url.rfind('#');
            if (hash != std::string::npos && hash > question) {
                m_query = url.substr(question, hash - question);
                m_fragment = url.substr(hash);
            } else {
                m_query = url.substr(question);
            }
        }
    }
    parse(normalizeUrlPath(path, m_charset));
}

CUrl::~CUrl() = default;

// Reads the digits that lead the text, so "80x" gives 80; isValid tells whether the port may be
// used.
int CUrl::getPort() const
{
    return m_port.empty() ? 0 : static_cast<int>(std::atol(m_port.c_str()));
}

std::string CUrl::getRequestPath() const
{
    return m_path + m_query + m_fragment;
}

bool CUrl::isPlainHttp() const
{
    if (m_scheme.empty())
        return true;
    static const char http[] = "http://";
    if (m_scheme.size() != sizeof http - 1)
        return false;
    for (size_t i = 0; i < m_scheme.size(); ++i) {
        char c = m_scheme[i];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        if (c != http[i])
            return false;
    }
    return true;
}

std::string CUrl::resolve(const CUrl& base, const std::string& location)
{
    // An absolute URL, unless the "://" only sits in its path, query or fragment.
    size_t schemeEnd = location.find("://");
    if (schemeEnd != std::string::npos && schemeEnd > 0 && location.find_first_of("/?#") > schemeEnd)
        return location;
    std::string scheme = base.m_scheme.empty() ? std::string("http://") : base.m_scheme;
    // Must come before the test for a single '/', which would take the host for a path.
    if (location.compare(0, 2, "//") == 0)
        return scheme + location.substr(2);
    // m_authority rather than m_host, so that the port and the brackets of an IPv6 address
    // survive.
    std::string origin = scheme + base.m_authority;
    if (location.empty())
        return origin + base.getRequestPath();
    if (location[0] == '/')
        return origin + location;
    if (location[0] == '?')
        return origin + base.m_path + location;
    if (location[0] == '#')
        return origin + base.m_path + base.m_query + location;
    // Relative to the folder of the base's path.
    std::string folder = base.m_path.substr(0, static_cast<size_t>(base.getNameStart()));
    // A base without a path still needs a slash after its host. Dots in the location stay in the
    // result and go when a CUrl is built from it.
    if (folder.empty() || folder[0] != '/')
        folder = "/" + folder;
    return origin + folder + location;
}

std::string normalizeUrlPath(const std::string& path)
{
    return normalizeUrlPath(path, getEngineCharset());
}

// Collects segments with their separators and joins what is left: "/a/./b/../c" becomes "/a/c". An
// empty segment counts as one, so in "a//../b" the ".." removes only the second slash, giving
// "a/b".
std::string normalizeUrlPath(const std::string& path, int charset)
{
    std::vector<std::string> kept;
    std::string segment;
    for (size_t pos = 0; pos < path.size();) {
        // Steps by whole characters, since in charsets such as Shift-JIS the second byte of a
        // character may equal a backslash. n must be above 0 or the loop stays put.
        size_t n = characterLength(path, pos, charset);
        char c = path[pos];
        if (n == 1 && (c == '/' || c == '\\')) {
            if (segment == ".") {
            } else if (segment == "..") {
                if (!kept.empty())
                    kept.pop_back();
            } else {
                kept.push_back(segment + c);
            }
            segment.clear();
        } else {
            segment.append(path, pos, n);
        }
        pos += n;
    }
    // The last segment has no separator behind it: "a/b/.." ends as "a/", slash included.
    if (segment == "..") {
        if (!kept.empty())
            kept.pop_back();
    } else if (!segment.empty() && segment != ".") {
        kept.push_back(segment);
    }
    std::string result;
    for (const std::string& s : kept)
        result += s;
    return result;
}

} // namespace tolvane
