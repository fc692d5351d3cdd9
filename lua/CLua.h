#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <thread>

struct lua_State;

namespace tolvane {

class CScriptBlock;
class CTolvane;
class CTolvaneInput;
struct LuaMethod;

// The engine's Lua host: the one Lua state of the process, with the standard
// libraries, the engine class "CLua" and the socket library. The core runs
// scenario Lua through it, calls Lua functions by dotted name and consults
// the three Lua filters. Nothing is raised into the core: a Lua failure is a
// true result plus the error text in errorText, which the caller logs.
// Scripts reach the engine through the engine object, which the host hands
// as the first argument to every Lua function the engine calls.
// The core's operations are virtual so that the core's tests can record them.
class CLua {
public:
    explicit CLua(CTolvane* core);
    CLua(const CLua&) = delete;
    CLua& operator=(const CLua&) = delete;
    virtual ~CLua();

    // Runs text (up to its first NUL) as a chunk named by the text itself;
    // true on failure.
    virtual bool doString(const std::string& text);
    // Calls the function at the dotted name with the engine object and, when
    // the map is not empty, a table of the map's pairs; true on failure (a
    // name that leads to no function fails with "指定されたfunctionが見つかりません").
    virtual bool callFunction(const std::string& name, const std::map<std::string, std::string>& arguments);
    virtual bool callFunction(const std::string& name);
    // The filters' verdict goes to result; false and result untouched when
    // no filter (or, for tags, no function for the tag) is set; true when
    // the Lua call failed or gave no number. A failing log filter is dropped.
    virtual bool callTagFilter(const CScriptBlock& block, int& result);
    virtual bool callEventFilter(const CScriptBlock& block, int& result);
    virtual bool callLogFilter(const std::string& text, int& result);
    // A debug line from Lua code, written when the core's debug mode is on
    // and its level is at least level; straight to the log output, not
    // offered to the log filter. Unless noPrefix, the position of the Lua
    // code that called the engine comes first.
    virtual void log(int level, const std::string& text, bool noPrefix);
    // An engine message about Lua (UTF-8 in the sources, written in the
    // scenario charset), with the position prefix.
    virtual void warn(int level, const std::string& text);

    // Before the core goes: from then on every engine object fails its calls.
    void detachCore() { core = nullptr; }

    lua_State* getState() const { return luaState; }

    // Runs a method of the engine class for the binding (LuaBinding.h).
    int invokeMethod(lua_State* L, const LuaMethod& method);

    // --- methods of the engine object: script control (CLuaScriptControl.cpp)
    int tag(lua_State* L);
    int enqueueTag(lua_State* L);
    int var(lua_State* L);
    int setTagFilter(lua_State* L);
    int setEventFilter(lua_State* L);
    int setLogFilter(lua_State* L);
    int setEventHandler(lua_State* L);
    int getScriptStatus(lua_State* L);
    int setScriptStatus(lua_State* L);
    int getScriptWaitReason(lua_State* L);
    int getScriptStack(lua_State* L);
    int setScriptStack(lua_State* L);
    int getScriptBlock(lua_State* L);
    int getScriptSize(lua_State* L);
    int debug(lua_State* L);
    int debugSkip(lua_State* L);
    int setHttpResponse(lua_State* L);
    // --- files (CLuaFiles.cpp)
    int include(lua_State* L);
    // --- data (CLuaData.cpp)
    int file(lua_State* L);
    int isFileExists(lua_State* L);
    int setMagicPath(lua_State* L);
    int convertEncoding(lua_State* L);
    int saveToMemory(lua_State* L);
    int loadFromMemory(lua_State* L);
    int loadPngComments(lua_State* L);
    int bindSurface(lua_State* L);
    int bindSurfaceAsync(lua_State* L);
    int unbindSurface(lua_State* L);
    int clearSurfaceLoadQueue(lua_State* L);
    int isLoadingSurface(lua_State* L);
    // --- time, input and system (CLuaSystem.cpp)
    int getFrameNumber(lua_State* L);
    int now(lua_State* L);
    int random(lua_State* L);
    int isPush(lua_State* L);
    int isDown(lua_State* L);
    int isDownEdge(lua_State* L);
    int isUpEdge(lua_State* L);
    int isDecide(lua_State* L);
    int getMousePoint(lua_State* L);
    int getTouchCount(lua_State* L);
    int getTouchPoint(lua_State* L);
    int setUseMultiTouch(lua_State* L);
    int setUseTouchHold(lua_State* L);
    int setFlickSensitivity(lua_State* L);
    int overrideKey(lua_State* L);
    int setUseGlobalCapture(lua_State* L);
    int initNis(lua_State* L);
    int callShellExecute(lua_State* L);
    int writeClipboard(lua_State* L);
    int dumpMemoryStatus(lua_State* L);
    int callOeAPI(lua_State* L);
    // The methods that are not there yet: a notice, then nil.
    int notAvailable(lua_State* L);

    // The last Lua error (or the debug server's reply text).
    std::string errorText;

protected:
    lua_State* luaState = nullptr;
    CTolvane* core = nullptr;
    // Registry references; LUA_NOREF when not set.
    int tagFilter;
    int eventFilter;
    int logFilter;

private:
    void openSocketLibrary();
    // Pushes the host's engine object.
    void pushEngineObject(lua_State* L) const;
    // Runs body(L) in protected mode on the host's state; true on failure
    // with the error in errorText. The stack is left as it was.
    template <class Body>
    bool runProtected(Body&& body);
    // Replaces a reference by one to the value at index.
    void setReference(int& reference, lua_State* L, int index);
    // The filter methods: the argument of the Lua type replaces the filter.
    int replaceFilter(lua_State* L, int& filter, int type, const char* method);
    // The chunk name and current line of the Lua code that called the method
    // now running; false when there is none.
    bool findCaller(std::string& chunk, int& line) const;
    // The engine's text in the scenario charset.
    std::string engineText(const std::string& utf8) const;
    // Reports the argument error of a method ("<name>の引数が不正です"); no results.
    int badArgument(const char* name);
    // The block that tag and enqueueTag build from their argument; true when
    // the argument is neither a string nor a table.
    bool tableToBlock(lua_State* L, CScriptBlock& block);
    // include's two steps: compiles code under chunkName (true on a compile
    // error, kept in errorText), then runs what it compiled (true on a run
    // error, kept in errorText).
    bool compileChunk(lua_State* L, const std::string& code, const std::string& chunkName);
    bool runChunk(lua_State* L);
    // One of the input object's five key questions on the argument.
    int askInput(lua_State* L, bool (CTolvaneInput::*question)(int));

    int m_engineObject;
    int m_protectedCall;
    // The method running now and the Lua thread that called it.
    const LuaMethod* m_method = nullptr;
    lua_State* m_callState = nullptr;
    std::thread::id m_mainThread;
};

} // namespace tolvane
