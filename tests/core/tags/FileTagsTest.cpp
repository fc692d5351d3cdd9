// The file tag in a folder of its own (copies checked by SHA-256 against
// Python's digests, refused paths, a full disk, delete, the pack cache) and
// httpget through a recording HTTP client: the wait, a second request, a
// cancel, a wait ended from outside, and refused headers and paths.

#include "tests/core/tags/TagTestSupport.h"

#include "foundation/PackRegistry.h"
#include "net/CHttpSocket.h"
#include "tools/CPackWriter.h"

#include <gtest/gtest.h>

#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

using namespace tagtest;
namespace fs = std::filesystem;

namespace {

// A file size and the SHA-256 expected for the test pattern of that length, as lower-case hex.
struct CDigestCase {
    size_t size;
    const char* sha256;
};
// The rows come from a generated list that is included inside the braces, so that file must hold
// initialisers and nothing else.
const CDigestCase DIGESTS[] = {
#include "file_cases.inc"
};

// The byte at position i of the test data. The two shifted terms keep blocks from looking alike:
// byte 0 is 0, byte 256 is 13 and byte 65536 is 1. A copy that repeats, drops or swaps a chunk
// therefore changes the digest. A change here also needs new digests in the included list.
uint8_t patternByte(size_t i)
{
    return static_cast<uint8_t>(((i * 7) + ((i >> 8) * 13) + (i >> 16)) & 0xFF);
}

// SHA-256 (FIPS 180-4), small and slow, for the tests only.
std::string sha256(const std::string& data)
{
    static const uint32_t K[64] = {
        0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
        0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
        0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
        0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
        0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
        0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
        0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
        0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};
    uint32_t h[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a, 0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
    std::string m = data;
    // Taken from the input before padding, because m grows below and its own size would give the
    // wrong length.
    uint64_t bits = static_cast<uint64_t>(data.size()) * 8;
    // One marker byte, then zeros until 8 bytes are left in the block for the length. A 3-byte
    // input fills one block of 64. A 56-byte input is 57 long after the marker, so the zeros run
    // on to 120 and the result is two blocks.
    m += static_cast<char>(0x80);
    while (m.size() % 64 != 56)
        m += '\0';
    // The bit length goes in with its highest byte first, whatever the byte order of the machine.
    for (int i = 7; i >= 0; --i)
        m += static_cast<char>((bits >> (8 * i)) & 0xFF);
    // Works for n from 1 to 31. A rotation by 0 would shift by 32, which is undefined for this
    // type; the calls below use 2 to 25.
    auto rotr = [](uint32_t x, int n) { return (x >> n) | (x << (32 - n)); };
    for (size_t block = 0; block < m.size(); block += 64) {
        uint32_t w[64];
        for (int i = 0; i < 16; ++i) {
            const auto* p = reinterpret_cast<const uint8_t*>(m.data() + block + 4 * i);
            // Read through unsigned bytes, so values from 0x80 up are not sign-extended, and
            // widened before the shift, so the top byte does not overflow an int.
            w[i] = (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
        }
        // The order matters: each new word is built from words up to two places back, which must
        // already be filled in.
        for (int i = 16; i < 64; ++i) {
            uint32_t s0 = rotr(w[i - 15], 7) ^ rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
            uint32_t s1 = rotr(w[i - 2], 17) ^ rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
            w[i] = w[i - 16] + s0 + w[i - 7] + s1;
        }
        // The eighth working value is called k because h is already the array of running totals.
        uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4], f = h[5], g = h[6], k = h[7];
        for (int i = 0; i < 64; ++i) {
            uint32_t t1 = k + (rotr(e, 6) ^ rotr(e, 11) ^ rotr(e, 25)) + ((e & f) ^ (~e & g)) + K[i] + w[i];
            uint32_t t2 = (rotr(a, 2) ^ rotr(a, 13) ^ rotr(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
            // Shifted from the last value to the first, so each one is read before it is
            // overwritten. In the same way e takes the old d before d changes, and a is set last
            // because b needs its old value.
            k = g;
            g = f;
            f = e;
            e = d + t1;
            d = c;
            c = b;
            b = a;
            a = t1 + t2;
        }
        uint32_t add[8] = {a, b, c, d, e, f, g, k};
        for (int i = 0; i < 8; ++i)
            h[i] += add[i];
    }
    char hex[65];
    // Each call writes 8 digits and a closing zero that the next call overwrites. The last zero
    // lands at index 64, hence the 65 bytes.
    for (int i = 0; i < 8; ++i)
        std::snprintf(hex + 8 * i, 9, "%08x", h[i]);
    return std::string(hex, 64);
}

// A file that cannot be opened gives an empty string and no error, so tests that expect an absent
// file check fs::exists instead.
std::string readWhole(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void writeWhole(const fs::path& path, const std::string& data)
{
    // A bare file name has an empty parent path, which create_directories would reject, so the
    // current folder stands in for it.
    fs::create_directories(path.parent_path().empty() ? fs::path(".") : path.parent_path());
    // The stream is a temporary, so the file is flushed and closed by the end of this statement
    // and can be read by the next one.
    std::ofstream(path, std::ios::binary) << data;
}

// The core in a fresh current folder, removed afterwards.
struct FolderFixture : TagFixture {
    FolderFixture()
    {
        // An array and not a pointer to a literal, because mkdtemp writes the chosen letters into
        // it.
        char pattern[] = "/tmp/tolvane-filetags-XXXXXX";
        root = mkdtemp(pattern);
        // The game runs one level below the temporary folder. Tests can then put files beside the
        // game folder and reach for them with "..", while all of it still goes away with root.
        fs::create_directory(root / "game");
        previous = fs::current_path();
        fs::current_path(root / "game");
        // As start-up leaves the pack layer: the boot found no archive.
        clearPackCache();
        setRootArchivePath("root.pfs");
        // Drops what start-up logged, so tests can compare the output with an empty string.
        takeOutput();
    }
    ~FolderFixture()
    {
        // The current folder belongs to the whole process, so it is put back first; otherwise
        // later tests would start in a folder that is about to be removed.
        fs::current_path(previous);
        clearPackCache();
        setRootArchivePath("root.pfs");
        // With an error code remove_all reports failure without throwing, and an exception leaving
        // a destructor would end the test program.
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }
    void copy(const std::string& src, const std::string& dst)
    {
        run("file", {{"command", "copy"}, {"src", src}, {"dst", dst}});
    }
    fs::path root;
    fs::path previous;
};

} // namespace

TEST(FileTags, CopiesAreWholeAtEveryChunkBoundary)
{
    for (bool packed : {false, true}) {
        for (const CDigestCase& c : DIGESTS) {
            SCOPED_TRACE(std::string(packed ? "archive member of " : "loose file of ") + std::to_string(c.size));
            FolderFixture f;
            std::string bytes(c.size, '\0');
            for (size_t i = 0; i < c.size; ++i)
                bytes[i] = static_cast<char>(patternByte(i));
            ASSERT_EQ(sha256(bytes), c.sha256) << "the test's pattern and digest agree with Python's";
            if (packed) {
                // Only the root archive holds it.
                CPackWriter writer;
                writer.addMember("data/source.bin", bytes);
                // write() returns true on failure, so false is the good result here.
                ASSERT_FALSE(writer.write("root.pfs")) << writer.getError();
            } else {
                writeWhole("data/source.bin", bytes);
            }
            // Neither out nor out/deeper exists yet, so the copy also has to create the folders on
            // its way.
            f.copy("data/source.bin", "out/deeper/copy.bin");
            EXPECT_EQ(f.takeOutput(), "");
            ASSERT_TRUE(fs::exists("out/deeper/copy.bin"));
            EXPECT_EQ(fs::file_size("out/deeper/copy.bin"), c.size);
            EXPECT_EQ(sha256(readWhole("out/deeper/copy.bin")), c.sha256);
        }
    }
}

TEST(FileTags, NamesLeavingTheGameFolderAreRefusedWithTheTagsOwnTexts)
{
    struct Case {
        const char* src;
        const char* dst;
        const char* error;
    };
    // The paths climb out directly, climb out after first going down, use backslashes, name a
    // drive or start at the root. A refused source gives the same text as a file that does not
    // exist, so the log does not tell the two apart.
    const Case cases[] = {
        {"/etc/hostname", "copy.txt", "ファイルが見つかりません。"},
        {"../outside.txt", "copy.txt", "ファイルが見つかりません。"},
        {"data/../../outside.txt", "copy.txt", "ファイルが見つかりません。"},
        {"data\\..\\..\\outside.txt", "copy.txt", "ファイルが見つかりません。"},
        {"C:/outside.txt", "copy.txt", "ファイルが見つかりません。"},
        {"inside.txt", "../escaped.txt", "書き込み先ファイルが作成できません。"},
        {"inside.txt", "a/../../escaped.txt", "書き込み先ファイルが作成できません。"},
        {"inside.txt", "..\\escaped.txt", "書き込み先ファイルが作成できません。"},
        {"inside.txt", "/tmp/escaped.txt", "書き込み先ファイルが作成できません。"},
        {"missing.txt", "copy.txt", "ファイルが見つかりません。"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.src) + " -> " + c.dst);
        FolderFixture f;
        // The file really exists beside the game folder, so a copy that followed the path would
        // succeed and leave copy.txt behind.
        writeWhole(f.root / "outside.txt", "secret");
        writeWhole("inside.txt", "inside");
        f.copy(c.src, c.dst);
        EXPECT_NE(f.takeOutput().find(c.error), std::string::npos);
        EXPECT_FALSE(fs::exists("copy.txt"));
        EXPECT_FALSE(fs::exists(f.root / "escaped.txt"));
        // Another program may have left a file of this name in /tmp, so it counts as a failure
        // only when it holds the text of inside.txt.
        EXPECT_FALSE(fs::exists("/tmp/escaped.txt") && readWhole("/tmp/escaped.txt") == "inside");
    }
}

namespace {

// What a copy that meets a full disk leaves, told by a child process: 0 when
// the tag reported the failure and the old file is whole with nothing left
// beside it, else a code saying what went wrong.
int copyOntoAFullDisk(FolderFixture& f, const std::string& old)
{
    fs::create_directory("small");
    // A small file system of the child's own, where one may be mounted;
    // else a file size limit stands for the full disk.
    const bool mounted = unshare(CLONE_NEWNS) == 0 && mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
                         mount("tolvane-small", "small", "tmpfs", 0, "size=256k") == 0;
    // Written after the mount, which would otherwise hide it, and before the limit is set. Its
    // 5022 bytes fit under either one.
    writeWhole("small/keep.bin", old);
    if (!mounted) {
        // Going over the limit sends a signal that ends the process by default. Ignored, it lets
        // the write fail with an ordinary error, which is what a full disk looks like to the tag.
        std::signal(SIGXFSZ, SIG_IGN);
        // 262144 bytes is the same 256 KB that the small file system has.
        const rlimit limit{262144, 262144};
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0)
            return 10;
    }
    f.copy("big.bin", "small/keep.bin");
    if (f.takeOutput().find("ファイルのコピーに失敗しました。") == std::string::npos)
        return 11;
    if (readWhole("small/keep.bin") != old)
        return 12;
    // keep.bin must be the only entry. A half-written temporary file would be a second one.
    if (std::distance(fs::directory_iterator("small"), fs::directory_iterator()) != 1)
        return 13;
    return 0;
}

} // namespace

TEST(FileTags, ACopyOntoAFullDiskKeepsTheOldFileByteForByte)
{
    FolderFixture f;
    // One byte over a mebibyte, about four times what the small disk or the limit lets through, so
    // the copy has to fail after part of it has been written.
    writeWhole("big.bin", std::string(1048576 + 1, 'x'));
    const std::string old = "the player's own file\n" + std::string(5000, 'o');
    // The mount, the ignored signal and the size limit cannot be fully undone within a process, so
    // they are confined to a child that ends after the check.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    // _exit skips destructors and exit handlers. With a normal return the child would remove the
    // folder that the parent still uses and go on running the remaining tests.
    if (child == 0)
        _exit(copyOntoAFullDisk(f, old));
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // A child that was killed by a signal has no exit code, so this is checked before the code is
    // read.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "10 no limit, 11 no report, 12 old file changed, 13 leftovers";
}

TEST(FileTags, ACopyReplacesAnOldFileOnlyWhenWhole)
{
    FolderFixture f;
    writeWhole("new.txt", "new content");
    // The old text is longer than the new one, so writing over it from the start without replacing
    // it would leave a tail behind.
    writeWhole("out/old.txt", "old content that was longer");
    f.copy("new.txt", "out/old.txt");
    EXPECT_EQ(f.takeOutput(), "");
    EXPECT_EQ(readWhole("out/old.txt"), "new content");
    EXPECT_EQ(std::distance(fs::directory_iterator("out"), fs::directory_iterator()), 1);
}

// Links already in the game folder: to a folder outside, to a file outside,
// to a device, and to a folder inside, which is refused all the same.
TEST(FileTags, LinksInTheGameFolderAreRefusedWithTheTagsOwnTexts)
{
    struct Case {
        const char* command;
        const char* src;
        const char* dst;
        const char* error;
    };
    // Links are refused at both ends of a copy, whether they are the last part of the path or a
    // folder on the way. A refused delete logs nothing, so its rows have an empty text and rely on
    // the checks of the files.
    const Case cases[] = {
        {"copy", "linkdir/secret.txt", "copy.txt", "ファイルが見つかりません。"},
        {"copy", "LINKDIR\\secret.txt", "copy.txt", "ファイルが見つかりません。"},
        {"copy", "secret.lnk", "copy.txt", "ファイルが見つかりません。"},
        {"copy", "inner/inside.txt", "copy.txt", "ファイルが見つかりません。"},
        {"copy", "inside.txt", "linkdir/secret.txt", "書き込み先ファイルが作成できません。"},
        {"copy", "inside.txt", "linkdir\\new\\made.txt", "書き込み先ファイルが作成できません。"},
        {"copy", "inside.txt", "secret.lnk", "書き込み先ファイルが作成できません。"},
        {"copy", "inside.txt", "full.bin", "書き込み先ファイルが作成できません。"},
        {"delete", "", "linkdir/secret.txt", ""},
        {"delete", "", "secret.lnk", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.command) + " " + c.src + " -> " + c.dst);
        FolderFixture f;
        writeWhole(f.root / "outside/secret.txt", "secret");
        writeWhole("data/inside.txt", "inside");
        writeWhole("inside.txt", "inside");
        fs::create_directory_symlink(f.root / "outside", "linkdir");
        fs::create_symlink(f.root / "outside/secret.txt", "secret.lnk");
        fs::create_directory_symlink(f.root / "game/data", "inner");
        // This device reports a full disk for every write, so a copy that opened it would fail
        // with a different text from the one expected.
        fs::create_symlink("/dev/full", "full.bin");
        if (std::string(c.command) == "copy")
            f.copy(c.src, c.dst);
        else
            f.run("file", {{"command", "delete"}, {"target", c.dst}});
        const std::string output = f.takeOutput();
        // An empty text means that the output must be empty, not that it goes unchecked; a search
        // for an empty string would always succeed.
        if (*c.error)
            EXPECT_NE(output.find(c.error), std::string::npos) << output;
        else
            EXPECT_EQ(output, "");
        EXPECT_FALSE(fs::exists("copy.txt"));
        EXPECT_EQ(readWhole(f.root / "outside/secret.txt"), "secret");
        // The folder outside must still hold secret.txt alone. A write through the link would add
        // an entry, as would the folder "new" from the backslash row.
        EXPECT_EQ(std::distance(fs::directory_iterator(f.root / "outside"), fs::directory_iterator()), 1);
        // is_symlink looks at the link itself, so this also fails if the copy had replaced the
        // link with a regular file.
        EXPECT_TRUE(fs::is_symlink("full.bin"));
    }
}

TEST(FileTags, AMemberPastTheEndOfItsVolumeIsNotFound)
{
    FolderFixture f;
    CPackWriter writer;
    // At 2097157 bytes the member is about twice as long as the part cut off below, so a copy that
    // started without checking the length would have plenty to write before it ran out.
    writer.addMember("long.bin", std::string(2 * 1048576 + 5, 'y'));
    ASSERT_FALSE(writer.write("root.pfs"));
    // The index still promises every byte; the volume ends a mebibyte early,
    // so the archive is damaged and nothing of it is copied.
    fs::resize_file("root.pfs", fs::file_size("root.pfs") - 1048576);
    f.copy("long.bin", "copy.bin");
    EXPECT_NE(f.takeOutput().find("ファイルが見つかりません。"), std::string::npos);
    EXPECT_FALSE(fs::exists("copy.bin"));
}

TEST(FileTags, DeleteRemovesInsideTheFolderOnly)
{
    FolderFixture f;
    writeWhole("save/old.dat", "x");
    writeWhole(f.root / "keep.dat", "x");
    f.run("file", {{"command", "delete"}, {"target", "save/old.dat"}});
    // The refused and the absent targets are all silent, so the log says nothing about them, and
    // the check that keep.dat still exists carries the test. It is tried both by a relative and by
    // a full path.
    f.run("file", {{"command", "delete"}, {"target", "../keep.dat"}});
    f.run("file", {{"command", "delete"}, {"target", (f.root / "keep.dat").string()}});
    f.run("file", {{"command", "delete"}, {"target", "never-there.dat"}});
    EXPECT_FALSE(fs::exists("save/old.dat"));
    EXPECT_TRUE(fs::exists(f.root / "keep.dat"));
    EXPECT_EQ(f.takeOutput(), "");
}

TEST(FileTags, ClearCacheFindsAFileAddedAfterwards)
{
    FolderFixture f;
    // Asked for before the file exists, so that a remembered "not found" would be in place.
    // Clearing the cache has to drop that answer.
    f.copy("late.txt", "copy.txt");
    EXPECT_FALSE(fs::exists("copy.txt"));
    writeWhole("late.txt", "arrived");
    f.run("file", {{"command", "clear_cache"}});
    // Throws away the error of the first copy as well, which has not been read until now. The
    // empty output below is then about the second copy alone.
    f.takeOutput();
    f.copy("late.txt", "copy.txt");
    EXPECT_EQ(f.takeOutput(), "");
    EXPECT_EQ(readWhole("copy.txt"), "arrived");
}

namespace {

// Answers after a set number of polls.
class CScriptedSocket : public CHttpSocket {
public:
    CScriptedSocket(int polls, std::string body) : CHttpSocket("127.0.0.1", 80), m_polls(polls), m_body(std::move(body))
    {
    }
    uint32_t getPendingSendSize() const override { return 0; }
    // Both paths return false, so a poll without an answer differs from one with an answer only in
    // that body stays unset. With polls at 2 the first call counts down to 1 and gives nothing,
    // and the second reaches 0 and delivers.
    bool receiveResponse(std::unique_ptr<char[]>& body, uint32_t& length) override
    {
        if (--m_polls > 0)
            return false;
        // One byte more than the text. make_unique zeroes the array, so the body also ends in a
        // zero, which length does not count.
        body = std::make_unique<char[]>(m_body.size() + 1);
        std::memcpy(body.get(), m_body.data(), m_body.size());
        length = static_cast<uint32_t>(m_body.size());
        return false;
    }
    int getStatusCode() const override { return 200; }

private:
    int m_polls;
    std::string m_body;
};

class CRecordingHttp : public CTolvaneHttp {
public:
    using CTolvaneHttp::CTolvaneHttp;
    // The block is recorded before the check for a running request, so the list shows calls and
    // not just requests that started. True means refused because a socket is still open, false
    // means started.
    bool request(const CScriptBlock& block) override
    {
        requests.push_back(block);
        if (m_socket)
            return true;
        m_socket = std::make_shared<CScriptedSocket>(polls, "hello");
        return false;
    }
    // Stands in for the real end of a request: it stores nothing in script variables and just
    // notes the code and text for the tests.
    void finish(int code, const std::string& text) override { finished.emplace_back(code, text); }
    std::vector<CScriptBlock> requests;
    std::vector<std::pair<int, std::string>> finished;
    // Read when a request creates its socket, so a test must change it before it runs the tag.
    int polls = 2;
};

class CHttpServices : public CRecordingServices {
public:
    // Keeps a second owner of the client, so that tests can look at it after the core has taken
    // it.
    std::shared_ptr<CTolvaneHttp> createHttpClient(CTolvane* core) override
    {
        client = std::make_shared<CRecordingHttp>(core);
        return client;
    }
    std::shared_ptr<CRecordingHttp> client;
};

struct HttpFixture {
    HttpFixture()
        : settings({{"ini.Boot", std::string("main.iet")}, {"ini.DebugMode", int32_t(1)},
                    {"ini.DebugLevel", int32_t(1)}})
    {
        services->files = {{"main.iet", "[wait time=1]"}};
        core = std::make_unique<CTolvane>(nullptr, services);
        // initialize() returns true on failure. The scenario has to be in the files before this
        // call, because the boot setting names it.
        EXPECT_FALSE(core->initialize(false));
        // A known status to come back to. The tests tell that a wait has ended by finding it
        // again.
        core->caret.status = STATUS_STOP;
    }
    void run(const std::string& name, Attributes attributes)
    {
        core->executeTag(false, makeBlock(name, attributes));
    }
    // Valid once the core has asked for its client, which has happened by the end of the
    // constructor: some tests set polls through it before they run a tag.
    CRecordingHttp& client() { return *services->client; }
    SettingsScope settings;
    ConsoleCapture console;
    CFrameDriver driver;
    std::shared_ptr<CHttpServices> services = std::make_shared<CHttpServices>();
    // Declared last, so it is destroyed first, while the services, the console capture and the
    // settings it was built with still exist.
    std::unique_ptr<CTolvane> core;
};

} // namespace

TEST(HttpTags, AGetWaitsForItsAnswerThenReturnsToThePreviousStatus)
{
    HttpFixture f;
    // A cancel value left from an earlier request must be cleared when a new one starts, or the
    // new one would be dropped at its first frame.
    f.core->variables->setInt("s.http.cancel", 5);
    f.run("httpget", {{"url", "http://127.0.0.1/a"}, {"varname_code", "t.code"}});
    EXPECT_EQ(f.core->caret.status, STATUS_HTTP);
    EXPECT_EQ(f.core->variables->getInt("s.http.cancel"), 0);
    ASSERT_EQ(f.client().requests.size(), 1u);
    EXPECT_EQ(f.client().requests[0].getAttribute("url"), "http://127.0.0.1/a");
    // The socket answers on its second poll: nothing in this frame, the answer in the next, and
    // the return to the earlier status in the one after that.
    f.driver.frame(*f.core, 16);
    EXPECT_TRUE(f.client().finished.empty());
    f.driver.frame(*f.core, 16);
    EXPECT_EQ(f.client().finished, (std::vector<std::pair<int, std::string>>{{200, "hello"}}));
    f.driver.frame(*f.core, 16);
    EXPECT_EQ(f.core->caret.status, STATUS_STOP);
}

TEST(HttpTags, ASecondRequestWhileOneRunsDoesNotStrandTheWait)
{
    HttpFixture f;
    f.run("httpget", {{"url", "http://127.0.0.1/first"}});
    f.run("httppost", {{"url", "http://127.0.0.1/second"}});
    // The client notes refused calls too, so a count of 1 means that the second tag did not even
    // reach it.
    EXPECT_EQ(f.client().requests.size(), 1u);
    // Two frames bring the answer and a third restores the status; the fourth shows that nothing
    // more happens. If the second tag had stored the HTTP wait as the status to return to, the
    // core would still be waiting here.
    for (int i = 0; i < 4; ++i)
        f.driver.frame(*f.core, 16);
    EXPECT_EQ(f.client().finished.size(), 1u);
    EXPECT_EQ(f.core->caret.status, STATUS_STOP);
}

TEST(HttpTags, ACancelDropsTheRequestWithoutItsEnd)
{
    HttpFixture f;
    // Far more polls than the test has frames, so the answer cannot arrive and end the wait by
    // itself.
    f.client().polls = 100;
    f.run("httpget", {{"url", "http://127.0.0.1/slow"}});
    f.driver.frame(*f.core, 16);
    f.core->variables->setInt("s.http.cancel", 1);
    f.driver.frame(*f.core, 16);
    // A cancelled request does not call finish(), so the script gets neither a code nor a text.
    // The socket is gone and the status is back in the same frame.
    EXPECT_TRUE(f.client().finished.empty());
    EXPECT_EQ(f.client().getSocket(), nullptr);
    EXPECT_EQ(f.core->caret.status, STATUS_STOP);
}

TEST(HttpTags, LeavingTheWaitFromOutsideDropsTheRequest)
{
    HttpFixture f;
    f.client().polls = 100;
    f.run("httpget", {{"url", "http://127.0.0.1/slow"}});
    // What a window button does to the HTTP wait.
    f.core->leaveMode();
    // Unless the socket is dropped with the wait, it stays open and the client refuses the next
    // request.
    EXPECT_EQ(f.client().getSocket(), nullptr);
    f.run("httpget", {{"url", "http://127.0.0.1/next"}});
    // The list still holds the slow request, so 2 means that the new one reached the client as
    // well.
    EXPECT_EQ(f.client().requests.size(), 2u);
    EXPECT_EQ(f.core->caret.status, STATUS_HTTP);
}

TEST(HttpTags, LineBreaksInHeadersAndPathsOutsideTheFolderAreRefused)
{
    struct Case {
        const char* tag;
        std::vector<std::pair<std::string, std::string>> attributes;
        const char* error;
    };
    // Line breaks are refused in a value and in a name, and the second row has a good pair 0, so
    // checking goes on past the first pair. The last rows cover the file an answer is saved to and
    // a file to be uploaded.
    const Case cases[] = {
        {"httpget", {{"header_key0", "X-A"}, {"header_value0", "ok\r\nHost: evil"}}, "header_value0パラメータに改行"},
        {"httpget",
         {{"header_key0", "X-A"}, {"header_value0", "ok"}, {"header_key1", "X-B\n"}, {"header_value1", "v"}},
         "header_key1パラメータに改行"},
        {"httpget", {{"filename", "../answer.txt"}}, "書き込み先ファイルが作成できません。"},
        {"httpget", {{"filename", "/tmp/answer.txt"}}, "書き込み先ファイルが作成できません。"},
        {"httppost", {{"key0", "upload"}, {"file0", "/etc/passwd"}}, "file0パラメータで指定されたファイルが見つかりません。"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        HttpFixture f;
        CScriptBlock block = makeBlock(c.tag, {{"url", "http://127.0.0.1/"}});
        for (const auto& [key, value] : c.attributes)
            block.setAttribute(key, value);
        f.core->executeTag(false, block);
        // The check comes before the client is called and before the status changes, so a refused
        // tag leaves the script neither waiting nor with a request to clean up.
        EXPECT_TRUE(f.client().requests.empty());
        EXPECT_EQ(f.core->caret.status, STATUS_STOP);
        // Searched and not compared, because this fixture does not clear what start-up has written
        // to the console.
        EXPECT_NE(f.console.output.find(c.error), std::string::npos) << f.console.output;
    }
}

TEST(HttpTags, AHeaderPairAfterAGapIsNotLookedAt)
{
    HttpFixture f;
    // Pair 2 is never read: pair 1 is missing.
    f.run("httpget", {{"url", "http://127.0.0.1/"}, {"header_key0", "X-A"}, {"header_value0", "a"},
                      {"header_key2", "X-C"}, {"header_value2", "bad\r\n"}});
    // The value of pair 2 ends in a line break and would have been refused if it had been looked
    // at, so a request that went out shows that reading stopped at the gap.
    EXPECT_EQ(f.client().requests.size(), 1u);
}

TEST(HttpTags, NothingHappensDuringADebugSkip)
{
    HttpFixture f;
    // While a skip target is set, the tag must neither send nor wait; a wait for an answer would
    // hold up the skip.
    f.core->debugSkipTarget = 3;
    f.run("httpget", {{"url", "http://127.0.0.1/"}});
    EXPECT_TRUE(f.client().requests.empty());
    EXPECT_EQ(f.core->caret.status, STATUS_STOP);
}
