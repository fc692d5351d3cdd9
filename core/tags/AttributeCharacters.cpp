/*
 * Steps through the text by characterLength and copies each piece, so the pieces joined give the
 * text back; empty text gives no pieces.
 */
#include "core/tags/AttributeCharacters.h"

#include "foundation/MultibyteString.h"

namespace tolvane {

std::vector<std::string> splitAttributeCharacters(std::string_view text, int charset)
{
    std::vector<std::string> out;
    for (size_t pos = 0; pos < text.size();) {
        size_t n = characterLength(text, pos, charset);
        out.emplace_back(text.substr(pos, n));
        pos += n;
    }
    return out;
}

} // namespace tolvane
