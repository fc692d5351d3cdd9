// flip, trans, takess and savess on a scripted clock: what the tags leave on
// the stage at chosen steps, the pixels the software renderer makes of that
// state, how input may cut a transition short, and the screenshot files.

#include "tests/core/tags/StageTagSupport.h"

#include "graphics/CLayer.h"
#include "graphics/Rasteriser.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sys/wait.h>

using namespace tagtest;

namespace {

constexpr int KEY_ENTER = 13;
// Blue is the old picture and red the new one, so in a composed pixel the red channel gives the
// share of the new picture and the blue channel that of the old one.
const uint32_t OLD_PICTURE = 0xFF0000FF; // blue
const uint32_t NEW_PICTURE = 0xFFFF0000; // red

// The core rests on the first [stop] when the constructor returns. The second [stop] is where the
// script halts once a transition's wait is over, so STATUS_STOP after a tag means it either did
// not wait or has gone on.
struct TransitionFixture : StageFixture {
    explicit TransitionFixture(std::map<std::string, CDynamicVariables::Value> extra = {})
        : StageFixture(std::move(extra), {{"main.iet", "[stop]\n[stop]"}})
    {
        frame(0);
        EXPECT_EQ(core->caret.status, CTolvane::STATUS_STOP);
    }
    void frame(uint32_t ms) { driver.frame(*core, ms); }
    CTolvane::STATUS status() const { return core->caret.status; }

    // What the stage shows while a transition runs: the old picture, then
    // the transition layer (holding the new picture) with its opacity and,
    // for a rule transition, the rule image as a mask at the current step.
    uint32_t composedPixel(int x, int y)
    {
        CStage& stage = *core->stage;
        // The fill comes first because the layer is drawn over it; it also wipes what an earlier
        // call left, so calls at successive steps do not add up.
        renderer->fill(OLD_PICTURE);
        auto layer = std::dynamic_pointer_cast<CLayer>(stage.transitionLayer ? stage.transitionLayer
                                                                                : renderer->createLayer());
        auto picture = CSurface::create();
        EXPECT_FALSE(picture->allocate(WIDTH, HEIGHT, ISurface::FORMAT_RGB32, 0));
        picture->lock();
        picture->fill(NEW_PICTURE);
        layer->setSurface(picture);
        // State 2 is a rule transition, where the mask decides which parts show the new picture.
        // Otherwise the mask is cleared, since the stage's own layer may still carry one from an
        // earlier call.
        if (stage.transitionState == 2) {
            layer->setMaskSurface(stage.ruleSurface);
            layer->setMaskTransition(stage.maskVague, stage.maskStep);
        } else {
            layer->setMaskSurface(nullptr);
        }
        // With no transition running the answer is the plain blue fill, not what the stage would
        // show, so results tell something about a blend only in states 1 and 2.
        if (stage.transitionState == 0)
            return pixel(x, y);
        // A cross-fade keeps the opacity its tween set.
        if (stage.transitionState == 2)
            layer->setAlpha(1.0f);
        layer->update(CMatrix2D(), 1.0f);
        layer->draw(CMatrix2D(), 1.0f);
        layer->commitChanges();
        return pixel(x, y);
    }
    uint32_t pixel(int x, int y)
    {
        uint32_t v;
        std::memcpy(&v, renderer->getRow(y) + x * 4, 4);
        return v & 0xFFFFFF;
    }

