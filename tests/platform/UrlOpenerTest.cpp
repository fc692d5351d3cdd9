// Names the opener would take for options or cut short are refused before
// any process starts (a PATH without the opener shows that none is tried).

#include "platform/UrlOpener.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

using namespace tolvane;

TEST(UrlOpener, RefusesOptionsEmptyNamesAndEmbeddedZeros)
{
    const std::string cases[] = {"", "-", "--help", "-a https://example.com/", std::string("https://x\0--y", 13)};
    for (const std::string& url : cases) {
        SCOPED_TRACE(url);
        EXPECT_TRUE(openUrl(url));
    }
}

TEST(UrlOpener, AMissingOpenerIsAFailure)
{
    const char* saved = std::getenv("PATH");
    std::string previous = saved ? saved : "";
    setenv("PATH", "/nonexistent-tolvane-path", 1);
    EXPECT_TRUE(openUrl("https://example.com/"));
    setenv("PATH", previous.c_str(), 1);
}
