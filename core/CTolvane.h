#pragma once

#include "core/CCaret.h"
#include "core/CGlyphInfo.h"
#include "core/CIconInfo.h"
#include "core/CTolvaneInput.h"
#include "core/CTolvaneKeyConfig.h"
#include "core/CTolvaneServices.h"
#include "core/TScenarioName.h"
#include "foundation/CScriptBlock.h"
#include "foundation/TRect.h"
#include "graphics/ILayer.h"
#include "text/CFontProperty.h"
#include "text/CTextLayer.h"

#include <array>
#include <cstdarg>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace tolvane {

class CBackLog;
class CDialog;
class CGameWindow;
class CLua;
class CProcessCommunication;
class CSaveData;
class CServerSocket;
class CSoundLoaders;
class CSoundManager;
class CStage;
class CTolvaneHttp;
class CTolvaneLayer;
class CTolvaneTouch;
class CTolvaneVariables;
class CTweenQueue;
class ISoundPlayerFactory;

// The engine core: owns every subsystem the scenario drives, holds the whole
// run state of the scenario and offers the operations that the main window,
// the tag handlers and the Lua host call. Members are public: handlers,
// the save data and the Lua host read and write them directly.
class CTolvane {
public:
    using CCaret = tolvane::CCaret;
    using STATUS = tolvane::STATUS;
    using enum tolvane::STATUS;
    using CGlyphInfo = tolvane::CGlyphInfo;
    using CIconInfo = tolvane::CIconInfo;
    using CTolvaneInput = tolvane::CTolvaneInput;
    using CTolvaneKeyConfig = tolvane::CTolvaneKeyConfig;

    using TagHandler = std::function<void(CScriptBlock& block, bool replay)>;
    // A built-in tag's entry in tagTable: the core and its member, so the
    // binding can be read back.
    struct CBuiltInTag {
        CTolvane* core;
        void (CTolvane::*member)(CScriptBlock& block, bool replay);
        void operator()(CScriptBlock& block, bool replay) const { (core->*member)(block, replay); }
    };
    using ScenarioBlocks = CTolvaneServices::ScenarioBlocks;
    using LabelMap = CTolvaneServices::LabelMap;
    using FontStack = std::deque<CFontProperty>;
    using TextTweenMap = std::map<std::string, CTextLayer::TweenList>;

    static constexpr size_t LOG_BUFFER_SIZE = 10240;
    static constexpr const char* DEBUG_CHANNEL_NAME = "Tolvane_Debug";

    // services: makes the owned objects; null takes the real subsystems.
    explicit CTolvane(CGameWindow* window, std::shared_ptr<CTolvaneServices> services = nullptr);
    CTolvane(const CTolvane&) = delete;
    CTolvane& operator=(const CTolvane&) = delete;
    ~CTolvane();

    // Re-initialises the run state and loads the boot scenario ("ini.Boot");
    // true when it could not be loaded. reset: a reset or a restore, which
    // keeps the volumes and does not read the global saves again.
    bool initialize(bool reset);

    // The run state, item by item (CTolvaneRunState.h): the one list that
    // initialize sets back and the save data writes and restores.
    struct NotSaved {};
    static constexpr NotSaved NOT_SAVED{};
    template <typename Visitor>
    void walkRunState(Visitor& visitor);

    // Between the scenario charset and UTF-8 (a copy when the charset is not
    // Shift_JIS).
    std::string fromUtf8(const std::string& text) const;
    std::string toUtf8(const std::string& text) const;

    // --- status (CTolvaneStatus.cpp) --------------------------------------
    // Refused while locked; otherwise keeps the previous status, sets s and
    // runs its entry action (none outside 0..14).
    void setStatus(STATUS s);
    // Back to the status before the mode, then the handlers queued meanwhile
    // (newest first) and the mode's out handler.
    void leaveMode();
    bool isSkipping() const;
    // True when the wait of the current click wait or wait status is over
    // this frame (deadline, then the first wait flag that is set).
    bool isWaitOver(uint32_t now);
    // Tells the touch object to use touch-and-hold for the status.
    void updateTouchHold(STATUS s);

