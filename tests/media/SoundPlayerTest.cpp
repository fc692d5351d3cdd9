/*
 * Runs CSoundPlayer, and CSoundManager on top of it, against a manual audio device and clock, so
 * that time passes only when a test says so. A streaming player has a buffer of two halves: play()
 * fills the first, and update() refills the half that the cursor has left, until the sound has
 * ended and the finish callback runs. Opened with -1, it holds the whole sound in one buffer
 * instead. The order is open(), play(), then mixing and update() in turn, which run() does. Later
 * tests wrap the device to script failures, then check fades and mute down to the buffer's
 * attenuation.
 */
#include "graphics/TweenRegistry.h"
#include "media/CSoundLoaders.h"
#include "media/CSoundManager.h"
#include "media/CSoundPlayer.h"
#include "media/CSoundPlayerFactory.h"
#include "media/CVorbis.h"
#include "foundation/CFile.h"
#include "platform/CManualAudioDevice.h"
#include "platform/CManualClock.h"

#include "SoundFixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <deque>

using namespace tolvane;
using namespace tolvane::testing_sound;

namespace {

// Every player of a test mixes on one manual device at 44.1 kHz and reads
// a scripted clock.
class ManualAudio : public testing::Test {
protected:
    void SetUp() override
    {
        IAudioDevice::setCurrent(&device);
        IClock::setCurrent(&clock);
    }
    // Tweens go first because they may still write to players. The device and clock are members of
    // the fixture, so the global pointers to them are cleared before they are destroyed.
    void TearDown() override
    {
        clearTweens();
        IAudioDevice::setCurrent(nullptr);
        IClock::setCurrent(nullptr);
    }
    // Mixes frames in periods, stepping the player after each, the way the
    // device thread and the frame loop run side by side.
    std::vector<int16_t> run(CSoundPlayer& player, int frames, int period = 1024)
    {
        std::vector<int16_t> out;
        // The last pass may be shorter than period. Keep period below one half of the player's
        // buffer: a longer step could carry the cursor across a half before update() gets to
        // refill it.
        while (frames > 0) {
            const int n = std::min(frames, period);
            auto block = device.mix(n);
            out.insert(out.end(), block.begin(), block.end());
            player.update();
            frames -= n;
        }
        return out;
    }
    // Needs an open player, since getBuffer() is null after a close.
    uint32_t cursorOf(CSoundPlayer& player)
    {
        uint32_t cursor = 0;
        player.getBuffer()->getCurrentPosition(cursor);
        return cursor;
    }

