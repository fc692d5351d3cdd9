// The system resolver polled without waiting: numeric addresses at once,
// "localhost" from the hosts file, and lookups dropped while they run.
#include "platform/CNameLookup.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using namespace tolvane;

namespace {

INameLookup::STATE pollUntilDone(CNameLookup& lookup, std::vector<NetAddress>& addresses, int& error)
{
    INameLookup::STATE state = INameLookup::LOOKUP_PENDING;
    std::vector<NetPollEntry> none;
    // The limit keeps a resolver that never answers from hanging the test. After 20000 polls the
    // state is still LOOKUP_PENDING, and the caller's comparison with LOOKUP_DONE fails.
    for (int i = 0; i < 20000 && state == INameLookup::LOOKUP_PENDING; ++i) {
        state = lookup.poll(addresses, error);
        if (state == INameLookup::LOOKUP_PENDING)
            netPoll(none, 1);
    }
    return state;
}

} // namespace

TEST(NameLookup, NumericAddressesNeedNoResolver)
{
    for (const char* host : {"127.0.0.1", "::1"}) {
        SCOPED_TRACE(host);
        CNameLookup lookup;
        ASSERT_EQ(lookup.start(host, 8080), 0);
        std::vector<NetAddress> addresses;
        int error = -1;
        // One poll straight after start must already give the answer. Waiting through
        // pollUntilDone here would hide a numeric address that was sent to the resolver.
        ASSERT_EQ(lookup.poll(addresses, error), INameLookup::LOOKUP_DONE);
        ASSERT_EQ(addresses.size(), 1u);
        EXPECT_EQ(addresses[0].getPort(), 8080);
        // Brackets around the IPv6 address keep its colons apart from the one before the port.
        EXPECT_EQ(addresses[0].toText(), std::string(host) == "::1" ? "[::1]:8080" : "127.0.0.1:8080");
    }
}

TEST(NameLookup, LocalhostResolvesToALoopbackAddress)
{
    CNameLookup lookup;
    ASSERT_EQ(lookup.start("localhost", 80), 0);
    std::vector<NetAddress> addresses;
    int error = 0;
    ASSERT_EQ(pollUntilDone(lookup, addresses, error), INameLookup::LOOKUP_DONE);
    // The answer may hold IPv4 and IPv6 addresses in either order, so one loopback entry among
    // them is enough.
    bool loopback = false;
    for (const NetAddress& a : addresses)
        loopback = loopback || a.toText() == "127.0.0.1:80" || a.toText() == "[::1]:80";
    EXPECT_TRUE(loopback);
}

TEST(NameLookup, ALookupDroppedWhileItRunsIsSafe)
{
    for (int i = 0; i < 50; ++i) {
        // The lookup ends with each pass and is never polled, so its destructor has to cope with a
        // request that may still be running.
        CNameLookup lookup;
        ASSERT_EQ(lookup.start("localhost", 80 + i), 0);
    }
    // A later one sweeps up what the dropped ones left.
    CNameLookup last;
    ASSERT_EQ(last.start("localhost", 80), 0);
    std::vector<NetAddress> addresses;
    int error = 0;
    EXPECT_EQ(pollUntilDone(last, addresses, error), INameLookup::LOOKUP_DONE);
}

TEST(NameLookup, PollingBeforeStartingFails)
{
    CNameLookup lookup;
    std::vector<NetAddress> addresses;
    int error = 0;
    EXPECT_EQ(lookup.poll(addresses, error), INameLookup::LOOKUP_FAILED);
}
