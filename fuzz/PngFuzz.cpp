// The PNG decoder and the text-chunk walk over arbitrary bytes; whatever
// decodes is encoded again.
#include "graphics/CPng.h"

#include "FuzzImage.h"

using namespace tolvane;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    CPng png;
    auto surface = CSurface::create();
    // Encoding again is the target's own step, kept to pictures that encode
    // quickly.
    if (!png.load(surface, std::make_shared<fuzz::InputFile>(data, size)) &&
        int64_t(surface->getWidth()) * surface->getHeight() <= 1024 * 1024) {
        std::vector<uint8_t> encoded;
        png.savePlain(surface, encoded, 1);
    }
    std::map<std::string, std::string> comments;
    png.loadComments(std::make_shared<fuzz::InputFile>(data, size), comments);
    return 0;
}
