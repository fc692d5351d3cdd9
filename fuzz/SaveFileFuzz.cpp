// Save files are outside input (shared, downloaded): any bytes load or are
// refused, in bounded memory, and a refused file changes nothing.
#include "core/CTolvane.h"
#include "core/CTolvaneServices.h"
#include "core/script/CTolvaneVariables.h"
#include "foundation/CDynamicVariables.h"
#include "save/CSaveData.h"

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>

namespace {

// The scenarios a restored caret may name come from memory only.
class CFuzzServices : public tolvane::CTolvaneServices {
public:
    // Returns true for failure: any name but the boot scenario is refused.
    bool readGameFile(const std::string& name, std::string& data) override
    {
        if (name != "main.iet")
            return true;
        data = "*start\n[wait time=10]\n[wait time=20]\n*next\n[wait time=30]\n";
        return false;
    }
    bool openUrl(const std::string&) override { return true; }
};

// One engine serves the whole run, since building it for each input would be slow. The environment
// defaults give way to values already set.
struct CFuzzCore {
    CFuzzCore()
    {
        ::setenv("SDL_AUDIODRIVER", "dummy", 0);
        ::setenv("SDL_VIDEODRIVER", "dummy", 0);
        char pattern[] = "/tmp/tolvane-save-fuzz-XXXXXX";
        if (!::mkdtemp(pattern))
            std::abort();
        // mkdtemp has replaced the X's in place, so the pattern now holds the real folder name.
        folder = pattern;
        auto* settings = tolvane::CDynamicVariables::getInstance();
        settings->setString("SaveDataPath", folder);
        settings->setString("ini.Boot", "main.iet");
        core = std::make_unique<tolvane::CTolvane>(nullptr, std::make_shared<CFuzzServices>());
        if (core->initialize(false))
            std::abort();
    }
    ~CFuzzCore()
    {
        // The engine goes before the folder it was given for saves; rmdir then succeeds only if
        // nothing else is left there.
        core.reset();
        ::unlink((folder + "/fuzz.dat").c_str());
        ::rmdir(folder.c_str());
    }
    std::string folder;
    std::unique_ptr<tolvane::CTolvane> core;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static CFuzzCore fuzz;
    {
        // The inner block closes the stream, so the bytes are on file before load reads them.
        std::ofstream out(fuzz.folder + "/fuzz.dat", std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    tolvane::CTolvane& core = *fuzz.core;
    // Set again for every input, because an accepted file may have changed the variables of this
    // shared engine.
    core.variables->setString("fuzz.marker", "kept");
    core.variables->setString("s.marker", "kept");
    if (core.saveData->load("fuzz.dat", false)) {
        // Refused: the state is untouched.
        if (core.variables->getString("fuzz.marker") != "kept" || core.variables->getString("s.marker") != "kept")
            std::abort();
    }
    return 0;
}
