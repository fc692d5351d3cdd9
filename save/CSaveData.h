#pragma once

#include "foundation/CScriptBlock.h"
#include "text/CFontProperty.h"

#include <deque>
#include <map>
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
// The play state is written and restored (saveState, loadState); save
// files are not written yet, so a save stores nothing and a load finds no
// file.
class CSaveData {
public:
    explicit CSaveData(CTolvane* core);
    CSaveData(const CSaveData&) = delete;
    CSaveData& operator=(const CSaveData&) = delete;
    virtual ~CSaveData() = default;

    // A slot file when the name is not empty, then "saveg.dat" and
    // "system.dat" when asked or when a global variable changed.
    virtual void save(bool withBacklog, bool withGlobals, const std::string& file);
    // True on failure; with the flag the globals are saved first. A missing
    // file is no error for the core at boot.
    virtual bool load(const std::string& file, bool saveGlobalsFirst);
    // The play state: the script position with its call stack, the core's
    // modes, handler blocks and settings, the replay records, the key
    // configuration, the variables, the default font and the page font
    // stacks. Works in keyed and sequential archives. Text tween records and
    // the backlog join when they can be archived.
    virtual void saveState(CSerializer& archive, bool withBacklog);
    // Resets the core, restores the state, reloads the scenarios of the
    // saved carets and repairs their positions, all while locked, then
    // returns to the restored status.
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
    int32_t loadedVersion = 0;

protected:
    // Loads the caret's file and moves its index to the saved block when
    // the file changed; logs the repair or its failure.
    void repairPosition(CCaret& caret);
    // The items of the play state in their order, for either direction.
    template <typename Io>
    void transferState(Io& io);
    template <typename Io>
    void transferSettings(Io& io, std::vector<std::string>& attachedLayers);

    CTolvane* m_core;
};

} // namespace tolvane