    // At 44.1 kHz most sounds here need no resampling, so mixed samples can be compared with
    // source bytes directly.
    CManualAudioDevice device{44100};
    // Starts away from 0, because a stopped player reports a start time of 0 and the two must
    // differ.
    CManualClock clock{5000};
};

using SoundPlayer = ManualAudio;

TEST_F(SoundPlayer, HalfSizesInWholeFrames)
{
    struct Case {
        int rate, bits, channels, bufferMs;
        uint32_t half;
    };
    // A half is rate * ms / 1000 frames, rounded down, times the frame size: 44100 * 333 / 1000
    // gives 14685 frames, or 58740 bytes at 4 bytes each. A length of 0 or -7 selects two seconds,
    // 352800 bytes. The last case works out at 0.1 frames and is raised to one, as an empty half
    // could hold nothing.
    const Case cases[] = {
        {44100, 16, 2, 0, 352800},  {44100, 16, 2, -7, 352800}, {44100, 16, 2, 500, 88200},
        {44100, 16, 2, 333, 58740}, {22050, 8, 1, 1, 22},       {11025, 16, 1, 333, 7342},
        {100, 8, 1, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bufferMs);
        CSoundPlayer player(nullptr);
        ASSERT_FALSE(player.open(std::make_shared<CountingSound>(c.rate, c.bits, c.channels, 1000), c.bufferMs));
        EXPECT_EQ(player.getHalfSize(), c.half);
        EXPECT_EQ(player.getBuffer()->getSize(), 2 * c.half);
        EXPECT_FALSE(player.isWholeSound());
    }
    CSoundPlayer player(nullptr);
    // With -1 the buffer holds the sound and its loop part, 4000 + 1200 bytes, and there are no
    // halves.
    ASSERT_FALSE(player.open(std::make_shared<CountingSound>(44100, 16, 2, 4000, 1200), -1));
    EXPECT_TRUE(player.isWholeSound());
    EXPECT_EQ(player.getBuffer()->getSize(), 5200u);
    EXPECT_TRUE(player.open(std::make_shared<CountingSound>(44100, 16, 2, 0, 0), -1)) << "nothing to hold";
    EXPECT_TRUE(player.open(std::make_shared<CountingSound>(44100, 24, 2, 100), 0));
    EXPECT_TRUE(player.open(std::make_shared<CountingSound>(0, 16, 2, 100), 0)) << "rate 0";
    EXPECT_TRUE(player.open(std::make_shared<CountingSound>(44100, 16, 3, 100), 0));
    EXPECT_TRUE(player.open(nullptr, 0));
    // The refused open() calls above leave the player closed, and play() on a closed player
    // reports failure.
    EXPECT_TRUE(player.play(false)) << "closed";
    ASSERT_NE(CSoundPlayer::getSilentPlayer(), nullptr);
    EXPECT_EQ(CSoundPlayer::getSilentPlayer()->getPlayState(), 2) << "the silent player loops for the run";
}

TEST_F(SoundPlayer, ConversionExamples)
{
    // Results are hundredths of a decibel, 2000 * log10(volume / 1000), rounded to nearest: 500
    // gives -602, and 999 gives -0.87, hence -1. The logarithm has no value at 0, so 0 and below
    // give the floor of -10000, and volumes above 1000 count as 1000.
    const std::pair<int, int> volumes[] = {{500, -602}, {100, -2000}, {10, -4000}, {999, -1},   {0, -10000},
                                           {-3, -10000}, {1000, 0},   {1500, 0},   {1, -6000}};
    for (auto [v, db] : volumes)
        EXPECT_EQ(CSoundPlayer::toAttenuation(v), db) << v;
    // The sign names the louder side and the size is the attenuation of the other one. At 500 the
    // left side keeps half its gain, hence 602; at 999 it keeps a thousandth, hence 6000. Beyond
    // 1000 the value is clamped.
    const std::pair<int, int> pans[] = {{500, 602},     {-500, -602},   {1000, 10000}, {-1000, -10000},
                                        {0, 0},         {1200, 10000},  {-999, -6000}, {999, 6000}};
    for (auto [p, db] : pans)
        EXPECT_EQ(CSoundPlayer::toPan(p), db) << p;
}

// 16-bit stereo frames counting up, streamed through halves that are not a
// whole number of milliseconds' bytes: every byte arrives once, in order.
TEST_F(SoundPlayer, StreamsEveryByteInOrder)
{
    // Three seconds and 77 frames, 529508 bytes, make nine halves of 58740 bytes plus 848 bytes,
    // so the tenth half is part sound and part silence.
    const int length = 44100 * 4 * 3 + 4 * 77;
    auto sound = std::make_shared<CountingSound>(44100, 16, 2, length);
    CSoundPlayer player(nullptr);
    ASSERT_FALSE(player.open(sound, 333));
    ASSERT_FALSE(player.play(false));
    EXPECT_EQ(player.getStartTime(), clock.now());
    int finished = 0;
    player.setFinishCallback([&] { ++finished; });
    // Mixes three halves more than the sound lasts, because the player notices the end only at a
    // refill after the last byte has been played.
    auto out = run(player, length / 4 + 3 * 58740 / 4, 1024);
    std::string expected;
    for (int i = 0; i < length; ++i)
        expected += char(CountingSound::byteAt(i));
    std::string mixed(reinterpret_cast<const char*>(out.data()), size_t(length));
    EXPECT_EQ(mixed, expected);
    EXPECT_EQ(player.getPlayState(), 0);
    EXPECT_EQ(finished, 1);
    // The refills kept ahead of the mixer the whole way.
    EXPECT_EQ(player.getBuffer()->getUnderruns(), 0u);
}

// Through halves of 333 ms, which are no whole number of frames' bytes
// when sized naively, a Vorbis tune comes out as oggdec decodes it.
TEST_F(SoundPlayer, VorbisThroughOddHalvesEqualsOggdec)
{
    auto file = std::make_shared<CFile>();
    ASSERT_FALSE(file->open(fixturePath("tune.ogg")));
    auto vorbis = CVorbis::create();
    ASSERT_FALSE(vorbis->open(file));
    const std::string expected = readFixture("tune.raw");
    CSoundPlayer player(nullptr);
    ASSERT_FALSE(player.open(vorbis, 333));
    ASSERT_FALSE(player.play(false));
    int ends = 0;
    player.setFinishCallback([&] { ++ends; });
    // 14685 is the number of frames in a 333 ms half, so three halves of silence follow the tune
    // and leave room for the end to be noticed.
    auto out = run(player, int(expected.size() / 4) + 3 * 14685, 1000);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(out.data()), expected.size()), expected);
    // The index counts 16-bit samples, so the tune ends at half its size in bytes.
    for (size_t i = expected.size() / 2; i < out.size(); ++i)
        ASSERT_EQ(out[i], 0) << "silence after the end";
    EXPECT_EQ(ends, 1);
}

