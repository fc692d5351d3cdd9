/*
 * Answers the debug server's HTTP requests about the running game. onGet and onPost both start
 * with isFromThisMachine, then split the path at its slashes and choose by the first piece: a text
 * page, a glyph cache dump, a Lua chunk or, for other GET paths, a file below the document root.
 * The page methods return strings that answerText sends, while serveFile sends its own response.
 * The core and its parts may be null; pages then come out empty or with default text.
 */
#include "core/CDebugActor.h"

#include "core/CTolvane.h"
#include "core/script/CTolvaneVariables.h"
#include "foundation/CScriptBlock.h"
#include "foundation/EngineCharset.h"
#include "foundation/MultibyteString.h"
#include "graphics/CStage.h"
#include "graphics/CSurfaceManager.h"
#include "graphics/ISurface.h"
#include "lua/CLua.h"
#include "platform/NetSocket.h"
#include "text/CFontRenderer.h"
#include "text/GlyphCache.h"

#include <algorithm>
#include <map>
#include <vector>

namespace tolvane {

namespace {

const char NOT_FOUND[] = "404 Not Found";

// Works byte by byte without the locale; bytes outside A to Z stay as they are.
std::string lowerAscii(std::string text)
{
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// "127.0.0.1", "localhost" or "[::1]", with no port or the given one.
bool isLoopbackAuthority(const std::string& authority, int port)
{
    std::string text = lowerAscii(authority);
    for (const char* host : {"127.0.0.1", "localhost", "[::1]"}) {
        std::string name = host;
        if (text == name)
            return true;
        // Port 0 means unknown, and then only the bare name matches. With port 8080,
        // "LOCALHOST:8080" passes and "localhost:80" does not.
        if (port > 0 && text == name + ":" + std::to_string(port))
            return true;
    }
    return false;
}

std::string extensionOf(const std::string& path)
{
    size_t slash = path.find_last_of('/');
    size_t dot = path.find_last_of('.');
    // A dot before the last slash belongs to a folder: "/a.b/readme" has no extension,
    // "/a.b/pic.PNG" gives "png".
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return {};
    return lowerAscii(path.substr(dot + 1));
}

} // namespace

CDebugActor::CDebugActor(SocketHandle socket, std::string peerAddress, CTolvane* core, std::string documentRoot)
    : CHttpActor(socket, std::move(peerAddress)), m_core(core), m_documentRoot(std::move(documentRoot))
{
}

bool CDebugActor::isFromThisMachine() const
{
    const HeaderMap& headers = getRequestHeaders();
    int port = 0;
    NetAddress local;
    // netLocalAddress returns 0 on success; otherwise the port stays 0 and a host with a port is
    // refused.
    if (netLocalAddress(m_socket, local) == 0)
        port = local.getPort();
    // A name that leads here by another site's DNS is no name of this machine.
    auto host = headers.find("host");
    if (host != headers.end() && !isLoopbackAuthority(host->second, port))
        return false;
    auto origin = headers.find("origin");
    if (origin != headers.end()) {
        const std::string& value = origin->second;
        // The scheme test must come first: it fails for a value shorter than 7 characters, such as
        // "null", for which substr(7) would throw.
        if (lowerAscii(value.substr(0, 7)) != "http://" || !isLoopbackAuthority(value.substr(7), port))
            return false;
    }
    // Each header is tested only when present, since tools other than browsers need not send this
    // one or Origin.
    auto site = headers.find("sec-fetch-site");
    if (site != headers.end() && lowerAscii(site->second) == "cross-site")
        return false;
    return true;
}

void CDebugActor::answerText(const std::string& status, const std::string& text)
{
    // Plain text that no browser reads as markup: a variable could hold a script.
    writeResponse(status, text.data(), text.size(), false,
                  {{"Content-Type", "text/plain"}, {"X-Content-Type-Options", "nosniff"}});
}

std::string CDebugActor::variablesPage() const
{
    std::map<std::string, std::string> all;
    if (m_core && m_core->variables)
        m_core->variables->copyToMap(all);
    int charset = getEngineCharset();
    std::string body = "{";
    bool first = true;
    for (const auto& [name, value] : all) {
        if (!first)
            body += ",";
        first = false;
        // Backslashes are doubled first; the other way round, the backslash of each new "\n" would
        // be doubled too. The charset matters because the second byte of a Shift_JIS character can
        // equal a backslash.
        std::string escaped = replaceAll(replaceAll(value, "\\", "\\\\", charset), "\n", "\\n", charset);
        body += "\n\t\"" + name + "\": \"" + escaped + "\"";
    }
    body += "\n}\n";
    return body;
}

std::string CDebugActor::variablePage(const std::string& name) const
{
    // A missing store and an unknown name both end as "undefined".
    CVariant* value = m_core && m_core->variables ? m_core->variables->find(name) : nullptr;
    return value ? value->toString() : "undefined";
}

std::string CDebugActor::tracePage() const
{
    std::string body;
    if (!m_core)
        return body;
    auto line = [&](const CCaret& caret) {
        // A position past the file's last block still gets its line: 0.
        const CScriptBlock* block = m_core->getBlock(caret.file, caret.index);
        body += caret.file + "(" + std::to_string(block ? block->getLine() : 0) + "): \n";
    };
    line(m_core->caret);
    for (auto it = m_core->callStack.rbegin(); it != m_core->callStack.rend(); ++it)
        line(*it);
    return body;
}

// Three lines: bound surfaces, cached surfaces, font texture memory. Surfaces a of 100 bytes and b
// of 50 give "a,100,b,50,150"; an empty list or a missing manager gives "0".
std::string CDebugActor::memoryPage() const
{
    std::string body;
    auto list = [&](const CSurfaceManager::SurfaceMap& surfaces) {
        std::vector<std::pair<std::string, int64_t>> sorted;
        // A name without a surface is still listed, with size 0.
        for (const auto& [name, surface] : surfaces)
            sorted.emplace_back(name, surface ? surface->getByteSize() : 0);
        std::sort(sorted.begin(), sorted.end());
        int64_t total = 0;
        for (const auto& [name, size] : sorted) {
            body += name + "," + std::to_string(size) + ",";
            total += size;
        }
        body += std::to_string(total) + "\n";
    };
    std::shared_ptr<CSurfaceManager> manager =
        m_core && m_core->stage ? m_core->stage->surfaceManager : nullptr;
    list(manager ? manager->getBoundSurfaces() : CSurfaceManager::SurfaceMap{});
    list(manager ? manager->getCachedSurfaces() : CSurfaceManager::SurfaceMap{});
    body += std::to_string(CFontRenderer::getTextureMemory()) + "\n";
    return body;
}

std::string CDebugActor::filePath(const std::string& decodedPath) const
{
    std::string path = decodedPath;
    // "/" becomes "index.html" and "/docs/" becomes "docs/index.html" once the leading slash is
    // gone.
    if (path.empty() || path == "/")
        path = "/index.html";
    else if (path.back() == '/')
        path += "index.html";
    // Always relative to the root: a leading separator names no absolute path.
    path.erase(0, path.find_first_not_of('/'));
    // The loop below splits at "/" alone, so a backslash, a separator on Windows, could hide a
    // step upwards from it. A zero byte would end the name early in C functions.
    if (path.empty() || path[0] == ':' || path.find('\\') != std::string::npos ||
        path.find('\0') != std::string::npos)
        return {};
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos)
            end = path.size();
        // Whole pieces are compared: "a/../b" is refused, "a..b" is a plain name.
        if (path.compare(start, end - start, "..") == 0)
            return {};
        start = end + 1;
    }
    if (m_documentRoot.empty())
        return path;
    std::string root = m_documentRoot;
    while (!root.empty() && (root.back() == '/' || root.back() == '\\'))
        root.pop_back();
    return root + "/" + path;
}

