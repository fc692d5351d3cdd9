#include "core/CTolvane.h"

#include "core/script/CTolvaneVariables.h"
#include "lua/CLua.h"

#include <cstring>
#include <string_view>
#include <utility>
#include <vector>

namespace tolvane {

namespace {

const std::string SCENARIO_EXTENSION = ".iet";

// Reads the little-endian fields of a binary scenario. Nothing is taken
// unless all of its bytes are there.
class CBinaryReader {
public:
    CBinaryReader(const uint8_t* data, size_t size) : m_position(data), m_end(data + size) {}

    bool readU32(uint32_t& value)
    {
        if (remaining() < 4)
            return false;
        value = static_cast<uint32_t>(m_position[0]) | static_cast<uint32_t>(m_position[1]) << 8 |
                static_cast<uint32_t>(m_position[2]) << 16 | static_cast<uint32_t>(m_position[3]) << 24;
        m_position += 4;
        return true;
    }

    // A length, then that many bytes and a zero byte; the text ends at its
    // first zero byte. False when the length or the bytes are not all there,
    // so a forged length never makes anything larger than the file.
    bool readText(std::string& text)
    {
        uint32_t length = 0;
        if (!readU32(length) || remaining() <= length)
            return false;
        const char* bytes = reinterpret_cast<const char*>(m_position);
        text.assign(bytes, strnlen(bytes, length));
        m_position += static_cast<size_t>(length) + 1;
        return true;
    }

private:
    size_t remaining() const { return static_cast<size_t>(m_end - m_position); }

    const uint8_t* m_position;
    const uint8_t* m_end;
};

enum : uint32_t { ENTRY_BLOCK = 0, ENTRY_LABEL = 1 };

// One block entry after its name; false when the data ended inside it (the
// block then holds what was complete).
bool readBlockFields(CBinaryReader& reader, CScriptBlock& block)
{
    uint32_t line = 0;
    uint32_t count = 0;
    if (!reader.readU32(line))
        return false;
    block.setLine(static_cast<int32_t>(line));
    if (!reader.readU32(count))
        return false;
    for (uint32_t i = 0; i < count; ++i) {
        std::string key;
        std::string value;
        if (!reader.readText(key) || !reader.readText(value))
            return false;
        block.getAttributes()[key] = std::move(value);
    }
    return true;
}

} // namespace

bool CTolvane::isBinaryScenario(const std::string& data)
{
    // The loader's buffer ends with a zero byte, which a four-byte file
    // shows as its fifth.
    return data.size() >= 4 && data.compare(0, 3, "TSB") == 0 && (data.size() == 4 || data[4] == '\0');
}

void CTolvane::readBinaryScenario(const uint8_t* data, size_t size, ScenarioBlocks& blocks, LabelMap& labels)
{
    if (size < 5)
        return;
    CBinaryReader reader(data + 5, size - 5);
    uint32_t count = 0;
    reader.readU32(count);
    // One block's storage for every entry, packed as each ends.
    CScriptBlock block;
    // Every entry takes at least nine bytes, so the count cannot outrun the data.
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t type = 0;
        std::string text;
        if (!reader.readU32(type) || !reader.readText(text))
            return;
        if (type == ENTRY_LABEL) {
            labels[text] = static_cast<int32_t>(blocks.size());
        } else if (type == ENTRY_BLOCK) {
            block.setName(std::move(text));
            block.setLine(0);
            block.getAttributes().clear();
            bool complete = readBlockFields(reader, block);
            blocks.append(block);
            if (!complete)
                return;
        }
    }
}

