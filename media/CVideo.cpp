/*
 * Plays one movie at a time over a window. play opens a decoder and starts it, updateMoviePicture
 * then fetches pictures frame by frame, and its call to poll notices the end and posts
 * WM_GRAPHNOTIFY, whose handler calls stop. m_decoder doubles as the open flag, while m_endPosted
 * and m_endReported hold the message and the log line to one a movie.
 */
#include "media/CVideo.h"

#include "platform/CMovieDecoder.h"
#include "platform/IWindowSystem.h"
#include "platform/OsHelpers.h"
#include "graphics/ISurface.h"
#include "shell/CWindow.h"

#include <climits>
#include <cmath>
#include <cstring>

namespace tolvane {

CVideo::CVideo(CWindow* window) : m_window(window)
{
    // The listener captures this, so the destructor has to remove it before the object goes.
    if (m_window)
        m_window->addMessageListener(this, [this](WindowHandle w, uint32_t message, uintptr_t wParam, intptr_t lParam,
                                                  intptr_t& result) {
            return onWindowMessage(w, message, wParam, lParam, result);
        });
}

CVideo::~CVideo()
{
    stop();
    if (m_window)
        m_window->removeMessageListener(this);
}

TRect<int> CVideo::fitPicture(int clientWidth, int clientHeight, int nativeWidth, int nativeHeight)
{
    // Returning here keeps zero sizes out of the divisions below; a movie without a size gets the
    // whole client area.
    if (clientWidth <= 0 || clientHeight <= 0 || nativeWidth <= 0 || nativeHeight <= 0)
        return TRect<int>(0, 0, std::max(clientWidth, 0), std::max(clientHeight, 0));
    const float aspect = float(nativeWidth) / float(nativeHeight);
    if (aspect >= float(clientWidth) / float(clientHeight)) {
        const int height = int(float(clientWidth) / aspect);
        return TRect<int>(0, (clientHeight - height) / 2, clientWidth, height);
    }
    // A 640x480 movie in a 1280x720 client is narrower than the window: width 720 * 4/3 = 960,
    // left edge (1280 - 960) / 2 = 160.
    const int width = int(float(clientHeight) * aspect);
    return TRect<int>((clientWidth - width) / 2, 0, width, clientHeight);
}

int CVideo::volumeToHundredths(int volume)
{
    if (volume >= 1000)
        return 0;
    // The logarithm has no finite value at 0, so silence is fixed at -100 dB.
    if (volume <= 0)
        return -10000;
    // Volume 500 gives 2000 * log10(0.5) = -602.06, rounded to -602.
    return int(std::floor(2000.0 * std::log10(double(volume) / 1000.0) + 0.5));
}

std::string CVideo::resolveMoviePath(const std::string& folder, const std::string& path)
{
    return CMovieDecoder::findMovieFile(folder, path);
}

bool CVideo::play(const std::string& path, int volume, int)
{
    stop();
    std::string folder = getExecutablePath();
    const size_t slash = folder.find_last_of('/');
    folder = slash == std::string::npos ? std::string(".") : folder.substr(0, slash);
    const std::string file = resolveMoviePath(folder, path);
    if (file.empty())
        return true;
    // Held locally until open succeeds, so a failed play leaves no movie open.
    auto decoder = std::make_unique<CMovieDecoder>();
    decoder->setVolume(volumeToHundredths(volume));
    if (decoder->open(file, true))
        return true;
    m_decoder = std::move(decoder);
    m_path = path;
    m_endPosted = false;
    m_endReported = false;
    m_sequence = 0;
    // Fitted before the first picture is decoded: none comes at the movie's
    // own size.
    updateVideoPosition();
    m_decoder->start();
    return false;
}

void CVideo::stop()
{
    if (!m_decoder)
        return;
    // Must come before the reset, since the error text is read from the decoder. It catches a
    // failure that poll has not seen yet.
    reportEnd();
    m_decoder.reset();
    m_place = TRect<int>();
}

void CVideo::reportEnd()
{
    if (m_endReported || !m_decoder || !m_decoder->hasEnded() || !m_decoder->hasFailed())
        return;
    m_endReported = true;
    if (m_log)
        m_log(1, "動画の再生がエラーで止まりました: " + m_path + " (" + m_decoder->getError() + ")");
}

bool CVideo::isPlaying() const
{
    return m_decoder && !m_decoder->hasEnded();
}

void CVideo::updateVideoPosition()
{
    if (!m_decoder)
        return;
    int width = 0, height = 0;
    if (m_window && m_window->getHwnd())
        IWindowSystem::current().getClientSize(m_window->getHwnd(), width, height);
    else if (m_window) {
        width = m_window->getWidth();
        height = m_window->getHeight();
    }
    m_place = fitPicture(width, height, m_decoder->getVideoWidth(), m_decoder->getVideoHeight());
    m_decoder->setOutputSize(m_place.getWidth(), m_place.getHeight());
}

void CVideo::poll()
{
    if (!m_decoder || m_endPosted || !m_decoder->hasEnded())
        return;
    // Set first, so later frames neither post nor report again. The message is queued, which
    // leaves the decoder alive until the window handles it; without a window handle the ended
    // decoder stays until stop or the next play.
    m_endPosted = true;
    reportEnd();
    if (m_window && m_window->getHwnd())
        IWindowSystem::current().postMessage({m_window->getHwnd(), WM_GRAPHNOTIFY, 0, 0});
}

bool CVideo::getPicture(std::vector<uint8_t>& bgra, int& width, int& height, TRect<int>& place)
{
    if (!m_decoder)
        return false;
    if (!m_decoder->takePicture(m_sequence, bgra, width, height))
        return false;
    // A picture scaled just before a refit is centred where the fitted one goes.
    place = TRect<int>(m_place.getLeft() + (m_place.getWidth() - width) / 2,
                       m_place.getTop() + (m_place.getHeight() - height) / 2, width, height);
    return true;
}

bool CVideo::updateMoviePicture(ISurface& target, TRect<int>& place)
{
    poll();
    int width = 0, height = 0;
    if (!getPicture(m_picture, width, height, place))
        return false;
    // The surface is reallocated only when size or format differ, so a steady movie reuses it.
    // allocate returns true on failure.
    if ((target.getWidth() != width || target.getHeight() != height || target.getFormat() != ISurface::FORMAT_RGB32) &&
        target.allocate(width, height, ISurface::FORMAT_RGB32, 0))
        return false;
    target.lock();
    // Copied row by row because the surface supplies its own row addresses, while m_picture is
    // tightly packed at width * 4 bytes.
    for (int y = 0; y < height; ++y)
        if (uint8_t* row = target.getRow(y))
            std::memcpy(row, m_picture.data() + size_t(y) * size_t(width) * 4, size_t(width) * 4);
    return true;
}

bool CVideo::onWindowMessage(WindowHandle, uint32_t message, uintptr_t, intptr_t, intptr_t& result)
{
    if (message == WM_SIZE) {
        updateVideoPosition();
        return true;
    }
    if (message == WM_GRAPHNOTIFY) {
        // The end, completed or stopped by an error, closes the movie.
        if (m_decoder && m_decoder->hasEnded())
            stop();
        result = 0;
        return false;
    }
    return true;
}

} // namespace tolvane
