// The engine object's methods for time, input and the system: the frame
// counter, the clock and the random numbers, key questions and pointer
// positions, touch settings and key overrides, programs and the clipboard.

#include "lua/CLua.h"

#include "core/CTolvane.h"
#include "core/CTolvaneInput.h"
#include "core/script/Random.h"
#include "foundation/TimeHelpers.h"
#include "lua/LuaBinding.h"
#include "platform/OsHelpers.h"
#include "shell/CTolvaneTouch.h"

#include <lua.h>

#include <cmath>

namespace tolvane {

namespace {

// A method is called as object:name(value), so index 1 holds the engine object and the script's
// own argument sits at 2.
constexpr int ARGUMENT = 2;

// Clears the top bit so a script sees a count that stays within 0 to 0x7FFFFFFF and starts again
// from 0 after that. For example, 0x80000005 comes out as 5.
lua_Integer withoutBit31(uint32_t value)
{
    return static_cast<lua_Integer>(value & 0x7FFFFFFFu);
}

int32_t integerAt(lua_State* L, int index)
{
    return static_cast<int32_t>(lua_tointeger(L, index));
}

// The entry of the table at the argument when it has the type, from the
// table's own pairs: no metamethod runs, so none can raise.
bool field(lua_State* L, const char* key, int type)
{
    // The raw lookup replaces the pushed key with the value. On a match the value stays on top of
    // the stack and the caller must pop it; otherwise it is popped here and the stack is as
    // before.
    lua_pushstring(L, key);
    lua_rawget(L, ARGUMENT);
    // The type must match exactly, with no conversion: the string "5" does not count as a number,
    // and the entry is then treated as absent.
    if (lua_type(L, -1) == type)
        return true;
    lua_pop(L, 1);
    return false;
}

// Expects the table on top of the stack and leaves it there: the pushed number moves the table to
// -2, and lua_setfield pops the number again.
void setNumberField(lua_State* L, const char* key, lua_Number value)
{
    lua_pushnumber(L, value);
    lua_setfield(L, -2, key);
}

} // namespace

int CLua::getFrameNumber(lua_State* L)
{
    lua_pushinteger(L, withoutBit31(static_cast<uint32_t>(core->frameCount)));
    return 1;
}

int CLua::now(lua_State* L)
{
    // With bit 31 cleared the millisecond clock returns to 0 about every 24.8 days, so a later
    // reading can be smaller than an earlier one.
    lua_pushinteger(L, withoutBit31(getTimeMs()));
    return 1;
}

int CLua::random(lua_State* L)
{
    lua_pushinteger(L, randomRange(core->random, CTolvane::RANDOM_MIN, CTolvane::RANDOM_MAX));
    return 1;
}

// The shared body of the key questions: each caller passes the CTolvaneInput member to ask, and
// the boolean answer is the one result.
int CLua::askInput(lua_State* L, bool (CTolvaneInput::*question)(int))
{
    // Tests the actual type instead of using lua_isnumber, which would also accept a string such
    // as "13".
    if (lua_type(L, ARGUMENT) != LUA_TNUMBER)
        return badArgument(m_method->name);
    lua_pushboolean(L, ((*core->input).*question)(integerAt(L, ARGUMENT)));
    return 1;
}

int CLua::isPush(lua_State* L)
{
    return askInput(L, &CTolvaneInput::isPush);
}

int CLua::isDown(lua_State* L)
{
    return askInput(L, &CTolvaneInput::isDown);
}

int CLua::isDownEdge(lua_State* L)
{
    return askInput(L, &CTolvaneInput::isDownEdge);
}

int CLua::isUpEdge(lua_State* L)
{
    return askInput(L, &CTolvaneInput::isUpEdge);
}

int CLua::isDecide(lua_State* L)
{
    return askInput(L, &CTolvaneInput::isDecide);
}

int CLua::getMousePoint(lua_State* L)
{
    TPoint<float> point = core->input->getMousePoint();
    lua_createtable(L, 0, 2);
    setNumberField(L, "x", point.getX());
    setNumberField(L, "y", point.getY());
    return 1;
}

int CLua::getTouchCount(lua_State* L)
{
    lua_pushinteger(L, core->touch->getTouchCount());
    return 1;
}

int CLua::getTouchPoint(lua_State* L)
{
    // The loop walks a local map, and scale and offsets are read once, so every point in the
    // result is converted with the same values.
    CMultiTouchBase::TouchMap touches = core->touch->getTouches();
    float scale = core->input->getScale();
    float offsetX = core->input->getOffsetX();
    float offsetY = core->input->getOffsetY();
    lua_createtable(L, 0, static_cast<int>(touches.size()));
    for (const auto& [id, record] : touches) {
        // Takes off the offset, scales, and rounds to the nearest whole number with halves going
        // up. With offset 10 and scale 0.5, a touch at 111 gives 50.5, and floor(51.0) is 51.
        // Using floor rather than a cast keeps the rounding right below zero: -1.4 becomes -1, not
        // 0.
        float x = std::floor((static_cast<float>(record.current.x) - offsetX) * scale + 0.5f);
        float y = std::floor((static_cast<float>(record.current.y) - offsetY) * scale + 0.5f);
        // The touch id is the key, so the ids need not run from 1 and a script should walk the
        // table with pairs. Id and inner table are both on the stack when lua_rawset runs, which
        // puts the outer table at -3.
        lua_pushinteger(L, id);
        lua_createtable(L, 0, 2);
        setNumberField(L, "x", x);
        setNumberField(L, "y", y);
        lua_rawset(L, -3);
    }
    return 1;
}

int CLua::setUseMultiTouch(lua_State* L)
{
    if (lua_type(L, ARGUMENT) != LUA_TNUMBER)
        return badArgument("setUseMultiTouch");
    core->touch->setUseMultiTouch(integerAt(L, ARGUMENT));
    return 0;
}

int CLua::setUseTouchHold(lua_State* L)
{
    // Only a real boolean passes; 1 or "true" is refused even though Lua would treat it as true in
    // a condition.
    if (lua_type(L, ARGUMENT) != LUA_TBOOLEAN)
        return badArgument("setUseTouchHold");
    core->touch->setUseTouchHold(lua_toboolean(L, ARGUMENT) != 0);
    return 0;
}

int CLua::setFlickSensitivity(lua_State* L)
{
    if (lua_type(L, ARGUMENT) != LUA_TNUMBER)
        return badArgument("setFlickSensitivity");
    core->touch->setFlickSensitivity(integerAt(L, ARGUMENT));
    return 0;
}

int CLua::overrideKey(lua_State* L)
{
    if (!lua_istable(L, ARGUMENT))
        return badArgument("overrideKey");
    // An absent or mistyped entry keeps -1, which has its own meaning: key -1 addresses every key
    // and status -1 removes the override. An empty table therefore clears all overrides.
    int32_t key = -1;
    int32_t status = -1;
    if (field(L, "key", LUA_TNUMBER)) {
        key = integerAt(L, -1);
        lua_pop(L, 1);
    }
    if (field(L, "status", LUA_TNUMBER)) {
        status = integerAt(L, -1);
        lua_pop(L, 1);
    }
    // Checked before any override is touched, so a refused call changes nothing. The highest
    // single key is OVERRIDE_KEYS - 1.
    if (key < -1 || key >= CTolvaneInput::OVERRIDE_KEYS)
        return badArgument("overrideKey");
    // Only bits 1 to 5 of the script's status are kept, and OVERRIDE_SET is added: status 0x43
    // contributes 0x02. Status 0 still yields OVERRIDE_SET, an override with no state bits,
    // whereas -1 yields plain 0.
    int bits = status == -1 ? 0 : ((status & 0x3E) | CTolvaneInput::OVERRIDE_SET);
    if (key == -1) {
        for (int k = 0; k < CTolvaneInput::OVERRIDE_KEYS; ++k)
            core->input->setOverride(k, bits);
    } else {
        core->input->setOverride(key, bits);
    }
    return 0;
}

int CLua::setUseGlobalCapture(lua_State* L)
{
    if (lua_type(L, ARGUMENT) != LUA_TBOOLEAN)
        return badArgument("setUseGlobalCapture");
    core->input->setGlobalCapture(lua_toboolean(L, ARGUMENT) != 0);
    return 0;
}

int CLua::initNis(lua_State* L)
{
    if (lua_type(L, ARGUMENT) != LUA_TNUMBER)
        return badArgument("initNis");
    // The argument is still checked first, so a wrong type is reported before the warning. The
    // script then gets nil as its result.
    warn(2, "initNisはWindowsのみをサポートします");
    lua_pushnil(L);
    return 1;
}

int CLua::callShellExecute(lua_State* L)
{
    if (!lua_istable(L, ARGUMENT))
        return badArgument("callShellExecute");
    // Each entry is optional: without it the file and option stay empty and block stays false.
    std::string file;
    std::string option;
    bool block = false;
    if (field(L, "file", LUA_TSTRING)) {
        // Copied before the pop, because Lua guarantees the characters only while the string is
        // still on the stack.
        file = lua_tostring(L, -1);
        lua_pop(L, 1);
    }
    if (field(L, "option", LUA_TSTRING)) {
        option = lua_tostring(L, -1);
        lua_pop(L, 1);
    }
    if (field(L, "block", LUA_TBOOLEAN)) {
        block = lua_toboolean(L, -1) != 0;
        lua_pop(L, 1);
    }
    // Script strings pass through the core's conversion before they reach the platform call, as
    // they do in writeClipboard.
    file = core->toUtf8(file);
    option = core->toUtf8(option);
    // The program and its words go to the system as they are: no shell
    // reads the option text.
    int32_t exitCode = 0;
    shellExecute(file, option, block, &exitCode);
    lua_pushinteger(L, exitCode);
    return 1;
}

int CLua::writeClipboard(lua_State* L)
{
    if (lua_type(L, ARGUMENT) != LUA_TSTRING)
        return badArgument("writeClipboard");
    std::string text = lua_tostring(L, ARGUMENT);
    writeClipboardText(core->toUtf8(text));
    return 0;
}

int CLua::dumpMemoryStatus(lua_State* L)
{
    warn(2, "dumpMemoryStatusはVitaのみをサポートします");
    lua_pushnil(L);
    return 1;
}

int CLua::callOeAPI(lua_State* L)
{
    if (!lua_istable(L, ARGUMENT))
        return badArgument("callOeAPI");
    // Unlike initNis and dumpMemoryStatus, this pushes no value after the warning, so the call has
    // no result.
    warn(2, "callOeAPIはSwitchのみをサポートします");
    return 0;
}

} // namespace tolvane