    CFrameDriver driver;
};

int redOf(uint32_t pixel)
{
    return static_cast<int>((pixel >> 16) & 0xFF);
}

// lyc builds bg on the back page and flip brings it to the fore. A flip during a debug skip leaves
// the prepared page waiting, and the same tag works once debugSkipTarget is back at 0.
TEST(TransitionTags, FlipShowsThePreparedPagesExceptDuringADebugSkip)
{
    TransitionFixture f;
    f.tag("lyc", {{"id", "bg"}, {"width", "2"}, {"height", "2"}, {"color", "FFFFFF"}});
    auto& root = *f.core->stage->rootLayer;
    EXPECT_EQ(root.getForeChildren().count("bg"), 0u) << "made on the back side";
    f.core->debugSkipTarget = 12;
    f.tag("flip", {});
    EXPECT_EQ(root.getForeChildren().count("bg"), 0u);
    f.core->debugSkipTarget = 0;
    f.tag("flip", {});
    EXPECT_EQ(root.getForeChildren().count("bg"), 1u);
}

// The flip is done inside the tag call, before any frame. STATUS_WAIT then holds the script until
// the next frame, even one of 1 ms, which lets it go on to the second [stop].
TEST(TransitionTags, TypeZeroFlipsAndGoesOnInTheNextFrame)
{
    TransitionFixture f;
    f.tag("lyc", {{"id", "bg"}, {"width", "2"}, {"height", "2"}, {"color", "FFFFFF"}});
    f.tag("trans", {{"type", "0"}, {"input", "0"}});
    EXPECT_EQ(f.core->stage->rootLayer->getForeChildren().count("bg"), 1u);
    EXPECT_EQ(f.status(), CTolvane::STATUS_WAIT);
    f.frame(1);
    EXPECT_EQ(f.status(), CTolvane::STATUS_STOP);
}

TEST(TransitionTags, CrossFadeAtChosenSteps)
{
    TransitionFixture f;
    f.tag("lyc", {{"id", "bg"}, {"width", "2"}, {"height", "2"}, {"color", "FFFFFF"}});
    f.tag("trans", {{"type", "1"}, {"time", "1000"}});
    CStage& stage = *f.core->stage;
    ASSERT_TRUE(stage.transitionLayer);
    EXPECT_EQ(stage.transitionState, 1);
    EXPECT_EQ(f.status(), CTolvane::STATUS_TRANSITION);
    EXPECT_FLOAT_EQ(stage.transitionLayer->getAlpha(), 0);
    EXPECT_EQ(f.composedPixel(3, 3), OLD_PICTURE & 0xFFFFFF);

    // advance counts from the step before: 250, 250 and 490 put the tween at 250, 500 and 990 of
    // 1000 ms, which gives the opacities 0.25, 0.5 and 0.99.
    struct Step {
        uint32_t advance;
        float alpha;
    };
    f.frame(0); // the tween starts here
    for (const Step& s : {Step{250, 0.25f}, Step{250, 0.5f}, Step{490, 0.99f}}) {
        f.frame(s.advance);
        SCOPED_TRACE(s.alpha);
        EXPECT_NEAR(stage.transitionLayer->getAlpha(), s.alpha, 1e-4);
        uint32_t pixel = f.composedPixel(5, 7);
        EXPECT_NEAR(redOf(pixel), 255 * s.alpha, 1.5);
        EXPECT_NEAR(static_cast<int>(pixel & 0xFF), 255 * (1 - s.alpha), 1.5);
        EXPECT_EQ(stage.rootLayer->getForeChildren().count("bg"), 0u) << "not flipped while it runs";
    }
    f.frame(10);
    EXPECT_EQ(stage.transitionState, 0);
    EXPECT_EQ(stage.rootLayer->getForeChildren().count("bg"), 1u);
    EXPECT_EQ(f.status(), CTolvane::STATUS_STOP);
}

// Even without a duration the tween takes two frames: the first starts it at opacity 0 and the
// second ends it at 1. The layer outlives the transition, so its opacity can still be read at
// state 0.
TEST(TransitionTags, CrossFadeOfTimeZeroShowsTheOldPictureForOneFrame)
{
    TransitionFixture f;
    f.tag("trans", {{"type", "1"}, {"time", "0"}});
    CStage& stage = *f.core->stage;
    f.frame(0);
    EXPECT_FLOAT_EQ(stage.transitionLayer->getAlpha(), 0);
    EXPECT_EQ(stage.transitionState, 1);
    f.frame(16);
    EXPECT_FLOAT_EQ(stage.transitionLayer->getAlpha(), 1);
    EXPECT_EQ(stage.transitionState, 0);
    EXPECT_EQ(f.status(), CTolvane::STATUS_STOP);
}

// Taken as an unsigned duration, -5 would be over four billion milliseconds and the state would
// still be 1 after 16 ms.
TEST(TransitionTags, NegativeTimeEndsLikeTimeZero)
{
    TransitionFixture f;
    f.tag("trans", {{"type", "1"}, {"time", "-5"}});
    f.frame(0);
    f.frame(16);
    EXPECT_EQ(f.core->stage->transitionState, 0);
}

// The step runs from -vague to 255 + vague, here from -64 to 319, a span of 383. Starting and
// ending outside the grey range lets the darkest column begin fully old and the lightest end fully
// new.
TEST(TransitionTags, RuleWipeAtChosenSteps)
{
    TransitionFixture f;
    // Darker to the left: column x has grey 8x.
    auto rule = CSurface::create();
    ASSERT_FALSE(rule->allocate(StageFixture::WIDTH, StageFixture::HEIGHT, ISurface::FORMAT_ALPHA8, 0));
    rule->lock();
    for (int y = 0; y < StageFixture::HEIGHT; ++y)
        for (int x = 0; x < StageFixture::WIDTH; ++x)
            rule->getRow(y)[x] = static_cast<uint8_t>(x * 8);
    std::string file = f.writeImage("rule.png", rule);
    f.tag("trans", {{"type", "2"}, {"time", "1000"}, {"rule", file}, {"vague", "64"}});
    CStage& stage = *f.core->stage;
    EXPECT_EQ(f.takeOutput(), "");
    EXPECT_EQ(stage.transitionState, 2);
    EXPECT_EQ(stage.maskVague, 64);
    EXPECT_EQ(stage.maskStep, -64);
    ASSERT_TRUE(stage.ruleSurface);
    EXPECT_EQ(stage.ruleSurface->getPixel({5, 0}), 40) << "a game-size rule image is used as it is";
    EXPECT_EQ(f.status(), CTolvane::STATUS_TRANSITION);

    f.frame(0);
    EXPECT_EQ(stage.maskStep, -64);
    EXPECT_EQ(redOf(f.composedPixel(0, 0)), 0) << "fully old at the start";
    // Column 2 has grey 16, 111 below the step of 127, and column 31 has grey 248, 121 above it.
    // Both are further away than the vague of 64, so one is all new and the other all old.
    f.frame(500);
    EXPECT_EQ(stage.maskStep, 127); // -64 + 383 / 2, truncated
    EXPECT_EQ(redOf(f.composedPixel(2, 4)), 254) << "dark parts change first";
    EXPECT_EQ(redOf(f.composedPixel(31, 4)), 0);
    int middle = redOf(f.composedPixel(16, 4)); // grey 128, right at the step
    EXPECT_GT(middle, 64);
    EXPECT_LT(middle, 192);
    // At 999 ms the step is -64 + 383 * 0.999 = 318.6, cut to 318. The lightest column is new by
    // then, yet the transition lasts until the final millisecond.
    f.frame(499);
    EXPECT_EQ(stage.maskStep, 318);
    EXPECT_EQ(redOf(f.composedPixel(31, 4)), 254);
    f.frame(1);
    EXPECT_EQ(stage.transitionState, 0);
    EXPECT_EQ(f.status(), CTolvane::STATUS_STOP);
}

TEST(TransitionTags, RuleImagesOfAnotherSizeAreTiledAndColourOnesRefused)
{
    TransitionFixture f;
    std::string game = f.writeImage("game.png", StageFixture::WIDTH, StageFixture::HEIGHT, ISurface::FORMAT_ALPHA8, 10);
    auto tile = CSurface::create();
    ASSERT_FALSE(tile->allocate(2, 2, ISurface::FORMAT_ALPHA8, 0));
    tile->lock();
    tile->getRow(0)[0] = 200;
    tile->getRow(0)[1] = 100;
    tile->getRow(1)[0] = 50;
    tile->getRow(1)[1] = 25;
    std::string small = f.writeImage("small.png", tile);
    std::string colour = f.writeImage("colour.png", 4, 4, ISurface::FORMAT_RGB32, 0xFF808080);
    CStage& stage = *f.core->stage;

    // The game-size rule goes first so that there is a surface for the small one to be tiled into.
    // Pixel (4, 2) then repeats the tile's (0, 0), 200, and (5, 3) its (1, 1), 25.
    f.tag("trans", {{"type", "2"}, {"rule", game}, {"input", "0"}});
    auto kept = stage.ruleSurface;
    f.tag("trans", {{"type", "2"}, {"rule", small}, {"input", "0"}});
    EXPECT_EQ(stage.ruleSurface, kept) << "tiled into the current rule surface";
    EXPECT_EQ(stage.ruleSurface->getWidth(), StageFixture::WIDTH);
    EXPECT_EQ(stage.ruleSurface->getPixel({4, 2}), 200);
    EXPECT_EQ(stage.ruleSurface->getPixel({5, 3}), 25);
    EXPECT_EQ(f.takeOutput(), "");
    f.frame(0);
    f.frame(16);
    // The checks below need an idle stage: a refused trans must leave state, status and rule
    // surface just as they are here.
    ASSERT_EQ(stage.transitionState, 0);
    auto before = f.status();

    f.tag("trans", {{"type", "2"}, {"rule", colour}});
    EXPECT_NE(f.takeOutput().find("エクスターナルトランジション用のルール画像のフォーマットがグレースケールではありません。"),
              std::string::npos);
    f.tag("trans", {{"type", "2"}, {"rule", f.folder / "missing.png"}});
    EXPECT_NE(f.takeOutput().find("エクスターナルトランジション用のルール画像が読み込めません。"), std::string::npos);
    EXPECT_EQ(stage.transitionState, 0);
    EXPECT_EQ(f.status(), before);
    EXPECT_EQ(stage.ruleSurface, kept);

    // An unknown or absent type starts nothing either, but without a message, unlike a bad rule
    // image.
    f.tag("trans", {{"type", "3"}});
    f.tag("trans", {});
    EXPECT_EQ(f.takeOutput(), "");
    EXPECT_EQ(stage.transitionState, 0);
    EXPECT_EQ(f.status(), before);
}

TEST(TransitionTags, InputDecidesWhetherAClickCutsTheTransitionShort)
{
    struct Case {
        const char* input; // nullptr: absent
        bool skipping;
        CTolvane::STATUS status;
    };
    // An absent input, 1 and 7 give a transition that a click may end; 0 gives a plain wait that
    // it may not. 2 follows the skip mode: the same status as 1 while skipping, as 0 otherwise.
    const Case cases[] = {
        {nullptr, false, CTolvane::STATUS_TRANSITION}, {"1", false, CTolvane::STATUS_TRANSITION},
        {"7", false, CTolvane::STATUS_TRANSITION},     {"0", false, CTolvane::STATUS_WAIT},
        {"2", false, CTolvane::STATUS_WAIT},           {"2", true, CTolvane::STATUS_TRANSITION},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.input ? c.input : "absent") + (c.skipping ? " skipping" : ""));
        TransitionFixture f;
        if (c.skipping)
            f.core->setCommandSkip(true, true);
        CScriptBlock block = makeBlock("trans", {{"type", "1"}, {"time", "1000"}}, 3);
        if (c.input)
            block.setAttribute("input", c.input);
        f.core->executeTag(false, block);
        EXPECT_EQ(f.status(), c.status);
        if (c.skipping)
            continue;
        f.frame(0);
        // Only 16 of 1000 ms have passed at the check after this tap, so a state of 0 can come
        // from the key alone; s.clickskip records the cut.
        f.driver.tap(*f.core, KEY_ENTER);
        f.frame(16);
        bool cut = c.status == CTolvane::STATUS_TRANSITION;
        EXPECT_EQ(f.core->stage->transitionState, cut ? 0 : 1);
        EXPECT_EQ(f.core->variables->getInt("s.clickskip"), cut ? 1 : 0);
        f.frame(1000);
        EXPECT_EQ(f.core->stage->transitionState, 0);
        EXPECT_EQ(f.status(), CTolvane::STATUS_STOP);
    }
}

