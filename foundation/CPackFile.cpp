#include "foundation/CPackFile.h"

#include "foundation/CMemory.h"
#include "foundation/CSerializer.h"
#include "foundation/FilePaths.h"
#include "foundation/MultibyteString.h"
#include "foundation/PackFormat.h"
#include "foundation/PackIndexKey.h"
#include "foundation/PackRegistry.h"
#include "foundation/Sha1.h"
#include "platform/FileSystem.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace tolvane {

namespace {

using namespace pack_format;

uint32_t getU32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

bool readU32(CFile& file, uint32_t& value)
{
    uint8_t bytes[4];
    if (file.read(bytes, 4) != 4)
        return true;
    value = getU32(bytes);
    return false;
}

// Fixed records; a record cut short fails the volume. The loop is bounded by
// the file, not by the stated count.
bool loadVersion0(CFile& file, uint32_t archiveStart, CPackFile::CPackFileInfo& info)
{
    uint32_t count;
    if (readU32(file, count))
        return true;
    uint8_t record[VERSION0_RECORD_SIZE];
    for (uint32_t i = 0; i < count; ++i) {
        if (file.read(record, sizeof record) != sizeof record)
            return true;
        const char* name = reinterpret_cast<const char*>(record);
        const size_t length = strnlen(name, VERSION0_NAME_SIZE);
        const uint64_t offset = uint64_t(archiveStart) + getU32(record + VERSION0_NAME_SIZE);
        // An offset past what 32 bits hold would wrap to another place.
        if (offset > UINT32_MAX)
            return true;
        CPackFile::CFileInfo entry(info.path, static_cast<uint32_t>(offset), getU32(record + VERSION0_NAME_SIZE + 4));
        // Of a repeated name the last record counts.
        info.members.insert_or_assign(std::string(name, length), std::move(entry));
    }
    return false;
}

// The keyed index of versions '1' to '9'. Entries that the data cannot hold
// whole are missing; every entry read consumes index bytes, so the stated
// count cannot drive work beyond them.
void loadKeyedIndex(int version, std::shared_ptr<CMemory> index, CPackFile::CPackFileInfo& info)
{
    CSerializer archive;
    archive.open(hasInlineIndex(version) ? CSerializer::FORMAT_INLINE : CSerializer::FORMAT_TABLE, std::move(index));
    uint32_t count = 0;
    if (archive.readInt32(count))
        return;
    std::string name;
    for (uint32_t i = 0; i < count; ++i) {
        CPackFile::CFileInfo entry;
        if (version == 1) {
            if (archive.readString(name) || archive.readInt32(entry.offset) || archive.readInt32(entry.size))
                return;
        } else if (archive.readObject(name, entry) || archive.isTruncated()) {
            return;
        }
        // Whatever volume path the index stored, the member lies in this one.
        entry.name = info.path;
        // Of a repeated name the first entry counts.
        info.members.emplace(name, std::move(entry));
    }
}

// Reads the header and the index of the volume at path. Empty when it is no
// archive.
std::shared_ptr<CPackFile::CPackFileInfo> loadIndex(CFile& file, const std::string& path)
{
    if (file.open(path))
        return nullptr;
    uint8_t head[3];
    if (file.read(head, 3) != 3)
        return nullptr;
    uint32_t archiveStart = 0;
    if (head[0] == 'M') {
        // An executable that carries the archive after its own bytes.
        if (head[1] != 'Z' || file.seek(EXECUTABLE_OFFSET_AT, 0) != 0 || readU32(file, archiveStart))
            return nullptr;
        if (archiveStart == 0) {
            const int64_t size = file.getSize();
            if (size < 4 || file.seek(size - 4, 0) != 0 || readU32(file, archiveStart))
                return nullptr;
        }
        if (file.seek(archiveStart, 0) != 0 || file.read(head, 3) != 3)
            return nullptr;
    }
    if (head[0] != 'p' || head[1] != 'f' || head[2] < '0' || head[2] > '9')
        return nullptr;
    const int version = head[2] - '0';

    auto info = std::make_shared<CPackFile::CPackFileInfo>();
    info->path = file.getFilePath();
    if (version == 0)
        return loadVersion0(file, archiveStart, *info) ? nullptr : info;

    uint32_t indexSize;
    if (readU32(file, indexSize))
        return nullptr;
    // A stated size beyond the file reserves no more than the file holds.
    const int64_t position = file.tell();
    const int64_t fileSize = file.getSize();
    const uint64_t available = position >= 0 && fileSize > position ? uint64_t(fileSize - position) : 0;
    const uint32_t wanted = static_cast<uint32_t>(std::min<uint64_t>(indexSize, available));
    auto index = makeMemory(wanted);
    const uint32_t got = static_cast<uint32_t>(file.read(index->getData(), wanted));
    index = std::make_shared<CMemory>(index->getBuffer(), 0, got);

    uint8_t* bytes = index->getData();
    if (scramblesIndex(version))
        applyKey(bytes, got, PACK_INDEX_KEY.data(), 0);
    if (scramblesData(version)) {
        info->scrambled = true;
        info->dataKey = sha1Digest(bytes, got);
    }
    loadKeyedIndex(version, std::move(index), *info);
    return info;
}

// Every member must lie inside the volume: a size is a claim that readers
// allocate by, so one past the file's end marks the volume damaged.
bool membersFit(const CPackFile::CPackFileInfo& info, int64_t fileSize)
{
    if (fileSize < 0)
        return false;
    return std::all_of(info.members.begin(), info.members.end(), [fileSize](const auto& member) {
        return uint64_t(member.second.offset) + member.second.size <= uint64_t(fileSize);
    });
}

// Reads the header and the index of the volume at path. Empty when it is no
// archive or when it is damaged.
std::shared_ptr<CPackFile::CPackFileInfo> loadVolume(CFile& file, const std::string& path)
{
    std::shared_ptr<CPackFile::CPackFileInfo> info = loadIndex(file, path);
    if (info && !membersFit(*info, file.getSize()))
        return nullptr;
    return info;
}

std::string patchPath(const std::string& path, int number)
{
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, ".%03d", number);
    return path + suffix;
}

