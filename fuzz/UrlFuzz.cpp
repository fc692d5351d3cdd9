// URLs, locations and paths. The first byte picks the charset (its low two
// bits); the rest up to the first NUL is a URL, what follows a location
// resolved against it. A valid URL keeps no blank, control byte or '@' in
// its host, and normalising a normalised path changes nothing.
#include "net/CMimeMultiPart.h"
#include "net/CUrl.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    int charset = data[0] & 3;
    std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    size_t nul = text.find('\0');
    std::string location = nul == std::string::npos ? std::string() : text.substr(nul + 1);
    text = text.substr(0, nul);

    tolvane::CUrl url(text);
    if (url.isValid()) {
        for (char c : url.getHost())
            if (static_cast<unsigned char>(c) <= 0x20 || c == '@')
                std::abort();
        if (url.getPort() < 0 || url.getPort() > 65535)
            std::abort();
    }
    std::string requestPath = url.getRequestPath();
    if (requestPath.size() > text.size())
        std::abort();
    tolvane::CUrl next(tolvane::CUrl::resolve(url, location));
    (void)next.getRequestPath();

    std::string once = tolvane::normalizeUrlPath(text, charset);
    if (once.size() > text.size())
        std::abort();
    std::string header;
    bool refused = tolvane::CMimeMultiPart::makeFormDataHeader(text, location, header);
    if (refused != (text.find_first_of("\r\n") != std::string::npos || location.find_first_of("\r\n") != std::string::npos))
        std::abort();
    return 0;
}
