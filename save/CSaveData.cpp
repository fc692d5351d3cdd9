#include "save/CSaveData.h"

#include "core/CTolvane.h"
#include "core/CTolvaneVariables.h"
#include "foundation/CDynamicVariables.h"
#include "foundation/CSerializer.h"
#include "foundation/EngineCharset.h"
#include "graphics/CStage.h"
#include "shell/CTolvaneTouch.h"
#include "text/CBackLog.h"

namespace tolvane {

namespace {

// "サーバへの接続に失敗しました" in the engine charset.
std::string connectionFailedMessage()
{
    switch (getEngineCharset()) {
    case CHARSET_SHIFT_JIS:
        return "\x83\x54\x81\x5b\x83\x6f\x82\xd6\x82\xcc\x90\xda\x91\xb1\x82\xc9\x8e\xb8\x94\x73\x82\xb5\x82\xdc\x82"
               "\xb5\x82\xbd";
    case CHARSET_EUC_JP:
        return "\xa5\xb5\xa1\xbc\xa5\xd0\xa4\xd8\xa4\xce\xc0\xdc\xc2\xb3\xa4\xcb\xbc\xba\xc7\xd4\xa4\xb7\xa4\xde\xa4"
               "\xb7\xa4\xbf";
    default:
        return "サーバへの接続に失敗しました";
    }
}


// The ten mode handler blocks, saved under keys 40 to 49 in this order.
CScriptBlock CTolvane::* const MODE_HANDLERS[] = {
    &CTolvane::autoModeInHandler,    &CTolvane::autoModeOutHandler,  &CTolvane::commandSkipInHandler,
    &CTolvane::commandSkipOutHandler, &CTolvane::controlSkipInHandler, &CTolvane::controlSkipOutHandler,
    &CTolvane::hideInHandler,        &CTolvane::hideOutHandler,      &CTolvane::backlogInHandler,
    &CTolvane::backlogOutHandler,
};

// The Lua handler names with their keys.
const std::pair<std::string CTolvane::*, uint32_t> LUA_HANDLERS[] = {
    {&CTolvane::luaOnEnterFrame, 34}, {&CTolvane::luaOnClickWaitIn, 38}, {&CTolvane::luaOnClickWaitOut, 50},
    {&CTolvane::luaOnSave, 69},       {&CTolvane::luaOnLoad, 70},        {&CTolvane::luaOnInputEvent, 84},
    {&CTolvane::luaOnDebugSkipOut, 80},
};

// In a keyed archive every item carries its key; a sequential one takes
// them in the order written. A container's key sits at its count, and a
// read stops at the first element whose bytes are not all there.
void writeFlag(CSerializer& archive, bool value, uint32_t key)
{
    archive.writeByte(static_cast<uint8_t>(value ? 1 : 0), key);
}

void readFlag(CSerializer& archive, bool& value, uint32_t key)
{
    archive.readByte(value, key);
}

template <typename Container>
void writeStrings(CSerializer& archive, const Container& strings, uint32_t key)
{
    archive.writeInt32(static_cast<uint32_t>(strings.size()), key);
    for (const std::string& text : strings)
        archive.writeString(text);
}

template <typename Container>
void readStrings(CSerializer& archive, Container& strings, uint32_t key)
{
    uint32_t count = 0;
    if (archive.readInt32(count, key))
        return;
    strings.clear();
    for (uint32_t i = 0; i < count; ++i) {
        std::string text;
        if (archive.readString(text))
            break;
        strings.insert(strings.end(), std::move(text));
    }
}

template <typename T>
void writeObjectMap(CSerializer& archive, const std::map<std::string, T>& objects, uint32_t key)
{
    archive.writeInt32(static_cast<uint32_t>(objects.size()), key);
    for (const auto& [name, object] : objects)
        archive.writeObject(name, object);
}

template <typename T>
void readObjectMap(CSerializer& archive, std::map<std::string, T>& objects, uint32_t key)
{
    uint32_t count = 0;
    if (archive.readInt32(count, key))
        return;
    objects.clear();
    for (uint32_t i = 0; i < count; ++i) {
        std::string name;
        T object;
        if (archive.readObject(name, object))
            break;
        objects[name] = std::move(object);
    }
}

void writeKeyedBlocks(CSerializer& archive, const std::map<int, CScriptBlock>& blocks, uint32_t key)
{
    archive.writeInt32(static_cast<uint32_t>(blocks.size()), key);
    for (const auto& [number, block] : blocks) {
        archive.writeInt32(static_cast<int32_t>(number));
        archive.writeObject(block);
    }
}

void readKeyedBlocks(CSerializer& archive, std::map<int, CScriptBlock>& blocks, uint32_t key)
{
    uint32_t count = 0;
    if (archive.readInt32(count, key))
        return;
    blocks.clear();
    for (uint32_t i = 0; i < count; ++i) {
        int32_t number = 0;
        CScriptBlock block;
        if (archive.readInt32(number) || archive.readObject(block))
            break;
        blocks[number] = std::move(block);
    }
}

void writeBlockLists(CSerializer& archive, const CSaveData::BlockListMap& lists, uint32_t key)
{
    archive.writeInt32(static_cast<uint32_t>(lists.size()), key);
    for (const auto& [name, list] : lists) {
        archive.writeString(name);
        archive.writeInt32(static_cast<uint32_t>(list.size()));
        for (const CScriptBlock& block : list)
            archive.writeObject(block);
    }
}

void readBlockLists(CSerializer& archive, CSaveData::BlockListMap& lists, uint32_t key)
{
    uint32_t count = 0;
    if (archive.readInt32(count, key))
        return;
    lists.clear();
    for (uint32_t i = 0; i < count; ++i) {
        std::string name;
        uint32_t size = 0;
        if (archive.readString(name) || archive.readInt32(size))
            return;
        CSaveData::BlockList& list = lists[name];
        for (uint32_t j = 0; j < size; ++j) {
            CScriptBlock block;
            if (archive.readObject(block))
                return;
            list.push_back(std::move(block));
        }
    }
}

// The block the caret would run next, which the restore looks for.
void takePositionBlock(const CTolvane& core, CCaret& caret)
{
    const CScriptBlock* block = core.getBlock(caret.file, caret.index);
    caret.block = block ? *block : CScriptBlock();
}

// The file a block came from is not compared.
bool sameBlock(const CScriptBlock& a, const CScriptBlock& b)
{
    return a.getLine() == b.getLine() && a.getName() == b.getName() && a.getAttributes() == b.getAttributes();
}

} // namespace

CSaveData::CSaveData(CTolvane* core) : noSave(CDynamicVariables::getInstance()->getBool("ini.NoSave")), m_core(core)
{
}

void CSaveData::save(bool withBacklog, bool withGlobals, const std::string& file)
{
    m_calls.push_back({CCall::SAVE, file, withBacklog, withGlobals});
}

bool CSaveData::load(const std::string& file, bool saveGlobalsFirst)
{
    m_calls.push_back({CCall::LOAD, file, saveGlobalsFirst, false});
    if (saveGlobalsFirst)
        save(false, true, "");
    return true;
}

void CSaveData::saveState(CSerializer& archive, bool)
{
    CTolvane& core = *m_core;
    for (CCaret& caret : core.callStack)
        takePositionBlock(core, caret);
    takePositionBlock(core, core.caret);

    writeFlag(archive, core.autoModeAllowed, 1);
    writeFlag(archive, core.autoModeOn, 72);
    writeObjectMap(archive, core.autoModeIcons, 19);
    writeFlag(archive, core.skipAllowed, 2);
    writeFlag(archive, core.commandSkipOn, 73);
    writeFlag(archive, core.controlSkipOn, 74);
    writeStrings(archive, core.macroFiles, 36);
    writeFlag(archive, core.alreadyReadOn, 71);
    archive.writeObject(core.caret, 3);
    archive.writeInt32(static_cast<uint32_t>(core.callStack.size()), 4);
    for (const CCaret& caret : core.callStack)
        archive.writeObject(caret, 0);
    writeFlag(archive, core.rclickAllowed, 6);
    archive.writeString(core.rclickFile, 51);
    writeFlag(archive, core.inRclickRoutine, 7);
    archive.writeInt32(core.rclickDepth, 8);
    archive.writeInt32(core.autosaveMode, 5);
    archive.writeInt32(core.debugMode, 9);
    archive.writeInt32(core.debugLevel, 39);
    writeFlag(archive, core.stopByClick, 57);
    writeFlag(archive, core.stopByStop, 58);
    writeStrings(archive, core.syncSeChannels, 35);
    writeFlag(archive, core.skipUnread, 68);
    archive.writeString(core.avoidFile, 81);
    archive.writeInt32(core.avoidWindowButton, 82);
    archive.writeString(core.currentMessageLayer, 11);
    writeStrings(archive, core.messageLayerStack, 12);
    writeFlag(archive, core.hideAllowed, 15);
    writeStrings(archive, core.hideWindowLayers, 16);
    archive.writeString(core.backlogName, 62);
    writeFlag(archive, core.backlogWrite, 52);
    writeFlag(archive, core.backlogIncludeFont, 61);
    writeFlag(archive, core.backlogAllowed, 17);
    writeStrings(archive, core.backlogHideLayers, 37);
    writeObjectMap(archive, core.backlogIcons, 20);
    writeObjectMap(archive, core.glyphInfos, 18);
    archive.writeInt32(core.mouseAutoHideDelay, 79);
    writeKeyedBlocks(archive, core.pushKeyHandlers, 56);
    writeKeyedBlocks(archive, core.repeatKeyHandlers, 78);
    for (size_t i = 0; i < std::size(MODE_HANDLERS); ++i)
        archive.writeObject(core.*MODE_HANDLERS[i], static_cast<uint32_t>(40 + i));
    writeKeyedBlocks(archive, core.windowButtonHandlers, 83);
    archive.writeObject(core.defaultWindowButtonHandler, 77);
    archive.writeObject(core.dirChangeHandler, 33);
    for (const auto& [member, key] : LUA_HANDLERS)
        archive.writeString(core.*member, key);
    writeBlockLists(archive, pageRecords, 24);
    writeObjectMap(archive, pageProhibitBlocks, 66);
    writeObjectMap(archive, pendingProhibitBlocks, 67);
    writeObjectMap(archive, pageIndentBlocks, 75);
    writeObjectMap(archive, pendingIndentBlocks, 76);
    writeBlockLists(archive, layerBlocks, 26);
    writeObjectMap(archive, seBlocks, 53);
    writeFlag(archive, musicPlaying, 28);
    if (musicPlaying)
        archive.writeObject(musicBlock, 29);
    archive.writeObject(*core.keyConfig, 65);
    archive.writeObject(*core.variables, 30);
    std::vector<std::string> attached;
    for (const auto& [name, layer] : core.stage->messageLayers) {
        if (layer.attached)
            attached.push_back(name);
    }
    writeStrings(archive, attached, 64);
}

void CSaveData::loadState(CSerializer& archive)
{
    CTolvane& core = *m_core;
    core.initialize(true);

    readFlag(archive, core.autoModeAllowed, 1);
    readFlag(archive, core.autoModeOn, 72);
    readObjectMap(archive, core.autoModeIcons, 19);
    readFlag(archive, core.skipAllowed, 2);
    readFlag(archive, core.commandSkipOn, 73);
    readFlag(archive, core.controlSkipOn, 74);
    readStrings(archive, core.macroFiles, 36);
    readFlag(archive, core.alreadyReadOn, 71);
    CCaret caret = core.caret;
    archive.readObject(caret, 3);
    core.replaceCaret(std::move(caret));
    uint32_t count = 0;
    if (!archive.readInt32(count, 4)) {
        core.callStack.clear();
        // Each caret takes bytes of its own, so a forged count ends with the data.
        for (uint32_t i = 0; i < count; ++i) {
            CCaret saved;
            if (archive.readObject(saved, 0))
                break;
            core.callStack.push_back(std::move(saved));
        }
    }
    readFlag(archive, core.rclickAllowed, 6);
    archive.readString(core.rclickFile, 51);
    readFlag(archive, core.inRclickRoutine, 7);
    archive.readInt32(core.rclickDepth, 8);
    archive.readInt32(core.autosaveMode, 5);
    archive.readInt32(core.debugMode, 9);
    archive.readInt32(core.debugLevel, 39);
    readFlag(archive, core.stopByClick, 57);
    readFlag(archive, core.stopByStop, 58);
    readStrings(archive, core.syncSeChannels, 35);
    readFlag(archive, core.skipUnread, 68);
    archive.readString(core.avoidFile, 81);
    archive.readInt32(core.avoidWindowButton, 82);
    archive.readString(core.currentMessageLayer, 11);
    readStrings(archive, core.messageLayerStack, 12);
    readFlag(archive, core.hideAllowed, 15);
    readStrings(archive, core.hideWindowLayers, 16);
    archive.readString(core.backlogName, 62);
    readFlag(archive, core.backlogWrite, 52);
    readFlag(archive, core.backlogIncludeFont, 61);
    readFlag(archive, core.backlogAllowed, 17);
    readStrings(archive, core.backlogHideLayers, 37);
    readObjectMap(archive, core.backlogIcons, 20);
    readObjectMap(archive, core.glyphInfos, 18);
    archive.readInt32(core.mouseAutoHideDelay, 79);
    readKeyedBlocks(archive, core.pushKeyHandlers, 56);
    readKeyedBlocks(archive, core.repeatKeyHandlers, 78);
    for (size_t i = 0; i < std::size(MODE_HANDLERS); ++i)
        archive.readObject(core.*MODE_HANDLERS[i], static_cast<uint32_t>(40 + i));
    readKeyedBlocks(archive, core.windowButtonHandlers, 83);
    archive.readObject(core.defaultWindowButtonHandler, 77);
    archive.readObject(core.dirChangeHandler, 33);
    for (const auto& [member, key] : LUA_HANDLERS)
        archive.readString(core.*member, key);
    readBlockLists(archive, pageRecords, 24);
    readObjectMap(archive, pageProhibitBlocks, 66);
    readObjectMap(archive, pendingProhibitBlocks, 67);
    readObjectMap(archive, pageIndentBlocks, 75);
    readObjectMap(archive, pendingIndentBlocks, 76);
    readBlockLists(archive, layerBlocks, 26);
    readObjectMap(archive, seBlocks, 53);
    readFlag(archive, musicPlaying, 28);
    if (musicPlaying)
        archive.readObject(musicBlock, 29);

    core.keyConfig = core.services->createKeyConfig();
    archive.readObject(*core.keyConfig, 65);
    archive.readObject(*core.variables, 30);
    std::vector<std::string> attached;
    readStrings(archive, attached, 64);
    core.backlog = core.services->createBacklog(core.stage);

    for (CCaret& saved : core.callStack)
        repairPosition(saved);
    repairPosition(core.caret);

    // Replayed tags must not change the status while the state comes back.
    if (core.caret.status != CTolvane::STATUS_LOCKED) {
        core.caret.previousStatus = core.caret.status;
        core.caret.status = CTolvane::STATUS_LOCKED;
        core.touch->setUseTouchHold(false);
    }
    for (const std::string& name : attached)
        core.stage->changeMessageLayer(name, 1);
    core.leaveMode();
    core.setAutoMode(false, false);
    core.setCommandSkip(false, false);
    core.setControlSkip(false);
}

void CSaveData::repairPosition(CCaret& caret)
{
    CTolvane& core = *m_core;
    if (!caret.file.empty())
        core.loadScenario(caret.file);
    if (caret.block.getLine() <= 0)
        return;
    int32_t count = core.getBlockCount(caret.file);
    if (caret.index >= 0 && caret.index < count) {
        if (sameBlock(*core.getBlock(caret.file, caret.index), caret.block))
            return;
        for (int32_t i = 0; i < count; ++i) {
            if (sameBlock(*core.getBlock(caret.file, i), caret.block)) {
                core.log(1, "ロードデータを自己修復しました file:%s index:%d->%lu", caret.file.c_str(), caret.index,
                         static_cast<unsigned long>(i));
                caret.index = i;
                return;
            }
        }
    }
    core.log(1, "ロードデータの自己修復に失敗しました file:%s index:%d", caret.file.c_str(), caret.index);
}

std::string CSaveData::syncNetworkSave(const std::string&, const std::string&, const std::string&,
                                       const std::string&, const std::string&)
{
    return connectionFailedMessage();
}

void CSaveData::resetRecords()
{
    pageRecords.clear();
    pageFontStacks.clear();
    pageProhibitBlocks.clear();
    pendingProhibitBlocks.clear();
    pageIndentBlocks.clear();
    pendingIndentBlocks.clear();
    layerBlocks.clear();
    seBlocks.clear();
    musicPlaying = false;
    musicBlock = CScriptBlock();
}

} // namespace tolvane
