// Source-line halts of our Lua build: where a halt lands is checked against
// the stock compiler's listing (luac5.1 -l -l) of the same code, and what
// string.dump writes against the stock interpreter's bytes.
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>

// The collector cases look at the VM's own state.
#include <lgc.h>
#include <lstate.h>

#include "tests/lua/LuaStateSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

namespace fs = std::filesystem;

using luatest::State;

// Binary mode keeps the bytes exact for comparing dumps. A file that cannot be opened gives an
// empty string, not an error, so callers check for emptiness.
std::string readFile(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The temporary stream is closed at the end of the statement, so the data is on disk before a
// stock tool is started on the file.
void writeFile(const fs::path& p, const std::string& data)
{
    std::ofstream(p, std::ios::binary) << data;
}

// Collects only standard output and drops the exit status, so a command that fails shows up as
// empty or short output. The command goes through the shell, which is why callers put paths in
// single quotes.
std::string commandOutput(const std::string& command)
{
    std::string out;
    FILE* f = popen(command.c_str(), "r");
    if (!f)
        return out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0)
        out.append(buf, n);
    pclose(f);
    return out;
}

// The process id keeps test binaries running at the same time apart, and the counter keeps
// directories within one process apart. The directory lives as long as the object, so every file a
// case needs must be used within that scope.
struct TempDir {
    fs::path path;
    TempDir()
    {
        static int counter = 0;
        path = fs::temp_directory_path() /
               ("tolvane-halt-" + std::to_string(getpid()) + "-" + std::to_string(counter++));
        fs::create_directories(path);
    }
    ~TempDir() { fs::remove_all(path); }
};

// One function of a stock listing: its defined lines and its instructions.
struct Listed {
    int first = 0, last = 0;
    // Runs parallel to ops: index i of both describes the instruction luac numbers i + 1.
    std::vector<int> lines;
    std::vector<std::string> ops;
    // position (from 1) of the first instruction with the line, 0 when none
    int firstOfLine(int line) const
    {
        for (size_t i = 0; i < lines.size(); ++i) {
            if (lines[i] == line)
                return static_cast<int>(i) + 1;
        }
        return 0;
    }
    // Same convention as firstOfLine: positions start at 1 and 0 means not found, so callers must
    // check for 0 before subtracting 1 to index ops or lines.
    int firstOp(const std::string& op) const
    {
        for (size_t i = 0; i < ops.size(); ++i) {
            if (ops[i] == op)
                return static_cast<int>(i) + 1;
        }
        return 0;
    }
};

// The functions of `luac5.1 -l -l` over a source or binary chunk, in its order.
std::vector<Listed> stockListing(const fs::path& chunk)
{
    std::vector<Listed> functions;
    // With -p luac only parses and writes no output file. The doubled -l also prints constants,
    // locals and upvalues, which the loop below has to pass over.
    std::istringstream in(commandOutput(std::string(STOCK_LUAC) + " -l -l -p '" + chunk.string() + "'"));
    std::string text;
    while (std::getline(in, text)) {
        // Both prefixes are tested at the start of the text only. The two numbers after the colon
        // are the defined lines, and luac gives 0,0 for a main chunk.
        if (text.rfind("main <", 0) == 0 || text.rfind("function <", 0) == 0) {
            Listed f;
            size_t colon = text.find(':');
            std::sscanf(text.c_str() + colon + 1, "%d,%d", &f.first, &f.last);
            functions.push_back(f);
            continue;
        }
        int number, line;
        char op[32];
        // The bracketed line number tells an instruction row from the rows of constants and
        // locals. Requiring the number to exceed what has been collected keeps positions strictly
        // rising within a function.
        if (!functions.empty() && std::sscanf(text.c_str(), "\t%d\t[%d]\t%31s", &number, &line, op) == 3 &&
            number > static_cast<int>(functions.back().ops.size())) {
            Listed& f = functions.back();
            // luac skips the block number that follows a long SETLIST
            while (static_cast<int>(f.ops.size()) < number - 1) {
                f.lines.push_back(0);
                f.ops.push_back("(block number)");
            }
            f.lines.push_back(line);
            f.ops.push_back(op);
        }
    }
    return functions;
}

