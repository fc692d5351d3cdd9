#pragma once

#include "media/ISoundLoader.h"

namespace tolvane {

// Ogg Vorbis files ("ogg", "OGG").
class CVorbisLoader : public ISoundLoader {
public:
    void getExtensions(std::vector<std::string>& extensions) override;
    bool load(std::shared_ptr<ISound>& out, std::shared_ptr<CFile> file) override;
};

} // namespace tolvane
