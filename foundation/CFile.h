#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

namespace tolvane {

// A file opened for binary reading, with the name it was asked for and the
// path actually opened. Everything that reads game data takes one by shared
// pointer and uses only its virtual operations, so pack members and other
// file-like sources stand in for it.
class CFile {
public:
    CFile();
    virtual ~CFile();

    CFile(const CFile&) = delete;
    CFile& operator=(const CFile&) = delete;

    // A new object of the same class, closed; with copyState it shares this
    // one's stream and takes its charset and names. The stream is closed when
    // the last object that holds it closes it or goes away.
    virtual std::shared_ptr<CFile> clone(bool copyState) const;

    virtual int getCharset() const { return m_charset; }
    virtual void setCharset(int charset) { m_charset = charset; }

    // Closes what is open, then opens the engine path for reading (found
    // case-insensitively when not found as written; a directory fails); both
    // names become the path. True on failure.
    virtual bool open(const std::string& path);
    // Up to n bytes; 0 when not open.
    virtual size_t read(void* buffer, size_t n);
    // origin 0 start, 1 current, 2 end; 0 on success, -1 when not open.
    virtual int seek(int64_t offset, int origin);
    // -1 when not open.
    virtual int64_t tell();
    // -1 when not open or when the position cannot be read.
    virtual int64_t getSize();
    // Releases the stream and clears both names; -1 when nothing was open.
    virtual int close();

    virtual const std::string& getFileName() const { return m_fileName; }
    virtual const std::string& getFilePath() const { return m_filePath; }

    bool isOpen() const { return m_stream != nullptr; }

    // The file from its start into data. Its stated size is only a claim:
    // the buffer grows as bytes arrive, so a size the file does not hold
    // costs no memory. True when fewer bytes than stated arrived (data then
    // holds those that did), when the size or the start cannot be reached,
    // or when memory runs out (data is then empty).
    bool readWhole(std::string& data);

protected:
    // One open stream, shared by the clones that copied the state.
    struct Stream {
        std::FILE* file;
        explicit Stream(std::FILE* f) : file(f) {}
        ~Stream();
        Stream(const Stream&) = delete;
        Stream& operator=(const Stream&) = delete;
    };

    // Takes charset, stream and names from other.
    void copyFileState(const CFile& other);

    int m_charset;
    std::shared_ptr<Stream> m_stream;
    std::string m_fileName;
    std::string m_filePath;
};

} // namespace tolvane
