/*
 * Reads files through a C stream that several objects can share. open converts the path with the
 * object's charset and wraps the stream in a Stream, which the other operations work on. The
 * position belongs to that stream, so objects sharing it move it for one another. The last holder
 * closes it, through close or the Stream destructor.
 */
#include "foundation/CFile.h"

#include "foundation/EngineCharset.h"
#include "foundation/FilePaths.h"
#include "platform/FileSystem.h"

#include <algorithm>
#include <new>
#include <stdexcept>

namespace tolvane {

CFile::Stream::~Stream()
{
    // close leaves null here when it has already closed the stream.
    if (file)
        std::fclose(file);
}

CFile::CFile() : m_charset(getEngineCharset()) {}

CFile::~CFile() = default;

std::shared_ptr<CFile> CFile::clone(bool copyState) const
{
    auto file = std::make_shared<CFile>();
    if (copyState)
        file->copyFileState(*this);
    return file;
}

void CFile::copyFileState(const CFile& other)
{
    m_charset = other.m_charset;
    m_stream = other.m_stream;
    m_fileName = other.m_fileName;
    m_filePath = other.m_filePath;
}

bool CFile::open(const std::string& path)
{
    // Closing first means that a failed open leaves the object closed, with empty names.
    close();
    if (path.empty())
        return true;
    std::FILE* file = openFileForReading(toNativePath(path, m_charset));
    if (!file)
        return true;
    m_stream = std::make_shared<Stream>(file);
    m_fileName = path;
    m_filePath = path;
    return false;
}

size_t CFile::read(void* buffer, size_t n)
{
    if (!m_stream || n == 0)
        return 0;
    return std::fread(buffer, 1, n, m_stream->file);
}

int CFile::seek(int64_t offset, int origin)
{
    if (!m_stream)
        return -1;
    // An origin other than 1 or 2 counts as the start.
    const int whence = origin == 1 ? SEEK_CUR : origin == 2 ? SEEK_END : SEEK_SET;
    return std::fseek(m_stream->file, static_cast<long>(offset), whence);
}

int64_t CFile::tell()
{
    if (!m_stream)
        return -1;
    return std::ftell(m_stream->file);
}

int64_t CFile::getSize()
{
    if (!m_stream)
        return -1;
    std::FILE* file = m_stream->file;
    // The size is found by seeking to the end, so the position is saved here and restored below.
    const long position = std::ftell(file);
    if (position < 0 || std::fseek(file, 0, SEEK_END) != 0)
        return -1;
    const long size = std::ftell(file);
    std::fseek(file, position, SEEK_SET);
    return size;
}

bool CFile::readWhole(std::string& data)
{
    // The first piece is small; each later one doubles what arrived.
    constexpr size_t FIRST_PIECE = 65536;
    data.clear();
    const int64_t size = getSize();
    if (size < 0 || seek(0, 0) != 0)
        return true;
    const uint64_t stated = uint64_t(size);
    try {
        while (data.size() < stated) {
            const size_t have = data.size();
            // A stated size of 200000 is read in pieces of 65536, 65536 and 68928.
            const size_t piece = static_cast<size_t>(std::min<uint64_t>(stated - have, std::max(have, FIRST_PIECE)));
            data.resize(have + piece);
            const size_t got = read(data.data() + have, piece);
            // Cuts off the part of the piece that was not filled, so data holds only bytes that
            // arrived.
            data.resize(have + got);
            if (got < piece)
                return true;
        }
    } catch (const std::bad_alloc&) {
        data.clear();
        data.shrink_to_fit();
        return true;
    } catch (const std::length_error&) {
        data.clear();
        return true;
    }
    return false;
}

int CFile::close()
{
    m_fileName.clear();
    m_filePath.clear();
    if (!m_stream)
        return -1;
    int result = 0;
    // The last holder closes the stream itself and reports how that went.
    if (m_stream.use_count() == 1 && m_stream->file) {
        result = std::fclose(m_stream->file);
        // Keeps the Stream destructor, run by the reset below, from closing the stream a second
        // time.
        m_stream->file = nullptr;
    }
    m_stream.reset();
    return result;
}

} // namespace tolvane
