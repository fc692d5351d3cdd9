// The debug server as curl reaches it (--path-as-is, so the paths arrive
// as written): the pages, files below the root and what may not be
// reached, the checks that keep other sites out, the types of the answers,
// Lua by POST, and a listening socket on the loopback addresses only.

#include "tests/core/tags/TagTestSupport.h"
#include "tests/foundation/ChildProcess.h"
#include "tests/foundation/TempFolder.h"

#include "core/CDebugActorFactory.h"
#include "net/CServerSocket.h"
#include "platform/NetSocket.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace tagtest;

namespace {

// The status stays 0 when curl brought back no complete answer, so a comparison with any real
// status fails.
struct Reply {
    int status = 0;
    std::string head;
    std::string body;
};

const std::map<std::string, std::string> GAME_FILES = {
    {"main.iet", "[wait time=1]"},
    {"index.html", "<p>home</p>"},
    {"docs/index.html", "docs home"},
    {"a b.txt", "with a blank"},
    {"style.css", "p{}"},
    {"pic.png", "PNG"},
    {"www/index.html", "served root"},
    {"www/x", "x in the root"},
};

// Each test gets its own game files and a server without a document root. A test that wants a root
// calls start again, which puts a new server in place of the first.
struct DebugServerFixture : ::testing::Test {
    TagFixture f{GAME_FILES};
    std::shared_ptr<CServerSocket> server;

    void start(const std::string& root = "")
    {
        // Port 0 lets the system pick a free one, so tests do not collide with each other or with
        // a running program. The real number is asked for later.
        server = std::make_shared<CServerSocket>(std::make_shared<CDebugActorFactory>(f.core.get(), root), 0);
        f.core->debugServer = server;
        // The check below comes after a first poll, as the server gets its chance to open the
        // socket there.
        server->poll();
        ASSERT_TRUE(server->isListening());
    }
    void SetUp() override { start(); }

    // Asks for the port on every call, because a second start brings a server with another one.
    std::string base() const { return "http://127.0.0.1:" + std::to_string(server->getListeningPort()); }

    // curl while the server is polled; every wait bounded.
    Reply curl(const std::string& path, std::vector<std::string> extra = {})
    {
        // The -i option puts the status line and headers in front of the body, which the parsing
        // below needs. The caller's extra options go between these and the address.
        std::vector<std::string> args = {"/usr/bin/curl", "-s", "-i", "--path-as-is", "--max-time", "30"};
        args.insert(args.end(), extra.begin(), extra.end());
        args.push_back(base() + path);
        testproc::ChildProcess client(args, true);
        std::vector<NetPollEntry> none;
        // The server only works while it is polled from this loop, so simply waiting for curl to
        // end would leave its request unanswered. 3000 rounds of 10 ms give about 30 seconds, the
        // same limit curl has.
        for (int i = 0; i < 3000 && !client.finished(); ++i) {
            server->poll();
            // Nothing is watched here: with an empty list the call serves as a short pause between
            // polls.
            netPoll(none, 10);
        }
        EXPECT_TRUE(client.finished()) << path;
        std::string all = client.output();
        Reply reply;
        size_t end = all.find("\r\n\r\n");
        // "HTTP/1.1 200" is 12 characters long. Anything shorter has no full status, and without
        // the blank line the headers are incomplete.
        if (all.size() < 12 || end == std::string::npos)
            return reply;
        // In "HTTP/1.1 200 OK" the status takes up positions 9 to 11.
        reply.status = std::stoi(all.substr(9, 3));
        // Keeps the line end of the last header, so tests can look for a whole "Name: value" line
        // with its end wherever it stands. The body starts after all four characters of the
        // separator.
        reply.head = all.substr(0, end + 2);
        reply.body = all.substr(end + 4);
        return reply;
    }

