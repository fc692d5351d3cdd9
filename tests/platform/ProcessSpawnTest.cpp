// Programs started without a shell: the words of a parameter text, exit
// codes with and without waiting, and what cannot be started.

#include "platform/ProcessSpawn.h"

#include <gtest/gtest.h>

#include <chrono>

using namespace tolvane;

namespace {

TEST(ProcessSpawn, ParameterTextSplitsIntoWords)
{
    // Quotes group words and vanish, even in the middle of a word. An empty pair still gives one
    // word, and an open quote runs to the end.
    struct {
        const char* text;
        std::vector<std::string> words;
    } cases[] = {
        {"", {}},
        {"   ", {}},
        {"-c 'exit 3'", {"-c", "exit 3"}},
        {"a  b\tc", {"a", "b", "c"}},
        {"\"two words\" x", {"two words", "x"}},
        // One kind of quote inside the other stays as it is.
        {"\"it's\" 'say \"hi\"'", {"it's", "say \"hi\""}},
        {"''", {""}},
        {"pre\"fix suf\"fix", {"prefix suffix"}},
        {"$(rm -rf x); echo", {"$(rm", "-rf", "x);", "echo"}},
        {"'unclosed quote", {"unclosed quote"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(splitArguments(c.text), c.words) << c.text;
}

TEST(ProcessSpawn, WaitingGivesTheExitCode)
{
    // The first word is the program, found through PATH when it has no slash. A signal is reported
    // as 128 plus its number, here 143.
    struct {
        std::vector<std::string> arguments;
        int32_t code;
    } cases[] = {
        {{"sh", "-c", "exit 3"}, 3},
        {{"true"}, 0},
        {{"false"}, 1},
        {{"sh", "-c", "kill -TERM $$"}, 128 + 15},
    };
    for (const auto& c : cases) {
        // Starting from -1 shows that a code of 0 was really written.
        int32_t code = -1;
        EXPECT_FALSE(spawnProcess(c.arguments, true, code)) << c.arguments[0];
        EXPECT_EQ(code, c.code) << c.arguments.back();
    }
}

TEST(ProcessSpawn, NotWaitingReportsStillActiveWhileItRuns)
{
    int32_t code = -1;
    auto started = std::chrono::steady_clock::now();
    EXPECT_FALSE(spawnProcess({"sleep", "3"}, false, code));
    EXPECT_EQ(code, PROCESS_STILL_ACTIVE);
    // Waiting for the sleep would break this limit.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(3));
}

TEST(ProcessSpawn, NothingStartedIsAFailureWithCodeZero)
{
    // The first element names its type so that the compiler can work out the list; the second is a
    // single empty word, not an empty list.
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{}, {""}, {"no-such-program-anywhere"}, {"/no/such/path/x"}}) {
        int32_t code = -1;
        EXPECT_TRUE(spawnProcess(arguments, true, code));
        // A successful program also gives 0, so only the return value tells a failed start apart.
        EXPECT_EQ(code, 0);
    }
}

} // namespace
