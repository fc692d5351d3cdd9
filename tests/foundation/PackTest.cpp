#include "foundation/CSerializer.h"
#include "foundation/CTolvanePackFile.h"
#include "foundation/CTolvanePackFileFactory.h"
#include "foundation/EngineCharset.h"
#include "foundation/PackRegistry.h"
#include "foundation/Sha1.h"
#include "tools/CPackWriter.h"

#include "PackFixtures.h"
#include "pack_texts.inc"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>

using namespace tolvane;
using namespace tolvane::testing_files;

namespace {

uint32_t u32At(const std::string& bytes, size_t at)
{
    return uint32_t(uint8_t(bytes[at])) | uint32_t(uint8_t(bytes[at + 1])) << 8 |
           uint32_t(uint8_t(bytes[at + 2])) << 16 | uint32_t(uint8_t(bytes[at + 3])) << 24;
}

// The build's index key, from its hexadecimal text.
std::string indexKey()
{
    const std::string hex = TOLVANE_PACK_KEY_TEXT;
    std::string key;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        key += char(std::stoi(hex.substr(i, 2), nullptr, 16));
    return key;
}

class PackTest : public GameFolderTest {};

// --- every version and form ---------------------------------------------------

struct VersionForm {
    int version;
    Form form;
};

class PackVersionTest : public PackTest, public ::testing::WithParamInterface<VersionForm> {};

TEST_P(PackVersionTest, EveryMemberReadsBackByteIdentical)
{
    const auto [version, form] = GetParam();
    const Members members = sampleMembers(uint32_t(version));
    const std::string archivePath = form == Form::Pfs ? "root.pfs" : "game.exe";
    ASSERT_FALSE(writeArchive(archivePath, version, members, form));
    setRootArchivePath(archivePath);

    for (const auto& [name, data] : members) {
        SCOPED_TRACE(name);
        CTolvanePackFile file;
        ASSERT_FALSE(file.open(name));
        EXPECT_EQ(file.getSize(), int64_t(data.size()));
        EXPECT_EQ(file.getFileName(), name);
        EXPECT_EQ(file.getFilePath(), archivePath);
        EXPECT_EQ(readAll(file), data);
        EXPECT_EQ(file.tell(), int64_t(data.size()));
        // Pieces that straddle the key's period give the same bytes.
        ASSERT_EQ(file.seek(0, 0), 0);
        EXPECT_EQ(readInPieces(file, 7), data);
        // A read from the middle descrambles from that position.
        if (data.size() > 30) {
            ASSERT_EQ(file.seek(23, 0), 0);
            char buffer[5];
            ASSERT_EQ(file.read(buffer, 5), 5u);
            EXPECT_EQ(std::string(buffer, 5), data.substr(23, 5));
            ASSERT_EQ(file.seek(-3, 2), 0);
            EXPECT_EQ(readAll(file), data.substr(data.size() - 3));
        }
    }

    // The member offsets are where the bytes lie in the volume: version '0'
    // counts them from the archive's start, the others from the file's.
    const std::string volume = readFile(m_folder.path() / archivePath);
    CTolvanePackFile file;
    ASSERT_FALSE(file.open("bg/title.png"));
    const auto& member = file.getCurrentMember();
    file.setRawMode(true);
    const std::string raw = readAll(file);
    EXPECT_EQ(raw, volume.substr(member.offset, member.size));

    const bool scrambled = version == 4 || version == 5 || version == 8 || version == 9;
    ASSERT_TRUE(file.getArchiveInfo());
    EXPECT_EQ(file.getArchiveInfo()->scrambled, scrambled);
    if (scrambled) {
        // The data key is the SHA-1 of the index bytes once the index key
        // (of the versions that apply it) has been applied.
        const uint32_t start = form == Form::Pfs ? 0 : 0x1000;
        std::string index = volume.substr(start + 7, u32At(volume, start + 3));
        if (version == 5 || version == 9) {
            const std::string key = indexKey();
            for (size_t i = 0; i < index.size(); ++i)
                index[i] = char(index[i] ^ key[i % 20]);
        }
        const Sha1Digest digest = sha1Digest(index.data(), index.size());
        EXPECT_TRUE(std::equal(digest.begin(), digest.end(), file.getArchiveInfo()->dataKey.begin()));
        const std::string plain = members.at("bg\\title.png");
        for (size_t i = 0; i < raw.size(); ++i)
            ASSERT_EQ(uint8_t(raw[i]), uint8_t(plain[i]) ^ digest[i % 20]) << "at " << i;
    } else {
        EXPECT_EQ(raw, members.at("bg\\title.png"));
    }
}

std::vector<VersionForm> allVersionsAndForms()
{
    std::vector<VersionForm> cases;
    for (int version = 0; version <= 9; ++version) {
        for (Form form : {Form::Pfs, Form::ExeOffsetAt28, Form::ExeOffsetAtEnd})
            cases.push_back({version, form});
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Versions, PackVersionTest, ::testing::ValuesIn(allVersionsAndForms()),
                         [](const auto& info) {
                             const char* form = info.param.form == Form::Pfs             ? "pfs"
                                                : info.param.form == Form::ExeOffsetAt28 ? "exe28"
                                                                                         : "exeEnd";
                             return "v" + std::to_string(info.param.version) + "_" + form;
                         });

TEST_F(PackTest, IndexKeyIsAppliedToTheIndexOfTheVersionsThatScrambleIt)
{
    // The same entries give the same plain index in versions '2' and '3';
    // version '3' stores it XOR-ed with a key, so the stored bytes differ.
    const Members members = {{"a.txt", "alpha"}};
    ASSERT_FALSE(writeArchive("v2.pfs", 2, members));
    ASSERT_FALSE(writeArchive("v3.pfs", 3, members));
    const std::string plain = readFile(m_folder.path() / "v2.pfs");
    const std::string scrambled = readFile(m_folder.path() / "v3.pfs");
    ASSERT_EQ(plain.size(), scrambled.size());
    const uint32_t indexSize = u32At(plain, 3);
    EXPECT_NE(plain.substr(7, indexSize), scrambled.substr(7, indexSize));
    EXPECT_EQ(plain.substr(7 + indexSize), scrambled.substr(7 + indexSize));
}

TEST_F(PackTest, VersionZeroAppendedAtOffset0x1000AddsItToEveryOffset)
{
    ASSERT_FALSE(writeArchive("game.exe", 0, {{"a.txt", "alpha"}, {"b.txt", "beta"}}, Form::ExeOffsetAt28));
    const std::string volume = readFile(m_folder.path() / "game.exe");
    ASSERT_EQ(volume.substr(0x1000, 3), "pf0");
    const uint32_t stored = u32At(volume, 0x1000 + 7 + 260); // the first record's offset
    CPackFile file;
    setRootArchivePath("game.exe");
    ASSERT_FALSE(file.open("a.txt"));
    EXPECT_EQ(file.getCurrentMember().offset, 0x1000 + stored);
    EXPECT_EQ(readAll(file), "alpha");
}

std::string u32Bytes(uint32_t v)
{
    return {char(v), char(v >> 8), char(v >> 16), char(v >> 24)};
}

// Two entries under one name, which the writer never makes: version '0'
// keeps the last record, the keyed versions the first entry.
TEST_F(PackTest, OfARepeatedNameVersionZeroKeepsTheLastAndTheOthersTheFirst)
{
    const std::string first = "first bytes", second = "second";
    // Version '0': offsets from the archive's start.
    std::string v0 = "pf0" + u32Bytes(2);
    const uint32_t data0 = 7 + 2 * 268;
    for (const auto& [offset, size] : {std::pair{data0, uint32_t(first.size())},
                                       std::pair{data0 + uint32_t(first.size()), uint32_t(second.size())}}) {
        std::string record(268, '\0');
        record.replace(0, 3, "a.t");
        record.replace(260, 8, u32Bytes(offset) + u32Bytes(size));
        v0 += record;
    }
    writeFile(m_folder.path() / "v0.pfs", v0 + first + second);

    // Version '1': inline root key map, count, then name, offset and size.
    std::string index1 = u32Bytes(0) + u32Bytes(2);
    const uint32_t indexSize1 = 4 + 4 + 2 * (4 + 3 + 8);
    const uint32_t data1 = 7 + indexSize1;
    index1 += u32Bytes(3) + "a.t" + u32Bytes(data1) + u32Bytes(uint32_t(first.size()));
    index1 += u32Bytes(3) + "a.t" + u32Bytes(data1 + uint32_t(first.size())) + u32Bytes(uint32_t(second.size()));
    ASSERT_EQ(index1.size(), indexSize1);
    writeFile(m_folder.path() / "v1.pfs", "pf1" + u32Bytes(indexSize1) + index1 + first + second);

    // Version '6': the keyed archive's own writer, offsets placed afterwards.
    auto index6 = [&](uint32_t dataStart) {
        CSerializer archive;
        archive.writeInt32(uint32_t(2));
        archive.writeObject("a.t", CPackFile::CFileInfo("stored path is ignored", dataStart, uint32_t(first.size())));
        archive.writeObject("a.t", CPackFile::CFileInfo("", dataStart + uint32_t(first.size()), uint32_t(second.size())));
        auto memory = archive.finish();
        return std::string(reinterpret_cast<const char*>(memory->getData()), memory->getSize());
    };
    const uint32_t indexSize6 = uint32_t(index6(0).size());
    writeFile(m_folder.path() / "v6.pfs",
              "pf6" + u32Bytes(indexSize6) + index6(7 + indexSize6) + first + second);

    for (const auto& [volume, expected] : {std::pair{"v0.pfs", second}, std::pair{"v1.pfs", first},
                                           std::pair{"v6.pfs", first}}) {
        SCOPED_TRACE(volume);
        clearPackCache();
        setRootArchivePath(volume);
        CPackFile file;
        ASSERT_FALSE(file.open("a.t"));
        EXPECT_EQ(readAll(file), expected);
        EXPECT_EQ(file.getCurrentMember().name, volume);
    }
}

// --- headers that are no archive ----------------------------------------------

TEST_F(PackTest, VolumesThatAreNoArchiveFailAndAreNotCached)
{
    ASSERT_FALSE(writeArchive("good.pfs", 6, {{"a.txt", "alpha"}}));
    std::string good = readFile(m_folder.path() / "good.pfs");
    std::string cut0;
    {
        ASSERT_FALSE(writeArchive("v0.pfs", 0, {{"a.txt", "alpha"}, {"b.txt", "beta"}}));
        cut0 = readFile(m_folder.path() / "v0.pfs");
        cut0.resize(7 + 268 + 100); // the second record is cut short
    }
    std::string mzNoOffset = CPackWriter::makeExecutableStub(64); // offset 0 at 0x1C and in the last bytes
    const std::map<std::string, std::string> cases = {
        {"mx.pfs", "MX" + good.substr(2)},
        {"letter.pfs", "pfx" + good.substr(3)},
        {"short.pfs", "pf"},
        {"empty.pfs", ""},
        {"v0cut.pfs", cut0},
        {"mzzero.exe", mzNoOffset},
    };
    for (const auto& [name, bytes] : cases) {
        SCOPED_TRACE(name);
        writeFile(m_folder.path() / name, bytes);
        CPackFile file;
        std::shared_ptr<CPackFile::CPackFileInfo> info;
        file.openArchive(info, name, true);
        EXPECT_FALSE(info);
        EXPECT_FALSE(findCachedArchive(name));
    }
    // A failed volume is tried again: once it is an archive it loads.
    writeFile(m_folder.path() / "mx.pfs", good);
    CPackFile file;
    std::shared_ptr<CPackFile::CPackFileInfo> info;
    file.getArchive(info, "mx.pfs");
    ASSERT_TRUE(info);
    EXPECT_EQ(info->members.count("a.txt"), 1u);
}

TEST_F(PackTest, IndexCountsNeverDriveWorkBeyondTheFile)
{
    // Version '0' with a count of 4 billion and one record: the volume fails
    // at the first record the file does not hold.
    ASSERT_FALSE(writeArchive("v0.pfs", 0, {{"a.txt", "alpha"}}));
    std::string v0 = readFile(m_folder.path() / "v0.pfs");
    v0.replace(3, 4, std::string(4, '\xff'));
    writeFile(m_folder.path() / "v0.pfs", v0);
    CPackFile file;
    std::shared_ptr<CPackFile::CPackFileInfo> info;
    file.openArchive(info, "v0.pfs", true);
    EXPECT_FALSE(info);

    // An index size of 4 billion: the index runs to the end of the file.
    // The inline formats still find both entries, which come first; the
    // frame table of format 0 is then taken from the wrong place, so its
    // entries may be missing, but nothing reads beyond the file.
    struct Row {
        int version;
        bool bothEntries;
    };
    for (const Row row : {Row{1, true}, Row{2, true}, Row{5, true}, Row{6, false}, Row{9, false}}) {
        SCOPED_TRACE(row.version);
        const std::string name = "k" + std::to_string(row.version) + ".pfs";
        ASSERT_FALSE(writeArchive(name, row.version, {{"a.txt", "alpha"}, {"b.txt", "beta"}}));
        std::string bytes = readFile(m_folder.path() / name);
        bytes.replace(3, 4, std::string(4, '\xff'));
        writeFile(m_folder.path() / name, bytes);
        file.openArchive(info, name, true);
        ASSERT_TRUE(info);
        if (row.bothEntries)
            EXPECT_EQ(info->members.size(), 2u);
        else
            EXPECT_LE(info->members.size(), 2u);
    }

    // An entry count of about 4 billion over two entries: two are read.
    for (int version : {2, 7}) {
        SCOPED_TRACE(version);
        const std::string name = "c" + std::to_string(version) + ".pfs";
        ASSERT_FALSE(writeArchive(name, version, {{"a.txt", "alpha"}, {"b.txt", "beta"}}));
        std::string bytes = readFile(m_folder.path() / name);
        // After the inline root key map, or at the start of format 0.
        const size_t countAt = version <= 5 ? 7 + 4 : 7;
        // Flipping every bit of a stored byte flips the plain byte too,
        // scrambled or not: the count 2 becomes 0xFFFFFFFD.
        for (size_t i = countAt; i < countAt + 4; ++i)
            bytes[i] = char(~uint8_t(bytes[i]));
        writeFile(m_folder.path() / name, bytes);
        file.openArchive(info, name, true);
        ASSERT_TRUE(info);
        EXPECT_EQ(info->members.size(), 2u);
    }
}

// --- member sizes --------------------------------------------------------------

// The volume's bytes with one member's stated size changed: its offset and
// size are found side by side in the index, read plain where it is
// scrambled.
std::string withClaimedSize(std::string bytes, int version, const CPackFile::CFileInfo& member, uint32_t claimed)
{
    const bool scrambled = version == 3 || version == 5 || version == 7 || version == 9;
    const std::string key = indexKey();
    const size_t indexStart = version == 0 ? 0 : 7;
    auto applyKey = [&] {
        if (!scrambled)
            return;
        for (size_t i = indexStart; i < bytes.size(); ++i)
            bytes[i] = char(uint8_t(bytes[i]) ^ uint8_t(key[(i - indexStart) % 20]));
    };
    auto le = [](uint32_t v) { return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; };
    applyKey();
    const size_t at = bytes.find(le(member.offset) + le(member.size), indexStart);
    EXPECT_NE(at, std::string::npos);
    if (at != std::string::npos)
        bytes.replace(at + 4, 4, le(claimed));
    applyKey();
    return bytes;
}

// A size is a claim readers allocate by: a member that would pass the end
// of its volume makes the whole volume damaged, so it fails to open as a
// broken archive does, and a damaged patch is skipped.
TEST_F(PackTest, AMemberPastTheEndOfItsVolumeDamagesIt)
{
    struct Row {
        const char* what;
        uint32_t claim; // 0: up to the volume's last byte, 1: one past it
    };
    const Row rows[] = {{"four gibibytes", 0xFFFFFFFFu}, {"one byte past the end", 1}, {"to the last byte", 0}};
    for (int version : {0, 1, 2, 3, 5, 6, 9}) {
        for (const Row& row : rows) {
            SCOPED_TRACE(std::to_string(version) + ": " + row.what);
            clearPackCache();
            ASSERT_FALSE(writeArchive("claim.pfs", version, {{"main.iet", "[exit]"}, {"system.ini", "[WINDOWS]"}}));
            CPackFile file;
            std::shared_ptr<CPackFile::CPackFileInfo> info;
            file.openArchive(info, "claim.pfs", true);
            ASSERT_TRUE(info);
            const CPackFile::CFileInfo member = info->members.at("main.iet");
            const std::string bytes = readFile(m_folder.path() / "claim.pfs");
            const uint32_t toEnd = uint32_t(bytes.size()) - member.offset;
            const uint32_t claimed = row.claim == 0 ? toEnd : row.claim == 1 ? toEnd + 1 : row.claim;
            writeFile(m_folder.path() / "claim.pfs", withClaimedSize(bytes, version, member, claimed));
            clearPackCache();
            file.openArchive(info, "claim.pfs", true);
            EXPECT_EQ(bool(info), row.claim == 0);
            setRootArchivePath("claim.pfs");
            CTolvanePackFile opened;
            EXPECT_EQ(opened.open("system.ini"), row.claim != 0) << "the whole volume fails";
            if (row.claim == 0) {
                ASSERT_FALSE(opened.open("main.iet"));
                EXPECT_EQ(opened.getSize(), int64_t(toEnd));
            }
            setRootArchivePath("root.pfs");
        }
    }

    clearPackCache();
    ASSERT_FALSE(writeArchive("root.pfs", 2, {{"a.txt", "base a"}}));
    ASSERT_FALSE(writeArchive("root.pfs.000", 2, {{"a.txt", "patch a"}}));
    CPackFile file;
    std::shared_ptr<CPackFile::CPackFileInfo> patch;
    file.openArchive(patch, "root.pfs.000", true);
    ASSERT_TRUE(patch);
    const std::string bytes = readFile(m_folder.path() / "root.pfs.000");
    writeFile(m_folder.path() / "root.pfs.000", withClaimedSize(bytes, 2, patch->members.at("a.txt"), 0xFFFFFFFFu));
    clearPackCache();
    EXPECT_EQ(openAndRead("a.txt"), "base a");
}

// A stated size is read as far as the bytes go, without reserving it first.
TEST(FileReading, AClaimedSizeCostsOnlyTheBytesThatArrive)
{
    class Claiming : public CFile {
    public:
        size_t read(void* buffer, size_t n) override
        {
            n = std::min(n, size_t(10) - m_position);
            std::memset(buffer, 'z', n);
            m_position += n;
            largest = std::max(largest, n);
            return n;
        }
        int seek(int64_t offset, int) override
        {
            m_position = size_t(offset);
            return 0;
        }
        int64_t getSize() override { return 0xFFFFFFFFll; }
        size_t m_position = 0;
        size_t largest = 0;
    };
    Claiming file;
    std::string data;
    EXPECT_TRUE(file.readWhole(data)) << "fewer bytes than claimed";
    EXPECT_EQ(data, std::string(10, 'z'));
    EXPECT_LE(data.capacity(), size_t(1) << 20);

    TempFolder folder;
    writeFile(folder.path() / "whole.bin", pattern(200000, 3));
    CFile loose;
    ASSERT_FALSE(loose.open((folder.path() / "whole.bin").string()));
    loose.seek(5, 0);
    EXPECT_FALSE(loose.readWhole(data));
    EXPECT_EQ(data, pattern(200000, 3)) << "from the start, in growing pieces";
}

// --- patches ---------------------------------------------------------------

TEST_F(PackTest, PatchesApplyAroundAMissingNumberAndTheHigherWins)
{
    ASSERT_FALSE(writeArchive("root.pfs", 9, {{"a.txt", "base a"}, {"b.txt", "base b"}, {"c.txt", "base c"}}));
    ASSERT_FALSE(writeArchive("root.pfs.000", 4, {{"a.txt", "patch0 a"}, {"b.txt", "patch0 b"}}));
    ASSERT_FALSE(writeArchive("root.pfs.002", 0, {{"b.txt", "patch2 b"}, {"new\\d.txt", "patch2 d"}}));

    EXPECT_EQ(openAndRead("a.txt"), "patch0 a");
    EXPECT_EQ(openAndRead("b.txt"), "patch2 b");
    EXPECT_EQ(openAndRead("c.txt"), "base c");
    EXPECT_EQ(openAndRead("new/d.txt"), "patch2 d");

    // A merged member reads from its patch, with the patch's own keys.
    CTolvanePackFile file;
    ASSERT_FALSE(file.open("a.txt"));
    EXPECT_EQ(file.getFilePath(), "root.pfs.000");
    ASSERT_TRUE(file.getArchiveInfo());
    EXPECT_TRUE(file.getArchiveInfo()->scrambled);
    ASSERT_FALSE(file.open("b.txt"));
    EXPECT_EQ(file.getFilePath(), "root.pfs.002");
    EXPECT_FALSE(file.getArchiveInfo()->scrambled);

    std::vector<std::string> names;
    ASSERT_FALSE(file.getFileList("root.pfs", names));
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"a.txt", "b.txt", "c.txt", "new\\d.txt"}));
    EXPECT_TRUE(file.getFileList("nothing.pfs", names));
}

