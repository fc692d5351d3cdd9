/*
 * Claims the Ogg extensions and hands the file to CVorbis; out receives a sound only once it has
 * opened, otherwise it becomes null.
 */
#include "media/CVorbisLoader.h"

#include "media/CVorbis.h"

namespace tolvane {

void CVorbisLoader::getExtensions(std::vector<std::string>& extensions)
{
    extensions = {"ogg", "OGG"};
}

bool CVorbisLoader::load(std::shared_ptr<ISound>& out, std::shared_ptr<CFile> file)
{
    auto sound = CVorbis::create();
    if (sound->open(std::move(file))) {
        out.reset();
        return true;
    }
    out = std::move(sound);
    return false;
}

} // namespace tolvane
