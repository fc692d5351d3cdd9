// The engine object's data methods: game files, path aliases, encoding
// conversion, in-memory snapshots of the play state, PNG text chunks and
// the stage's surface cache.

#include "lua/CLua.h"

#include "core/CTolvane.h"
#include "foundation/CMemory.h"
#include "foundation/CSerializer.h"
#include "foundation/CTolvanePackFile.h"
#include "foundation/Encoding.h"
#include "foundation/PackRegistry.h"
#include "graphics/CPng.h"
#include "graphics/CStage.h"
#include "graphics/CSurfaceManager.h"
#include "lua/LuaValues.h"
#include "save/CSaveData.h"

#include <lua.h>

#include <cstring>
#include <string_view>

namespace tolvane {

namespace {

constexpr int ARGUMENT = 2;
// How much of a text the encoding detector looks at.
constexpr size_t DETECT_LIMIT = 8192;

std::string stringAt(lua_State* L, int index)
{
    size_t size = 0;
    const char* bytes = lua_tolstring(L, index, &size);
    return std::string(bytes, size);
}

// The string entry of the table at the argument, from its own pairs (no
// metamethod runs); false when absent or not a string.
bool stringField(lua_State* L, const char* key, std::string& value)
{
    lua_pushstring(L, key);
    lua_rawget(L, ARGUMENT);
    bool found = lua_type(L, -1) == LUA_TSTRING;
    if (found)
        value = stringAt(L, -1);
    lua_pop(L, 1);
    return found;
}

CSurfaceManager* surfaceManagerOf(CTolvane* core)
{
    return core->stage ? core->stage->surfaceManager.get() : nullptr;
}

bool stringEntry(lua_State* L, int n, std::string& value)
{
    lua_rawgeti(L, ARGUMENT, n);
    bool found = lua_type(L, -1) == LUA_TSTRING;
    if (found)
        value = stringAt(L, -1);
    lua_pop(L, 1);
    return found;
}

// The converter code of a script's encoding name; 0 for none of them.
int encodingCode(const std::string& name)
{
    if (name == "sjis")
        return babel::ENCODING_SJIS;
    if (name == "euc")
        return babel::ENCODING_EUC;
    if (name == "jis")
        return babel::ENCODING_JIS;
    if (name == "utf8")
        return babel::ENCODING_UTF8;
    return 0;
}

} // namespace

int CLua::file(lua_State* L)
{
    if (lua_type(L, ARGUMENT) != LUA_TSTRING)
        return badArgument("file");
    std::string data;
    if (core->services->readGameFile(stringAt(L, ARGUMENT), data)) {
        warn(1, "指定されたファイルが見つかりません");
        return 0;
    }
    pushString(L, data);
    return 1;
}

int CLua::isFileExists(lua_State* L)
{
    if (lua_type(L, ARGUMENT) != LUA_TSTRING)
        return badArgument("isFileExists");
    lua_pushboolean(L, !core->services->gameFileMissing(stringAt(L, ARGUMENT)));
    return 1;
}

int CLua::setMagicPath(lua_State* L)
{
    if (!lua_istable(L, ARGUMENT))
        return badArgument("setMagicPath");
    std::string alias;
    std::string path;
    stringEntry(L, 1, alias);
    stringEntry(L, 2, path);
    // An empty path removes the alias; the registry's lock covers both.
    tolvane::setMagicPath(alias, path);
    return 0;
}

int CLua::convertEncoding(lua_State* L)
{
    if (!lua_istable(L, ARGUMENT))
        return badArgument("convertEncoding");
    std::string from;
    std::string to;
    std::string source;
    stringField(L, "from", from);
    stringField(L, "source", source);
    int toCode = stringField(L, "to", to) ? encodingCode(to) : 0;
    if (toCode == 0)
        return badArgument("convertEncoding");
    int fromCode = encodingCode(from);
    if (fromCode == 0)
        fromCode = analyzeEncoding(source, DETECT_LIMIT);
    pushString(L, translateEncoding(source, fromCode, toCode));
    return 1;
}

int CLua::saveToMemory(lua_State* L)
{
    CSerializer archive;
    archive.setSequential(true);
    core->saveData->saveState(archive, false);
    std::shared_ptr<CMemory> bytes = archive.finish();
    lua_pushlstring(L, reinterpret_cast<const char*>(bytes->getData()), bytes->getSize());
    return 1;
}

int CLua::loadFromMemory(lua_State* L)
{
    if (lua_type(L, ARGUMENT) != LUA_TSTRING)
        return badArgument("inMemoryLoad");
    size_t size = 0;
    const char* bytes = lua_tolstring(L, ARGUMENT, &size);
    CMemory::Buffer buffer(new uint8_t[size ? size : 1]);
    std::memcpy(buffer.get(), bytes, size);
    auto memory = std::make_shared<CMemory>(buffer, 0, static_cast<uint32_t>(size));
    CSerializer archive;
    // Not a snapshot: the reader stays inside the bytes and the restore
    // repairs what it cannot read.
    archive.load(memory);
    archive.setSequential(true);
    core->saveData->loadState(archive);
    return 0;
}

int CLua::loadPngComments(lua_State* L)
{
    if (lua_type(L, ARGUMENT) != LUA_TSTRING)
        return badArgument("loadPngComments");
    auto file = std::make_shared<CTolvanePackFile>();
    if (file->open(stringAt(L, ARGUMENT))) {
        warn(1, "loadPngCommentsで対象のファイルが見つかりません");
        return 0;
    }
    std::map<std::string, std::string> comments;
    if (CPng().loadComments(file, comments)) {
        warn(1, "loadPngCommentsで対象のファイルからコメントを読み込めません");
        return 0;
    }
    lua_createtable(L, 0, static_cast<int>(comments.size()));
    for (const auto& [keyword, text] : comments) {
        pushString(L, keyword);
        pushString(L, text);
        lua_rawset(L, -3);
    }
    return 1;
}

int CLua::bindSurface(lua_State* L)
{
    if (lua_type(L, ARGUMENT) != LUA_TSTRING)
        return badArgument("bindSurface");
    // The manager holds it; the script only asked for it to be there.
    if (CSurfaceManager* surfaces = surfaceManagerOf(core))
        surfaces->getSurface(stringAt(L, ARGUMENT), 0);
    return 0;
}

int CLua::bindSurfaceAsync(lua_State* L)
{
    if (lua_type(L, ARGUMENT) != LUA_TSTRING)
        return badArgument("bindSurfaceAsync");
    if (CSurfaceManager* surfaces = surfaceManagerOf(core))
        surfaces->getSurface(stringAt(L, ARGUMENT), 1);
    return 0;
}

int CLua::unbindSurface(lua_State* L)
{
    if (lua_type(L, ARGUMENT) != LUA_TSTRING)
        return badArgument("unbindSurface");
    if (CSurfaceManager* surfaces = surfaceManagerOf(core))
        surfaces->releaseSurface(stringAt(L, ARGUMENT));
    return 0;
}

int CLua::clearSurfaceLoadQueue(lua_State*)
{
    if (CSurfaceManager* surfaces = surfaceManagerOf(core))
        surfaces->clearLoadQueue();
    return 0;
}

int CLua::isLoadingSurface(lua_State* L)
{
    // Anything but a name asks about every request; never an error.
    CSurfaceManager* surfaces = surfaceManagerOf(core);
    bool loading = false;
    if (surfaces)
        loading = lua_type(L, ARGUMENT) == LUA_TSTRING ? surfaces->isLoading(stringAt(L, ARGUMENT))
                                                       : surfaces->hasPendingLoads();
    lua_pushboolean(L, loading);
    return 1;
}

} // namespace tolvane
