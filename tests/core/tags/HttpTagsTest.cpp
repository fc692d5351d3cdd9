// "httpget" and "httppost" on the real client against the test server on
// 127.0.0.1: the result variables, form and multipart bodies, the tag
// errors, names that do not resolve, a cancelled download, and the handler
// a frame after the end.

#include "tests/core/tags/TagTestSupport.h"

#include "core/CTolvaneHttp.h"
#include "foundation/PackRegistry.h"
#include "net/CHttpSocket.h"
#include "platform/NetSocket.h"
#include "tests/net/PythonServer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

using namespace tagtest;
namespace fs = std::filesystem;

namespace {

// A resolver that answers "no such host" after some polls.
class FailingLookup : public INameLookup {
public:
    // The argument is the number of pending answers before the failure; 0 fails on the first poll.
    explicit FailingLookup(int polls) : m_polls(polls) {}
    int start(const std::string&, int) override { return 0; }
    STATE poll(std::vector<NetAddress>&, int& error) override
    {
        // The count is compared before it is lowered: with 5, five polls answer pending and the
        // sixth fails.
        if (m_polls-- > 0)
            return LOOKUP_PENDING;
        error = NET_ERROR_HOST_NOT_FOUND;
        return LOOKUP_FAILED;
    }

private:
    int m_polls;
};

// Only the name lookup is replaced, so the rest of the socket's error path is the one the real
// client runs.
class UnresolvedSocket : public CHttpSocket {
public:
    UnresolvedSocket(const std::string& host, int port, int polls) : CHttpSocket(host, port), m_polls(polls) {}

protected:
    // A new lookup gets the full count each time, since m_polls of the socket is copied and not
    // lowered here.
    std::unique_ptr<INameLookup> createNameLookup() override { return std::make_unique<FailingLookup>(m_polls); }

private:
    int m_polls;
};

// Hands the poll count down: this client makes an UnresolvedSocket, which in turn makes a
// FailingLookup.
class UnresolvedHttp : public CTolvaneHttp {
public:
    UnresolvedHttp(CTolvane* core, int polls) : CTolvaneHttp(core), m_polls(polls) {}

protected:
    std::shared_ptr<CHttpSocket> createSocket(const std::string& host, int port) override
    {
        return std::make_shared<UnresolvedSocket>(host, port, m_polls);
    }

private:
    int m_polls;
};

// Each test gets a temporary folder as its current directory, so relative names in the tags land
// there. The scenario has a "done" label that sets t.ran, which shows whether a handler was run.
struct HttpServerFixture : TagFixture {
    HttpServerFixture()
        : TagFixture(std::map<std::string, std::string>{
              {"main.iet", "[wait time=1]\n*done\n[var name=\"t.ran\" data=\"1\"]\n"}})
    {
        // mkdtemp writes the final name into its argument, so this must be a writable array and
        // not a pointer to a literal.
        char pattern[] = "/tmp/tolvane-httptags-XXXXXX";
        root = mkdtemp(pattern);
        // The current directory belongs to the whole process, so it is kept here for the
        // destructor to restore. The server member is already constructed by now and so started in
        // the old directory.
        previous = fs::current_path();
        fs::current_path(root);
        clearPackCache();
        setRootArchivePath("root.pfs");
        core->caret.status = STATUS_RUN;
        // Throws away what start-up wrote, so later checks of the output see only what the tags
        // reported.
        takeOutput();
    }
    // Leaves the folder before deleting it and resets the pack state for the next test. The
    // error_code form of remove_all reports a failed deletion instead of throwing from a
    // destructor.
    ~HttpServerFixture()
    {
        fs::current_path(previous);
        clearPackCache();
        setRootArchivePath("root.pfs");
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }
    std::string url(const std::string& path) const { return server.url(path); }
    void frame()
    {
        driver.frame(*core, 1);
        std::vector<NetPollEntry> none;
        netPoll(none, 1);
    }
    // Frames until the HTTP wait ends; false when it never did.
    bool untilDone()
    {
        // The status is tested before each frame, so this returns true at once if the tag never
        // began a wait. The bound turns a hanging request into a failed test.
        for (int i = 0; i < 30000; ++i) {
            if (core->caret.status != STATUS_HTTP)
                return true;
            frame();
        }
        return false;
    }
    std::string data() { return vars().getString("t.data"); }
    int code() { return vars().getInt("t.code"); }

    nettest::PythonServer server;
    CFrameDriver driver;
    fs::path root;
    fs::path previous;
};

// These two pairs direct the tag's results into the variables that code() and data() read; the
// names must stay the same in both places.
const Attributes::value_type RESULT_CODE = {"varname_code", "t.code"};
const Attributes::value_type RESULT_DATA = {"varname_data", "t.data"};

} // namespace

