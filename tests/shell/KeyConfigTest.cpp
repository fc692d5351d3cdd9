/*
 * Checks the default key roles and how they are saved. The config holds a set of keys for each
 * role and keeps the wheel apart from them, as flags. Questions go through the current input, so a
 * CInput is made before a config is asked anything. The archive test writes a config to bytes,
 * compares them with hand-built words and reads them back into a config that starts with the
 * defaults.
 */
#include "core/CTolvaneKeyConfig.h"
#include "foundation/CSerializer.h"
#include "shell/CInput.h"

#include <gtest/gtest.h>

#include <vector>

using namespace tolvane;

namespace {

// The keys shared by roles 4, 10 and 13. Wheel keys are absent because the table checks them in
// columns of their own.
const std::set<int> ANY = {1, 2, 13, 16, 17, 27, 32, 38, 40, 65, 138, 139, 140, 143, 151, 152, 153, 154};

TEST(KeyConfig, DefaultTable)
{
    struct Row {
        int role;
        std::set<int> keys;
        bool wheelUp, wheelDown;
    };
    // Role 11 is ANY without the keys of role 0 (1, 13 and 138), and it leaves wheel down to role
    // 0 as well. A change to either role has to keep the two apart.
    const Row rows[] = {
        {0, {1, 13, 138}, false, true},
        {1, {2, 27, 139}, false, false},
        {2, {2, 27, 139}, false, false},
        {3, {32, 154}, false, false},
        {4, ANY, true, true},
        {5, {38, 151}, true, false},
        {6, {2, 27, 139}, false, false},
        {7, {38, 151}, true, false},
        {8, {40, 153}, false, true},
        {9, {65, 143}, false, false},
        {10, ANY, true, true},
        {11, {2, 16, 17, 27, 32, 38, 40, 65, 139, 140, 143, 151, 152, 153, 154}, true, false},
        {12, {16, 152}, false, false},
        {13, ANY, true, true},
        {14, {17, 140}, false, false},
        {15, {}, false, false},
        {16, {}, false, false},
    };
    CInput input(nullptr);
    CTolvaneKeyConfig config;
    for (const Row& r : rows) {
        EXPECT_EQ(config.getKeys()[r.role], r.keys) << "role " << r.role;
        input.setWheel(true);
        EXPECT_EQ(config.isDown(r.role), r.wheelUp) << "wheel up, role " << r.role;
        // Only a role that listens to the wheel uses up the notch, so without the reset it would
        // still be there for the next question.
        input.reset(); // a notch no role took
        input.setWheel(false);
        EXPECT_EQ(config.isDown(r.role), r.wheelDown) << "wheel down, role " << r.role;
        input.reset();
    }
}

TEST(KeyConfig, AltEnterNeverDecidesButAClickDoes)
{
    CInput input(nullptr);
    CTolvaneKeyConfig config;
    input.setKeyState(18, true);
    input.tapKey(13);
    input.update(1);
    EXPECT_FALSE(config.isDecide(0));
    input.tapKey(1);
    input.update(2);
    EXPECT_TRUE(config.isDecide(0)) << "Alt held, but a click is not Enter";
    EXPECT_FALSE(config.isDecide(15));
}

// Little-endian words as the archive writes them.
std::vector<uint8_t> words(std::initializer_list<uint32_t> values)
{
    // Lowest byte first whatever the host's byte order: 32 becomes 20 00 00 00.
    std::vector<uint8_t> out;
    for (uint32_t v : values)
        for (int i = 0; i < 4; ++i)
            out.push_back(static_cast<uint8_t>(v >> (8 * i)));
    return out;
}

std::vector<uint8_t> saved(const CTolvaneKeyConfig& config)
{
    CSerializer archive;
    archive.setSequential(true);
    config.save(archive);
    std::shared_ptr<CMemory> memory = archive.finish();
    return {memory->getData(), memory->getData() + memory->getSize()};
}

TEST(KeyConfig, ArchiveHoldsTheKeySetsOnly)
{
    CInput input(nullptr);
    CTolvaneKeyConfig config;
    // The defaults are removed so that the archive holds the two roles set here and nothing else.
    config.getKeys().clear();
    // Wheel key 136 turns into a flag and not a member of the set, so role 0 is saved with one
    // key, 32.
    config.assignKeys(0, {32, 136});
    config.assignKeys(3, {});
    // Count of roles, then each role, its count of keys and the keys.
    std::vector<uint8_t> expected = words({2, 0, 1, 32, 3, 0});
    std::vector<uint8_t> bytes = saved(config);
    // Guards the range below, which would run past the end of a shorter archive. Just the start is
    // compared; the archive may hold more.
    ASSERT_GE(bytes.size(), expected.size());
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + static_cast<long>(expected.size())), expected);

    CSerializer in;
    in.setSequential(true);
    auto memory = makeMemory(static_cast<uint32_t>(bytes.size()));
    std::copy(bytes.begin(), bytes.end(), memory->getData());
    ASSERT_FALSE(in.load(memory));
    in.setSequential(true);
    // Starts with the full default table; the size of 2 below shows that loading replaces the
    // roles and does not merge them.
    CTolvaneKeyConfig loaded;
    loaded.load(in);
    EXPECT_EQ(loaded.getKeys().size(), 2u);
    EXPECT_EQ(loaded.getKeys()[0], std::set<int>{32});
    // The wheel flags are not saved: role 0 answers wheel down again.
    input.setWheel(false);
    EXPECT_TRUE(loaded.isDecide(0));
    input.setWheel(true);
    EXPECT_FALSE(loaded.isDecide(0));
}

} // namespace
