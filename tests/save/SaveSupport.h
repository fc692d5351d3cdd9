/*
 * Lets a test work on saves from both ends: it can put hand-made bytes in the save folder and load
 * them, or save and then look at the names and bytes on disk. encodeSave() packs an archive into
 * the file layout, and put() stores the result where the core of the same SaveFixture looks for
 * it. The fixture hands its folder to the core as a setting before the core starts.
 */
#pragma once

// A booted core whose save folder is a fresh temporary folder, and the
// bytes of the files in it.

#include "tests/core/tags/TagTestSupport.h"
#include "tests/foundation/TempFolder.h"

#include "foundation/CSerializer.h"

#include <zlib.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace savetest {

using namespace tagtest;
namespace fs = std::filesystem;
using tolvane::testing_files::readFile;
using tolvane::testing_files::TempFolder;
using tolvane::testing_files::writeFile;

// A save file of the kind holding the archive, as the engine writes one.
inline std::string encodeSave(char kind, CSerializer& archive, uint32_t version = 1003)
{
    std::shared_ptr<CMemory> bytes = archive.finish();
    // compressBound() gives the worst case, so compress2() has room. It then sets size to the real
    // length, and the resize cuts the rest.
    uLongf size = compressBound(bytes->getSize());
    std::string stream(size, '\0');
    compress2(reinterpret_cast<Bytef*>(stream.data()), &size, bytes->getData(), bytes->getSize(), 9);
    stream.resize(size);
    // The header is 12 bytes: BOW, the kind, then the version and the unpacked size, low byte
    // first. Version 1003 becomes EB 03 00 00.
    std::string out = std::string("BOW") + kind;
    for (uint32_t v : {version, bytes->getSize()})
        for (int i = 0; i < 4; ++i)
            out += static_cast<char>(v >> (8 * i));
    return out + stream;
}

struct SaveFolder {
    TempFolder root;
    std::string path() const { return (root.path() / "save").string(); }
};

// The order of the bases matters: SaveFolder must exist before path() is called for the argument
// of TagFixture.
struct SaveFixture : SaveFolder, TagFixture {
    explicit SaveFixture(std::map<std::string, std::string> files = {{"main.iet", "[wait time=1]"}},
                         std::map<std::string, CDynamicVariables::Value> extra = {})
        : TagFixture(std::move(files), withFolder(std::move(extra), path()))
    {
    }
    static std::map<std::string, CDynamicVariables::Value> withFolder(std::map<std::string, CDynamicVariables::Value> extra,
                                                                     const std::string& folder)
    {
        fs::create_directories(folder);
        // emplace() keeps an entry that is already there, so a SaveDataPath given by the test wins
        // over the folder.
        extra.emplace("SaveDataPath", folder);
        return extra;
    }
    CSaveData& data() { return *core->saveData; }
    std::string file(const std::string& name) const { return readFile(fs::path(path()) / name); }
    bool exists(const std::string& name) const { return fs::exists(fs::path(path()) / name); }
    void put(const std::string& name, std::string_view bytes) const
    {
        writeFile(fs::path(path()) / name, std::string(bytes));
    }
    // The names in the save folder, sub-folders included.
    std::vector<std::string> listing() const
    {
        std::vector<std::string> out;
        for (const auto& entry : fs::recursive_directory_iterator(path()))
            out.push_back(fs::relative(entry.path(), path()).string());
        std::sort(out.begin(), out.end());
        return out;
    }
};

} // namespace savetest
