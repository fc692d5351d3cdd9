// The Vorbis decoder through our stream callbacks over arbitrary bytes, from
// the file and from memory; output is capped so that a stream claiming
// hours decodes only so far.
#include "media/CVorbis.h"

#include "FuzzImage.h"

using namespace tolvane;

namespace {

void drain(CVorbis& vorbis)
{
    char buffer[8192];
    size_t total = 0;
    for (int i = 0; i < 64; ++i) {
        const int n = vorbis.read(buffer, int(sizeof buffer) - (i % 5) * 4);
        if (n <= 0)
            break;
        if (n > int(sizeof buffer))
            __builtin_trap();
        total += size_t(n);
    }
    (void)total;
}

} // namespace

// vorbisfile keeps 8 bytes of a stream's serial numbers when it gives up on
// damaged headers; the leak is the library's, not ours.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libvorbisfile.so\n";
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    auto vorbis = CVorbis::create();
    if (vorbis->open(std::make_shared<fuzz::InputFile>(data, size)))
        return 0;
    drain(*vorbis);
    vorbis->rewind();
    drain(*vorbis);
    vorbis->loadToMemory();
    drain(*vorbis);
    return 0;
}