    Reply post(const std::string& path, const std::string& body, std::vector<std::string> extra = {})
    {
        // curl takes a value that starts with @ as the name of a file to send, so a body must not
        // begin with that sign.
        extra.insert(extra.end(), {"-X", "POST", "--data-binary", body});
        return curl(path, extra);
    }
};

TEST_F(DebugServerFixture, FilesAndPagesByRoute)
{
    struct Case {
        const char* path;
        int status;
        const char* body;
    };
    // A blank may arrive as %20 or as a plus sign. An unknown variable is still a page, answered
    // with 200 and "undefined", while an unknown file gives 404.
    const Case cases[] = {
        {"/", 200, "<p>home</p>"},
        {"/docs/", 200, "docs home"},
        {"/a%20b.txt", 200, "with a blank"},
        {"/a+b.txt", 200, "with a blank"},
        {"/missing.html", 404, "404 Not Found"},
        {"/var/none", 200, "undefined"},
        {"/var/a", 200, "1"},
    };
    f.core->variables->setString("a", "1");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        Reply r = curl(c.path);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.body, c.body);
        EXPECT_NE(r.head.find(c.status == 200 ? "HTTP/1.1 200 OK\r\n" : "HTTP/1.1 404 Not Found\r\n"),
                  std::string::npos);
        EXPECT_NE(r.head.find("Connection: close\r\n"), std::string::npos);
    }
}

// The dump goes below the current folder, where a developer looks for it.
TEST_F(DebugServerFixture, TheFontCachePageDumpsTheGlyphCache)
{
    tolvane::testing_files::TempFolder folder;
    const std::filesystem::path previous = std::filesystem::current_path();
    // The dump uses a relative path, so the whole process moves into the temporary folder for the
    // length of the request.
    std::filesystem::current_path(folder.path());
    Reply r = curl("/font_cache");
    // Looked up while still in that folder, because this path is relative as well. The result is
    // kept and checked after the way back.
    const bool dumped = std::filesystem::exists("_font_cache/index.dat");
    // Returns before the checks and before the temporary folder is removed, so that later tests do
    // not start from a folder that is gone.
    std::filesystem::current_path(previous);
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, "");
    EXPECT_TRUE(dumped);
}

TEST_F(DebugServerFixture, VariablesAreEscapedAndAnsweredAsPlainText)
{
    f.core->variables->setString("quote", "a\\b\nc\"d");
    Reply all = curl("/var");
    // In the list the backslash is doubled and the line break is written as \n, which keeps the
    // entry on one line. Asked for alone, the same variable comes back with its raw characters.
    EXPECT_NE(all.body.find("\n\t\"quote\": \"a\\\\b\\nc\"d\""), std::string::npos) << all.body;
    EXPECT_EQ(all.body.substr(0, 1), "{");
    EXPECT_EQ(all.body.substr(all.body.size() - 3), "\n}\n");
    EXPECT_NE(all.head.find("Content-Type: text/plain\r\n"), std::string::npos);
    EXPECT_NE(all.head.find("X-Content-Type-Options: nosniff\r\n"), std::string::npos);
    Reply one = curl("/var/quote");
    EXPECT_EQ(one.body, "a\\b\nc\"d");
    EXPECT_NE(one.head.find("X-Content-Type-Options: nosniff\r\n"), std::string::npos);
}

TEST_F(DebugServerFixture, TraceAndMemoryLines)
{
    Reply trace = curl("/trace");
    // With nothing on the call stack there is one line, that of the current position.
    EXPECT_EQ(std::count(trace.body.begin(), trace.body.end(), '\n'), 1) << trace.body;
    // Searching backwards from position 0 can only match at the very start, so this tests how the
    // answer begins.
    EXPECT_EQ(trace.body.rfind(f.core->caret.file + "(", 0), 0u) << trace.body;
    EXPECT_NE(trace.body.find("): \n"), std::string::npos);
    // A position past the file's end still gets a line.
    f.core->callStack.push_back(CCaret("main.iet", 1000));
    trace = curl("/trace");
    EXPECT_EQ(std::count(trace.body.begin(), trace.body.end(), '\n'), 2) << trace.body;
    // The file has one line and the entry points to 1000, so the number is given as 0 and the text
    // after it is empty.
    EXPECT_NE(trace.body.find("main.iet(0): \n"), std::string::npos) << trace.body;
    f.core->callStack.clear();

    Reply memory = curl("/memory_layer");
    EXPECT_EQ(std::count(memory.body.begin(), memory.body.end(), '\n'), 3) << memory.body;
    EXPECT_EQ(memory.body.substr(memory.body.size() - 2), "0\n");
    EXPECT_NE(memory.head.find("Content-Type: text/plain\r\n"), std::string::npos);
}

