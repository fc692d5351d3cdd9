// The name check of the tags that write pictures below the save folder.

#include "core/tags/SaveFolderNames.h"
#include "foundation/EngineCharset.h"

#include <gtest/gtest.h>

#include <string>

using namespace tolvane;

namespace {

TEST(SaveFolderNames, NamesThatLeaveTheFolder)
{
    struct Case {
        std::string name;
        int charset;
        bool leaves;
    };
    // "表" in Shift_JIS ends in the byte 0x5C, which is no separator there.
    const std::string hyo = "\x95\x5C";
    const Case cases[] = {
        {"shot", CHARSET_UTF8, false},
        {"pic/a.png", CHARSET_UTF8, false},
        {"pic\\deeper\\b", CHARSET_UTF8, false},
        {"a..b", CHARSET_UTF8, false},
        {"...", CHARSET_UTF8, false},
        {"", CHARSET_UTF8, false},
        {"..", CHARSET_UTF8, true},
        {"../x", CHARSET_UTF8, true},
        {"..\\x", CHARSET_UTF8, true},
        {"pic/../../x", CHARSET_UTF8, true},
        {"pic/..", CHARSET_UTF8, true},
        {"/tmp/x", CHARSET_UTF8, true},
        {"\\x", CHARSET_UTF8, true},
        {"C:\\x", CHARSET_UTF8, true},
        {"c:x", CHARSET_UTF8, true},
        {":alias\\x", CHARSET_UTF8, true},
        {":", CHARSET_UTF8, true},
        {"ab:c", CHARSET_UTF8, false},
        {hyo + "..", CHARSET_SHIFT_JIS, false},
        {"..\\" + hyo, CHARSET_SHIFT_JIS, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(leavesFolder(c.name, c.charset), c.leaves) << c.name;
}

} // namespace
