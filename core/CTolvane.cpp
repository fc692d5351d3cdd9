#include "core/CTolvane.h"

#include "core/CTolvaneHttp.h"
#include "core/CTolvaneRunState.h"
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
#include "media/CVideo.h"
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

#include <type_traits>
#include <utility>

namespace tolvane {

namespace {

WindowHandle handleOf(CGameWindow* window)
{
    return window ? window->getHwnd() : nullptr;
}

// Sets every item of the run state back.
class CRunStateReset {
public:
    explicit CRunStateReset(CDynamicVariables& settings) : m_settings(settings) {}

    template <typename T, typename Key>
    void item(T& member, Key, const std::type_identity_t<T>& initial)
    {
        member = initial;
    }
    template <typename T>
    void kept(T&, uint32_t)
    {
    }
    void setting(int32_t& member, uint32_t, const char* name) { member = m_settings.getInt(name); }
    template <typename T, typename Key, typename Reset>
    void custom(T&, Key, Reset reset)
    {
        reset();
    }

private:
    CDynamicVariables& m_settings;
};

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
    backlog->voicePlayer = voicePlayer();
    saveData = make.createSaveData(this);
    lua = make.createLua(this);
    random.seed(static_cast<uint32_t>(getCurrentTime()));
    charsetIsUtf8 = getEngineCharset();
    // The movie player's errors go to the level-1 log while the core lives.
    if (stage->video) {
        std::weak_ptr<char> alive = m_alive;
        stage->video->setLogHandler([this, alive](int level, const std::string& text) {
            if (!alive.expired())
                log(level, "%s", fromUtf8(text).c_str());
        });
    }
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

bool CTolvane::initialize(bool reset)
{
    // A stage that cannot draw into the window cannot run a game.
    if (stage->hasStartFailed())
        return true;
    CDynamicVariables* settings = CDynamicVariables::getInstance();
    std::string boot = settings->getString("ini.Boot");

    // What the modes show goes first, while their settings still hold.
    hideGlyph();
    setAutoMode(false, false);
    setAvoid(false);
    touch->setUseTouchHold(false);
    setSkipAllowed(true);
    keyConfig = services->createKeyConfig();

    CRunStateReset resetter(*settings);
    walkRunState(resetter);

    services->setCursorVisible(true);
    makeSoundManagers();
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
    // The first page of the two built-in layers begins with their fonts, as
    // every later page does after "rp": a load before then restores them.
    for (const char* name : {"", "backlog"})
        saveData->pageFontStacks[name] = fontStacks[name];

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
