// Prints what the scenario parser makes of a file: one line per block
// (index, line, name, attributes in order), then the labels; the parser's
// messages go to standard error as the engine logs them, after the file name.
//
// usage: tolvane-scenario-dump [--charset sjis|eucjp|utf8] [--root ARCHIVE] FILE
// The file and "tag.ini" are found as the engine finds them: a loose file
// (from the current folder) first, then the root archive ("root.pfs" unless
// given). The charset defaults to Shift_JIS, the engine's default.
#include "core/script/CTolvaneParser.h"
#include "core/script/ScenarioDump.h"
#include "foundation/CTolvanePackFile.h"
#include "foundation/EngineCharset.h"
#include "foundation/PackRegistry.h"

#include <cstdio>
#include <cstdint>
#include <cstring>
#include <string>

using namespace tolvane;

namespace {

int usage()
{
    std::fputs("usage: tolvane-scenario-dump [--charset sjis|eucjp|utf8] [--root ARCHIVE] FILE\n", stderr);
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    int charset = CHARSET_SHIFT_JIS;
    const char* file = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--charset") == 0 && i + 1 < argc) {
            const std::string name = argv[++i];
            if (name == "sjis")
                charset = CHARSET_SHIFT_JIS;
            else if (name == "eucjp")
                charset = CHARSET_EUC_JP;
            else if (name == "utf8")
                charset = CHARSET_UTF8;
            else
                return usage();
        } else if (std::strcmp(argv[i], "--root") == 0 && i + 1 < argc) {
            setRootArchivePath(argv[++i]);
        } else if (!file && argv[i][0] != '-') {
            file = argv[i];
        } else {
            return usage();
        }
    }
    if (!file)
        return usage();

    setEngineCharset(charset);
    CTolvanePackFile in;
    if (in.open(file)) {
        std::fprintf(stderr, "%s: not found\n", file);
        return 1;
    }
    std::string text;
    in.readWhole(text);

    CTolvaneParser parser;
    parser.setCharset(charset);
    parser.setSource(text);
    parser.parse();

    const std::string dump = dumpScenario(parser.getBlocks(), parser.getLabels(), charset);
    std::fwrite(dump.data(), 1, dump.size(), stdout);
    std::fflush(stdout);
    for (const std::string& message : parser.getMessages())
        std::fprintf(stderr, "%s%s\n", file, message.c_str());
    return 0;
}
