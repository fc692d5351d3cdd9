/*
 * Keeps the replay records of layer tags as lists of blocks, one list per layer id, oldest first.
 * Storing a block updates the newest matching entry or appends a copy, and removal also works from
 * the newest entry backwards. Resetting clears these lists together with the page, sound-effect
 * and music records.
 */
#include "save/CSaveData.h"

#include "foundation/CDynamicVariables.h"
#include "foundation/Encoding.h"
#include "foundation/EngineCharset.h"

#include <algorithm>
#include <iterator>

namespace tolvane {

namespace {


} // namespace

CSaveData::CSaveData(CTolvane* core) : noSave(CDynamicVariables::getInstance()->getBool("ini.NoSave")), m_core(core)
{
    // One reader of text tween records serves every save data object.
    static const bool registered = [] {
        ISerializerExtension::getExtensions().push_back(std::make_shared<CTweenInfoSerializer>());
        return true;
    }();
    (void)registered;
}

void CSaveData::storeLayerEventBlock(const CScriptBlock& block, const AttributeNames& keyAttributes, bool append)
{
    if (!block.hasAttribute("id"))
        return;
    BlockList& blocks = layerBlocks[block.getAttribute("id")];
    auto matches = [&](const CScriptBlock& entry) {
        if (entry.getName() != block.getName())
            return false;
        // Only the map's keys matter here, its values are ignored. With an empty map any entry of
        // the same tag matches, so recordLayerEventBlock keeps updating one entry per tag.
        for (const auto& [key, unused] : keyAttributes) {
            if (!entry.hasAttribute(key) || !block.hasAttribute(key) ||
                entry.getAttribute(key) != block.getAttribute(key))
                return false;
        }
        return true;
    };
    for (auto it = blocks.rbegin(); it != blocks.rend(); ++it) {
        if (matches(*it)) {
            // Merges rather than replaces: an attribute that only the older entry has survives, so
            // the entry adds up successive tags.
            for (const auto& [key, value] : block.getAttributes())
                it->setAttribute(key, value);
            return;
        }
    }
    if (append)
        blocks.push_back(block);
}

void CSaveData::recordLayerEventBlock(const CScriptBlock& block)
{
    storeLayerEventBlock(block, {}, true);
}

void CSaveData::removeLayerEventBlocks(const std::string& layerId, const std::string& tagName,
                                       const AttributeNames& attributes, bool all)
{
    BlockList& blocks = layerBlocks[layerId];
    auto matches = [&](const CScriptBlock& entry) {
        if (entry.getName() != tagName)
            return false;
        // Unlike in storeLayerEventBlock, the map's values are compared too.
        for (const auto& [key, value] : attributes) {
            if (!entry.hasAttribute(key) || entry.getAttribute(key) != value)
                return false;
        }
        return true;
    };
    do {
        auto it = std::find_if(blocks.rbegin(), blocks.rend(), matches);
        if (it == blocks.rend())
            return;
        // A reverse iterator's base lies one element further on, hence the step: for a match at
        // index 1, it.base() is index 2 and next(it).base() is index 1.
        blocks.erase(std::next(it).base());
    } while (all);
}

// Leaves noSave, loadedVersion and the block sizes as they are, since they do not belong to the
// play state.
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
