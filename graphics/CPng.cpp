#include "graphics/CPng.h"

#include "foundation/CFile.h"

#include <cstring>

namespace tolvane {

// Reads the chunk list itself: the text chunks need no decoder.
bool CPng::loadComments(const std::shared_ptr<CFile>& file, std::map<std::string, std::string>& comments)
{
    if (!file || file->seek(0, 0) != 0)
        return true;
    static const uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    uint8_t head[8];
    if (file->read(head, 8) != 8 || std::memcmp(head, signature, 8) != 0)
        return true;
    const int64_t size = file->getSize();
    int64_t position = 8;
    for (;;) {
        if (file->read(head, 8) != 8)
            return true;
        position += 8;
        const uint32_t length = uint32_t(head[0]) << 24 | uint32_t(head[1]) << 16 | uint32_t(head[2]) << 8 | head[3];
        if (std::memcmp(head + 4, "IEND", 4) == 0)
            return false;
        // A length past the file would skip or allocate beyond it.
        if (size < 0 || int64_t(length) + 4 > size - position)
            return true;
        if (std::memcmp(head + 4, "tEXt", 4) == 0) {
            std::string data(length, '\0');
            if (file->read(data.data(), length) != length)
                return true;
            const size_t zero = data.find('\0');
            if (zero == std::string::npos)
                comments[data] = std::string();
            else
                comments[data.substr(0, zero)] = data.substr(zero + 1);
            if (file->seek(4, 1) != 0)
                return true;
        } else if (file->seek(int64_t(length) + 4, 1) != 0) {
            return true;
        }
        position += int64_t(length) + 4;
    }
}

} // namespace tolvane
