// Movies: the Theora picture conversion next to libswscale's yuv420p to BGRA
// of the same planes; 10 s of 1280x720 60 fps Theora in a layer at a 60 Hz
// real clock, its CPU next to `ffmpeg -threads 1 -benchmark`; a motion-image
// update next to libjpeg-turbo decoding the same JPEG; and the same movie in
// H.264/AAC over the whole window with its sound, its CPU next to
// `ffmpeg -benchmark` in interleaved rounds. The movies are made by ffmpeg
// in a temporary folder.
#include "foundation/CFile.h"
#include "graphics/CJpg.h"
#include "graphics/CSurface.h"
#include "media/CMja.h"
#include "media/CTheora.h"
#include "platform/CManualClock.h"
#include "platform/CMovieDecoderConverter.h"
#include "platform/CMovieDecoder.h"
#include "platform/CSdlAudioDevice.h"

#include <benchmark/benchmark.h>

extern "C" {
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}
#include <jpeglib.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

using namespace tolvane;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int W = 1280;
constexpr int H = 720;
constexpr int SECONDS = 10;
constexpr int FPS = 60;

double seconds(Clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

double cpuSeconds(clockid_t id)
{
    timespec t{};
    clock_gettime(id, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// The movies of the run, made once.
struct Movies {
    fs::path root;
    std::string ogv, mp4, mja;
    bool failed = false;

    Movies()
    {
        std::string pattern = (fs::temp_directory_path() / "tolvane-movie-bench-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) {
            failed = true;
            return;
        }
        root = pattern;
        ogv = (root / "m.ogv").string();
        mp4 = (root / "m.mp4").string();
        mja = (root / "m.mja").string();
        const std::string source = "-f lavfi -i testsrc2=size=1280x720:rate=60 -f lavfi -i "
                                   "sine=frequency=440:sample_rate=44100 -t " +
                                   std::to_string(SECONDS) + " -map 0:v -map 1:a ";
        // A layer movie has no sound of its own.
        const std::string theora = "ffmpeg -y -v error -f lavfi -i testsrc2=size=1280x720:rate=60 -t " +
                                   std::to_string(SECONDS) + " -c:v libtheora -q:v 7 -pix_fmt yuv420p " + ogv;
        const std::string h264 = "ffmpeg -y -v error " + source +
                                 "-c:v libx264 -preset veryfast -pix_fmt yuv420p -c:a aac -movflags +faststart " + mp4;
        const std::string jpegs = "ffmpeg -y -v error -f lavfi -i testsrc2=size=1280x720:rate=10 -frames:v 30 "
                                  "-q:v 3 " +
                                  (root / "f%02d.jpg").string();
        if (std::system(theora.c_str()) != 0 || std::system(h264.c_str()) != 0 || std::system(jpegs.c_str()) != 0) {
            failed = true;
            return;
        }
        // The motion-image file: 30 of those JPEGs at 10 fps, no alpha.
        std::ofstream out(mja, std::ios::binary);
        auto u32 = [&](uint32_t v) {
            const char b[4] = {char(v), char(v >> 8), char(v >> 16), char(v >> 24)};
            out.write(b, 4);
        };
        out.write("MJA\0", 4);
        u32(10);
        for (int i = 1; i <= 30; ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "f%02d.jpg", i);
            std::ifstream in(root / name, std::ios::binary);
            std::vector<char> data((std::istreambuf_iterator<char>(in)), {});
            if (i == 1)
                firstJpeg.assign(data.begin(), data.end());
            u32(uint32_t(data.size()));
            out.write(data.data(), std::streamsize(data.size()));
        }
        failed = !out || firstJpeg.empty();
    }
    ~Movies()
    {
        std::error_code ignored;
        if (!root.empty())
            fs::remove_all(root, ignored);
    }

    std::vector<uint8_t> firstJpeg;
};

Movies& movies()
{
    static Movies m;
    return m;
}

struct Times {
    double user = 0.0, system = 0.0;
};

// User and system CPU seconds of this process, every thread.
Times processTimes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return {double(usage.ru_utime.tv_sec) + double(usage.ru_utime.tv_usec) * 1e-6,
            double(usage.ru_stime.tv_sec) + double(usage.ru_stime.tv_usec) * 1e-6};
}

// User and system CPU seconds that `ffmpeg <options> -i file -f null -` reports for itself.
Times ffmpegTimes(const std::string& options, const std::string& file)
{
    const std::string command = "ffmpeg -nostdin -nostats -v info " + options + " -benchmark -i " + file +
                                " -f null - 2>&1";
    Times times;
    std::FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe)
        return times;
    char line[512];
    while (std::fgets(line, sizeof line, pipe)) {
        if (const char* at = std::strstr(line, "utime="))
            times.user = std::atof(at + 6);
        if (const char* at = std::strstr(line, "stime="))
            times.system = std::atof(at + 6);
    }
    ::pclose(pipe);
    return times;
}

