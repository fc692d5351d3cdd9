// What each kind of save file holds, when it is written, and the Lua
// handlers "onSave" and "onLoad".

#include "save/CSaveData.h"

#include "core/CTolvane.h"
#include "core/script/CTolvaneVariables.h"
#include "foundation/CSerializer.h"
#include "lua/CLua.h"

#include <memory>

namespace tolvane {

namespace {

constexpr uint8_t KIND_SLOT = 'S';
constexpr uint8_t KIND_GLOBAL = 'G';
constexpr uint8_t KIND_SYSTEM = 'X';

// "saveg.dat" key 1: per file its name and the indexes of its read blocks.
void writeReadMarks(CSerializer& archive, const std::map<std::string, std::unordered_set<int32_t>>& marks)
{
    if (!archive.isSequential())
        archive.saveKey(1, false);
    archive.writeInt32(static_cast<uint32_t>(marks.size()));
    for (const auto& [file, indexes] : marks) {
        archive.writeString(file);
        archive.writeInt32(static_cast<uint32_t>(indexes.size()));
        for (int32_t index : indexes)
            archive.writeInt32(index);
    }
}

// Counts are claims: the reading stops where the data ends.
void readReadMarks(CSerializer& archive, std::map<std::string, std::unordered_set<int32_t>>& marks)
{
    if (!archive.isSequential() && archive.seekKey(1, false))
        return;
    marks.clear();
    uint32_t files = 0;
    if (archive.readInt32(files))
        return;
    for (uint32_t i = 0; i < files; ++i) {
        std::string file;
        uint32_t count = 0;
        if (archive.readString(file) || archive.readInt32(count))
            return;
        std::unordered_set<int32_t>& indexes = marks[file];
        for (uint32_t j = 0; j < count; ++j) {
            int32_t index = 0;
            if (archive.readInt32(index))
                return;
            indexes.insert(index);
        }
    }
}

} // namespace

void CSaveData::callLuaHandler(std::string& name, const char* what, const std::string& file)
{
    if (name.empty())
        return;
    const std::string called = name;
    std::shared_ptr<CLua> host = m_core->lua;
    if (host->callFunction(called, {{"file", file}})) {
        m_core->log(1, "[Lua] %s %s: %s", what, called.c_str(), host->errorText.c_str());
        // The handler may have named another one while it ran.
        if (name == called)
            name.clear();
    }
}

void CSaveData::save(bool withBacklog, bool withGlobals, const std::string& file)
{
    CTolvane& core = *m_core;
    const bool dirty = core.variables->isGlobalChanged();
    if (file.empty() && !withGlobals && !dirty)
        return;
    if (!file.empty()) {
        callLuaHandler(core.luaOnSave, "onSave", file);
        CSerializer archive(slotBlockSize);
        saveState(archive, withBacklog);
        writeFile(archive, KIND_SLOT, slotBlockSize, file);
    }
    if (withGlobals || dirty) {
        CSerializer global(globalBlockSize);
        writeReadMarks(global, core.readMarks);
        core.variables->writePrefixed(global, 2, "g.");
        // A global save that did not reach the disk is tried again at the
        // next chance, else the change would be lost.
        if (!writeFile(global, KIND_GLOBAL, globalBlockSize, "saveg.dat"))
            core.variables->setGlobalChanged(false);
        CSerializer system(systemBlockSize);
        core.variables->writePrefixed(system, 1, "s.");
        writeFile(system, KIND_SYSTEM, systemBlockSize, "system.dat");
    }
}

bool CSaveData::load(const std::string& file, bool saveGlobalsFirst)
{
    if (saveGlobalsFirst)
        save(false, true, "");
    CTolvane& core = *m_core;
    uint8_t kind = 0;
    uint32_t version = 0;
    {
        CSerializer archive;
        if (readFile(file, archive, kind, version))
            return true;
        loadedVersion = static_cast<int32_t>(version);
        switch (kind) {
        case KIND_GLOBAL:
            readReadMarks(archive, core.readMarks);
            core.variables->readPrefixed(archive, 2);
            break;
        case KIND_SLOT:
            m_restoringFileVersion = loadedVersion;
            loadState(archive);
            m_restoringFileVersion = 0;
            break;
        case KIND_SYSTEM:
            core.variables->readPrefixed(archive, 1);
            break;
        default:
            break;
        }
    }
    callLuaHandler(core.luaOnLoad, "onLoad", file);
    return false;
}

} // namespace tolvane
