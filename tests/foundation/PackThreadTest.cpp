/*
 * Two threads open and read the same archives at once, each through its own CTolvanePackFile, and
 * what they read is compared with maps filled before the threads start. The workers share those
 * maps, which they only read, and an atomic failure counter that is checked after both joins.
 */
#include "foundation/CTolvanePackFile.h"
#include "foundation/PackRegistry.h"

#include "PackFixtures.h"

#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <thread>

using namespace tolvane;
using namespace tolvane::testing_files;

namespace {

class PackThreadTest : public GameFolderTest {};

TEST_F(PackThreadTest, TwoThreadsOpenConcurrently)
{
    // Root with patches, nested volumes and misses, while one thread also
    // clears the cache now and then.
    Members rootMembers, patchMembers, nestedMembers;
    for (uint32_t i = 0; i < 40; ++i) {
        rootMembers["r" + std::to_string(i)] = pattern(100 + i * 37, i);
        // Covers r0, r3 and so on up to r39, 14 of the 40 names; for these expected() wants the
        // patch's content.
        if (i % 3 == 0)
            patchMembers["r" + std::to_string(i)] = pattern(50 + i, 1000 + i);
        nestedMembers["n" + std::to_string(i)] = pattern(200 + i, 2000 + i);
    }
    ASSERT_FALSE(writeArchive("root.pfs", 9, rootMembers));
    ASSERT_FALSE(writeArchive("root.pfs.001", 4, patchMembers));
    ASSERT_FALSE(writeArchive("nest.pfs", 7, nestedMembers));

    auto expected = [&](const std::string& name) -> std::string {
        // A nested name such as "nest\n5" loses its first five characters here and is looked up as
        // "n5".
        if (name[0] == 'n')
            return nestedMembers.at(name.substr(5));
        if (patchMembers.count(name))
            return patchMembers.at(name);
        return rootMembers.at(name);
    };
    std::atomic<int> failures{0};
    auto worker = [&](uint32_t seed, bool clears) {
        std::mt19937 random(seed);
        CTolvanePackFile file;
        for (int i = 0; i < 300; ++i) {
            const uint32_t k = random() % 40;
            const int kind = int(random() % 3);
            // True at steps 25, 75 and so on up to 275, so six clears per run.
            if (clears && i % 50 == 25)
                clearPackCache();
            if (kind == 2) {
                // open() returns true on failure, so a missing name that opens is the error.
                if (!file.open("gone\\x" + std::to_string(k)))
                    ++failures;
                continue;
            }
            const std::string name = kind == 0 ? "r" + std::to_string(k) : "nest\\n" + std::to_string(k);
            if (file.open(name) || readAll(file) != expected(name))
                ++failures;
        }
    };
    std::thread a(worker, 1, true);
    std::thread b(worker, 2, false);
    a.join();
    b.join();
    EXPECT_EQ(failures.load(), 0);
}

} // namespace