TEST_F(SoundPlayer, LoopingStreamRewinds)
{
    // The sound lasts 1000 frames and a 100 ms half holds 4410, so a single refill has to rewind
    // and read on several times.
    auto sound = std::make_shared<CountingSound>(44100, 16, 2, 4 * 1000);
    CSoundPlayer player(nullptr);
    ASSERT_FALSE(player.open(sound, 100));
    ASSERT_FALSE(player.play(true));
    EXPECT_EQ(player.getPlayState(), 2);
    EXPECT_FALSE(player.play(false)) << "already playing";
    EXPECT_EQ(player.getPlayState(), 2) << "the loop flag stays";
    auto out = run(player, 44100, 441);
    const auto* bytes = reinterpret_cast<const uint8_t*>(out.data());
    // At each seam byteAt(3999), which is 235, is followed by byteAt(0), which is 1. A lost byte
    // or padding between two passes would shift the rest and fail.
    for (int i = 0; i < 44100 * 4; ++i)
        ASSERT_EQ(bytes[i], CountingSound::byteAt(i % 4000)) << i;
    EXPECT_EQ(player.getPlayState(), 2);
}

// A sound shorter than a half: silence after it, the end two refills later.
TEST_F(SoundPlayer, ShortSoundPadsAndEndsOnTheSecondRefill)
{
    for (int bits : {8, 16}) {
        SCOPED_TRACE(bits);
        auto sound = std::make_shared<CountingSound>(44100, bits, 1, 300);
        CSoundPlayer player(nullptr);
        ASSERT_FALSE(player.open(sound, 100));
        const uint32_t half = player.getHalfSize();
        ASSERT_FALSE(player.play(false));
        void* data = nullptr;
        uint32_t n = 0;
        // Locks the first half to look at what play() wrote there: 300 bytes of sound, then
        // padding.
        ASSERT_EQ(player.getBuffer()->lock(0, half, &data, &n, nullptr, nullptr), AudioResult::ok);
        const auto* bytes = static_cast<const uint8_t*>(data);
        EXPECT_EQ(bytes[299], CountingSound::byteAt(299));
        // Unsigned 8-bit samples are silent at their midpoint 128, signed 16-bit ones at 0. Zeros
        // in an 8-bit buffer would be full negative deflection, not silence.
        for (uint32_t i = 300; i < half; ++i)
            ASSERT_EQ(bytes[i], bits == 8 ? 128 : 0) << i;
        int calls = 0;
        player.setFinishCallback([&] { ++calls; });
        int refills = 0;
        while (player.getPlayState() != 0 && refills < 10) {
            const int reads = sound->reads;
            const uint32_t frames = half / uint32_t(bits / 8);
            // A half is 4410 frames at either sample size and a step is 2206. The first step stays
            // in the first half, and its update() fills the second half with silence. The second
            // step reaches frame 4412, in the second half: the sound has been played out, and that
            // refill ends the player.
            run(player, int(frames) / 2 + 1, int(frames) / 2 + 1);
            // Refills are recognised by the sound being read again. The bound of 10 in the loop
            // condition keeps a player that never ends from hanging the test.
            if (sound->reads != reads)
                ++refills;
            if (player.getPlayState() != 0) {
                EXPECT_EQ(calls, 0);
            }
        }
        EXPECT_EQ(refills, 2);
        EXPECT_EQ(calls, 1);
    }
}

