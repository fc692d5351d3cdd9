// The play state: the items written in their order, and the restore with
// its replay of the records.

#include "save/CSaveData.h"

#include "core/CTolvane.h"
#include "core/CTolvaneRunState.h"
#include "core/script/CTolvaneVariables.h"
#include "foundation/CSerializer.h"
#include "foundation/EngineCharset.h"
#include "graphics/CLayerSet.h"
#include "graphics/CStage.h"
#include "graphics/CTolvaneLayer.h"
#include "shell/CTolvaneTouch.h"
#include "text/CBackLog.h"
#include "text/CLinkableTextLayer.h"

#include <any>
#include <cstdlib>
#include <type_traits>

namespace tolvane {

namespace {

// The two directions of the play state. One list of items (transferState)
// drives both, so the order a sequential archive relies on always agrees.
// In a keyed archive every item carries its key; a container's key sits at
// its count.
class CStateWriter {
public:
    explicit CStateWriter(CSerializer& archive) : m_archive(archive) {}

    // Takes a plain reference although nothing is changed, so that transferState can make the same
    // call on the writer and the reader.
    void flag(bool& value, uint32_t key) { m_archive.writeByte(static_cast<uint8_t>(value ? 1 : 0), key); }
    void number(int32_t& value, uint32_t key) { m_archive.writeInt32(value, key); }
    void text(std::string& value, uint32_t key) { m_archive.writeString(value, key); }
    void object(ISerializable& value, uint32_t key) { m_archive.writeObject(value, key); }

    template <typename Container>
    void strings(Container& strings, uint32_t key)
    {
        // The elements follow the count without keys of their own: three names under key 64 become
        // the count 3 and then three strings. They can therefore be read back only in sequence.
        m_archive.writeInt32(static_cast<uint32_t>(strings.size()), key);
        for (const std::string& text : strings)
            m_archive.writeString(text);
    }

    template <typename Container>
    void objects(Container& objects, uint32_t key)
    {
        m_archive.writeInt32(static_cast<uint32_t>(objects.size()), key);
        // Overload resolution picks the layout by element type. A new container type needs a
        // writeElement here and a matching readElement in the reader.
        for (auto& element : objects)
            writeElement(element);
    }

private:
    void writeElement(CCaret& caret) { m_archive.writeObject(caret); }
    // Serves maps from a name to a serializable value. Where the value is itself a list, the plain
    // overloads below are preferred over this template.
    template <typename T>
    void writeElement(std::pair<const std::string, T>& entry)
    {
        m_archive.writeObject(entry.first, entry.second);
    }
    void writeElement(std::pair<const int, CScriptBlock>& entry)
    {
        m_archive.writeInt32(static_cast<int32_t>(entry.first));
        m_archive.writeObject(entry.second);
    }
    void writeElement(std::pair<const std::string, CSaveData::BlockList>& entry)
    {
        // Nested layout: the name, the inner count, then the inner elements. The reader follows
        // the same steps and passes the same key 0.
        m_archive.writeString(entry.first);
        objects(entry.second, 0);
    }
    void writeElement(std::pair<const std::string, std::deque<CFontProperty>>& entry)
    {
        m_archive.writeString(entry.first);
        objects(entry.second, 0);
    }
    void writeElement(std::pair<const std::string, CTextLayer::TweenList>& entry)
    {
        m_archive.writeString(entry.first);
        m_archive.writeInt32(static_cast<uint32_t>(entry.second.size()));
        // The any holds a pointer to the record, not a copy; the reader hands over a pointer of
        // the same type.
        for (CTextLayer::CTweenInfo& info : entry.second)
            m_archive.writeAny(std::any(&info));
    }
    void writeElement(CScriptBlock& block) { m_archive.writeObject(block); }
    void writeElement(CFontProperty& font) { m_archive.writeObject(font); }

    CSerializer& m_archive;
};

// Reads what the writer wrote; an absent item keeps its value, containers
// are emptied when found, and a read stops at the first element whose bytes
// are not all there (so forged counts end with the data).
class CStateReader {
public:
    explicit CStateReader(CSerializer& archive) : m_archive(archive) {}

    // The read results of these four are not looked at. A missing item simply keeps the value it
    // had before, which is why loadState resets the core first.
    void flag(bool& value, uint32_t key) { m_archive.readByte(value, key); }
    void number(int32_t& value, uint32_t key) { m_archive.readInt32(value, key); }
    void text(std::string& value, uint32_t key) { m_archive.readString(value, key); }
    void object(ISerializable& value, uint32_t key) { m_archive.readObject(value, key); }

