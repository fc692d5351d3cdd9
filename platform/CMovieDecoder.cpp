#include "platform/CMovieDecoder.h"

#include "platform/CMovieDecoderConverter.h"
#include "platform/CMovieDecoderQueue.h"
#include "platform/CMovieSoundClock.h"
#include "platform/IAudioDevice.h"
#include "platform/IClock.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <deque>

namespace tolvane {

namespace {

// Formats that keep to the one file they are given; the playlist, concat
// and image-sequence demuxers, which open further names, are not among them.
constexpr const char* kFormats =
    "mov,mp4,m4a,3gp,3g2,mj2,avi,asf,mpeg,mpegts,mpegvideo,ogg,matroska,webm,flv,h264,hevc,m4v,mp3,wav,"
    "aac,mpegps,vob,ivf,nut,dv,mjpeg";

// FFmpeg counts its frames' references with atomics that ThreadSanitizer
// cannot see in the uninstrumented library, so its own decoder threads read
// as races there: that build decodes on our thread alone.
// Elsewhere four threads for large movies: plenty in real time, where
// FFmpeg's automatic count (one a core) spends its time keeping its threads
// in step. Up to kOneThreadPixels pixels a second our thread decodes alone:
// one core decodes a 1280x720 H.264 picture in under 2 ms, an eighth of a
// 60 fps frame, and threads in step cost a quarter more CPU than that.
#if defined(__SANITIZE_THREAD__)
constexpr int kDecoderThreads = 1;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
constexpr int kDecoderThreads = 1;
#else
constexpr int kDecoderThreads = 4;
#endif
#else
constexpr int kDecoderThreads = 4;
#endif
constexpr double kOneThreadPixels = 1920.0 * 1080.0 * 30.0;

// Pictures due but not shown yet; a picture waits at most this many frames
// (and 50 ms) while a newer one is ready before it is dropped.
constexpr size_t kWaitingPictures = 4;
constexpr double kBehindFrames = 2.0;
constexpr double kBehindMinMs = 50.0;
// A picture comes due this much before its time: the thread wakes about
// that late, and a display tick that falls just before the time shows it
// rather than the next tick a frame later.
constexpr double kEarlyMs = 2.0;
// Sound decoded ahead of the clock while a picture waits, and the pictures'
// packets that may wait for their turn meanwhile.
constexpr double kSoundLeadMs = 500.0;
constexpr size_t kPendingPackets = 256;
// Decoded pictures that wait their turn: bursts of decoding run from the low
// mark to the high one.
constexpr size_t kAheadLow = 2;
constexpr size_t kAheadHigh = 6;

int readPacket(void* opaque, uint8_t* buffer, int size)
{
    std::FILE* file = static_cast<std::FILE*>(opaque);
    const size_t n = std::fread(buffer, 1, size_t(size), file);
    if (n == 0)
        return std::ferror(file) ? AVERROR(EIO) : AVERROR_EOF;
    return int(n);
}

int64_t seekFile(void* opaque, int64_t offset, int whence)
{
    std::FILE* file = static_cast<std::FILE*>(opaque);
    if (whence == AVSEEK_SIZE) {
        const long here = std::ftell(file);
        if (std::fseek(file, 0, SEEK_END) != 0)
            return -1;
        const long size = std::ftell(file);
        std::fseek(file, here, SEEK_SET);
        return size;
    }
    if (::fseeko(file, offset, whence & ~AVSEEK_FORCE) != 0)
        return -1;
    return ::ftello(file);
}

// Every further file a demuxer would open is refused.
int refuseOpen(AVFormatContext*, AVIOContext**, const char*, int, AVDictionary**)
{
    return AVERROR(EPERM);
}

std::string errorText(const char* what, int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return std::string(what) + ": " + text;
}

} // namespace

struct CMovieDecoder::State {
    std::FILE* file = nullptr;
    AVIOContext* io = nullptr;
    AVFormatContext* format = nullptr;
    AVCodecContext* video = nullptr;
    AVCodecContext* audio = nullptr;
    int videoStream = -1;
    int audioStream = -1;
    CMovieDecoderConverter converter;
    SwrContext* resampler = nullptr;
    bool paced = true;
    double frameMs = 1000.0 / 30.0;