TEST_F(SoundPlayer, StopCallsNoCallbackAndSurvivesClose)
{
    CSoundPlayer player(nullptr);
    // Volume and pan are set before open() and read back after close(), so they belong to the
    // player and not to a buffer.
    player.setVolume(300);
    player.setPan(-200);
    ASSERT_FALSE(player.open(std::make_shared<CountingSound>(44100, 16, 2, 400), 0));
    int calls = 0;
    player.setFinishCallback([&] { ++calls; });
    ASSERT_FALSE(player.play(false));
    // The 100 frames of sound are over by now, but the player is still in its first two-second
    // half and so still counts as playing when it is stopped.
    run(player, 1000);
    player.stop();
    EXPECT_EQ(player.getPlayState(), 0);
    EXPECT_EQ(player.getStartTime(), 0u);
    EXPECT_EQ(cursorOf(player), 0u);
    // More than twice round the buffer of 176400 frames, far past the point where an unstopped
    // player would have ended and called back.
    run(player, 400000);
    EXPECT_EQ(calls, 0);
    player.close();
    EXPECT_EQ(player.getVolume(), 300);
    EXPECT_EQ(player.getPan(), -200);
    EXPECT_TRUE(player.getFinishCallback());
    // Neither call may touch the buffer, which is gone after close().
    player.update();
    player.stop();
}

// A handler that clears the callback while it runs.
TEST_F(SoundPlayer, WholeSoundOnceEndsByItself)
{
    auto sound = std::make_shared<CountingSound>(44100, 16, 2, 4 * 500);
    CSoundPlayer player(nullptr);
    ASSERT_FALSE(player.open(sound, -1));
    int calls = 0;
    player.setFinishCallback([&] {
        ++calls;
        // Replaces the stored function while it is being executed, so the player must not depend
        // on its own copy staying in place during the call.
        player.clearFinishCallback();
    });
    ASSERT_FALSE(player.play(false));
    // The sound is 500 frames long: after 400 it still plays, and the 200 that follow take it past
    // its end.
    auto out = run(player, 400);
    EXPECT_EQ(player.getPlayState(), 1);
    out = run(player, 200);
    EXPECT_EQ(player.getPlayState(), 0);
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(player.getFinishCallback());
    // Silence once it has ended.
    out = device.mix(1000);
    for (int16_t s : out)
        ASSERT_EQ(s, 0);
    ASSERT_FALSE(player.play(true));
    run(player, 5000);
    EXPECT_EQ(player.getPlayState(), 2);
    // The first pass counts just the sound's 2000 bytes, although 600 frames were mixed, since the
    // buffer stopped at its end. The loop then adds 5000 frames of 4 bytes.
    EXPECT_EQ(player.getBuffer()->getBytesMixed(), 2000u + 5000u * 4);
}

