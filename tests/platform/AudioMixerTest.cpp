#include "platform/CAudioBuffer.h"
#include "platform/CAudioMixer.h"
#include "platform/CManualAudioDevice.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <thread>

using namespace tolvane;

namespace {

std::shared_ptr<IAudioBuffer> makeBuffer(CManualAudioDevice& device, int rate, int bits, int channels, uint32_t bytes)
{
    std::shared_ptr<IAudioBuffer> buffer;
    EXPECT_FALSE(device.createBuffer(AudioFormat{bits, channels, rate}, bytes, buffer));
    return buffer;
}

// Writes 16-bit samples through lock and unlock.
void write16(IAudioBuffer& buffer, uint32_t offset, const std::vector<int16_t>& samples)
{
    void* first = nullptr;
    void* second = nullptr;
    uint32_t a = 0, b = 0;
    const uint32_t bytes = uint32_t(samples.size() * 2);
    ASSERT_EQ(buffer.lock(offset, bytes, &first, &a, &second, &b), AudioResult::ok);
    std::memcpy(first, samples.data(), a);
    if (b)
        std::memcpy(second, reinterpret_cast<const char*>(samples.data()) + a, b);
    ASSERT_EQ(buffer.unlock(first, a, second, b), AudioResult::ok);
}

TEST(AudioMixer, RefusesFormatsItCannotPlay)
{
    CManualAudioDevice device;
    std::shared_ptr<IAudioBuffer> buffer;
    const AudioFormat bad[] = {{24, 2, 44100}, {16, 3, 44100}, {16, 0, 44100}, {16, 2, 99},
                               {16, 2, 200001}, {16, 2, 0}, {0, 1, 8000}};
    for (const AudioFormat& f : bad) {
        EXPECT_TRUE(device.createBuffer(f, 4096, buffer)) << f.bitsPerSample << " " << f.channels << " " << f.sampleRate;
        EXPECT_EQ(buffer, nullptr);
    }
    EXPECT_TRUE(device.createBuffer(AudioFormat{16, 2, 44100}, 3, buffer)) << "less than a frame";
    EXPECT_FALSE(device.createBuffer(AudioFormat{16, 2, 100}, 4, buffer));
    EXPECT_FALSE(device.createBuffer(AudioFormat{8, 1, 200000}, 1, buffer));
    EXPECT_FALSE(device.createBuffer(AudioFormat{16, 2, 44100}, 4098, buffer));
    EXPECT_EQ(buffer->getSize(), 4096u) << "whole frames";
}

TEST(AudioMixer, NewRingIsSilentAndStopped)
{
    CManualAudioDevice device;
    for (int bits : {8, 16}) {
        auto buffer = makeBuffer(device, 44100, bits, 1, 1000);
        void* p = nullptr;
        uint32_t n = 0;
        ASSERT_EQ(buffer->lock(0, 1000, &p, &n, nullptr, nullptr), AudioResult::ok);
        for (uint32_t i = 0; i < n; ++i)
            ASSERT_EQ(static_cast<uint8_t*>(p)[i], bits == 8 ? 128 : 0);
        buffer->unlock(p, n, nullptr, 0);
        bool playing = true;
        buffer->getStatus(playing);
        EXPECT_FALSE(playing);
        ASSERT_EQ(buffer->play(true), AudioResult::ok);
        for (int16_t s : device.mix(3000))
            ASSERT_EQ(s, 0);
    }
}

TEST(AudioMixer, LockWrapsAndChecksItsRange)
{
    CManualAudioDevice device;
    auto buffer = makeBuffer(device, 44100, 16, 2, 400);
    void *first = nullptr, *second = nullptr;
    uint32_t a = 0, b = 0;
    ASSERT_EQ(buffer->lock(392, 16, &first, &a, &second, &b), AudioResult::ok);
    EXPECT_EQ(a, 8u);
    EXPECT_EQ(b, 8u);
    EXPECT_NE(second, nullptr);
    EXPECT_EQ(buffer->unlock(first, a, second, b), AudioResult::ok);
    EXPECT_EQ(buffer->lock(400, 4, &first, &a, &second, &b), AudioResult::failed);
    EXPECT_EQ(buffer->lock(0, 401, &first, &a, &second, &b), AudioResult::failed);
    EXPECT_EQ(buffer->lock(0, 0, &first, &a, &second, &b), AudioResult::failed);
    EXPECT_EQ(buffer->lock(392, 16, &first, &a, nullptr, nullptr), AudioResult::failed);
    int outside = 0;
    EXPECT_EQ(buffer->unlock(&outside, 4, nullptr, 0), AudioResult::failed);
    EXPECT_EQ(buffer->setVolume(1), AudioResult::failed);
    EXPECT_EQ(buffer->setVolume(-10001), AudioResult::failed);
    EXPECT_EQ(buffer->setPan(10001), AudioResult::failed);
}

// At the device's own rate a sample is only scaled: -602 is 0.50003.
TEST(AudioMixer, GainsInHundredthsOfADecibel)
{
    struct Case {
        int volume, pan;
        double left, right;
    };
    const Case cases[] = {{0, 0, 1, 1},          {-602, 0, 0.50003, 0.50003}, {-2000, 0, 0.1, 0.1},
                          {-10000, 0, 0, 0},     {0, 10000, 0, 1},            {0, -10000, 1, 0},
                          {0, 602, 0.50003, 1}, {-602, -602, 0.50003, 0.25003}};
    std::vector<int16_t> pcm;
    for (int i = 0; i < 2000; ++i) {
        const int16_t v = int16_t(i % 2 ? 32767 - i : -32768 + i * 7);
        pcm.push_back(v);
        pcm.push_back(int16_t(-v / 2));
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.volume << " " << c.pan);
        CManualAudioDevice device(48000);
        auto buffer = makeBuffer(device, 48000, 16, 2, 8000);
        write16(*buffer, 0, pcm);
        buffer->setVolume(c.volume);
        buffer->setPan(c.pan);
        buffer->play(false);
        auto out = device.mix(2000);
        for (size_t i = 0; i < out.size(); i += 2) {
            ASSERT_NEAR(out[i], pcm[i] * c.left, 1.0) << i;
            ASSERT_NEAR(out[i + 1], pcm[i + 1] * c.right, 1.0) << i;
        }
    }
}

