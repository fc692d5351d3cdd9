/*
 * Reads the command line in one forward pass with a single shared pointer; option values and
 * positional words go through the same value reader.
 */
#include "shell/CommandLine.h"

namespace tolvane {

namespace {

void skipBlanks(const char*& p)
{
    while (*p == ' ')
        ++p;
}

// The value step: a quoted or a blank-ended word; the closing mark and the
// blanks after it are skipped.
std::string readValue(const char*& p)
{
    char close = ' ';
    if (*p == '"' || *p == '\'')
        close = *p++;
    std::string value;
    while (*p && *p != close)
        value += *p++;
    // An unclosed quote runs to the terminating zero; this test then keeps the pointer from
    // passing it.
    if (*p == close) {
        ++p;
        skipBlanks(p);
    }
    return value;
}

} // namespace

void parseCommandLine(const char* text, std::map<std::string, std::string>& arguments)
{
    if (!text)
        return;
    const char* p = text;
    int position = 0;
    for (;;) {
        skipBlanks(p);
        if (!*p)
            return;
        if (*p == '/' || *p == '-') {
            ++p;
            std::string key;
            while (*p && *p != ' ')
                key += *p++;
            if (*p == ' ') {
                skipBlanks(p);
                // "-a -b 5" gives a = "" and b = "5"; a value starting with a dash must be quoted.
                if (*p == '/' || *p == '-') {
                    arguments[key] = "";
                    continue;
                }
            }
            arguments[key] = readValue(p);
            continue;
        }
        // Options do not advance the count: "x -k v y" gives 0 = x, k = v, 1 = y.
        std::string key = std::to_string(position++);
        arguments[key] = readValue(p);
    }
}

} // namespace tolvane
