#pragma once

#include "platform/IAudioBuffer.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tolvane {

// A full-window movie over FFmpeg's libraries. A decode thread demuxes and
// decodes, scales pictures to the output size as BGRA and resamples the sound
// into a streaming buffer of the audio device; pictures follow the sound's
// clock (the engine clock without sound). The file is read through our own
// I/O only: no protocol is reached and demuxers that would open further
// files are refused.
class CMovieDecoder {
public:
    // The regular file a movie path names inside the folder ('\' as '/'),
    // by every route, links included; "" when there is none.
    static std::string findMovieFile(const std::string& folder, const std::string& path);

    CMovieDecoder();
    ~CMovieDecoder();
    CMovieDecoder(const CMovieDecoder&) = delete;
    CMovieDecoder& operator=(const CMovieDecoder&) = delete;

    // A local file; paced false hands every picture on in turn, as fast as
    // they are taken, and sends no sound (counting, tests). True on failure:
    // no such file, no allowed format, no decodable picture stream. Nothing
    // is decoded before start, so the output size can be fitted to the
    // native size first.
    bool open(const std::string& nativePath, bool paced);
    // Starts the decode thread of an opened movie; once only.
    void start();
    // Stops the thread and frees everything; safe at any time.
    void close();

    int getVideoWidth() const { return m_videoWidth; }
    int getVideoHeight() const { return m_videoHeight; }
    bool hasSound() const { return m_audioStream >= 0; }
    // Pictures are scaled to this size from the next one on (at least 1x1).
    void setOutputSize(int width, int height);
    // Hundredths of a decibel, as the audio device takes it.
    void setVolume(int volume);
    int getVolume() const { return m_volume; }

    // Hands the next due picture over, oldest first, and its number as
    // sequence; true then. Its buffer is swapped with bgra's, whose old one
    // takes a later picture: one window takes them all.
    bool takePicture(uint64_t& sequence, std::vector<uint8_t>& bgra, int& width, int& height);
    // The movie has ended: completed, or stopped by a fatal read or decode
    // error (then failed is true too).
    bool hasEnded() const { return m_ended.load(); }
    bool hasFailed() const { return m_failed.load(); }
    // What stopped a failed movie, in words; "" otherwise.
    std::string getError() const;
    uint64_t getDecodedPictures() const { return m_decodedPictures.load(); }
    uint64_t getPresentedPictures() const { return m_presentedPictures.load(); }
    // Pictures dropped because the window was behind by more than a bound.
    uint64_t getDroppedPictures() const { return m_droppedPictures.load(); }
    // Pictures due and waiting for the window.
    size_t getWaitingPictures() const;
    // The movie time of the last picture taken, and the clock when it was taken, in ms.
    double getLastPictureTime() const;
    double getClockAtLastPicture() const;

    struct State;

private:
    void run();

    std::unique_ptr<State> m_state;
    std::thread m_thread;
    std::atomic<bool> m_ended{false};
    std::atomic<bool> m_failed{false};
    std::atomic<uint64_t> m_decodedPictures{0};
    std::atomic<uint64_t> m_presentedPictures{0};
    std::atomic<uint64_t> m_droppedPictures{0};
    int m_videoWidth = 0;
    int m_videoHeight = 0;
    int m_audioStream = -1;
    std::atomic<int> m_volume{0};
    // Written by the decode thread before m_ended is set.
    std::string m_error;
};

} // namespace tolvane
