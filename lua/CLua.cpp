/*
 * Runs the engine's Lua state and carries calls both ways across its border. Calls into Lua go
 * through one protected entry, which turns a Lua error into a true return value and a message in
 * errorText; doString makes its own protected call to the same effect. Calls from Lua arrive at
 * invokeMethod, which notes the running method and its Lua thread, so that nested calls stay on
 * that thread and log lines can name the calling script line. Filters are held as registry
 * references, with LUA_NOREF meaning none. Log output and engine messages pass through the core,
 * and a null core makes engine methods raise an error.
 */
#include "lua/CLua.h"

#include "core/CTolvane.h"
#include "foundation/Encoding.h"
#include "foundation/EngineCharset.h"
#include "foundation/MultibyteString.h"
#include "lua/LuaBinding.h"
#include "lua/LuaValues.h"

#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>

#include <cassert>
#include <type_traits>
#include <vector>

extern "C" int luaopen_socket_core(lua_State* L);

namespace tolvane {

namespace {

const char* NOT_FOUND = "指定されたfunctionが見つかりません";
const char* SOCKET_VERSION = "LuaSocket 2.0.2";

// The methods of the engine object, in the order the class registers them.
const LuaMethod ENGINE_METHODS[] = {
    {"include", 1, &CLua::include},
    {"debug", 1, &CLua::debug},
    {"debugSkip", 1, &CLua::debugSkip},
    {"setHttpResponse", 1, &CLua::setHttpResponse},
    {"getFrameNumber", 0, &CLua::getFrameNumber},
    {"now", 0, &CLua::now},
    {"random", 0, &CLua::random},
    {"convertEncoding", 1, &CLua::convertEncoding},
    {"file", 1, &CLua::file},
    {"isFileExists", 1, &CLua::isFileExists},
    {"setMagicPath", 1, &CLua::setMagicPath},
    {"tag", 1, &CLua::tag},
    {"enqueueTag", 1, &CLua::enqueueTag},
    {"var", 1, &CLua::var},
    {"setTagFilter", 1, &CLua::setTagFilter},
    {"setEventFilter", 1, &CLua::setEventFilter},
    {"setLogFilter", 1, &CLua::setLogFilter},
    {"getScriptStatus", 0, &CLua::getScriptStatus},
    {"setScriptStatus", 1, &CLua::setScriptStatus},
    {"getScriptWaitReason", 0, &CLua::getScriptWaitReason},
    {"getScriptStack", 0, &CLua::getScriptStack},
    {"setScriptStack", 1, &CLua::setScriptStack},
    {"getScriptBlock", 1, &CLua::getScriptBlock},
    {"getScriptSize", 1, &CLua::getScriptSize},
    {"saveToMemory", 0, &CLua::saveToMemory},
    {"loadFromMemory", 1, &CLua::loadFromMemory},
    {"restoreFontCache", 1, &CLua::notAvailable},
    {"setEventHandler", 1, &CLua::setEventHandler},
    {"bindSurface", 1, &CLua::bindSurface},
    {"bindSurfaceAsync", 1, &CLua::bindSurfaceAsync},
    {"unbindSurface", 1, &CLua::unbindSurface},
    {"clearSurfaceLoadQueue", 0, &CLua::clearSurfaceLoadQueue},
    {"isLoadingSurface", 1, &CLua::isLoadingSurface},
    {"loadPngComments", 1, &CLua::loadPngComments},
    {"isPush", 1, &CLua::isPush},
    {"isDown", 1, &CLua::isDown},
    {"isDownEdge", 1, &CLua::isDownEdge},
    {"isUpEdge", 1, &CLua::isUpEdge},
    {"isDecide", 1, &CLua::isDecide},
    {"getMousePoint", 0, &CLua::getMousePoint},
    {"getTouchCount", 0, &CLua::getTouchCount},
    {"getTouchPoint", 0, &CLua::getTouchPoint},
    {"setUseMultiTouch", 1, &CLua::setUseMultiTouch},
    {"setUseTouchHold", 1, &CLua::setUseTouchHold},
    {"setFlickSensitivity", 1, &CLua::setFlickSensitivity},
    {"overrideKey", 1, &CLua::overrideKey},
    {"setUseGlobalCapture", 1, &CLua::setUseGlobalCapture},
    {"initNis", 1, &CLua::initNis},
    {"callShellExecute", 1, &CLua::callShellExecute},
    {"writeClipboard", 1, &CLua::writeClipboard},
    {"dumpMemoryStatus", 0, &CLua::dumpMemoryStatus},
    {"callOeAPI", 1, &CLua::callOeAPI},
};

// What a protected call runs: body(L) on an empty stack of its own.
struct CProtectedCall {
    // The body's type is erased here; invoke is made together with it and is the one place that
    // casts it back.
    void (*invoke)(void* body, lua_State* L);
    void* body;
};

// The pointer has to be read before the stack is cleared. It points into the C++ frame of
// runProtected, which outlives the call because lua_pcall returns there. Nothing is returned
// through Lua: a body hands out its results through the variables it captures.
int runProtectedCall(lua_State* L)
{
    auto* call = static_cast<CProtectedCall*>(lua_touserdata(L, 1));
    lua_settop(L, 0);
    call->invoke(call->body, L);
    return 0;
}

// The filter's verdict on top of the stack; anything but a number is an
// error of the filter.
int takeVerdict(lua_State* L)
{
    // The exact type is tested, so a numeric string such as "1" is refused too. luaL_error does
    // not return, so this may only run inside a protected call.
    if (lua_type(L, -1) != LUA_TNUMBER)
        luaL_error(L, "the filter returned %s instead of a number", luaL_typename(L, -1));
    return static_cast<int>(lua_tointeger(L, -1));
}

} // namespace

// The engine object and the protected-call function are made once and kept as registry references,
// which also keeps the collector away from them. Fetching the function later allocates nothing,
// whereas pushing a C function anew could raise a memory error before lua_pcall is there to catch
// it.
CLua::CLua(CTolvane* core)
    : core(core), tagFilter(LUA_NOREF), eventFilter(LUA_NOREF), logFilter(LUA_NOREF),
      m_mainThread(std::this_thread::get_id())
{
    luaState = luaL_newstate();
    luaL_openlibs(luaState);

    registerEngineClass(luaState, ENGINE_METHODS, std::size(ENGINE_METHODS));
    pushNewEngineObject(luaState, this);
    m_engineObject = luaL_ref(luaState, LUA_REGISTRYINDEX);
    lua_pushcfunction(luaState, runProtectedCall);
    m_protectedCall = luaL_ref(luaState, LUA_REGISTRYINDEX);

    // The opener is called through Lua so that it gets a stack frame of its own with the library
    // name as its first argument; its results are dropped.
    lua_pushcfunction(luaState, luaopen_pluto);
    lua_pushstring(luaState, LUA_PLUTOLIBNAME);
    lua_call(luaState, 1, 0);

    openSocketLibrary();
}

CLua::~CLua()
{
    // Finalizers run while the state closes; what they ask of the engine
    // fails from here on, whatever is left of the core.
    core = nullptr;
    // luaL_unref ignores negative references, so filters that were never set need no test.
    for (int* filter : {&tagFilter, &eventFilter, &logFilter}) {
        luaL_unref(luaState, LUA_REGISTRYINDEX, *filter);
        *filter = LUA_NOREF;
    }
    lua_close(luaState);
}

void CLua::openSocketLibrary()
{
    lua_State* L = luaState;
    lua_pushcfunction(L, luaopen_socket_core);
    lua_pushstring(L, "socket.core");
    // A socket layer that cannot start leaves the state without "socket".
    if (lua_pcall(L, 1, 1, 0)) {
        // The constructor carries on after this; the message stays in errorText until another
        // failure replaces it.
        errorText = popErrorText(L);
        return;
    }
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        return;
    }
    lua_pushstring(L, SOCKET_VERSION);
    lua_setfield(L, -2, "_VERSION");
    // Pops the table, so the stack is left as it was found.
    lua_setglobal(L, "socket");
}