    template <typename Container>
    void strings(Container& strings, uint32_t key)
    {
        uint32_t count = 0;
        if (m_archive.readInt32(count, key))
            return;
        // Cleared only after the count was found, so a save without this item leaves the container
        // alone.
        strings.clear();
        for (uint32_t i = 0; i < count; ++i) {
            std::string text;
            if (m_archive.readString(text))
                break;
            // Inserting at the end compiles for sequences and for sets alike, so one template
            // serves both.
            strings.insert(strings.end(), std::move(text));
        }
    }

    // Returns true when the data ran out. A nested call passes this on, so the outer list stops
    // too instead of reading on from a wrong position.
    template <typename Container>
    bool objects(Container& objects, uint32_t key)
    {
        uint32_t count = 0;
        if (m_archive.readInt32(count, key))
            return true;
        objects.clear();
        for (uint32_t i = 0; i < count; ++i) {
            if (readElement(objects))
                return true;
        }
        return false;
    }

private:
    bool readElement(std::deque<CCaret>& carets)
    {
        // Read into a local first, so an element that is cut short is not added to the list.
        CCaret caret;
        if (m_archive.readObject(caret))
            return true;
        carets.push_back(std::move(caret));
        return false;
    }
    bool readElement(CSaveData::BlockList& blocks)
    {
        CScriptBlock block;
        if (m_archive.readObject(block))
            return true;
        blocks.push_back(std::move(block));
        return false;
    }
    template <typename T>
    bool readElement(std::map<std::string, T>& map)
    {
        std::string name;
        T value;
        if (m_archive.readObject(name, value))
            return true;
        // If a name occurs twice, the later value replaces the earlier one.
        map[name] = std::move(value);
        return false;
    }
    bool readElement(std::map<int, CScriptBlock>& map)
    {
        int32_t number = 0;
        CScriptBlock block;
        // The left side is evaluated first, which matches the order of the writer: the number,
        // then the block.
        if (m_archive.readInt32(number) || m_archive.readObject(block))
            return true;
        map[number] = std::move(block);
        return false;
    }
    bool readElement(CSaveData::BlockListMap& map)
    {
        std::string name;
        if (m_archive.readString(name))
            return true;
        // The entry is made before its list is read, so a list that is cut short keeps the
        // elements read so far. A repeated name starts again from an empty list, since objects()
        // clears it.
        return objects(map[name], 0);
    }
    bool readElement(std::deque<CFontProperty>& fonts)
    {
        CFontProperty font;
        if (m_archive.readObject(font))
            return true;
        fonts.push_back(std::move(font));
        return false;
    }
    bool readElement(std::map<std::string, std::deque<CFontProperty>>& map)
    {
        std::string name;
        if (m_archive.readString(name))
            return true;
        return objects(map[name], 0);
    }
    // The records go through the archive's extensions, which empty the
    // value when a record is not there.
    bool readElement(std::map<std::string, CTextLayer::TweenList>& map)
    {
        std::string name;
        uint32_t count = 0;
        if (m_archive.readString(name) || m_archive.readInt32(count))
            return true;
        CTextLayer::TweenList& tweens = map[name];
        // The name may have occurred before in this map; without the clear its tweens would pile
        // up.
        tweens.clear();
        for (uint32_t i = 0; i < count; ++i) {
            CTextLayer::CTweenInfo info;
            // The archive fills info through this pointer, and push_back then copies the finished
            // record.
            std::any value(&info);
            if (m_archive.readAny(value) || !value.has_value())
                return true;
            tweens.push_back(info);
        }
        return false;
    }

    CSerializer& m_archive;
};

// The saved items of the core's run state (CTolvaneRunState.h), each
// handed to one direction of the play state by its type.
template <typename Io>
class CRunStateItems {
public:
    // walkRunState calls the methods below for the items of the run state. They forward the ones
    // with a key to the writer or reader and ignore the default or reset arguments, which play no
    // part in saving.
    explicit CRunStateItems(Io& io) : m_io(io) {}

