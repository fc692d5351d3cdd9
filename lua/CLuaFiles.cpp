// The engine object's file methods.

#include "lua/CLua.h"

#include "core/CTolvane.h"
#include "foundation/CFile.h"
#include "lua/LuaValues.h"

#include <lauxlib.h>
#include <lua.h>

#include <string_view>

namespace tolvane {

namespace {

constexpr int ARGUMENT = 2;

// The whole file; false when it cannot be read completely.
bool readWhole(CFile& file, std::string& data)
{
    return !file.readWhole(data);
}

} // namespace

bool CLua::compileChunk(lua_State* L, const std::string& code, const std::string& chunkName)
{
    std::string_view text = code;
    // As Lua's own file loader does: a first line starting with '#' is
    // skipped, its line feed kept so that line numbers stay.
    if (chunkName.starts_with('@') && text.starts_with('#')) {
        size_t end = text.find('\n');
        text = end == std::string_view::npos ? std::string_view() : text.substr(end);
    }
    if (luaL_loadbuffer(L, text.data(), text.size(), chunkName.c_str()) == 0)
        return false;
    errorText = popErrorText(L);
    return true;
}

bool CLua::runChunk(lua_State* L)
{
    if (lua_pcall(L, 0, 0, 0) == 0)
        return false;
    errorText = popErrorText(L);
    return true;
}

int CLua::include(lua_State* L)
{
    if (lua_type(L, ARGUMENT) != LUA_TSTRING)
        return badArgument("include");
    std::string path = lua_tostring(L, ARGUMENT);
    std::string code;

    // A disk file first, compiled under its path like Lua's file loader
    // names it. Once it compiled it has run: a run error is reported, never
    // followed by a second run through the pack layer.
    CFile disk;
    if (!disk.open(path) && readWhole(disk, code)) {
        if (!compileChunk(L, code, "@" + disk.getFilePath())) {
            if (runChunk(L))
                log(1, errorText, false);
            return 0;
        }
    }

    // The pack layer: loose files, the archives and their patches, aliases.
    if (core->services->readGameFile(path, code)) {
        warn(1, "includeで対象のファイルが見つかりません");
        return 0;
    }
    if (compileChunk(L, code, path) || runChunk(L))
        log(1, errorText, false);
    return 0;
}

} // namespace tolvane