TEST(AudioMixer, EightBitMonoToBothSides)
{
    CManualAudioDevice device(8000);
    auto buffer = makeBuffer(device, 8000, 8, 1, 4);
    void* p = nullptr;
    uint32_t n = 0;
    buffer->lock(0, 4, &p, &n, nullptr, nullptr);
    const uint8_t bytes[] = {0, 128, 255, 129};
    std::memcpy(p, bytes, 4);
    buffer->unlock(p, 4, nullptr, 0);
    buffer->play(false);
    const auto out = device.mix(6);
    const std::vector<int16_t> expected = {-32768, -32768, 0, 0, 32512, 32512, 256, 256, 0, 0, 0, 0};
    EXPECT_EQ(out, expected);
}

TEST(AudioMixer, SumsAndClips)
{
    CManualAudioDevice device(44100);
    auto a = makeBuffer(device, 44100, 16, 1, 200);
    auto b = makeBuffer(device, 44100, 16, 1, 200);
    write16(*a, 0, std::vector<int16_t>(100, 30000));
    write16(*b, 0, std::vector<int16_t>(100, 10000));
    a->play(true);
    b->play(true);
    for (int16_t s : device.mix(300))
        ASSERT_EQ(s, 32767);
    b->setVolume(-10000);
    device.mix(10); // the gain glides down over one block
    for (int16_t s : device.mix(300))
        ASSERT_EQ(s, 30000);
}

// Volume changes while playing glide over one block: no step.
TEST(AudioMixer, GainChangeRampsOverTheBlock)
{
    CManualAudioDevice device(44100);
    auto buffer = makeBuffer(device, 44100, 16, 1, 2000);
    write16(*buffer, 0, std::vector<int16_t>(1000, 20000));
    buffer->play(true);
    device.mix(100);
    buffer->setVolume(-10000);
    const auto out = device.mix(100);
    EXPECT_NEAR(out[0], 20000, 201);
    EXPECT_NEAR(out[100], 10000, 201);
    EXPECT_LE(out[198], 200);
    for (size_t i = 2; i < out.size(); i += 2)
        ASSERT_LE(out[i], out[i - 2]);
}

TEST(AudioMixer, CursorsMoveExactlyAndResample)
{
    CManualAudioDevice device(44100);
    auto half = makeBuffer(device, 22050, 16, 2, 4 * 1000);
    auto same = makeBuffer(device, 44100, 16, 1, 2 * 1000);
    std::vector<int16_t> ramp;
    for (int i = 0; i < 1000; ++i)
        ramp.push_back(int16_t(i * 10)), ramp.push_back(0);
    write16(*half, 0, ramp);
    half->play(true);
    auto out = device.mix(300);
    uint32_t cursor = 0;
    half->getCurrentPosition(cursor);
    EXPECT_EQ(cursor, 150u * 4);
    EXPECT_EQ(half->getBytesMixed(), 150u * 4);
    // Halfway between two frames lies their mean.
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[2], 5);
    EXPECT_EQ(out[4], 10);
    EXPECT_EQ(out[6], 15);
    half->stop();

    same->play(false);
    device.mix(999);
    same->getCurrentPosition(cursor);
    EXPECT_EQ(cursor, 999u * 2);
    bool playing = false;
    same->getStatus(playing);
    EXPECT_TRUE(playing);
    device.mix(5);
    same->getStatus(playing);
    EXPECT_FALSE(playing) << "once: it stops at its end";
    same->getCurrentPosition(cursor);
    EXPECT_EQ(cursor, 0u);
    EXPECT_EQ(same->getBytesMixed(), 2000u);
    EXPECT_EQ(same->setCurrentPosition(1001), AudioResult::ok);
    same->getCurrentPosition(cursor);
    EXPECT_EQ(cursor, 1000u) << "whole frames";
    EXPECT_EQ(same->setCurrentPosition(2000), AudioResult::failed);
}