    std::mutex mutex;
    std::condition_variable cond;
    bool stopping = false;
    int outWidth = 1, outHeight = 1;
    std::unique_ptr<CMovieDecoderQueue> queue;
    double lastTime = 0.0, lastClock = 0.0;

    // Sound: a ring of one second, fed from the decoded samples.
    std::shared_ptr<IAudioBuffer> ring;
    AudioFormat ringFormat;
    uint64_t written = 0;
    // Ring bytes that carry no movie sound: those the device played while
    // the ring ran dry. written less skipped is the movie's sound so far.
    uint64_t skipped = 0;
    bool ringPlaying = false;
    // Every sound sample has been decoded: the ring may start with less.
    bool soundComplete = false;
    std::deque<uint8_t> pcm;
    std::unique_ptr<CMovieSoundClock> soundClock;

    uint32_t clockStart = 0;
    double startTime = -1.0;

    ~State()
    {
        if (ring)
            ring->stop();
        swr_free(&resampler);
        avcodec_free_context(&video);
        avcodec_free_context(&audio);
        if (format)
            avformat_close_input(&format);
        if (io) {
            av_freep(&io->buffer);
            avio_context_free(&io);
        }
        if (file)
            std::fclose(file);
    }

    // Milliseconds of movie time the listener has reached; with sound it
    // stands at 0 until the sound starts.
    double clockMs()
    {
        if (ring) {
            if (!ringPlaying)
                return 0.0;
            const int64_t now = AudioMixStamp::now();
            AudioMixStamp mix = ring->getLastMix();
            mix.bytesBefore = mix.bytesBefore > skipped ? mix.bytesBefore - skipped : 0;
            mix.bytesAfter = mix.bytesAfter > skipped ? mix.bytesAfter - skipped : 0;
            return soundClock->read(mix, soundWritten(), now);
        }
        if (clockStart == 0)
            clockStart = IClock::current().now();
        return double(clockDiff(IClock::current().now(), clockStart));
    }

    // Every sound decoded so far has been heard (or none plays yet): the
    // sound clock stands still until more is read.
    bool soundStarved() const
    {
        return ring && pcm.empty() && (!ringPlaying || soundClock->last() >= soundClock->msOf(soundWritten()));
    }

    uint64_t soundWritten() const { return written - skipped; }