// Walks a binary chunk of this platform (8-byte size_t) to the line table
// of the n-th function (pre-order, as luac lists them) and sets one entry.
class ChunkLines {
public:
    // Keeps a reference and edits the caller's string in place, so the string has to outlive this
    // object.
    explicit ChunkLines(std::string& chunk) : c(chunk) {}
    // Both function and instruction count from 0, while Listed gives positions from 1. The result
    // is true only when the entry was written and the whole chunk could be walked to its end.
    bool set(int function, int instruction, int line)
    {
        // A Lua 5.1 binary chunk opens with a 12-byte header, and the main function follows it
        // directly.
        pos = 12;
        seen = 0;
        want = function;
        index = instruction;
        value = line;
        return walk() && done;
    }

private:
    std::string& c;
    size_t pos = 0;
    int seen = 0, want = 0, index = 0, value = 0;
    bool done = false;
    bool need(size_t n) const { return pos + n <= c.size(); }
    int32_t i32()
    {
        int32_t v;
        // Copied rather than read through a pointer, because strings of varying length before it
        // leave the integer at an unaligned offset.
        std::memcpy(&v, c.data() + pos, 4);
        pos += 4;
        return v;
    }
    // Skips a string: an 8-byte length that counts the closing zero, then the bytes. A length of 0
    // stands for an absent string and has no bytes after it.
    bool str()
    {
        if (!need(8))
            return false;
        uint64_t n;
        std::memcpy(&n, c.data() + pos, 8);
        pos += 8 + n;
        return pos <= c.size();
    }
    // Skips one function field by field in the order Lua 5.1 writes them: source name, fixed
    // fields, code, constants, nested functions, line table, locals, upvalue names. No field has a
    // stored offset, so a wrong size in one would misplace all that follow.
    bool walk()
    {
        // The number is taken before any nested function is walked, which gives pre-order: main is
        // 0, its first function 1, and a function inside that one 2. It is a local because the
        // recursion goes on raising seen.
        int me = seen++;
        if (!str() || !need(12))
            return false;
        // Two 4-byte line numbers and four single bytes: upvalue count, parameter count, vararg
        // flag and stack size.
        pos += 12;
        int n = i32();
        pos += 4 * static_cast<size_t>(n);
        if (!need(4))
            return false;
        n = i32();
        for (int i = 0; i < n; ++i) {
            if (!need(1))
                return false;
            // The type byte decides the size of the constant: a boolean has 1 byte, a number 8, a
            // string its own length. Nil has none, so its tag needs no branch.
            char t = c[pos++];
            if (t == 1)
                pos += 1;
            else if (t == 3)
                pos += 8;
            else if (t == 4 && !str())
                return false;
        }
        // Nested functions are stored before this function's own line table, so they have to be
        // walked first to find it.
        n = i32();
        for (int i = 0; i < n; ++i) {
            if (!walk())
                return false;
        }
        n = i32();
        // The entry is overwritten at its old size, so nothing after it moves. A function without
        // that many line entries leaves done false, and set reports failure.
        if (me == want && index < n) {
            int32_t v = value;
            std::memcpy(&c[pos + 4 * static_cast<size_t>(index)], &v, 4);
            done = true;
        }
        pos += 4 * static_cast<size_t>(n);
        n = i32();
        for (int i = 0; i < n; ++i) {
            if (!str())
                return false;
            // Each local's name is followed by two 4-byte instruction positions, the range in
            // which it is active.
            pos += 8;
        }
        n = i32();
        for (int i = 0; i < n; ++i) {
            if (!str())
                return false;
        }
        // Asks for no further bytes; it only confirms that the last skip did not run past the end.
        return need(0);
    }
};

