// Sound: decoding a 3-minute Vorbis file from a pack next to oggdec on the
// same file; 32 voices mixed to 48 kHz next to a plain float loop of the same
// mix; and on SDL's disk driver in real time, the delay from play to the
// first mixed frame and 16 streams refilled by a 60 Hz loop for 60 s while
// other cores are busy (TOLVANE_BUSY_THREADS, default all but one core).
#include "foundation/CTolvanePackFileFactory.h"
#include "foundation/EngineCharset.h"
#include "foundation/FileOperations.h"
#include "foundation/PackRegistry.h"
#include "media/CSoundLoaders.h"
#include "media/CSoundPlayer.h"
#include "media/CVorbisLoader.h"
#include "platform/CAudioBuffer.h"
#include "platform/CManualAudioDevice.h"
#include "platform/CSdlAudioDevice.h"
#include "tools/CPackWriter.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

using namespace tolvane;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

double seconds(Clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

// A 3-minute stereo tune made by sox, encoded by oggenc, packed as
// bgm\long.ogg in a temporary game folder.
struct Tune {
    // Stays empty until mkdtemp has succeeded; the destructor takes an empty root to mean that
    // there is nothing to remove.
    fs::path root;
    std::string ogg;
    // Set by whichever step fails first, after which the constructor returns early. The benchmarks
    // that need the file test it and skip themselves, as nothing here throws for a missing tool.
    bool failed = false;

    Tune()
    {
        // mkdtemp overwrites the six X characters in place, so it gets a writable string; the same
        // string then holds the name of the folder it made.
        std::string pattern = (fs::temp_directory_path() / "tolvane-sound-bench-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) {
            failed = true;
            return;
        }
        root = pattern;
        fs::create_directories(root / "game");
        ogg = (root / "long.ogg").string();
        const std::string wav = (root / "long.wav").string();
        // The && makes oggenc run only after sox has succeeded, so one non-zero status covers a
        // failure of either tool. The single quotes keep the shell from splitting the paths at
        // spaces.
        const std::string make = "sox -n -r 44100 -c 2 -b 16 '" + wav +
                                 "' synth 180 sine 220-880 sine 330 tremolo 3 60 vol 0.7 && oggenc -Q -q 4 -o '" + ogg +
                                 "' '" + wav + "'";
        if (std::system(make.c_str()) != 0) {
            failed = true;
            return;
        }
        CPackWriter writer;
        writer.setVersion(9);
        writer.addFile("bgm\\long.ogg", ogg);
        // write returns true on failure, as loadFile does further down.
        if (writer.write((root / "game" / "root.pfs").string())) {
            failed = true;
            return;
        }
        setCurrentDirectory((root / "game").string(), CHARSET_UTF8);
        setRootArchivePath("root.pfs");
    }
    ~Tune()
    {
        if (!root.empty()) {
            // The overloads with an error code are used so that a failed clean-up does not throw
            // out of a destructor. The process steps out of the folder before the tree is deleted.
            std::error_code ignored;
            fs::current_path(fs::temp_directory_path(), ignored);
            fs::remove_all(root, ignored);
        }
    }
};

Tune& tune()
{
    // Built at the first call and shared by both benchmarks that play it, so sox and oggenc run
    // once per process; its destructor removes the folder at exit.
    static Tune instance;
    return instance;
}

std::shared_ptr<CSoundLoaders> packLoaders()
{
    auto loaders = std::make_shared<CSoundLoaders>(std::make_shared<CTolvanePackFileFactory>());
    loaders->addLoader(std::make_shared<CVorbisLoader>());
    return loaders;
}

// Ours and oggdec in turns; the time is ours, the ratio ours / oggdec.
void BM_VorbisDecodeFromPackVsOggdec(benchmark::State& state)
{
    if (tune().failed) {
        state.SkipWithError("the tune could not be made (sox, oggenc)");
        return;
    }
    auto loaders = packLoaders();
    std::vector<char> buffer(64 * 1024);
    double ours = 0, peer = 0;
    int64_t bytes = 0;
    // The output goes to /dev/null, so no disk write is timed. Each run does include starting a
    // shell and the oggdec process, which is part of the peer's figure.
    const std::string oggdec = "oggdec -Q -R -o - '" + tune().ogg + "' > /dev/null";
    for (auto _ : state) {
        // The clock starts before loadFile, so finding and opening the pack member counts as ours
        // along with the decoding.
        auto start = Clock::now();
        std::shared_ptr<ISound> sound;
        if (loaders->loadFile(sound, "bgm/long.ogg")) {
            state.SkipWithError("the pack member did not decode");
            return;
        }
        // A positive result is the number of bytes read; zero or a negative value ends the loop.
        int n;
        while ((n = sound->read(buffer.data(), int(buffer.size()))) > 0)
            bytes += n;
        benchmark::DoNotOptimize(buffer.data());
        // Taken before oggdec starts, so that the peer's run stays out of our time.
        const double t = seconds(Clock::now() - start);
        ours += t;
        state.SetIterationTime(t);
        start = Clock::now();
        if (std::system(oggdec.c_str()) != 0) {
            state.SkipWithError("oggdec failed");
            return;
        }
        peer += seconds(Clock::now() - start);
    }
    // The byte count already runs over all iterations, so it is not multiplied by their number.
    state.SetBytesProcessed(bytes);
    state.counters["oggdec_s"] = peer / double(state.iterations());
    state.counters["ratio"] = ours / peer;
}
// Manual time is needed because each iteration also runs oggdec, which the library's own clock
// would add to ours.
BENCHMARK(BM_VorbisDecodeFromPackVsOggdec)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

struct Voice {
    int rate, channels;
    // A negative pan makes the right side quieter and a positive one the left, as the gains of the
    // plain mix show.
    int volume, pan;
};

std::vector<Voice> voices()
{
    // The index modulo 4 walks through both rates in mono, then both in stereo, eight voices of
    // each kind. Voice 5, for example, is 44100 Hz mono with volume -485 and pan 3065 - 2000 =
    // 1065.
    std::vector<Voice> v;
    for (int i = 0; i < 32; ++i)
        v.push_back({i % 2 ? 44100 : 22050, i % 4 < 2 ? 1 : 2, -(i * 97 % 3000), (i * 613 % 4001) - 2000});
    return v;
}

constexpr int SECONDS_OF_SOURCE = 2;
constexpr int OUT_RATE = 48000;
constexpr int BLOCK = 1024;

std::vector<int16_t> sourceSamples(const Voice& v)
{
    // Counted in samples, not frames: a stereo voice at 44100 Hz gets 44100 * 2 * 2 = 176400 of
    // them, left and right interleaved.
    std::vector<int16_t> s(size_t(v.rate) * SECONDS_OF_SOURCE * size_t(v.channels));
    for (size_t i = 0; i < s.size(); ++i)
        s[i] = int16_t(12000 * std::sin(double(i) * 0.013 * (1 + v.rate % 7)));
    return s;
}

// Ours and the same mix as one would first write it (float sources, a double
// position, linear interpolation, gains, a sum and a clip), block by block in
// turns; the time is ours, the ratio ours / plain.
struct PlainVoice {
    std::vector<float> samples;
    int channels;
    // Both count source frames. A 44100 Hz voice advances 44100 / 48000 = 0.91875 per output
    // frame; the position is carried from one block to the next and stays below frames.
    double step, position = 0;
    float left, right;
    size_t frames;
};

// Adds one block of every voice into sum, then rounds it into out. Both vectors must hold BLOCK *
// 2 values, and each call moves the voices' positions on.
void plainMix(std::vector<PlainVoice>& plain, std::vector<float>& sum, std::vector<int16_t>& out)
{
    std::fill(sum.begin(), sum.end(), 0.0f);
    for (PlainVoice& p : plain) {
        for (int n = 0; n < BLOCK; ++n) {
            const size_t i = size_t(p.position);
            // The last frame is interpolated towards frame 0, so the loop has no seam. With 44100
            // frames and position 44099.5, i is 44099, j is 0 and f is 0.5.
            const size_t j = i + 1 < p.frames ? i + 1 : 0;
            const float f = float(p.position - double(i));
            float l, r;
            if (p.channels == 2) {
                l = p.samples[2 * i] + (p.samples[2 * j] - p.samples[2 * i]) * f;
                r = p.samples[2 * i + 1] + (p.samples[2 * j + 1] - p.samples[2 * i + 1]) * f;
            } else {
                l = r = p.samples[i] + (p.samples[j] - p.samples[i]) * f;
            }
            sum[2 * size_t(n)] += l * p.left;
            sum[2 * size_t(n) + 1] += r * p.right;
            p.position += p.step;
            // One subtraction is enough because the step is far smaller than the number of frames;
            // it keeps the fraction, so the pitch does not drift at the wrap.
            if (p.position >= double(p.frames))
                p.position -= double(p.frames);
        }
    }
    // Voices of amplitude 12000 can add up past the 16-bit range, so the sum is clamped before the
    // conversion, not after each voice.
    for (size_t k = 0; k < sum.size(); ++k)
        out[k] = int16_t(std::lrint(std::clamp(sum[k], -32768.0f, 32767.0f)));
}

void BM_Mix32VoicesVsPlainFloatLoop(benchmark::State& state)
{
    CManualAudioDevice device(OUT_RATE);
    std::vector<std::shared_ptr<IAudioBuffer>> buffers;
    std::vector<PlainVoice> plain;
    for (const Voice& v : voices()) {
        // The same samples feed both mixers, so the two sides differ only in how they mix.
        const auto pcm = sourceSamples(v);
        std::shared_ptr<IAudioBuffer> b;
        // The size is in bytes, two per sample: the 22050 Hz mono voice asks for 44100 * 2 =
        // 88200.
        device.createBuffer(AudioFormat{16, v.channels, v.rate}, uint32_t(pcm.size() * 2), b);
        void* p = nullptr;
        uint32_t n = 0;
        // Locks the whole buffer from its start, so there is no wrapped second part and its
        // pointers are null. The copy and the unlock both use the length that lock returned.
        b->lock(0, b->getSize(), &p, &n, nullptr, nullptr);
        std::memcpy(p, pcm.data(), n);
        b->unlock(p, n, nullptr, 0);
        b->setVolume(v.volume);
        b->setPan(v.pan);
        b->play(true);
        buffers.push_back(b);

        PlainVoice pv;
        for (int16_t s : pcm)
            pv.samples.push_back(float(s));
        pv.channels = v.channels;
        pv.frames = pv.samples.size() / size_t(v.channels);
        pv.step = double(v.rate) / OUT_RATE;
        // The plain loop takes its gains from the engine's own function, so both mixes apply the
        // same levels. The pan is passed on as a negative value: pan 1065 multiplies the left side
        // by gainOf(-1065) and leaves the right alone.
        const float gain = CAudioBuffer::gainOf(v.volume);
        pv.left = v.pan > 0 ? gain * CAudioBuffer::gainOf(-v.pan) : gain;
        pv.right = v.pan < 0 ? gain * CAudioBuffer::gainOf(v.pan) : gain;
        plain.push_back(std::move(pv));
    }
    std::vector<int16_t> out(BLOCK * 2), plainOut(BLOCK * 2);
    std::vector<float> sum(BLOCK * 2);
    double ours = 0, peer = 0;
    for (auto _ : state) {
        auto start = Clock::now();
        // Twenty blocks per turn, 20480 frames or about 427 ms of sound, make the timed span long
        // next to the cost of reading the clock.
        for (int k = 0; k < 20; ++k) {
            device.mix(out.data(), BLOCK);
            benchmark::DoNotOptimize(out.data());
        }
        const double t = seconds(Clock::now() - start);
        ours += t;
        state.SetIterationTime(t);
        start = Clock::now();
        for (int k = 0; k < 20; ++k) {
            plainMix(plain, sum, plainOut);
            benchmark::DoNotOptimize(plainOut.data());
        }
        peer += seconds(Clock::now() - start);
    }
    state.SetItemsProcessed(state.iterations() * 20 * BLOCK);
    state.counters["plain_us_per_block"] = peer / double(state.iterations()) / 20 * 1e6;
    state.counters["ratio"] = ours / peer;
}
BENCHMARK(BM_Mix32VoicesVsPlainFloatLoop)->UseManualTime()->MinTime(2.0)->Unit(benchmark::kMicrosecond);

CSdlAudioDevice& diskDevice(const fs::path& file)
{
    // SDL reads these variables when its audio starts, so they are set before open. With no delay
    // variable the disk driver paces itself by the length of its buffer, which gives the real-time
    // run. The caller closes the device.
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", file.c_str(), 1);
    unsetenv("SDL_DISKAUDIODELAY");
    // The cast is to a reference, so it throws std::bad_cast if the current device is of another
    // type.
    auto& device = dynamic_cast<CSdlAudioDevice&>(IAudioDevice::current());
    device.open();
    return device;
}

// Delay from play to the first mixed byte, in device periods.
void BM_DiskPlayToFirstMixedFrame(benchmark::State& state)
{
    const fs::path file = fs::temp_directory_path() / "tolvane-sound-bench-first.raw";
    CSdlAudioDevice& device = diskDevice(file);
    const double period = double(device.getPeriodFrames()) / double(device.getSampleRate());
    double worst = 0, total = 0;
    for (auto _ : state) {
        // A new player per iteration, opened before the clock starts, so that only the way from
        // play to the mixer is timed.
        CSoundPlayer player(nullptr);
        player.open(std::make_shared<CSoundPlayer::CSilence>(), -1);
        const auto start = Clock::now();
        player.play(false);
        // Polling every 100 microseconds sets the resolution. The five-second limit ends the wait
        // if nothing is ever mixed, and the capped time is then counted like any other.
        while (player.getBuffer()->getBytesMixed() == 0 && seconds(Clock::now() - start) < 5)
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        const double t = seconds(Clock::now() - start) / period;
        worst = std::max(worst, t);
        total += t;
        state.SetIterationTime(seconds(Clock::now() - start));
    }
    state.counters["periods_mean"] = total / double(state.iterations());
    state.counters["periods_worst"] = worst;
    state.counters["period_ms"] = period * 1000;
    device.close();
    fs::remove(file);
}
BENCHMARK(BM_DiskPlayToFirstMixedFrame)->UseManualTime()->Iterations(50)->Unit(benchmark::kMillisecond);

// 16 Vorbis streams, half with 2 s halves and half with 100 ms ones, stepped
// by a 60 Hz loop for 60 s of real time.
void BM_DiskSixteenStreams60s(benchmark::State& state)
{
    if (tune().failed) {
        state.SkipWithError("the tune could not be made (sox, oggenc)");
        return;
    }
    const fs::path file = fs::temp_directory_path() / "tolvane-sound-bench-streams.raw";
    std::atomic<bool> stop{false};
    std::vector<std::thread> busy;
    const char* wanted = std::getenv("TOLVANE_BUSY_THREADS");
    // hardware_concurrency may return 0 when the number is unknown; the minimum of 2 still gives
    // one busy thread by default. Eight cores give seven.
    const unsigned cores = std::max(2u, std::thread::hardware_concurrency());
    const unsigned busyCount = wanted ? unsigned(std::atoi(wanted)) : cores - 1;
    for (unsigned i = 0; i < busyCount; ++i)
        busy.emplace_back([&] {
            // Being volatile, the counter keeps the compiler from dropping the work. The threads
            // hold stop by reference, so they are joined before it goes out of scope.
            volatile uint64_t x = 0;
            while (!stop.load(std::memory_order_relaxed))
                x = x + 1;
        });
    uint64_t underrunsDefault = 0, underruns100 = 0, mixed = 0;
    double slowestFrame = 0, longestGap = 0;
    for (auto _ : state) {
        diskDevice(file);
        auto loaders = packLoaders();
        std::vector<std::shared_ptr<CSoundPlayer>> players;
        for (int i = 0; i < 16; ++i) {
            // Each player has its own sound object, so the 16 streams decode the same file
            // independently.
            std::shared_ptr<ISound> sound;
            loaders->loadFile(sound, "bgm/long.ogg");
            auto player = std::make_shared<CSoundPlayer>(nullptr);
            player->open(sound, i % 2 ? 100 : 0);
            player->setVolume(60);
            player->play(true);
            players.push_back(player);
            // The frame loop goes on while the streams start one by one.
            for (auto& p : players)
                p->update();
        }
        const auto start = Clock::now();
        auto next = start;
        auto previous = start;
        while (Clock::now() - start < std::chrono::seconds(60)) {
            const auto frame = Clock::now();
            longestGap = std::max(longestGap, seconds(frame - previous));
            previous = frame;
            for (auto& p : players)
                p->update();
            slowestFrame = std::max(slowestFrame, seconds(Clock::now() - frame));
            // The deadline advances by a fixed 1/60 s instead of from the current time, so the
            // cost of the updates does not add up. After a slow frame the next deadlines may have
            // passed already, and sleep_until returns at once until the loop has caught up.
            next += std::chrono::microseconds(16667);
            std::this_thread::sleep_until(next);
        }
        for (size_t i = 0; i < players.size(); ++i) {
            // A player without a buffer counts as a million underruns, so a stream that never
            // started cannot look like a perfect one.
            auto& p = players[i];
            (i % 2 ? underruns100 : underrunsDefault) += p->getBuffer() ? p->getBuffer()->getUnderruns() : 1000000;
            mixed += p->getBuffer() ? p->getBuffer()->getBytesMixed() : 0;
        }
        dynamic_cast<CSdlAudioDevice&>(IAudioDevice::current()).close();
    }
    stop.store(true);
    for (auto& t : busy)
        t.join();
    fs::remove(file);
    state.counters["underruns"] = double(underrunsDefault + underruns100);
    state.counters["underruns_buffer100"] = double(underruns100);
    state.counters["slowest_frame_ms"] = slowestFrame * 1000;
    // From one frame's start to the next: the loop's own sleep and any time
    // the machine did not run it.
    state.counters["longest_gap_ms"] = longestGap * 1000;
    state.counters["mixed_MB"] = double(mixed) / 1e6;
    state.counters["busy_threads"] = busyCount;
}
// One iteration already lasts a minute, so the count is fixed to keep the library from repeating
// it.
BENCHMARK(BM_DiskSixteenStreams60s)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace
