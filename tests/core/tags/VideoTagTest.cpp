// The video tag: layer movies found by name, played by the player their
// content fits, placed and recorded like a layer; full-window movies handed
// to the stage's player with the status, skip keys and debug skip around
// them. The movies are the media tests' fixtures.

#include "tests/core/tags/StageTagSupport.h"

#include "media/CMja.h"
#include "media/CTheora.h"
#include "media/CVideo.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace tagtest;
namespace fs = std::filesystem;

namespace {

// The last test expects these same literals under both charsets, so the log text must not follow
// the charset the scenario is written in.
const char NOT_FOUND[] = "指定されたファイルは見つかりません。";
const char NOT_SUPPORTED[] = "指定されたファイルは非対応形式です。";
const char PLAY_FAILED[] = "再生に失敗しました。";

constexpr int KEY_ENTER = 13;  // decide
constexpr int KEY_ESCAPE = 27; // cancel

// The folder comes from a macro that the build has to define; the fixtures are only read here, and
// tests work on copies.
fs::path fixture(const std::string& name)
{
    return fs::path(TOLVANE_MOVIE_FIXTURES) / name;
}

// The full-window player without a decoder: what it was asked to play,
// and a movie that runs until it is stopped or told it has ended.
class CRecordingVideo : public CVideo {
public:
    CRecordingVideo() : CVideo(nullptr) {}
    // The result is true on failure, not on success. The request is noted before the outcome
    // counts, so a refused movie still adds an entry to plays.
    bool play(const std::string& path, int volume, int mode) override
    {
        // Path, volume and mode go into one string, such as "movie.mp4 700 2", so a single
        // comparison checks all three.
        plays.push_back(path + " " + std::to_string(volume) + " " + std::to_string(mode));
        playing = !fails;
        return fails;
    }
    bool isPlaying() const override { return playing; }
    // Calls are counted so that a test can tell a movie that was stopped from one that ended by
    // itself, which tests imitate by clearing playing directly.
    void stop() override
    {
        ++stops;
        playing = false;
    }
    std::vector<std::string> plays;
    bool fails = false;
    bool playing = false;
    int stops = 0;
};

struct VideoTags : StageFixture {
    explicit VideoTags(std::map<std::string, std::string> files = {{"main.iet", "[wait time=1]"}})
        : StageFixture({}, std::move(files))
    {
        video = std::make_shared<CRecordingVideo>();
        // The stage and the fixture share one recorder, so a test can set fails before a tag runs
        // and read plays and stops afterwards.
        core->stage->video = video;
    }
    // A fixture copied into the test's folder under a name of the test's own.
    std::string copy(const std::string& from, const std::string& to)
    {
        const std::string path = folder / to;
        fs::copy_file(fixture(from), path, fs::copy_options::overwrite_existing);
        return path;
    }
    // Unlike copy, this creates nothing. It gives the full path for names without their extension
    // and for files that are meant to be missing.
    std::string base(const std::string& name) { return folder / name; }
    // An id without a record gives an empty list here, so a test that needs to know the record is
    // absent asks records().count instead.
    std::vector<std::string> record(const std::string& id)
    {
        std::vector<std::string> out;
        for (const CScriptBlock& block : records()[id])
            out.push_back(block.toTagText());
        return out;
    }