// The device mixes at the sound's rate here, so the only change is the gain.
TEST_F(SoundPlayer, VolumeAndPanReachTheMix)
{
    std::string pcm;
    for (int i = 0; i < 4410; ++i) {
        // A step of 0.0627 radians per frame is about 440 Hz at 44.1 kHz. Both channels carry the
        // same sample, so any difference between them in the mix comes from the pan.
        const int16_t v = int16_t(20000 * std::sin(i * 0.0627));
        pcm.append(reinterpret_cast<const char*>(&v), 2);
        pcm.append(reinterpret_cast<const char*>(&v), 2);
    }
    class Pcm : public CountingSound {
    public:
        // The base class is initialised before data, so d.size() is taken while d still holds its
        // bytes.
        explicit Pcm(std::string d) : CountingSound(44100, 16, 2, int(d.size())), data(std::move(d)) {}
        int read(void* buffer, int bytes) override
        {
            const int n = std::min(bytes, int(data.size()) - pos);
            std::memcpy(buffer, data.data() + pos, size_t(n));
            pos += n;
            return n;
        }
        void rewind() override { pos = 0; }
        std::string data;
        int pos = 0;
    };
    struct Case {
        int volume, pan;
        double left, right;
    };
    // Gains come out of hundredths of a decibel, hence 0.50003 and not 0.5: 10^(-602 / 2000).
    // Volume and pan multiply, so 500 with pan -500 leaves 0.25003 on the right.
    const Case cases[] = {{1000, 0, 1.0, 1.0},        {500, 0, 0.50003, 0.50003}, {100, 0, 0.1, 0.1},
                          {0, 0, 0.0, 0.0},           {1000, 1000, 0.0, 1.0},     {1000, -1000, 1.0, 0.0},
                          {1000, 500, 0.50003, 1.0}, {500, -500, 0.50003, 0.25003}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.volume << " " << c.pan);
        auto sound = std::make_shared<Pcm>(pcm);
        CSoundPlayer player(nullptr);
        ASSERT_FALSE(player.open(sound, -1));
        player.setVolume(c.volume);
        player.setPan(c.pan);
        ASSERT_FALSE(player.play(false));
        // One call mixes the sound's full length without update(), as a buffer holding the whole
        // sound needs no refills.
        auto out = device.mix(4410);
        for (size_t i = 0; i < out.size(); i += 2) {
            int16_t v;
            std::memcpy(&v, pcm.data() + i * 2, 2);
            ASSERT_NEAR(out[i], v * c.left, 1.0) << i;
            ASSERT_NEAR(out[i + 1], v * c.right, 1.0) << i;
        }
    }
}

// A device that answers with lost or failed where the test says.
class ScriptedBuffer : public IAudioBuffer {
public:
    explicit ScriptedBuffer(std::shared_ptr<IAudioBuffer> real) : real(std::move(real)) {}
    AudioResult lock(uint32_t o, uint32_t b, void** f, uint32_t* fb, void** s, uint32_t* sb) override
    {
        // Each lock() takes one scripted result off the front. An ok entry, or an empty queue,
        // passes the call on to the real buffer, so {lost} fails the first lock and lets the retry
        // through.
        if (!lockResults.empty()) {
            AudioResult r = lockResults.front();
            lockResults.pop_front();
            if (r != AudioResult::ok)
                return r;
        }
        return real->lock(o, b, f, fb, s, sb);
    }
    AudioResult unlock(void* f, uint32_t fb, void* s, uint32_t sb) override { return real->unlock(f, fb, s, sb); }
    AudioResult restore() override
    {
        ++restores;
        return restoreResult;
    }
    AudioResult play(bool loop) override
    {
        // The real buffer starts whatever result is scripted, so mixing still moves the cursor
        // after a reported loss.
        real->play(loop);
        return playResult;
    }
    AudioResult stop() override { return real->stop(); }
    AudioResult getStatus(bool& p) override { return real->getStatus(p); }
    AudioResult getCurrentPosition(uint32_t& c) override { return real->getCurrentPosition(c); }
    AudioResult setCurrentPosition(uint32_t o) override { return real->setCurrentPosition(o); }
    AudioResult setVolume(int v) override { return volumeResult == AudioResult::ok ? real->setVolume(v) : volumeResult; }
    AudioResult setPan(int p) override { return real->setPan(p); }
    int getVolume() const override { return real->getVolume(); }
    int getPan() const override { return real->getPan(); }
    uint32_t getSize() const override { return real->getSize(); }
    const AudioFormat& getFormat() const override { return real->getFormat(); }
    uint64_t getBytesMixed() const override { return real->getBytesMixed(); }
    uint64_t getUnderruns() const override { return real->getUnderruns(); }

    std::shared_ptr<IAudioBuffer> real;
    std::deque<AudioResult> lockResults;
    AudioResult restoreResult = AudioResult::ok;
    AudioResult playResult = AudioResult::ok;
    AudioResult volumeResult = AudioResult::ok;
    int restores = 0;
};

// Wraps the manual device and hands out ScriptedBuffers in place of its own. The newest one stays
// reachable through last, even after the player has closed and let go of it, so a test can script
// its answers between open() and play().
class ScriptedDevice : public IAudioDevice {
public:
    explicit ScriptedDevice(CManualAudioDevice& real) : real(real) {}
    bool open() override { return real.open(); }
    bool createBuffer(const AudioFormat& f, uint32_t bytes, std::shared_ptr<IAudioBuffer>& out) override
    {
        if (failCreate)
            return true;
        std::shared_ptr<IAudioBuffer> inner;
        if (real.createBuffer(f, bytes, inner))
            return true;
        last = std::make_shared<ScriptedBuffer>(inner);
        out = last;
        return false;
    }
    int getSampleRate() const override { return real.getSampleRate(); }