    // Replaces the caret (jump, call, load) by a new context with a
    // generation of its own.
    void replaceCaret(CCaret next);
    // Puts a context saved on the call stack back, with its generation.
    void restoreCaret(CCaret saved);
    // replaceCaret(CCaret(file, index)) without making a new context.
    void restartCaret(std::string file, int32_t index);
    uint32_t getCaretGeneration() const { return caret.generation; }
    // Wraps a wait-ending callback (tween end, transition end, dialog close,
    // text entry end): it then runs only while the caret is the one it was
    // armed with and still has the given status, and never after the core
    // is gone.
    std::function<void()> armWaitEnd(STATUS armedStatus, std::function<void()> callback);
    // The same for the status the caret has now.
    std::function<void()> armWaitEnd(std::function<void()> callback);

    // --- flow (CTolvaneJumps.cpp) -----------------------------------------
    // A fresh caret at the label of the file (the current file when empty,
    // the first block when the label is empty); true when the file or the
    // label is not found, and the caret then stays as it was.
    bool jump(const CScenarioFile& file, const CScenarioLabel& label);
    // The caret onto the call stack, then the jump and a new local scope;
    // true when the jump failed (the stack is as before). allowEmpty with an
    // empty file and label: a call into an empty context.
    bool call(const CScenarioFile& file, const CScenarioLabel& label, bool allowEmpty);
    // Calls nest this deep at most: a routine calling itself would grow the
    // stack until memory runs out. A call beyond it fails.
    static constexpr size_t MAX_CALL_DEPTH = 4096;
    // Reports the tag error and returns true when the call stack is full.
    bool refuseDeepCall(const CScriptBlock& block);
    // True when the call stack was empty.
    bool returnFromCall();

    // --- handler blocks (CTolvaneHandlers.cpp) -----------------------------
    // False when it started something (a jump, a call, a queued handler tag).
    // The block is a copy: what it came from may change while it runs.
    bool invokeHandler(CScriptBlock block);
    // A handler block now in the states that run them, else queued for the
    // end of the mode.
    void runOrQueueHandler(CScriptBlock block);
    // Bound into layers' event handlers; called from inside the stage update.
    void onLayerEvent(ILayer::EVENT_TYPE type, bool penetration, CScriptBlock block);
    // End of a transition: the stage commits, the mode is left
    // (CTolvaneUpdate.cpp, with the runner's transition step).
    void onTransitionEnd();

    // --- the text-input dialog and the native text entry (CTolvaneDialogs.cpp)
    // The text-input dialog closed (text in UTF-8).
    void onDialogClosed(int32_t result, const std::string& text);
    void setVariableFromUtf8(const std::string& name, const std::string& text);
    // End of a native text entry: its objects go at the next update.
    void onTextEntryEnd();

    // --- dispatcher (CTolvaneTagDispatch.cpp) -------------------------------
    // One tag: "$" attributes resolved, traced, offered to the tag filter,
    // then its handler or the macro of its name. replay: the save data
    // re-applies a recorded tag (no trace, no filter).
    void executeTag(bool replay, CScriptBlock block);
    // The same on a block the caller owns and lets the handler change.
    void dispatchTag(bool replay, CScriptBlock& block);

    // --- per-frame update (CTolvaneUpdate.cpp) ------------------------------
    // Once per frame with the engine time: everything polled, then the runner.
    void update(uint32_t now);

    // --- window callbacks (CTolvaneWindow.cpp) ------------------------------
    // A window button (0 close, 1 maximize or Alt+Enter, 2 minimize); true
    // when the scenario took it and the window must not act by default.
    bool onWindowButton(int button);
    // The client size changed: the stage is fitted to the window again.
    void onWindowResized();
    // fromMaximizeBox false: an explicit full-screen switch.
    void onMaximize(bool fromMaximizeBox);