bool CTolvane::loadScenario(std::string& name)
{
    if (scenarioCache.count(name))
        return false;
    if (scenarioCache.count(name + SCENARIO_EXTENSION)) {
        name += SCENARIO_EXTENSION;
        return false;
    }
    // A Lua block of a file that loads the same file again would recurse
    // without end: the inner load fails instead.
    if (m_loading.count(name) || m_loading.count(name + SCENARIO_EXTENSION)) {
        log(1, "%s: 読み込み中のスクリプトは、その読み込みの途中で読み込めません", name.c_str());
        return true;
    }
    std::string data;
    std::string resolved = name;
    if (services->readGameFile(resolved, data)) {
        resolved = name + SCENARIO_EXTENSION;
        if (services->readGameFile(resolved, data))
            return true;
    }
    name = resolved;

    ScenarioBlocks blocks;
    LabelMap labels;
    std::vector<std::string> messages;
    if (isBinaryScenario(data))
        readBinaryScenario(reinterpret_cast<const uint8_t*>(data.data()), data.size(), blocks, labels);
    else
        services->parseScenario(data, charsetIsUtf8, blocks, labels, messages);

    m_loading.insert(name);
    CScriptBlock block;
    for (size_t i = 0; i < blocks.size(); ++i) {
        if (blocks.getName(i) != "lua")
            continue;
        blocks.read(i, block);
        if (lua->doString(block.getAttribute("script")))
            log(1, "%s(%d): [Lua] %s", name.c_str(), block.getLine(), lua->errorText.c_str());
        // Run once: the code is neither kept nor saved.
        block.setAttribute("script", "");
        blocks.replace(i, block);
    }
    m_loading.erase(name);

    scenarioCache[name] = std::move(blocks);
    labelTable[name] = std::move(labels);
    for (const std::string& message : messages)
        log(1, "%s%s", name.c_str(), message.c_str());
    return false;
}

const CTolvane::ScenarioBlocks* CTolvane::findScenario(const std::string& file) const
{
    // The runner asks for the same file block after block.
    if (!m_lastScenario || m_lastScenarioClears != m_scenarioClears || m_lastScenarioName != file) {
        auto it = scenarioCache.find(file);
        if (it == scenarioCache.end())
            return nullptr;
        m_lastScenario = &it->second;
        m_lastScenarioName = file;
        m_lastScenarioClears = m_scenarioClears;
    }
    return m_lastScenario;
}

const CScriptBlock* CTolvane::getBlock(const std::string& file, int32_t index) const
{
    const ScenarioBlocks* blocks = findScenario(file);
    if (!blocks || index < 0 || static_cast<size_t>(index) >= blocks->size())
        return nullptr;
    // The blocks are packed: each answer is made in the next of a few slots,
    // so that one lasts while its caller asks for a few more.
    CScriptBlock& slot = m_madeBlocks[m_nextMadeBlock];
    m_nextMadeBlock = (m_nextMadeBlock + 1) % m_madeBlocks.size();
    blocks->read(static_cast<size_t>(index), slot);
    return &slot;
}

int32_t CTolvane::getBlockCount(const std::string& file) const
{
    auto it = scenarioCache.find(file);
    return it == scenarioCache.end() ? 0 : static_cast<int32_t>(it->second.size());
}

bool CTolvane::markRead(std::string file, int32_t index, const std::string& blockName)
{
    if (!alreadyReadOn || std::string_view(blockName) == std::string_view("alreadyread"))
        return false;
    if (!readMarks[file].count(index)) {
        if (!skipUnread) {
            uint32_t generation = caretGeneration;
            setCommandSkip(false, false);
            // The skip's out handler may have moved the caret away; the
            // block was not run, so it is not marked either.
            if (caret.file.empty() || caretGeneration != generation)
                return true;
        }
        // Looked up again: the handler may have replaced the marks.
        readMarks[file].insert(index);
        if (lastBlockWasRead) {
            variables->setInt("s.status.alreadyread", 0);
            lastBlockWasRead = false;
        }
    } else if (!lastBlockWasRead) {
        variables->setInt("s.status.alreadyread", 1);
        lastBlockWasRead = true;
    }
    return false;
}

void CTolvane::reloadScenarios(bool withDialog)
{
    scenarioCache.clear();
    ++m_scenarioClears;
    // The names first: the Lua blocks of a file run while it loads, and
    // they may move the caret or the call stack.
    std::vector<std::string> files;
    for (const CCaret& saved : callStack) {
        if (!saved.file.empty())
            files.push_back(saved.file);
    }
    if (!caret.file.empty())
        files.push_back(caret.file);
    for (std::string& name : files)
        loadScenario(name);
    if (!withDialog)
        return;
    services->showMessageBox(window, "デバッグ",
                             "読み込み済みのスクリプトを全て破棄し、\n現在のスクリプトを再読み込みしました。\n"
                             "スクリプトを編集した場合は、\n実行位置がずれることによって、\n"
                             "異常な動作になることがあります。");
}

} // namespace tolvane
