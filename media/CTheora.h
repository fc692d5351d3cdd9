#pragma once

#include "foundation/TPoint.h"
#include "graphics/IVideoLayer.h"

#include <ogg/ogg.h>
#include <theora/theoradec.h>

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace tolvane {

// An Ogg Theora movie in a layer. Its decoder thread runs in lock-step with
// the window's thread: it decodes up to the target frame that update raises,
// then waits; the window's thread converts the newest picture into the target
// surface. movie_m.ogv beside movie.ogv supplies the alpha channel.
class CTheora : public IVideoLayer {
public:
    static std::shared_ptr<CTheora> create();

    CTheora();
    ~CTheora() override;
    CTheora(const CTheora&) = delete;
    CTheora& operator=(const CTheora&) = delete;

    bool open(std::shared_ptr<ISurface> target, std::shared_ptr<CFile> file, bool loop) override;
    void update() override;
    bool isPlaying() override;
    void setDelayMargin(int ms) override { m_delayMargin = ms; }
    void setFinishCallback(std::function<void()> callback) override { m_finish = std::move(callback); }
    // Stops and joins the decoder thread; nothing when not open.
    virtual void close();

    bool hasMask() const { return m_mask != nullptr; }
    // The count the window's thread waits for next (for tests).
    int getTarget();

    // The conversion of one picture region of 4:2:0 planes into rows of
    // blue, green, red, alpha (alpha from a luma plane, or 255 without).
    static void convert(const th_ycbcr_buffer ycbcr, int pictureX, int pictureY, int width, int height,
                        const th_img_plane* alpha, uint8_t* const* rows);

private:
    bool readHeaders();
    void startThread();
    void decodeLoop();
    void freeDecoder();

    std::shared_ptr<ISurface> m_target;
    std::shared_ptr<CFile> m_file;
    bool m_loop = false;
    int m_delayMargin = -1;
    std::function<void()> m_finish;
    ogg_sync_state m_sync;
    ogg_stream_state m_stream;
    bool m_streamInit = false;
    TPoint<int> m_pictureOffset{0, 0};
    int m_pictureWidth = 0, m_pictureHeight = 0;
    float m_interval = 0.0f;
    int m_fpsCeiling = 0;
    th_dec_ctx* m_decoder = nullptr;
    std::thread m_thread;
    bool m_stopped = true;
    bool m_newPicture = false;
    bool m_hasPicture = false;
    uint32_t m_startTime = 0;
    int m_decoded = -1;
    int m_targetCount = 0;
    std::mutex m_mutex;
    std::condition_variable m_cond;
    std::shared_ptr<CTheora> m_mask;
};

} // namespace tolvane
