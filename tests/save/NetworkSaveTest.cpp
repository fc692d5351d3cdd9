// "unison" against a Python save server on 127.0.0.1: the three ways the
// exchange goes, the server's refusals and bad replies, downloads that must
// not replace the file, a silent server ended at the bound, https refused,
// the query quoted as Python quotes it and the upload form as Python's email
// parser reads it.
#include "save/CSaveData.h"

#include "foundation/CDynamicVariables.h"
#include "foundation/EngineCharset.h"
#include "foundation/FileOperations.h"
#include "platform/CManualClock.h"
#include "platform/NetSocket.h"
#include "tests/net/PythonServer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

using namespace tolvane;
namespace fs = std::filesystem;

namespace {

const char FILE_ATTRIBUTE[] = "slot/1.dat";
const char APPNAME[] = "my game";
// A space, a slash, a two-byte UTF-8 letter and a tilde, so that quoting is tried on more than
// letters and digits.
const char ID[] = "a b/\xc3\xa9~";
// The marks that divide or encode a query stand in the first part; the tail of letters and digits
// reads the same quoted or not, so sync() can search a message for it.
const char PASS[] = "p&s=w%d+hunter2";
const char LOCAL_BYTES[] = "local save \x01\x02";
// The length is given because the bytes hold a zero: 15 characters of text and the 3 bytes after
// them make 18, where a plain C string would end at 15.
const std::string DOWNLOADED("downloaded save\x00\x01\xff", 18);

std::string readAll(const fs::path& path)
{
    // A file that is missing gives an empty string, not an error.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

class NetworkSave : public testing::Test {
protected:
    // The process id and the test's name keep tests that run side by side out of each other's
    // folder. The two paths below are built from this member, so it must stay declared before
    // them.
    fs::path folder = fs::temp_directory_path() / ("tolvane_unison_" + std::to_string(getpid()) + "_" +
                                                   testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::path local = folder / "slot" / "1.dat";
    fs::path log = folder / "server.log";
    CSaveData data{nullptr};

    void SetUp() override
    {
        setEngineCharset(CHARSET_UTF8);
        fs::remove_all(folder);
        fs::create_directories(folder / "slot");
        CDynamicVariables::getInstance()->setValue("SaveDataPath", folder.string());
    }
    void TearDown() override
    {
        // The clock of the silent-server test is a local of its body, so it must not stay current
        // for the next test. The charset and the variables are shared by the whole process as
        // well.
        IClock::setCurrent(nullptr);
        setEngineCharset(CHARSET_SHIFT_JIS);
        CDynamicVariables::destroyInstance();
        fs::remove_all(folder);
    }

    // The temporary stream closes at the end of the statement, so the bytes are in the file before
    // localTime() asks for its time.
    void writeLocal() { std::ofstream(local, std::ios::binary) << LOCAL_BYTES; }
    long long localTime() { return getFileModifiedTime(nullptr, local.string(), CHARSET_UTF8); }

    std::unique_ptr<nettest::PythonServer> serve(const std::string& mode, long long serverTime)
    {
        auto server = std::make_unique<nettest::PythonServer>(
            std::vector<std::string>{TOLVANE_SOURCE_DIR "/tests/save/unison_server.py", mode,
                                     std::to_string(serverTime), log.string(), APPNAME, ID, PASS, "1.dat"},
            true);
        EXPECT_NE(server->port(), 0);
        return server;
    }

    std::string sync(const nettest::PythonServer& server, const std::string& file = FILE_ATTRIBUTE)
    {
        std::string result = data.syncNetworkSave(file, server.url("/save.cgi"), APPNAME, ID, PASS);
        EXPECT_EQ(result.find("hunter2"), std::string::npos) << "the password is in no message";
        return result;
    }

    std::string serverLog() { return readAll(log); }
    std::vector<std::string> folderEntries()
    {
        std::vector<std::string> names;
        // The server's log lies in the same folder and is left out; the names are sorted
        // afterwards because a directory is walked in no fixed order.
        for (const auto& entry : fs::recursive_directory_iterator(folder))
            if (entry.path() != log)
                names.push_back(fs::relative(entry.path(), folder).string());
        std::sort(names.begin(), names.end());
        return names;
    }
};

TEST_F(NetworkSave, NewerOnTheServerIsDownloaded)
{
    writeLocal();
    auto server = serve("newer", localTime() + 1000);
    EXPECT_EQ(sync(*server), "");
    EXPECT_EQ(readAll(local), DOWNLOADED);
    std::string seen = serverLog();
    EXPECT_NE(seen.find("info\n"), std::string::npos);
    EXPECT_NE(seen.find("down\n"), std::string::npos);
    EXPECT_EQ(seen.find("query bad"), std::string::npos) << seen;
    EXPECT_EQ(folderEntries(), (std::vector<std::string>{"slot", "slot/1.dat"}));
}

TEST_F(NetworkSave, AMissingLocalFileIsDownloaded)
{
    // The folder goes as well, so the download has to create it. A server time of 1 is enough to
    // count as newer than no file.
    fs::remove_all(folder / "slot");
    auto server = serve("newer", 1);
    EXPECT_EQ(sync(*server), "");
    EXPECT_EQ(readAll(local), DOWNLOADED);
}

TEST_F(NetworkSave, EqualTimesDoNothing)
{
    writeLocal();
    auto server = serve("equal", localTime());
    EXPECT_EQ(sync(*server), "");
    EXPECT_EQ(readAll(local), LOCAL_BYTES);
    EXPECT_EQ(serverLog(), "query ok\ninfo\n");
}

TEST_F(NetworkSave, OlderOnTheServerIsUploaded)
{
    writeLocal();
    auto server = serve("older", 0);
    EXPECT_EQ(sync(*server), "");
    std::string seen = serverLog();
    EXPECT_NE(seen.find("up\n"), std::string::npos) << seen;
    EXPECT_NE(seen.find("form ok\n"), std::string::npos) << seen;
    EXPECT_NE(seen.find("file name slot/1.dat\n"), std::string::npos) << seen;
    std::string hex;
    // Through unsigned char a byte gives exactly two digits, the letter l as 6c and the byte 1 as
    // 01; a negative char would be widened to eight.
    for (unsigned char c : std::string(LOCAL_BYTES)) {
        char two[3];
        std::snprintf(two, sizeof two, "%02x", c);
        hex += two;
    }
    EXPECT_NE(seen.find("file bytes " + hex + "\n"), std::string::npos) << seen;
    EXPECT_EQ(readAll(local), LOCAL_BYTES);
}

TEST_F(NetworkSave, ServerZeroAndNoLocalFileDoNothing)
{
    // No local file is written, and a server time of 0 stands against that, while the 1 of the
    // missing-file test starts a download.
    auto server = serve("older", 0);
    EXPECT_EQ(sync(*server), "");
    EXPECT_EQ(serverLog().find("up\n"), std::string::npos);
}

TEST_F(NetworkSave, RefusalsAndBadInfoReplies)
{
    writeLocal();
    const std::pair<const char*, const char*> cases[] = {
        {"ng_msg", "アカウントがありません"},
        {"ng", "情報取得中にサーバが不正な応答を返しました"},
        {"garbage", "情報取得中にサーバが不正な応答を返しました"},
    };
    for (const auto& [mode, message] : cases) {
        SCOPED_TRACE(mode);
        auto server = serve(mode, 0);
        EXPECT_EQ(sync(*server), message);
        EXPECT_EQ(readAll(local), LOCAL_BYTES);
    }
}

TEST_F(NetworkSave, AFailedDownloadKeepsTheOldFile)
{
    for (const char* mode : {"404", "cut"}) {
        SCOPED_TRACE(mode);
        writeLocal();
        // The time is read after the rewrite, so the server is newer in both rounds and the
        // download is really tried.
        auto server = serve(mode, localTime() + 1000);
        EXPECT_EQ(sync(*server), "サーバとの通信中に問題が発生しました");
        EXPECT_EQ(readAll(local), LOCAL_BYTES) << "byte for byte";
        EXPECT_EQ(folderEntries(), (std::vector<std::string>{"slot", "slot/1.dat"})) << "no partial file";
    }
}

TEST_F(NetworkSave, ASilentServerIsLeftAtTheBound)
{
    writeLocal();
    auto server = serve("silent", 0);
    // Each wait of the exchange moves this clock on, so the bound comes
    // after its count of waits whatever the machine's speed.
    CManualClock clock;
    IClock::setCurrent(&clock);
    uint32_t started = clock.now();
    EXPECT_EQ(sync(*server), "サーバとの通信中に問題が発生しました");
    // Past the silence bound but short of the total one, so it is the silence that ended the
    // exchange.
    EXPECT_GE(clockDiff(clock.now(), started), static_cast<int32_t>(CSaveData::NETWORK_SILENCE_MS));
    EXPECT_LT(clockDiff(clock.now(), started), static_cast<int32_t>(CSaveData::NETWORK_TOTAL_MS));
}

TEST_F(NetworkSave, HttpsAndRefusedConnectionsFailToConnect)
{
    writeLocal();
    auto server = serve("newer", 0);
    std::string https = "https://127.0.0.1:" + std::to_string(server->port()) + "/save.cgi";
    EXPECT_EQ(data.syncNetworkSave(FILE_ATTRIBUTE, https, APPNAME, ID, PASS), "サーバへの接続に失敗しました");
    EXPECT_FALSE(fs::exists(log)) << "nothing was sent";

    // Port 0 lets the system choose a free port; once the listener is closed, nothing should
    // answer there.
    NetAddress any;
    ASSERT_TRUE(netParseNumericAddress("127.0.0.1", 0, any));
    int error = 0;
    NetSocket probe = netListen(any, 1, error);
    NetAddress bound;
    ASSERT_EQ(netLocalAddress(probe, bound), 0);
    netClose(probe);
    std::string closed = "http://127.0.0.1:" + std::to_string(bound.getPort()) + "/save.cgi";
    std::string result = data.syncNetworkSave(FILE_ATTRIBUTE, closed, APPNAME, ID, PASS);
    EXPECT_TRUE(result == "サーバへの接続に失敗しました" || result == "サーバとの通信中に問題が発生しました") << result;
    EXPECT_EQ(readAll(local), LOCAL_BYTES);
}

TEST_F(NetworkSave, NamesThatLeaveTheSaveFolderAreRefused)
{
    // With no local file and a server time of 1 an accepted name would be downloaded, so the
    // refusal comes from the name alone. The second name goes one folder down and two up, which
    // ends outside.
    auto server = serve("newer", 1);
    for (const char* name : {"../1.dat", "slot/../../1.dat", "..\\1.dat", "/tmp/1.dat"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(sync(*server, name), "指定されたファイルが開けません");
    }
    EXPECT_FALSE(fs::exists(log)) << "nothing was asked";
}

} // namespace
