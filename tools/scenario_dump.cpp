// Prints what the scenario parser makes of a file: one line per block
// (index, line, name, attributes in order), then the labels; the parser's
// messages go to standard error as the engine logs them, after the file name.
//
// usage: tolvane-scenario-dump [--charset sjis|eucjp|utf8] FILE
// The charset defaults to Shift_JIS, the engine's default.
#include "core/CTolvaneParser.h"
#include "core/ScenarioDump.h"
#include "foundation/EngineCharset.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

using namespace tolvane;

namespace {

int usage()
{
    std::fputs("usage: tolvane-scenario-dump [--charset sjis|eucjp|utf8] FILE\n", stderr);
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
        } else if (!file && argv[i][0] != '-') {
            file = argv[i];
        } else {
            return usage();
        }
    }
    if (!file)
        return usage();

    std::ifstream in(file, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "%s: cannot be read\n", file);
        return 1;
    }
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());

    setEngineCharset(charset);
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
