/*
 * Turns a file's modification time into text by replacing pattern tokens one field at a time, from
 * year to second. formatFileDate joins the name to the save folder, fetches the local time and
 * passes it to formatDatePattern, so both share the token rules.
 */
#include "foundation/FileDate.h"

#include "foundation/CDynamicVariables.h"
#include "foundation/FileOperations.h"
#include "foundation/FilePaths.h"
#include "foundation/MultibyteString.h"

#include <cstdio>

namespace tolvane {

namespace {

std::string number(const char* format, int value)
{
    // The longest int, "-2147483648", takes 11 characters and the terminator, so 16 bytes hold it.
    char text[16];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

} // namespace

std::string formatDatePattern(const std::tm& time, std::string_view pattern, int charset)
{
    struct Field {
        const char* longToken;
        const char* longFormat;
        int longValue;
        const char* shortToken;
        const char* shortFormat;
        int shortValue;
    };
    // std::tm counts years from 1900 and months from 0: a tm_year of 124 gives 2024, and "yy" then
    // gives 24.
    const int year = time.tm_year + 1900;
    const Field fields[] = {
        {"yyyy", "%d", year, "yy", "%02d", year % 100},
        {"MM", "%02d", time.tm_mon + 1, "M", "%d", time.tm_mon + 1},
        {"dd", "%02d", time.tm_mday, "d", "%d", time.tm_mday},
        {"hh", "%02d", time.tm_hour, "h", "%d", time.tm_hour},
        {"mm", "%02d", time.tm_min, "m", "%d", time.tm_min},
        {"ss", "%02d", time.tm_sec, "s", "%d", time.tm_sec},
    };
    std::string text(pattern.empty() ? std::string_view("yyyy/MM/dd hh:mm:ss") : pattern);
    // Inserted numbers hold no letters, so later fields can't match them: for 5 March 2024
    // "yy/M/d" goes through "24/M/d" and "24/3/d" to "24/3/5".
    for (const Field& field : fields) {
        if (text.find(field.longToken) != std::string::npos)
            text = replaceAll(text, field.longToken, number(field.longFormat, field.longValue), charset);
        else
            text = replaceAll(text, field.shortToken, number(field.shortFormat, field.shortValue), charset);
    }
    return text;
}

bool formatFileDate(std::string& out, const std::string& file, std::string_view pattern, int charset)
{
    // Resolved by name rather than by changing the current directory, which
    // the loader thread relies on.
    std::string folder = CDynamicVariables::getInstance()->getString("SaveDataPath");
    std::tm local{};
    if (getFileModifiedTime(&local, resolveInFolder(folder, file, charset), charset) == 0)
        return true;
    out = formatDatePattern(local, pattern, charset);
    return false;
}

} // namespace tolvane
