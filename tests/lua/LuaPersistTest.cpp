// The persistence library "pluto": its byte format, its errors, round trips
// of the value graphs scripts save, and reading damaged strings safely.
#include "tests/lua/LuaStateSupport.h"

#include <lauxlib.h>
#include <lua.h>

// Collector state and internal records are checked in the VM's own terms.
#include <lgc.h>
#include <lstate.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

namespace {

using luatest::State;

std::string hex(const std::string& bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    // Reading the bytes as unsigned keeps the shift from giving a negative index for values above
    // 127.
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// Our state with a round-trip helper and the permanents a yielded coroutine needs.
struct PersistState : State {
    PersistState()
    {
        // perms maps an object to the key written in its place, and unperms maps the key back:
        // yield is 1 and stands first, print is 2 and stands second. The two tables must stay
        // mirrored, or a restored coroutine gets the wrong function.
        run("function rt(v) return pluto.unpersist({}, pluto.persist({}, v)) end\n"
            "perms = {[coroutine.yield] = 1, [print] = 2}\n"
            "unperms = {coroutine.yield, print}");
    }
};

TEST(LuaPersist, RecordsHaveTheFormatsBytes)
{
    struct Case {
        const char* value;
        const char* bytes;
    } cases[] = {
        {"nil", "0000000000000000"},
        {"5", "01000000"
              "01000000"
              "03000000"
              "0000000000001440"},
        {"(function() local t = {} t[1] = t return t end)()",
         "01000000"
         "01000000"
         "05000000"
         "00000000"                                         // written literally
         "0000000000000000"                                 // no metatable
         "010000000200000003000000000000000000f03f"         // the key 1
         "0000000001000000"                                 // the table itself
         "0000000000000000"},                               // end of the entries
        {"true", "010000000100000001000000"
                 "01000000"},
        {"'ab'", "010000000100000004000000"
                 "02000000"
                 "6162"},
        // equal values are written once and then referenced
        {"{'ab', 'ab'}", "01000000010000000500000000000000"
                         "0000000000000000"
                         "010000000200000003000000000000000000f03f"
                         "01000000030000000400000002000000"
                         "6162"
                         "01000000040000000300000000000000000000"
                         "40"
                         "0000000003000000"
                         "0000000000000000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        State s;
        // Hex text makes a mismatch readable and keeps zero bytes visible. The expected strings
        // fix the format itself, so a change that still makes good round trips fails here if it
        // would alter data already saved.
        EXPECT_EQ(hex(s.run(std::string("return pluto.persist({}, ") + c.value + ")")), c.bytes);
    }
}

TEST(LuaPersist, RefusalsAndArgumentErrors)
{
    struct Case {
        // The arguments for a pcall: first the function, then what it gets. It is called from C
        // and so has no name, which is why argument errors speak of '?'.
        const char* code;
        const char* message;
    } cases[] = {
        {"pluto.persist, {}, print", "Attempt to persist a C function"},
        {"pluto.persist, {}, {f = string.format}", "Attempt to persist a C function"},
        {"pluto.persist, {}, newproxy()", "Type not literally persistable by default"},
        {"pluto.persist, {}, newproxy(true)", "Type not literally persistable by default"},
        {"pluto.persist, {}, setmetatable({}, {__persist = false})", "Metatable forbade persistence"},
        {"pluto.persist, {}, setmetatable({}, {__persist = 5})", "__persist not nil, boolean, or function"},
        {"pluto.persist, {}, setmetatable({}, {__persist = function() return 1 end})",
         "__persist function did not return a function"},
        {"pluto.persist, {}, bigPointer", "Light userdata does not fit in 32 bits"},
        {"pluto.persist, 5, 1", "bad argument #1 to '?' (table expected, got number)"},
        {"pluto.unpersist, {}, 5", "bad argument #2 to '?' (string expected, got number)"},
        {"pluto.unpersist, 5, ''", "bad argument #1 to '?' (table expected, got number)"},
        {"pluto.unpersist, {}, ''", "malformed persisted data (truncated)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        State s;
        // The value needs 33 bits, one more than the format can store for a light userdata.
        lua_pushlightuserdata(s.L, reinterpret_cast<void*>(static_cast<uintptr_t>(0x123456789ull)));
        lua_setglobal(s.L, "bigPointer");
        EXPECT_EQ(s.run(std::string("return select(2, pcall(") + c.code + "))"), c.message);
    }
    State s;
    // This case needs a coroutine that is running while it is passed to persist, so the code runs
    // inside coroutine.wrap. On the main thread of Lua 5.1, coroutine.running() gives nil, which
    // can be written.
    EXPECT_EQ(s.run("return coroutine.wrap(function() "
                    "return select(2, pcall(pluto.persist, {}, coroutine.running())) end)()"),
              "Can't persist currently running thread");
}

// Each case writes and reads a value within one state and then uses the copy, since comparing
// tables or functions for equality would say nothing. Many also check that the copy is separate
// from its source.
TEST(LuaPersist, ValueGraphsComeBack)
{
    struct Case {
        const char* name;
        const char* code; // returns what it found
        // For the shared upvalues, v is 1 when written. The restored pair counts on to 3 while the
        // original stays at 1, hence 31. In the nested coroutine the copy goes from 10 to 15 with
        // the resume value 5 and ends with 1 + 15 = 16, while the original still holds 10 and ends
        // with 11.
        const char* result;
    } cases[] = {
        {"plain values", "local r = rt({1, -2.5, 1/0, 'x\\0y', true, false, [2.5] = 'k', [true] = 1}) "
                         "return r[1] .. r[2] .. r[3] .. #r[4] .. tostring(r[5]) .. tostring(r[6]) .. r[2.5] .. r[true]",
         "1-2.5inf3truefalsek1"},
        {"not a number", "local r = rt({0/0, 0/0}) return tostring(r[1] ~= r[1] and r[2] ~= r[2])", "true"},
        {"a small light userdata", "return tostring(rt(smallPointer) == smallPointer)", "true"},
        {"cycles", "local a, b = {}, {} a.b = b b.a = a b[b] = a local r = rt(a) "
                   "return tostring(r.b.a == r and r.b ~= b and r.b[r.b] == r)",
         "true"},
        {"a recursive function", "local function fact(n) if n <= 1 then return 1 end return n * fact(n - 1) end "
                                 "return rt(fact)(5)",
         "120"},
        {"shared upvalues", "local function make() local v = 0 return function() v = v + 1 return v end, "
                            "function() return v end end local inc, get = make() inc() "
                            "local r = rt({inc, get}) r[1]() r[1]() return r[2]() .. get()",
         "31"},
        {"an environment of its own", "local f = setfenv(function() return x end, {x = 7}) local g = rt(f) "
                                      "return g() .. tostring(getfenv(g) ~= _G)",
         "7true"},
        {"the global environment", "local f = function() return tostring end "
                                   "return tostring(getfenv(rt(f)) == _G and rt(f)() == tostring)",
         "true"},
        {"metatables", "local mt = {__index = function(t, k) return k .. '!' end} "
                       "local r = rt({setmetatable({}, mt), setmetatable({}, mt)}) "
                       "return r[1].x .. tostring(getmetatable(r[1]) == getmetatable(r[2]))",
         "x!true"},
        {"permanents", "local r = pluto.unpersist({p = print, [2] = 'two'}, "
                       "pluto.persist({[print] = 'p', [string.format] = 2}, {print, {string.format}})) "
                       "return tostring(r[1] == print) .. r[2][1]",
         "truetwo"},
        {"a __persist function", "local t = setmetatable({n = 3}, {__persist = function(o) local n = o.n "
                                 "return function() return {n = n * 2} end end}) return rt(t).n",
         "6"},
        {"a __persist true userdata", "local u = newproxy(true) getmetatable(u).__persist = true "
                                      "getmetatable(u).tag = 'x' local r = rt(u) "
                                      "return type(r) .. getmetatable(r).tag",
         "userdatax"},
        {"a coroutine not started", "local co = coroutine.create(function(x) return x * 2 end) "
                                    "return select(2, coroutine.resume(rt(co), 4))",
         "8"},
        {"a finished coroutine", "local co = coroutine.create(function() end) coroutine.resume(co) "
                                 "return coroutine.status(rt(co))",
         "dead"},
        // The coroutine is suspended two calls deep, and a closure it handed
        // out shares one of its locals (an open upvalue) with it.
        {"a coroutine yielded inside nested calls",
         "local co = coroutine.create(function(a)\n"
         "  local shared = a\n"
         "  local function peek() return shared end\n"
         "  local function inner(x)\n"
         "    local y = coroutine.yield(peek)\n"
         "    shared = shared + y\n"
         "    return shared\n"
         "  end\n"
         "  local r = inner(a)\n"
         "  local w = coroutine.yield(r)\n"
         "  return w + shared\n"
         "end)\n"
         "local _, peek = coroutine.resume(co, 10)\n"
         "local back = pluto.unpersist(unperms, pluto.persist(perms, {co = co, peek = peek}))\n"
         "local _, r = coroutine.resume(back.co, 5)\n"
         "local seen = back.peek()\n"
         "local _, r2 = coroutine.resume(back.co, 1)\n"
         "return r .. ' ' .. seen .. ' ' .. r2 .. ' ' .. coroutine.status(back.co) .. ' ' .. peek() .. ' ' ..\n"
         "  select(2, coroutine.resume(co, 1))",
         "15 15 16 dead 10 11"},
        {"a function restored can take a halt",
         "local s = pluto.persist({}, loadstring('local a = ...\\nreturn a * 2\\n', '=saved')) "
         "collectgarbage() calls = 0 function __halt__() calls = calls + 1 end "
         "local g = pluto.unpersist({}, s) return debug.sethalt('=saved', 2) .. ' ' .. g(3) .. ' ' .. calls",
         "2 6 1"},
        {"halts are not written", "local f = loadstring('local a = 1\\nreturn a\\n', '=h') debug.sethalt('=h', 2) "
                                  "local halted = pluto.persist({}, f) debug.clearhalt('') "
                                  "return tostring(halted == pluto.persist({}, f))",
         "true"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PersistState s;
        // The counterpart of the pointer that is refused: this one fits in 32 bits and must come
        // back with the same value.
        lua_pushlightuserdata(s.L, reinterpret_cast<void*>(static_cast<uintptr_t>(0x1234u)));
        lua_setglobal(s.L, "smallPointer");
        EXPECT_EQ(s.run(c.code), c.result);
    }
}

// A rich graph: every kind of record, references, a suspended coroutine.
const char* RICH_GRAPH = "local co = coroutine.create(function(a) local t = {a} "
                         "local function f() return t end coroutine.yield(f) return #t end) "
                         "coroutine.resume(co, 1) "
                         "local u = newproxy(true) getmetatable(u).__persist = true "
                         "local loop = {} loop.self = loop "
                         "rich = pluto.persist(perms, {co, u, loop, 'text', 2.5, true, print, "
                         "setmetatable({}, {__index = loop}), function(x) return x + #loop end})";

TEST(LuaPersist, EveryPrefixOfAStringFailsCleanly)
{
    PersistState s;
    // The chunk only sets the global rich and returns nothing, so 'nil' means it ran without an
    // error.
    ASSERT_EQ(s.run(RICH_GRAPH), "nil");
    EXPECT_EQ(s.run("return type(pluto.unpersist(unperms, rich))"), "table");
    // Lengths from 0 up to one byte short are all tried, and the first one that reads or gives
    // another error is returned with its length. The true passed to find turns patterns off, so
    // the text is matched as it stands.
    EXPECT_EQ(s.run("for i = 0, #rich - 1 do "
                    "  local ok, e = pcall(pluto.unpersist, unperms, rich:sub(1, i)) "
                    "  if ok or not e:find('malformed persisted data', 1, true) then return i .. ': ' .. tostring(e) end "
                    "end return 'all failed'"),
              "all failed");
}

TEST(LuaPersist, DamagedStringsNeverCrashTheReader)
{
    // Every round overwrites one byte at a random place. The generator starts from a fixed seed,
    // so a failure comes back in the same round. A damaged string may still read and give code
    // that never ends, so a hook raises after 200000 instructions. The final collection then walks
    // over all that was built.
    PersistState s;
    ASSERT_EQ(s.run(RICH_GRAPH), "nil");
    // Whatever a damaged string yields, reading it again is safe, and so
    // is writing it once more.
    EXPECT_EQ(s.run("local seed = 12345 local function random(n) seed = (seed * 1103515245 + 12345) % 2147483648 "
                    "return seed % n end "
                    "for round = 1, 3000 do "
                    "  local at = random(#rich) + 1 "
                    "  local damaged = rich:sub(1, at - 1) .. string.char(random(256)) .. rich:sub(at + 1) "
                    "  debug.sethook(function() error('runaway') end, '', 200000) "
                    "  local ok, r = pcall(pluto.unpersist, unperms, damaged) "
                    "  if ok then pcall(pluto.persist, perms, r) end "
                    "  debug.sethook() "
                    "end collectgarbage() return 'survived'"),
              "survived");
}

// Calls unpersist straight from here, so that no other code moves the
// collector's threshold; gives whether the call failed.
bool unpersistGlobal(lua_State* L, const char* data)
{
    // The library table stays on the stack below the call. After lua_pcall it and the single
    // result or error are left, so popping two restores the stack in both outcomes.
    lua_getglobal(L, "pluto");
    lua_getfield(L, -1, "unpersist");
    lua_getglobal(L, "unperms");
    lua_getglobal(L, data);
    bool failed = lua_pcall(L, 2, 1, 0) != 0;
    lua_pop(L, 2);
    return failed;
}

TEST(LuaPersist, AFailedReadGivesTheCollectorBackAsItWas)
{
    // The reader must put back what it found, not simply switch the collector on: a caller that
    // had stopped it would otherwise see it running after a failed read.
    for (bool stopped : {false, true}) {
        SCOPED_TRACE(stopped ? "collector stopped" : "collector running");
        PersistState s;
        ASSERT_EQ(s.run(RICH_GRAPH), "nil");
        // Three bytes short, the read gets through nearly the whole graph before it fails, so much
        // has been built by then.
        s.run("broken = rich:sub(1, #rich - 3)");
        if (stopped)
            lua_gc(s.L, LUA_GCSTOP, 0);
        global_State* g = G(s.L);
        // In this VM the threshold says it all: a stopped collector has it at MAX_LUMEM. It is
        // taken right before the call, since other Lua code could move it.
        lu_mem threshold = g->GCthreshold;
        EXPECT_TRUE(unpersistGlobal(s.L, "broken"));
        EXPECT_EQ(g->GCthreshold, threshold);
        // a read that succeeds may be followed by a collector step of the call
        EXPECT_FALSE(unpersistGlobal(s.L, "rich"));
        // After a good read the exact value may have moved, so only the state is compared: stopped
        // stays stopped and running stays running.
        if (stopped)
            EXPECT_EQ(g->GCthreshold, MAX_LUMEM);
        else
            EXPECT_NE(g->GCthreshold, MAX_LUMEM);
    }
    // Nothing of the failed reads stays in the state's memory.
    PersistState s;
    ASSERT_EQ(s.run(RICH_GRAPH), "nil");
    // Fifty failed reads come first, so memory that is set up once is already counted in before.
    // Two full collections are run because a userdata with a finalizer is only freed in the cycle
    // after the one that finalizes it.
    s.run("broken = rich:sub(1, #rich - 3) "
          "function fail(n) for i = 1, n do pcall(pluto.unpersist, unperms, broken) end collectgarbage() "
          "collectgarbage() end fail(50)");
    // Lua gives its memory in two parts, whole kilobytes and the remaining bytes, which are joined
    // here into one number of bytes.
    int before = lua_gc(s.L, LUA_GCCOUNT, 0) * 1024 + lua_gc(s.L, LUA_GCCOUNTB, 0);
    s.run("fail(200)");
    int after = lua_gc(s.L, LUA_GCCOUNT, 0) * 1024 + lua_gc(s.L, LUA_GCCOUNTB, 0);
    // a copy of the string kept per failed read would add 200 times its length
    EXPECT_LT(after, before + 4096);
}

// Records put together by hand: each breaks one rule the reader checks.
struct Bytes {
    std::string s;
    // Appends a 32-bit word, lowest byte first: 258 becomes 02 01 00 00. It returns the object so
    // that calls can be chained in the order of the format.
    Bytes& i(int v)
    {
        // Shifting an unsigned value is well defined for negative input too.
        uint32_t u = static_cast<uint32_t>(v);
        for (int k = 0; k < 4; ++k)
            s += static_cast<char>((u >> (8 * k)) & 0xff);
        return *this;
    }
    Bytes& b(int v)
    {
        s += static_cast<char>(v);
        return *this;
    }
    // The two zero words that stand for nil. The same pair also ends the entries of a table.
    Bytes& nil() { return i(0).i(0); }
    // A string record: the word 1 for a value written in full, its reference number, type 4, the
    // length and the bytes without a closing zero. The caller must choose a reference number that
    // is not taken.
    Bytes& text(int ref, const std::string& t)
    {
        i(1).i(ref).i(4).i(static_cast<int>(t.size()));
        s += t;
        return *this;
    }
    Bytes& add(const Bytes& o)
    {
        s += o.s;
        return *this;
    }
};

struct Function {
    // The closure and its prototype each state their number of upvalues. They are separate here so
    // that a case can make them disagree.
    int closureUps = 0, protoUps = 0, maxStack = 2;
    Bytes constants; // count and records
    Bytes code;      // count and words
    // One line entry for the single instruction of the default code. A case that changes either
    // number alone breaks the match the reader demands.
    int lines = 1;
    Bytes upvalues;  // the closure's upvalue records
    Bytes locals = Bytes().i(0);
    Function()
    {
        // Constants and code both begin with their count, so a case replaces them as a whole.
        // Upvalues have no count of their own and are appended to.
        constants.i(0);
        code.i(1).i(0x0080001e); // RETURN 0 1
    }
    std::string record() const
    {
        Bytes p;
        // The closure takes reference 1, its prototype 2 and the source name 3. Records added by
        // the cases therefore start at 10 or 20 to keep clear of them.
        p.i(1).i(2).i(9).add(constants).i(0).add(code).i(0).add(locals).text(3, "=crafted").i(lines);
        for (int n = 0; n < lines; ++n)
            p.i(1);
        p.i(0).i(0).b(protoUps).b(0).b(0).b(maxStack);
        Bytes f;
        // The head is three words and one byte, 13 bytes in all. Cutting off exactly those leaves
        // the prototype's record at the front, which one case uses as its root value, so a change
        // to the head must be followed there.
        f.i(1).i(1).i(6).b(closureUps).add(p).add(upvalues).nil();
        return f.s;
    }
};

TEST(LuaPersist, ReadingChecksWhatItBuilds)
{
    struct Case {
        const char* name;
        std::string data;
        const char* error; // nullptr: reads and runs
    };
    Function valid;
    Function tableConstant;
    // One constant, and it is an empty table: type 5 with no metatable and no entries. The record
    // is well formed, so the reader can only object to its type.
    tableConstant.constants = Bytes().i(1).i(1).i(10).i(5).i(0).nil().nil();
    Function moreUpvalues;
    moreUpvalues.closureUps = 1;
    // The record is a proper upvalue, but the prototype says it has none, so the counts are 1 and
    // 0.
    moreUpvalues.upvalues.i(1).i(10).i(10).nil();
    Function numberAsUpvalue;
    numberAsUpvalue.closureUps = numberAsUpvalue.protoUps = 1;
    // Both counts are 1 this time, so the count check passes and the reader gets as far as the
    // type: 3, a number, where 10 is needed.
    numberAsUpvalue.upvalues.i(1).i(10).i(3).i(0).i(0);
    Function longLines;
    longLines.lines = 2;
    Function haltWord;
    // Opcode 38 is one past the last opcode of Lua 5.1, which is 37. The halt functions use it
    // inside the VM, and it must not come in from a string.
    haltWord.code = Bytes().i(2).i(38).i(0x0080001e);
    Function badUpvalueIndex;
    // The opcode fills the low 6 bits and the upvalue index starts at bit 23, so this asks for
    // upvalue 5 of a function that has none.
    badUpvalueIndex.code = Bytes().i(2).i(4 | (5 << 23)).i(0x0080001e); // GETUPVAL 0 5
    Function crowdedLocals;
    // Three locals are live from instruction 0 to 1, but maxStack leaves the function only two
    // registers.
    crowdedLocals.locals = Bytes().i(3);
    for (int n = 0; n < 3; ++n)
        crowdedLocals.locals.text(20 + n, "v").i(0).i(1);
    Case cases[] = {
        {"a valid function", valid.record(), nullptr},
        {"a constant the compiler never makes", tableConstant.record(), "constant of a type"},
        {"more upvalues than the prototype has", moreUpvalues.record(), "upvalue count"},
        {"a number where an upvalue belongs", numberAsUpvalue.record(), "upvalue expected"},
        {"a line table longer than the code", longLines.record(), "verification"},
        {"a halt word in the code", haltWord.record(), "verification"},
        {"an upvalue index past the upvalues", badUpvalueIndex.record(), "verification"},
        {"more live locals than registers", crowdedLocals.record(), "more active locals"},
        {"a prototype as the root", Function().record().substr(13), "internal object"},
        {"a count past the data", Bytes().i(1).i(1).i(5).i(0).nil().i(1).i(2).i(4).i(0x7fffffff).s, "count beyond"},
        {"a reference never written", Bytes().i(1).i(1).i(5).i(0).nil().i(0).i(9).nil().nil().s, nullptr},
        {"an unknown type", Bytes().i(1).i(1).i(77).s, "unknown type"},
        {"a coroutine frame past its stack",
         Bytes().i(1).i(1).i(8).i(1).nil().i(1).i(1).i(0).i(100000).i(0).i(0).b(0).i(1).i(1).i(0).nil().s,
         "coroutine state"},
        {"a yielded coroutine without frames",
         Bytes().i(1).i(1).i(8).i(1).nil().i(1).i(1).i(0).i(21).i(0).i(0).b(1).i(1).i(1).i(0).nil().s,
         "coroutine state"},
        {"an error handler between slots",
         Bytes().i(1).i(1).i(8).i(1).nil().i(1).i(1).i(0).i(21).i(0).i(0).b(0).i(1).i(1).i(8).nil().s,
         "coroutine state"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        State s;
        // The length is passed along because the records are full of zero bytes, at which a C
        // string would end.
        lua_pushlstring(s.L, c.data.data(), c.data.size());
        lua_setglobal(s.L, "data");
        // A function that was read is also called, so a record that is accepted has to run as
        // well.
        std::string r = s.run("local ok, v = pcall(pluto.unpersist, {}, data) "
                              "if not ok then return v end if type(v) == 'function' then v() end return 'read'");
        if (c.error) {
            // Both the general text and the reason are checked. A record that fails for a reason
            // other than the intended one would otherwise pass unnoticed.
            EXPECT_NE(r.find("malformed persisted data"), std::string::npos) << r;
            EXPECT_NE(r.find(c.error), std::string::npos) << r;
        } else {
            EXPECT_EQ(r, "read");
        }
    }
}

// Chains of records that each hold the next, far deeper than the C stack
// allows: every kind fails with the reader's error instead of overflowing.
TEST(LuaPersist, DeepNestingOfEveryKindFailsCleanly)
{
    // Each level adds its bytes in front of the next record: at 12 bytes a level the permanents
    // chain is 1200000 bytes and the closing nil adds 8.
    const int levels = 100000;
    struct Case {
        const char* name;
        Bytes level; // one record that the next one completes
        Bytes end;
    } cases[] = {
        // A permanent's key is a record of its own.
        {"permanents", Bytes().i(1).i(1).i(101), Bytes().nil()},
        // The special form's function is read before anything is pushed.
        {"table special forms", Bytes().i(1).i(1).i(5).i(1), Bytes().nil()},
        {"userdata special forms", Bytes().i(1).i(1).i(7).i(1), Bytes().nil()},
        // A table's metatable record, then its first key.
        {"metatables", Bytes().i(1).i(1).i(5).i(0), Bytes().nil()},
        {"keys", Bytes().i(1).i(1).i(5).i(0).nil(), Bytes().nil()},
        {"upvalues", Bytes().i(1).i(1).i(10), Bytes().nil()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string data;
        data.reserve(c.level.s.size() * levels + 8);
        for (int n = 0; n < levels; ++n)
            data += c.level.s;
        data += c.end.s;
        State s;
        lua_pushlstring(s.L, data.data(), data.size());
        lua_setglobal(s.L, "data");
        // The chains are also incomplete after their innermost nil, so a reader that got down
        // there would report truncation. The exact text shows that the depth limit stopped it
        // first.
        EXPECT_EQ(s.run("return select(2, pcall(pluto.unpersist, {}, data))"),
                  "malformed persisted data (nested too deeply)");
    }
}

// The limit on nesting must not refuse what persist itself can write. The script walks the
// restored chain and counts its links, and if writing fails it returns that error instead of a
// number.
TEST(LuaPersist, TablesAsDeepAsPersistWritesComeBack)
{
    PersistState s;
    // Deeper than this, persist itself runs out of stack.
    EXPECT_EQ(s.run("local root = {} local t = root for i = 1, 2500 do t.next = {} t = t.next end "
                    "local ok, written = pcall(pluto.persist, {}, root) if not ok then return written end "
                    "local back = pluto.unpersist({}, written) local n = 0 "
                    "while back.next do back = back.next n = n + 1 end return n"),
              "2500");
}

// The frame record of a yielded coroutine's yield call, found by the
// outermost frame that leads the frame list: 3 frames, base 1, function 0.
size_t yieldFrame(const std::string& data)
{
    const std::string lead = Bytes().i(3).i(1).i(0).s;
    size_t at = data.find(lead);
    // If the pattern is missing or occurs twice, the place is uncertain and npos is returned, so
    // the test stops instead of changing some unrelated bytes.
    if (at == std::string::npos || data.find(lead, at + 1) != std::string::npos)
        return std::string::npos;
    // Skips the word with the frame count and two frames of five words each: 4 + 2 * 20 = 44 bytes
    // after the match, where the third frame starts.
    return at + 4 + 2 * 20;
}

TEST(LuaPersist, AFrameExpectingMoreResultsThanItsStackHoldsIsRefused)
{
    PersistState s;
    // The undamaged string is resumed first and must give true, so the refusals below come from
    // the changed word and not from the coroutine itself.
    ASSERT_EQ(s.run("local co = coroutine.create(function() local a, b = coroutine.yield() return a end) "
                    "coroutine.resume(co) written = pluto.persist(perms, co) "
                    "return coroutine.resume(pluto.unpersist(unperms, written), 'back')"),
              "true");
    lua_getglobal(s.L, "written");
    // The length comes from lua_objlen, as the written data contains zero bytes.
    std::string data(lua_tostring(s.L, -1), lua_objlen(s.L, -1));
    lua_pop(s.L, 1);
    size_t frame = yieldFrame(data);
    ASSERT_NE(frame, std::string::npos);
    // Its nresults: the yield call asks for two values.
    ASSERT_EQ(data.substr(frame + 12, 4), Bytes().i(2).s);
    // The first two values lie so close to the int limit that adding a stack position to them
    // could wrap around. 100000 does not wrap and is simply more than the stack holds.
    for (int nresults : {0x7fffffff, 0x7ffffff0, 100000}) {
        SCOPED_TRACE(nresults);
        std::string damaged = data;
        // The count of expected results is the fourth word of the frame, 12 bytes in. Its size
        // stays the same, so all other records keep their places.
        damaged.replace(frame + 12, 4, Bytes().i(nresults).s);
        lua_pushlstring(s.L, damaged.data(), damaged.size());
        lua_setglobal(s.L, "damaged");
        // Should the string be accepted, the coroutine is resumed with a value, so the result
        // shows what came of it instead of the expected refusal.
        EXPECT_EQ(s.run("local ok, co = pcall(pluto.unpersist, unperms, damaged) "
                        "if not ok then return co end return tostring(coroutine.resume(co, 'back'))"),
                  "malformed persisted data (coroutine state)");
    }
}

} // namespace
