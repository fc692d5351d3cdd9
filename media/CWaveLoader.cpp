#include "media/CWaveLoader.h"

#include "media/ISound.h"

namespace tolvane {

void CWaveLoader::getExtensions(std::vector<std::string>& extensions)
{
    extensions = {"wav", "WAV"};
}

bool CWaveLoader::load(std::shared_ptr<ISound>& out, std::shared_ptr<CFile>)
{
    out.reset();
    return true;
}

} // namespace tolvane
