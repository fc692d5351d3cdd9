#pragma once

#include "foundation/CFileName.h"

#include <string>

namespace tolvane {

// A URL split into scheme, host, port, path, query and fragment; the path
// (the base's path) is normalised. A URL whose authority holds "@", a port
// that is not 1 to 65535 in digits, or a host that is empty or holds a blank
// or control byte is not valid: no request may be made from it.
class CUrl : public CFileName {
public:
    explicit CUrl(const std::string& url);
    ~CUrl() override;

    const std::string& getScheme() const { return m_scheme; }
    const std::string& getHost() const { return m_host; }
    // The port text read as a decimal number, 0 when there is none.
    int getPort() const;
    const std::string& getPortText() const { return m_port; }
    const std::string& getQuery() const { return m_query; }
    const std::string& getFragment() const { return m_fragment; }
    // Path + query + fragment: the request target.
    std::string getRequestPath() const;
    bool isValid() const { return m_valid; }
    // No scheme, or "http://" in any case: the only ones sent.
    bool isPlainHttp() const;

    // The absolute URL a "location" names, taken relative to base.
    static std::string resolve(const CUrl& base, const std::string& location);

protected:
    std::string m_scheme;
    std::string m_host;
    std::string m_port;
    std::string m_query;
    std::string m_fragment;

private:
    std::string m_authority;
    bool m_valid = true;
};

// Drops "." segments and lets ".." remove the segment before it; '/' and '\'
// separate, never a byte inside a multibyte character of the charset.
std::string normalizeUrlPath(const std::string& path, int charset);
std::string normalizeUrlPath(const std::string& path);

} // namespace tolvane
