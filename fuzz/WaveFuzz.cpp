// The WAVE reader over arbitrary bytes: header walk, then every byte it
// claims, read in uneven pieces, twice.
#include "media/CWave.h"

#include "FuzzImage.h"

using namespace tolvane;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    auto wave = CWave::create();
    if (wave->open(std::make_shared<fuzz::InputFile>(data, size)))
        return 0;
    char buffer[4099];
    for (int pass = 0; pass < 2; ++pass) {
        int total = 0;
        while (int n = wave->read(buffer, 1 + (total % 4098))) {
            if (n < 0 || total > wave->getLength())
                __builtin_trap();
            total += n;
        }
        if (total != wave->getLength())
            __builtin_trap();
        wave->rewind();
    }
    return 0;
}
