#pragma once

#include <map>
#include <memory>
#include <string>

namespace tolvane {

class CFile;

// The PNG image loader. So far only the text-chunk reader that scripts use
// is declared; it needs the PNG decoder, which does not exist yet.
class CPng {
public:
    virtual ~CPng() = default;
    // Keyword to text of the file's text chunks; true on failure.
    virtual bool loadComments(const std::shared_ptr<CFile>& file, std::map<std::string, std::string>& comments);
};

} // namespace tolvane