    // --- play modes (CTolvaneModes.cpp) -----------------------------------
    void setAutoMode(bool on, bool force);
    void setCommandSkip(bool on, bool force);
    void setControlSkip(bool on);
    void setSkipAllowed(bool allowed);
    // The avoid screen over everything, dragging suspended and the sound
    // muted while it is on.
    void setAvoid(bool on);
    // Fade the layer at the dotted path in (from transparent, made visible)
    // or out over a second; nothing when it is not one of the engine's layers.
    void fadeInLayer(const std::string& path);
    void fadeOutLayer(const std::string& path);

    // --- the click-wait glyph (CTolvaneGlyph.cpp) --------------------------
    void showGlyph();
    void hideGlyph();

    // --- the engine's "s." variables (CTolvaneSystemVariables.cpp) ---------
    void setSystemVariables();

    // --- sound (CTolvaneSound.cpp) -----------------------------------------
    void applyVolumes();

    // --- debug log (CTolvaneLog.cpp) ---------------------------------------
    // A line at level (1 errors, 2 notices, 3 the tag trace) when debug
    // mode is on and the level is at most debugLevel; indented by the call
    // depth; the format is UTF-8 in the sources.
    void log(int level, const char* format, ...) __attribute__((format(printf, 3, 4)));
    void logV(int level, const char* format, va_list arguments);
    // The same with the block's position and tag text (secrets masked) in
    // front.
    void reportTagError(int level, const CScriptBlock& block, const char* format, ...)
        __attribute__((format(printf, 4, 5)));
    // One finished line (with its line feed) to the output of the debug mode.
    void outputLog(const std::string& line);
    // Debug mode 2: opens the channel when there is none yet.
    void openDebugChannel();
    // Once per frame in debug mode 2: sends the lines collected since the
    // last frame and polls the channel.
    void flushDebugChannel();

    // --- scenarios (CTolvaneScenarios.cpp) -----------------------------------
    // True when the file cannot be opened (under name or name + ".iet") or
    // is being loaded already. name becomes the name it was found under.
    bool loadScenario(std::string& name);
    // Null when the file is not loaded or the index is outside it. The block
    // is a copy the core keeps until a few more getBlock calls.
    const CScriptBlock* getBlock(const std::string& file, int32_t index) const;
    int32_t getBlockCount(const std::string& file) const;
    // The already-read marks of a block the runner takes from a file, before
    // it runs. True when the caret was moved or has no file left afterwards
    // (the runner then goes back to its loop without running the block).
    bool markRead(std::string file, int32_t index, const std::string& blockName);
    // The F5 reload: every scenario again, the carets keep their indexes.
    void reloadScenarios(bool withDialog = true);

    // Reads a whole binary scenario (bytes beginning with "TSB").
    static void readBinaryScenario(const uint8_t* data, size_t size, ScenarioBlocks& blocks, LabelMap& labels);
    static bool isBinaryScenario(const std::string& data);