// Compiles with our build and returns the binary chunk. A compile error comes back as text
// starting with "error: ", with the message left on the stack. The name is stored in the chunk, so
// it decides which name sethalt must be given later.
std::string dumpOf(lua_State* L, const std::string& source, const char* name)
{
    std::string out;
    if (luaL_loadbuffer(L, source.data(), source.size(), name))
        return "error: " + std::string(lua_tostring(L, -1));
    lua_dump(
        L,
        [](lua_State*, const void* p, size_t n, void* ud) {
            // lua_dump hands over the chunk in many small pieces, so each is appended; returning 0
            // asks it to go on.
            static_cast<std::string*>(ud)->append(static_cast<const char*>(p), n);
            return 0;
        },
        &out);
    // lua_dump leaves the function on the stack, so it is popped here.
    lua_pop(L, 1);
    return out;
}

class HaltTest : public ::testing::Test {
protected:
    // Skipping in SetUp keeps the test body from running, so tests of this fixture that never call
    // a stock tool are skipped as well.
    void SetUp() override
    {
        if (std::string(STOCK_LUAC).empty() || std::string(STOCK_LUA).empty())
            GTEST_SKIP() << "Debian's lua5.1 is not installed";
    }
};

// One source with the place its halt should end up. first and halted name opcodes as luac prints
// them; they are the same exactly when back is 0.
struct PlacementCase {
    const char* name;
    const char* source;
    int line;           // the line given to sethalt
    int function;       // the listed function the halt lands in (0: main chunk)
    const char* first;  // the listing's first instruction of the line
    const char* halted; // the instruction that takes the halt
    int back;           // how far the halt moves back from `first'
    // When set, the word `after' places behind the first `patchAfter' of the
    // function is given `line': positions the compiler itself never lines up
    // apart, so the chunk is a patched binary one.
    const char* patchAfter = nullptr;
    int after = 0;
    // Pasted as Lua text between the parentheses of the call, so "1, 2" passes two values.
    const char* argument = "1";
};

const PlacementCase PLACEMENTS[] = {
    {"a plain statement", "local a = ...\nlocal b = a + 2\nreturn b\n", 2, 0, "ADD", "ADD", 0},
    {"a line of a nested function", "local function f(a)\n  local b = a * 2\n  return b\nend\nreturn f(...)\n", 2, 1,
     "MUL", "MUL", 0},
    {"the jump of an equality test", "local a = ...\nif a == 1 then a = 2 end\nreturn a\n", 9, 0, "JMP", "EQ", 1, "EQ", 1},
    {"the jump of a less-than test", "local a = ...\nif a < 1 then a = 2 end\nreturn a\n", 9, 0, "JMP", "LT", 1, "LT", 1},
    {"the jump of a less-or-equal test", "local a = ...\nif a <= 1 then a = 2 end\nreturn a\n", 9, 0, "JMP", "LE", 1, "LE",
     1},
    {"the jump of a truth test", "local a = ...\nif a then a = 2 end\nreturn a\n", 9, 0, "JMP", "TEST", 1, "TEST", 1},
    {"the jump of a test-and-set", "local a = ...\nlocal b = a or 2\nreturn b\n", 9, 0, "JMP", "TESTSET", 1, "TESTSET",
     1},
    {"the jump back of a generic for", "local t, x = {1, 2}, 0\nfor k in pairs(t) do\n  x = x + k\n  ;\nend\nreturn x\n",
     4, 0, "JMP", "TFORLOOP", 1},
    {"the first upvalue word of a closure", "local x, y = ...\nlocal function f() return x + y end\nreturn f()\n", 9, 0,
     "MOVE", "CLOSURE", 1, "CLOSURE", 1, "1, 2"},
    {"the last upvalue word of a closure", "local x, y = ...\nlocal function f() return x + y end\nreturn f()\n", 9, 0,
     "MOVE", "CLOSURE", 2, "CLOSURE", 2, "1, 2"},
    {"an upvalue word taken from an upvalue",
     "local x = ...\nlocal function f()\n  return function() return x end\nend\nreturn f()()\n", 4, 1, "GETUPVAL",
     "CLOSURE", 1, "CLOSURE", 1},
    {"a move right after the upvalue list",
     "local x = ...\nlocal function f()\n  return function() return x end\nend\nreturn f()()\n", 5, 0, "MOVE", "MOVE", 0},
    {"a move right after a table constructor", "local t = {1, ...}\nlocal u = t\nreturn u[2]\n", 2, 0, "MOVE", "MOVE", 0},
};

