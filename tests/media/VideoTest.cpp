#include "media/CVideo.h"
#include "platform/CFakeWindowSystem.h"
#include "platform/CManualClock.h"
#include "platform/CManualAudioDevice.h"
#include "platform/CMovieDecoder.h"
#include "platform/OsHelpers.h"
#include "shell/CWindow.h"

#include "MovieFixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

using namespace tolvane;
using namespace tolvane::testing_movie;

namespace {

// Waits for a state the decode thread reaches; the bound only keeps a broken
// build from hanging.
bool waitFor(const std::function<bool()>& done)
{
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (!done()) {
        if (std::chrono::steady_clock::now() > limit)
            return false;
        std::this_thread::yield();
    }
    return true;
}

// Takes the decoder's pictures until it has ended and every picture it
// made is taken, handing each to taken; false past waitFor's bound.
bool takeToTheEnd(CMovieDecoder& decoder, uint64_t& sequence, std::vector<uint8_t>& bgra, int& width, int& height,
                  const std::function<void()>& taken = {})
{
    return waitFor([&] {
        const bool ended = decoder.hasEnded();
        while (decoder.takePicture(sequence, bgra, width, height))
            if (taken)
                taken();
        return ended;
    });
}

TEST(Video, FitKeepsTheAspect)
{
    struct Case {
        int cw, ch, nw, nh;
        int left, top, width, height;
    };
    const Case cases[] = {
        {1280, 720, 640, 480, 160, 0, 960, 720},  {800, 600, 1280, 720, 0, 75, 800, 450},
        {640, 480, 640, 480, 0, 0, 640, 480},     {1280, 720, 1920, 1080, 0, 0, 1280, 720},
        {100, 1000, 16, 9, 0, 472, 100, 56},      {0, 0, 640, 480, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.cw << "x" << c.ch << " " << c.nw << "x" << c.nh);
        const TRect<int> r = CVideo::fitPicture(c.cw, c.ch, c.nw, c.nh);
        EXPECT_EQ(r.getLeft(), c.left);
        EXPECT_EQ(r.getTop(), c.top);
        EXPECT_EQ(r.getWidth(), c.width);
        EXPECT_EQ(r.getHeight(), c.height);
    }
}

TEST(Video, VolumeInHundredthsOfADecibel)
{
    const std::pair<int, int> cases[] = {{500, -602}, {1000, 0}, {2000, 0}, {0, -10000},
                                         {-3, -10000}, {100, -2000}, {1, -6000}, {999, -1}};
    for (auto [volume, hundredths] : cases)
        EXPECT_EQ(CVideo::volumeToHundredths(volume), hundredths) << volume;
}

TEST(Video, PathsStayInTheFolder)
{
    namespace fs = std::filesystem;
    const fs::path root = fs::path(moviePath("paths"));
    fs::remove_all(root);
    fs::create_directories(root / "game" / "movie");
    std::ofstream(root / "game" / "movie" / "op.mp4") << "x";
    std::ofstream(root / "outside.mp4") << "x";
    fs::create_symlink(root / "outside.mp4", root / "game" / "link.mp4");
    const std::string game = (root / "game").string();
    const std::string inside = fs::canonical(root / "game" / "movie" / "op.mp4").string();
    EXPECT_EQ(CVideo::resolveMoviePath(game, "movie\\op.mp4"), inside);
    EXPECT_EQ(CVideo::resolveMoviePath(game, "movie/op.mp4"), inside);
    for (const char* bad : {"..\\outside.mp4", "movie/../../outside.mp4", "link.mp4", "/etc/passwd", "C:\\x.mp4",
                            "http://example.com/a.mp4", "concat:movie/op.mp4|movie/op.mp4", "", "movie"})
        EXPECT_EQ(CVideo::resolveMoviePath(game, bad), "") << bad;
    fs::remove_all(root);
}

struct Listed {
    std::string name;
    uint64_t frames;
    bool sound;
};

std::vector<Listed> listedMovies()
{
    std::vector<Listed> movies;
    std::ifstream in(moviePath("full.txt"));
    Listed m;
    int sound;
    while (in >> m.name >> m.frames >> sound) {
        m.sound = sound != 0;
        movies.push_back(m);
    }
    return movies;
}

TEST(MovieDecoder, EveryPictureOfEachFormat)
{
    const auto movies = listedMovies();
    ASSERT_EQ(movies.size(), 7u);
    for (const Listed& m : movies) {
        SCOPED_TRACE(m.name);
        CMovieDecoder decoder;
        ASSERT_FALSE(decoder.open(moviePath(m.name), false));
        EXPECT_EQ(decoder.getVideoWidth(), 160);
        EXPECT_EQ(decoder.getVideoHeight(), 120);
        EXPECT_EQ(decoder.hasSound(), m.sound);
        decoder.setOutputSize(80, 60);
        decoder.start();
        uint64_t sequence = 0;
        std::vector<uint8_t> bgra;
        int width = 0, height = 0;
        // The size set before the start holds from the first picture on.
        ASSERT_TRUE(waitFor([&] { return decoder.takePicture(sequence, bgra, width, height) || decoder.hasEnded(); }));
        EXPECT_EQ(sequence, 1u);
        EXPECT_EQ(width, 80);
        EXPECT_EQ(height, 60);
        ASSERT_TRUE(takeToTheEnd(decoder, sequence, bgra, width, height));
        EXPECT_EQ(decoder.getDecodedPictures(), m.frames);
        EXPECT_EQ(decoder.getPresentedPictures(), m.frames);
        EXPECT_EQ(width, 80);
        EXPECT_EQ(height, 60);
        EXPECT_EQ(bgra.size(), 80u * 60u * 4u);
        EXPECT_FALSE(decoder.hasFailed());
        EXPECT_EQ(decoder.getError(), "");
        decoder.close();
    }
}

TEST(MovieDecoder, RefusesWhatIsNoLocalMovie)
{
    for (const char* name : {"http://127.0.0.1:9/a.mp4", "concat:h264.mp4|h264.mp4", "file:h264.mp4"}) {
        CMovieDecoder decoder;
        EXPECT_TRUE(decoder.open(name, false)) << name;
    }
    for (const char* name : {"playlist.ffconcat", "playlist.m3u8", "plain.bgra", "t30.bgra"}) {
        CMovieDecoder decoder;
        EXPECT_TRUE(decoder.open(moviePath(name), false)) << name;
    }
}

TEST(MovieDecoder, AFatalReadErrorEndsTheMovie)
{
    CMovieDecoder decoder;
    ASSERT_FALSE(decoder.open(moviePath("broken.nut"), false));
    decoder.start();
    uint64_t sequence = 0;
    std::vector<uint8_t> bgra;
    int width = 0, height = 0;
    ASSERT_TRUE(takeToTheEnd(decoder, sequence, bgra, width, height));
    EXPECT_TRUE(decoder.hasFailed());
    EXPECT_EQ(decoder.getError(), "read error: Invalid data found when processing input");
    EXPECT_GT(decoder.getPresentedPictures(), 0u);
}

TEST(MovieDecoder, CloseDuringPlayback)
{
    CManualAudioDevice device(44100);
    IAudioDevice::setCurrent(&device);
    for (const char* name : {"h264.mp4", "wmv2.wmv", "silent.mp4"}) {
        CMovieDecoder decoder;
        ASSERT_FALSE(decoder.open(moviePath(name), true)) << name;
        decoder.start();
        decoder.close();
        EXPECT_FALSE(decoder.hasSound());
    }
    IAudioDevice::setCurrent(nullptr);
}

// Two pictures that come due before the window takes either are both
// shown, in order; a window that stops taking loses those behind by more than
// the bound, counted. The movie has no sound and follows a scripted clock.
TEST(MovieDecoder, PicturesDueTogetherAreAllShown)
{
    uint64_t frames = 0;
    for (const Listed& m : listedMovies())
        if (m.name == "silent.mp4")
            frames = m.frames;
    ASSERT_GT(frames, 3u);
    CManualClock clock(5000);
    IClock::setCurrent(&clock);
    {
        CMovieDecoder decoder;
        ASSERT_FALSE(decoder.open(moviePath("silent.mp4"), true));
        decoder.setOutputSize(16, 12);
        decoder.start();
        uint64_t sequence = 0;
        std::vector<uint8_t> bgra;
        int width = 0, height = 0;
        // The first picture is due at once, the second at 33 ms (30 fps).
        ASSERT_TRUE(waitFor([&] { return decoder.getWaitingPictures() == 1; }));
        clock.advance(50);
        ASSERT_TRUE(waitFor([&] { return decoder.getWaitingPictures() == 2; }));
        ASSERT_TRUE(decoder.takePicture(sequence, bgra, width, height));
        EXPECT_EQ(sequence, 1u);
        ASSERT_TRUE(decoder.takePicture(sequence, bgra, width, height));
        EXPECT_EQ(sequence, 2u);
        EXPECT_EQ(bgra.size(), 16u * 12u * 4u);
        // The third is due at 67 ms.
        EXPECT_FALSE(decoder.takePicture(sequence, bgra, width, height));
        EXPECT_EQ(decoder.getPresentedPictures(), 2u);
        EXPECT_EQ(decoder.getDroppedPictures(), 0u);
        EXPECT_NEAR(decoder.getClockAtLastPicture() - decoder.getLastPictureTime(), 50.0 - 100.0 / 3.0, 1.0);

        // The window stops taking: every picture is due a second later.
        clock.advance(1000);
        ASSERT_TRUE(waitFor([&] { return decoder.hasEnded(); }));
        EXPECT_FALSE(decoder.hasFailed());
        EXPECT_EQ(decoder.getDecodedPictures(), frames);
        EXPECT_EQ(decoder.getPresentedPictures(), 2u);
        EXPECT_EQ(decoder.getDroppedPictures(), frames - 2);
        EXPECT_EQ(decoder.getWaitingPictures(), 0u);
        decoder.close();
    }
    IClock::setCurrent(nullptr);
}

// A movie with sound on a device mixed by hand, the engine clock standing:
// only the first picture is due before the sound starts, and the sound is
// read on while the second waits (it waited for ever before). Then every
// picture follows the sound, in order, and the movie ends once
// its sound has been mixed, its sound stopped. The pictures, decoded in
// bursts here, are those decoded one by one unpaced, byte for byte, each
// in its place.
TEST(MovieDecoder, SoundIsReadAheadAndLeadsThePictures)
{
    for (const char* name : {"h264.mp4", "theora.ogv"}) {
        SCOPED_TRACE(name);
        uint64_t frames = 0;
        for (const Listed& m : listedMovies())
            if (m.name == name)
                frames = m.frames;
        ASSERT_GT(frames, 3u);
        std::vector<std::vector<uint8_t>> unpaced, paced;
        {
            CMovieDecoder decoder;
            ASSERT_FALSE(decoder.open(moviePath(name), false));
            decoder.setOutputSize(16, 12);
            decoder.start();
            uint64_t sequence = 0;
            std::vector<uint8_t> bgra;
            int width = 0, height = 0;
            ASSERT_TRUE(takeToTheEnd(decoder, sequence, bgra, width, height, [&] { unpaced.push_back(bgra); }));
            ASSERT_EQ(unpaced.size(), frames);
        }
        CManualClock clock(5000);
        IClock::setCurrent(&clock);
        CManualAudioDevice device(44100);
        IAudioDevice::setCurrent(&device);
        {
            CMovieDecoder decoder;
            ASSERT_FALSE(decoder.open(moviePath(name), true));
            ASSERT_TRUE(decoder.hasSound());
            decoder.setOutputSize(16, 12);
            decoder.start();
            ASSERT_TRUE(waitFor([&] { return decoder.getWaitingPictures() == 1; }));
            // A tenth of a second a mix: silence until the ring starts.
            std::vector<int16_t> out;
            ASSERT_TRUE(waitFor([&] {
                out = device.mix(4410);
                return std::any_of(out.begin(), out.end(), [](int16_t v) { return v != 0; });
            }));
            uint64_t sequence = 0, last = 0;
            std::vector<uint8_t> bgra;
            int width = 0, height = 0;
            ASSERT_TRUE(waitFor([&] {
                while (decoder.takePicture(sequence, bgra, width, height)) {
                    EXPECT_GT(sequence, last);
                    last = sequence;
                    if (sequence >= 1 && sequence <= unpaced.size()) {
                        EXPECT_TRUE(bgra == unpaced[sequence - 1]) << sequence;
                    }
                    paced.push_back(bgra);
                }
                if (decoder.hasEnded())
                    return true;
                device.mix(441);
                return false;
            }));
            // This thread mixes as fast as it can: a decoder slower than
            // that (a loaded machine, a sanitizer) runs the ring dry or has
            // pictures come late, and late ones may be dropped; whether they
            // are depends on the machine, so only what cannot is checked.
            EXPECT_FALSE(decoder.hasFailed());
            EXPECT_EQ(decoder.getDecodedPictures(), frames);
            EXPECT_EQ(decoder.getPresentedPictures() + decoder.getDroppedPictures(), frames);
            EXPECT_EQ(decoder.getPresentedPictures(), paced.size());
            EXPECT_LE(last, frames);
            // Ended, the ring does not play its last second again.
            out = device.mix(4410);
            EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](int16_t v) { return v == 0; }));
            decoder.close();
        }
        IAudioDevice::setCurrent(nullptr);
        IClock::setCurrent(nullptr);
    }
}

class VideoWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        IWindowSystem::setCurrent(&system);
        IAudioDevice::setCurrent(&device);
        ASSERT_FALSE(window.create(0, 0, 1280, 720, nullptr, "VideoTest", "movie", 0, 1, nullptr));
    }
    void TearDown() override
    {
        window.destroy();
        IAudioDevice::setCurrent(nullptr);
        IWindowSystem::setCurrent(nullptr);
    }
    // Runs the waiting messages through the window, as the loop does.
    void pump()
    {
        PlatformMessage message;
        while (system.peekMessage(message)) {
            intptr_t result = 0;
            window.dispatchMessage(message.window, message.code, message.wParam, message.lParam, result);
        }
    }

    CFakeWindowSystem system;
    CManualAudioDevice device{44100};
    CWindow window;
    std::vector<std::pair<int, std::string>> logged;
};

TEST_F(VideoWindowTest, PlaysToItsEndAndCloses)
{
    CVideo video(&window);
    EXPECT_TRUE(video.play("movie_fixtures\\\\nothing.mp4", 1000, 0));
    EXPECT_TRUE(video.play("..\\\\..\\\\..\\\\..\\\\etc\\\\passwd", 1000, 0));
    EXPECT_TRUE(video.play("http://127.0.0.1:9/a.mp4", 1000, 0));
    EXPECT_FALSE(video.isPlaying());
    ASSERT_FALSE(video.play("movie_fixtures\\silent.mp4", 500, 0));
    EXPECT_TRUE(video.isPlaying());
    EXPECT_TRUE(video.isMovieOpen());
    const TRect<int> place = video.getPictureRect();
    EXPECT_EQ(place.getLeft(), 160);
    EXPECT_EQ(place.getWidth(), 960);
    EXPECT_EQ(place.getHeight(), 720);
    std::vector<uint8_t> bgra;
    int width = 0, height = 0;
    TRect<int> where;
    // The very first picture is fitted already.
    ASSERT_TRUE(waitFor([&] { return video.getPicture(bgra, width, height, where); }));
    EXPECT_EQ(width, 960);
    EXPECT_EQ(height, 720);
    EXPECT_EQ(where.getLeft(), 160);
    EXPECT_EQ(where.getTop(), 0);
    // The end is told through the window's message and closes the movie.
    ASSERT_TRUE(waitFor([&] {
        video.getPicture(bgra, width, height, where);
        video.poll();
        pump();
        return !video.isMovieOpen() && video.getPictureRect().getWidth() == 0;
    }));
    video.stop();
    video.stop();
    EXPECT_TRUE(logged.empty());
}