    // The type_identity_t keeps the last argument out of deduction: T comes from the member alone,
    // so the default may be written in another type that converts to it.
    template <typename T>
    void item(T& member, uint32_t key, const std::type_identity_t<T>&)
    {
        transfer(member, key);
    }
    // Chosen when the key is the NotSaved marker. Nothing is written or read, so such an item
    // takes no place in a sequential archive.
    template <typename T>
    void item(T&, CTolvane::NotSaved, const std::type_identity_t<T>&)
    {
    }
    template <typename T>
    void kept(T& member, uint32_t key)
    {
        transfer(member, key);
    }
    void setting(int32_t& member, uint32_t key, const char*) { transfer(member, key); }
    template <typename T, typename Reset>
    void custom(T& member, uint32_t key, Reset&&)
    {
        transfer(member, key);
    }
    template <typename T, typename Reset>
    void custom(T&, CTolvane::NotSaved, Reset&&)
    {
    }

private:
    void transfer(bool& value, uint32_t key) { m_io.flag(value, key); }
    void transfer(int32_t& value, uint32_t key) { m_io.number(value, key); }
    void transfer(std::string& value, uint32_t key) { m_io.text(value, key); }
    void transfer(ISerializable& value, uint32_t key) { m_io.object(value, key); }
    // Without this constraint the template would be a closer match than the conversion to
    // ISerializable&, and a serializable class would be treated as a container.
    template <typename Container>
        requires(!std::is_base_of_v<ISerializable, Container>)
    void transfer(Container& container, uint32_t key)
    {
        if constexpr (std::is_same_v<typename Container::value_type, std::string>)
            m_io.strings(container, key);
        else
            m_io.objects(container, key);
    }

