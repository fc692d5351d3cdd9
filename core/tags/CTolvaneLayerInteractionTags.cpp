/*
 * Binds script handlers to layer events, switches those events on and off, starts drags and edits
 * layer pixels. Each tag finds its layer by path below the root layer and acts on it first; the
 * save records follow only outside a replay. Event changes replace or drop earlier records of the
 * same kind, whereas pixel edits pile up in order. Starting a drag leaves no record.
 */
#include "core/CTolvane.h"

#include "graphics/CStage.h"
#include "graphics/CTolvaneLayer.h"
#include "save/CSaveData.h"

#include <memory>
#include <string>

namespace tolvane {

namespace {

// The event kinds by their "type" names; only click and rollover may be
// non-penetrating.
struct CEventKind {
    const char* name;
    ILayer::EVENT_TYPE type;
    bool choosesPenetration;
};

const CEventKind EVENT_KINDS[] = {
    {"click", ILayer::EVENT_CLICK, true},     {"rollover", ILayer::EVENT_ROLLOVER, true},
    {"rollout", ILayer::EVENT_ROLLOUT, false}, {"dragin", ILayer::EVENT_DRAGIN, false},
    {"drag", ILayer::EVENT_DRAG, false},       {"dragout", ILayer::EVENT_DRAGOUT, false},
};

// The result points into the static table, so it stays valid; an unknown name gives null, on which
// tagLyevent does nothing.
const CEventKind* eventKind(const std::string& name)
{
    for (const CEventKind& kind : EVENT_KINDS) {
        if (name == kind.name)
            return &kind;
    }
    return nullptr;
}

bool isFlagSet(const CScriptBlock& block, const char* key)
{
    return block.hasAttribute(key) && block.getAttribute(key) != "0";
}

} // namespace

void CTolvane::tagLyevent(CScriptBlock& block, bool replay)
{
    std::shared_ptr<CStage> screen = stage;
    const std::string id = block.getAttribute("id");
    std::shared_ptr<CLayerSet> layer = screen->rootLayer->findChild(id);
    if (!layer)
        return;
    const CEventKind* kind = eventKind(block.getAttribute("type"));
    if (!kind)
        return;
    const std::string mode = block.getAttribute("mode");
    const std::string& type = block.getAttribute("type");
    CSaveData& records = *saveData;

    if (mode == "init" || mode == "reset") {
        if (mode == "init") {
            // Kinds without the choice are always penetrating. A click is so only when
            // "penetration" is present and not "0".
            bool penetration = !kind->choosesPenetration || isFlagSet(block, "penetration");
            layer->setEventHandler(kind->type, eventFunction(kind->type, penetration, block));
        } else {
            layer->setEventHandler(kind->type, nullptr);
        }
        if (layer->isWrappingLayer())
            layer->setEventEnabled(kind->type, true);
        if (replay)
            return;
        // Older records of this event type go first, so that a repeated init does not pile up
        // handlers and a reset leaves nothing to restore.
        records.removeLayerEventBlocks(id, "lyevent", {{"type", type}}, true);
        if (mode == "init")
            records.layerBlocks[id].push_back(block);
        return;
    }
    if (mode != "enable" && mode != "disable")
        return;

    layer->setEventEnabled(kind->type, mode == "enable");
    // The switch itself is done; what follows only keeps the records, which a replay must not
    // change.
    if (replay)
        return;
    CTolvaneLayer::LayerMap descendants;
    if (auto node = std::dynamic_pointer_cast<CTolvaneLayer>(layer))
        node->collectAllLayers(descendants);
    // Enabling is recorded by dropping the "disable" records, not by storing an "enable".
    // Descendant paths are relative to this layer: "b.c" below "a" is recorded under "a.b.c".
    if (mode == "enable") {
        auto forget = [&](const std::string& path) {
            if (records.layerBlocks.count(path) != 0)
                records.removeLayerEventBlocks(path, "lyevent", {{"mode", "disable"}, {"type", type}}, true);
        };
        forget(id);
        for (const auto& [path, unused] : descendants)
            forget(id + "." + path);
        return;
    }
    const CSaveData::AttributeNames keys = {{"mode", ""}, {"type", ""}};
    records.storeLayerEventBlock(block, keys, true);
    // Each descendant gets a record under its own path, so that enabling one of them later can
    // drop that record alone. The copy keeps the caller's block unchanged.
    for (const auto& [path, unused] : descendants) {
        CScriptBlock copy = block;
        copy.setAttribute("id", id + "." + path);
        records.storeLayerEventBlock(copy, keys, true);
    }
}

void CTolvane::tagLydrag(CScriptBlock& block, bool)
{
    std::shared_ptr<CStage> screen = stage;
    std::shared_ptr<CLayerSet> layer = screen->rootLayer->findChild(block.getAttribute("id"));
    if (!layer) {
        reportTagError(1, block, "指定されたレイヤーが見つかりません。");
        return;
    }
    layer->beginDrag();
}

void CTolvane::tagLyedit(CScriptBlock& block, bool replay)
{
    std::shared_ptr<CStage> screen = stage;
    const std::string id = block.getAttribute("id");
    auto layer = std::dynamic_pointer_cast<CTolvaneLayer>(screen->rootLayer->findChild(id));
    if (!layer) {
        reportTagError(1, block, "指定されたレイヤーが見つかりません。");
        return;
    }
    std::string error = layer->editPixels(block);
    // An empty text means that the edit succeeded.
    if (!error.empty()) {
        // The layer's messages are UTF-8 texts of the engine's own.
        reportTagError(1, block, "%s", fromUtf8(error).c_str());
        // A layer made during a debug skip has no image, so its edit fails
        // there but must still be replayed after a load.
        if (debugSkipTarget == 0)
            return;
    }
    // Appended, not replaced: a later edit works on the pixels left by the earlier ones, so their
    // order matters.
    if (!replay)
        saveData->layerBlocks[id].push_back(block);
}

} // namespace tolvane
