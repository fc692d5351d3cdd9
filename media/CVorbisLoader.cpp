#include "media/CVorbisLoader.h"

#include "media/ISound.h"

namespace tolvane {

void CVorbisLoader::getExtensions(std::vector<std::string>& extensions)
{
    extensions = {"ogg", "OGG"};
}

bool CVorbisLoader::load(std::shared_ptr<ISound>& out, std::shared_ptr<CFile>)
{
    out.reset();
    return true;
}

} // namespace tolvane
