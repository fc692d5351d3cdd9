/*
 * Builds an engine core that a test can drive and observe without a real window. CoreFixture fills
 * the settings store, gives CRecordingServices a map of files and lets CTolvane make its parts
 * through it; the fakes stay reachable from there for scripting results and reading calls.
 * CBinaryScenario produces bytes for those files, CTagProbe records the blocks that arrive at a
 * tag, and CFrameDriver advances a manual clock and updates the core. Settings, charset, console
 * sink and clock are process-wide, so each is set by an object whose destructor undoes it.
 */
#pragma once

// A core made of recording fakes: no window, scenario files from memory,
// a Lua host that records what the core asks of it, and the construction
// order of everything the core makes.

#include "core/CTolvane.h"
#include "core/CTolvaneHttp.h"
#include "core/script/CTolvaneVariables.h"
#include "foundation/CDynamicVariables.h"
#include "foundation/CProcessCommunication.h"
#include "foundation/EngineCharset.h"
#include "graphics/CStage.h"
#include "lua/CLua.h"
#include "media/CSoundLoaders.h"
#include "media/CSoundManager.h"
#include "graphics/TweenRegistry.h"
#include "platform/CManualClock.h"
#include "platform/DebugConsole.h"
#include "save/CSaveData.h"
#include "tests/save/CRecordingSaveData.h"
#include "shell/CDialog.h"
#include "shell/CTolvaneTouch.h"
#include "text/CBackLog.h"

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <memory>
#include <string>
#include <vector>

namespace coretest {

using namespace tolvane;
using savetest::CRecordingSaveData;

// The save and load calls of a core made by CRecordingServices.
inline const std::vector<CRecordingSaveData::CCall>& saveCalls(const CTolvane& core)
{
    // The reference cast throws if the core was built with another kind of save data. The result
    // is the live list, so it grows with later calls; store its size to compare before and after.
    return dynamic_cast<const CRecordingSaveData&>(*core.saveData).calls;
}

// Records the core's calls into Lua; each can be made to fail.
class CFakeLua : public CLua {
public:
    using CLua::CLua;

    // Records the chunk first, then lets the test's function stand in for the Lua state if one is
    // set. Without it the chunk really runs in CLua.
    bool doString(const std::string& text) override
    {
        chunks.push_back(text);
        if (onDoString)
            return onDoString(text);
        return CLua::doString(text);
    }
    // No Lua runs here. Name and arguments are recorded at the same index of their lists, and true
    // with errorText set reports a failure.
    bool callFunction(const std::string& name, const std::map<std::string, std::string>& arguments) override
    {
        calls.push_back(name);
        callArguments.push_back(arguments);
        // Runs before the check for failure, so the hook can still add this name to
        // failingFunctions and make the current call fail.
        if (onCall)
            onCall(name);
        if (failingFunctions.count(name)) {
            errorText = "boom in " + name;
            return true;
        }
        return false;
    }
    // Hands the test's verdict back through result. On failure result is left alone, so the caller
    // has to look at the return value first.
    bool callTagFilter(const CScriptBlock& block, int& result) override
    {
        filteredTags.push_back(block.getName());
        if (tagFilterFails) {
            errorText = "tag filter broke";
            return true;
        }
        result = tagVerdict;
        return false;
    }
    bool callEventFilter(const CScriptBlock& block, int& result) override
    {
        filteredEvents.push_back(block.getName());
        // Lets a test act on the core in the middle of an event, before the verdict is given.
        if (onEvent)
            onEvent(block);
        result = eventVerdict;
        return false;
    }
    bool callLogFilter(const std::string& text, int& result) override
    {
        filteredLines.push_back(text);
        if (logFilterFails) {
            // Fails once only: the flag is cleared here, so the next line gets logVerdict again.
            logFilterFails = false; // dropped after its error, as the host does
            errorText = "filter broke";
            return true;
        }
        result = logVerdict;
        return false;
    }

