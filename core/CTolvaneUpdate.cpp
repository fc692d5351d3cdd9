#include "core/CTolvane.h"

#include "core/CTolvaneHttp.h"
#include "core/script/CTolvaneVariables.h"
#include "foundation/CSerializer.h"
#include "graphics/CStage.h"
#include "graphics/CTolvaneLayer.h"
#include "graphics/TweenRegistry.h"
#include "lua/CLua.h"
#include "media/CSoundManager.h"
#include "media/CVideo.h"
#include "media/ISoundPlayer.h"
#include "net/CHttpSocket.h"
#include "net/CServerSocket.h"
#include "platform/IClock.h"
#include "save/CSaveData.h"
#include "shell/CTolvaneTouch.h"
#include "text/CBackLog.h"
#include "text/CLinkableTextLayer.h"

#include <utility>
#include <vector>

namespace tolvane {

namespace {

// Key roles of the key configuration the update tests.
enum ROLE : int {
    ROLE_DECIDE = 0,
    ROLE_RCLICK_ENTER = 1,
    ROLE_RCLICK_LEAVE = 2,
    ROLE_HIDE_ON = 3,
    ROLE_HIDE_OFF = 4,
    ROLE_BACKLOG_ON = 5,
    ROLE_BACKLOG_OFF = 6,
    ROLE_BACKLOG_UP = 7,
    ROLE_BACKLOG_DOWN = 8,
    ROLE_AUTO_ON = 9,
    ROLE_AUTO_OFF_BY_CLICK = 10,
    ROLE_AUTO_OFF = 11,
    ROLE_COMMAND_SKIP_ON = 12,
    ROLE_COMMAND_SKIP_OFF = 13,
    ROLE_CONTROL_SKIP = 14,
    ROLE_AVOID_ON = 15,
    ROLE_AVOID_OFF = 16,
};

// The Windows virtual key F5: the scenario reload in debug mode.
constexpr int KEY_RELOAD = 116;

// Each player steps once; the list is taken first, as a step can end a
// sound and its callback can run anything.
void stepSounds(const std::shared_ptr<CSoundManager>& manager)
{
    std::vector<std::shared_ptr<ISoundPlayer>> players;
    for (const auto& [handle, object] : manager->getObjects()) {
        if (object && object->player)
            players.push_back(object->player);
    }
    for (const std::shared_ptr<ISoundPlayer>& player : players)
        player->update();
}

} // namespace

void CTolvane::update(uint32_t now)
{
    frameCount = static_cast<int32_t>(static_cast<uint32_t>(frameCount) + 1);
    frameTime = now;
    updateTweens(now);
    if (caret.status != STATUS_DIALOG) {
        std::shared_ptr<CTolvaneTouch> touchInput = touch;
        touchInput->update();
        std::shared_ptr<CTolvaneInput> keys = input;
        keys->update(now);
    }
    {
        // Layer events run handlers from inside this step.
        std::shared_ptr<CStage> screen = stage;
        std::shared_ptr<CTolvaneLayer> root = screen->rootLayer;
        screen->update();
    }
    clickFiredThisFrame = false;
    rolloverFiredThisFrame = false;
    stepSounds(std::shared_ptr<CSoundManager>(bgm));
    stepSounds(std::shared_ptr<CSoundManager>(se));
    flushDebugChannel();
    if (std::shared_ptr<CServerSocket> server = debugServer)
        server->poll();
    // Calls appended while the list runs run too.
    for (size_t i = 0; i < deferredCalls.size(); ++i) {
        std::function<void()> deferred = deferredCalls[i];
        if (deferred)
            deferred();
    }
    deferredCalls.clear();
    callLuaHandler(luaOnEnterFrame, "onEnterFrame");
    applyVolumes();
    if (mouseAutoHideDelay != 0 && lastMouseMove != 0 && clockDiff(now, lastMouseMove) >= mouseAutoHideDelay) {
        services->setCursorVisible(false);
        lastMouseMove = 0;
    }
    bool endFrame = false;
    updateModeKeys(endFrame);
    if (!endFrame)
        runScenario(now);
}

void CTolvane::updateModeKeys(bool& endFrame)
{
    std::shared_ptr<CTolvaneKeyConfig> roles = keyConfig;
    endFrame = true;
    if (autoModeOn && roles->isDecide(stopByClick ? ROLE_AUTO_OFF_BY_CLICK : ROLE_AUTO_OFF)) {
        setAutoMode(false, false);
        return;
    }
    if (commandSkipOn && roles->isDecide(ROLE_COMMAND_SKIP_OFF)) {
        setCommandSkip(false, false);
        return;
    }
    bool held = roles->isDown(ROLE_CONTROL_SKIP);
    if (held != controlSkipOn)
        setControlSkip(held);
    if (!avoidFile.empty()) {
        if (!avoidOn && roles->isDecide(ROLE_AVOID_ON)) {
            setAvoid(true);
            return;
        }
        if (avoidOn && roles->isDecide(ROLE_AVOID_OFF)) {
            setAvoid(false);
            return;
        }
    }
    endFrame = false;
}

void CTolvane::runScenario(uint32_t now)
{
    bool leftRun = false;
    for (;;) {
        // A debug skip runs on through every wait it can end.
        if (leftRun && debugSkipTarget == 0)
            return;
        switch (caret.status) {
        case STATUS_RUN:
            if (!runNextBlock()) {
                if (returnFromCall()) {
                    setStatus(STATUS_EXIT);
                    return;
                }
                continue;
            }
            if (caret.status == STATUS_EXIT)
                return;
            if (caret.status != STATUS_RUN)
                leftRun = true;
            continue;
        case STATUS_CLICK_WAIT:
        case STATUS_STOP:
        case STATUS_WAIT:
            if (debugSkipTarget != 0) {
                if (caret.index >= debugSkipTarget || caret.status == STATUS_STOP) {
                    finishDebugSkip();
                    return;
                }
                if (caret.status == STATUS_WAIT) {
                    setStatus(STATUS_RUN);
                    continue;
                }
            }
            if (caret.status != STATUS_WAIT) {
                INPUT_RESULT result = handleWaitInput();
                if (result == INPUT_RESULT::END_FRAME)
                    return;
                if (result == INPUT_RESULT::LOOP)
                    continue;
            }
            if (!endWait(now))
                leftRun = true;
            continue;
        case STATUS_TRANSITION:
            runTransition();
            // A transition that leaving it does not end waits for the next frame.
            if (caret.status == STATUS_TRANSITION)
                return;
            leftRun = true;
            continue;
        // The modes act once per frame, also during a debug skip: their
        // keys stay decided for the whole frame.
        case STATUS_HIDE:
            if (keyConfig->isDecide(ROLE_HIDE_OFF))
                leaveHideMode();
            return;
        case STATUS_BACKLOG: {
            std::shared_ptr<CTolvaneKeyConfig> roles = keyConfig;
            std::shared_ptr<CBackLog> pages = backlog;
            if (roles->isDecide(ROLE_BACKLOG_OFF) ||
                pages->turnPage(roles->isDecide(ROLE_BACKLOG_UP), roles->isDecide(ROLE_BACKLOG_DOWN)))
                leaveBacklogMode();
            return;
        }
        case STATUS_VIDEO:
            runVideo();
            return;
        case STATUS_HTTP:
            runHttp();
            return;
        default:
            // The dialog, the lock, exit, and what only Lua stores.
            return;
        }
    }
}

bool CTolvane::runNextBlock()
{
    if (!caret.reservedTags.empty()) {
        CScriptBlock tag = std::move(caret.reservedTags.front());
        caret.reservedTags.pop_front();
        executeTag(false, std::move(tag));
        return true;
    }
    // An index outside the file, however it got there, is the file's end.
    const ScenarioBlocks* blocks = findScenario(caret.file);
    if (!blocks || caret.index < 0 || static_cast<size_t>(caret.index) >= blocks->size())
        return false;
    uint32_t generation = caretGeneration;
    if (markRead(caret.file, caret.index, blocks->getName(static_cast<size_t>(caret.index))) ||
        caretGeneration != generation)
        return true;
    // The marks may have run a handler, and a handler anything: the block is
    // taken again.
    blocks = findScenario(caret.file);
    if (!blocks || caret.index < 0 || static_cast<size_t>(caret.index) >= blocks->size())
        return true;
    // Made apart from the list, since the handler may change it or reload
    // the scenario; into the storage of this level's last one.
    if (m_runBlocks.size() <= m_runDepth)
        m_runBlocks.emplace_back();
    CScriptBlock& copy = m_runBlocks[m_runDepth];
    blocks->read(static_cast<size_t>(caret.index), copy);
    ++caret.index;
    struct Level {
        size_t& depth;
        explicit Level(size_t& d) : depth(d) { ++depth; }
        ~Level() { --depth; }
    } level(m_runDepth);
    dispatchTag(false, copy);
    return true;
}

CTolvane::INPUT_RESULT CTolvane::handleWaitInput()
{
    std::shared_ptr<CTolvaneInput> keys = input;
    std::shared_ptr<CTolvaneKeyConfig> roles = keyConfig;

    // Copies: a handler can bind and unbind keys while they are walked.
    for (bool repeat : {false, true}) {
        const std::map<int, CScriptBlock> handlers = repeat ? repeatKeyHandlers : pushKeyHandlers;
        for (const auto& [key, block] : handlers) {
            bool pressed = repeat ? keys->isPush(key) : keys->isDecide(key);
            if (pressed && !invokeHandler(block))
                return INPUT_RESULT::END_FRAME;
        }
    }

    if (screenDirection != previousScreenDirection) {
        variables->setInt("s.status.screendirection", screenDirection);
        variables->setInt("s.status.screendirectionprevious", previousScreenDirection);
        previousScreenDirection = screenDirection;
        if (!invokeHandler(dirChangeHandler))
            return INPUT_RESULT::LOOP;
    }

    // A routine that cannot be entered or left leaves the wait as it is:
    // looping would meet the same decided key again in this frame.
    if (!inRclickRoutine) {
        if ((rclickAllowed && roles->isDecide(ROLE_RCLICK_ENTER)) || rclickRequested) {
            rclickRequested = false;
            // Already in the routine's file: it becomes the routine as it stands.
            if (caret.file == rclickFile || !call(CScenarioFile(rclickFile), CScenarioLabel(), false)) {
                inRclickRoutine = true;
                rclickDepth = 0;
                return INPUT_RESULT::LOOP;
            }
        }
    } else if (roles->isDecide(ROLE_RCLICK_LEAVE) || rclickRequested) {
        rclickRequested = false;
        // Back to the routine's own level; an emptied call stack ends this.
        while (rclickDepth != 0 && !returnFromCall()) {
        }
        if (!jump(CScenarioFile(rclickFile), CScenarioLabel("leave")))
            return INPUT_RESULT::LOOP;
    }

    // The rest end the frame: their keys stay decided until the next one.
    if (!inRclickRoutine) {
        if ((hideAllowed && roles->isDecide(ROLE_HIDE_ON)) || hideRequested) {
            hideRequested = false;
            enterHideMode();
            return INPUT_RESULT::END_FRAME;
        }
        if ((backlogAllowed && roles->isDecide(ROLE_BACKLOG_ON)) || backlogRequested) {
            backlogRequested = false;
            enterBacklogMode();
            return INPUT_RESULT::END_FRAME;
        }
    }
    if (roles->isDecide(ROLE_AUTO_ON)) {
        setAutoMode(true, false);
        return INPUT_RESULT::END_FRAME;
    }
    if (roles->isDecide(ROLE_COMMAND_SKIP_ON)) {
        setCommandSkip(true, false);
        return INPUT_RESULT::END_FRAME;
    }
    if (debugMode != 0 && keys->isDecide(KEY_RELOAD))
        reloadScenarios();
    return INPUT_RESULT::NONE;
}

bool CTolvane::endWait(uint32_t now)
{
    std::shared_ptr<CLinkableTextLayer> layer = stage->currentMessageLayer;
    if (caret.status == STATUS_CLICK_WAIT) {
        if (keyConfig->isDecide(ROLE_DECIDE) || isSkipping()) {
            if (!layer || layer->isTextTweenFinished()) {
                if (caret.hasWaitCondition())
                    variables->setInt("s.clickskip", 1);
                setStatus(STATUS_RUN);
                return true;
            }
            // The first decide completes the text; the next ends the wait.
            layer->finishTextTween();
            variables->setInt("s.clickskip", 1);
        }
        if (!caret.hasWaitCondition() && (!layer || layer->isTextTweenFinished())) {
            showGlyph();
            if (caret.deadline == 0 && autoModeOn) {
                uint32_t deadline = now + static_cast<uint32_t>(variables->getInt("s.automodewait"));
                caret.deadline = deadline == 0 ? 1 : deadline;
            }
        }
    }
    if (isWaitOver(now)) {
        setStatus(STATUS_RUN);
        return true;
    }
    return false;
}

void CTolvane::runTransition()
{
    if (!keyConfig->isDecide(ROLE_DECIDE) && !isSkipping())
        return;
    uint32_t generation = caretGeneration;
    if (transitionTween != 0 && findTween(transitionTween))
        finishTween(transitionTween);
    // The tween's own end may have committed the stage and left the mode.
    if (caret.status == STATUS_TRANSITION && caretGeneration == generation) {
        std::shared_ptr<CStage> screen = stage;
        screen->flip();
        leaveMode();
    }
    variables->setInt("s.clickskip", 1);
}

void CTolvane::onTransitionEnd()
{
    std::shared_ptr<CStage> screen = stage;
    screen->flip();
    leaveMode();
}

void CTolvane::runVideo()
{
    std::shared_ptr<CVideo> video = stage->video;
    if (!video || !video->isPlaying()) {
        leaveMode();
        return;
    }
    std::shared_ptr<CTolvaneKeyConfig> roles = keyConfig;
    bool skip = (videoSkipMode == 1 && (roles->isDecide(ROLE_DECIDE) || isSkipping())) ||
                (videoSkipMode == 2 && roles->isDecide(ROLE_RCLICK_ENTER));
    if (!skip)
        return;
    uint32_t generation = caretGeneration;
    video->stop();
    // Stopping may have ended the mode through the video's own end.
    if (caret.status == STATUS_VIDEO && caretGeneration == generation)
        leaveMode();
    variables->setInt("s.clickskip", 1);
}

void CTolvane::runHttp()
{
    std::shared_ptr<CTolvaneHttp> client = httpClient;
    if (variables->getInt("s.http.cancel") != 0) {
        client->releaseSocket();
        leaveMode();
        return;
    }
    std::shared_ptr<CHttpSocket> socket = client->getSocket();
    if (!socket) {
        // The request's handler, queued by its end, runs now.
        leaveMode();
        return;
    }
    if (socket->getPendingSendSize() != 0) {
        if (socket->connectAndSend()) {
            // Names resolve while the request is polled: one that does not
            // is the failure to start, whenever it is known.
            if (socket->getErrorCode() == CClientSocket::ERROR_RESOLVE)
                client->finish(-1, fromUtf8("ドメインが見つからないか、不正なURLです"));
            else
                client->finish(-2, fromUtf8("サーバとの通信に失敗しました"));
            client->releaseSocket();
        }
        return;
    }
    std::unique_ptr<char[]> body;
    uint32_t length = 0;
    if (socket->receiveResponse(body, length)) {
        client->finish(-3, fromUtf8("サーバからの受信に失敗しました"));
        client->releaseSocket();
        return;
    }
    // A body (in memory) or a length (of the downloaded file) ends it.
    if (!body && length == 0)
        return;
    std::string text = body ? std::string(body.get(), length) : std::string();
    body.reset();
    client->finish(socket->getStatusCode(), text);
    client->releaseSocket();
}

void CTolvane::finishDebugSkip()
{
    debugSkipTarget = 0;
    // Saved and restored at once, so that layers and sounds are those of
    // the position reached.
    std::shared_ptr<CSaveData> save = saveData;
    CSerializer writer;
    writer.setSequential(true);
    save->saveState(writer, false);
    std::shared_ptr<CMemory> state = writer.finish();
    CSerializer reader;
    reader.load(state);
    reader.setSequential(true);
    save->loadState(reader);
    callLuaHandler(luaOnDebugSkipOut, "luaOnDebugSkipOut");
}

} // namespace tolvane