TEST(HttpServerTags, TheCodeAndTheBodyGoIntoTheNamedVariables)
{
    HttpServerFixture f;
    ASSERT_NE(f.server.port(), 0);
    f.run("httpget", {{"url", f.url("/raw/length")}, RESULT_CODE, RESULT_DATA});
    ASSERT_TRUE(f.untilDone());
    EXPECT_EQ(f.code(), 200);
    EXPECT_EQ(f.data(), "hello");

    // The second request runs on the same variables, so the empty string also shows that the
    // earlier "hello" was replaced and not left standing.
    f.run("httpget", {{"url", f.url("/raw/empty")}, RESULT_CODE, RESULT_DATA});
    ASSERT_TRUE(f.untilDone());
    EXPECT_EQ(f.code(), 200);
    EXPECT_EQ(f.data(), "");

    f.run("httpget", {{"url", f.url("/raw/two_lengths")}, RESULT_CODE, RESULT_DATA});
    ASSERT_TRUE(f.untilDone());
    // A failed receive ends the wait like a success, with a negative code and a message in place
    // of the body. Nothing goes to the log.
    EXPECT_EQ(f.code(), -3);
    // The expected text is UTF-8 in this source and is converted to the encoding of the core
    // before the comparison.
    EXPECT_EQ(f.data(), f.core->fromUtf8("サーバからの受信に失敗しました (341,0)"));
    EXPECT_EQ(f.takeOutput(), "");
}

TEST(HttpServerTags, APostOfValuesSendsTheFormText)
{
    HttpServerFixture f;
    ASSERT_NE(f.server.port(), 0);
    f.run("httppost", {{"url", f.url("/echo")}, {"key0", "a"}, {"value0", "1"}, {"key1", "b"}, {"value1", "2"},
                       {"header_key0", "content-type"}, {"header_value0", "text/plain"}, RESULT_CODE, RESULT_DATA});
    ASSERT_TRUE(f.untilDone());
    EXPECT_EQ(f.code(), 200);
    std::string echo = f.data();
    // The body "a=1&b=2" has 7 bytes, which is the Content-Length expected here. The header block
    // ends right after the form type, so the caller's own content-type must have been dropped.
    EXPECT_NE(echo.find("Content-Length: 7\r\nContent-Type: application/x-www-form-urlencoded\r\n\r\na=1&b=2"),
              std::string::npos)
        << echo;
    EXPECT_EQ(echo.find("text/plain"), std::string::npos);
}

TEST(HttpServerTags, AFilePartIsNamedWithoutItsFolders)
{
    HttpServerFixture f;
    ASSERT_NE(f.server.port(), 0);
    fs::create_directories("sub/dir");
    std::ofstream("sub/dir/up.txt", std::ios::binary) << "file body";
    // One "file" attribute is enough to turn the post into multipart, and the plain value then
    // becomes a part as well.
    f.run("httppost", {{"url", f.url("/echo")}, {"key0", "mode"}, {"value0", "up"}, {"key1", "up"},
                       {"file1", "sub/dir/up.txt"}, RESULT_CODE, RESULT_DATA});
    ASSERT_TRUE(f.untilDone());
    EXPECT_EQ(f.code(), 200);
    std::string echo = f.data();
    size_t at = echo.find("Content-Type: multipart/form-data; boundary=");
    ASSERT_NE(at, std::string::npos) << echo;
    // The searched text up to and including "boundary=" is 44 characters long, so the boundary
    // starts at at + 44 and runs to the end of that header line.
    std::string boundary = echo.substr(at + 44, echo.find("\r\n", at) - at - 44);
    EXPECT_NE(echo.find("--" + boundary + "\r\nContent-Disposition: form-data; name=\"mode\"\r\n\r\nup\r\n"),
              std::string::npos);
    // The last part is followed by the closing mark, the boundary with two more hyphens. The file
    // name has lost "sub/dir/".
    EXPECT_NE(echo.find("--" + boundary + "\r\nContent-Disposition: form-data; name=\"up\"; filename=\"up.txt\"\r\n\r\n"
                                          "file body\r\n--" + boundary + "--\r\n"),
              std::string::npos)
        << echo;
}

TEST(HttpServerTags, MissingFilesAndValuesAreReportedAndTheRestIsSent)
{
    HttpServerFixture f;
    ASSERT_NE(f.server.port(), 0);
    f.run("httppost", {{"url", f.url("/echo")}, {"key0", "a"}, {"file0", "nothere.txt"}, {"key1", "b"},
                       {"key2", "c"}, {"value2", "3"}, RESULT_CODE, RESULT_DATA});
    // Taken before any frame has run, so both messages must be written while the tag itself
    // executes.
    std::string output = f.takeOutput();
    EXPECT_NE(output.find("file0パラメータで指定されたファイルが見つかりません。"), std::string::npos)
        << output;
    EXPECT_NE(output.find("key1パラメータに対応する value1パラメータまたは file1パラメータがありません。"),
              std::string::npos)
        << output;
    ASSERT_TRUE(f.untilDone());
    EXPECT_EQ(f.code(), 200);
    // The match starts at the blank line that ends the headers, so "c=3" is the very start of the
    // body and the two bad keys left nothing before it.
    EXPECT_NE(f.data().find("\r\n\r\nc=3"), std::string::npos) << f.data();
}

