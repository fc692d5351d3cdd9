#pragma once

#include <cstddef>
#include <string>

namespace tolvane {

// A file written inside a folder (FolderPaths.h: no route out of it) into a
// temporary file beside its target, which takes the target's place only
// when commit finds every byte on the disk. Until then, and whenever
// anything fails, the old file stays as it was. A link at the target is
// refused as one on the way is, so nothing is written through it. An
// uncommitted temporary file is removed when the writer goes.
class CFolderFileWriter {
public:
    CFolderFileWriter() = default;
    CFolderFileWriter(const CFolderFileWriter&) = delete;
    CFolderFileWriter& operator=(const CFolderFileWriter&) = delete;
    ~CFolderFileWriter();

    // Makes the directories along name inside folder and the temporary
    // file. True on failure (refused, or nothing could be created).
    bool open(const std::string& folder, const std::string& name);
    // True on failure (a full disk, a size limit); later calls fail too.
    bool write(const void* data, size_t size);
    // Flushes the bytes to the disk and renames the temporary file over the
    // target. True on failure; the target is then untouched.
    bool commit();
    // Removes the temporary file; the target stays as it was.
    void discard();

private:
    int m_directory = -1;
    int m_fd = -1;
    std::string m_leaf;
    std::string m_temporary;
    bool m_failed = false;
};

} // namespace tolvane
