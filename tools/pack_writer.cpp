// tolvane-pack: writes a pack archive of any version from a folder, as a
// ".pfs" file, a patch file or appended to an executable.

#include "tools/CPackWriter.h"

#include "foundation/EngineCharset.h"
#include "platform/Numbers.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

using namespace tolvane;

namespace {

// Turns the command line into calls on a single CPackWriter. The version and the name charset go
// to the writer as they are parsed, while choices that depend on one another wait in locals until
// the whole line has been read. After that the executable or stub is set, a patch number is added
// to the archive's name, and the folder is collected and written. Bad usage exits with 2, a
// failure to read or write with 1.
void usage()
{
    std::fputs(
        "usage: tolvane-pack [options] <folder> <archive>\n"
        "  -v, --version N     archive version 0 to 9 (default 9)\n"
        "  --patch N           write the patch file <archive>.NNN (N 0 to 999)\n"
        "  --exe FILE          append the archive to a copy of FILE (an MZ executable)\n"
        "  --exe-stub SIZE     append it to an empty MZ header of SIZE bytes instead\n"
        "  --offset-at-end     keep the archive's offset in the last 4 bytes, not at 0x1C\n"
        "  --names CHARSET     write the names in sjis, eucjp or utf8 (default utf8)\n"
        "  --list              print the member names as they are written\n"
        "Every regular file below <folder> becomes a member named by its relative\n"
        "path with '\\' separators.\n",
        stderr);
}

// True on failure, which includes text with anything left after the number: "12x" stops at the x.
// value is written even then, so callers have to test the result first.
bool parseNumber(const char* text, uint32_t& value)
{
    const char* end = nullptr;
    value = strtoul32(text, &end, 10);
    return end == text || *end != '\0';
}

} // namespace

int main(int argc, char** argv)
{
    CPackWriter writer;
    std::string folder, archive, executable;
    uint32_t stubSize = 0;
    // -1 stands for no patch, because 0 is a valid patch number (".000").
    int patch = -1;
    bool offsetAtEnd = false, list = false, haveStub = false;

    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Takes the option's value and moves i past it, hence the capture by reference. The result
        // is true if the value is missing, malformed or above the limit, tested in that order so
        // that argv is not read past its end.
        auto value = [&](uint32_t& number, uint32_t limit) {
            return i + 1 >= argc || parseNumber(argv[++i], number) || number > limit;
        };
        uint32_t number = 0;
        if (arg == "-v" || arg == "--version") {
            if (value(number, 9))
                return usage(), 2;
            writer.setVersion(static_cast<int>(number));
        } else if (arg == "--patch") {
            if (value(number, 999))
                return usage(), 2;
            patch = static_cast<int>(number);
        } else if (arg == "--exe") {
            if (i + 1 >= argc)
                return usage(), 2;
            executable = argv[++i];
        } else if (arg == "--exe-stub") {
            if (value(stubSize, 1u << 30))
                return usage(), 2;
            // Kept apart from stubSize, whose starting value of 0 could also have been typed.
            haveStub = true;
        } else if (arg == "--names") {
            // A missing value becomes an empty string, which matches no charset and so leads to
            // the usage text.
            const std::string charset = i + 1 < argc ? argv[++i] : "";
            if (charset == "sjis")
                writer.setNameCharset(CHARSET_SHIFT_JIS);
            else if (charset == "eucjp")
                writer.setNameCharset(CHARSET_EUC_JP);
            else if (charset == "utf8")
                writer.setNameCharset(CHARSET_UTF8);
            else
                return usage(), 2;
        } else if (arg == "--offset-at-end") {
            offsetAtEnd = true;
        } else if (arg == "--list") {
            list = true;
        } else if (arg == "-h" || arg == "--help") {
            usage();
            return 0;
        } else if (!arg.empty() && arg[0] == '-') {
            // Known options have been handled above, so a leading '-' here is an error. A folder
            // whose name begins with one can be given as "./-name".
            std::fprintf(stderr, "tolvane-pack: unknown option %s\n", arg.c_str());
            return usage(), 2;
        } else if (folder.empty()) {
            folder = arg;
        } else if (archive.empty()) {
            archive = arg;
        } else {
            return usage(), 2;
        }
    }
    // --exe and --exe-stub both supply the bytes in front of the archive, so only one of them may
    // be used.
    if (folder.empty() || archive.empty() || (haveStub && !executable.empty()))
        return usage(), 2;

    if (!executable.empty()) {
        std::ifstream in(executable, std::ios::binary);
        if (!in) {
            std::fprintf(stderr, "tolvane-pack: cannot read %s\n", executable.c_str());
            return 1;
        }
        // Stream buffer iterators copy every byte, white space included, and the binary mode keeps
        // line ends unchanged.
        writer.setExecutable(std::string(std::istreambuf_iterator<char>(in), {}), offsetAtEnd);
    } else if (haveStub) {
        writer.setExecutable(CPackWriter::makeExecutableStub(stubSize), offsetAtEnd);
    }
    if (patch >= 0) {
        char suffix[16];
        // Patch 7 of "root.pfs" becomes "root.pfs.007". The limit of 999 keeps the suffix at four
        // characters.
        std::snprintf(suffix, sizeof suffix, ".%03d", patch);
        archive += suffix;
    }
    // The name charset must be set by now, as addFolder converts the names. If it fails, write is
    // skipped and getError still holds its message.
    if (writer.addFolder(folder) || writer.write(archive)) {
        std::fprintf(stderr, "tolvane-pack: %s\n", writer.getError().c_str());
        return 1;
    }
    if (list) {
        for (const std::string& name : writer.getNames())
            std::printf("%s\n", name.c_str());
    }
    return 0;
}
