#pragma once

#include <ctime>
#include <string>
#include <string_view>

namespace tolvane {

// The date and time put into the pattern: "yyyy" or else "yy" the year,
// "MM" or else "M" the month, "dd"/"d" the day, "hh"/"h" the hour (0-23),
// "mm"/"m" the minute, "ss"/"s" the second; the long token is replaced at
// every occurrence, the short one only when the long one does not occur.
// An empty pattern is "yyyy/MM/dd hh:mm:ss".
std::string formatDatePattern(const std::tm& time, std::string_view pattern, int charset);

// The local last-write time of the file on disk (never from a pack), put
// into the pattern. A relative name belongs to the save folder
// ("SaveDataPath"); the current directory is left alone. True when the
// file does not open (out is untouched).
bool formatFileDate(std::string& out, const std::string& file, std::string_view pattern, int charset);

} // namespace tolvane