std::string joinComponents(const std::vector<std::string>& components, size_t begin, size_t end)
{
    std::string joined;
    for (size_t i = begin; i < end; ++i) {
        if (i > begin)
            joined += '\\';
        joined += components[i];
    }
    return joined;
}

} // namespace

CPackFile::CFileInfo::~CFileInfo() = default;

void CPackFile::CFileInfo::save(CSerializer& archive) const
{
    archive.writeString(name);
    archive.writeInt32(offset);
    archive.writeInt32(size);
}

void CPackFile::CFileInfo::load(CSerializer& archive)
{
    archive.readString(name);
    archive.readInt32(offset);
    archive.readInt32(size);
}

CPackFile::CPackFile() = default;

CPackFile::~CPackFile() = default;

std::shared_ptr<CFile> CPackFile::clone(bool copyState) const
{
    auto file = std::make_shared<CPackFile>();
    file->m_looseFolder = m_looseFolder;
    if (copyState)
        file->copyPackState(*this);
    return file;
}

void CPackFile::copyPackState(const CPackFile& other)
{
    copyFileState(other);
    m_member = other.m_member;
    m_archive = other.m_archive;
    m_volume = other.m_volume;
    m_position = other.m_position;
    m_raw = other.m_raw;
    m_looseFolder = other.m_looseFolder;
}

bool CPackFile::open(const std::string& name)
{
    std::string normalised = name;
    std::replace(normalised.begin(), normalised.end(), '/', '\\');

    // Loose files first, without the lock. Most names lie in no folder of
    // the game folder, which its listing tells without a failed open.
    const std::string loosePath = resolveInFolder(m_looseFolder, normalised, m_charset);
    if (isSurelyMissing(toNativePath(loosePath, m_charset))) {
        close();
    } else if (!CFile::open(loosePath)) {
        const int64_t length = CFile::getSize();
        m_member = CFileInfo(std::string(), 0, static_cast<uint32_t>(length));
        m_archive.reset();
        m_fileName = name;
        return false;
    }

    std::lock_guard lock(getPackRegistryMutex());
    const std::string root = getRootArchivePath();
    if (!root.empty()) {
        std::shared_ptr<CPackFileInfo> archive;
        getArchive(archive, root);
        if (!archive) {
            setRootArchivePath("");
        } else if (auto it = archive->members.find(normalised); it != archive->members.end()) {
            return openMember(archive, it->second, name);
        }
    }

    std::vector<std::string> components;
    splitString(normalised, "\\", components, m_charset);
    if (components.size() < 2 || isMissingName(normalised))
        return true;

    for (size_t i = 0; i < components.size(); ++i) {
        const std::string prefix = joinComponents(components, 0, i + 1);
        const std::string rest = joinComponents(components, i + 1, components.size());
        const std::string packed = prefix + ARCHIVE_EXTENSION;
        // Volumes already loaded first, without touching the disk.
        std::shared_ptr<CPackFileInfo> archive = findCachedArchive(prefix);
        if (!archive)
            archive = findCachedArchive(packed);
        if (archive) {
            if (auto it = archive->members.find(rest); it != archive->members.end())
                return openMember(archive, it->second, name);
        }
        getArchive(archive, prefix);
        if (!archive)
            getArchive(archive, packed);
        if (archive) {
            if (auto it = archive->members.find(rest); it != archive->members.end())
                return openMember(archive, it->second, name);
        }
    }
    addMissingName(normalised);
    return true;
}

