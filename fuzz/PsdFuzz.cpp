// The PSD composite and layer readers over arbitrary bytes.
#include "graphics/CPsdLoader.h"

#include "FuzzImage.h"

using namespace tolvane;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Built on the first input and shared by all later ones. The two readers each get their own
    // InputFile, so the layer pass starts from the first byte.
    static const auto renderer = fuzz::makeFuzzRenderer();
    CPsdLoader loader;
    loader.load(CSurface::create(), std::make_shared<fuzz::InputFile>(data, size));
    std::vector<CPsdLoader::CLayerEntry> entries;
    int width = 0, height = 0;
    loader.loadLayers(entries, width, height, std::make_shared<fuzz::InputFile>(data, size), renderer);
    return 0;
}