TEST_F(VideoWindowTest, AnErrorEndIsLoggedAtLevelOne)
{
    CVideo video(&window);
    video.setLogHandler([&](int level, const std::string& text) { logged.push_back({level, text}); });
    ASSERT_FALSE(video.play("movie_fixtures\\broken.nut", 1000, 0));
    std::vector<uint8_t> bgra;
    int width = 0, height = 0;
    TRect<int> where;
    // It ends as completion does: the message closes the movie.
    ASSERT_TRUE(waitFor([&] {
        video.getPicture(bgra, width, height, where);
        video.poll();
        pump();
        return !video.isMovieOpen() && video.getPictureRect().getWidth() == 0;
    }));
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0].first, 1);
    EXPECT_EQ(logged[0].second, "動画の再生がエラーで止まりました: movie_fixtures\\broken.nut "
                                "(read error: Invalid data found when processing input)");
    video.stop();
    EXPECT_EQ(logged.size(), 1u);
}

// A resize while the movie plays refits it: the place at once, the pictures
// from the next one on. The movie has no sound, so it follows the engine
// clock, which the test holds still between the steps.
TEST_F(VideoWindowTest, AResizeRefitsThePicture)
{
    CManualClock clock(5000);
    IClock::setCurrent(&clock);
    CVideo video(&window);
    ASSERT_FALSE(video.play("movie_fixtures\\silent.mp4", 1000, 0));
    std::vector<uint8_t> bgra;
    int width = 0, height = 0;
    TRect<int> where;
    ASSERT_TRUE(waitFor([&] { return video.getPicture(bgra, width, height, where); }));
    EXPECT_EQ(width, 960);

    // The client area becomes 1000 x 500: 4:3 fits 666 wide, at 167.
    const WindowHandle hwnd = window.getHwnd();
    PlatformRect outer;
    ASSERT_FALSE(system.getWindowRect(hwnd, outer));
    int clientWidth = 0, clientHeight = 0;
    system.getClientSize(hwnd, clientWidth, clientHeight);
    system.setWindowRect(hwnd, outer.left, outer.top, 1000 + (outer.right - outer.left - clientWidth),
                         500 + (outer.bottom - outer.top - clientHeight));
    system.queue(hwnd, WM_SIZE, 0, intptr_t(500) << 16 | 1000);
    pump();
    EXPECT_EQ(video.getPictureRect().getLeft(), 167);
    EXPECT_EQ(video.getPictureRect().getTop(), 0);
    EXPECT_EQ(video.getPictureRect().getWidth(), 666);
    EXPECT_EQ(video.getPictureRect().getHeight(), 500);

    // The next picture, decoded before the resize, comes at the new size.
    clock.advance(40);
    ASSERT_TRUE(waitFor([&] { return video.getPicture(bgra, width, height, where) || !video.isPlaying(); }));
    EXPECT_EQ(width, 666);
    EXPECT_EQ(height, 500);
    EXPECT_EQ(bgra.size(), 666u * 500u * 4u);
    EXPECT_EQ(where.getLeft(), 167);
    EXPECT_EQ(where.getTop(), 0);
    video.stop();
    IClock::setCurrent(nullptr);
}

} // namespace