TEST_F(HaltTest, HaltsLandWhereTheStockListingPutsTheStatement)
{
    for (const PlacementCase& c : PLACEMENTS) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        fs::path source = dir.path / "case.lua";
        writeFile(source, c.source);
        State s;
        std::string chunk = dumpOf(s.L, c.source, "=case");
        // The source is listed first to find where to patch; the patched binary is listed again
        // below, so the expected position comes from the very line table that gets loaded.
        std::vector<Listed> plain = stockListing(source);
        ASSERT_GT(plain.size(), static_cast<size_t>(c.function));
        if (c.patchAfter) {
            int at = plain[c.function].firstOp(c.patchAfter);
            ASSERT_GT(at, 0);
            ASSERT_TRUE(ChunkLines(chunk).set(c.function, at - 1 + c.after, c.line));
        }
        fs::path binary = dir.path / "case.luac";
        writeFile(binary, chunk);
        std::vector<Listed> listed = stockListing(binary);
        ASSERT_GT(listed.size(), static_cast<size_t>(c.function));
        const Listed& f = listed[c.function];
        int first = f.firstOfLine(c.line);
        ASSERT_GT(first, 0);
        EXPECT_EQ(f.ops[first - 1], c.first);

        ASSERT_EQ(luaL_loadbuffer(s.L, chunk.data(), chunk.size(), "=case"), 0) << lua_tostring(s.L, -1);
        lua_setglobal(s.L, "chunk");
        // Taken before the halt is set, as the reference for the halted run further down.
        std::string expected = s.run(std::string("return chunk(") + c.argument + ")");
        std::string position = s.run("return debug.sethalt('=case', " + std::to_string(c.line) + ")");
        ASSERT_EQ(position, std::to_string(first - c.back));
        EXPECT_EQ(f.ops[first - c.back - 1], c.halted);

        // The halted code still computes what it did, and the handler sees
        // the function and the line of the instruction the halt took.
        s.run("seen = {} function __halt__() local i = debug.getinfo(2, 'Sl') "
              "seen[#seen + 1] = i.linedefined .. ':' .. i.currentline end");
        EXPECT_EQ(s.run(std::string("return chunk(") + c.argument + ")"), expected);
        std::string where = std::to_string(f.first) + ":" + std::to_string(f.lines[first - c.back - 1]);
        EXPECT_EQ(s.run("return seen[1]"), where);
        // The list, on the other hand, reports the line as it was given to sethalt, here 9 in the
        // equality case.
        EXPECT_EQ(s.run("return debug.gethalts()[1].l"), std::to_string(c.line));
    }
}