TEST(TransitionTags, NothingHappensDuringADebugSkip)
{
    TransitionFixture f;
    f.core->debugSkipTarget = 3;
    f.tag("trans", {{"type", "1"}, {"time", "100"}});
    f.tag("trans", {{"type", "0"}});
    EXPECT_EQ(f.core->stage->transitionState, 0);
    EXPECT_EQ(f.status(), CTolvane::STATUS_STOP);
}

// pngcheck's verdict.
int runPngcheck(const std::string& path)
{
    const std::string command = "pngcheck -q '" + path + "' >/dev/null 2>&1";
    int status = std::system(command.c_str());
    // A shell that did not exit normally gives -1 and a pngcheck that is not installed gives the
    // shell's 127; neither passes for a good file.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

struct ScreenshotFixture : TransitionFixture {
    ScreenshotFixture() : TransitionFixture({{"SaveDataPath", std::string()}})
    {
        // folder is ready only once the base is built, so the real path replaces the value given
        // to its constructor.
        saveFolder = folder / "save";
        std::filesystem::create_directories(saveFolder);
        CDynamicVariables::getInstance()->setValue("SaveDataPath", saveFolder);
        // A picture whose every pixel differs.
        renderer->lock();
        for (int y = 0; y < HEIGHT; ++y)
            for (int x = 0; x < WIDTH; ++x) {
                // With x up to 31 and y up to 23 the channels reach 217, 207 and 54, so none
                // spills into the next. Pixel (12, 5) is 0xFF542D11.
                uint32_t v = 0xFF000000u | uint32_t(x * 7) << 16 | uint32_t(y * 9) << 8 | uint32_t(x + y);
                std::memcpy(renderer->getRow(y) + x * 4, &v, 4);
            }
    }
    std::shared_ptr<ISurface> decode(const std::string& path)
    {
        auto surface = CSurface::create();
        EXPECT_FALSE(core->stage->imageLoaders->loadFile(surface, path)) << path;
        return surface;
    }
    std::string saveFolder;
};

TEST(ScreenshotTags, SavessWritesTheCapturedPixelsAsPng)
{
    ScreenshotFixture f;
    f.tag("takess", {});
    // Drawing on afterwards does not change the capture.
    f.renderer->fill(0xFFFFFFFF);
    // The backslash becomes a folder separator, the missing shots folder is made and .png is
    // added.
    f.tag("savess", {{"file", "shots\\first"}});
    EXPECT_EQ(f.takeOutput(), "");
    std::string path = f.saveFolder + "/shots/first.png";
    ASSERT_TRUE(std::filesystem::exists(path));
    EXPECT_EQ(runPngcheck(path), 0);
    auto image = f.decode(path);
    ASSERT_EQ(image->getWidth(), StageFixture::WIDTH);
    ASSERT_EQ(image->getHeight(), StageFixture::HEIGHT);
    for (auto [x, y] : {std::pair{0, 0}, std::pair{31, 23}, std::pair{12, 5}})
        EXPECT_EQ(uint32_t(image->getPixel({x, y})),
                  0xFF000000u | uint32_t(x * 7) << 16 | uint32_t(y * 9) << 8 | uint32_t(x + y));

    // A name with an extension is kept; another size is resampled.
    f.tag("savess", {{"file", "small.PNG"}, {"width", "16"}, {"height", "12"}});
    std::string smallPath = f.saveFolder + "/small.PNG";
    EXPECT_EQ(runPngcheck(smallPath), 0);
    auto small = f.decode(smallPath);
    EXPECT_EQ(small->getWidth(), 16);
    EXPECT_EQ(small->getHeight(), 12);
    EXPECT_EQ(f.takeOutput(), "");
}

TEST(ScreenshotTags, SavessRefusalsWriteNothing)
{
    struct Case {
        std::vector<std::pair<std::string, std::string>> attributes;
        const char* message;
    };
    const Case cases[] = {
        {{{"file", "a"}, {"width", "0"}}, "不正なパラメータです。"},
        {{{"file", "a"}, {"height", "-3"}}, "不正なパラメータです。"},
        {{{"file", "/tmp/escape"}}, "不正なパラメータです。"},
        {{{"file", "C:\\escape"}}, "不正なパラメータです。"},
        {{{"file", "..\\escape"}}, "不正なパラメータです。"},
        {{{"file", "shots/../../escape"}}, "不正なパラメータです。"},
        // Wider or taller than any surface: the screenshot is there all the same.
        {{{"file", "a"}, {"width", "16385"}}, "不正なパラメータです。"},
        {{{"file", "a"}, {"height", "100000"}}, "不正なパラメータです。"},
    };
    ScreenshotFixture f;
    // With no capture yet savess has a message of its own, so this has to run before takess.
    f.tag("savess", {{"file", "early"}});
    EXPECT_NE(f.takeOutput().find("takessタグを実行せずにsavessタグが実行されました。"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(f.saveFolder + "/early.png"));
    f.tag("takess", {});
    for (const Case& c : cases) {
        CScriptBlock block("savess", 3);
        for (const auto& [key, value] : c.attributes)
            block.setAttribute(key, value);
        SCOPED_TRACE(block.toTagText());
        f.core->executeTag(false, block);
        EXPECT_NE(f.takeOutput().find(c.message), std::string::npos);
    }
    // An empty folder also means that shots was not made on the way to refusing
    // shots/../../escape. From the save folder, the climbing names would have landed at the
    // escape.png checked next.
    EXPECT_TRUE(std::filesystem::is_empty(f.saveFolder));
    EXPECT_FALSE(std::filesystem::exists(f.folder / "escape.png"));
    // Dots inside a name are no way out.
    f.tag("savess", {{"file", "a..b"}});
    // The text after the last dot counts as the extension, so no .png is added.
    EXPECT_TRUE(std::filesystem::exists(f.saveFolder + "/a..b"));
}

// Links already in the save folder lead nowhere: one to a folder outside,
// one at the picture's own name, and one to a folder inside.
TEST(ScreenshotTags, SavessRefusesLinksInTheSaveFolder)
{
    ScreenshotFixture f;
    namespace fs = std::filesystem;
    const fs::path outside = f.folder / "outside";
    fs::create_directories(outside);
    fs::create_directories(f.saveFolder + "/real");
    std::ofstream(outside / "kept.png") << "old";
    fs::create_directory_symlink(outside, f.saveFolder + "/out");
    fs::create_symlink(outside / "kept.png", f.saveFolder + "/shot.png");
    fs::create_directory_symlink(f.saveFolder + "/real", f.saveFolder + "/inner");
    f.tag("takess", {});
    // The names reach a new and an existing file through the folder link, the linked picture with
    // and without its added extension, and a folder inside through a link, which is refused as
    // well.
    for (const char* name : {"out\\new", "out/kept", "shot", "shot.png", "inner\\x"}) {
        SCOPED_TRACE(name);
        f.tag("savess", {{"file", name}});
        EXPECT_NE(f.takeOutput().find("不正なパラメータです。"), std::string::npos);
    }
    EXPECT_FALSE(fs::exists(outside / "new.png"));
    std::ifstream in(outside / "kept.png");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "old");
    EXPECT_TRUE(fs::is_empty(f.saveFolder + "/real"));
    // A plain folder on the way is still made and written into.
    f.tag("savess", {{"file", "real\\deeper\\fine"}});
    EXPECT_EQ(f.takeOutput(), "");
    EXPECT_TRUE(fs::exists(f.saveFolder + "/real/deeper/fine.png"));
}

TEST(ScreenshotTags, LetterboxBandsAreLeftOut)
{
    ScreenshotFixture f;
    CStage& stage = *f.core->stage;
    // A window twice the game width: the picture sits in the middle.
    auto wide = std::make_shared<CShaderCheckingRenderer>();
    ASSERT_FALSE(wide->allocate(64, 24, ISurface::FORMAT_RGB32, 0));
    wide->lock();
    wide->fill(0xFF000000);
    // The picture fills columns 16 to 47, and its low byte rises from 0x30 to 0x4F without a
    // carry, so each column can be told apart from its neighbours and from the black bands.
    for (int y = 0; y < 24; ++y)
        for (int x = 16; x < 48; ++x) {
            uint32_t v = 0xFF102030u + uint32_t(x - 16);
            std::memcpy(wide->getRow(y) + x * 4, &v, 4);
        }
    stage.renderer = wide;
    stage.offsetX = 16;
    f.tag("takess", {});
    EXPECT_FLOAT_EQ(stage.captureOffsetX, 16);
    // takess has stored the offset in captureOffsetX. Cut out with the current offset of 0, the
    // first pixel would come from the black band instead.
    stage.offsetX = 0; // a later change of the window does not move the capture
    f.tag("savess", {{"file", "boxed"}});
    auto image = f.decode(f.saveFolder + "/boxed.png");
    ASSERT_EQ(image->getWidth(), StageFixture::WIDTH);
    EXPECT_EQ(uint32_t(image->getPixel({0, 0})), 0xFF102030u);
    EXPECT_EQ(uint32_t(image->getPixel({31, 23})), 0xFF102030u + 31);
}

} // namespace