    CFrameDriver driver;
    std::shared_ptr<CRecordingVideo> video;
};

// Two choices are tested apart: the name decides which file is opened, and the content of that
// file decides which player gets it.
TEST(VideoTag, NamesAreTriedAsWrittenThenMotionImageThenTheora)
{
    enum Player { NONE, MJA, THEORA };
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> files; // fixture, name in the folder
        std::string file;
        Player player;
        const char* message;
        float anchorX, anchorY;
    };
    // In the third row "clip" itself exists and wins although clip.mja lies beside it. In the
    // fifth, "fake" and "fake.mja" are missing, so fake.ogv is opened and its content still
    // selects CMja. In the last, clip.mja is found but fits no player, which must give
    // NOT_SUPPORTED rather than NOT_FOUND.
    const Case cases[] = {
        {"name.mja before name.ogv", {{"plain.mja", "clip.mja"}, {"t30.ogv", "clip.ogv"}}, "clip", MJA, "", 16, 12},
        {"name.ogv alone", {{"t30.ogv", "clip.ogv"}}, "clip", THEORA, "", 32, 24},
        {"the name as written first", {{"plain.mja", "clip.mja"}, {"t30.ogv", "clip"}}, "clip", THEORA, "", 32, 24},
        {"a Theora file named .mja", {{"t30.ogv", "fake.mja"}}, "fake.mja", THEORA, "", 32, 24},
        {"a motion image named .ogv", {{"plain.mja", "fake.ogv"}}, "fake", MJA, "", 16, 12},
        {"nothing by any name", {{"t30.ogv", "other.ogv"}}, "clip", NONE, NOT_FOUND, 0, 0},
        {"neither player takes it", {{"plain.bgra", "clip.mja"}}, "clip", NONE, NOT_SUPPORTED, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        VideoTags f;
        for (const auto& [from, to] : c.files)
            f.copy(from, to);
        f.tag("video", {{"id", "movie"}, {"file", f.base(c.file)}});
        auto layer = f.layer("movie");
        const std::string output = f.takeOutput();
        // A failed tag must leave neither a layer nor a record, besides logging its message.
        if (c.player == NONE) {
            EXPECT_FALSE(layer);
            EXPECT_NE(output.find(c.message), std::string::npos) << output;
            EXPECT_EQ(f.records().count("movie"), 0u);
            continue;
        }
        EXPECT_EQ(output, "");
        ASSERT_TRUE(layer && layer->getVideo());
        // Both casts are checked in each row, so the expected player has to match and the other
        // one must not.
        EXPECT_EQ(bool(std::dynamic_pointer_cast<CMja>(layer->getVideo())), c.player == MJA);
        EXPECT_EQ(bool(std::dynamic_pointer_cast<CTheora>(layer->getVideo())), c.player == THEORA);
        EXPECT_TRUE(layer->isVideoPlaying());
        ASSERT_TRUE(layer->getSurface());
        // The two fixtures have different expected anchors, 16, 12 and 32, 24, so these checks
        // also catch the wrong file having been opened.
        EXPECT_FLOAT_EQ(layer->getAnchorX(), c.anchorX);
        EXPECT_FLOAT_EQ(layer->getAnchorY(), c.anchorY);
    }
}

TEST(VideoTag, LoopReachesBothPlayers)
{
    struct Case {
        const char* movie;
        const char* loop; // nullptr: absent
        bool playingAfterTheEnd;
    };
    // The motion image lasts 3 s, the Theora movie 12 frames at 30 fps.
    const Case cases[] = {
        {"plain.mja", nullptr, false}, {"plain.mja", "1", true},  {"plain.mja", "0", false},
        {"plain.mja", "yes", true},    {"t30.ogv", nullptr, false}, {"t30.ogv", "1", true},
        {"t30.ogv", "0", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.movie) + " loop " + (c.loop ? c.loop : "absent"));
        VideoTags f;
        const std::string file = f.copy(c.movie, c.movie);
        CScriptBlock block = makeBlock("video", {{"id", "m"}, {"file", file}}, 3);
        // A null entry leaves the attribute off the block altogether, which tests the default and
        // not an empty value.
        if (c.loop)
            block.setAttribute("loop", c.loop);
        f.core->executeTag(false, block);
        auto layer = f.layer("m");
        ASSERT_TRUE(layer && layer->getVideo());
        IVideoLayer& player = *layer->getVideo();
        // 120 steps of 34 ms make 4080 ms, past the 3 s motion image and the 400 ms Theora movie.
        // A step is about one frame at 30 fps, so the player is never far behind and the result
        // does not depend on how it catches up.
        for (int i = 0; i < 120; ++i) {
            player.update();
            f.driver.clock.advance(34);
        }
        // The loop ends with a clock step, so one more update is needed for the player to see the
        // final time.
        player.update();
        EXPECT_EQ(player.isPlaying(), c.playingAfterTheEnd);
    }
}