// A looping ring's cursor stays inside it at every block end, also when a
// block ends on the wrap.
TEST(AudioMixer, LoopingCursorStaysInTheRing)
{
    CManualAudioDevice device(48000);
    auto buffer = makeBuffer(device, 44100, 16, 2, 4 * 441);
    buffer->play(true);
    uint64_t mixed = 0;
    for (int block = 1; block < 2000; ++block) {
        device.mix(block % 7 + 1);
        uint32_t cursor = 0;
        buffer->getCurrentPosition(cursor);
        ASSERT_LT(cursor, buffer->getSize()) << block;
        ASSERT_EQ(cursor % 4, 0u);
        ASSERT_GE(buffer->getBytesMixed(), mixed);
        mixed = buffer->getBytesMixed();
    }
}

// A ring mixed round again without being written counts as an underrun.
TEST(AudioMixer, CountsStretchesMixedAgainUnwritten)
{
    CManualAudioDevice device(44100);
    auto kept = makeBuffer(device, 44100, 16, 1, 3200);
    auto fed = makeBuffer(device, 44100, 16, 1, 3200);
    write16(*kept, 0, std::vector<int16_t>(1600, 1));
    write16(*fed, 0, std::vector<int16_t>(1600, 1));
    kept->play(true);
    fed->play(true);
    for (int pass = 0; pass < 4; ++pass) {
        for (int half = 0; half < 2; ++half) {
            device.mix(800);
            write16(*fed, half ? 1600 : 0, std::vector<int16_t>(800, 2));
        }
    }
    EXPECT_EQ(fed->getUnderruns(), 0u);
    EXPECT_EQ(kept->getUnderruns(), 3u * CAudioBuffer::SEGMENTS);
}

// Each buffer keeps its last mix: the bytes before and after the whole mix
// (however many blocks it takes) and when it began; a stopped one keeps the
// mix before.
TEST(AudioMixer, StampsTheLastMix)
{
    CManualAudioDevice device(44100);
    auto ring = makeBuffer(device, 44100, 16, 2, 4 * 4000);
    EXPECT_EQ(ring->getLastMix().startedAt, 0);
    ring->play(true);
    device.mix(100);
    const AudioMixStamp first = ring->getLastMix();
    EXPECT_EQ(first.bytesBefore, 0u);
    EXPECT_EQ(first.bytesAfter, 400u);
    EXPECT_GT(first.startedAt, 0);
    device.mix(CAudioMixer::BLOCK_FRAMES * 2 + 10);
    const AudioMixStamp second = ring->getLastMix();
    EXPECT_EQ(second.bytesBefore, 400u);
    EXPECT_EQ(second.bytesAfter, 400u + 4u * (CAudioMixer::BLOCK_FRAMES * 2 + 10));
    EXPECT_EQ(second.bytesAfter, ring->getBytesMixed());
    EXPECT_GE(second.startedAt, first.startedAt);
    ring->stop();
    device.mix(100);
    const AudioMixStamp stopped = ring->getLastMix();
    EXPECT_EQ(stopped.bytesBefore, second.bytesBefore);
    EXPECT_EQ(stopped.bytesAfter, second.bytesAfter);
    EXPECT_EQ(stopped.startedAt, second.startedAt);
}

// The mixer on its own thread while buffers come and go on this one.
TEST(AudioMixer, BuffersLeaveWhileAnotherThreadMixes)
{
    CManualAudioDevice device(48000);
    std::atomic<bool> done{false};
    std::atomic<int> blocks{0};
    std::thread mixer([&] {
        std::vector<int16_t> out(512 * 2);
        while (!done.load()) {
            device.mix(out.data(), 512);
            blocks.fetch_add(1);
        }
    });
    for (int i = 0; i < 300; ++i) {
        auto buffer = makeBuffer(device, 22050 + i, 16, 2, 4000);
        buffer->play(true);
        buffer->setVolume(-(i % 100));
        const int seen = blocks.load();
        for (int spin = 0; spin < 100000 && blocks.load() == seen; ++spin)
            std::this_thread::yield();
    }
    done.store(true);
    mixer.join();
    EXPECT_GT(blocks.load(), 0);
}

} // namespace