    Io& m_io;
};


// The block the caret would run next, which the restore looks for.
void takePositionBlock(const CTolvane& core, CCaret& caret)
{
    // The block is stored beside the index, so that repairPosition can find the place again when
    // the scenario's blocks have shifted. A position without a block gets an empty one.
    const CScriptBlock* block = core.getBlock(caret.file, caret.index);
    caret.block = block ? *block : CScriptBlock();
}

// The file a block came from is not compared.
bool sameBlock(const CScriptBlock& a, const CScriptBlock& b)
{
    return a.getLine() == b.getLine() && a.getName() == b.getName() && a.getAttributes() == b.getAttributes();
}

// Saves older than the version that stored the multiply colour as given
// wrote "no multiply" as 0: read as hexadecimal, 0 means white.
void repairColorMultiply(CSaveData::BlockListMap& layerBlocks)
{
    for (auto& [layer, blocks] : layerBlocks) {
        for (CScriptBlock& block : blocks) {
            if ((block.getName() != "lyprop" && block.getName() != "anime") || !block.hasAttribute("colormultiply"))
                continue;
            // Zero in any spelling is caught, so "0", "000000" and "0x0" become "FFFFFF", while
            // "FF0000" stays. Text without a leading hexadecimal number also gives 0.
            if (std::strtoul(block.getAttribute("colormultiply").c_str(), nullptr, 16) == 0)
                block.setAttribute("colormultiply", "FFFFFF");
        }
    }
}

const CTextLayer::TweenList& tweensOf(const CTolvane::TextTweenMap& tweens, const std::string& layer)
{
    // Static, so that the returned reference stays valid. The lookup uses find and adds no entry
    // for a layer without tweens.
    static const CTextLayer::TweenList none;
    auto found = tweens.find(layer);
    return found == tweens.end() ? none : found->second;
}

bool buildsLayer(const CScriptBlock& block)
{
    // These tags run in the first pass of the layer replay, ahead of the rest.
    const std::string& name = block.getName();
    return name == "lyc" || name == "anime" || name == "video";
}

} // namespace

template <typename Io>
void CSaveData::transferState(Io& io)
{
    // A sequential archive depends on the order of the calls below and a keyed one on the numbers.
    // Moving a line or changing a key therefore breaks the reading of saves already written.
    CRunStateItems<Io> items(io);
    m_core->walkRunState(items);
    io.objects(pageRecords, 24);
    io.objects(pageFontStacks, 25);
    io.objects(pageProhibitBlocks, 66);
    io.objects(pendingProhibitBlocks, 67);
    io.objects(pageIndentBlocks, 75);
    io.objects(pendingIndentBlocks, 76);
    io.objects(layerBlocks, 26);
    io.objects(seBlocks, 53);
    io.flag(musicPlaying, 28);
    // When reading, the flag has just been loaded, so it tells whether a block follows. A save
    // made without music has no key 29, and in a sequential one the next item follows directly.
    if (musicPlaying)
        io.object(musicBlock, 29);
}

// Kept apart from transferState because loadState has work to do between the two: it replaces the
// caret and creates the key configuration that is read into here.
template <typename Io>
void CSaveData::transferSettings(Io& io, std::vector<std::string>& attachedLayers)
{
    io.object(*m_core->keyConfig, 65);
    io.object(*m_core->variables, 30);
    io.strings(attachedLayers, 64);
}

void CSaveData::saveState(CSerializer& archive, bool withBacklog)
{
    CTolvane& core = *m_core;
    // Must come before transferState, which writes the carets together with these blocks.
    for (CCaret& caret : core.callStack)
        takePositionBlock(core, caret);
    takePositionBlock(core, core.caret);
    std::vector<std::string> attached;
    for (const auto& [name, layer] : core.stage->messageLayers) {
        if (layer.attached)
            attached.push_back(name);
    }
    CStateWriter writer(archive);
    transferState(writer);
    transferSettings(writer, attached);
    // Written last because no flag tells whether it is there. In a sequential archive the reader
    // finds out by reaching the end of the data.
    if (withBacklog && core.backlog)
        archive.writeObject(*core.backlog, 31);
}

void CSaveData::loadState(CSerializer& archive)
{
    CTolvane& core = *m_core;
    // Resets the core before the reading, since items missing from the save keep whatever value
    // they find.
    core.initialize(true);
    CStateReader reader(archive);
    transferState(reader);
    // A context of its own, so that callbacks armed before the load do nothing.
    core.replaceCaret(CCaret(core.caret));
    // The new object has to be in place before transferSettings reads into it. Settings that the
    // save lacks keep the values of the fresh object.
    core.keyConfig = core.services->createKeyConfig();
    std::vector<std::string> attached;
    transferSettings(reader, attached);
    core.backlog = core.services->createBacklog(core.stage);
    core.backlog->voicePlayer = core.voicePlayer();
    // A save without it (key 31 absent, or a sequential one that ends
    // here) leaves the fresh backlog empty.
    archive.readObject(*core.backlog, 31);

    // Scenario names come from the save: one that leaves the game folder
    // is not opened.
    const int charset = getEngineCharset();
    auto checkFile = [&](CCaret& caret) {
        if (!caret.file.empty() && isRefusedName(caret.file, charset)) {
            core.log(1, "ロードデータのファイル名が不正です file:%s", caret.file.c_str());
            caret.file.clear();
            caret.block = CScriptBlock();
        }
        // Tested again, not as an else branch, because the name may just have been cleared.
        if (!caret.file.empty())
            core.loadScenario(caret.file);
    };
    for (CCaret& saved : core.callStack)
        checkFile(saved);
    checkFile(core.caret);
    // A second loop, after all the scenarios have been loaded: repairPosition counts and compares
    // the blocks of the loaded file.
    for (CCaret& saved : core.callStack)
        repairPosition(saved);
    repairPosition(core.caret);

    // Replayed tags must not change the status while the state comes back.
    if (core.caret.status != CTolvane::STATUS_LOCKED) {
        // Skipped when the saved status is already the locked one; otherwise the saved
        // previousStatus would be overwritten with STATUS_LOCKED.
        core.caret.previousStatus = core.caret.status;
        core.caret.status = CTolvane::STATUS_LOCKED;
        core.touch->setUseTouchHold(false);
    }
    replayRecords(attached);
    core.leaveMode();
    // Switched off after the replay, so that neither the restored state nor a replayed tag leaves
    // auto or skip mode running.
    core.setAutoMode(false, false);
    core.setCommandSkip(false, false);
    core.setControlSkip(false);
}

void CSaveData::replay(const CScriptBlock& block)
{
    CTolvane& core = *m_core;
    // The blocks come from the save file, so a named tag runs only if it is among recordingTags.
    // Others are logged and passed over, and the replay goes on with the next block. A block
    // without a name is let through.
    if (!block.getName().empty() && !core.recordingTags.count(block.getName())) {
        core.log(1, "ロードデータの再実行できないタグを無視しました tag:%s", block.getName().c_str());
        return;
    }
    core.executeTag(true, block);
}

void CSaveData::replayRecords(const std::vector<std::string>& attachedLayers)
{
    CTolvane& core = *m_core;
    CStage& stage = *core.stage;
    for (const std::string& name : attachedLayers)
        stage.changeMessageLayer(name, 1);

    // The font in force on each page is the top of the stack it began with;
    // the page's own font tags come back with its record.
    core.fontStacks.clear();
    for (const auto& [name, fonts] : pageFontStacks) {
        // Copied even when empty, so the layer keeps its entry. The test that follows is needed
        // because back() on an empty deque is undefined.
        core.fontStacks[name] = fonts;
        if (fonts.empty())
            continue;
        stage.changeMessageLayer(name, 0);
        if (stage.currentMessageLayer)
            stage.currentMessageLayer->getProperty().assign(fonts.back());
    }
    for (const BlockMap* carried : {&pageProhibitBlocks, &pageIndentBlocks}) {
        // A copy: a replayed block may change the records it came from.
        const BlockMap blocks = *carried;
        for (const auto& [name, block] : blocks) {
            stage.changeMessageLayer(name, 0);
            replay(block);
        }
    }

    // Remembered because the loop below sets core.currentMessageLayer to each page in turn. The
    // records are copied as well: a replayed tag that records itself would otherwise change the
    // list being walked.
    const std::string current = core.currentMessageLayer;
    const BlockListMap pages = pageRecords;
    for (const auto& [name, blocks] : pages) {
        stage.changeMessageLayer(name, 0);
        // Stage and core are both switched, so that replayed tags act on the page they were
        // recorded for.
        core.currentMessageLayer = name;
        bool hidden = false;
        for (const CScriptBlock& block : blocks) {
            const std::string& tag = block.getName();
            // These two are not executed, only tracked, and the last one decides. The sequence
            // "sceout", "scein" ends visible, the reverse ends hidden.
            if (tag == "scein" || tag == "sceout")
                hidden = tag == "sceout";
            else
                replay(block);
        }
        std::shared_ptr<CLinkableTextLayer> layer = stage.currentMessageLayer;
        if (!layer)
            continue;
        // A page that ended hidden comes back hidden at once.
        if (hidden) {
            // The tween is started and finished in one go, which leaves the text in its end state
            // without an animation.
            layer->playTextTween(tweensOf(core.textTweensHide, name), false);
            layer->finishTextTween();
        } else {
            layer->playTextTween(tweensOf(core.textTweensShow, name), false);
        }
    }
    // The current layer is held in three places: the stage, the core and the script variable. All
    // three are set back together so that they agree.
    stage.changeMessageLayer(current, 0);
    core.currentMessageLayer = current;
    core.variables->setString("s.current_message_layer", current);

    // Must run before the copy below is taken, else the replay would use the old colours. The
    // version is above 0 only while load() restores a slot file.
    if (m_restoringFileVersion > 0 && m_restoringFileVersion < static_cast<int32_t>(FILE_VERSION))
        repairColorMultiply(layerBlocks);
    const BlockListMap layers = layerBlocks;
    // Two passes over all the layers: first the tags that build one, then the rest. A "lyprop"
    // recorded under one name may thus refer to a layer built under a later name. Within a pass
    // the recorded order is kept.
    for (bool building : {true, false}) {
        for (const auto& [name, blocks] : layers) {
            for (const CScriptBlock& block : blocks) {
                if (buildsLayer(block) == building)
                    replay(block);
            }
        }
    }

    for (const auto& [name, glyph] : core.glyphInfos) {
        // Runs after the layer replay, which may have made these layers or left them visible. An
        // empty path or a layer that is not found is skipped.
        for (const std::string* path : {&glyph.glyphLayer, &glyph.rpGlyphLayer}) {
            if (path->empty())
                continue;
            if (std::shared_ptr<CLayerSet> layer = stage.rootLayer->findChild(*path))
                layer->setVisible(false);
        }
    }

    // Passed as a copy, so that the tag may store a new musicBlock while it runs without changing
    // the block it is reading. The sound effects below are copied for the same reason.
    if (musicPlaying)
        replay(CScriptBlock(musicBlock));
    const BlockMap effects = seBlocks;
    for (const auto& [channel, block] : effects)
        replay(block);
}

void CSaveData::repairPosition(CCaret& caret)
{
    CTolvane& core = *m_core;
    // Without a saved block there is nothing to compare, and the index is taken as it is.
    if (caret.block.getLine() <= 0)
        return;
    int32_t count = core.getBlockCount(caret.file);
    // The range has to be checked first, because the result of getBlock is dereferenced below
    // without a null test.
    if (caret.index >= 0 && caret.index < count) {
        if (sameBlock(*core.getBlock(caret.file, caret.index), caret.block))
            return;
        // Searches from the start and takes the first match. If the saved index is 40 and the same
        // block now stands at 38, the caret moves to 38. The line number has to agree too, so a
        // block that moved to another line is not found.
        for (int32_t i = 0; i < count; ++i) {
            if (sameBlock(*core.getBlock(caret.file, i), caret.block)) {
                core.log(1, "ロードデータを自己修復しました file:%s index:%d->%lu", caret.file.c_str(), caret.index,
                         static_cast<unsigned long>(i));
                caret.index = i;
                return;
            }
        }
    }
    // Reached when no block matches or the index lies outside the file. The caret is left
    // unchanged and the load carries on.
    core.log(1, "ロードデータの自己修復に失敗しました file:%s index:%d", caret.file.c_str(), caret.index);
}

} // namespace tolvane