// --- lookup order ----------------------------------------------------------

TEST_F(PackTest, LooseFilesWinAndSlashesFindBoth)
{
    ASSERT_FALSE(writeArchive("root.pfs", 6, {{"bg\\a.png", "member a"}, {"bg\\b.png", "member b"}}));
    writeFile(m_folder.path() / "bg" / "a.png", "loose a");

    CTolvanePackFile file;
    ASSERT_FALSE(file.open("bg/a.png"));
    EXPECT_EQ(readAll(file), "loose a");
    EXPECT_FALSE(file.getArchiveInfo());
    EXPECT_EQ(file.getFilePath(), "bg\\a.png");
    EXPECT_EQ(file.getSize(), 7);
    EXPECT_EQ(openAndRead("bg\\a.png"), "loose a");
    EXPECT_EQ(openAndRead("bg/b.png"), "member b");
    EXPECT_EQ(openAndRead("bg\\b.png"), "member b");
}

TEST_F(PackTest, ALooseFileIsNeverDescrambled)
{
    ASSERT_FALSE(writeArchive("root.pfs", 9, {{"a.bin", pattern(100, 1)}}));
    writeFile(m_folder.path() / "b.bin", pattern(100, 2));
    CTolvanePackFile file;
    ASSERT_FALSE(file.open("a.bin"));
    EXPECT_EQ(readAll(file), pattern(100, 1));
    // The same object, reopened on a loose file, drops the volume's key.
    ASSERT_FALSE(file.open("b.bin"));
    EXPECT_EQ(readAll(file), pattern(100, 2));
}

