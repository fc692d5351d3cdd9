/*
 * Checks the names, events and shared memory by which two programs reach each other, with the
 * creator and the opener both played inside one process. The creator makes an object under a name,
 * the opener finds it by the same name, and bytes or signals then pass between them until the
 * creator closes and the name goes. create, open and set return false on success, while wait
 * returns true when it got the signal.
 */
#include "platform/CNamedEvent.h"
#include "platform/CSharedMemory.h"
#include "platform/IpcNames.h"
#include "tests/platform/IpcTestObjects.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>

using namespace tolvane;
using namespace ipctest;

TEST(IpcNames, PosixNames)
{
    // An empty result means the name is refused. 251 characters still pass: with "sem." in front
    // they make 255, the most a directory entry holds on Linux, and 252 would make 256.
    struct Case {
        std::string name;
        std::string expected;
    } cases[] = {
        {"Tolvane_Debug_map", "/Tolvane_Debug_map"},
        {"", ""},
        {"a/b", ""},
        {std::string("a\0b", 3), ""},
        {std::string(251, 'x'), "/" + std::string(251, 'x')},
        {std::string(252, 'x'), ""}, // "sem." + name would not fit a directory entry
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.size());
        EXPECT_EQ(ipcObjectName(c.name), c.expected);
    }
}

TEST(NamedEvent, AutoResetWithoutCountingSets)
{
    std::string name = uniqueName("event");
    CNamedEvent creator, opener;
    ASSERT_FALSE(creator.create(name));
    ASSERT_FALSE(opener.open(name));

    EXPECT_FALSE(opener.wait(0)); // created not signalled
    EXPECT_FALSE(creator.set());
    EXPECT_FALSE(creator.set()); // a second set while signalled is the same signal
    EXPECT_TRUE(opener.wait(0));
    EXPECT_FALSE(opener.wait(0));

    // The signal is one state shared by both ends: after the opener's reset the creator finds
    // nothing to take.
    EXPECT_FALSE(opener.set());
    opener.reset();
    EXPECT_FALSE(creator.wait(0));
}

TEST(NamedEvent, BoundedWaitTimesOut)
{
    std::string name = uniqueName("event");
    CNamedEvent event;
    ASSERT_FALSE(event.create(name));
    auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(event.wait(50));
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(50));
    EXPECT_FALSE(event.set());
    EXPECT_TRUE(event.wait(5000)); // returns at once when signalled
}

TEST(NamedEvent, ClosedEventReportsFailure)
{
    CNamedEvent event;
    EXPECT_TRUE(event.set());
    // On a closed event wait gives the same false as a timeout, so the result of set is what shows
    // the failure.
    EXPECT_FALSE(event.wait(0));
    EXPECT_TRUE(event.open(uniqueName("missing")));
    EXPECT_FALSE(event.isOpen());
}

// The creator's objects are owner-only while they exist and gone after.
TEST(IpcObjects, CreatedOwnerOnlyAndRemovedWhenClosed)
{
    std::string name = uniqueName("objects");
    {
        CSharedMemory mapping;
        CNamedEvent event;
        ASSERT_FALSE(mapping.create(name, 100));
        ASSERT_FALSE(event.create(name));
        // permissions gives 0 for a missing file, so this also shows that the object exists.
        EXPECT_EQ(permissions(mappingPath(name)), 0600u);
        EXPECT_EQ(permissions(eventPath(name)), 0600u);
    }
    EXPECT_FALSE(exists(mappingPath(name)));
    EXPECT_FALSE(exists(eventPath(name)));
}

TEST(IpcObjects, OpenerSeesTheCreatorsBytesAndSize)
{
    std::string name = uniqueName("mapping");
    CSharedMemory creator, opener;
    ASSERT_FALSE(creator.create(name, 4096));
    std::memcpy(creator.data(), "hello", 5);
    ASSERT_FALSE(opener.open(name));
    EXPECT_EQ(opener.size(), 4096u);
    EXPECT_EQ(std::memcmp(opener.data(), "hello", 5), 0);
    opener.close();
    EXPECT_TRUE(exists(mappingPath(name))); // only the creator removes the name
}

// A peer that died leaves its objects behind; the next one takes the names
// over with fresh owner-only objects.
TEST(IpcObjects, CreateReplacesLeftovers)
{
    std::string name = uniqueName("leftover");
    // Declared before the objects, so it unlinks after they have closed, and also when a failed
    // ASSERT returns early.
    Cleanup cleanup{{mappingPath(name), eventPath(name)}};
    ASSERT_FALSE(makeMapping(name, 8, 0666));
    ASSERT_FALSE(makeEvent(name, 0666));

    CSharedMemory mapping;
    CNamedEvent event;
    ASSERT_FALSE(mapping.create(name, 64));
    ASSERT_FALSE(event.create(name));
    EXPECT_EQ(mapping.size(), 64u);
    EXPECT_EQ(permissions(mappingPath(name)), 0600u);
    EXPECT_EQ(permissions(eventPath(name)), 0600u);
}
