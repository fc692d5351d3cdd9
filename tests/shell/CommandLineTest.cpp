/*
 * Checks how parseCommandLine() fills a map: a word after / or - is a name that takes a following
 * plain word as its value, and other words are numbered from 0. Names keep their case, and a
 * repeated name keeps its last value.
 */
#include "shell/CommandLine.h"

#include <gtest/gtest.h>

using namespace tolvane;

namespace {

using Map = std::map<std::string, std::string>;

TEST(CommandLine, Table)
{
    struct Case {
        const char* text;
        Map expected;
    };
    const Case cases[] = {
        {"", {}},
        {"    ", {}},
        {"/p 1234", {{"p", "1234"}}},
        {"/s", {{"s", ""}}},
        {"-fsr game", {{"fsr", "game"}}},
        {"a b", {{"0", "a"}, {"1", "b"}}},
        {"/x \"hello world\" /y", {{"x", "hello world"}, {"y", ""}}},
        {"/x 'say \"hi\"'", {{"x", "say \"hi\""}}},
        {"/c:1234", {{"c:1234", ""}}},
        {"/x 1 /x 2", {{"x", "2"}}},
        {"/a /b", {{"a", ""}, {"b", ""}}},
        {"/a -b c", {{"a", ""}, {"b", "c"}}},
        {"-", {{"", ""}}},
        {"/a\tb c", {{"a\tb", "c"}}},
        {"it's", {{"0", "it's"}}},
        {"\"unclosed value", {{"0", "unclosed value"}}},
        {"/v   spaced   next", {{"v", "spaced"}, {"0", "next"}}},
        {"/S", {{"S", ""}}},
    };
    for (const Case& c : cases) {
        Map got;
        parseCommandLine(c.text, got);
        EXPECT_EQ(got, c.expected) << "text: [" << c.text << "]";
    }
}

// Parsing merges into the map: p is replaced and the unrelated entry stays.
TEST(CommandLine, AddsToWhatTheMapHolds)
{
    Map map{{"keep", "1"}, {"p", "old"}};
    parseCommandLine("/p new", map);
    EXPECT_EQ(map, (Map{{"keep", "1"}, {"p", "new"}}));
    // A null text changes nothing.
    parseCommandLine(nullptr, map);
    EXPECT_EQ(map.size(), 2u);
}

} // namespace
