#include "core/CTolvane.h"

#include "graphics/CStage.h"
#include "graphics/CTolvaneLayer.h"
#include "graphics/CTweenQueue.h"
#include "graphics/Easing.h"
#include "graphics/IDisplayObject.h"
#include "graphics/TTween.h"
#include "graphics/TweenRegistry.h"
#include "platform/Numbers.h"
#include "save/CSaveData.h"
#include "text/CLinkableTextLayer.h"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>

namespace tolvane {

namespace {

// The curve number of an ease name: "easein_quad" 1 ... "easeinout_bounce"
// 30, three forms to a curve; any other name is linear.
int easeNumber(const std::string& name)
{
    static const char* const CURVES[] = {"quad", "cubic", "quart", "quint", "expo",
                                         "circ", "sine",  "back",  "elastic", "bounce"};
    static const char* const FORMS[] = {"easein_", "easeout_", "easeinout_"};
    for (int curve = 0; curve < 10; ++curve) {
        for (int form = 0; form < 3; ++form) {
            if (name == std::string(FORMS[form]) + CURVES[curve])
                return curve * 3 + form + 1;
        }
    }
    return EASE_LINEAR;
}

// The property a "param" drives and the factor its values are divided by.
struct CTweenParam {
    const char* name;
    void (IDisplayObject::*setter)(float);
    float divisor;
};

const CTweenParam TWEEN_PARAMS[] = {
    {"left", &IDisplayObject::setLeft, 1.0f},       {"top", &IDisplayObject::setTop, 1.0f},
    {"alpha", &IDisplayObject::setAlpha, 255.0f},   {"xscale", &IDisplayObject::setXScale, 100.0f},
    {"yscale", &IDisplayObject::setYScale, 100.0f}, {"rotate", &IDisplayObject::setRotate, 1.0f},
};

const CTweenParam* tweenParam(const std::string& name)
{
    for (const CTweenParam& param : TWEEN_PARAMS) {
        if (name == param.name)
            return &param;
    }
    return nullptr;
}

bool isFlagSet(const CScriptBlock& block, const char* key)
{
    return block.hasAttribute(key) && block.getAttribute(key) != "0";
}

// A negative time would run for weeks.
uint32_t milliseconds(const std::string& text)
{
    return static_cast<uint32_t>(std::max<int32_t>(atol32(text.c_str()), 0));
}

// What an "id" of the tween tags names: a node of the tree (a path, or "!"
// for the root) or a message layer ("~" and its name).
struct CTweenTarget {
    std::shared_ptr<CLayerSet> node;
    std::string messageLayer;
    bool found() const { return node || !messageLayer.empty(); }
};

CTweenTarget findTarget(CStage& stage, const std::string& id)
{
    CTweenTarget target;
    target.node = stage.rootLayer->findChild(id);
    if (!target.node && id == "!")
        target.node = stage.rootLayer;
    if (!target.node && !id.empty() && id[0] == '~') {
        auto message = stage.messageLayers.find(id.substr(1));
        if (message != stage.messageLayers.end() && message->second.layer)
            target.messageLayer = message->first;
    }
    return target;
}

// Gives the handle to what the tween animates, so that it ends with it.
void keepHandle(CStage& stage, const CTweenTarget& target, int32_t handle)
{
    if (target.node) {
        if (auto node = std::dynamic_pointer_cast<CTolvaneLayer>(target.node))
            node->addTween(handle);
    } else if (!target.messageLayer.empty()) {
        stage.messageLayerTweens[target.messageLayer].insert(handle);
    }
}

// Ends a sync tween's wait once: from its finish, or when the tween goes
// without finishing (stopped with its layer or its set), since nothing else
// would end the wait then.
class CWaitRelease {
public:
    explicit CWaitRelease(std::function<void()> release) : m_release(std::move(release)) {}
    CWaitRelease(const CWaitRelease&) = delete;
    CWaitRelease& operator=(const CWaitRelease&) = delete;
    ~CWaitRelease() { run(); }
    void run()
    {
        std::function<void()> release = std::move(m_release);
        m_release = nullptr;
        if (release)
            release();
    }

private:
    std::function<void()> m_release;
};

} // namespace

void CTolvane::tagLytween(CScriptBlock& block, bool replay)
{
    std::shared_ptr<CStage> screen = stage;
    const std::string id = block.getAttribute("id");
    CTweenTarget target = findTarget(*screen, id);
    if (!target.found()) {
        reportTagError(1, block, "指定されたレイヤーが見つかりません。");
        return;
    }
    const CTweenParam* param = tweenParam(block.getAttribute("param"));
    if (!param)
        return;

    int ease = easeNumber(block.getAttribute("ease"));
    float from = static_cast<float>(std::atof(block.getAttribute("from").c_str())) / param->divisor;
    float to = static_cast<float>(std::atof(block.getAttribute("to").c_str())) / param->divisor;
    uint32_t delay = milliseconds(block.getAttribute("delay"));
    uint32_t duration = milliseconds(block.getAttribute(block.hasAttribute("time") ? "time" : "msec"));

    // A message layer is looked up by its name at every step: the stage
    // replaces it by a copy when it is attached or detached, and the tween
    // then drives the copy and never the released layer.
    std::function<void(float)> setter;
    auto member = param->setter;
    if (target.node) {
        std::weak_ptr<CLayerSet> node = target.node;
        setter = [node, member](float value) {
            if (std::shared_ptr<CLayerSet> alive = node.lock())
                (alive.get()->*member)(value);
        };
    } else {
        std::weak_ptr<CStage> weakStage = screen;
        setter = [weakStage, name = target.messageLayer, member](float value) {
            std::shared_ptr<CStage> alive = weakStage.lock();
            if (!alive)
                return;
            auto message = alive->messageLayers.find(name);
            if (message != alive->messageLayers.end() && message->second.layer)
                (message->second.layer.get()->*member)(value);
        };
    }
    auto* tween = new TTween<float>(setter, from, to, duration, delay);
    if (!openTweenQueue)
        setter(from);
    if (ease != EASE_LINEAR)
        tween->ease = ease;
    if (block.hasAttribute("loop"))
        tween->loopCount = atol32(block.getAttribute("loop").c_str());
    else if (block.hasAttribute("repeat"))
        tween->loopCount = atol32(block.getAttribute("repeat").c_str());
    else if (block.hasAttribute("yoyo"))
        tween->yoyoCount = atol32(block.getAttribute("yoyo").c_str());
    if (block.hasAttribute("loopdelay"))
        tween->loopDelay = milliseconds(block.getAttribute("loopdelay"));
    const int32_t loops = tween->loopCount;
    const int32_t yoyos = tween->yoyoCount;

    bool sync = isFlagSet(block, "sync");
    const bool deletes = isFlagSet(block, "delete");
    if (sync) {
        auto release = std::make_shared<CWaitRelease>(armWaitEnd(STATUS_WAIT, [this] { caret.setStatus(STATUS_RUN); }));
        tween->setFinishCallback([release] { release->run(); });
    } else if (deletes) {
        std::weak_ptr<char> alive = m_alive;
        tween->setFinishCallback([this, alive, deletion = block, replay]() mutable {
            if (alive.expired())
                return;
            CScriptBlock copy = deletion;
            tagLydel(copy, replay);
        });
    } else if (block.hasAttribute("file") || block.hasAttribute("label") || block.hasAttribute("handler")) {
        tween->setFinishCallback(eventFunction(ILayer::EVENT_CLICK, true, block));
    }

    if (openTweenQueue) {
        openTweenQueue->push(tween);
        openTweenLayers.insert(id);
        // The set runs only from "/tweenset" on: a wait begun here would
        // keep the script from ever reaching it.
        if (sync)
            openTweenSetSync = true;
    } else {
        keepHandle(*screen, target, registerTween(tween));
        if (sync)
            setStatus(STATUS_WAIT);
    }

    if (replay)
        return;
    if (loops != -1 && yoyos != -1 && !deletes) {
        CScriptBlock property("lyprop", block.getLine());
        property.setAttribute("id", id);
        property.setAttribute(block.getAttribute("param"),
                              block.getAttribute(loops == 0 && yoyos % 2 != 0 ? "from" : "to"));
        saveData->recordLayerEventBlock(property);
    } else {
        saveData->layerBlocks[id].push_back(block);
    }
}

void CTolvane::tagLytweendel(CScriptBlock& block, bool replay)
{
    std::shared_ptr<CStage> screen = stage;
    const std::string id = block.getAttribute("id");
    CTweenTarget target = findTarget(*screen, id);
    if (target.node) {
        if (auto node = std::dynamic_pointer_cast<CTolvaneLayer>(target.node))
            node->finishTweens();
    } else if (!target.messageLayer.empty()) {
        // A copy: a finish may start or end other tweens of the layer.
        std::set<int32_t> handles = screen->messageLayerTweens[target.messageLayer];
        for (int32_t handle : handles) {
            if (ITween* tween = findTween(handle))
                tween->finish();
        }
    }
    if (!replay)
        saveData->removeLayerEventBlocks(id, "lytween", {}, true);
}

void CTolvane::tagTweenset(CScriptBlock&, bool)
{
    if (!openTweenQueue)
        openTweenQueue = std::make_unique<CTweenQueue>();
}

void CTolvane::tagCloseTweenset(CScriptBlock&, bool)
{
    if (!openTweenQueue)
        return;
    std::shared_ptr<CStage> screen = stage;
    int32_t handle = registerTween(openTweenQueue.release());
    std::set<std::string> names;
    names.swap(openTweenLayers);
    for (const std::string& name : names) {
        CTweenTarget target = findTarget(*screen, name);
        keepHandle(*screen, target, handle);
    }
    if (openTweenSetSync) {
        openTweenSetSync = false;
        setStatus(STATUS_WAIT);
    }
}

} // namespace tolvane
