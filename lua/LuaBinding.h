#pragma once

// The engine class as Lua sees it, bound with the C API: "CLua" is a global
// table of methods; an engine object is a userdata of that class that refers
// to its host without owning it. Every method has exactly one form (no
// argument or one argument of any type, which the method tests itself);
// a call in another form is refused with a Lua error.

#include <cstddef>

struct lua_State;

namespace tolvane {

class CLua;

inline constexpr const char* ENGINE_CLASS_NAME = "CLua";

// One line of the class's method table: the Lua name, the number of
// arguments of its one form (0 or 1) and the host's member that serves it.
// The member finds its argument at stack index 2 and returns the number of
// results it pushed.
struct LuaMethod {
    const char* name;
    int arguments;
    int (CLua::*body)(lua_State* L);
};

// Registers the class: the global table "CLua" with the methods (calling the
// table makes an engine object bound to no host), and the metatable of the
// engine objects with "__index" and "__tostring". The table must outlive
// the state.
void registerEngineClass(lua_State* L, const LuaMethod* methods, size_t count);

// Pushes a new engine object that refers to host; null refers to none.
void pushNewEngineObject(lua_State* L, CLua* host);

} // namespace tolvane