TEST(VideoTag, DelayMarginReachesThePlayer)
{
    // 510 ms behind at 30 fps: with margin 0 the target jumps to the key
    // frame 16; with the player's default it takes the next frame.
    for (auto [margin, target] : {std::pair<const char*, int>{"0", 16}, {nullptr, 2}, {"1000", 2}}) {
        SCOPED_TRACE(margin ? margin : "absent");
        VideoTags f;
        CScriptBlock block = makeBlock("video", {{"id", "m"}, {"file", f.copy("g8.ogv", "g8.ogv")}}, 3);
        if (margin)
            block.setAttribute("delaymargin", margin);
        f.core->executeTag(false, block);
        auto layer = f.layer("m");
        ASSERT_TRUE(layer);
        auto theora = std::dynamic_pointer_cast<CTheora>(layer->getVideo());
        ASSERT_TRUE(theora);
        // This update comes before the clock moves, so that the 510 ms pass between two updates
        // and count as delay.
        theora->update();
        f.driver.clock.advance(510);
        theora->update();
        EXPECT_EQ(theora->getTarget(), target);
    }
}

TEST(VideoTag, ALayerMovieReplacesTheLayerAndHoldsOnlyItsOwnBlock)
{
    VideoTags f;
    const std::string image = f.writeImage("bg.png", 4, 4, ISurface::FORMAT_RGB32, 0xFF0000FF);
    const std::string movie = f.copy("plain.mja", "clip.mja");
    f.tag("lyc", {{"id", "m"}, {"file", image}});
    f.tag("lyc", {{"id", "m.child"}, {"file", image}});
    f.tag("lyprop", {{"id", "m"}, {"left", "5"}});
    // Holding the old layer keeps it alive, so a new layer cannot reuse its address and the
    // pointer comparisons below stay meaningful.
    auto old = f.layer("m");

    // Failures leave the old layer and its record.
    f.tag("video", {{"id", "m"}, {"file", f.base("missing")}});
    f.tag("video", {{"id", "m"}, {"file", f.copy("plain.bgra", "junk.mja")}});
    EXPECT_EQ(f.layer("m"), old);
    // The two blocks are the lyc and the lyprop of "m"; the tag for "m.child" is not counted under
    // its parent.
    EXPECT_EQ(f.record("m").size(), 2u);
    // The two failures have logged messages. They are dropped here so that the empty-output check
    // below speaks only for the tag that succeeds.
    f.takeOutput();

    f.tag("video", {{"id", "m"}, {"file", movie}, {"loop", "1"}});
    auto layer = f.layer("m");
    ASSERT_TRUE(layer && layer->getVideo());
    EXPECT_NE(layer, old);
    EXPECT_FLOAT_EQ(layer->getLeft(), 0) << "a new layer starts with default properties";
    // The earlier lyc and lyprop blocks are gone, not followed by the new one. The text lists
    // file, id, loop, which is not the order the tag was given them.
    EXPECT_EQ(f.record("m"), (std::vector<std::string>{"[video file=\"" + movie + "\" id=\"m\" loop=\"1\"]"}));
    EXPECT_EQ(f.takeOutput(), "");

    // A replayed tag makes the layer again and leaves the record as loaded.
    f.tag("lyprop", {{"id", "m"}, {"left", "7"}});
    f.tag("video", {{"id", "m"}, {"file", movie}}, true);
    EXPECT_NE(f.layer("m"), layer);
    // The video block and the later lyprop both remain. Had the replay recorded itself like the
    // first video tag, only one block would be left.
    EXPECT_EQ(f.record("m").size(), 2u);
}

