// A writer killed at any moment leaves a save that loads whole: either the
// state it wrote last or the one before, never a torn file.

#include "tests/save/SaveSupport.h"

#include "core/script/CTolvaneVariables.h"

#include <gtest/gtest.h>

#include <csignal>
#include <random>
#include <sys/wait.h>
#include <unistd.h>

using namespace savetest;

namespace {

// The two states told apart by a marker and a payload of a size of its own.
void setState(CTolvaneVariables& v, int which)
{
    v.setString("state", which ? "B" : "A");
    v.setString("payload", std::string(which ? 7000 : 3000, which ? 'b' : 'a'));
}

// Saves the two states in turn until it is killed, one byte on the pipe
// after each finished save.
[[noreturn]] void writeForever(SaveFixture& f, int pipe)
{
    for (int which = 0;; which ^= 1) {
        setState(f.vars(), which);
        f.data().save(false, false, "slot.dat");
        char done = 1;
        if (::write(pipe, &done, 1) != 1)
            ::_exit(2);
    }
}

TEST(SaveKill, AKilledWriterLeavesOneOfTheTwoStates)
{
    SaveFixture f;
    setState(f.vars(), 0);
    f.data().save(false, false, "slot.dat");
    std::mt19937 random(12345);
    for (int round = 0; round < 1000; ++round) {
        int pipes[2];
        ASSERT_EQ(::pipe(pipes), 0);
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(pipes[0]);
            writeForever(f, pipes[1]);
        }
        ::close(pipes[1]);
        // Let it finish up to three saves, then kill it somewhere in the next.
        const int saves = static_cast<int>(random() % 3);
        char done;
        for (int i = 0; i < saves; ++i)
            ASSERT_EQ(::read(pipes[0], &done, 1), 1);
        volatile uint32_t sink = 0;
        for (uint32_t spin = random() % 100000; spin > 0; --spin)
            sink = sink + spin;
        ::kill(child, SIGKILL);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ::close(pipes[0]);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the writer stopped by itself";

        f.vars().setString("state", "none");
        f.vars().setString("payload", "");
        ASSERT_FALSE(f.data().load("slot.dat", false)) << "round " << round;
        const std::string state = f.vars().getString("state");
        ASSERT_TRUE(state == "A" || state == "B") << "round " << round;
        const int which = state == "B";
        ASSERT_EQ(f.vars().getString("payload"), std::string(which ? 7000 : 3000, which ? 'b' : 'a'));
    }
}

} // namespace