    // --- tag handlers, registered by name in the tag table ------------------
    // Each takes the dispatcher's resolved copy of the block and the replay
    // flag, returns at once, and reports its errors through reportTagError.
    // flow
    void tagInternalGoto(CScriptBlock& block, bool replay);
    void tagTag(CScriptBlock& block, bool replay);
    void tagStop(CScriptBlock& block, bool replay);
    void tagJump(CScriptBlock& block, bool replay);
    void tagCall(CScriptBlock& block, bool replay);
    void tagReturn(CScriptBlock& block, bool replay);
    void tagExit(CScriptBlock& block, bool replay);
    void tagCalllua(CScriptBlock& block, bool replay);
    void tagCallnative(CScriptBlock& block, bool replay);
    // no-op
    void tagNoOp(CScriptBlock& block, bool replay);
    // debug
    void tagDebug(CScriptBlock& block, bool replay);
    void tagDebugprint(CScriptBlock& block, bool replay);
    void tagDebugreload(CScriptBlock& block, bool replay);
    // system and window
    void tagDialog(CScriptBlock& block, bool replay);
    void tagCaption(CScriptBlock& block, bool replay);
    void tagOpenbrowser(CScriptBlock& block, bool replay);
    void tagKeyconfig(CScriptBlock& block, bool replay);
    void tagMouse(CScriptBlock& block, bool replay);
    void tagRclick(CScriptBlock& block, bool replay);
    void tagAvoid(CScriptBlock& block, bool replay);
    // save and reset
    void tagAutosave(CScriptBlock& block, bool replay);
    void tagSave(CScriptBlock& block, bool replay);
    void tagLoad(CScriptBlock& block, bool replay);
    void tagUnison(CScriptBlock& block, bool replay);
    void tagReset(CScriptBlock& block, bool replay);
    // sliders
    void tagSlider(CScriptBlock& block, bool replay);
    void tagUidel(CScriptBlock& block, bool replay);
    // waits
    void tagClickWait(CScriptBlock& block, bool replay);
    void tagWait(CScriptBlock& block, bool replay);
    // message text
    void tagPrint(CScriptBlock& block, bool replay);
    void tagRt(CScriptBlock& block, bool replay);
    void tagRp(CScriptBlock& block, bool replay);
    void tagScein(CScriptBlock& block, bool replay);
    void tagSceout(CScriptBlock& block, bool replay);
    void tagFontdefault(CScriptBlock& block, bool replay);
    void tagFontinit(CScriptBlock& block, bool replay);
    void tagFont(CScriptBlock& block, bool replay);
    void tagCloseFont(CScriptBlock& block, bool replay);
    void tagScetween(CScriptBlock& block, bool replay);
    void tagProhibit(CScriptBlock& block, bool replay);
    void tagIndent(CScriptBlock& block, bool replay);
    void tagIndentmodify(CScriptBlock& block, bool replay);
    void tagWordparts(CScriptBlock& block, bool replay);
    void tagRuby(CScriptBlock& block, bool replay);
    void tagCloseRuby(CScriptBlock& block, bool replay);
    void tagLink(CScriptBlock& block, bool replay);
    void tagCloseLink(CScriptBlock& block, bool replay);
    void tagLinkreset(CScriptBlock& block, bool replay);
    void tagLinkdisable(CScriptBlock& block, bool replay);
    void tagChgmsg(CScriptBlock& block, bool replay);
    void tagCloseChgmsg(CScriptBlock& block, bool replay);
    // backlog
    void tagBackloglayer(CScriptBlock& block, bool replay);
    void tagWritebacklog(CScriptBlock& block, bool replay);
    void tagBacklog(CScriptBlock& block, bool replay);
    // click-wait glyph
    void tagGlyph(CScriptBlock& block, bool replay);
    // text entry
    void tagIme(CScriptBlock& block, bool replay);
    // play modes
    void tagAutomode(CScriptBlock& block, bool replay);
    void tagSkip(CScriptBlock& block, bool replay);
    void tagAlreadyread(CScriptBlock& block, bool replay);
    void tagHide(CScriptBlock& block, bool replay);
    void tagExec(CScriptBlock& block, bool replay);
    // layers
    void tagLyc(CScriptBlock& block, bool replay);
    void tagLydel(CScriptBlock& block, bool replay);
    void tagLyrename(CScriptBlock& block, bool replay);
    void tagLyprop(CScriptBlock& block, bool replay);
    void tagLyshader(CScriptBlock& block, bool replay);
    void tagLyevent(CScriptBlock& block, bool replay);
    void tagLydrag(CScriptBlock& block, bool replay);
    void tagLyedit(CScriptBlock& block, bool replay);
    void tagLysave(CScriptBlock& block, bool replay);
    void tagLytween(CScriptBlock& block, bool replay);
    void tagLytweendel(CScriptBlock& block, bool replay);
    void tagTweenset(CScriptBlock& block, bool replay);
    void tagCloseTweenset(CScriptBlock& block, bool replay);
    void tagAnime(CScriptBlock& block, bool replay);
    // event bindings
    void tagSetonclick(CScriptBlock& block, bool replay);
    void tagDelonclick(CScriptBlock& block, bool replay);
    // screen and transitions
    void tagFlip(CScriptBlock& block, bool replay);
    void tagTrans(CScriptBlock& block, bool replay);
    void tagTakess(CScriptBlock& block, bool replay);
    void tagSavess(CScriptBlock& block, bool replay);
    // sound and video
    void tagSplay(CScriptBlock& block, bool replay);
    void tagSfadeout(CScriptBlock& block, bool replay);
    void tagSxfade(CScriptBlock& block, bool replay);
    void tagSfade(CScriptBlock& block, bool replay);
    void tagSpan(CScriptBlock& block, bool replay);
    void tagSeplay(CScriptBlock& block, bool replay);
    void tagSefadeout(CScriptBlock& block, bool replay);
    void tagSefade(CScriptBlock& block, bool replay);
    void tagSepan(CScriptBlock& block, bool replay);
    void tagVoice(CScriptBlock& block, bool replay);
    void tagCloseVoice(CScriptBlock& block, bool replay);
    // What a backlog's voice link runs: "seplay" replaying, so that the
    // voice plays again and nothing is recorded.
    std::function<void(const CScriptBlock&)> voicePlayer();
    void tagVideo(CScriptBlock& block, bool replay);
    // variables
    void tagVar(CScriptBlock& block, bool replay);
    // conditions
    void tagIf(CScriptBlock& block, bool replay);
    // files and HTTP
    void tagFile(CScriptBlock& block, bool replay);
    void tagHttpget(CScriptBlock& block, bool replay);
    // macros
    void tagMacroadd(CScriptBlock& block, bool replay);
    void tagMacrodel(CScriptBlock& block, bool replay);