    CManualAudioDevice& real;
    bool failCreate = false;
    std::shared_ptr<ScriptedBuffer> last;
};

TEST_F(SoundPlayer, FailedAndLostDeviceCalls)
{
    ScriptedDevice scripted(device);
    IAudioDevice::setCurrent(&scripted);
    auto sound = [] { return std::make_shared<CountingSound>(44100, 16, 2, 400000); };
    CSoundPlayer player(nullptr);
    player.open(sound(), 100); // the silent player takes the first buffer

    scripted.failCreate = true;
    EXPECT_TRUE(player.open(sound(), 100));
    scripted.failCreate = false;
    // Now the wrapper agrees but the real device underneath fails, and open() must report that as
    // well.
    device.setOpenFails(true);
    EXPECT_TRUE(player.open(sound(), 100));
    device.setOpenFails(false);

    // Lost on lock: restored, locked again, played.
    ASSERT_FALSE(player.open(sound(), 100));
    // One entry is enough: the lock after the restore finds the queue empty and succeeds.
    scripted.last->lockResults = {AudioResult::lost};
    EXPECT_FALSE(player.play(false));
    EXPECT_EQ(scripted.last->restores, 1);
    EXPECT_EQ(player.getPlayState(), 1);

    // Lost, and the restore fails: closed.
    ASSERT_FALSE(player.open(sound(), 100));
    scripted.last->lockResults = {AudioResult::lost};
    scripted.last->restoreResult = AudioResult::failed;
    EXPECT_TRUE(player.play(false));
    // A null buffer is the sign that the player closed itself and did not merely stop.
    EXPECT_EQ(player.getBuffer(), nullptr);

    // Failed lock: closed.
    ASSERT_FALSE(player.open(sound(), 100));
    scripted.last->lockResults = {AudioResult::failed};
    EXPECT_TRUE(player.play(true));
    EXPECT_EQ(player.getPlayState(), 0);

    // A lost buffer on play counts as started.
    ASSERT_FALSE(player.open(sound(), 100));
    scripted.last->playResult = AudioResult::lost;
    EXPECT_FALSE(player.play(true));
    EXPECT_EQ(player.getPlayState(), 2);
    // A refill whose lock fails closes.
    scripted.last->lockResults = {AudioResult::failed};
    // Ten frames suffice. play() filled just the first half, so the first update() already locks
    // the second one and meets the failure.
    run(player, 10);
    EXPECT_EQ(player.getPlayState(), 0);
    EXPECT_EQ(player.getBuffer(), nullptr);

    // A volume the buffer refuses closes; the value is kept.
    ASSERT_FALSE(player.open(sound(), 100));
    ASSERT_FALSE(player.play(false));
    // Scripted after play(), so that the refusal meets a running player at the setVolume() below.
    scripted.last->volumeResult = AudioResult::failed;
    player.setVolume(200);
    EXPECT_EQ(player.getPlayState(), 0);
    EXPECT_EQ(player.getVolume(), 200);
}

// A source that is gone (-1) ends the sound: a wait on it must end.
TEST_F(SoundPlayer, ReadOfMinusOneCloses)
{
    auto sound = std::make_shared<CountingSound>(44100, 16, 2, 400000);
    CSoundPlayer player(nullptr);
    ASSERT_FALSE(player.open(sound, 100));
    ASSERT_FALSE(player.play(true));
    // Set after play(), so the first half was read normally and the failure strikes at the first
    // update().
    sound->failWith = -1;
    run(player, 5);
    EXPECT_EQ(player.getPlayState(), 0);

    // Opening a stream does not depend on a read, so it succeeds with the source still failing.
    // The first read happens in play(), which therefore reports the error.
    ASSERT_FALSE(player.open(sound, 100));
    EXPECT_TRUE(player.play(false)) << "nothing read at the start";
    EXPECT_EQ(player.getPlayState(), 0);

    // -2, nothing available now: the half stays as it was.
    sound->failWith = 0;
    ASSERT_FALSE(player.open(sound, 100));
    ASSERT_FALSE(player.play(false));
    sound->failWith = -2;
    // Runs for three halves of 4410 frames. An empty-handed read is not the end of the sound, so
    // the player must still be playing afterwards.
    run(player, 4410 * 3, 441);
    EXPECT_EQ(player.getPlayState(), 1);
}

