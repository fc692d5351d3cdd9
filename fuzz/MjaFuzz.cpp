// Motion-image movies over arbitrary bytes: the index, the buffers sized
// from it and every frame decoded through the JPEG decoder.
#include "media/CMja.h"
#include "platform/CManualClock.h"

#include "FuzzImage.h"

using namespace tolvane;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static CManualClock clock(1000);
    IClock::setCurrent(&clock);
    auto mja = CMja::create();
    auto surface = std::make_shared<fuzz::CappedSurface>();
    if (mja->open(surface, std::make_shared<fuzz::InputFile>(data, size), (size & 1) != 0))
        return 0;
    if (mja->getColourCapacity() > size || mja->getAlphaCapacity() > size)
        __builtin_trap();
    for (int i = 0; i < 40 && mja->isPlaying(); ++i) {
        mja->update();
        clock.advance(37);
    }
    return 0;
}
