/*
 * Starts four SDL parts together and expects driver names while they run, then an empty video
 * driver name once they are stopped.
 */
#include "platform/CSdlRuntime.h"

#include <gtest/gtest.h>

using namespace tolvane;

TEST(SdlRuntime, StartsHeadless)
{
    uint32_t all = CSdlRuntime::VIDEO | CSdlRuntime::AUDIO | CSdlRuntime::TIMER | CSdlRuntime::EVENTS;
    ASSERT_FALSE(CSdlRuntime::start(all)) << CSdlRuntime::lastError();
    EXPECT_FALSE(CSdlRuntime::videoDriver().empty());
    EXPECT_FALSE(CSdlRuntime::audioDriver().empty());
    CSdlRuntime::stop(all);
    EXPECT_EQ(CSdlRuntime::videoDriver(), "");
}