// A SETLIST past block 511 is followed by its block number instead of an
// instruction. Block 535 looks like an EQ, so the jump of the next line
// seems to follow a test; the halt must still not take the number.
TEST_F(HaltTest, HaltsNeverTakeTheBlockNumberOfALongConstructor)
{
    std::string items;
    // SETLIST stores 50 items a time, so 26750 items end with block 535. Its low six bits, where
    // the opcode sits, are 535 - 512 = 23, the number of EQ.
    for (int i = 0; i < 26750; ++i)
        items += "1,";
    std::string source = "while true do\n  local t = {" + items + "}\n  break\nend\nreturn 1\n";
    TempDir dir;
    writeFile(dir.path / "case.lua", source);
    std::vector<Listed> listed = stockListing(dir.path / "case.lua");
    ASSERT_FALSE(listed.empty());
    int first = listed[0].firstOfLine(3);
    ASSERT_GT(first, 1);
    // These checks make sure the listing really has the layout under test, with the block number
    // right between SETLIST and the jump of the break.
    ASSERT_EQ(listed[0].ops[first - 1], "JMP");
    ASSERT_EQ(listed[0].ops[first - 2], "(block number)");
    ASSERT_EQ(listed[0].ops[first - 3], "SETLIST");

    State s;
    ASSERT_EQ(luaL_loadbuffer(s.L, source.data(), source.size(), "=case"), 0);
    lua_setglobal(s.L, "chunk");
    s.run("function __halt__() local _, t = debug.getlocal(2, 1) size = #t end");
    // The halt stays on the jump itself. Moving back one, as after a real EQ, would overwrite the
    // block number.
    EXPECT_EQ(s.run("return debug.sethalt('=case', 3)"), std::to_string(first));
    // The size read by the handler shows both that the halt ran and that the constructor had
    // stored all its items.
    EXPECT_EQ(s.run("return chunk() .. ' ' .. size"), "1 26750");
}

TEST_F(HaltTest, TestsHaltWhicheverWayTheyGo)
{
    TempDir dir;
    State s;
    std::string chunk = dumpOf(s.L, "local a = ...\nif a == 1 then a = 2 end\nreturn a\n", "=case");
    fs::path binary = dir.path / "case.luac";
    writeFile(binary, chunk);
    int eq = stockListing(binary)[0].firstOp("EQ");
    // eq counts from 1 but is used as an index from 0, so it names the jump right after EQ.
    ASSERT_TRUE(ChunkLines(chunk).set(0, eq, 9));
    ASSERT_EQ(luaL_loadbuffer(s.L, chunk.data(), chunk.size(), "=case"), 0);
    lua_setglobal(s.L, "chunk");
    s.run("calls = 0 function __halt__() calls = calls + 1 end");
    EXPECT_EQ(s.run("return debug.sethalt('=case', 9)"), std::to_string(eq));
    // chunk(1) takes the branch and gives 2, chunk(5) skips it and gives 5, and the handler ran
    // once for each, hence 2, 5, 2.
    EXPECT_EQ(s.run("return chunk(1) .. chunk(5) .. calls"), "252");
}