void CLua::pushEngineObject(lua_State* L) const
{
    // The registry is shared by all threads of the state, so the reference works on whichever
    // thread's stack L stands for.
    lua_rawgeti(L, LUA_REGISTRYINDEX, m_engineObject);
}

// Returns true on failure, like the callers built on it. The body starts on an empty stack, may
// raise freely and need not clean up after itself, since the old stack height is restored at the
// end.
template <class Body>
bool CLua::runProtected(Body&& body)
{
    assert(std::this_thread::get_id() == m_mainThread && "Lua runs on the main thread only");
    // Inside a method, on the Lua thread that called it.
    lua_State* L = m_callState ? m_callState : luaState;
    int top = lua_gettop(L);
    using BodyType = std::remove_reference_t<Body>;
    CProtectedCall call{[](void* b, lua_State* state) { (*static_cast<BodyType*>(b))(state); }, &body};
    lua_rawgeti(L, LUA_REGISTRYINDEX, m_protectedCall);
    lua_pushlightuserdata(L, &call);
    bool failed = lua_pcall(L, 1, 0, 0) != 0;
    if (failed)
        errorText = popErrorText(L);
    lua_settop(L, top);
    return failed;
}

// A chunk that does not compile is not run, and both kinds of failure end in errorText.
// luaL_loadstring reads up to the first zero byte and uses the text itself as the chunk name.
bool CLua::doString(const std::string& text)
{
    assert(std::this_thread::get_id() == m_mainThread && "Lua runs on the main thread only");
    lua_State* L = m_callState ? m_callState : luaState;
    int top = lua_gettop(L);
    bool failed = luaL_loadstring(L, text.c_str()) || lua_pcall(L, 0, 0, 0);
    if (failed)
        errorText = popErrorText(L);
    lua_settop(L, top);
    return failed;
}

