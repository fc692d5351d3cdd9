// anime: frame animations built by init, add and end, their records for a
// slot load, and the failures that change and record nothing.

#include "tests/core/tags/StageTagSupport.h"

#include "graphics/CAnimationLayer.h"

#include <gtest/gtest.h>

using namespace tagtest;

namespace {

// One text covers a file that is missing and one of an unsuitable kind, so a test that finds it
// knows an image was refused but not for which of the two reasons.
const char FILE_MESSAGE[] = "指定されたファイルは見つからないか、非対応形式です。";

bool has(const std::string& output, const std::string& text)
{
    return output.find(text) != std::string::npos;
}

// Both colour images and the mask are 10 by 6. The two colours tell the frames apart, and the mask
// is the only image in an alpha format, which lets a test offer a colour image as a wrong mask.
struct AnimationFixture : StageFixture {
    AnimationFixture()
    {
        first = writeImage("a.png", 10, 6, ISurface::FORMAT_RGB32, 0xFF0000FF);
        second = writeImage("b.png", 10, 6, ISurface::FORMAT_RGB32, 0xFF00FF00);
        mask = writeImage("m.png", 10, 6, ISurface::FORMAT_ALPHA8, 0x80);
    }
    // Null comes back both when there is no such layer and when its back page is something other
    // than an animation. A test that must tell these cases apart has to check layer(id) as well.
    std::shared_ptr<CAnimationLayer> animation(const std::string& id)
    {
        auto node = layer(id);
        return node ? std::dynamic_pointer_cast<CAnimationLayer>(node->getBackPage()) : nullptr;
    }
    // "time:file colour" of every frame, "time:end" for the end mark.
    std::vector<std::string> frames(const std::string& id)
    {
        std::vector<std::string> out;
        // An id without an animation gives an empty list, so comparing with a filled list also
        // proves that the animation exists.
        if (auto a = animation(id)) {
            for (auto& [time, frame] : a->getFrames()) {
                // The end mark is known by not being an ILayer. A null entry would read as an end
                // mark too, because dynamic_cast of null gives null.
                auto* frameLayer = dynamic_cast<ILayer*>(frame.get());
                if (!frameLayer) {
                    out.push_back(std::to_string(time) + ":end");
                    continue;
                }
                auto image = frameLayer->getSurface();
                // The mask drops the top byte, so a pixel of 0xFF0000FF in the frame at 0 reads as
                // "0:255". A frame without an image reads as "none".
                out.push_back(std::to_string(time) + ":" +
                              (image ? std::to_string(uint32_t(image->getPixel({0, 0})) & 0xFFFFFF) : "none"));
            }
        }
        return out;
    }
    std::vector<std::string> recorded(const std::string& id)
    {
        std::vector<std::string> out;
        // An id that was never recorded and one with an empty list both give an empty result here.
        // Tests that must show there is no entry at all ask records().count instead.
        for (const CScriptBlock& block : records()[id])
            out.push_back(block.getName() + " " + block.getAttribute("mode"));
        return out;
    }
    // Tells how many others hold the image. Looking it up takes a bind of its own, which is
    // subtracted from the count and then given back, so an image nobody uses gives 0 and asking
    // leaves the count as it was.
    int binds(const std::string& file)
    {
        auto image = core->stage->surfaceManager->getSurface(file);
        int count = core->stage->surfaceManager->getBindCount(image) - 1;
        core->stage->surfaceManager->releaseBySurface(image);
        return count;
    }
    std::string first, second, mask;
};

// Decimal text in the form frames() writes: 0x0000FF is "255" and 0x00FF00 is "65280".
const std::string BLUE = std::to_string(0x0000FF);
const std::string GREEN = std::to_string(0x00FF00);

TEST(AnimationTags, InitAddAndEndBuildTheAnimationAndItsRecord)
{
    AnimationFixture f;
    // The init tag carries no time, and its image becomes the frame at 0.
    f.tag("anime", {{"id", "anim"}, {"mode", "init"}, {"file", f.first}, {"loop", "2"}});
    f.tag("anime", {{"id", "anim"}, {"mode", "add"}, {"file", f.second}, {"time", "100"}});
    f.tag("anime", {{"id", "anim"}, {"mode", "end"}, {"time", "200"}});
    EXPECT_EQ(f.takeOutput(), "");
    ASSERT_TRUE(f.animation("anim"));
    EXPECT_EQ(f.frames("anim"), (std::vector<std::string>{"0:" + BLUE, "100:" + GREEN, "200:end"}));
    EXPECT_EQ(f.animation("anim")->getLoopCount(), 2);
    EXPECT_EQ(f.recorded("anim"), (std::vector<std::string>{"anime init", "anime add", "anime end"}));

    // The frames sit at their image's centre.
    auto* frame = dynamic_cast<ILayer*>(f.animation("anim")->getFrames()[100].get());
    ASSERT_NE(frame, nullptr);
    // Half of the 10 by 6 image gives 5 and 3.
    EXPECT_FLOAT_EQ(frame->getAnchorX(), 5);
    EXPECT_FLOAT_EQ(frame->getAnchorY(), 3);

    // A second init starts over, in the tree and in the record.
    f.tag("anime", {{"id", "anim"}, {"mode", "init"}, {"file", f.second}});
    EXPECT_EQ(f.frames("anim"), std::vector<std::string>{"0:" + GREEN});
    // The second init names no loop, so the count falls back to -1 instead of keeping the 2 of the
    // first.
    EXPECT_EQ(f.animation("anim")->getLoopCount(), -1);
    EXPECT_EQ(f.recorded("anim"), std::vector<std::string>{"anime init"});
    EXPECT_EQ(f.binds(f.first), 0) << "the old animation gave its images back";

    // Replayed: built, not recorded.
    f.tag("anime", {{"id", "anim"}, {"mode", "add"}, {"file", f.first}, {"time", "50"}}, true);
    EXPECT_EQ(f.frames("anim"), (std::vector<std::string>{"0:" + GREEN, "50:" + BLUE}));
    // Still the one init block: the replayed add reached the frames above but not the record.
    EXPECT_EQ(f.recorded("anim").size(), 1u);
}

TEST(AnimationTags, TheRecordRebuildsTheAnimation)
{
    AnimationFixture f;
    f.tag("anime", {{"id", "anim"}, {"mode", "init"}, {"file", f.first}, {"loop", "3"}});
    f.tag("anime", {{"id", "anim"}, {"mode", "add"}, {"file", f.second}, {"time", "100"}, {"left", "4"}});
    f.tag("anime", {{"id", "anim"}, {"mode", "end"}, {"time", "200"}});
    // Both the frames and the blocks are copied before the layer is deleted, so the comparison
    // does not depend on what the deletion leaves behind.
    std::vector<std::string> built = f.frames("anim");
    // As a load does: the layer goes, the blocks run again with the replay flag.
    CSaveData::BlockList blocks = f.records()["anim"];
    f.tag("lydel", {{"id", "anim"}}, true);
    ASSERT_FALSE(f.layer("anim"));
    for (CScriptBlock& block : blocks)
        f.core->executeTag(true, block);
    EXPECT_EQ(f.frames("anim"), built);
    EXPECT_EQ(f.animation("anim")->getLoopCount(), 3);
    auto* frame = dynamic_cast<ILayer*>(f.animation("anim")->getFrames()[100].get());
    ASSERT_NE(frame, nullptr);
    EXPECT_FLOAT_EQ(frame->getLeft(), 4);
    // Three blocks before, three after. Had the replay recorded its tags again there would be
    // more, and had the replayed lydel dropped the record there would be none.
    EXPECT_EQ(f.records()["anim"].size(), 3u);
}

TEST(AnimationTags, LayerPropertiesGoToTheFrame)
{
    AnimationFixture f;
    // Alpha is given on a scale to 255 and kept as a fraction: 51 / 255 = 0.2.
    f.tag("anime", {{"id", "anim"}, {"mode", "init"}, {"file", f.first}, {"left", "10"}, {"alpha", "51"}});
    auto* frame = dynamic_cast<ILayer*>(f.animation("anim")->getFrames()[0].get());
    ASSERT_NE(frame, nullptr);
    EXPECT_FLOAT_EQ(frame->getLeft(), 10);
    EXPECT_FLOAT_EQ(frame->getAlpha(), 0.2f);
    // The layer and the animation inside it both stay at 0. If either took the value too, the
    // frame would be moved by 10 more than asked.
    EXPECT_FLOAT_EQ(f.layer("anim")->getLeft(), 0);
    EXPECT_FLOAT_EQ(f.animation("anim")->getLeft(), 0);
}

TEST(AnimationTags, MissingImagesChangeAndRecordNothing)
{
    AnimationFixture f;
    f.tag("anime", {{"id", "anim"}, {"mode", "init"}, {"file", f.first}});
    // In order: an add whose file is missing, an add without a file, an add whose mask is missing,
    // an add whose mask is a colour image, then an init with a missing file and one with a missing
    // mask. The two init cases matter most, since an init normally throws the old animation away
    // and here must not.
    const std::vector<std::vector<std::pair<std::string, std::string>>> failing = {
        {{"mode", "add"}, {"file", "missing.png"}, {"time", "100"}},
        {{"mode", "add"}, {"time", "100"}},
        {{"mode", "add"}, {"file", f.second}, {"mask", "missing.png"}, {"time", "100"}},
        {{"mode", "add"}, {"file", f.second}, {"mask", f.first}, {"time", "100"}},
        {{"mode", "init"}, {"file", "missing.png"}},
        {{"mode", "init"}, {"file", f.second}, {"mask", "missing.png"}},
    };
    for (const auto& attributes : failing) {
        CScriptBlock block = makeBlock("anime", {{"id", "anim"}});
        for (const auto& [key, value] : attributes)
            block.setAttribute(key, value);
        SCOPED_TRACE(block.toTagText());
        f.core->executeTag(false, block);
        EXPECT_TRUE(has(f.takeOutput(), FILE_MESSAGE));
        // The cases share one animation and run one after another, so each must leave exactly the
        // state the first init made: one blue frame at 0 and one record.
        EXPECT_EQ(f.frames("anim"), std::vector<std::string>{"0:" + BLUE});
        EXPECT_EQ(f.recorded("anim"), std::vector<std::string>{"anime init"});
    }
    EXPECT_EQ(f.binds(f.second), 0) << "refused images are given back";
    // The one bind belongs to the frame at 0. Offering the same image as a mask in the fourth case
    // must leave no second one.
    EXPECT_EQ(f.binds(f.first), 1);

    // With a proper mask the frame takes it.
    f.tag("anime", {{"id", "anim"}, {"mode", "add"}, {"file", f.second}, {"mask", f.mask}, {"time", "100"}});
    auto* frame = dynamic_cast<ILayer*>(f.animation("anim")->getFrames()[100].get());
    ASSERT_NE(frame, nullptr);
    ASSERT_TRUE(frame->getMaskSurface());
    EXPECT_EQ(f.takeOutput(), "");
}

TEST(AnimationTags, EntriesAtTimeZeroChangeNothingButAreRecorded)
{
    AnimationFixture f;
    f.tag("anime", {{"id", "anim"}, {"mode", "init"}, {"file", f.first}});
    // Without a time the add counts as time 0, like the tag after it that says so. That place is
    // taken by the frame from init, which stays.
    f.tag("anime", {{"id", "anim"}, {"mode", "add"}, {"file", f.second}});
    f.tag("anime", {{"id", "anim"}, {"mode", "add"}, {"file", f.second}, {"time", "0"}});
    f.tag("anime", {{"id", "anim"}, {"mode", "end"}});
    EXPECT_EQ(f.takeOutput(), "");
    // The end without a time leaves no mark either, so the list holds a single entry.
    EXPECT_EQ(f.frames("anim"), std::vector<std::string>{"0:" + BLUE});
    EXPECT_EQ(f.recorded("anim"), (std::vector<std::string>{"anime init", "anime add", "anime add", "anime end"}));
    EXPECT_EQ(f.binds(f.second), 0) << "frames that did not land gave their images back";
    // A frame at a time already taken replaces the old one, which gives its
    // image back.
    f.tag("anime", {{"id", "anim"}, {"mode", "add"}, {"file", f.second}, {"time", "100"}});
    // Unlike at time 0, the later frame wins here: the entry at 100 goes from green to blue.
    f.tag("anime", {{"id", "anim"}, {"mode", "add"}, {"file", f.first}, {"time", "100"}});
    EXPECT_EQ(f.frames("anim"), (std::vector<std::string>{"0:" + BLUE, "100:" + BLUE}));
    EXPECT_EQ(f.binds(f.second), 0);
}

TEST(AnimationTags, BadModesAndMissingAnimations)
{
    AnimationFixture f;
    // An unknown mode and a missing one get the same message, and both are turned down before a
    // layer or a record comes into being.
    f.tag("anime", {{"id", "anim"}, {"mode", "start"}, {"file", f.first}});
    EXPECT_TRUE(has(f.takeOutput(), "modeパラメータが不正です。"));
    f.tag("anime", {{"id", "anim"}, {"file", f.first}});
    EXPECT_TRUE(has(f.takeOutput(), "modeパラメータが不正です。"));
    EXPECT_FALSE(f.layer("anim"));
    EXPECT_EQ(f.records().count("anim"), 0u);

    f.tag("anime", {{"id", "anim"}, {"mode", "add"}, {"file", f.first}, {"time", "100"}});
    EXPECT_TRUE(has(f.takeOutput(), "指定されたアニメーションが見つかりません。"));
    // This layer exists but shows a plain image, so the end tag below must fail just as it would
    // for an unknown id.
    f.tag("lyc", {{"id", "plain"}, {"file", f.second}});
    f.tag("anime", {{"id", "plain"}, {"mode", "end"}, {"time", "100"}});
    EXPECT_TRUE(has(f.takeOutput(), "指定されたアニメーションが見つかりません。"));
    EXPECT_EQ(f.records().count("anim"), 0u);
    // The single block comes from lyc. The failed end has added nothing to it.
    EXPECT_EQ(f.records()["plain"].size(), 1u);
    EXPECT_EQ(f.binds(f.first), 0) << "the discarded frame gave its image back";
}

TEST(AnimationTags, DuringADebugSkipNothingLoadsButEveryModeRecords)
{
    AnimationFixture f;
    f.tag("anime", {{"id", "anim"}, {"mode", "init"}, {"file", f.first}});
    // Set only after a first init, so that there is a built animation and a bound image for the
    // skipped init to take away.
    f.core->debugSkipTarget = 40;
    f.tag("anime", {{"id", "anim"}, {"mode", "init"}, {"file", f.first}});
    ASSERT_TRUE(f.layer("anim"));
    EXPECT_FALSE(f.animation("anim")) << "an empty layer, no animation";
    EXPECT_FALSE(f.layer("anim")->getSurface());
    f.tag("anime", {{"id", "anim"}, {"mode", "add"}, {"file", f.second}, {"time", "100"}});
    f.tag("anime", {{"id", "anim"}, {"mode", "end"}, {"time", "200"}});
    // Outside a skip this mode is an error. During one it is recorded without any message.
    f.tag("anime", {{"id", "anim"}, {"mode", "other"}});
    EXPECT_EQ(f.takeOutput(), "");
    // Four blocks and not five, because the skipped init starts the record over just as a normal
    // one does.
    EXPECT_EQ(f.recorded("anim"), (std::vector<std::string>{"anime init", "anime add", "anime end", "anime other"}));
    EXPECT_EQ(f.binds(f.first), 0);
    EXPECT_EQ(f.binds(f.second), 0);
}

} // namespace
