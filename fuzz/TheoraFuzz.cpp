// Ogg Theora layer movies over arbitrary bytes: headers, the decoder thread
// in lock-step with updates on a scripted clock, and the conversion.
#include "media/CTheora.h"
#include "platform/CManualClock.h"

#include "FuzzImage.h"

using namespace tolvane;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static CManualClock clock(1000);
    IClock::setCurrent(&clock);
    auto theora = CTheora::create();
    auto surface = std::make_shared<fuzz::CappedSurface>();
    if (theora->open(surface, std::make_shared<fuzz::InputFile>(data, size), (size & 1) != 0))
        return 0;
    theora->setDelayMargin((size & 2) ? 0 : -1);
    for (int i = 0; i < 40 && theora->isPlaying(); ++i) {
        theora->update();
        clock.advance(17 + (i % 3) * 40);
    }
    theora->update();
    theora->close();
    return 0;
}
