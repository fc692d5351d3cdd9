#pragma once

#include <map>
#include <string>

struct lua_State;

namespace tolvane {

class CScriptBlock;
class CTolvane;

// The engine's Lua host: the one Lua state of the process. The core runs
// scenario Lua through it, calls Lua functions by dotted name and consults
// the Lua filters. Nothing is raised into the core: a Lua failure is a true
// result plus the error text in errorText, which the caller logs.
// The operations are virtual so that the core's tests can record them.
class CLua {
public:
    explicit CLua(CTolvane* core);
    CLua(const CLua&) = delete;
    CLua& operator=(const CLua&) = delete;
    virtual ~CLua();

    // Runs text (up to its first NUL) as a chunk; true on failure.
    virtual bool doString(const std::string& text);
    // Calls the function at the dotted name, with a table of the map's pairs
    // when the map is not empty; true on failure.
    virtual bool callFunction(const std::string& name, const std::map<std::string, std::string>& arguments);
    virtual bool callFunction(const std::string& name);
    // The filters' verdict goes to result; false and result untouched when
    // no filter is set; true when the Lua call failed.
    virtual bool callTagFilter(const CScriptBlock& block, int& result);
    virtual bool callEventFilter(const CScriptBlock& block, int& result);
    virtual bool callLogFilter(const std::string& text, int& result);
    // A debug line from Lua code; not offered to the log filter.
    virtual void log(int level, const std::string& text, bool noPrefix);
    // An engine message about Lua (UTF-8 in the sources).
    virtual void warn(int level, const std::string& text);

    lua_State* getState() const { return luaState; }

    // The last Lua error (or the debug server's reply text).
    std::string errorText;

protected:
    lua_State* luaState = nullptr;
    CTolvane* core = nullptr;
    int tagFilter;
    int eventFilter;
    int logFilter;
};

} // namespace tolvane