// CPU seconds that `ffmpeg <options> -i file -f null -` reports for itself.
double ffmpegUserSeconds(const std::string& options, const std::string& file)
{
    const std::string command = "ffmpeg -nostdin -nostats -v info " + options + " -benchmark -i " + file +
                                " -f null - 2>&1";
    std::FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe)
        return 0.0;
    char line[512];
    double user = 0.0;
    while (std::fgets(line, sizeof line, pipe)) {
        const char* at = std::strstr(line, "utime=");
        if (at)
            user = std::atof(at + 6);
    }
    ::pclose(pipe);
    return user;
}

// 4:2:0 planes of a 1280x720 picture with some texture.
struct Planes {
    std::vector<uint8_t> y, cb, cr;
    th_ycbcr_buffer buffer;

    Planes() : y(size_t(W) * H), cb(size_t(W / 2) * (H / 2)), cr(size_t(W / 2) * (H / 2))
    {
        std::mt19937 random(7);
        for (size_t i = 0; i < y.size(); ++i)
            y[i] = uint8_t((i % W) * 255 / W + random() % 32);
        for (size_t i = 0; i < cb.size(); ++i) {
            cb[i] = uint8_t(random());
            cr[i] = uint8_t(random());
        }
        buffer[0] = {W, H, W, y.data()};
        buffer[1] = {W / 2, H / 2, W / 2, cb.data()};
        buffer[2] = {W / 2, H / 2, W / 2, cr.data()};
    }
};

void BM_TheoraConvertVsSwscale(benchmark::State& state)
{
    Planes planes;
    std::vector<uint8_t> ours(size_t(W) * H * 4), theirs(size_t(W) * H * 4);
    std::vector<uint8_t*> rows(H);
    for (int i = 0; i < H; ++i)
        rows[size_t(i)] = ours.data() + size_t(i) * W * 4;
    SwsContext* sws = sws_getContext(W, H, AV_PIX_FMT_YUV420P, W, H, AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr, nullptr,
                                     nullptr);
    const uint8_t* in[3] = {planes.y.data(), planes.cb.data(), planes.cr.data()};
    const int inStride[3] = {W, W / 2, W / 2};
    uint8_t* out[1] = {theirs.data()};
    const int outStride[1] = {W * 4};
    double ourTime = 0, peerTime = 0;
    for (auto _ : state) {
        auto t0 = Clock::now();
        CTheora::convert(planes.buffer, 0, 0, W, H, nullptr, rows.data());
        auto t1 = Clock::now();
        sws_scale(sws, in, inStride, 0, H, out, outStride);
        auto t2 = Clock::now();
        benchmark::DoNotOptimize(ours.data());
        benchmark::DoNotOptimize(theirs.data());
        ourTime += seconds(t1 - t0);
        peerTime += seconds(t2 - t1);
        state.SetIterationTime(seconds(t1 - t0));
    }
    sws_freeContext(sws);
    state.counters["ours_ms"] = ourTime / double(state.iterations()) * 1e3;
    state.counters["swscale_ms"] = peerTime / double(state.iterations()) * 1e3;
    state.counters["ratio"] = ourTime / peerTime;
}
BENCHMARK(BM_TheoraConvertVsSwscale)->UseManualTime()->MinTime(2.0)->Unit(benchmark::kMillisecond);

