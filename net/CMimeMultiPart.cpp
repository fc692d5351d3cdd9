/*
 * Builds the body of a form upload in two stages. Callers first make parts, each a header string
 * with either shared data or a text value; getContent and getContentSize choose between the two by
 * the same test, so pointer and length stay matched. writeMultipartBody then settles the boundary
 * and adds up the size before it touches the stream, so a refusal leaves stream and boundary as
 * they were.
 */
#include "net/CMimeMultiPart.h"

#include "foundation/CBinaryStream.h"
#include "foundation/CMemory.h"

#include <limits>
#include <string_view>

namespace tolvane {

CMimeMultiPart::CMimeMultiPart(std::string header, std::string value, std::shared_ptr<CMemory> data)
    : m_header(std::move(header)), m_value(std::move(value)), m_data(std::move(data))
{
}

CMimeMultiPart::~CMimeMultiPart() = default;

// The null data pointer is what makes this a text part: getContent then falls back to m_value.
std::shared_ptr<CMimeMultiPart> CMimeMultiPart::createTextPart(const std::string& header, const std::string& value)
{
    return std::make_shared<CMimeMultiPart>(header, value, nullptr);
}

std::shared_ptr<CMimeMultiPart> CMimeMultiPart::createDataPart(const std::string& header,
                                                               std::shared_ptr<CMemory> data)
{
    return std::make_shared<CMimeMultiPart>(header, std::string(), std::move(data));
}

// Appends text to out in double quotes. On CR or LF it returns true with out half written, so the
// caller must discard that string.
static bool quoteFormValue(const std::string& text, std::string& out)
{
    out += '"';
    for (char c : text) {
        if (c == '\r' || c == '\n')
            return true;
        if (c == '"')
            out += "%22";
        else
            out += c;
    }
    out += '"';
    return false;
}

bool CMimeMultiPart::makeFormDataHeader(const std::string& name, const std::string& fileName, std::string& header)
{
    std::string line = "Content-Disposition: form-data; name=";
    if (quoteFormValue(name, line))
        return true;
    if (!fileName.empty()) {
        line += "; filename=";
        if (quoteFormValue(fileName, line))
            return true;
    }
    header = line;
    return false;
}

const char* CMimeMultiPart::getContent() const
{
    if (m_data)
        return reinterpret_cast<const char*>(m_data->getData());
    return m_value.data();
}

size_t CMimeMultiPart::getContentSize() const
{
    return m_data ? m_data->getSize() : m_value.size();
}

bool writeMultipartBody(CBinaryStream& stream, std::string& boundary, const MultiPartList& parts)
{
    return writeMultipartBody(stream, boundary, parts, std::time(nullptr));
}

bool writeMultipartBody(CBinaryStream& stream, std::string& boundary, const MultiPartList& parts, std::time_t now)
{
    std::string line = "--" + std::to_string(static_cast<long long>(now));
    // A part holding the boundary line would end itself early.
    for (unsigned digit = 0;; ++digit) {
        bool found = false;
        for (const auto& part : parts) {
            std::string_view content(part->getContent(), part->getContentSize());
            if (content.find(line) != std::string_view::npos || part->getHeader().find(line) != std::string::npos) {
                found = true;
                break;
            }
        }
        if (!found)
            break;
        // With now = 1700000000 a clash turns "--1700000000" into "--17000000000", then
        // "--170000000001". The line grows each time, so the search ends at the latest when it
        // outgrows the parts.
        line += static_cast<char>('0' + digit % 10);
    }
    // A 12-byte line, one 10-byte header and 5 bytes of content give 16 + (12 + 2 + 10 + 4 + 5 +
    // 2) = 51. The uint32_t casts below rely on this check.
    uint64_t total = line.size() + 4;
    for (const auto& part : parts)
        total += line.size() + 2 + part->getHeader().size() + 4 + part->getContentSize() + 2;
    if (total > std::numeric_limits<uint32_t>::max())
        return true;
    for (const auto& part : parts) {
        stream.write(line.data(), static_cast<uint32_t>(line.size()));
        stream.write("\r\n", 2);
        stream.write(part->getHeader().data(), static_cast<uint32_t>(part->getHeader().size()));
        stream.write("\r\n\r\n", 4);
        stream.write(part->getContent(), static_cast<uint32_t>(part->getContentSize()));
        stream.write("\r\n", 2);
    }
    stream.write(line.data(), static_cast<uint32_t>(line.size()));
    stream.write("--\r\n", 4);
    boundary = line.substr(2);
    return false;
}

} // namespace tolvane
