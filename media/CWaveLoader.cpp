/*
 * Claims the wave extensions and hands the file to CWave; out receives a sound only once it has
 * opened, otherwise it becomes null.
 */
#include "media/CWaveLoader.h"

#include "media/CWave.h"

namespace tolvane {

void CWaveLoader::getExtensions(std::vector<std::string>& extensions)
{
    extensions = {"wav", "WAV"};
}

bool CWaveLoader::load(std::shared_ptr<ISound>& out, std::shared_ptr<CFile> file)
{
    auto sound = CWave::create();
    if (sound->open(std::move(file))) {
        out.reset();
        return true;
    }
    out = std::move(sound);
    return false;
}

} // namespace tolvane
