/*
 * Presents one slice of a font file as a file of its own. openGlyph picks the range table that
 * fits the format tag, turns the code into an index entry, and keeps the opened file with the
 * slice's offset and size; seek, tell and read then work on positions inside that slice. Until
 * openGlyph has found an image there is no inner file, and the reading calls report -1 or 0 bytes.
 */
#include "text/CRenderedFontFile.h"

#include "foundation/CFileFactory.h"
#include "foundation/CIni.h"

#include <array>
#include <cstring>
#include <span>
#include <unordered_map>

namespace tolvane {

namespace {

struct CRange {
    uint32_t start;
    uint32_t end;
};

// The ranges list, in file order, the codes that have an index entry. openGlyph counts entries
// through them, so a changed bound shifts the entries of the codes after it. RFT0 leaves out
// 0x8140 and RFT1 has it, so 0x8141 sits one entry later in RFT1.
constexpr std::array<CRange, 5> RFT0 = {{{0x21, 0x7E}, {0xA1, 0xDF}, {0x8141, 0x9FFC}, {0xE040, 0xEAA4}, {0xF040, 0xF9FC}}};
constexpr std::array<CRange, 5> RFT1 = {{{0x21, 0x7E}, {0xA1, 0xDF}, {0x8140, 0x9FFC}, {0xE040, 0xEAA4}, {0xF040, 0xF9FC}}};
constexpr std::array<CRange, 6> RFT3 = {
    {{0, 0}, {0x21, 0x7E}, {0xA1, 0xDF}, {0x8140, 0x9FFC}, {0xE040, 0xEAA4}, {0xF040, 0xF9FC}}};
constexpr std::array<CRange, 4> RFT3_UTF8 = {{{0, 0}, {0x21, 0x7E}, {0x80, 0xD7FF}, {0xE000, 0xFFFF}}};

// Whether each "rft3" file's header names UTF-8, by file name.
std::unordered_map<std::string, bool>& utf8Table()
{
    static std::unordered_map<std::string, bool> table;
    return table;
}

uint32_t u32(const uint8_t* p)
{
    // Little-endian. The top byte is widened to unsigned first, as shifting a byte of 0x80 or more
    // by 24 bits would reach the sign of an int.
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

bool readExactly(CFile& file, void* buffer, size_t n)
{
    return file.read(buffer, n) == n;
}

} // namespace

CRenderedFontFile::CRenderedFontFile(std::shared_ptr<CFileFactory> fileFactory)
    : m_fileFactory(std::move(fileFactory))
{
}

CRenderedFontFile::~CRenderedFontFile() = default;

std::shared_ptr<CFile> CRenderedFontFile::clone(bool copyState) const
{
    auto file = std::make_shared<CRenderedFontFile>(m_fileFactory);
    if (copyState) {
        file->m_charset = m_charset;
        // The copy shares the inner file but has its own position, which is why read seeks before
        // it reads.
        file->m_inner = m_inner;
        file->m_imageOffset = m_imageOffset;
        file->m_imageSize = m_imageSize;
        file->m_position = m_position;
        file->m_kind = m_kind;
        file->m_colorFlag = m_colorFlag;
    }
    return file;
}

int CRenderedFontFile::getCharset() const
{
    return m_charset;
}

void CRenderedFontFile::setCharset(int charset)
{
    m_charset = charset;
}

bool CRenderedFontFile::open(const std::string&)
{
    return true;
}

const std::string& CRenderedFontFile::getFileName() const
{
    static const std::string none;
    return m_inner ? m_inner->getFileName() : none;
}

const std::string& CRenderedFontFile::getFilePath() const
{
    static const std::string none;
    return m_inner ? m_inner->getFilePath() : none;
}

int64_t CRenderedFontFile::getSize()
{
    return m_inner ? m_imageSize : -1;
}

int64_t CRenderedFontFile::tell()
{
    return m_inner ? m_position : -1;
}

int CRenderedFontFile::seek(int64_t offset, int origin)
{
    if (!m_inner)
        return -1;
    int64_t base = origin == 0 ? 0 : origin == 1 ? m_position : origin == 2 ? m_imageSize : -1;
    // Bounding the offset first keeps base + offset from overflowing. With a size of 100 and a
    // position of 40, an offset of 70 from there gives 110, so the call returns -1 and the
    // position stays 40.
    if (base < 0 || offset < -m_imageSize - 1 || offset > m_imageSize + 1)
        return -1;
    int64_t target = base + offset;
    if (target < 0 || target > m_imageSize)
        return -1;
    int result = m_inner->seek(m_imageOffset + target, 0);
    if (result == 0)
        m_position = target;
    return result;
}

size_t CRenderedFontFile::read(void* buffer, size_t n)
{
    if (!m_inner || m_position >= m_imageSize)
        return 0;
    // With 100 bytes of image and the position at 90, a request for 20 is cut to 10.
    size_t left = static_cast<size_t>(m_imageSize - m_position);
    if (n > left)
        n = left;
    if (m_inner->seek(m_imageOffset + m_position, 0) != 0)
        return 0;
    size_t got = m_inner->read(buffer, n);
    m_position += static_cast<int64_t>(got);
    return got;
}

int CRenderedFontFile::close()
{
    if (!m_inner)
        return -1;
    m_inner.reset();
    m_imageOffset = m_imageSize = m_position = 0;
    return 0;
}

bool CRenderedFontFile::openGlyph(const std::string& name, uint32_t code)
{
    m_imageOffset = m_imageSize = m_position = 0;
    m_inner.reset();
    std::shared_ptr<CFile> inner = m_fileFactory ? m_fileFactory->create() : std::make_shared<CFile>();
    if (!inner)
        return true;
    inner->setCharset(m_charset);
    if (inner->open(name) && inner->open(name + ".rft"))
        return true;
    const int64_t fileSize = inner->getSize();
    char tag[4];
    if (fileSize < 4 || !readExactly(*inner, tag, 4))
        return true;

    std::span<const CRange> ranges;
    m_colorFlag = 0;
    if (std::memcmp(tag, "rft0", 4) == 0) {
        m_kind = 0;
        ranges = RFT0;
    } else if (std::memcmp(tag, "rft1", 4) == 0 || std::memcmp(tag, "rft2", 4) == 0) {
        m_kind = 1;
        m_colorFlag = tag[3] == '2';
        ranges = RFT1;
    } else if (std::memcmp(tag, "rft3", 4) == 0) {
        m_kind = 3;
        auto& table = utf8Table();
        auto found = table.find(name);
        // The first entry after the tag points to the header. The answer is kept by name, so later
        // glyphs of this font skip the parse; the inner file then stands at another position,
        // which the seek to the code's entry makes up for.
        if (found == table.end()) {
            uint8_t entry[8];
            if (!readExactly(*inner, entry, 8))
                return true;
            const uint32_t offset = u32(entry), size = u32(entry + 4);
            if (offset > fileSize || size > fileSize - offset || inner->seek(offset, 0) != 0)
                return true;
            std::string header(size, '\0');
            if (!readExactly(*inner, header.data(), size))
                return true;
            CIni ini;
            ini.parse(header);
            found = table.emplace(name, ini.getValue("FONT", "CHARSET") == "UTF-8").first;
        }
        ranges = found->second ? std::span<const CRange>(RFT3_UTF8) : std::span<const CRange>(RFT3);
    } else {
        return true;
    }

    // Entries are 8 bytes, an offset and a size, from byte 4 on. In an "rft1" file, code 65 is 32
    // entries into the first range, at 4 + 8 * 32 = 260, and code 0xA1 skips the 94 entries of
    // that range: 4 + 8 * 94 = 756.
    int64_t entry = 4;
    bool inRange = false;
    for (const CRange& range : ranges) {
        if (code >= range.start && code <= range.end) {
            entry += 8 * static_cast<int64_t>(code - range.start);
            inRange = true;
            break;
        }
        entry += 8 * static_cast<int64_t>(range.end - range.start + 1);
    }
    uint8_t bytes[8];
    if (!inRange || entry + 8 > fileSize || inner->seek(entry, 0) != 0 || !readExactly(*inner, bytes, 8))
        return true;
    const int64_t offset = u32(bytes), size = u32(bytes + 4);
    if (offset > fileSize || size > fileSize - offset)
        return true;
    // Set this late so that a failure up to here leaves the object closed.
    m_inner = std::move(inner);
    m_imageOffset = offset;
    m_imageSize = size;
    return seek(0, 0) != 0;
}

} // namespace tolvane
