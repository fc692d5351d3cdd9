#pragma once

#include "graphics/IVideoLayer.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace tolvane {

class CJpg;

// The engine's motion-image movie: "MJA", a flag byte, a u32 frame rate, then
// frames of a u32-sized colour JPEG and, with flag bit 0, a u32-sized grey
// JPEG for alpha. Runs on the window's thread: each update decodes the frame
// of the elapsed time into the target.
class CMja : public IVideoLayer {
public:
    static std::shared_ptr<CMja> create();

    CMja();
    ~CMja() override;
    CMja(const CMja&) = delete;
    CMja& operator=(const CMja&) = delete;

    // True for a wrong magic, a missing rate or a file without a whole frame.
    bool open(std::shared_ptr<ISurface> target, std::shared_ptr<CFile> file, bool loop) override;
    void update() override;
    bool isPlaying() override { return m_interval != 0.0f; }
    void setDelayMargin(int) override {}
    void setFinishCallback(std::function<void()> callback) override { m_finish = std::move(callback); }

    size_t getFrameCount() const { return m_index.size(); }
    size_t getColourCapacity() const { return m_colour.size(); }
    size_t getAlphaCapacity() const { return m_alpha.size(); }

private:
    struct Entry {
        uint32_t offset;
        uint32_t colourSize;
        uint32_t alphaSize;
    };

    void showFrame(size_t n);

    std::shared_ptr<CJpg> m_jpg;
    std::shared_ptr<ISurface> m_target;
    std::shared_ptr<CFile> m_file;
    uint8_t m_flags = 0;
    std::vector<Entry> m_index;
    bool m_loop = false;
    std::function<void()> m_finish;
    uint32_t m_startTime = 0;
    float m_interval = 0.0f;
    std::vector<uint8_t> m_colour;
    std::vector<uint8_t> m_alpha;
};

} // namespace tolvane
