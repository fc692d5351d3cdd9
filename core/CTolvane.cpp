#include "core/CTolvane.h"

#include "core/CTolvaneHttp.h"
#include "core/script/CTolvaneVariables.h"
#include "foundation/CDynamicVariables.h"
#include "foundation/CProcessCommunication.h"
#include "foundation/Encoding.h"
#include "foundation/EngineCharset.h"
#include "foundation/TimeHelpers.h"
#include "graphics/CStage.h"
#include "graphics/CTolvaneLayer.h"
#include "graphics/CTweenQueue.h"
#include "graphics/TweenRegistry.h"
#include "lua/CLua.h"
#include "media/CSoundLoaders.h"
#include "media/CSoundManager.h"
#include "media/ISoundPlayerFactory.h"
#include "net/CServerSocket.h"
#include "save/CSaveData.h"
#include "shell/CDialog.h"
#include "shell/CGameWindow.h"
#include "shell/CTolvaneTouch.h"
#include "text/CBackLog.h"
#include "text/CLinkableTextLayer.h"

#include <utility>

namespace tolvane {

namespace {

WindowHandle handleOf(CGameWindow* window)
{
    return window ? window->getHwnd() : nullptr;
}

} // namespace

CTolvane::CTolvane(CGameWindow* window, std::shared_ptr<CTolvaneServices> services)
    : services(services ? std::move(services) : std::make_shared<CTolvaneServices>()), window(window)
{
    CTolvaneServices& make = *this->services;
    input = make.createInput(handleOf(window));
    touch = make.createTouch(window);
    stage = make.createStage(window);
    tagTable.rehash(11);
    keyConfig = make.createKeyConfig();
    variables = make.createVariables();
    backlog = make.createBacklog(stage);
    saveData = make.createSaveData(this);
    lua = make.createLua(this);
    random.seed(static_cast<uint32_t>(getCurrentTime()));
    charsetIsUtf8 = getEngineCharset();
    labelTable.rehash(11);
    dialog = make.createDialog();
    glyphHolder = std::make_shared<CTolvaneLayer>(stage->renderer, stage->surfaceManager);
    soundLoaders = make.createSoundLoaders(stage->fileFactory);
    httpClient = make.createHttpClient(this);
    registerTags();
    initBabelTables();
    variables->addSingleQuote();
    soundPlayerFactory = make.createSoundPlayerFactory(handleOf(window));
    soundLoaders->addLoader(make.createVorbisLoader());
    soundLoaders->addLoader(make.createWaveLoader());
    makeSoundManagers();
}

CTolvane::~CTolvane()
{
    // Lua code that still runs (finalizers when the state closes, a host
    // held elsewhere) must not reach the core while it is taken apart.
    if (lua)
        lua->detachCore();
    scenarioCache.clear();
    ++m_scenarioClears;
    // Waits a bounded time for the debugger to take what is pending.
    if (debugChannel)
        debugChannel->close();
    // Tweens may still hold callbacks into the core or into objects that
    // go with it; they must not run from now on.
    m_alive.reset();
}

void CTolvane::makeSoundManagers()
{
    bgm = services->createSoundManager(soundPlayerFactory, soundLoaders);
    se = services->createSoundManager(soundPlayerFactory, soundLoaders);
}

bool CTolvane::initialize(bool reset)
{
    CDynamicVariables* settings = CDynamicVariables::getInstance();
    std::string boot = settings->getString("ini.Boot");

    hideGlyph();
    setAutoMode(false, false);
    touch->setUseTouchHold(false);
    autoModeAllowed = false;
    setSkipAllowed(true);

    autoModeIcons.clear();
    keyConfig = services->createKeyConfig();
    deferredCalls.clear();

    macroFiles = {"macro.iet"};
    alreadyReadOn = true;
    lastBlockWasRead = false;

    replaceCaret(CCaret());
    callStack.clear();
    queuedHandlers.clear();
    rclickRequested = hideRequested = backlogRequested = rclickAllowed = false;
    rclickFile = "rclick.iet";
    inRclickRoutine = false;
    rclickDepth = 0;
    autosaveMode = 0;
    debugSkipTarget = 0;

    debugMode = settings->getInt("ini.DebugMode");
    debugLevel = settings->getInt("ini.DebugLevel");

    stopByClick = stopByStop = true;
    syncSeChannels.clear();
    avoidFile.clear();
    currentMessageLayer.clear();
    messageLayerStack.clear();
    defaultFont = CFontProperty();
    fontStacks.clear();
    fontStacks[""].push_back(defaultFont);
    fontStacks["backlog"].push_back(defaultFont);
    textTweensIn.clear();
    textTweensOut.clear();
    textTweensShow.clear();
    textTweensHide.clear();
    rubyOpen = false;
    rubyText.clear();
    rubyBase.clear();
    hideAllowed = false;
    hideWindowLayers.clear();
    backlogName = "backlog";
    backlogWrite = backlogIncludeFont = true;
    backlogAllowed = false;
    backlogHideLayers.clear();
    backlogIcons.clear();
    glyphInfos.clear();

    if (transitionTween != 0 && findTween(transitionTween))
        finishTween(transitionTween);
    transitionTween = 0;
    openTweenQueue.reset();
    openTweenLayers.clear();
    screenDirection = previousScreenDirection = 0;
    mouseAutoHideDelay = 0;
    lastMouseMove = 0;
    services->setCursorVisible(true);

    pushKeyHandlers.clear();
    repeatKeyHandlers.clear();
    for (CScriptBlock* handler : {&autoModeInHandler, &autoModeOutHandler, &commandSkipInHandler,
                                  &commandSkipOutHandler, &controlSkipInHandler, &controlSkipOutHandler,
                                  &hideInHandler, &hideOutHandler, &backlogInHandler, &backlogOutHandler,
                                  &dirChangeHandler})
        *handler = CScriptBlock();

    bgmHandle = previousBgmHandle = 0;
    seChannels.clear();
    makeSoundManagers();
    for (std::string* name : {&luaOnEnterFrame, &luaOnClickWaitIn, &luaOnClickWaitOut, &luaOnSave, &luaOnLoad,
                              &luaOnInputEvent, &luaOnDebugSkipOut})
        name->clear();

    resetStage();

    if (!reset) {
        for (const char* name : {"s.bgmvol", "s.sevol", "s.videovol", "s.automodewait"})
            variables->setInt(name, 1000);
        saveData->load("saveg.dat", false);
        saveData->load("system.dat", false);
        setSystemVariables();
    }
    applyVolumes();
    saveData->resetRecords();

    bool failed = loadScenario(boot);
    caret.file = boot;
    return failed;
}

void CTolvane::resetStage()
{
    stage->rootLayer = std::make_shared<CTolvaneLayer>(stage->renderer, stage->surfaceManager);
    for (auto& [name, handles] : stage->messageLayerTweens) {
        for (int32_t handle : handles)
            stopTween(handle);
    }
    stage->messageLayerTweens.clear();
    stage->messageLayers.clear();
    stage->currentMessageLayer.reset();
    stage->changeMessageLayer("backlog", 0);
    stage->changeMessageLayer("", 0);
}

std::string CTolvane::fromUtf8(const std::string& text) const
{
    if (charsetIsUtf8 != 0)
        return text;
    return utf8ToSjis(text);
}

std::string CTolvane::toUtf8(const std::string& text) const
{
    if (charsetIsUtf8 != 0)
        return text;
    return sjisToUtf8(text);
}

} // namespace tolvane