using SoundManagerOnDevice = ManualAudio;

// Fade-in of 2000 ms on the scripted clock: linear in gain.
TEST_F(SoundManagerOnDevice, FadeInIsLinearInGain)
{
    class Counting : public CSoundLoaders {
    public:
        Counting() : CSoundLoaders(nullptr) {}
        bool loadFile(std::shared_ptr<ISound>& out, const std::string&) override
        {
            // One mebibyte is about six seconds of this format, longer than the fade, so the sound
            // cannot end while it is being checked.
            out = std::make_shared<CountingSound>(44100, 16, 2, 1 << 20);
            return false;
        }
    };
    CSoundManager manager(std::make_shared<CSoundPlayerFactory>(nullptr), std::make_shared<Counting>());
    const int handle = manager.load("bgm", 0);
    ASSERT_NE(handle, 0);
    // The manager keeps its players as ISoundPlayer. The cast gives access to the buffer, where
    // the attenuation that reaches the device can be read.
    auto player = std::dynamic_pointer_cast<CSoundPlayer>(manager.getObjects().at(handle)->player);
    ASSERT_NE(player, nullptr);
    manager.setMasterVolume(800);
    const uint32_t t = clock.now();
    ASSERT_FALSE(manager.play(handle, 2000, true));
    // This first tick sets the start of the fade. A gain of 0 reaches the buffer as the floor of
    // -10000.
    updateTweens(t);
    EXPECT_EQ(player->getBuffer()->getVolume(), -10000);
    for (int step = 1; step <= 8; ++step) {
        updateTweens(t + uint32_t(step) * 250);
        const int gain = 1000 * step / 8;
        // Channel -1 holds the gain that fades drive. It rises by 125 every 250 ms.
        EXPECT_EQ(manager.getChannelGain(handle, -1), gain);
        // The master volume of 800 scales the fade: the first step gives 800 * 125 / 1000 = 100,
        // which is an attenuation of -2000. The rise is even in gain, not in decibels.
        EXPECT_EQ(player->getVolume(), int(std::floor(800.0f * float(gain) / 1000.0f + 0.5f)));
        EXPECT_EQ(player->getBuffer()->getVolume(), CSoundPlayer::toAttenuation(player->getVolume()));
    }
    EXPECT_EQ(player->getVolume(), 800);
}

// Started while muted, a sound stays silent until unmuted.
TEST_F(SoundManagerOnDevice, MutedStartIsSilent)
{
    class Tone : public CSoundLoaders {
    public:
        Tone() : CSoundLoaders(nullptr) {}
        bool loadFile(std::shared_ptr<ISound>& out, const std::string&) override
        {
            out = std::make_shared<CountingSound>(44100, 8, 1, 1 << 20);
            return false;
        }
    };
    CSoundManager manager(std::make_shared<CSoundPlayerFactory>(nullptr), std::make_shared<Tone>());
    // Muted before the load, so the player must start out silent and not be turned down later.
    manager.setMute(true);
    const int handle = manager.load("se", 0);
    manager.setGain(handle, 1, 500, 0);
    ASSERT_FALSE(manager.play(handle, 0, true));
    auto player = std::dynamic_pointer_cast<CSoundPlayer>(manager.getObjects().at(handle)->player);
    EXPECT_EQ(player->getVolume(), 0);
    // The sound's first bytes count up from 1, far from the 8-bit silence of 128, so any volume
    // that got through would show here.
    for (int16_t s : device.mix(2000))
        ASSERT_EQ(s, 0);
    // The gain set while muted now takes effect: 1000 * 500 / 1000 = 500, which the buffer
    // receives as -602.
    manager.setMute(false);
    EXPECT_EQ(player->getVolume(), 500);
    EXPECT_EQ(player->getBuffer()->getVolume(), -602);
}

} // namespace
