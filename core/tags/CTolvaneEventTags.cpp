/*
 * Binds and unbinds scenario blocks as event handlers. tagSetonclick and tagDelonclick serve whole
 * families of tags: kindOf cuts "seton" or "delon" from the block's name, and the rest picks the
 * target, tried as a layer event first, then as key, video end, sound end, window button and mode.
 * Layers, videos and sounds get a callback from eventFunction, which ends in onLayerEvent, while
 * keys, window buttons and modes store a copy of the block. Layer events also go into the save
 * data's block list, bindings and removals alike, so their order there matters.
 */
#include "core/CTolvane.h"

#include "graphics/CStage.h"
#include "graphics/CTolvaneLayer.h"
#include "graphics/IVideoLayer.h"
#include "media/CSoundManager.h"
#include "platform/Numbers.h"
#include "save/CSaveData.h"

#include <memory>

namespace tolvane {

namespace {

// The pointer events bound on layers, by their tag names after "seton" and
// "delon", in the order the names are compared.
struct LayerEvent {
    const char* kind;
    ILayer::EVENT_TYPE type;
    // Only click and rollover may be non-penetrating.
    bool choosesPenetration;
};

// Names are compared whole, so "drag" does not match "dragin".
const LayerEvent LAYER_EVENTS[] = {
    {"click", ILayer::EVENT_CLICK, true},     {"rollover", ILayer::EVENT_ROLLOVER, true},
    {"rollout", ILayer::EVENT_ROLLOUT, false}, {"dragin", ILayer::EVENT_DRAGIN, false},
    {"drag", ILayer::EVENT_DRAG, false},       {"dragout", ILayer::EVENT_DRAGOUT, false},
};

const LayerEvent* layerEvent(const std::string& kind)
{
    for (const LayerEvent& event : LAYER_EVENTS) {
        if (kind == event.kind)
            return &event;
    }
    return nullptr;
}

// The kind after the prefix, or empty when the name does not begin with it.
std::string kindOf(const std::string& name, const char* prefix)
{
    // With the prefix "seton", "setonclick" gives "click" and "set" gives empty.
    std::string start(prefix);
    return name.compare(0, start.size(), start) == 0 ? name.substr(start.size()) : std::string();
}

int32_t integerAttribute(const CScriptBlock& block, const char* key)
{
    return atol32(block.getAttribute(key).c_str());
}

} // namespace

// Looks up the member block that holds a mode's handler, or gives null for an unknown kind. The
// table holds pointers to members, not addresses, so one static copy serves every engine object.
CScriptBlock* CTolvane::modeHandler(const std::string& kind)
{
    struct Slot {
        const char* kind;
        CScriptBlock CTolvane::*block;
    };
    static const Slot SLOTS[] = {
        {"automodein", &CTolvane::autoModeInHandler},
        {"automodeout", &CTolvane::autoModeOutHandler},
        {"commandskipin", &CTolvane::commandSkipInHandler},
        {"commandskipout", &CTolvane::commandSkipOutHandler},
        {"controlskipin", &CTolvane::controlSkipInHandler},
        {"controlskipout", &CTolvane::controlSkipOutHandler},
        {"hidein", &CTolvane::hideInHandler},
        {"hideout", &CTolvane::hideOutHandler},
        {"backlogin", &CTolvane::backlogInHandler},
        {"backlogout", &CTolvane::backlogOutHandler},
        {"dirchg", &CTolvane::dirChangeHandler},
    };
    for (const Slot& slot : SLOTS) {
        if (kind == slot.kind)
            return &(this->*slot.block);
    }
    return nullptr;
}

std::function<void()> CTolvane::eventFunction(ILayer::EVENT_TYPE type, bool penetration, const CScriptBlock& block)
{
    // The block is shared by the function and every run of it: a run that
    // rebinds or unbinds the event destroys the function, not the block.
    auto held = std::make_shared<const CScriptBlock>(block);
    // Tested before the raw this is used, so a callback that outlives the engine object does
    // nothing.
    std::weak_ptr<char> alive = m_alive;
    return [this, alive, type, penetration, held]() {
        std::shared_ptr<const CScriptBlock> keep = held;
        if (!alive.expired())
            onLayerEvent(type, penetration, *keep);
    };
}

void CTolvane::tagSetonclick(CScriptBlock& block, bool replay)
{
    // Fixes the file now, before the block is copied, so the label still belongs to this file when
    // the event fires while another one runs.
    if (!block.hasAttribute("file") && block.hasAttribute("label"))
        block.setAttribute("file", caret.file);
    std::string kind = kindOf(block.getName(), "seton");
    if (const LayerEvent* event = layerEvent(kind)) {
        const std::string& id = block.getAttribute("id");
        std::shared_ptr<CLayerSet> layer = stage->rootLayer->findChild(id);
        if (!layer)
            return;
        // True for events without the choice; click and rollover need a penetration value other
        // than "0", so a plain setonclick gives false.
        bool penetration =
            !event->choosesPenetration || (block.hasAttribute("penetration") && block.getAttribute("penetration") != "0");
        layer->setEventHandler(event->type, eventFunction(event->type, penetration, block));
        // Not on replay, or each replay would make the list longer.
        if (!replay)
            saveData->layerBlocks[id].push_back(block);
    } else if (kind == "push") {
        // Binding in one map leaves the other alone, so a key can stand in both until delonpush
        // erases it from both.
        bool repeat = block.hasAttribute("keyrepeat") && block.getAttribute("keyrepeat") != "0";
        (repeat ? repeatKeyHandlers : pushKeyHandlers)[integerAttribute(block, "key")] = block;
    } else if (kind == "videofinish") {
        // An unknown id, another kind of layer or a layer without video is passed over in silence.
        auto layer = std::dynamic_pointer_cast<CTolvaneLayer>(stage->rootLayer->findChild(block.getAttribute("id")));
        if (std::shared_ptr<IVideoLayer> video = layer ? layer->getVideo() : nullptr)
            video->setFinishCallback(eventFunction(ILayer::EVENT_CLICK, true, block));
    } else if (kind == "soundfinish") {
        // No id means the background music; an id has to name an existing sound effect channel, or
        // nothing is bound.
        if (!block.hasAttribute("id")) {
            bgm->setFinishCallback(bgmHandle, eventFunction(ILayer::EVENT_CLICK, true, block));
        } else if (auto channel = seChannels.find(block.getAttribute("id")); channel != seChannels.end()) {
            se->setFinishCallback(channel->second, eventFunction(ILayer::EVENT_CLICK, true, block));
        }
    } else if (kind == "windowbutton") {
        if (block.hasAttribute("button"))
            windowButtonHandlers[integerAttribute(block, "button")] = block;
        else
            defaultWindowButtonHandler = block;
    } else if (CScriptBlock* handler = modeHandler(kind)) {
        *handler = block;
    }
}

void CTolvane::tagDelonclick(CScriptBlock& block, bool replay)
{
    std::string kind = kindOf(block.getName(), "delon");
    if (const LayerEvent* event = layerEvent(kind)) {
        const std::string& id = block.getAttribute("id");
        std::shared_ptr<CLayerSet> layer = stage->rootLayer->findChild(id);
        if (!layer)
            return;
        layer->setEventHandler(event->type, nullptr);
        // The removal is recorded too: without it a replay would bring the earlier binding back.
        if (!replay)
            saveData->layerBlocks[id].push_back(block);
    } else if (kind == "push") {
        int32_t key = integerAttribute(block, "key");
        pushKeyHandlers.erase(key);
        repeatKeyHandlers.erase(key);
    } else if (kind == "videofinish") {
        auto layer = std::dynamic_pointer_cast<CTolvaneLayer>(stage->rootLayer->findChild(block.getAttribute("id")));
        if (std::shared_ptr<IVideoLayer> video = layer ? layer->getVideo() : nullptr)
            video->setFinishCallback(nullptr);
    } else if (kind == "soundfinish") {
        if (!block.hasAttribute("id")) {
            bgm->clearFinishCallback(bgmHandle);
        } else if (auto channel = seChannels.find(block.getAttribute("id")); channel != seChannels.end()) {
            se->clearFinishCallback(channel->second);
        }
    } else if (kind == "windowbutton") {
        // Without button only the default handler is emptied; those for numbered buttons stay.
        if (block.hasAttribute("button"))
            windowButtonHandlers.erase(integerAttribute(block, "button"));
        else
            defaultWindowButtonHandler = CScriptBlock();
    } else if (CScriptBlock* handler = modeHandler(kind)) {
        *handler = CScriptBlock();
    }
}

} // namespace tolvane