// The full-window movie's conversion of a 1280x720 picture: our own path
// next to libswscale's, through the same class; same_bytes is 1 when they agree.
void BM_FullWindowConvertVsSwscale(benchmark::State& state)
{
    Planes planes;
    std::vector<uint8_t> ours(size_t(W) * H * 4), theirs(size_t(W) * H * 4);
    const uint8_t* in[4] = {planes.y.data(), planes.cb.data(), planes.cr.data(), nullptr};
    const int inStride[4] = {W, W / 2, W / 2, 0};
    CMovieDecoderConverter fast, general;
    double ourTime = 0, peerTime = 0;
    for (auto _ : state) {
        auto t0 = Clock::now();
        fast.convert(in, inStride, AV_PIX_FMT_YUV420P, W, H, ours.data(), W, H);
        auto t1 = Clock::now();
        general.convert(in, inStride, AV_PIX_FMT_YUV420P, W, H, theirs.data(), W, H, true);
        auto t2 = Clock::now();
        benchmark::DoNotOptimize(ours.data());
        benchmark::DoNotOptimize(theirs.data());
        ourTime += seconds(t1 - t0);
        peerTime += seconds(t2 - t1);
        state.SetIterationTime(seconds(t1 - t0));
    }
    state.counters["fast_path"] = fast.wasFast() ? 1 : 0;
    state.counters["same_bytes"] = ours == theirs ? 1 : 0;
    state.counters["ours_ms"] = ourTime / double(state.iterations()) * 1e3;
    state.counters["swscale_ms"] = peerTime / double(state.iterations()) * 1e3;
    state.counters["ratio"] = ourTime / peerTime;
}
BENCHMARK(BM_FullWindowConvertVsSwscale)->UseManualTime()->MinTime(2.0)->Unit(benchmark::kMillisecond);

// Sleeps to the next tick of a 60 Hz schedule that does not drift.
struct Ticker {
    Clock::time_point start = Clock::now();
    int64_t tick = 0;
    void next()
    {
        ++tick;
        std::this_thread::sleep_until(start + std::chrono::nanoseconds(tick * 1000000000LL / FPS));
    }
};

void BM_TheoraLayer10sAt60Hz(benchmark::State& state)
{
    if (movies().failed) {
        state.SkipWithError("the movies could not be made (ffmpeg)");
        return;
    }
    const double peer = ffmpegUserSeconds("-threads 1", movies().ogv);
    for (auto _ : state) {
        auto surface = CSurface::create();
        auto file = std::make_shared<CFile>();
        auto theora = CTheora::create();
        bool finished = false;
        theora->setFinishCallback([&] { finished = true; });
        if (file->open(movies().ogv) || theora->open(surface, file, false)) {
            state.SkipWithError("the Theora movie does not open");
            return;
        }
        int shown = 0, jumps = 0, last = theora->getTarget();
        double mainCpu = 0;
        const double cpu0 = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
        const auto start = Clock::now();
        Ticker ticker;
        while (!finished) {
            const double m0 = cpuSeconds(CLOCK_THREAD_CPUTIME_ID);
            theora->update();
            mainCpu += cpuSeconds(CLOCK_THREAD_CPUTIME_ID) - m0;
            const int target = theora->getTarget();
            if (target != last) {
                shown += target - last;
                jumps += target - last > 1;
                last = target;
            }
            if (seconds(Clock::now() - start) > 4 * SECONDS)
                break;
            ticker.next();
        }
        const double wall = seconds(Clock::now() - start);
        const double cpu = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - cpu0;
        state.SetIterationTime(wall);
        state.counters["pictures_targeted"] = shown;
        state.counters["jumps"] = jumps;
        state.counters["movie_time_ratio"] = wall / SECONDS;
        state.counters["cpu_s"] = cpu;
        state.counters["decode_cpu_s"] = cpu - mainCpu;
        state.counters["convert_cpu_s"] = mainCpu;
        state.counters["ffmpeg_threads1_s"] = peer;
        state.counters["decode_cpu_ratio"] = peer > 0 ? (cpu - mainCpu) / peer : 0;
        state.counters["cpu_ratio"] = peer > 0 ? cpu / peer : 0;
    }
}
BENCHMARK(BM_TheoraLayer10sAt60Hz)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

// libjpeg-turbo on its own: the JPEG in memory to BGRX rows, with the
// settings motion images are decoded with.
void decodeDirectly(const std::vector<uint8_t>& jpeg, std::vector<uint8_t>& pixels)
{
    jpeg_decompress_struct info;
    jpeg_error_mgr errors;
    info.err = jpeg_std_error(&errors);
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, jpeg.data(), static_cast<unsigned long>(jpeg.size()));
    jpeg_read_header(&info, TRUE);
    info.dct_method = JDCT_IFAST;
    info.do_fancy_upsampling = FALSE;
    info.out_color_space = JCS_EXT_BGRX;
    jpeg_start_decompress(&info);
    pixels.resize(size_t(info.output_width) * info.output_height * 4);
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = pixels.data() + size_t(info.output_scanline) * info.output_width * 4;
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
}