TEST_F(PackTest, LooseNamesIgnoreCaseButMemberNamesAreExact)
{
    writeFile(m_folder.path() / "Data" / "Title.PNG", "loose");
    ASSERT_FALSE(writeArchive("root.pfs", 2, {{"sub\\a.png", "member"}}));
    EXPECT_EQ(openAndRead("data\\title.png"), "loose");
    EXPECT_EQ(openAndRead("DATA/TITLE.png"), "loose");
    EXPECT_EQ(openAndRead("sub\\a.png"), "member");
    EXPECT_EQ(openAndRead("SUB\\a.png"), "<missing>");
    EXPECT_EQ(openAndRead("sub\\A.png"), "<missing>");
}

TEST_F(PackTest, ArchivesAlongThePathStandForDirectories)
{
    // No root archive: the first lookup empties its path.
    ASSERT_FALSE(writeArchive("bg.pfs", 3, {{"sub\\a.png", "in bg.pfs"}}));
    fs::create_directories(m_folder.path() / "bg"); // a directory named like the prefix is no volume
    ASSERT_FALSE(writeArchive("bg/deep.pfs", 8, {{"b.png", "in bg\\deep.pfs"}}));
    ASSERT_FALSE(writeArchive("voice", 1, {{"x.ogg", "in voice"}}));

    EXPECT_EQ(openAndRead("bg\\sub\\a.png"), "in bg.pfs");
    EXPECT_EQ(getRootArchivePath(), "");
    EXPECT_EQ(openAndRead("bg/deep/b.png"), "in bg\\deep.pfs");
    EXPECT_EQ(openAndRead("voice\\x.ogg"), "in voice");
    EXPECT_EQ(openAndRead("bg\\sub\\none.png"), "<missing>");
    EXPECT_EQ(openAndRead("nosuchname.png"), "<missing>");
}