TEST(HttpServerTags, ANameThatDoesNotResolveIsMinusOne)
{
    // 0 fails on the first poll and 5 only after some pending ones; the wait has to end the same
    // way for both.
    for (int polls : {0, 5}) {
        SCOPED_TRACE(polls);
        HttpServerFixture f;
        // The client must be replaced before the tag runs, since the tag starts its request on the
        // client it finds.
        f.core->httpClient = std::make_shared<UnresolvedHttp>(f.core.get(), polls);
        f.run("httpget", {{"url", "http://no-such-host.invalid/"}, RESULT_CODE, RESULT_DATA});
        ASSERT_TRUE(f.untilDone());
        EXPECT_EQ(f.code(), -1);
        EXPECT_EQ(f.data(), f.core->fromUtf8("ドメインが見つからないか、不正なURLです (125,11001)"));
    }
}

TEST(HttpServerTags, UrlsThatCannotBeSentInTheClearAreMinusOne)
{
    HttpServerFixture f;
    ASSERT_NE(f.server.port(), 0);
    // The first two use the port the test server listens on, so their failure cannot come from a
    // closed port.
    for (const std::string& url : {"https://127.0.0.1:" + std::to_string(f.server.port()) + "/echo",
                                   "http://user@127.0.0.1:" + std::to_string(f.server.port()) + "/echo",
                                   std::string("http://127.0.0.1:0/echo")}) {
        SCOPED_TRACE(url);
        f.run("httpget", {{"url", url}, RESULT_CODE, RESULT_DATA});
        ASSERT_TRUE(f.untilDone());
        EXPECT_EQ(f.code(), -1);
        EXPECT_EQ(f.data(), f.core->fromUtf8("ドメインが見つからないか、不正なURLです (125,0)"));
    }
}

TEST(HttpServerTags, ADownloadGoesToItsFileAndACancelDeletesIt)
{
    HttpServerFixture f;
    ASSERT_NE(f.server.port(), 0);
    // The "dl" folder does not exist in the fresh directory, so the download has to create it.
    // With "filename" the body goes to the file and the data variable stays empty.
    f.run("httpget", {{"url", f.url("/len/5000")}, {"filename", "dl/whole.bin"}, RESULT_CODE, RESULT_DATA});
    ASSERT_TRUE(f.untilDone());
    EXPECT_EQ(f.code(), 200);
    EXPECT_EQ(f.data(), "");
    EXPECT_EQ(fs::file_size("dl/whole.bin"), 5000u);

    // 7 is a marker that no request here yields, so finding it afterwards shows that the cancelled
    // download stored no code.
    f.vars().setInt("t.code", 7);
    f.run("httpget", {{"url", f.url("/trickle/300")}, {"filename", "dl/part.bin"}, RESULT_CODE, RESULT_DATA});
    // Waits until the partial file is there; cancelling earlier would make the check for its
    // deletion pass without proving anything.
    for (int i = 0; i < 20000 && !fs::exists("dl/part.bin"); ++i)
        f.frame();
    ASSERT_TRUE(fs::exists("dl/part.bin"));
    EXPECT_EQ(f.core->caret.status, STATUS_HTTP);
    f.vars().setInt("s.http.cancel", 1);
    f.frame();
    EXPECT_NE(f.core->caret.status, STATUS_HTTP);
    EXPECT_FALSE(fs::exists("dl/part.bin"));
    EXPECT_EQ(f.code(), 7);
}

TEST(HttpServerTags, TheHandlerRunsInTheFrameAfterTheEnd)
{
    HttpServerFixture f;
    ASSERT_NE(f.server.port(), 0);
    f.vars().setInt("t.code", 0);
    f.run("httpget", {{"url", f.url("/raw/length")}, {"label", "done"}, RESULT_CODE, RESULT_DATA});
    // Stops at the very frame that stores the code. untilDone would run on until the status
    // changes and miss the state checked below.
    for (int i = 0; i < 30000 && f.code() == 0; ++i)
        f.frame();
    ASSERT_EQ(f.code(), 200);
    // The frame that stored the result is still in the wait.
    EXPECT_EQ(f.core->caret.status, STATUS_HTTP);
    EXPECT_EQ(f.vars().getString("t.ran"), "");
    for (int i = 0; i < 10 && f.vars().getString("t.ran").empty(); ++i)
        f.frame();
    EXPECT_EQ(f.vars().getString("t.ran"), "1");
}
