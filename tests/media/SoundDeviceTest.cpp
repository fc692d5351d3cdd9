#include "foundation/CFileFactory.h"
#include "media/CSoundLoaders.h"
#include "media/CSoundPlayer.h"
#include "media/CWaveLoader.h"
#include "platform/CSdlAudioDevice.h"

#include "tests/foundation/TempFolder.h"
#include "SoundFixtures.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

using namespace tolvane;
using namespace tolvane::testing_sound;

namespace {

CSdlAudioDevice& sdlDevice()
{
    return dynamic_cast<CSdlAudioDevice&>(IAudioDevice::current());
}

// Polls until the condition holds; false when the bound runs out first.
template <typename Condition>
bool waitFor(Condition condition, int boundMs = 60000)
{
    for (int i = 0; i < boundMs; ++i) {
        if (condition())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return condition();
}

std::shared_ptr<ISound> loadWave(const std::string& name)
{
    CSoundLoaders loaders(std::make_shared<CFileFactory>());
    loaders.addLoader(std::make_shared<CWaveLoader>());
    std::shared_ptr<ISound> sound;
    EXPECT_FALSE(loaders.loadFile(sound, fixturePath(name)));
    return sound;
}

// Plays the sound once from a whole buffer and steps the player until it
// has ended, then lets the device mix two more periods.
void playToTheEnd(const std::string& name, int volume, int pan)
{
    CSoundPlayer player(nullptr);
    ASSERT_FALSE(player.open(loadWave(name), -1));
    player.setVolume(volume);
    player.setPan(pan);
    int ends = 0;
    player.setFinishCallback([&] { ++ends; });
    ASSERT_FALSE(player.play(false));
    ASSERT_TRUE(waitFor([&] {
        player.update();
        return player.getPlayState() == 0;
    }));
    EXPECT_EQ(ends, 1);
    const uint64_t mixes = sdlDevice().getMixCount();
    ASSERT_TRUE(waitFor([&] { return sdlDevice().getMixCount() >= mixes + 3; }));
}

// The mix written by SDL's disk driver, as raw 16-bit stereo frames.
class DiskDriver : public testing::Test {
protected:
    void SetUp() override
    {
        output = folder / "mix.raw";
        setenv("SDL_AUDIODRIVER", "disk", 1);
        setenv("SDL_DISKAUDIOFILE", output.c_str(), 1);
        setenv("SDL_DISKAUDIODELAY", "2", 1);
        ASSERT_FALSE(IAudioDevice::current().open());
        ASSERT_EQ(IAudioDevice::current().getSampleRate(), 48000);
    }
    // Closes the device, which flushes the file, and reads it.
    std::vector<int16_t> finish()
    {
        sdlDevice().close();
        const std::string bytes = testing_files::readFile(output);
        std::vector<int16_t> samples(bytes.size() / 2);
        std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
        return samples;
    }
    // Runs of sound separated by at least 100 silent frames.
    static std::vector<std::pair<size_t, size_t>> segments(const std::vector<int16_t>& s)
    {
        std::vector<std::pair<size_t, size_t>> runs;
        size_t frames = s.size() / 2, start = 0, quiet = 0;
        bool in = false;
        for (size_t f = 0; f < frames; ++f) {
            const bool silent = s[2 * f] == 0 && s[2 * f + 1] == 0;
            if (!silent) {
                if (!in)
                    start = f, in = true;
                quiet = 0;
            } else if (in && ++quiet >= 100) {
                runs.emplace_back(start, f - quiet + 1);
                in = false;
            }
        }
        if (in)
            runs.emplace_back(start, frames - quiet);
        return runs;
    }
    // sox's RMS level in dB of each channel of the frames.
    std::pair<double, double> rmsLevels(const std::vector<int16_t>& s, std::pair<size_t, size_t> run)
    {
        const std::string part = folder / "part.raw";
        testing_files::writeFile(part, std::string(reinterpret_cast<const char*>(s.data() + 2 * run.first),
                                                   (run.second - run.first) * 4));
        const std::string command =
            "sox -t raw -r 48000 -e signed -b 16 -c 2 '" + part + "' -n stats 2>&1 | grep 'RMS lev dB'";
        FILE* pipe = popen(command.c_str(), "r");
        char line[256] = {};
        const bool got = pipe && std::fgets(line, sizeof line, pipe);
        if (pipe)
            pclose(pipe);
        EXPECT_TRUE(got) << command;
        double overall = 0, left = 0, right = 0;
        EXPECT_EQ(std::sscanf(line, "RMS lev dB %lf %lf %lf", &overall, &left, &right), 3) << line;
        return {left, right};
    }

    testing_files::TempFolder folder;
    std::string output;
};

TEST_F(DiskDriver, VolumeAndPanLevels)
{
    playToTheEnd("sine440.wav", 1000, 0);
    playToTheEnd("sine440.wav", 500, 0);
    playToTheEnd("sine440.wav", 1000, 1000);
    const auto samples = finish();
    const auto runs = segments(samples);
    ASSERT_EQ(runs.size(), 3u);
    // Half a second each, whole; the sine's first sample is 0.
    for (auto run : runs)
        EXPECT_EQ(run.second - run.first + 1, 24000u);
    const auto full = rmsLevels(samples, runs[0]);
    const auto half = rmsLevels(samples, runs[1]);
    const auto panned = rmsLevels(samples, runs[2]);
    EXPECT_NEAR(half.first - full.first, -6.02, 0.1);
    EXPECT_NEAR(half.second - full.second, -6.02, 0.1);
    EXPECT_LT(panned.first, -90.0);
    EXPECT_NEAR(panned.second, full.second, 0.01);
    // Nothing after the last sound.
    for (size_t i = runs[2].second * 2; i < samples.size(); ++i)
        ASSERT_EQ(samples[i], 0) << i;
    EXPECT_GE(samples.size() / 2 - runs[2].second, size_t(2 * sdlDevice().getPeriodFrames()));
}

TEST_F(DiskDriver, NoClickAtTheSeamOfAnIntroAndItsLoop)
{
    auto sound = loadWave("sine_a.wav");
    ASSERT_EQ(sound->getLoopLength(), 48000);
    playToTheEnd("sine_a.wav", 1000, 0);
    const auto samples = finish();
    const auto runs = segments(samples);
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].second - runs[0].first + 1, 48000u) << "intro and loop, one after the other";
    const std::string command = std::string(TOLVANE_SYSTEM_PYTHON3) + " " TOLVANE_SOURCE_DIR
                                "/tests/media/check_seam.py '" + output + "' 48000 440 20000";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
}

// SDL's dummy driver plays in real time and writes nothing: the sound
// starts and ends.
TEST(DummyDriver, PlaysAndEnds)
{
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    ASSERT_FALSE(IAudioDevice::current().open());
    EXPECT_GT(IAudioDevice::current().getSampleRate(), 0);
    CSoundPlayer player(nullptr);
    // Halves of several device periods: a half shorter than a period would
    // be refilled while the mixer still reads it.
    ASSERT_FALSE(player.open(std::make_shared<CountingSound>(44100, 16, 2, 4 * 8820), 100));
    int ends = 0;
    player.setFinishCallback([&] { ++ends; });
    ASSERT_FALSE(player.play(false));
    EXPECT_TRUE(waitFor([&] {
        player.update();
        return player.getPlayState() == 0;
    }));
    EXPECT_EQ(ends, 1);
}

} // namespace
