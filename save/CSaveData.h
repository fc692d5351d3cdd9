#pragma once

#include "foundation/CScriptBlock.h"
#include "foundation/ISerializerExtension.h"
#include "text/CFontProperty.h"

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace tolvane {

class CCaret;
class CSerializer;
class CTolvane;

// The core's save data: save files (numbered slots, "saveg.dat",
// "system.dat", "autosave.dat") and the play state in memory, with the
// replay records that the tag handlers keep.
//
// A file is "BOW", a kind byte ('S' slot, 'G' global, 'X' system), the
// version 1003 and the archive's length, then the archive as one zlib
// stream. Files live in the save folder ("SaveDataPath"), names joined to
// it; a read that finds nothing there asks the pack layer. Versions 1000 to
// 1099 are read.
//
// The parts: CSaveData.cpp (records), CSaveDataFile.cpp (the file form),
// CSaveDataState.cpp (the play state), CSaveDataKinds.cpp (what each kind
// holds, "onSave" and "onLoad"), CSaveDataTweenInfo.cpp (text tween
// records in the archive).
class CSaveData {
public:
    explicit CSaveData(CTolvane* core);
    CSaveData(const CSaveData&) = delete;
    CSaveData& operator=(const CSaveData&) = delete;
    virtual ~CSaveData() = default;

    // A slot file when the name is not empty, then "saveg.dat" and
    // "system.dat" when asked or when a global variable changed.
    virtual void save(bool withBacklog, bool withGlobals, const std::string& file);
    // True on failure (missing, damaged, of no known version, or a refused
    // name: then nothing of the state changed); with the flag the globals
    // are saved first. A missing file is no error for the core at boot.
    virtual bool load(const std::string& file, bool saveGlobalsFirst);
    // The play state: the script position with its call stack, the core's
    // modes, handler blocks and settings, the text tween sets, the replay
    // records, the key configuration, the variables, the default font and
    // the page font stacks, and with withBacklog the backlog. Works in keyed
    // and sequential archives.
    virtual void saveState(CSerializer& archive, bool withBacklog);
    // Resets the core, restores the state, reloads the scenarios of the
    // saved carets and repairs their positions, then, while locked, replays
    // the records: the page of each message layer, the layer blocks (lyc,
    // anime and video first), the music and the sound effects. Returns to
    // the restored status.
    virtual void loadState(CSerializer& archive);
    // Keeps the save file in step with the game's server ("unison"): the
    // empty text on success, else the message for the player (engine
    // charset). Runs to completion inside the call; each request ends after
    // NETWORK_SILENCE_MS without bytes or NETWORK_TOTAL_MS in all. The local
    // file is replaced only by a whole download. (CSaveDataNetwork.cpp)
    static constexpr uint32_t NETWORK_SILENCE_MS = 10000;
    static constexpr uint32_t NETWORK_TOTAL_MS = 60000;
    virtual std::string syncNetworkSave(const std::string& file, const std::string& server,
                                        const std::string& appname, const std::string& id,
                                        const std::string& pass);
    // What the core's initialization clears: the records, the music flag.
    virtual void resetRecords();

    using BlockList = std::vector<CScriptBlock>;
    using AttributeNames = std::map<std::string, std::string>;

    // Keeps a copy of a layer tag's block under its "id" (none without
    // one): the latest block of the same tag whose key attributes (the
    // keys of the map) all agree takes the block's attributes; without such
    // a block a copy is appended when append is set.
    virtual void storeLayerEventBlock(const CScriptBlock& block, const AttributeNames& keyAttributes, bool append);
    // storeLayerEventBlock with no key attributes, appending.
    virtual void recordLayerEventBlock(const CScriptBlock& block);
    // Erases the latest block of the layer with the tag name that holds
    // every given attribute with its value; with all, every such block.
    virtual void removeLayerEventBlocks(const std::string& layerId, const std::string& tagName,
                                        const AttributeNames& attributes, bool all);

    using BlockListMap = std::map<std::string, BlockList>;
    using BlockMap = std::map<std::string, CScriptBlock>;

    // Message layer name to the text blocks of its current page.
    BlockListMap pageRecords;
    // Message layer name to its font stack as of the last page turn.
    std::map<std::string, std::deque<CFontProperty>> pageFontStacks;
    BlockMap pageProhibitBlocks;
    BlockMap pendingProhibitBlocks;
    BlockMap pageIndentBlocks;
    BlockMap pendingIndentBlocks;
    // Layer name to the layer tags to replay for it.
    BlockListMap layerBlocks;
    // Sound-effect channel to its last looping play block (empty otherwise).
    BlockMap seBlocks;
    bool musicPlaying = false;
    CScriptBlock musicBlock;
    // "ini.NoSave": nothing is written.
    bool noSave = false;
    // The version of the last file load accepted; 0 before any.
    int32_t loadedVersion = 0;
    // First block sizes of the archives of each kind: they grow to the
    // largest archive written, so that the next one is built in one block.
    uint32_t slotBlockSize = 20480;
    uint32_t globalBlockSize = 2048;
    uint32_t systemBlockSize = 10240;

    static constexpr uint32_t FILE_VERSION = 1003;
    // Larger archives are refused when read: no save comes near it.
    static constexpr uint32_t MAX_ARCHIVE_SIZE = 256u << 20;

    // True for a file name that may not be used: empty, absolute, or with a
    // ".." part (save names come from scenarios and restored saves).
    static bool isRefusedName(const std::string& file, int charset);

    // Writes and reads the text tween records (CTextLayer::CTweenInfo) that
    // the archive is handed as "any" values holding a pointer to one, each
    // in a frame of its own. Registered once per process.
    class CTweenInfoSerializer : public ISerializerExtension {
    public:
        bool saveAny(CSerializer& archive, const std::any& value) override;
        bool loadAny(CSerializer& archive, std::any& value) override;
    };

protected:
    // Finishes the archive and writes it as a file of the kind, replacing
    // an old one in one step; the block size grows to the archive's size.
    // True when the file could not be written (the old one is then whole
    // and a line is logged); nothing is written, and false comes back, with
    // "ini.NoSave".
    bool writeFile(CSerializer& archive, uint8_t kind, uint32_t& blockSize, const std::string& file);
    // Reads and checks the file and opens its archive; true on failure.
    bool readFile(const std::string& file, CSerializer& archive, uint8_t& kind, uint32_t& version);
    // Runs the Lua handler of the slot, if any; a failing one is logged and
    // forgotten.
    void callLuaHandler(std::string& name, const char* what, const std::string& file);
    // A recorded block again, with the replay flag. Only tags that keep
    // replay records run (and the empty block); others are skipped with a
    // line, since a save may come from anyone.
    void replay(const CScriptBlock& block);
    // The restore's replay steps, in order, while the core is locked.
    void replayRecords(const std::vector<std::string>& attachedLayers);

    // Moves the caret's index to the saved block when its (loaded) file
    // changed; logs the repair or its failure.
    void repairPosition(CCaret& caret);
    // The items of the play state in their order, for either direction.
    template <typename Io>
    void transferState(Io& io);
    template <typename Io>
    void transferSettings(Io& io, std::vector<std::string>& attachedLayers);

    CTolvane* m_core;
    // The version of the slot file being restored, 0 for a state from
    // memory: old files alone get the colour repair.
    int32_t m_restoringFileVersion = 0;
};

} // namespace tolvane
