/*
 * Checks how decoded pictures pass from the decode thread to the window, by calling the queue from
 * a single thread with made-up clock values. Pictures go in with a due time and come out oldest
 * first, numbered from 1 in the order they were pushed. One that is behind by more than the bound
 * is dropped once a newer one waits or its place is needed. The buffers of dropped and returned
 * pictures go back to a small stock that feeds the next ones.
 */
#include "platform/CMovieDecoderQueue.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace tolvane;

namespace {

// One step of the hand-over between the decode thread and the window, on a
// scripted engine clock: a picture due at 'at' goes in, the window takes at
// 'at' (expecting that picture's number, 0 for none), or the decode thread
// asks whether one can go in.
struct Step {
    enum Kind { push, take, canPush } kind;
    uint32_t at;
    // For take this is the sequence number, for canPush any value but 0 means yes, and push
    // ignores it. Numbers start at 1, which leaves 0 free for none.
    uint64_t expect;
};

struct Script {
    const char* name;
    size_t places;
    uint32_t behindMs;
    std::vector<Step> steps;
    uint64_t dropped;
};

TEST(MovieDecoderQueue, HandOverRule)
{
    using S = Step;
    // Behind means strictly more than the bound: a picture due at 1000 with 50 ms still holds its
    // place at 1050 and loses it at 1051. At 1060 the first is 60 late and goes, while the second,
    // due at 1016, is 44 late and is shown. Across the wrap, from 0xFFFFFFF0 to 0x10 is 32 ms,
    // within the bound, and to 0x40 is 80 ms, beyond it.
    const std::vector<Script> scripts = {
        {"two due in one frame are both shown, in order", 4, 50,
         {{S::push, 1000, 0}, {S::push, 1016, 0}, {S::take, 1020, 1}, {S::take, 1036, 2}, {S::take, 1050, 0}}, 0},
        {"a window late within the bound loses nothing", 4, 50,
         {{S::push, 1000, 0}, {S::push, 1016, 0}, {S::push, 1033, 0}, {S::take, 1050, 1}, {S::take, 1051, 2},
          {S::take, 1052, 3}, {S::take, 1053, 0}},
         0},
        {"a picture behind by more than the bound goes when a newer one waits", 4, 50,
         {{S::push, 1000, 0}, {S::push, 1016, 0}, {S::push, 1033, 0}, {S::take, 1060, 2}, {S::take, 1061, 3}}, 1},
        {"every picture behind but the newest goes", 4, 50,
         {{S::push, 1000, 0}, {S::push, 1016, 0}, {S::push, 1033, 0}, {S::take, 1200, 3}, {S::take, 1201, 0}}, 2},
        {"a lone picture is shown however late", 4, 50, {{S::push, 1000, 0}, {S::take, 1500, 1}}, 0},
        {"full places take no more until the oldest is behind", 2, 50,
         {{S::push, 1000, 0}, {S::push, 1016, 0}, {S::canPush, 1040, 0}, {S::canPush, 1050, 0},
          {S::canPush, 1051, 1}, {S::push, 1051, 0}, {S::take, 1052, 2}, {S::take, 1053, 3}},
         1},
        {"room is there again once one is taken", 2, 50,
         {{S::push, 1000, 0}, {S::push, 1016, 0}, {S::canPush, 1020, 0}, {S::take, 1020, 1},
          {S::canPush, 1020, 1}},
         0},
        {"the engine clock wraps around", 4, 50,
         {{S::push, 0xFFFFFFF0u, 0}, {S::push, 0x00000002u, 0}, {S::take, 0x00000010u, 1},
          {S::take, 0x00000011u, 2}},
         0},
        {"across the wrap a picture is behind too", 4, 50,
         {{S::push, 0xFFFFFFF0u, 0}, {S::push, 0x00000030u, 0}, {S::take, 0x00000040u, 2}}, 1},
    };
    for (const Script& script : scripts) {
        SCOPED_TRACE(script.name);
        // A new queue for each script, so that sequence numbers and the dropped count start
        // afresh.
        CMovieDecoderQueue queue(script.places, script.behindMs);
        for (size_t i = 0; i < script.steps.size(); ++i) {
            const Step& step = script.steps[i];
            SCOPED_TRACE("step " + std::to_string(i));
            if (step.kind == Step::push) {
                CMovieDecoderQueue::Picture picture;
                picture.dueAt = step.at;
                picture.queuedAt = step.at;
                queue.push(std::move(picture));
            } else if (step.kind == Step::take) {
                CMovieDecoderQueue::Picture picture;
                const bool taken = queue.take(step.at, picture);
                EXPECT_EQ(taken, step.expect != 0);
                if (taken) {
                    EXPECT_EQ(picture.sequence, step.expect);
                }
            } else {
                EXPECT_EQ(queue.canPush(step.at), step.expect != 0);
            }
        }
        EXPECT_EQ(queue.getDropped(), script.dropped);
    }
}

// The end: pictures nobody takes go once they are behind.
TEST(MovieDecoderQueue, NobodyTakesTheLastPictures)
{
    CMovieDecoderQueue queue(4, 50);
    for (uint32_t at : {1000u, 1016u}) {
        CMovieDecoderQueue::Picture picture;
        picture.dueAt = at;
        queue.push(std::move(picture));
    }
    EXPECT_FALSE(queue.isOldestBehind(1050));
    EXPECT_TRUE(queue.isOldestBehind(1051));
    // dropAll does not ask for lateness: the picture due at 1016 goes as well, and both count as
    // dropped. An empty queue then has no oldest picture, so nothing is behind even at 2000.
    queue.dropAll();
    EXPECT_TRUE(queue.empty());
    EXPECT_FALSE(queue.isOldestBehind(2000));
    EXPECT_EQ(queue.getDropped(), 2u);
    EXPECT_EQ(queue.getPushed(), 2u);
}

// Buffers go round: the one handed back, and those of dropped pictures, take
// the next pictures; only a few are kept.
TEST(MovieDecoderQueue, BuffersAreUsedAgain)
{
    CMovieDecoderQueue queue(2, 50);
    EXPECT_TRUE(queue.spare().empty());
    std::vector<uint8_t> handed(64, 7);
    // Moving a vector keeps its storage, so an equal data pointer later proves that the same
    // buffer came back and not a copy.
    const uint8_t* data = handed.data();
    queue.recycle(std::move(handed));
    std::vector<uint8_t> again = queue.spare();
    EXPECT_EQ(again.data(), data);
    EXPECT_TRUE(queue.spare().empty());

    CMovieDecoderQueue::Picture picture;
    picture.bgra.assign(16, 1);
    const uint8_t* dropped = picture.bgra.data();
    picture.dueAt = 0;
    queue.push(std::move(picture));
    // With the first picture these make three pushes into two places; the last one drops the
    // oldest, whose buffer spare then hands out.
    for (uint32_t at : {10u, 20u}) {
        CMovieDecoderQueue::Picture next;
        next.dueAt = at;
        queue.push(std::move(next));
    }
    EXPECT_EQ(queue.getDropped(), 1u);
    EXPECT_EQ(queue.spare().data(), dropped);

    for (int i = 0; i < 10; ++i)
        queue.recycle(std::vector<uint8_t>(8));
    int kept = 0;
    // Each call takes one buffer out of the stock, so the loop ends when spare has none left and
    // gives an empty vector. Of the ten handed in, three were kept.
    while (!queue.spare().empty())
        ++kept;
    EXPECT_EQ(kept, 3);
}

} // namespace