TEST_F(HaltTest, SettingAndListing)
{
    State s;
    s.run("f = loadstring('local a = 1\\n\\n-- nothing\\nlocal b = a\\nreturn b\\n', '=one')\n"
          "g = loadstring('return 2\\n', '=two') function __halt__() end");
    struct Case {
        const char* code;
        const char* result;
    } cases[] = {
        {"return debug.sethalt('=one', 2)", "nil"},  // a blank line
        {"return debug.sethalt('=one', 3)", "nil"},  // a comment
        {"return debug.sethalt('=one', 40)", "nil"}, // past the end
        {"return debug.sethalt('one', 1)", "nil"},   // the name without its '='
        {"return #debug.gethalts()", "0"},
        {"return debug.sethalt('=one', 4)", "2"},
        {"return debug.sethalt('=one', 4)", "2"},
        {"return #debug.gethalts()", "1"},
        {"return debug.sethalt('=one', 1)", "1"},
        {"return debug.sethalt('=two', 1)", "1"},
        // newest prototype first, then each one's halts as they were set
        {"local t = {} for _, h in ipairs(debug.gethalts()) do t[#t + 1] = h.s .. h.l end return table.concat(t, ' ')",
         "=two1 =one4 =one1"},
        {"return f() + g()", "3"},
        {"debug.clearhalt('=anything') return #debug.gethalts()", "0"},
        {"local n = debug.getchunknames() return tostring(n['=one']) .. tostring(n['=two'])", "truetrue"},
        {"return (pcall(debug.sethalt, {}, 1))", "false"},
        {"return select(2, pcall(debug.sethalt, '=one', 'x'))",
         "bad argument #2 to '?' (number expected, got string)"},
        {"return (pcall(debug.clearhalt))", "false"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(s.run(c.code), c.result) << c.code;
}

TEST_F(HaltTest, DumpWithHaltsIsTheStockInterpretersDump)
{
    const char* sources[] = {
        "local a = ...\nif a == 1 then a = 2 end\nreturn a\n",
        "local x, y = 1, 2\nlocal function f()\n  return x + y\nend\nfor i = 1, 3 do\n  x = f() + i\nend\nreturn x\n",
        "local t = {}\nfor k, v in pairs({1, 2, 3}) do\n  t[#t + 1] = v * 2\nend\nreturn t\n",
    };
    for (const char* source : sources) {
        SCOPED_TRACE(source);
        TempDir dir;
        writeFile(dir.path / "case.lua", source);
        fs::path stockDump = dir.path / "stock.luac";
        // The stock interpreter compiles the same text under the same name '=case', because the
        // name is part of the dumped bytes.
        std::string script = "local s = assert(io.open('" + (dir.path / "case.lua").string() +
                             "')):read('*a') assert(io.open('" + stockDump.string() +
                             "', 'wb')):write(string.dump(assert(loadstring(s, '=case'))))";
        writeFile(dir.path / "dump.lua", script);
        // Used for its effect only: it returns after the interpreter has exited, when the dump
        // file is closed and complete.
        commandOutput(std::string(STOCK_LUA) + " '" + (dir.path / "dump.lua").string() + "'");
        std::string stock = readFile(stockDump);
        ASSERT_FALSE(stock.empty());

        State s;
        ASSERT_EQ(luaL_loadbuffer(s.L, source, std::strlen(source), "=case"), 0);
        lua_setglobal(s.L, "fn");
        EXPECT_EQ(s.run("return string.dump(fn)"), stock);
        // Tries each line and counts those that took a halt. Without at least one, the comparison
        // that follows would prove nothing about halted code.
        std::string set = s.run("local n = 0 for line = 1, 10 do if debug.sethalt('=case', line) then n = n + 1 end "
                                "end return n");
        EXPECT_NE(set, "0");
        EXPECT_EQ(s.run("return string.dump(fn)"), stock);
        s.run("debug.clearhalt('') ");
        EXPECT_EQ(s.run("return string.dump(fn)"), stock);
    }
}

TEST_F(HaltTest, HandlerCallsAndWhatTheyLeaveBehind)
{
    const char* function = "f = loadstring('local s = 0\\nfor i = 1, 3 do\\n  s = s + i\\nend\\nreturn s\\n', '=f')\n"
                           "lines = 0 function lineHook() lines = lines + 1 end\n";
    // Most results are the 6 of f followed by a count. "60" in the first such case means no
    // arguments reached the handler, and for the hook case that the handler was not called at all.
    // "63" means three calls: the halt on the handler's own line did not start it again.
    struct Case {
        const char* name;
        const char* code;
        const char* result;
    } cases[] = {
        {"no handler", "debug.sethalt('=f', 3) return select(2, pcall(f))", "halt handler not found: _G.__halt__"},
        {"a handler that fails", "function __halt__() error('stop', 0) end debug.sethalt('=f', 3) "
                                 "return select(2, pcall(f))",
         "stop"},
        {"arguments and results", "function __halt__(...) n = select('#', ...) return 1, 2 end "
                                  "debug.sethalt('=f', 3) return f() .. n",
         "60"},
        {"a hook the handler sets stays",
         "function __halt__() debug.sethook(lineHook, 'l') end debug.sethalt('=f', 3) f() "
         "local h, m = debug.gethook() debug.sethook() return tostring(h == lineHook) .. m",
         "truel"},
        {"a halt on a line the handler runs",
         "__halt__ = loadstring('calls = (calls or 0) + 1\\ndebug.sethalt(\"=h\", 2)\\n', '=h') "
         "debug.sethalt('=f', 3) return f() .. calls",
         "63"},
        {"a halt reached inside a hook",
         "calls = 0 function __halt__() calls = calls + 1 end debug.sethalt('=f', 3) "
         "debug.sethook(function() debug.sethook() r = f() end, 'l')\nlocal x = 1\n"
         "return r .. calls",
         "60"},
        {"setting and clearing from the handler",
         "function __halt__() for l = 1, 5 do debug.sethalt('=f', l) end debug.clearhalt('') end "
         "debug.sethalt('=f', 3) return f() .. #debug.gethalts()",
         "60"},
        {"a halt inside a coroutine",
         "function __halt__() seen = debug.getinfo(2, 'S').source .. debug.getinfo(2, 'l').currentline end "
         "debug.sethalt('=f', 3) local co = coroutine.wrap(function() coroutine.yield(f()) end) "
         "return co() .. seen",
         "6=f3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh state for each case, since handlers, halts and hooks are global to it and would
        // carry over.
        State s;
        s.run(function);
        EXPECT_EQ(s.run(c.code), c.result);
    }
}

TEST_F(HaltTest, AFailedHaltGivesTheThreadItsHooksBack)
{
    struct Case {
        const char* name;
        const char* handler;
    } cases[] = {
        {"no handler", "__halt__ = nil"},
        {"a handler that fails", "function __halt__() error('stop') end"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        State s;
        s.run(c.handler);
        s.run("f = loadstring('local a = 1\\nreturn a\\n', '=f') debug.sethalt('=f', 2)\n"
              "lines = 0 function lineHook() lines = lines + 1 end\n");
        // The error leaves through the halt and is caught by pcall. The hook function and its mask
        // "l" must both be back afterwards, as if the halt had not touched them.
        EXPECT_EQ(s.run("debug.sethook(lineHook, 'l') local ok = pcall(f) local h, m = debug.gethook() "
                        "debug.sethook() return tostring(ok) .. tostring(h == lineHook) .. m"),
                  "falsetruel");
        // the hook goes on counting after the error and nothing else is left set
        EXPECT_EQ(s.run("lines = 0 debug.sethook(lineHook, 'l') pcall(f) local a = 1\nlocal b = 2\n"
                        "debug.sethook() return lines > 2"),
                  "true");
        EXPECT_EQ(s.run("return tostring(debug.gethook())"), "nil");
    }
}

TEST_F(HaltTest, ErrorMessagesKeepTheirNamesWhileHalted)
{
    // Each line starts with the instruction that names the culprit, so the
    // halt takes that very instruction.
    struct Case {
        const char* code;
        const char* message;
    } cases[] = {
        {"missing()", "attempt to call global 'missing' (a nil value)"},
        {"return t.a.b", "attempt to index field 'a' (a nil value)"},
        {"t:m()", "attempt to call method 'm' (a nil value)"},
        {"local u (function() return u.x end)()", "attempt to index upvalue 'u' (a nil value)"},
        {"return nothing .. 'x'", "attempt to concatenate global 'nothing' (a nil value)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        State s;
        std::string chunk = std::string("local t = {}\n") + c.code + "\n";
        s.run("src = [[" + chunk + "]] function __halt__() end");
        s.run("f = loadstring(src, '=e') debug.sethalt('=e', 2)");
        std::string message = s.run("return select(2, pcall(f))");
        // Lua finds names such as global 'missing' by reading the function's instructions back, so
        // this fails if it meets the halt word instead of the instruction it replaced. Searched
        // for as a part, because the message also carries its position.
        EXPECT_NE(message.find(c.message), std::string::npos) << message;
        // Confirms the halt was still in place when the message was made.
        EXPECT_NE(s.run("return #debug.gethalts()"), "0");
    }
}

TEST_F(HaltTest, TheVerifierRefusesHaltWordsOfALoadedChunk)
{
    State s;
    std::string chunk = dumpOf(s.L, "local a = 1\nreturn a\n", "=v");
    // the first instruction word follows the header, the name and six bytes
    size_t code = 12 + 8 + 3 + 4 + 4 + 4 + 4;
    // The opcodes of stock Lua 5.1 run from 0 to 37, so 38 is the first number past them; the
    // operand bits stay 0.
    uint32_t halt = 38;
    std::memcpy(&chunk[code], &halt, 4);
    ASSERT_NE(luaL_loadbuffer(s.L, chunk.data(), chunk.size(), "=v"), 0);
    EXPECT_NE(std::string(lua_tostring(s.L, -1)).find("bad code"), std::string::npos) << lua_tostring(s.L, -1);
}

// Between the collector's atomic step and its sweep, unreachable prototypes
// are still listed while the strings they name may be freed already.
TEST_F(HaltTest, ListWalkersSkipPrototypesTheCollectorFoundDead)
{
    State s;
    // Stopped so that the functions popped below stay in the prototype list, where sethalt can
    // still find them by name.
    lua_gc(s.L, LUA_GCSTOP, 0);
    for (int i = 0; i < 20; ++i) {
        std::string name = "=doomed" + std::to_string(i);
        std::string code = "local a = " + std::to_string(i) + "\nreturn a\n";
        ASSERT_EQ(luaL_loadbuffer(s.L, code.data(), code.size(), name.c_str()), 0);
        lua_pop(s.L, 1);
        s.run("debug.sethalt('" + name + "', 2)");
    }
    // plenty of newer objects, so that the sweep reaches the dead ones late
    s.run("keep = {} for i = 1, 20000 do keep[i] = {} end");
    global_State* g = G(s.L);
    auto deadListed = [&] {
        for (Proto* p = g->protolist; p; p = p->nextproto) {
            // A dead object still carries the white of the previous cycle, so this only finds
            // something once the atomic step has switched the current white.
            if (isdead(g, obj2gco(p)))
                return true;
        }
        return false;
    };
    lua_gc(s.L, LUA_GCRESTART, 0);
    bool reached = false;
    for (int step = 0; step < 100000 && !reached; ++step) {
        lua_gc(s.L, LUA_GCSTEP, 0);
        // GCSsweep comes after the string sweep, so the names of the dead prototypes have already
        // been dealt with while the prototypes themselves are still listed. Steps of size 0 keep
        // the progress small enough to stop inside this phase.
        reached = g->gcstate == GCSsweep && deadListed();
    }
    ASSERT_TRUE(reached);
    lu_mem threshold = g->GCthreshold;
    // The scripts below allocate memory, which could otherwise set off a collector step and sweep
    // the dead prototypes before they are tested.
    g->GCthreshold = MAX_LUMEM; // no further step while the walkers run
    EXPECT_EQ(s.run("local n = 0 for _, h in ipairs(debug.gethalts()) do if h.s:find('doomed') then n = n + 1 end end "
                    "for name in pairs(debug.getchunknames()) do if name:find('doomed') then n = n + 1 end end "
                    "return n"),
              "0");
    // This halt was set successfully above; now the dead prototype must count as not found.
    EXPECT_EQ(s.run("return debug.sethalt('=doomed3', 2)"), "nil");
    s.run("debug.clearhalt('')");
    g->GCthreshold = threshold;
    // With the threshold restored, a full collection frees the dead prototypes, so damage done to
    // them by the walkers has a chance to show.
    lua_gc(s.L, LUA_GCCOLLECT, 0);
}

} // namespace