    // Moves waiting samples into the ring as far as it has room.
    void feedSound()
    {
        if (!ring || pcm.empty())
            return;
        const uint32_t size = ring->getSize();
        const uint64_t mixed = ring->getBytesMixed();
        const uint32_t frameBytes = uint32_t(ringFormat.frameBytes());
        if (ringPlaying) {
            // Run dry, the device went on through the ring's old bytes, and
            // may be reading the next ones now. The sound goes on past the
            // mix under way, so that nothing is written where the device
            // reads, and the new sound is heard next, not a lap later.
            const AudioMixStamp last = ring->getLastMix();
            const uint64_t block = last.bytesAfter > last.bytesBefore ? last.bytesAfter - last.bytesBefore : 0;
            if (written < mixed + std::max<uint64_t>(block, 1)) {
                const uint64_t guard = std::min<uint64_t>(
                    std::max<uint64_t>(2 * block, uint64_t(ringFormat.sampleRate) * frameBytes / 50), size / 4);
                uint64_t resume = mixed + guard;
                resume += (frameBytes - resume % frameBytes) % frameBytes;
                skipped += resume - written;
                written = resume;
            }
        }
        const uint64_t queued = written > mixed ? written - mixed : 0;
        uint32_t room = queued >= size ? 0 : uint32_t(size - queued);
        room -= room % frameBytes;
        const uint32_t n = uint32_t(std::min<uint64_t>(room, pcm.size()));
        if (n == 0)
            return;
        void *first, *second;
        uint32_t firstBytes, secondBytes;
        if (ring->lock(uint32_t(written % size), n, &first, &firstBytes, &second, &secondBytes) != AudioResult::ok)
            return;
        std::copy_n(pcm.begin(), firstBytes, static_cast<uint8_t*>(first));
        if (second)
            std::copy_n(pcm.begin() + firstBytes, secondBytes, static_cast<uint8_t*>(second));
        ring->unlock(first, firstBytes, second, secondBytes);
        pcm.erase(pcm.begin(), pcm.begin() + (firstBytes + secondBytes));
        written += firstBytes + secondBytes;
        // Start once a fifth of a second is there, so the clock starts with
        // sound; a shorter sound starts once all of it is there.
        if (!ringPlaying && written > 0 &&
            (soundComplete || written >= uint64_t(ringFormat.sampleRate * ringFormat.frameBytes() / 5))) {
            ring->play(true);
            ringPlaying = true;
        }
    }
};

std::string CMovieDecoder::findMovieFile(const std::string& folder, const std::string& path)
{
    if (path.empty() || folder.empty())
        return "";
    std::string name = path;
    for (char& c : name)
        if (c == '\\')
            c = '/';
    if (name[0] == '/' || (name.size() > 1 && name[1] == ':'))
        return "";
    char* base = realpath(folder.c_str(), nullptr);
    if (!base)
        return "";
    std::string root = base;
    std::free(base);
    const std::string joined = root + "/" + name;
    char* real = realpath(joined.c_str(), nullptr);
    if (!real)
        return "";
    std::string resolved = real;
    std::free(real);
    struct stat info;
    if (stat(resolved.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        return "";
    if (resolved.size() <= root.size() + 1 || resolved.compare(0, root.size(), root) != 0 ||
        (root != "/" && resolved[root.size()] != '/'))
        return "";
    return resolved;
}

CMovieDecoder::CMovieDecoder() = default;

CMovieDecoder::~CMovieDecoder()
{
    close();
}

bool CMovieDecoder::open(const std::string& nativePath, bool paced)
{
    close();
    auto s = std::make_unique<State>();
    s->paced = paced;
    s->file = std::fopen(nativePath.c_str(), "rb");
    if (!s->file)
        return true;
    constexpr int kIoSize = 65536;
    auto* buffer = static_cast<uint8_t*>(av_malloc(kIoSize));
    if (!buffer)
        return true;
    s->io = avio_alloc_context(buffer, kIoSize, 0, s->file, readPacket, nullptr, seekFile);
    if (!s->io) {
        av_free(buffer);
        return true;
    }
    s->format = avformat_alloc_context();
    if (!s->format)
        return true;
    s->format->pb = s->io;
    s->format->flags |= AVFMT_FLAG_CUSTOM_IO;
    s->format->io_open = refuseOpen;
    AVDictionary* options = nullptr;
    av_dict_set(&options, "format_whitelist", kFormats, 0);
    av_dict_set(&options, "protocol_whitelist", "", 0);
    const int opened = avformat_open_input(&s->format, nullptr, nullptr, &options);
    av_dict_free(&options);
    if (opened < 0) {
        // avformat_open_input frees the context on failure.
        s->format = nullptr;
        return true;
    }
    if (avformat_find_stream_info(s->format, nullptr) < 0)
        return true;

    const AVCodec* videoCodec = nullptr;
    s->videoStream = av_find_best_stream(s->format, AVMEDIA_TYPE_VIDEO, -1, -1, &videoCodec, 0);
    if (s->videoStream < 0 || !videoCodec)
        return true;
    s->video = avcodec_alloc_context3(videoCodec);
    if (!s->video || avcodec_parameters_to_context(s->video, s->format->streams[s->videoStream]->codecpar) < 0)
        return true;
    const AVStream* stream = s->format->streams[s->videoStream];
    for (AVRational rate : {stream->avg_frame_rate, stream->r_frame_rate, s->video->framerate})
        if (rate.num > 0 && rate.den > 0 && av_q2d(rate) >= 1.0 && av_q2d(rate) <= 1000.0) {
            s->frameMs = 1000.0 / av_q2d(rate);
            break;
        }
    const double pixelRate = double(s->video->width) * double(s->video->height) * 1000.0 / s->frameMs;
    s->video->thread_count = pixelRate <= kOneThreadPixels ? 1 : kDecoderThreads;
    s->queue = std::make_unique<CMovieDecoderQueue>(
        kWaitingPictures, uint32_t(std::max(kBehindMinMs, kBehindFrames * s->frameMs)));
    if (avcodec_open2(s->video, videoCodec, nullptr) < 0 || s->video->width <= 0 || s->video->height <= 0)
        return true;
    m_videoWidth = s->video->width;
    m_videoHeight = s->video->height;
    s->outWidth = m_videoWidth;
    s->outHeight = m_videoHeight;

    const AVCodec* audioCodec = nullptr;
    const int audio = av_find_best_stream(s->format, AVMEDIA_TYPE_AUDIO, -1, s->videoStream, &audioCodec, 0);
    if (audio >= 0 && audioCodec) {
        s->audio = avcodec_alloc_context3(audioCodec);
        if (s->audio && avcodec_parameters_to_context(s->audio, s->format->streams[audio]->codecpar) >= 0 &&
            avcodec_open2(s->audio, audioCodec, nullptr) >= 0 && s->audio->sample_rate > 0) {
            s->audioStream = audio;
        } else {
            avcodec_free_context(&s->audio);
        }
    }
    m_audioStream = s->audioStream;
    if (s->audioStream >= 0 && paced) {
        AudioFormat f;
        f.bitsPerSample = 16;
        f.channels = 2;
        f.sampleRate = std::clamp(s->audio->sample_rate, 8000, 192000);
        IAudioDevice& device = IAudioDevice::current();
        AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
        if (!device.open() && !device.createBuffer(f, uint32_t(f.sampleRate * f.frameBytes()), s->ring) &&
            swr_alloc_set_opts2(&s->resampler, &stereo, AV_SAMPLE_FMT_S16, f.sampleRate, &s->audio->ch_layout,
                                s->audio->sample_fmt, s->audio->sample_rate, 0, nullptr) == 0 &&
            swr_init(s->resampler) == 0) {
            s->ringFormat = f;
            s->soundClock = std::make_unique<CMovieSoundClock>(f.sampleRate * f.frameBytes());
            s->ring->setVolume(m_volume);
        } else {
            s->ring.reset();
        }
    }
    m_ended = false;
    m_failed = false;
    m_decodedPictures = 0;
    m_presentedPictures = 0;
    m_droppedPictures = 0;
    m_error.clear();
    m_state = std::move(s);
    return false;
}

void CMovieDecoder::start()
{
    if (m_state && !m_thread.joinable())
        m_thread = std::thread([this] { run(); });
}

std::string CMovieDecoder::getError() const
{
    return m_ended.load() && m_failed.load() ? m_error : std::string();
}

void CMovieDecoder::close()
{
    if (m_state) {
        {
            std::lock_guard<std::mutex> lock(m_state->mutex);
            m_state->stopping = true;
        }
        m_state->cond.notify_all();
    }
    if (m_thread.joinable())
        m_thread.join();
    m_state.reset();
    m_audioStream = -1;
}

void CMovieDecoder::setOutputSize(int width, int height)
{
    if (!m_state)
        return;
    std::lock_guard<std::mutex> lock(m_state->mutex);
    m_state->outWidth = std::clamp(width, 1, 16384);
    m_state->outHeight = std::clamp(height, 1, 16384);
}

void CMovieDecoder::setVolume(int volume)
{
    m_volume = volume;
    if (m_state && m_state->ring)
        m_state->ring->setVolume(volume);
}

bool CMovieDecoder::takePicture(uint64_t& sequence, std::vector<uint8_t>& bgra, int& width, int& height)
{
    if (!m_state)
        return false;
    State& s = *m_state;
    const uint32_t now = IClock::current().now();
    std::lock_guard<std::mutex> lock(s.mutex);
    CMovieDecoderQueue::Picture p;
    const bool taken = s.queue->take(now, p);
    m_droppedPictures = s.queue->getDropped();
    if (!taken)
        return false;
    sequence = p.sequence;
    width = p.width;
    height = p.height;
    // Handed over, not copied: the caller's last buffer takes the next picture.
    bgra.swap(p.bgra);
    s.queue->recycle(std::move(p.bgra));
    s.lastTime = p.time;
    s.lastClock = p.clock + double(std::max<int32_t>(0, clockDiff(now, p.queuedAt)));
    ++m_presentedPictures;
    s.cond.notify_all();
    return true;
}

size_t CMovieDecoder::getWaitingPictures() const
{
    if (!m_state)
        return 0;
    std::lock_guard<std::mutex> lock(m_state->mutex);
    return m_state->queue->size();
}

double CMovieDecoder::getLastPictureTime() const
{
    if (!m_state)
        return 0.0;
    std::lock_guard<std::mutex> lock(m_state->mutex);
    return m_state->lastTime;
}

double CMovieDecoder::getClockAtLastPicture() const
{
    if (!m_state)
        return 0.0;
    std::lock_guard<std::mutex> lock(m_state->mutex);
    return m_state->lastClock;
}

void CMovieDecoder::run()
{
    State& s = *m_state;
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    AVFrame* soundFrame = av_frame_alloc();
    const AVStream* videoStream = s.format->streams[s.videoStream];
    const AVRational videoBase = videoStream->time_base;
    bool failed = !packet || !frame || !soundFrame;
    bool demuxed = false, flushed = false, videoDone = false;
    std::string error, readError;
    std::deque<AVPacket*> pending;
    int64_t counter = 0;

    auto stopping = [&] {
        std::lock_guard<std::mutex> lock(s.mutex);
        return s.stopping;
    };

    // Converts the frame to BGRA at the picture's size.
    auto scale = [&](AVFrame* f, CMovieDecoderQueue::Picture& p) -> bool {
        p.bgra.resize(size_t(p.width) * size_t(p.height) * 4);
        if (!s.converter.convert(f->data, f->linesize, f->format, f->width, f->height, p.bgra.data(), p.width,
                                 p.height)) {
            error = "the picture cannot be converted";
            return false;
        }
        return true;
    };

    auto decodeSound = [&](AVPacket* pk) {
        if (!s.audio || avcodec_send_packet(s.audio, pk) < 0)
            return;
        while (avcodec_receive_frame(s.audio, soundFrame) == 0) {
            if (s.resampler) {
                const int outSamples = swr_get_out_samples(s.resampler, soundFrame->nb_samples);
                if (outSamples > 0) {
                    std::vector<uint8_t> out(size_t(outSamples) * 4);
                    uint8_t* outPlanes[1] = {out.data()};
                    const int got = swr_convert(s.resampler, outPlanes, outSamples,
                                                const_cast<const uint8_t**>(soundFrame->extended_data),
                                                soundFrame->nb_samples);
                    if (got > 0)
                        s.pcm.insert(s.pcm.end(), out.begin(), out.begin() + ptrdiff_t(got) * 4);
                }
            }
            av_frame_unref(soundFrame);
        }
        s.feedSound();
    };

    // Reads the next packet: sound is decoded into the ring at once, a
    // picture's packet waits its turn. Nothing more once the file ends or a
    // read fails (told once the packets before it are decoded).
    auto readOne = [&] {
        if (demuxed)
            return;
        const int r = av_read_frame(s.format, packet);
        if (r == AVERROR_EOF) {
            demuxed = true;
            s.soundComplete = true;
            if (s.audio)
                decodeSound(nullptr);
            s.feedSound();
            return;
        }
        if (r < 0) {
            demuxed = true;
            readError = errorText("read error", r);
            return;
        }
        if (packet->stream_index == s.videoStream) {
            AVPacket* held = av_packet_alloc();
            if (!held) {
                demuxed = true;
                readError = "out of memory";
            } else {
                av_packet_move_ref(held, packet);
                pending.push_back(held);
                return;
            }
        } else if (packet->stream_index == s.audioStream) {
            decodeSound(packet);
        }
        av_packet_unref(packet);
    };

    // While a picture waits, reading goes on until the decoded sound is well
    // ahead of the clock: the ring starts with its first fifth of a second
    // in place of waiting for pictures to be shown ahead of it, and does not
    // run dry while the next picture waits. The pictures' packets wait, a
    // bounded number of them.
    auto readAhead = [&] {
        if (!s.ring)
            return;
        while (!demuxed && pending.size() < kPendingPackets &&
               s.soundClock->msOf(s.soundWritten() + s.pcm.size()) < s.soundClock->last() + kSoundLeadMs)
            readOne();
    };

    // Waits until the picture is due and has a place (paced), or until the
    // last one was taken (not paced), and puts it in.
    auto timeOf = [&](AVFrame* f) {
        int64_t pts = f->best_effort_timestamp;
        double time = pts == AV_NOPTS_VALUE ? double(counter) * 1000.0 * av_q2d(av_inv_q(s.video->framerate))
                                            : double(pts) * 1000.0 * av_q2d(videoBase);
        if (!(time == time))
            time = 0.0;
        ++counter;
        if (s.startTime < 0.0)
            s.startTime = time;
        return time - s.startTime;
    };

    // Whether a picture of that time could go in now (paced); reads ahead
    // and feeds the sound on the way.
    auto isDue = [&](double time) {
        readAhead();
        s.feedSound();
        const double now = s.clockMs();
        const uint32_t engineNow = IClock::current().now();
        std::lock_guard<std::mutex> lock(s.mutex);
        return (now >= time - kEarlyMs || s.soundStarved()) && s.queue->canPush(engineNow);
    };

    auto present = [&](AVFrame* f, double time) -> bool {
        CMovieDecoderQueue::Picture p;
        p.time = time;
        {
            std::lock_guard<std::mutex> lock(s.mutex);
            // A buffer handed back is used again: a fresh one of megabytes a
            // frame costs more than its conversion.
            p.bgra = s.queue->spare();
            p.width = s.outWidth;
            p.height = s.outHeight;
        }
        if (!scale(f, p))
            return false;
        ++m_decodedPictures;
        std::unique_lock<std::mutex> lock(s.mutex);
        double now = 0.0;
        uint32_t engineNow = 0;
        if (s.paced) {
            for (;;) {
                if (s.stopping)
                    return false;
                lock.unlock();
                readAhead();
                s.feedSound();
                now = s.clockMs();
                engineNow = IClock::current().now();
                lock.lock();
                // With no sound left to hear the sound clock stands still: the
                // sound for this time comes later in the file, so the picture
                // goes now and reading goes on.
                const bool starved = s.soundStarved();
                if (s.stopping)
                    return false;
                const bool due = now >= time - kEarlyMs;
                if ((due || starved) && s.queue->canPush(engineNow))
                    break;
                // Until it is due; a full queue is woken by the window taking one.
                const double wait = !due && !starved ? std::clamp(time - kEarlyMs - now, 0.05, 10.0) : 2.0;
                s.cond.wait_for(lock, std::chrono::microseconds(int64_t(wait * 1000.0)));
            }
        } else {
            s.cond.wait(lock, [&] { return s.stopping || s.queue->empty(); });
            if (s.stopping)
                return false;
            engineNow = IClock::current().now();
            now = time;
        }
        // The window was refitted while the picture waited: it goes at the
        // new size, so no picture of the old one follows the refit.
        if (p.width != s.outWidth || p.height != s.outHeight) {
            p.width = s.outWidth;
            p.height = s.outHeight;
            lock.unlock();
            if (!scale(f, p))
                return false;
            lock.lock();
            if (s.stopping)
                return false;
        }
        p.clock = now;
        p.queuedAt = engineNow;
        p.dueAt = engineNow - uint32_t(std::clamp(now - time, 0.0, 1e6));
        s.queue->push(std::move(p));
        m_droppedPictures = s.queue->getDropped();
        return true;
    };

    // Paced, decoded pictures wait here, and are decoded in bursts: one
    // core decoding a picture every frame, idle in between, spends a quarter
    // more than decoding them back to back. A waiting picture that comes due
    // during a burst goes at once.
    std::deque<std::pair<AVFrame*, double>> ahead;
    auto presentAhead = [&]() -> bool {
        AVFrame* f = ahead.front().first;
        const bool shown = present(f, ahead.front().second);
        av_frame_free(&f);
        ahead.pop_front();
        if (!shown) {
            failed = !stopping();
            videoDone = true;
        }
        return shown;
    };
    // Presents the waiting pictures that are due, and every one past the low
    // mark once the high one is reached (all at the end).
    auto presentDue = [&](bool all) {
        while (!ahead.empty() && !failed && !videoDone && (all || isDue(ahead.front().second)))
            presentAhead();
        if (ahead.size() >= kAheadHigh)
            while (ahead.size() > kAheadLow && !failed && !videoDone)
                presentAhead();
    };

    // Takes every picture the decoder has ready.
    auto drainVideo = [&]() {
        for (;;) {
            const int r = avcodec_receive_frame(s.video, frame);
            if (r == AVERROR(EAGAIN))
                return;
            if (r == AVERROR_EOF) {
                presentDue(true);
                videoDone = true;
                return;
            }
            if (r < 0) {
                error = errorText("decode error", r);
                failed = true;
                return;
            }
            const double time = timeOf(frame);
            if (!s.paced) {
                const bool shown = present(frame, time);
                av_frame_unref(frame);
                if (!shown) {
                    failed = !stopping();
                    videoDone = true;
                    return;
                }
                continue;
            }
            AVFrame* held = av_frame_alloc();
            if (!held) {
                av_frame_unref(frame);
                error = "out of memory";
                failed = true;
                return;
            }
            av_frame_move_ref(held, frame);
            ahead.emplace_back(held, time);
            presentDue(false);
            if (failed || videoDone)
                return;
        }
    };

    while (!failed && !videoDone && !stopping()) {
        if (!pending.empty()) {
            AVPacket* next = pending.front();
            pending.pop_front();
            // A damaged packet is skipped; a full decoder gives its pictures first.
            while (avcodec_send_packet(s.video, next) == AVERROR(EAGAIN) && !failed && !videoDone)
                drainVideo();
            av_packet_free(&next);
            drainVideo();
            continue;
        }
        if (!demuxed) {
            readOne();
            continue;
        }
        if (!readError.empty()) {
            // A fatal read error ends the movie as its end does, once the
            // pictures decoded before it are shown.
            presentDue(true);
            if (!failed && !stopping()) {
                error = readError;
                failed = true;
            }
            break;
        }
        if (!flushed) {
            avcodec_send_packet(s.video, nullptr);
            flushed = true;
        }
        drainVideo();
    }
    for (AVPacket* held : pending)
        av_packet_free(&held);
    pending.clear();
    for (auto& held : ahead)
        av_frame_free(&held.first);
    ahead.clear();
    // Let the sound play out before the end is told.
    if (!failed && s.ring && s.paced) {
        for (;;) {
            s.feedSound();
            if (stopping() || (s.pcm.empty() && s.ring->getBytesMixed() >= s.written) || !s.ringPlaying)
                break;
            std::unique_lock<std::mutex> lock(s.mutex);
            s.cond.wait_for(lock, std::chrono::milliseconds(5));
        }
    }
    // The ring runs round: stopped, it does not play its last second again
    // until the movie is closed.
    if (s.ring && s.ringPlaying)
        s.ring->stop();
    // And the last pictures be taken: the end closes the movie. A window that
    // takes none loses them once they are behind.
    {
        std::unique_lock<std::mutex> lock(s.mutex);
        while (!s.stopping && !s.queue->empty()) {
            if (!s.paced) {
                s.cond.wait(lock);
            } else if (s.queue->isOldestBehind(IClock::current().now())) {
                s.queue->dropAll();
                m_droppedPictures = s.queue->getDropped();
            } else {
                s.cond.wait_for(lock, std::chrono::milliseconds(2));
            }
        }
    }
    av_frame_free(&soundFrame);
    av_frame_free(&frame);
    av_packet_free(&packet);
    if (failed && error.empty())
        error = "out of memory";
    m_error = error;
    m_failed = failed;
    m_ended = true;
}

} // namespace tolvane