void BM_MjaUpdateVsLibjpeg(benchmark::State& state)
{
    if (movies().failed) {
        state.SkipWithError("the movies could not be made (ffmpeg)");
        return;
    }
    CManualClock clock(1000);
    IClock::setCurrent(&clock);
    auto surface = CSurface::create();
    auto file = std::make_shared<CFile>();
    auto mja = CMja::create();
    if (file->open(movies().mja) || mja->open(surface, file, true)) {
        IClock::setCurrent(nullptr);
        state.SkipWithError("the motion-image movie does not open");
        return;
    }
    mja->update();
    std::vector<uint8_t> pixels;
    double ours = 0, peer = 0;
    for (auto _ : state) {
        // Each update meets the next frame: a read, a seek and a decode.
        clock.advance(100);
        auto t0 = Clock::now();
        mja->update();
        auto t1 = Clock::now();
        decodeDirectly(movies().firstJpeg, pixels);
        auto t2 = Clock::now();
        benchmark::DoNotOptimize(pixels.data());
        ours += seconds(t1 - t0);
        peer += seconds(t2 - t1);
        state.SetIterationTime(seconds(t1 - t0));
    }
    IClock::setCurrent(nullptr);
    state.counters["update_ms"] = ours / double(state.iterations()) * 1e3;
    state.counters["libjpeg_ms"] = peer / double(state.iterations()) * 1e3;
    state.counters["ratio"] = ours / peer;
    state.counters["width"] = surface->getWidth();
}
BENCHMARK(BM_MjaUpdateVsLibjpeg)->UseManualTime()->MinTime(3.0)->Unit(benchmark::kMillisecond);

// One full-window play of the movie with its sound, pictures taken by a
// 60 Hz loop as the stage takes them.
struct Play {
    double wall = 0, cpu = 0, user = 0, system = 0, presentCpu = 0;
    double decoded = 0, presented = 0, dropped = 0, drift = 0, soundRate = 0;
    bool failed = false;
};

Play playFullWindow()
{
    Play play;
    CMovieDecoder decoder;
    if (decoder.open(movies().mp4, true)) {
        play.failed = true;
        return play;
    }
    decoder.setOutputSize(W, H);
    uint64_t sequence = 0;
    std::vector<uint8_t> picture;
    int width = 0, height = 0;
    const Times times0 = processTimes();
    const double cpu0 = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
    const auto start = Clock::now();
    decoder.start();
    Ticker ticker;
    Clock::time_point firstTaken, lastTaken;
    double firstClock = -1.0, lastClock = 0.0;
    auto take = [&] {
        if (!decoder.takePicture(sequence, picture, width, height))
            return;
        lastTaken = Clock::now();
        lastClock = decoder.getClockAtLastPicture();
        if (firstClock < 0.0) {
            firstTaken = lastTaken;
            firstClock = lastClock;
        }
    };
    while (!decoder.hasEnded() && seconds(Clock::now() - start) < 4 * SECONDS) {
        const double m0 = cpuSeconds(CLOCK_THREAD_CPUTIME_ID);
        take();
        play.presentCpu += cpuSeconds(CLOCK_THREAD_CPUTIME_ID) - m0;
        ticker.next();
    }
    take();
    play.wall = seconds(Clock::now() - start);
    play.cpu = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - cpu0;
    const Times times1 = processTimes();
    play.user = times1.user - times0.user;
    play.system = times1.system - times0.system;
    play.decoded = double(decoder.getDecodedPictures());
    play.presented = double(decoder.getPresentedPictures());
    play.dropped = double(decoder.getDroppedPictures());
    const double span = seconds(lastTaken - firstTaken) * 1000.0;
    play.soundRate = span > 0 ? (lastClock - firstClock) / span : 0;
    play.drift = (decoder.getClockAtLastPicture() - decoder.getLastPictureTime()) / (1000.0 / FPS);
    return play;
}

double median(std::vector<double> values)
{
    if (values.empty())
        return 0.0;
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2.0;
}