TEST_F(DebugServerFixture, FileTypes)
{
    // The type follows the name: pic.png holds just the three letters PNG and no image data.
    EXPECT_NE(curl("/style.css").head.find("Content-Type: text/css\r\n"), std::string::npos);
    EXPECT_NE(curl("/pic.png").head.find("Content-Type: image/png\r\n"), std::string::npos);
    EXPECT_NE(curl("/index.html").head.find("Content-Type: text/html\r\n"), std::string::npos);
}

TEST_F(DebugServerFixture, PathsThatLeaveTheRootAreNotFound)
{
    // Covers parent folders, backslashes, zero bytes, a leading colon and a second leading slash,
    // plain and percent-encoded. "/docs/../index.html" would end at an existing file inside the
    // root and is refused all the same, so the form of the path decides and not where it leads.
    // "/index.html%00.png" would find the page if the name were cut at the zero byte.
    const char* const paths[] = {
        "/../main.iet", "/docs/../index.html", "/%2e%2e/main.iet", "/docs/%2E%2E/index.html", "/%5c..%5cmain.iet",
        "/docs%5cindex.html", "/x%00y", "/index.html%00.png", "/:alias/x", "/%3aalias/x", "//etc/passwd",
        "/%2fetc/passwd", "/..", "/docs/..%2findex.html",
    };
    for (const char* path : paths) {
        SCOPED_TRACE(path);
        // Emptied for each path, so a read found below belongs to the path named in the trace.
        f.services->reads.clear();
        Reply r = curl(path);
        EXPECT_EQ(r.status, 404);
        EXPECT_EQ(r.body, "404 Not Found");
        // A 404 alone would not show that no outside file was tried. Whatever was read on the way
        // must be a relative name without a step upward.
        for (const std::string& read : f.services->reads) {
            EXPECT_NE(read.substr(0, 1), "/");
            EXPECT_EQ(read.find(".."), std::string::npos);
        }
    }
}

TEST_F(DebugServerFixture, ADocumentRootHoldsTheFiles)
{
    // Replaces the server that SetUp started without a root.
    start("www");
    EXPECT_EQ(curl("/").body, "served root");
    EXPECT_EQ(curl("/x").body, "x in the root");
    // The file exists among the game files, but one level above the chosen root.
    EXPECT_EQ(curl("/main.iet").status, 404);
    EXPECT_EQ(curl("/../main.iet").status, 404);
}

TEST_F(DebugServerFixture, OtherSitesAreRefused)
{
    std::string port = std::to_string(server->getListeningPort());
    struct Case {
        std::vector<std::string> headers;
        int status;
    };
    const Case cases[] = {
        {{"-H", "Host: evil.example"}, 403},
        {{"-H", "Host: evil.example:" + port}, 403},
        {{"-H", "Host: 127.0.0.1:1"}, 403},
        {{"-H", "Host: 127.0.0.1.evil.example"}, 403},
        {{"-H", "Host: localhost:" + port}, 200},
        {{"-H", "Host: [::1]:" + port}, 200},
        {{"-H", "Host: localhost"}, 200},
        {{"-H", "Origin: http://evil.example"}, 403},
        {{"-H", "Origin: null"}, 403},
        {{"-H", "Origin: http://localhost:" + port + ".evil.example"}, 403},
        {{"-H", "Origin: http://127.0.0.1:" + port}, 200},
        {{"-H", "Sec-Fetch-Site: cross-site"}, 403},
        {{"-H", "Sec-Fetch-Site: same-origin"}, 200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.headers[1]);
        // This page answers 200 by itself, so a 403 can only come from the header checks.
        Reply r = curl("/var/none", c.headers);
        EXPECT_EQ(r.status, c.status);
        // No answer, allowed or refused, may carry a header that would let a browser hand it to a
        // page from elsewhere.
        EXPECT_EQ(r.head.find("Access-Control"), std::string::npos);
        if (c.status == 403) {
            EXPECT_NE(r.head.find("X-Content-Type-Options: nosniff\r\n"), std::string::npos);
        }
    }
    // Starts from an empty list, so the last check sees only what the two POSTs below ran.
    f.lua().chunks.clear();
    Reply r = post("/lua/f", "x = 1", {"-H", "Origin: http://evil.example"});
    EXPECT_EQ(r.status, 403);
    r = post("/lua/f", "x = 1", {"-H", "Sec-Fetch-Site: cross-site"});
    EXPECT_EQ(r.status, 403);
    EXPECT_TRUE(f.lua().chunks.empty()) << "a refused POST runs nothing";
}

