#pragma once

#include "foundation/CFile.h"
#include "foundation/CPackVolume.h"
#include "foundation/ISerializable.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace tolvane {

// A file that is either a loose file on disk or one member of a pack archive
// volume. open looks a name up as a loose file first, then in the root
// archive with its patches, then in archives that stand for the directories
// along the name. Volumes are loaded once into the process-wide registry
// (PackRegistry.h).
class CPackFile : public CFile {
public:
    // One index entry: where a member lies.
    class CFileInfo : public ISerializable {
    public:
        CFileInfo() = default;
        CFileInfo(std::string volume, uint32_t offset, uint32_t size)
            : name(std::move(volume)), offset(offset), size(size)
        {
        }
        ~CFileInfo() override;
        void save(CSerializer& archive) const override;
        void load(CSerializer& archive) override;

        std::string name; // path of the volume that holds the member
        uint32_t offset = 0;
        uint32_t size = 0;
    };

    // One opened archive volume.
    class CPackFileInfo {
    public:
        std::string path;
        // Member name (backslash separators, exact bytes) to entry; a base
        // archive also holds the entries merged from its patches.
        std::unordered_map<std::string, CFileInfo> members;
        bool scrambled = false;
        std::array<uint8_t, 20> dataKey{};
        // The patch volumes whose entries were merged, by path.
        std::unordered_map<std::string, std::shared_ptr<CPackFileInfo>> patches;
    };

    CPackFile();
    ~CPackFile() override;

    std::shared_ptr<CFile> clone(bool copyState) const override;
    bool open(const std::string& name) override;
    size_t read(void* buffer, size_t n) override;
    int seek(int64_t offset, int origin) override;
    // Relative to the member's first byte.
    int64_t tell() override;
    int64_t getSize() override;
    int close() override;

    // The archive's member names (with those merged from its patches).
    // True on failure.
    virtual bool getFileList(const std::string& archivePath, std::vector<std::string>& list);
    // Reads return the stored bytes, without descrambling.
    virtual void setRawMode(bool raw) { m_raw = raw; }
    // The volume at path, loaded once and then taken from the registry; with
    // noPatch its patch files are not searched. Empty on failure. This
    // object's open member is not disturbed.
    virtual void openArchive(std::shared_ptr<CPackFileInfo>& out, const std::string& path, bool noPatch);
    virtual void getArchive(std::shared_ptr<CPackFileInfo>& out, const std::string& path);

    // The folder that the loose-file step looks names up in, for files that
    // belong to a folder other than the game folder (the save folder); empty
    // for the game folder. Archives are found as always.
    void setLooseFileFolder(const std::string& folder) { m_looseFolder = folder; }
    const std::string& getLooseFileFolder() const { return m_looseFolder; }

    const CFileInfo& getCurrentMember() const { return m_member; }
    const std::shared_ptr<CPackFileInfo>& getArchiveInfo() const { return m_archive; }

protected:
    // Takes the file and member state of other (the stream is shared).
    void copyPackState(const CPackFile& other);

private:
    bool openMember(const std::shared_ptr<CPackFileInfo>& archive, const CFileInfo& entry,
                    const std::string& name);
    static const std::shared_ptr<Stream>& memberStream();

    CFileInfo m_member;
    std::shared_ptr<CPackFileInfo> m_archive;
    // A member's volume and the position in it; a loose file reads through
    // the stream instead.
    std::shared_ptr<CPackVolume> m_volume;
    int64_t m_position = 0;
    bool m_raw = false;
    std::string m_looseFolder;
};

} // namespace tolvane