// The full-window movie with its sound on SDL's disk driver. The driver
// sleeps whole milliseconds a period (21 for 1024 frames at 48 kHz, so its
// sound runs about as fast as real time, a little behind or ahead by the
// load) or SDL_DISKAUDIODELAY's; with a delay of 22 ms the sound runs a
// tenth slower than real time, as a device behind the display.
// sound_clock_rate is the movie clock's speed over real time between the
// first and last picture taken. ffmpeg's own CPU time varies by
// a sixth between runs on a busy machine, so each round runs the peer and
// ours one after the other (their order alternating) and the figures are
// given for each round and as medians: cpu_ratio is the median of the
// rounds' ratios. The same decoding read at the movie's own rate (-re), as
// a player must, is measured once.
void BM_FullWindowH264At60Hz(benchmark::State& state)
{
    if (movies().failed) {
        state.SkipWithError("the movies could not be made (ffmpeg)");
        return;
    }
    const fs::path sound = movies().root / "sound.raw";
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", sound.c_str(), 1);
    if (state.range(0) > 0)
        setenv("SDL_DISKAUDIODELAY", std::to_string(state.range(0)).c_str(), 1);
    else
        unsetenv("SDL_DISKAUDIODELAY");
    auto& device = dynamic_cast<CSdlAudioDevice&>(IAudioDevice::current());
    if (device.open()) {
        state.SkipWithError("no audio device (SDL disk driver)");
        return;
    }
    const int rounds = int(state.range(1));
    for (auto _ : state) {
        double load0 = 0.0;
        getloadavg(&load0, 1);
        std::vector<double> ratios, peers, ours, drifts, rates, users, peerUsers;
        double wall = 0, presentCpu = 0, decoded = 0, presentedMin = 1e9, droppedMax = 0, driftMax = -1e9;
        for (int round = 0; round < rounds; ++round) {
            Times peer;
            Play play;
            if (round % 2 == 0) {
                peer = ffmpegTimes("", movies().mp4);
                play = playFullWindow();
            } else {
                play = playFullWindow();
                peer = ffmpegTimes("", movies().mp4);
            }
            if (play.failed) {
                state.SkipWithError("the H.264 movie does not open");
                device.close();
                return;
            }
            const double peerAll = peer.user + peer.system;
            const std::string n = std::to_string(round + 1);
            state.counters["r" + n + "_cpu_ratio"] = peerAll > 0 ? play.cpu / peerAll : 0;
            state.counters["r" + n + "_presented"] = play.presented;
            state.counters["r" + n + "_end_drift_frames"] = play.drift;
            ratios.push_back(peerAll > 0 ? play.cpu / peerAll : 0);
            peers.push_back(peerAll);
            ours.push_back(play.cpu);
            users.push_back(play.user);
            peerUsers.push_back(peer.user);
            drifts.push_back(play.drift);
            rates.push_back(play.soundRate);
            wall += play.wall;
            presentCpu += play.presentCpu;
            decoded = play.decoded;
            presentedMin = std::min(presentedMin, play.presented);
            droppedMax = std::max(droppedMax, play.dropped);
            driftMax = std::max(driftMax, play.drift);
        }
        const Times pacedPeer = ffmpegTimes("-re", movies().mp4);
        double load1 = 0.0;
        getloadavg(&load1, 1);
        state.SetIterationTime(wall / rounds);
        state.counters["decoded"] = decoded;
        state.counters["presented_min"] = presentedMin;
        state.counters["dropped_behind_max"] = droppedMax;
        state.counters["end_drift_frames_median"] = median(drifts);
        state.counters["end_drift_frames_max"] = driftMax;
        state.counters["sound_clock_rate"] = median(rates);
        state.counters["movie_time_ratio"] = wall / rounds / SECONDS;
        state.counters["present_cpu_s"] = presentCpu / rounds;
        // The whole process (decoding, converting, taking the pictures,
        // mixing the sound) next to ffmpeg's own user and system time.
        state.counters["cpu_s_median"] = median(ours);
        state.counters["ffmpeg_s_median"] = median(peers);
        state.counters["cpu_ratio"] = median(ratios);
        state.counters["user_ratio"] = median(peerUsers) > 0 ? median(users) / median(peerUsers) : 0;
        const double re = pacedPeer.user + pacedPeer.system;
        state.counters["ffmpeg_re_s"] = re;
        state.counters["cpu_ratio_re"] = re > 0 ? median(ours) / re : 0;
        state.counters["period_frames"] = device.getPeriodFrames();
        state.counters["load1_before"] = load0;
        state.counters["load1_after"] = load1;
    }
    device.close();
}
BENCHMARK(BM_FullWindowH264At60Hz)
    ->ArgNames({"disk_delay_ms", "rounds"})
    ->Args({0, 5})
    ->Args({22, 5})
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

} // namespace