TEST_F(PackTest, ATrailByte0x5CInAMemberNameIsNoSeparator)
{
    // In Shift_JIS the second byte of 表 is 0x5C.
    const std::string member = std::string(fixtures::HYO_TXT[CHARSET_SHIFT_JIS]);
    ASSERT_NE(member.find('\\'), std::string::npos);
    ASSERT_FALSE(writeArchive("dir.pfs", 7, {{member, "hyo"}}));
    setEngineCharset(CHARSET_SHIFT_JIS);
    EXPECT_EQ(openAndRead("dir\\" + member), "hyo");
    EXPECT_EQ(openAndRead("dir/" + member), "hyo");
}

TEST_F(PackTest, AMissAlongThePathIsRememberedUntilTheCacheIsCleared)
{
    EXPECT_EQ(openAndRead("a\\x.txt"), "<missing>");
    EXPECT_TRUE(isMissingName("a\\x.txt"));

    // An archive added to the disk is not seen while the miss is remembered.
    ASSERT_FALSE(writeArchive("a.pfs", 6, {{"x.txt", "from a.pfs"}}));
    EXPECT_EQ(openAndRead("a/x.txt"), "<missing>");
    clearPackCache();
    EXPECT_EQ(openAndRead("a/x.txt"), "from a.pfs");

    // A loose file takes effect at once, missed or not.
    EXPECT_EQ(openAndRead("b\\y.txt"), "<missing>");
    writeFile(m_folder.path() / "b" / "y.txt", "loose");
    EXPECT_EQ(openAndRead("b\\y.txt"), "loose");
}

