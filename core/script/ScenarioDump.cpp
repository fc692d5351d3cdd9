/*
 * Turns a parse result into text that can be compared line by line: blocks first in list order,
 * then labels sorted, because the unordered map gives them in no fixed order. Names, keys and
 * values go through appendEscaped, so a line feed inside one does not split its line.
 */
#include "core/script/ScenarioDump.h"

#include "foundation/MultibyteString.h"

#include <algorithm>
#include <cstdio>
#include <utility>

namespace tolvane {

namespace {

void appendEscaped(std::string& out, std::string_view text, int charset)
{
    for (size_t i = 0; i < text.size();) {
        const size_t n = characterLength(text, i, charset);
        const unsigned char c = static_cast<unsigned char>(text[i]);
        // Copied whole and stepped over as a unit: a trail byte may equal a backslash, as in
        // Shift_JIS, and escaping it would break the character.
        if (n > 1) {
            out.append(text, i, n);
        } else if (c == '\\' || c == '"') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c < 0x20 || c == 0x7F) {
            char hex[8];
            // Byte 0x1f becomes the four characters \x1f, which fit the buffer with their
            // terminator.
            std::snprintf(hex, sizeof hex, "\\x%02x", c);
            out += hex;
        } else {
            out += static_cast<char>(c);
        }
        i += n;
    }
}

} // namespace

std::string dumpScenario(const CBlockList& blocks,
                         const std::unordered_map<std::string, int>& labels, int charset)
{
    std::string out;
    CScriptBlock block;
    for (size_t i = 0; i < blocks.size(); ++i) {
        blocks.read(i, block);
        out += std::to_string(i) + " " + std::to_string(block.getLine()) + " ";
        appendEscaped(out, block.getName(), charset);
        for (const auto& [key, value] : block.getAttributes()) {
            out += ' ';
            appendEscaped(out, key, charset);
            out += "=\"";
            appendEscaped(out, value, charset);
            out += '"';
        }
        out += '\n';
    }
    std::vector<std::pair<int, std::string>> sorted;
    for (const auto& [name, index] : labels)
        sorted.emplace_back(index, name);
    std::sort(sorted.begin(), sorted.end());
    for (const auto& [index, name] : sorted) {
        out += '*';
        appendEscaped(out, name, charset);
        out += " " + std::to_string(index) + "\n";
    }
    return out;
}

} // namespace tolvane