// Walks a dotted name from the global table: "ui.menu.open" looks up ui, then menu in it, then
// open in that.
bool CLua::callFunction(const std::string& name, const std::map<std::string, std::string>& arguments)
{
    std::vector<std::string> parts;
    splitString(name, ".", parts, core ? core->charsetIsUtf8 : getEngineCharset());
    bool found = false;
    bool failed = runProtected([&](lua_State* L) {
        lua_pushvalue(L, LUA_GLOBALSINDEX);
        for (const std::string& part : parts) {
            pushString(L, part);
            // Raises for a value that cannot be indexed: not found either.
            lua_gettable(L, -2);
            // Drops the table just searched, so that one value, the latest result, is on the stack
            // at each turn.
            lua_remove(L, -2);
            if (lua_isnil(L, -1))
                return;
        }
        if (!lua_isfunction(L, -1))
            return;
        // Set before the call, so an error raised by the function itself keeps its own message,
        // while one raised during the lookup is replaced by the not-found text below.
        found = true;
        pushEngineObject(L);
        int count = 1;
        // With no arguments the table is left out altogether, and the function sees nil as its
        // second parameter.
        if (!arguments.empty()) {
            lua_createtable(L, 0, static_cast<int>(arguments.size()));
            for (const auto& [key, value] : arguments) {
                pushString(L, key);
                pushString(L, value);
                lua_rawset(L, -3);
            }
            ++count;
        }
        lua_call(L, count, 0);
    });
    if (!found) {
        errorText = engineText(NOT_FOUND);
        return true;
    }
    return failed;
}

bool CLua::callFunction(const std::string& name)
{
    return callFunction(name, {});
}

// The filter is a table of functions keyed by tag name, each called with the engine object and the
// attributes. False means no error, not that a filter ran: result is written only after a valid
// verdict, so the caller must set it beforehand.
bool CLua::callTagFilter(const CScriptBlock& block, int& result)
{
    if (tagFilter == LUA_NOREF)
        return false;
    bool called = false;
    int verdict = 0;
    bool failed = runProtected([&](lua_State* L) {
        lua_rawgeti(L, LUA_REGISTRYINDEX, tagFilter);
        pushString(L, block.getName());
        lua_gettable(L, -2);
        if (!lua_isfunction(L, -1))
            return;
        pushEngineObject(L);
        pushAttributeTable(L, block);
        lua_call(L, 2, 1);
        verdict = takeVerdict(L);
        called = true;
    });
    if (!failed && called)
        result = verdict;
    return failed;
}

// One function serves all events, so the name is passed as an argument instead of selecting an
// entry. Result stays untouched without a filter or after an error.
bool CLua::callEventFilter(const CScriptBlock& block, int& result)
{
    if (eventFilter == LUA_NOREF)
        return false;
    int verdict = 0;
    bool failed = runProtected([&](lua_State* L) {
        lua_rawgeti(L, LUA_REGISTRYINDEX, eventFilter);
        pushEngineObject(L);
        pushString(L, block.getName());
        pushAttributeTable(L, block);
        lua_call(L, 3, 1);
        verdict = takeVerdict(L);
    });
    if (!failed)
        result = verdict;
    return failed;
}

