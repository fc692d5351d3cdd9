#pragma once

// Engine values pushed onto a Lua stack.

#include <string>

struct lua_State;

namespace tolvane {

class CScriptBlock;

void pushString(lua_State* L, const std::string& text);
// A new table of the block's attributes, name to value.
void pushAttributeTable(lua_State* L, const CScriptBlock& block);
// The Lua form of a block: {command = name, line = line, parameter = attributes}.
void pushBlockTable(lua_State* L, const CScriptBlock& block);
// The text of the error value on top of the stack, which is popped: strings
// and numbers as Lua converts them, a placeholder naming the type otherwise.
std::string popErrorText(lua_State* L);

} // namespace tolvane
