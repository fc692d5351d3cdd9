#pragma once

#include <ctime>
#include <memory>
#include <string>
#include <vector>

namespace tolvane {

class CBinaryStream;
class CMemory;

// One part of a multipart/form-data body: its header lines and either data
// or, when there is none, a text value.
class CMimeMultiPart {
public:
    CMimeMultiPart(std::string header, std::string value, std::shared_ptr<CMemory> data);
    virtual ~CMimeMultiPart();

    static std::shared_ptr<CMimeMultiPart> createTextPart(const std::string& header, const std::string& value);
    static std::shared_ptr<CMimeMultiPart> createDataPart(const std::string& header,
                                                          std::shared_ptr<CMemory> data);
    // The form-data disposition line for a field name and, when not empty, a
    // file name; '"' goes as %22. True (nothing written) when either holds
    // CR or LF, which would end the header.
    static bool makeFormDataHeader(const std::string& name, const std::string& fileName, std::string& header);

    const std::string& getHeader() const { return m_header; }
    // The bytes sent as the part's content.
    const char* getContent() const;
    size_t getContentSize() const;

protected:
    std::string m_header;
    std::string m_value;
    std::shared_ptr<CMemory> m_data;
};

using MultiPartList = std::vector<std::shared_ptr<CMimeMultiPart>>;

// Writes the parts as a multipart body and hands back the boundary without
// its two leading dashes (for "multipart/form-data; boundary="). The
// boundary is the time in decimal, lengthened by digits while any part holds
// it. True (nothing written) when the body would not fit one stream.
bool writeMultipartBody(CBinaryStream& stream, std::string& boundary, const MultiPartList& parts);
bool writeMultipartBody(CBinaryStream& stream, std::string& boundary, const MultiPartList& parts, std::time_t now);

} // namespace tolvane
