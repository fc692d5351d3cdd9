#pragma once

#include "foundation/FileOperations.h"
#include "foundation/PackRegistry.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>

namespace tolvane::testing_files {

namespace fs = std::filesystem;

// A fresh folder below the system's temporary folder, removed at the end.
class TempFolder {
public:
    TempFolder()
    {
        std::string pattern = (fs::temp_directory_path() / "tolvane-files-XXXXXX").string();
        if (!::mkdtemp(pattern.data()))
            ADD_FAILURE() << "cannot make a temporary folder";
        m_path = pattern;
    }
    ~TempFolder()
    {
        std::error_code ignored;
        fs::remove_all(m_path, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const fs::path& path() const { return m_path; }
    std::string operator/(const std::string& name) const { return (m_path / name).string(); }

private:
    fs::path m_path;
};

inline void writeFile(const fs::path& path, const std::string& data)
{
    if (path.has_parent_path())
        fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(data.data(), std::streamsize(data.size()));
}

inline std::string readFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Runs a test in its own folder as the game folder, the way start-up makes
// the game's folder current, with the pack registry as start-up leaves it.
class GameFolderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_previous = fs::current_path();
        fs::current_path(m_folder.path());
        clearPackCache();
        setRootArchivePath("root.pfs");
    }
    void TearDown() override
    {
        clearPackCache();
        setRootArchivePath("root.pfs");
        fs::current_path(m_previous);
    }

    TempFolder m_folder;
    fs::path m_previous;
};

} // namespace tolvane::testing_files
