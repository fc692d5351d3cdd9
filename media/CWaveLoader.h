#pragma once

#include "media/ISoundLoader.h"

namespace tolvane {

// RIFF WAVE files of plain PCM ("wav", "WAV").
class CWaveLoader : public ISoundLoader {
public:
    void getExtensions(std::vector<std::string>& extensions) override;
    bool load(std::shared_ptr<ISound>& out, std::shared_ptr<CFile> file) override;
};

} // namespace tolvane
