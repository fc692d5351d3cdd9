// The JPEG decoder over arbitrary bytes, alone and as a colour/alpha pair
// (the input split at a point its first byte chooses).
#include "graphics/CJpg.h"

#include "FuzzImage.h"

using namespace tolvane;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    CJpg jpg;
    // Junk data decodes as a full image of its header's size, as in the
    // engine.
    auto surface = CSurface::create();
    jpg.load(surface, std::make_shared<fuzz::InputFile>(data, size));
    if (size > 1) {
        const size_t split = 1 + (size_t(data[0]) * (size - 1)) / 255;
        jpg.decode(surface, data + 1, split - 1, data + split, size - split);
        jpg.decode(surface, data + 1, size - 1, data + 1, size - 1);
    }
    return 0;
}