    std::vector<std::string> chunks;
    // When set, its return value becomes that of doString.
    std::function<bool(const std::string&)> onDoString;
    std::vector<std::string> calls;
    // The attribute table of each call with arguments, in order.
    std::vector<std::map<std::string, std::string>> callArguments;
    std::function<void(const std::string&)> onCall;
    std::set<std::string> failingFunctions;
    std::vector<std::string> filteredTags;
    // The verdicts stay at 0 unless a test changes them.
    int tagVerdict = 0;
    bool tagFilterFails = false;
    std::vector<std::string> filteredEvents;
    std::function<void(const CScriptBlock&)> onEvent;
    int eventVerdict = 0;
    std::vector<std::string> filteredLines;
    int logVerdict = 0;
    bool logFilterFails = false;
};

// A sound manager whose play states the test sets. Set recording, it loads
// every name but those in missing without touching a file, and writes each
// call as a line into calls instead of acting on it.
class CFakeSoundManager : public CSoundManager {
public:
    using CSoundManager::CSoundManager;
    // Answers from the test's map and never from a player. A handle without an entry counts as 0.
    int getPlayState(int handle) const override
    {
        auto it = playStates.find(handle);
        return it == playStates.end() ? 0 : it->second;
    }
    int load(const std::string& name, int bufferMs) override
    {
        if (!recording)
            return CSoundManager::load(name, bufferMs);
        // Handles start at 1, so 0 is free to mean a failed load. A missing name uses up no
        // number: good, missing, good gives 1, 0, 2.
        int handle = missing.count(name) ? 0 : nextHandle++;
        calls.push_back("load " + name + " " + std::to_string(bufferMs) + " -> " + std::to_string(handle));
        return handle;
    }
    bool play(int handle, int fadeInMs, bool loop) override
    {
        if (!recording)
            return CSoundManager::play(handle, fadeInMs, loop);
        calls.push_back("play " + std::to_string(handle) + " " + std::to_string(fadeInMs) + (loop ? " loop" : " once"));
        // State 2 for a loop and 1 for a single play. Time does not change it, so a test that
        // wants the sound to end has to edit playStates.
        playStates[handle] = loop ? 2 : 1;
        return false;
    }
    void stop(int handle, int fadeOutMs) override
    {
        if (!recording)
            return CSoundManager::stop(handle, fadeOutMs);
        // The play state is left as it was; only the call is noted.
        calls.push_back("stop " + std::to_string(handle) + " " + std::to_string(fadeOutMs));
    }
    void setGain(int handle, int channel, int gain, int durationMs) override
    {
        if (!recording)
            return CSoundManager::setGain(handle, channel, gain, durationMs);
        // Handle, channel, gain and duration in the order of the parameters, so expected lines can
        // be written straight from the call.
        calls.push_back("gain " + std::to_string(handle) + " " + std::to_string(channel) + " " + std::to_string(gain) +
                        " " + std::to_string(durationMs));
    }
    void setPan(int handle, int pan, int durationMs) override
    {
        if (!recording)
            return CSoundManager::setPan(handle, pan, durationMs);
        calls.push_back("pan " + std::to_string(handle) + " " + std::to_string(pan) + " " + std::to_string(durationMs));
    }
    // Off by default, and then load, play, stop, gain and pan go to the real manager; getPlayState
    // answers from the map either way.
    bool recording = false;
    std::set<std::string> missing;
    std::vector<std::string> calls;
    int nextHandle = 1;
    // Unlike the calls above this one ignores recording: the hook sees the volume and the real
    // manager still stores it, so getMasterVolume stays right.
    void setMasterVolume(int volume) override
    {
        if (onMasterVolume)
            onMasterVolume(volume);
        CSoundManager::setMasterVolume(volume);
    }
    std::map<int, int> playStates;
    std::function<void(int)> onMasterVolume;
};

// Makes the core's parts, records the order, and serves files from memory.
class CRecordingServices : public CTolvaneServices {
public:
    std::shared_ptr<CTolvaneInput> createInput(WindowHandle window) override
    {
        return record("input", CTolvaneServices::createInput(window));
    }
    std::shared_ptr<CTolvaneTouch> createTouch(CGameWindow* window) override
    {
        return record("touch", CTolvaneServices::createTouch(window));
    }
    std::shared_ptr<CStage> createStage(CGameWindow* window) override
    {
        return record("stage", CTolvaneServices::createStage(window));
    }
    std::shared_ptr<CTolvaneKeyConfig> createKeyConfig() override
    {
        return record("keyConfig", CTolvaneServices::createKeyConfig());
    }
    std::shared_ptr<CTolvaneVariables> createVariables() override
    {
        return record("variables", CTolvaneServices::createVariables());
    }
    std::shared_ptr<CBackLog> createBacklog(const std::shared_ptr<CStage>& stage) override
    {
        return record("backlog", CTolvaneServices::createBacklog(stage));
    }
    // Replaced by a recorder, which saveCalls later casts back to. Most other parts are the real
    // ones with their names noted.
    std::shared_ptr<CSaveData> createSaveData(CTolvane* core) override
    {
        return record("saveData", std::make_shared<CRecordingSaveData>(core));
    }
    std::shared_ptr<CLua> createLua(CTolvane* core) override
    {
        made.push_back("lua");
        // A typed pointer is kept beside the one given to the core, so tests reach the fake
        // without a cast.
        lua = std::make_shared<CFakeLua>(core);
        return lua;
    }
    std::shared_ptr<CDialog> createDialog() override
    {
        return record("dialog", CTolvaneServices::createDialog());
    }
    std::shared_ptr<CSoundLoaders> createSoundLoaders(const std::shared_ptr<CFileFactory>& fileFactory) override
    {
        return record("soundLoaders", CTolvaneServices::createSoundLoaders(fileFactory));
    }
    std::shared_ptr<CTolvaneHttp> createHttpClient(CTolvane* core) override
    {
        return record("httpClient", CTolvaneServices::createHttpClient(core));
    }
    std::shared_ptr<ISoundPlayerFactory> createSoundPlayerFactory(WindowHandle window) override
    {
        return record("soundPlayerFactory", CTolvaneServices::createSoundPlayerFactory(window));
    }
    std::shared_ptr<ISoundLoader> createVorbisLoader() override
    {
        return record("vorbisLoader", CTolvaneServices::createVorbisLoader());
    }
    std::shared_ptr<ISoundLoader> createWaveLoader() override
    {
        return record("waveLoader", CTolvaneServices::createWaveLoader());
    }
    std::shared_ptr<CSoundManager> createSoundManager(const std::shared_ptr<ISoundPlayerFactory>& factory,
                                                      const std::shared_ptr<CSoundLoaders>& loaders) override
    {
        made.push_back("soundManager");
        auto manager = std::make_shared<CFakeSoundManager>(factory, loaders);
        // Keeps every manager made, in order. Those that the core has replaced since stay alive
        // here and can still be looked at.
        managers.push_back(manager);
        return manager;
    }
    std::shared_ptr<CProcessCommunication> createDebugChannel() override
    {
        made.push_back("debugChannel");
        // The channel name comes from a field, so a test can choose its own before the channel is
        // made.
        return std::make_shared<CProcessCommunication>(channelName, 0);
    }
    void setCursorVisible(bool visible) override { cursorChanges.push_back(visible); }
    // Notes title and text and returns at once, so a test run is not held up by a box waiting for
    // a click.
    void showMessageBox(CGameWindow*, const std::string& title, const std::string& text) override
    {
        messageBoxes.push_back(title);
        messageTexts.push_back(text);
    }
    bool readGameFile(const std::string& name, std::string& data) override
    {
        // Noted before the lookup, so names that were not found are in the list as well. That
        // shows which names the core tried, and that a cached file is not read again.
        reads.push_back(name);
        auto it = files.find(name);
        if (it == files.end())
            return true;
        data = it->second;
        return false;
    }
    void parseScenario(const std::string& text, int charset, ScenarioBlocks& blocks, LabelMap& labels,
                       std::vector<std::string>& messages) override
    {
        CTolvaneServices::parseScenario(text, charset, blocks, labels, messages);
        // The real parser runs first; the test's messages are added behind its own, as if the
        // parser had reported them too.
        messages.insert(messages.end(), parserMessages.begin(), parserMessages.end());
    }