    // --- members, in construction order --------------------------------------
    // A member of the run state also needs its item in walkRunState
    // (CTolvaneRunState.h): what a reset does with it and whether the play
    // state keeps it.
    std::shared_ptr<CTolvaneServices> services;
    CGameWindow* window = nullptr;

    std::shared_ptr<CTolvaneInput> input;
    std::shared_ptr<CTolvaneTouch> touch;
    std::shared_ptr<CStage> stage;
    bool clickFiredThisFrame = false;
    bool rolloverFiredThisFrame = false;
    bool autoModeAllowed = false;
    bool autoModeOn = false;
    std::map<std::string, CIconInfo> autoModeIcons;
    bool skipAllowed = true;
    bool commandSkipOn = false;
    bool controlSkipOn = false;
    bool avoidOn = false;
    std::unordered_map<std::string, TagHandler> tagTable;
    // The tags whose handlers keep replay records: the only ones a restore
    // runs again from a save, which may come from anyone.
    std::unordered_set<std::string> recordingTags;
    std::shared_ptr<CTolvaneKeyConfig> keyConfig;
    TRect<int> textFieldRect;
    std::shared_ptr<CTolvaneVariables> variables;
    std::shared_ptr<CBackLog> backlog;
    std::shared_ptr<CSaveData> saveData;
    std::shared_ptr<CLua> lua;
    int32_t frameCount = 0;
    uint32_t frameTime = 0;
    std::vector<std::function<void()>> deferredCalls;
    // Drawn with randomRange over RANDOM_MIN..RANDOM_MAX (the output modulo
    // the span, so that a seed gives the same numbers everywhere).
    std::mt19937 random;
    static constexpr int32_t RANDOM_MIN = 0;
    static constexpr int32_t RANDOM_MAX = 65535;
    int charsetIsUtf8 = 0;
    std::map<std::string, ScenarioBlocks> scenarioCache;
    std::unordered_map<std::string, LabelMap> labelTable;
    std::vector<std::string> macroFiles;
    std::map<std::string, std::unordered_set<int32_t>> readMarks;
    bool alreadyReadOn = true;
    bool lastBlockWasRead = false;
    CCaret caret;
    std::deque<CCaret> callStack;
    std::deque<CScriptBlock> queuedHandlers;
    bool rclickRequested = false;
    bool hideRequested = false;
    bool backlogRequested = false;
    bool rclickAllowed = false;
    std::string rclickFile = "rclick.iet";
    bool inRclickRoutine = false;
    int32_t rclickDepth = 0;
    int32_t autosaveMode = 0;
    char logBuffer[LOG_BUFFER_SIZE] = {};
    std::string debugChannelBuffer;
    int32_t debugSkipTarget = 0;
    int32_t debugMode = 0;
    int32_t debugLevel = 0;
    std::shared_ptr<CDialog> dialog;
    std::string dialogResultVariable;
    std::string dialogTextVariable;
    int32_t dialogMaxLength = 0;
    bool stopByClick = true;
    bool stopByStop = true;
    std::vector<std::string> syncSeChannels;
    bool skipUnread = false;
    std::string avoidFile;
    int32_t avoidWindowButton = 0;
    std::string currentMessageLayer;
    std::deque<std::string> messageLayerStack;
    CFontProperty defaultFont;
    std::map<std::string, FontStack> fontStacks;
    TextTweenMap textTweensIn;
    TextTweenMap textTweensOut;
    TextTweenMap textTweensShow;
    TextTweenMap textTweensHide;
    bool rubyOpen = false;
    std::string rubyText;
    std::string rubyBase;
    bool hideAllowed = false;
    std::set<std::string> hideWindowLayers;
    std::string backlogName = "backlog";
    bool backlogWrite = true;
    bool backlogIncludeFont = true;
    bool backlogAllowed = false;
    std::set<std::string> backlogHideLayers;
    std::map<std::string, CIconInfo> backlogIcons;
    std::map<std::string, CGlyphInfo> glyphInfos;
    std::shared_ptr<CTolvaneLayer> glyphHolder;
    std::string shownGlyph;
    int32_t transitionTween = 0;
    std::unique_ptr<CTweenQueue> openTweenQueue;
    std::set<std::string> openTweenLayers;
    // A "sync" tween went into the open set: "/tweenset" starts the wait.
    bool openTweenSetSync = false;
    int32_t screenDirection = 0;
    int32_t previousScreenDirection = 0;
    int32_t mouseAutoHideDelay = 0;
    uint32_t lastMouseMove = 0;
    // Set by "mouse" hiding the cursor: moving the mouse does not bring it back.
    bool cursorHidden = false;
    std::map<int, CScriptBlock> pushKeyHandlers;
    std::map<int, CScriptBlock> repeatKeyHandlers;
    CScriptBlock autoModeInHandler;
    CScriptBlock autoModeOutHandler;
    CScriptBlock commandSkipInHandler;
    CScriptBlock commandSkipOutHandler;
    CScriptBlock controlSkipInHandler;
    CScriptBlock controlSkipOutHandler;
    CScriptBlock hideInHandler;
    CScriptBlock hideOutHandler;
    CScriptBlock backlogInHandler;
    CScriptBlock backlogOutHandler;
    std::map<int, CScriptBlock> windowButtonHandlers;
    CScriptBlock defaultWindowButtonHandler;
    CScriptBlock dirChangeHandler;
    std::shared_ptr<CSoundLoaders> soundLoaders;
    std::shared_ptr<ISoundPlayerFactory> soundPlayerFactory;
    std::shared_ptr<CSoundManager> bgm;
    int32_t bgmHandle = 0;
    int32_t previousBgmHandle = 0;
    std::shared_ptr<CSoundManager> se;
    std::map<std::string, int32_t> seChannels;
    std::string luaOnEnterFrame;
    std::string luaOnClickWaitIn;
    std::string luaOnClickWaitOut;
    std::string luaOnSave;
    std::string luaOnLoad;
    std::string luaOnInputEvent;
    std::string luaOnDebugSkipOut;
    std::shared_ptr<CTolvaneHttp> httpClient;
    std::shared_ptr<CServerSocket> debugServer;
    // The two objects of a text entry (tag "ime"): the text field
    // (CTextField) and the IME entry (CIme); deferred calls delete them when
    // the entry ends.
    std::shared_ptr<void> textEntryField;
    std::shared_ptr<void> textEntryWindow;
    int32_t videoSkipMode = 0;
    std::shared_ptr<CProcessCommunication> debugChannel;