bool CPackFile::openMember(const std::shared_ptr<CPackFileInfo>& archive, const CFileInfo& entry,
                           const std::string& name)
{
    // A member merged from a patch lies in the patch, with its own keys.
    std::shared_ptr<CPackFileInfo> volume = archive;
    if (entry.name != archive->path) {
        auto it = archive->patches.find(entry.name);
        volume = it != archive->patches.end() ? it->second : findCachedArchive(entry.name);
    }
    const CFileInfo member = entry;
    if (!volume)
        return true;
    // The volume's descriptor is shared, and read at the member's offsets,
    // instead of opening the volume again for every member.
    std::shared_ptr<CPackVolume> handle = openPackVolume(member.name, m_charset);
    if (!handle) {
        close();
        return true;
    }
    close();
    m_stream = memberStream();
    m_volume = std::move(handle);
    m_member = member;
    m_archive = std::move(volume);
    m_fileName = name;
    m_filePath = member.name;
    m_position = member.offset;
    return false;
}

const std::shared_ptr<CFile::Stream>& CPackFile::memberStream()
{
    // Marks the object open; a member never reads through it.
    static const std::shared_ptr<Stream> stream = std::make_shared<Stream>(nullptr);
    return stream;
}

size_t CPackFile::read(void* buffer, size_t n)
{
    const int64_t position = tell();
    if (position < 0)
        return 0;
    const uint64_t left = uint64_t(m_member.size) - uint64_t(position);
    const size_t count = static_cast<size_t>(std::min<uint64_t>(n, left));
    size_t got;
    if (m_volume) {
        got = m_volume->readAt(buffer, count, m_position);
        m_position += int64_t(got);
    } else {
        got = CFile::read(buffer, count);
    }
    if (m_archive && m_archive->scrambled && !m_raw)
        applyKey(static_cast<uint8_t*>(buffer), got, m_archive->dataKey.data(), size_t(position % 20));
    return got;
}

int CPackFile::seek(int64_t offset, int origin)
{
    if (!isOpen())
        return -1;
    const int64_t start = m_member.offset;
    const int64_t end = start + int64_t(m_member.size);
    // To an absolute place in the volume, as a stream seeks.
    auto to = [this](int64_t target) {
        if (!m_volume)
            return CFile::seek(target, 0);
        if (target < 0)
            return -1;
        m_position = target;
        return 0;
    };
    switch (origin) {
    case 0:
        return to(start + offset);
    case 1: {
        const int64_t position = m_volume ? m_position : CFile::tell();
        if (position < 0)
            return 0;
        const int64_t target = position + offset;
        if (target < start || target > end)
            return 0;
        return to(target);
    }
    case 2:
        return to(end + offset);
    default:
        return to(offset);
    }
}

int64_t CPackFile::tell()
{
    const int64_t position = m_volume ? m_position : CFile::tell();
    if (position < 0)
        return -1;
    const int64_t relative = position - int64_t(m_member.offset);
    if (relative < 0 || relative > int64_t(m_member.size))
        return -1;
    return relative;
}

int64_t CPackFile::getSize()
{
    // A loose file's length as the file system has it now.
    if (!m_archive && isOpen())
        return CFile::getSize();
    return m_member.size;
}

int CPackFile::close()
{
    m_member = CFileInfo();
    m_archive.reset();
    m_volume.reset();
    m_position = 0;
    return CFile::close();
}

bool CPackFile::getFileList(const std::string& archivePath, std::vector<std::string>& list)
{
    std::lock_guard lock(getPackRegistryMutex());
    std::shared_ptr<CPackFileInfo> archive;
    getArchive(archive, archivePath);
    if (!archive)
        return true;
    list.clear();
    list.reserve(archive->members.size());
    for (const auto& member : archive->members)
        list.push_back(member.first);
    return false;
}

void CPackFile::openArchive(std::shared_ptr<CPackFileInfo>& out, const std::string& path, bool noPatch)
{
    std::lock_guard lock(getPackRegistryMutex());
    out = findCachedArchive(path);
    if (out)
        return;
    // A stream of its own, so a member this object has open stays open.
    CFile volume;
    volume.setCharset(m_charset);
    std::shared_ptr<CPackFileInfo> info = loadVolume(volume, path);
    volume.close();
    if (!info)
        return;
    if (!noPatch) {
        // Every number is tried, also after a missing one; a higher number
        // wins over a lower one and over the base.
        for (int n = 0; n < PATCH_COUNT; ++n) {
            const std::string name = patchPath(path, n);
            std::shared_ptr<CPackFileInfo> patch;
            openArchive(patch, name, true);
            if (!patch)
                continue;
            for (const auto& [member, entry] : patch->members)
                info->members.insert_or_assign(member, entry);
            info->patches[name] = std::move(patch);
        }
    }
    cacheArchive(path, info);
    out = std::move(info);
}

void CPackFile::getArchive(std::shared_ptr<CPackFileInfo>& out, const std::string& path)
{
    openArchive(out, path, false);
}

} // namespace tolvane