    // The object is an argument, so it is complete before its name is written down. Lua, sound
    // managers and the debug channel write the name first and construct afterwards.
    template <typename T>
    T record(const char* name, T object)
    {
        made.push_back(name);
        return object;
    }

    std::vector<std::string> made;
    std::shared_ptr<CFakeLua> lua;
    std::vector<std::shared_ptr<CFakeSoundManager>> managers;
    std::map<std::string, std::string> files;
    std::vector<std::string> reads;
    std::vector<std::string> parserMessages;
    std::vector<bool> cursorChanges;
    std::vector<std::string> messageBoxes;
    std::vector<std::string> messageTexts;
    std::string channelName = "TolvaneTest_unused";
};

// Settings for one test; the store is process-wide.
struct SettingsScope {
    // Sets values one by one on top of whatever the store holds already.
    explicit SettingsScope(std::map<std::string, CDynamicVariables::Value> values)
    {
        for (auto& [name, value] : values)
            CDynamicVariables::getInstance()->setValue(name, value);
    }
    // Drops the whole store, including values set by others. A second scope inside another would
    // therefore take the outer one's settings with it.
    ~SettingsScope() { CDynamicVariables::destroyInstance(); }
};

struct CharsetScope {
    // The old charset is read in the initializer, before the body changes it, so the destructor
    // can bring it back and scopes can be nested.
    explicit CharsetScope(int charset) : saved(getEngineCharset()) { setEngineCharset(charset); }
    ~CharsetScope() { setEngineCharset(saved); }
    int saved;
};

// Collects what the debug console would show.
struct ConsoleCapture {
    ConsoleCapture()
    {
        // The sink points at this object, so the destructor has to remove it before output goes
        // away.
        setDebugConsoleSink([this](std::string_view text) { output.append(text); });
    }
    ~ConsoleCapture() { setDebugConsoleSink(nullptr); }
    std::string output;
};

// A binary scenario built entry by entry.
class CBinaryScenario {
public:
    // Writes type 0, the name, the line, the number of attributes and then the pairs in the order
    // given. It returns the builder so that calls can be chained.
    CBinaryScenario& block(const std::string& name, int32_t line,
                           const std::vector<std::pair<std::string, std::string>>& attributes = {})
    {
        entry(0, name);
        // A negative line keeps its bits: -4 becomes 0xFFFFFFFC and is written as FC FF FF FF.
        u32(static_cast<uint32_t>(line));
        u32(static_cast<uint32_t>(attributes.size()));
        for (const auto& [key, value] : attributes) {
            text(key);
            text(value);
        }
        ++m_count;
        return *this;
    }
    // Type 1 and a name, with no line or attributes after it. Labels count as entries in the
    // header like blocks do.
    CBinaryScenario& label(const std::string& name)
    {
        entry(1, name);
        ++m_count;
        return *this;
    }
    // Writes an entry of the type the test picks with nothing after the name, for trying types
    // other than the two above.
    CBinaryScenario& other(uint32_t type, const std::string& name)
    {
        entry(type, name);
        ++m_count;
        return *this;
    }
    // Header ("TSB", a free byte, the zero byte), the count, the entries.
    std::string bytes(char free = 'x') const
    {
        // The zero is added as a char, since inside a literal it would end the string. With the
        // count, a scenario without entries is 9 bytes long.
        std::string out = std::string("TSB") + free + '\0';
        uint32_t n = m_count;
        // Lowest byte first: a count of 3 gives 03 00 00 00. The builder is not changed, so more
        // entries can follow and bytes can be called again.
        for (int i = 0; i < 4; ++i)
            out += static_cast<char>((n >> (8 * i)) & 0xFF);
        return out + m_body;
    }

private:
    void u32(uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            m_body += static_cast<char>((v >> (8 * i)) & 0xFF);
    }
    void text(const std::string& s)
    {
        // The length leaves out the closing zero: "@" is written as 01 00 00 00 40 00.
        u32(static_cast<uint32_t>(s.size()));
        m_body += s;
        m_body += '\0';
    }
    void entry(uint32_t type, const std::string& s)
    {
        u32(type);
        text(s);
    }
    std::string m_body;
    uint32_t m_count = 0;
};

// A tag of the test's own in the core's table: records each block it gets
// (attributes resolved) with its replay flag, then runs the action.
struct CTagProbe {
    struct CHit {
        // A copy, so changes that the action makes to the block afterwards do not show here.
        CScriptBlock block;
        bool replay;
    };
    void install(CTolvane& core, const std::string& name = "probe")
    {
        // Replaces a tag that already has this name. The lambda keeps a pointer to the probe,
        // which must stay in place for as long as the core can run the tag.
        core.tagTable[name] = [this](CScriptBlock& block, bool replay) {
            // Stored before the action runs, so an action that looks at hits finds its own block
            // last.
            hits.push_back({block, replay});
            if (action)
                action(block);
        };
    }
    // One attribute of every hit, in order.
    std::vector<std::string> values(const std::string& key) const
    {
        std::vector<std::string> out;
        for (const CHit& hit : hits)
            out.push_back(hit.block.getAttribute(key));
        return out;
    }
    std::vector<CHit> hits;
    std::function<void(CScriptBlock&)> action;
};

// Frames of a core on a scripted clock (the engine's clock while it lives),
// and fresh key presses.
struct CFrameDriver {
    // Makes its own clock the current one for the engine, so the driver must not be copied or
    // moved while it is in use.
    explicit CFrameDriver(uint32_t start = 5000) : clock(start) { IClock::setCurrent(&clock); }
    ~CFrameDriver()
    {
        // Tweens are dropped while the manual clock is still current, and only then is the clock
        // taken away.
        clearTweens();
        IClock::setCurrent(nullptr);
    }
    // One update, ms after the last.
    void frame(CTolvane& core, uint32_t ms)
    {
        // The time moves first: with the default start, frame(core, 16) updates the core at 5016.
        clock.advance(ms);
        core.update(clock.now());
    }
    // Seen by the next update as a press, whatever the key did before.
    void tap(CTolvane& core, int key)
    {
        core.input->clearKey(key);
        // The input has to see the key as released before the new press, or a key that was still
        // down would not count as freshly pressed. The clock does not move here.
        core.input->update(clock.now());
        core.input->tapKey(key);
    }
    CManualClock clock;
};

// A core over recording fakes, with "main.iet" as its boot scenario.
struct CoreFixture {
    // Constructs the core but does not initialize it, so a test can prepare state first. The
    // default scenario is text and goes through the parser, unlike the bytes of CBinaryScenario.
    explicit CoreFixture(std::map<std::string, CDynamicVariables::Value> settings = {{"ini.Boot", std::string("main.iet")}},
                         std::map<std::string, std::string> files = {{"main.iet", "[wait time=1]"}})
        : settingsScope(std::move(settings))
    {
        services = std::make_shared<CRecordingServices>();
        // Filled before the core exists, because the core asks the services for its parts during
        // construction.
        services->files = std::move(files);
        core = std::make_unique<CTolvane>(nullptr, services);
    }

    CFakeLua& lua() { return *services->lua; }
    // The cast is unchecked and holds because createSoundManager above makes nothing but the fake.
    CFakeSoundManager& se() { return static_cast<CFakeSoundManager&>(*core->se); }
    // Copies only the saves, leaving out loads, so later calls do not change the result.
    std::vector<CRecordingSaveData::CCall> saves() const
    {
        std::vector<CRecordingSaveData::CCall> out;
        for (const CRecordingSaveData::CCall& call : saveCalls(*core)) {
            if (call.kind == CRecordingSaveData::CCall::SAVE)
                out.push_back(call);
        }
        return out;
    }

    // The order of these members matters: the settings are in the store before the core is made,
    // and on destruction the core goes first, then the services, then the settings.
    SettingsScope settingsScope;
    std::shared_ptr<CRecordingServices> services;
    std::unique_ptr<CTolvane> core;
};

} // namespace coretest