TEST(VideoTag, ADebugSkipStartsNoFullWindowMovieButMakesLayerMovies)
{
    VideoTags f;
    // The target stays set for both tags, so the different outcomes come from the id attribute
    // alone.
    f.core->debugSkipTarget = 40;
    f.tag("video", {{"file", "movie.mp4"}});
    EXPECT_TRUE(f.video->plays.empty());
    EXPECT_NE(f.core->caret.status, CTolvane::STATUS_VIDEO);
    f.tag("video", {{"id", "m"}, {"file", f.copy("plain.mja", "clip.mja")}});
    auto layer = f.layer("m");
    ASSERT_TRUE(layer);
    EXPECT_TRUE(layer->isVideoPlaying());
    EXPECT_EQ(f.record("m").size(), 1u);
    // No output was taken in between, so this also shows that the dropped full-window movie logs
    // nothing.
    EXPECT_EQ(f.takeOutput(), "");
}

TEST(VideoTag, AFullWindowMovieGetsItsNameVolumeAndModeAndTheStatus)
{
    for (int charset : {CHARSET_SHIFT_JIS, CHARSET_UTF8}) {
        SCOPED_TRACE(charset);
        CharsetScope scope(charset);
        VideoTags f;
        // The tag below carries no volume, so the 700 that reaches the player can only come from
        // this variable.
        f.vars().setInt("s.videovol", 700);
        // A known status is set first so that previousStatus can be checked after the tag has
        // changed it.
        f.core->caret.setStatus(CTolvane::STATUS_RUN);
        // "ムービー" in the scenario's own charset.
        const std::string name = charset == CHARSET_UTF8 ? "ムービー.mp4" : "\x83\x80\x81\x5b\x83\x72\x81\x5b.mp4";
        f.tag("video", {{"file", "movies/" + name}, {"mode", "2"}});
        // The expected path is the same for both charsets: a Shift_JIS name has to be converted
        // before it reaches the player.
        EXPECT_EQ(f.video->plays, (std::vector<std::string>{"movies/ムービー.mp4 700 2"}));
        EXPECT_EQ(f.core->caret.status, CTolvane::STATUS_VIDEO);
        EXPECT_EQ(f.core->caret.previousStatus, CTolvane::STATUS_RUN);
        EXPECT_EQ(f.core->videoSkipMode, 1) << "skippable by the decide key unless told";
        EXPECT_EQ(f.takeOutput(), "");
    }
}

TEST(VideoTag, AFailedFullWindowMovieLeavesTheStatus)
{
    VideoTags f;
    f.video->fails = true;
    // 5 is neither the skip value of the tag nor the default of 1, so storing either one before
    // the player has accepted the movie would show.
    f.core->videoSkipMode = 5;
    const CTolvane::STATUS before = f.core->caret.status;
    f.tag("video", {{"file", "missing.mp4"}, {"skip", "2"}});
    EXPECT_EQ(f.video->plays.size(), 1u);
    EXPECT_EQ(f.core->caret.status, before);
    EXPECT_EQ(f.core->videoSkipMode, 5);
    EXPECT_NE(f.takeOutput().find(PLAY_FAILED), std::string::npos);
}

TEST(VideoTag, WhileLockedTheMoviePlaysAndTheStatusStays)
{
    VideoTags f;
    f.core->caret.setStatus(CTolvane::STATUS_LOCKED);
    f.tag("video", {{"file", "movie.mp4"}, {"skip", "0"}});
    EXPECT_EQ(f.video->plays.size(), 1u);
    EXPECT_TRUE(f.video->playing);
    EXPECT_EQ(f.core->caret.status, CTolvane::STATUS_LOCKED);
    // The lock holds back only the status; the skip setting of the tag is still taken over.
    EXPECT_EQ(f.core->videoSkipMode, 0);
}

// A scenario that plays a full-window movie, then marks that it went on.
std::string movieScenario(const char* skip)
{
    std::vector<std::pair<std::string, std::string>> attributes{{"file", "m.mp4"}};
    if (skip)
        attributes.emplace_back("skip", skip);
    CBinaryScenario main;
    main.block("video", 1, attributes);
    main.block("var", 2, {{"name", "t.after"}, {"data", "1"}});
    // The long wait keeps the scenario from reaching its end during the few 16 ms frames a test
    // runs.
    main.block("wait", 3, {{"time", "100000"}});
    return main.bytes();
}

