/*
 * Checks that number reading gives the results of a 32-bit long, whatever the width of long in the
 * build under test. Fixed tables and single cases cover clamping, wrapping, prefixes, bases and
 * null input. Where a reference program is configured, its output is read in step with the shared
 * case list, so both sides must walk NumberCases.inc in the same order.
 */
#include "platform/Numbers.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

using namespace tolvane;

namespace {

const char* const kCases[] = {
#include "NumberCases.inc"
};

// A minus sign wraps the unsigned result: "-2147483649" gives 4294967296 - 2147483649 =
// 2147483647, while a magnitude above 32 bits gives 0xFFFFFFFF.
struct Expected {
    const char* input;
    int32_t strtol10;
    uint32_t strtoul10;
    // Digits past the overflow still count, as do leading blanks: " \t\n42" uses 3 + 2 = 5.
    // Without a digit nothing is used, not even the sign.
    int used; // characters used by both base-10 reads
};

// What a C library with a 32-bit long gives; the headline cases of the
// engine's scenario and save numbers.
const Expected kTable[] = {
    {"4294967295", 2147483647, 0xFFFFFFFFu, 10},
    {"4294967296", 2147483647, 0xFFFFFFFFu, 10},
    {"2147483648", 2147483647, 2147483648u, 10},
    {"-2147483648", INT32_MIN, 2147483648u, 11},
    {"-2147483649", INT32_MIN, 2147483647u, 11},
    {"-1", -1, 0xFFFFFFFFu, 2},
    {"-4294967296", INT32_MIN, 0xFFFFFFFFu, 11},
    {"12abc", 12, 12u, 2},
    {"", 0, 0u, 0},
    {"abc", 0, 0u, 0},
    {"-", 0, 0u, 0},
    {"- 5", 0, 0u, 0},
    {" \t\n42", 42, 42u, 5},
    {"3.9", 3, 3u, 1},
};

TEST(Numbers, TableOfThirtyTwoBitResults)
{
    for (const Expected& e : kTable) {
        SCOPED_TRACE(e.input);
        const char* end = nullptr;
        EXPECT_EQ(strtol32(e.input, &end), e.strtol10);
        EXPECT_EQ(end - e.input, e.used);
        EXPECT_EQ(strtoul32(e.input, &end), e.strtoul10);
        EXPECT_EQ(end - e.input, e.used);
        EXPECT_EQ(atol32(e.input), e.strtol10);
    }
}

TEST(Numbers, BasePrefixes)
{
    const char* end = nullptr;
    EXPECT_EQ(strtol32("0x10", &end, 0), 16);
    EXPECT_EQ(strtol32("010", &end, 0), 8);
    EXPECT_EQ(strtol32("0x", &end, 0), 0);
    EXPECT_EQ(*end, 'x'); // the "0" alone is the number
    EXPECT_EQ(strtoul32("ffffffff", &end, 16), 0xFFFFFFFFu);
    // This is 2 to the power 32, one more than fits, so the result stays at the maximum.
    EXPECT_EQ(strtoul32("100000000", &end, 16), 0xFFFFFFFFu);
    EXPECT_EQ(strtol32("zz", &end, 36), 35 * 36 + 35);
    EXPECT_EQ(strtol32("5", &end, 1), 0); // invalid base converts nothing
}

TEST(Numbers, NullInputConvertsNothing)
{
    // The start value is neither null nor readable. It is only compared, and shows that the call
    // really stores null.
    const char* end = reinterpret_cast<const char*>(1);
    EXPECT_EQ(strtol32(nullptr, &end), 0);
    EXPECT_EQ(end, nullptr);
    EXPECT_EQ(atol32(nullptr), 0);
}

#ifdef TOLVANE_NUMBERS32_REFERENCE
TEST(Numbers, AgreesWithThirtyTwoBitCLibrary)
{
    // The deleter closes the pipe even when an ASSERT leaves the test early.
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(TOLVANE_NUMBERS32_REFERENCE, "r"), pclose);
    ASSERT_TRUE(pipe);
    char line[512];
    for (const char* s : kCases) {
        SCOPED_TRACE(std::string("input \"") + s + "\"");
        // Each case takes exactly one line; a missing line stops the test before later cases are
        // compared with the wrong output.
        ASSERT_TRUE(fgets(line, sizeof line, pipe.get()));
        std::istringstream in(line);
        long long a, c, atolValue;
        unsigned long long b, d;
        int ea, eb, ec, ed;
        in >> a >> ea >> b >> eb >> atolValue >> c >> ec >> d >> ed;
        const char* end = nullptr;
        EXPECT_EQ(strtol32(s, &end, 10), a);
        EXPECT_EQ(end - s, ea);
        EXPECT_EQ(strtoul32(s, &end, 10), b);
        EXPECT_EQ(end - s, eb);
        EXPECT_EQ(atol32(s), atolValue);
        EXPECT_EQ(strtol32(s, &end, 0), c);
        EXPECT_EQ(end - s, ec);
        EXPECT_EQ(strtoul32(s, &end, 16), d);
        EXPECT_EQ(end - s, ed);
    }
}
#endif

} // namespace