    // Moves on with every caret replacement and restore.
    uint32_t caretGeneration = 0;

private:
    // Fills tagTable (CTolvaneTagTable.cpp).
    void registerTags();
    // The music and sound-effect managers (CTolvaneSound.cpp).
    void makeSoundManagers();
    // A fresh root layer and the default message layers (CTolvane.cpp).
    void resetStage();
    // Calls a Lua handler slot; a failing handler is logged and forgotten
    // (CTolvaneHandlers.cpp).
    void callLuaHandler(std::string& name, const char* what);
    // The automatic save at a click wait or a stop; none while skipping
    // (CTolvaneAutosave.cpp).
    void autosave();
    // The message of a log call, cut back to a character boundary
    // (CTolvaneLog.cpp).
    std::string formatMessage(const char* format, va_list arguments);
    // Offers the line to the Lua log filter, then outputs it.
    void logLine(std::string line);
    std::string indent() const;

    // The tag error of a tag (or, with what, of one of its forms, in UTF-8)
    // that is registered but not built yet (CTolvaneTagDispatch.cpp).
    void reportNotAvailable(const CScriptBlock& block, const std::string& what = std::string());
    // The scope macro attributes and "writelocal" writes go to: the
    // innermost local scope, or the store itself when none is open.
    CTolvaneVariables& localScope();