void CDebugActor::serveFile(const std::string& path)
{
    // Decoding comes before the check, so that an encoded ".." is seen as one.
    std::string name = filePath(urlDecode(path));
    std::string data;
    // readGameFile returns true on failure. A refused name and an unreadable file get the same
    // answer.
    if (name.empty() || !m_core || !m_core->services || m_core->services->readGameFile(name, data)) {
        writeResponse("404", NOT_FOUND, sizeof NOT_FOUND - 1, false, {});
        return;
    }
    std::string extension = extensionOf(name);
    HeaderMap headers;
    if (extension == "css")
        headers["Content-Type"] = "text/css";
    else if (extension == "jpg" || extension == "jpeg")
        headers["Content-Type"] = "image/jpeg";
    else if (extension == "png")
        headers["Content-Type"] = "image/png";
    writeResponse("200", data.data(), data.size(), false, headers);
}

void CDebugActor::onGet(const std::string& path)
{
    if (!isFromThisMachine()) {
        answerText("403", "403 Forbidden");
        return;
    }
    std::vector<std::string> pieces;
    // Drops the leading slash; the min keeps substr from throwing on an empty path. "/var/x" gives
    // "var" and "x".
    splitString(path.substr(std::min<size_t>(1, path.size())), "/", pieces, getEngineCharset());
    const std::string first = pieces.empty() ? std::string() : pieces[0];
    if (first == "var") {
        answerText("200", pieces.size() > 1 ? variablePage(pieces[1]) : variablesPage());
    } else if (first == "trace") {
        answerText("200", tracePage());
    } else if (first == "memory_layer") {
        answerText("200", memoryPage());
    } else if (first == "font_cache") {
        saveGlyphCache("_font_cache/", getEngineCharset() == CHARSET_UTF8);
        answerText("200", "");
    } else {
        // Gets the whole path as received, because serveFile does the decoding.
        serveFile(path);
    }
}

void CDebugActor::onPost(const std::string& path, const char* body, uint32_t length)
{
    if (!isFromThisMachine()) {
        answerText("403", "403 Forbidden");
        return;
    }
    std::vector<std::string> pieces;
    splitString(path.substr(std::min<size_t>(1, path.size())), "/", pieces, getEngineCharset());
    if (pieces.empty() || pieces[0] != "lua") {
        answerText("200", "");
        return;
    }
    if (length == 0) {
        answerText("200", "Invalid POST body.");
        return;
    }
    // This copy of the pointer keeps the Lua host alive while the chunk runs.
    std::shared_ptr<CLua> lua = m_core ? m_core->lua : nullptr;
    if (!lua) {
        answerText("200", "");
        return;
    }
    // With no function named, the chunk alone runs.
    if (!lua->doString(std::string(body, length))) {
        // The chunk ran without error, so older error text is dropped before the named function is
        // called. A body that defines f, posted to "/lua/f", is thus run and f then called.
        lua->errorText.clear();
        if (pieces.size() > 1 && !pieces[1].empty())
            lua->callFunction(pieces[1]);
    }
    // Empty text tells the client that no error was recorded.
    answerText("200", lua->errorText);
}

} // namespace tolvane