// One failure switches the filter off until a new one is set.
bool CLua::callLogFilter(const std::string& text, int& result)
{
    if (logFilter == LUA_NOREF)
        return false;
    int verdict = 0;
    bool failed = runProtected([&](lua_State* L) {
        lua_rawgeti(L, LUA_REGISTRYINDEX, logFilter);
        pushEngineObject(L);
        pushString(L, text);
        lua_call(L, 2, 1);
        verdict = takeVerdict(L);
    });
    if (failed) {
        // The caller logs the error; that line must not meet the filter again.
        luaL_unref(luaState, LUA_REGISTRYINDEX, logFilter);
        logFilter = LUA_NOREF;
        return true;
    }
    result = verdict;
    return false;
}

// The old slot is released first and may be reused for the new value. A nil value gives
// LUA_REFNIL, which the filter calls do not take for LUA_NOREF, so "no filter" has to be stored as
// LUA_NOREF.
void CLua::setReference(int& reference, lua_State* L, int index)
{
    luaL_unref(L, LUA_REGISTRYINDEX, reference);
    lua_pushvalue(L, index);
    reference = luaL_ref(L, LUA_REGISTRYINDEX);
}

// Level 0 is the running engine method and level 1 the function that called it. Outside a method
// there is no caller and the outputs stay unchanged; for a caller without line information the
// line is -1.
bool CLua::findCaller(std::string& chunk, int& line) const
{
    lua_Debug info;
    if (!m_callState || !lua_getstack(m_callState, 1, &info) || !lua_getinfo(m_callState, "Sl", &info))
        return false;
    chunk = info.source ? info.source : "";
    line = info.currentline;
    return true;
}

// The text must already be in the engine's charset, since it is appended as it is; warn converts
// first.
void CLua::log(int level, const std::string& text, bool noPrefix)
{
    if (!core || core->debugMode == 0 || level > core->debugLevel)
        return;
    // Two spaces per call-stack entry, so a depth of 3 indents by 6.
    std::string line(core->callStack.size() * 2, ' ');
    if (!noPrefix) {
        std::string chunk;
        int number = 0;
        if (findCaller(chunk, number) && chunk.starts_with('@'))
            line += chunk.substr(1) + "(" + std::to_string(number) + "): ";
        else
            line += "Lua: ";
    }
    line += text;
    line += '\n';
    core->outputLog(line);
}

void CLua::warn(int level, const std::string& text)
{
    log(level, engineText(text), false);
}

std::string CLua::engineText(const std::string& utf8) const
{
    if (core)
        return core->fromUtf8(utf8);
    return getEngineCharset() == CHARSET_SHIFT_JIS ? utf8ToSjis(utf8) : utf8;
}

// A method may call back into Lua, which may call another method, so the previous method and
// thread are saved and put back instead of being cleared. That way the outer method still logs and
// calls on its own thread afterwards.
int CLua::invokeMethod(lua_State* L, const LuaMethod& method)
{
    assert(std::this_thread::get_id() == m_mainThread && "Lua runs on the main thread only");
    if (!core)
        return luaL_error(L, "%s:%s: the engine object belongs to no engine", ENGINE_CLASS_NAME, method.name);
    // Restored also when the method raises (Lua errors unwind C++ frames).
    struct CRestore {
        CLua& host;
        const LuaMethod* method;
        lua_State* state;
        ~CRestore()
        {
            host.m_method = method;
            host.m_callState = state;
        }
    } restore{*this, m_method, m_callState};
    m_method = &method;
    m_callState = L;
    return (this->*method.body)(L);
}

// Returns 0 so that a method can end with it directly: the script gets no results and runs on
// after the warning.
int CLua::badArgument(const char* name)
{
    warn(1, std::string(name) + "の引数が不正です");
    return 0;
}

// The name comes from the table entry being run, so this body can stand behind any entry.
int CLua::notAvailable(lua_State*)
{
    warn(1, std::string(m_method->name) + "はまだ使用できません");
    return 0;
}

} // namespace tolvane