    // The current message layer's appearance effects on the text added since
    // the last wait; none while skipping, so that skipped text shows at once
    // (core/tags/CTolvaneWaitTags.cpp, the waits that start them).
    void playAppearanceTweens();

    // The runner and its steps (CTolvaneUpdate.cpp).
    void runScenario(uint32_t now);
    // One block of the file at the caret (or its oldest reserved tag); false
    // when the file is at its end and the runner must return from it.
    bool runNextBlock();
    enum class INPUT_RESULT { NONE, END_FRAME, LOOP };
    INPUT_RESULT handleWaitInput();
    // True when the runner loops (the wait ended).
    bool endWait(uint32_t now);
    void runTransition();
    void runVideo();
    void runHttp();
    void updateModeKeys(bool& endFrame);
    void finishDebugSkip();

    // Hide and backlog mode (CTolvaneModes.cpp).
    void enterHideMode();
    void leaveHideMode();
    void enterBacklogMode();
    void leaveBacklogMode();
    // The mode's status change without the entry action of setStatus, then
    // its in handler.
    void enterMode(STATUS mode, const CScriptBlock& inHandler);
    // What entering and leaving hide and backlog mode do to the screen:
    // dragging, the faded layers, the message layer's links and effects,
    // the click-wait glyph.
    void setModeScreen(const std::set<std::string>& fadedLayers, bool entering);
    // The backlog's indicator of the current message layer, when shown.
    void fadeBacklogIcon(bool in);

    // The core's handler block of a mode, key-less event kind ("automodein",
    // "hideout", "dirchg" ...), null for any other kind.
    CScriptBlock* modeHandler(const std::string& kind);
    // The function a layer, a video or a sound calls for a bound event: it
    // runs the block through onLayerEvent, and never after the core is gone.
    std::function<void()> eventFunction(ILayer::EVENT_TYPE type, bool penetration, const CScriptBlock& block);

    // Files whose Lua blocks are running now (their load is not finished).
    std::set<std::string> m_loading;
    // The scenario getBlock found last. Entries of scenarioCache stay where
    // they are until the cache is cleared, which reloadScenarios counts.
    mutable const ScenarioBlocks* m_lastScenario = nullptr;
    const ScenarioBlocks* findScenario(const std::string& file) const;
    mutable std::string m_lastScenarioName;
    mutable uint32_t m_lastScenarioClears = 0;
    uint32_t m_scenarioClears = 0;
    // The runner's copies of the blocks it runs, one per nesting level of
    // runNextBlock (a handler may run blocks), reused so that decoding a
    // block takes the storage the last one left.
    std::deque<CScriptBlock> m_runBlocks;
    size_t m_runDepth = 0;
    // What getBlock made, in turns.
    mutable std::array<CScriptBlock, 8> m_madeBlocks;
    mutable size_t m_nextMadeBlock = 0;
    // Expires with the core, so that armed callbacks outliving it do nothing.
    std::shared_ptr<char> m_alive = std::make_shared<char>(0);
};

} // namespace tolvane