struct MovieScenario : VideoTags {
    // The first frame runs the video tag, so a test starts with the movie already playing. It has
    // to run in this body, after VideoTags has put the recorder in place, or the tag would reach
    // another player.
    explicit MovieScenario(const char* skip) : VideoTags({{"main.iet", movieScenario(skip)}}) { frame(); }
    void frame() { driver.frame(*core, 16); }
    void tapAndFrame(int key)
    {
        driver.tap(*core, key);
        frame();
    }
    bool wentOn() { return vars().getInt("t.after") == 1; }
};

TEST(VideoTag, SkipSettingsChooseTheKeysThatEndTheMovie)
{
    struct Case {
        const char* skip;
        int key;
        bool skipped;
    };
    const Case cases[] = {
        {nullptr, KEY_ENTER, true}, {"1", KEY_ENTER, true}, {"1", KEY_ESCAPE, false},
        {"2", KEY_ESCAPE, true},    {"2", KEY_ENTER, false}, {"0", KEY_ENTER, false},
        {"0", KEY_ESCAPE, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("skip ") + (c.skip ? c.skip : "absent") + " key " + std::to_string(c.key));
        MovieScenario f(c.skip);
        ASSERT_EQ(f.video->plays.size(), 1u);
        ASSERT_EQ(f.core->caret.status, CTolvane::STATUS_VIDEO);
        f.tapAndFrame(c.key);
        // The second frame gives the scenario time to run the block after the movie; the test does
        // not fix in which of the two frames that happens.
        f.frame();
        EXPECT_EQ(f.video->stops, c.skipped ? 1 : 0);
        EXPECT_EQ(f.wentOn(), c.skipped);
        // s.clickskip separates the two endings: 1 after a key ended the movie, 0 while it runs
        // and, as checked below, after it ended by itself.
        EXPECT_EQ(f.vars().getInt("s.clickskip"), c.skipped ? 1 : 0);
        if (!c.skipped) {
            EXPECT_EQ(f.core->caret.status, CTolvane::STATUS_VIDEO);
            // Unskipped, the status ends with the movie.
            f.video->playing = false;
            f.frame();
            f.frame();
            EXPECT_TRUE(f.wentOn());
            EXPECT_EQ(f.vars().getInt("s.clickskip"), 0);
        }
        EXPECT_NE(f.core->caret.status, CTolvane::STATUS_VIDEO);
    }
}

TEST(VideoTag, EveryMessageInBothCharsets)
{
    struct Case {
        std::vector<std::pair<std::string, std::string>> attributes;
        const char* message;
        bool playerFails;
    };
    for (int charset : {CHARSET_SHIFT_JIS, CHARSET_UTF8}) {
        CharsetScope scope(charset);
        // The probe only supplies the folder and the junk file. It lives through all cases of a
        // charset because their paths point into its folder, while each case runs its tag in a
        // fixture of its own.
        VideoTags probe;
        const std::string junk = probe.copy("plain.bgra", "junk.mja");
        const Case cases[] = {
            {{{"id", "m"}, {"file", probe.base("nothing")}}, NOT_FOUND, false},
            {{{"id", "m"}, {"file", junk}}, NOT_SUPPORTED, false},
            {{{"file", "movie.mp4"}}, PLAY_FAILED, true},
        };
        for (const Case& c : cases) {
            CScriptBlock block("video", 4);
            for (const auto& [key, value] : c.attributes)
                block.setAttribute(key, value);
            SCOPED_TRACE(block.toTagText() + " charset " + std::to_string(charset));
            VideoTags f;
            f.video->fails = c.playerFails;
            f.core->executeTag(false, block);
            // Comparing the whole output also proves that exactly one line is logged. The 4 is the
            // line number given to the block above.
            EXPECT_EQ(f.takeOutput(), "main.iet(4): " + block.toTagText() + " " + c.message + "\n");
        }
    }
}

} // namespace
