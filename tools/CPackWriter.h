#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace tolvane {

// Writes pack archives of every version ('0' to '9'), as ".pfs" files or
// appended to an executable. A patch file is an archive like any other,
// named after its base archive with ".000" to ".999". The archive tool and
// the tests share this class.
class CPackWriter {
public:
    CPackWriter();

    // '0' to '9' as the number 0 to 9; 9 when never set.
    void setVersion(int version) { m_version = version; }
    int getVersion() const { return m_version; }

    // A member by its archive name ('/' becomes '\'); the last addition of
    // a name wins.
    void addMember(const std::string& name, std::string data);
    // A member whose bytes are read from a file when the archive is written.
    void addFile(const std::string& name, const std::string& sourcePath);
    // Every regular file below the folder, named by its path relative to
    // the folder with '\' separators, in the name charset. True on failure.
    bool addFolder(const std::string& folder);
    // The engine charset that addFolder writes names in (they are UTF-8 on
    // disk); UTF-8 when never set.
    void setNameCharset(int charset) { m_nameCharset = charset; }

    // The archive follows these bytes, which must begin with "MZ" and hold
    // at least 32. The archive's offset goes to file offset 28 or, with
    // offsetAtEnd, into the file's last 4 bytes (offset 28 then holds 0).
    void setExecutable(std::string bytes, bool offsetAtEnd);
    // An "MZ" header padded with zeros to size bytes (at least 32).
    static std::string makeExecutableStub(uint32_t size);

    // Writes the archive. True on failure; getError says why.
    bool write(const std::string& path);
    const std::string& getError() const { return m_error; }

    // The names in the order they are written.
    std::vector<std::string> getNames() const;

private:
    struct Member {
        std::string name;
        std::string data;
        std::string sourcePath; // empty: data holds the bytes
        uint32_t size = 0;
        uint32_t offset = 0;
    };

    bool fail(std::string message);
    void addEntry(Member member);
    bool measure();
    std::string buildIndex() const;

    int m_version = 9;
    int m_nameCharset = 2; // CHARSET_UTF8
    std::vector<Member> m_members;
    std::unordered_map<std::string, size_t> m_positions; // name to index in m_members
    std::string m_executable;
    bool m_offsetAtEnd = false;
    std::string m_error;
};

} // namespace tolvane
