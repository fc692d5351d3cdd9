#include "core/CTolvane.h"

#include "core/CTolvaneHttp.h"
#include "core/script/CTolvaneVariables.h"
#include "foundation/CTolvanePackFile.h"
#include "foundation/EngineCharset.h"
#include "foundation/FilePaths.h"
#include "foundation/PackRegistry.h"
#include "platform/CFolderFileWriter.h"
#include "platform/FileSystem.h"
#include "platform/FolderPaths.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace tolvane {

namespace {

constexpr size_t COPY_CHUNK = 1048576;

// Names built from variables may hold player input or a server's answer:
// they must stay inside the game (or save) folder, so an absolute name or a
// ".." step is refused. ':' aliases stay allowed, they name engine folders.
bool leavesFolder(const std::string& path)
{
    if (path.empty())
        return false;
    if (path[0] == '/' || path[0] == '\\')
        return true;
    if (path.size() >= 2 && path[1] == ':' &&
        ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z')))
        return true;
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find_first_of("/\\", start);
        if (end == std::string::npos)
            end = path.size();
        if (path.compare(start, end - start, "..") == 0)
            return true;
        start = end + 1;
    }
    return false;
}

bool hasLineBreak(const std::string& text)
{
    return text.find_first_of("\r\n") != std::string::npos;
}

} // namespace

void CTolvane::tagFile(CScriptBlock& block, bool)
{
    const std::string& command = block.getAttribute("command");
    if (command == "copy") {
        const std::string& sourceName = block.getAttribute("src");
        const std::string& targetName = block.getAttribute("dst");
        // A loose file is read only when no link on its way leads out of
        // the game folder; without one the pack archives are looked in.
        int looseSource = -1;
        bool refused = leavesFolder(sourceName);
        if (!refused && !sourceName.starts_with(':')) {
            looseSource = openInFolderForReading("", toNativePath(sourceName, charsetIsUtf8));
            refused = looseSource < 0 && errno == ELOOP;
        }
        CTolvanePackFile source;
        if (refused || (looseSource < 0 && source.open(sourceName))) {
            reportTagError(1, block, "ファイルが見つかりません。");
            return;
        }
        // The copy goes to a file beside the target and replaces it only
        // when whole: a failed copy keeps the old file.
        CFolderFileWriter target;
        if (leavesFolder(targetName) || target.open("", toNativePath(targetName, charsetIsUtf8))) {
            closeDescriptor(looseSource);
            reportTagError(1, block, "書き込み先ファイルが作成できません。");
            return;
        }
        int64_t remaining = looseSource >= 0 ? getDescriptorSize(looseSource) : source.getSize();
        bool failed = remaining < 0;
        std::vector<char> buffer(COPY_CHUNK);
        int64_t offset = 0;
        while (!failed && remaining > 0) {
            size_t chunk = static_cast<size_t>(std::min<int64_t>(remaining, COPY_CHUNK));
            const size_t got = looseSource >= 0 ? readAt(looseSource, buffer.data(), chunk, offset)
                                                : source.read(buffer.data(), chunk);
            // A file cut short, or a full disk, is no copy.
            if (got != chunk || target.write(buffer.data(), chunk))
                failed = true;
            remaining -= static_cast<int64_t>(chunk);
            offset += static_cast<int64_t>(chunk);
        }
        closeDescriptor(looseSource);
        source.close();
        if (failed || target.commit())
            reportTagError(1, block, "ファイルのコピーに失敗しました。");
    } else if (command == "delete") {
        const std::string& targetName = block.getAttribute("target");
        if (!leavesFolder(targetName)) {
            const std::string native = toNativePath(targetName, charsetIsUtf8);
            // A link is never deleted through, nor one on the way.
            if (findInFolder("", native) == FolderEntry::FOUND)
                deleteInFolder("", native);
        }
    } else if (command == "clear_cache") {
        std::lock_guard<std::recursive_mutex> lock(getPackRegistryMutex());
        clearPackCache();
    }
}

void CTolvane::tagHttpget(CScriptBlock& block, bool)
{
    if (debugSkipTarget != 0)
        return;
    std::shared_ptr<CTolvaneHttp> client = httpClient;
    // One request at a time: a second one while the first runs would make
    // the HTTP wait its own previous status and never end.
    if (!client || client->getSocket() || caret.status == STATUS_HTTP)
        return;
    // A line break in a header would let the text write headers or a
    // request of its own.
    for (int pair = 0;; ++pair) {
        std::string key = "header_key" + std::to_string(pair);
        std::string value = "header_value" + std::to_string(pair);
        if (!block.hasAttribute(key) || !block.hasAttribute(value))
            break;
        for (const std::string& name : {key, value}) {
            if (hasLineBreak(block.getAttribute(name))) {
                reportTagError(1, block, "%sパラメータに改行は使えません。", name.c_str());
                return;
            }
        }
    }
    if (leavesFolder(block.getAttribute("filename"))) {
        reportTagError(1, block, "書き込み先ファイルが作成できません。");
        return;
    }
    if (block.getName() == "httppost") {
        for (int field = 0;; ++field) {
            std::string number = std::to_string(field);
            if (!block.hasAttribute("key" + number))
                break;
            std::string file = "file" + number;
            if (!block.hasAttribute("value" + number) && leavesFolder(block.getAttribute(file))) {
                reportTagError(1, block, "%sパラメータで指定されたファイルが見つかりません。", file.c_str());
                return;
            }
        }
    }
    setStatus(STATUS_HTTP);
    variables->setInt("s.http.cancel", 0);
    // Not taken: the next poll finds no request and leaves the wait.
    client->request(block);
}

} // namespace tolvane