TEST_F(PackTest, AnOpenMemberStaysReadableAcrossAClearedCache)
{
    ASSERT_FALSE(writeArchive("root.pfs", 5, {{"a.bin", pattern(5000, 3)}}));
    CTolvanePackFile file;
    ASSERT_FALSE(file.open("a.bin"));
    char head[10];
    ASSERT_EQ(file.read(head, 10), 10u);
    clearPackCache();
    EXPECT_FALSE(findCachedArchive("root.pfs"));
    EXPECT_EQ(std::string(head, 10) + readAll(file), pattern(5000, 3));
}

size_t openDescriptors()
{
    return size_t(std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator()));
}

// Members share one descriptor per volume instead of opening the volume
// anew; the registry keeps a bounded number open, and clearing the cache
// lets go of them, so a volume replaced on disk is read afresh.
TEST_F(PackTest, MembersShareABoundedSetOfOpenVolumes)
{
    Members members;
    for (int i = 0; i < 40; ++i)
        members["m" + std::to_string(i)] = pattern(100 + i, uint8_t(i));
    ASSERT_FALSE(writeArchive("root.pfs", 9, members));
    const size_t before = openDescriptors();
    {
        std::vector<CTolvanePackFile> files(members.size());
        size_t i = 0;
        for (const auto& [name, data] : members) {
            ASSERT_FALSE(files[i].open(name));
            ++i;
        }
        EXPECT_EQ(openDescriptors(), before + 1);
        // Interleaved reads keep their own positions.
        char a[3], b[3];
        ASSERT_EQ(files[0].read(a, 3), 3u);
        ASSERT_EQ(files[1].read(b, 3), 3u);
        ASSERT_EQ(files[0].read(a, 3), 3u);
        EXPECT_EQ(std::string(a, 3), members.begin()->second.substr(3, 3));
    }

    // One volume for each of many archives along the paths.
    for (int i = 0; i < int(MAX_OPEN_VOLUMES) + 8; ++i)
        ASSERT_FALSE(writeArchive("d" + std::to_string(i) + ".pfs", 6, {{"x", "in " + std::to_string(i)}}));
    for (int round = 0; round < 2; ++round) {
        for (int i = 0; i < int(MAX_OPEN_VOLUMES) + 8; ++i)
            ASSERT_EQ(openAndRead("d" + std::to_string(i) + "\\x"), "in " + std::to_string(i));
    }
    EXPECT_LE(openDescriptors(), before + MAX_OPEN_VOLUMES);

    // Replaced on disk: read afresh once the cache is cleared.
    ASSERT_FALSE(writeArchive("root.pfs.new", 9, {{"m0", "replaced"}}));
    fs::rename("root.pfs.new", "root.pfs");
    clearPackCache();
    EXPECT_EQ(openAndRead("m0"), "replaced");
    EXPECT_LE(openDescriptors(), before + 1);
}