TEST_F(DebugServerFixture, LuaByPost)
{
    // Stands in for a Lua function f that leaves a text behind. The reply's body is that text,
    // which shows the function ran before the answer was put together.
    f.lua().onCall = [&](const std::string& name) {
        if (name == "f")
            f.lua().errorText = "set by f";
    };
    f.lua().calls.clear();
    Reply r = post("/lua/f", "answer = 42");
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, "set by f");
    EXPECT_NE(r.head.find("X-Content-Type-Options: nosniff\r\n"), std::string::npos);
    ASSERT_EQ(f.lua().calls.size(), 1u);
    EXPECT_EQ(f.lua().calls[0], "f");

    f.lua().calls.clear();
    // The chunk does not parse, so the body carries an error message instead of f's text.
    r = post("/lua/f", "function (");
    EXPECT_FALSE(r.body.empty());
    EXPECT_NE(r.body, "set by f");
    EXPECT_TRUE(f.lua().calls.empty()) << "a chunk that failed calls nothing";

    // The empty body also shows that neither the text set by f nor the error of the broken chunk
    // is carried over into a later answer.
    r = post("/lua", "only = 1");
    EXPECT_EQ(r.body, "");
    EXPECT_TRUE(f.lua().calls.empty()) << "no function named, none called";

    r = post("/lua/f", "");
    EXPECT_EQ(r.body, "Invalid POST body.");
    // A POST to a path outside /lua is answered with 200 and nothing in it.
    r = post("/other", "x = 1");
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, "");
}

TEST_F(DebugServerFixture, OnlyLoopbackListens)
{
    // The colon before and the blank after make the match exact: ":8080 " is not found in ":18080
    // " or ":80801 ".
    std::string port = ":" + std::to_string(server->getListeningPort()) + " ";
    // The options ask for listening TCP sockets with numeric addresses and no heading, so each
    // line of output is one socket.
    testproc::ChildProcess ss({"/usr/bin/ss", "-ltnH"}, true);
    std::vector<NetPollEntry> none;
    for (int i = 0; i < 2000 && !ss.finished(); ++i)
        netPoll(none, 10);
    ASSERT_TRUE(ss.finished());
    std::string all = ss.output();
    int found = 0;
    size_t at = 0;
    while (at < all.size()) {
        size_t end = all.find('\n', at);
        std::string line = all.substr(at, end == std::string::npos ? std::string::npos : end - at);
        // The last line may lack a line end, in which case the position moves to the end of the
        // text and the loop stops.
        at = end == std::string::npos ? all.size() : end + 1;
        if (line.find(port) == std::string::npos)
            continue;
        ++found;
        EXPECT_TRUE(line.find("127.0.0.1" + port) != std::string::npos || line.find("[::1]" + port) != std::string::npos)
            << line;
    }
    // Without at least one match the loop would have checked nothing. One is enough, so a machine
    // without IPv6 passes too.
    EXPECT_GE(found, 1) << all;
}

} // namespace