TEST_F(PackTest, LooseFilesOfAnotherFolderAreFoundThere)
{
    ASSERT_FALSE(writeArchive("root.pfs", 6, {{"save.dat", "from the pack"}}));
    writeFile(m_folder.path() / "save" / "slot.dat", "from the save folder");
    CTolvanePackFile file;
    file.setLooseFileFolder("save");
    ASSERT_FALSE(file.open("slot.dat"));
    EXPECT_EQ(readAll(file), "from the save folder");
    // Absent there, the pack is searched as for any game file.
    ASSERT_FALSE(file.open("save.dat"));
    EXPECT_EQ(readAll(file), "from the pack");
    EXPECT_EQ(fs::current_path(), m_folder.path());
}

// --- aliases ---------------------------------------------------------------

TEST_F(PackTest, AliasesStandForTheirPathPrefix)
{
    ASSERT_FALSE(writeArchive("root.pfs", 6, {{"sound\\bgm\\theme.ogg", "theme"}, {"sound\\bgm", "bare"}}));
    setMagicPath("bgm", "sound\\bgm");
    struct Row {
        const char* name;
        const char* expected;
    };
    const Row rows[] = {
        {":bgm/theme.ogg", "theme"},
        {":bgm\\theme.ogg", "theme"},
        {":bgm", "bare"},
        {":/theme.ogg", "<missing>"},
        {":", "<missing>"},
        {":se/theme.ogg", "<missing>"},
        {":BGM/theme.ogg", "<missing>"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(openAndRead(row.name), row.expected) << row.name;
    setMagicPath("bgm", "");
    EXPECT_EQ(openAndRead(":bgm/theme.ogg"), "<missing>");
    // A plain pack file does not know aliases.
    setMagicPath("bgm", "sound\\bgm");
    CPackFile plain;
    EXPECT_TRUE(plain.open(":bgm/theme.ogg"));
    setMagicPath("bgm", "");
}

// --- positions -------------------------------------------------------------

TEST_F(PackTest, PositionsStayInsideTheMember)
{
    ASSERT_FALSE(writeArchive("root.pfs", 8, {{"a.bin", "0123456789"}, {"b.bin", "abcdefghij"}}));
    CTolvanePackFile file;
    ASSERT_FALSE(file.open("b.bin"));
    ASSERT_EQ(file.seek(7, 0), 0);
    // A relative seek past the member's end does nothing and reports 0.
    EXPECT_EQ(file.seek(5, 1), 0);
    EXPECT_EQ(file.tell(), 7);
    EXPECT_EQ(file.seek(-8, 1), 0);
    EXPECT_EQ(file.tell(), 7);
    EXPECT_EQ(file.seek(3, 1), 0);
    EXPECT_EQ(file.tell(), 10);
    char buffer[4];
    EXPECT_EQ(file.read(buffer, 4), 0u);
    // A position outside the member reads nothing.
    ASSERT_EQ(file.seek(0, 3), 0); // absolute: the volume's first byte
    EXPECT_EQ(file.tell(), -1);
    EXPECT_EQ(file.read(buffer, 4), 0u);
    ASSERT_EQ(file.seek(-4, 2), 0);
    ASSERT_EQ(file.read(buffer, 4), 4u);
    EXPECT_EQ(std::string(buffer, 4), "ghij");

    EXPECT_EQ(file.close(), 0);
    EXPECT_EQ(file.close(), -1);
    EXPECT_EQ(file.tell(), -1);
    EXPECT_EQ(file.seek(0, 0), -1);
    EXPECT_EQ(file.getSize(), 0);
    EXPECT_EQ(file.getFileName(), "");
}

TEST_F(PackTest, ClonesShareTheStreamUntilTheLastOneCloses)
{
    ASSERT_FALSE(writeArchive("root.pfs", 9, {{"a.bin", pattern(300, 4)}}));
    auto file = std::make_shared<CTolvanePackFile>();
    ASSERT_FALSE(file->open("a.bin"));
    std::shared_ptr<CFile> copy = file->clone(true);
    ASSERT_TRUE(std::dynamic_pointer_cast<CTolvanePackFile>(copy));
    EXPECT_EQ(copy->getFileName(), "a.bin");
    EXPECT_EQ(copy->getSize(), 300);

    // Closing one leaves the other reading the same member, descrambled.
    EXPECT_EQ(file->close(), 0);
    file.reset();
    ASSERT_EQ(copy->seek(0, 0), 0);
    EXPECT_EQ(readAll(*copy), pattern(300, 4));
    EXPECT_EQ(copy->close(), 0);

    // Without state: a closed object of the same class.
    CTolvanePackFile original;
    std::shared_ptr<CFile> empty = original.clone(false);
    ASSERT_TRUE(std::dynamic_pointer_cast<CTolvanePackFile>(empty));
    EXPECT_FALSE(empty->isOpen());
    EXPECT_FALSE(empty->open("a.bin"));

    CTolvanePackFileFactory factory;
    std::shared_ptr<CFile> made = factory.create();
    ASSERT_TRUE(std::dynamic_pointer_cast<CTolvanePackFile>(made));
    ASSERT_FALSE(made->open("a.bin"));
    EXPECT_EQ(readAll(*made), pattern(300, 4));
}

// --- the archive tool -------------------------------------------------------

std::string runTool(const std::string& arguments, int& status)
{
    const std::string command = std::string(TOLVANE_PACK_TOOL) + " " + arguments + " 2>&1";
    std::string output;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) {
        status = -1;
        return output;
    }
    char buffer[256];
    while (size_t n = std::fread(buffer, 1, sizeof buffer, pipe))
        output.append(buffer, n);
    status = ::pclose(pipe);
    return output;
}

TEST_F(PackTest, TheToolPacksAFolderInEveryForm)
{
    writeFile(m_folder.path() / "data" / "system.ini", "[WINDOWS]\n");
    writeFile(m_folder.path() / "data" / "bg" / "a.png", pattern(3000, 5));
    writeFile(m_folder.path() / "patch" / "bg" / "a.png", "patched");
    int status = 0;
    std::string out = runTool("-v 5 --exe-stub 4096 --offset-at-end --list data game.exe", status);
    EXPECT_EQ(status, 0) << out;
    EXPECT_NE(out.find("bg\\a.png"), std::string::npos);
    out = runTool("--version 0 --patch 7 patch game.exe", status);
    EXPECT_EQ(status, 0) << out;
    ASSERT_TRUE(fs::exists(m_folder.path() / "game.exe.007"));

    setRootArchivePath("game.exe");
    EXPECT_EQ(openAndRead("system.ini"), "[WINDOWS]\n");
    EXPECT_EQ(openAndRead("bg/a.png"), "patched");

    // Errors say what is wrong and never show the key.
    for (const char* bad : {"-v 10 data x.pfs", "--bogus data x.pfs", "data", "nofolder x.pfs"}) {
        out = runTool(bad, status);
        EXPECT_NE(status, 0) << bad;
        EXPECT_EQ(out.find(TOLVANE_PACK_KEY_TEXT), std::string::npos);
    }
}

} // namespace
