/*
** Persistence of Lua values ("pluto"): persist writes a graph of values
** (tables, Lua functions with their prototypes and upvalues, coroutines,
** userdata, plain values) as one string and unpersist builds it again.
** The format follows this build's own structures, so this file works on
** the VM's internals. Compiled as C++ like the rest of the library: Lua
** errors unwind through the destructors below.
*/

#define LUA_CORE

#include <math.h>
#include <stdint.h>
#include <string.h>

#include <algorithm>
#include <unordered_set>
#include <utility>
#include <vector>

#include "lua.h"
#include "lauxlib.h"
#include "lualib.h"

#include "ldebug.h"
#include "ldo.h"
#include "lfunc.h"
#include "lgc.h"
#include "lmem.h"
#include "lobject.h"
#include "lopcodes.h"
#include "lstate.h"
#include "lstring.h"
#include "ltable.h"


namespace {

// Written where a Lua type tag would stand, for an object found in the permanents table. The
// record of its key follows, and unpersist looks that key up in its own table. It must stay
// different from the type tags, LUA_TPROTO and LUA_TUPVAL included.
const int PERMANENT = 101;

/* stack slots of persist and unpersist */
const int PERMS = 1;
// These are absolute positions in the frame of persist or unpersist, so the helpers must run
// inside that same C call. Slot 2 holds the value to write or the string to read, and the order of
// the pushes there decides which slot each table gets.
const int REFS = 3;
const int ANCHORS = 4;  /* unpersist: keeps what the final pass needs */
const int PLACEHOLDER = 5;  /* unpersist: prototype of unfinished closures */


// A reference number as a light userdata. The cast through 32 unsigned bits keeps a negative
// number from being sign-extended: -1 gives 0xFFFFFFFF where pointers have 64 bits too.
void *refkey (int n) {
  return reinterpret_cast<void *>(static_cast<uintptr_t>(static_cast<uint32_t>(n)));
}


// Puts the bare prototype on the stack under its internal tag, which the public API offers no call
// for. It can then go through persisttop and serve as a key of REFS, and the collector sees it
// there.
void pushproto (lua_State *L, Proto *p) {
  setptvalue(L, L->top, p);
  incr_top(L);
}


// Same as pushproto for an upvalue: value and tag are stored by hand.
void pushupval (lua_State *L, UpVal *uv) {
  TValue *o = L->top;
  o->value.gc = obj2gco(uv);
  o->tt = LUA_TUPVAL;
  incr_top(L);
}


/* A byte buffer in the state's counted memory, freed however we leave. */
struct Buffer {
  lua_State *L;
  char *data = nullptr;
  size_t size = 0;
  size_t capacity = 0;
  explicit Buffer (lua_State *L) : L(L) {}
  Buffer (const Buffer &) = delete;
  Buffer &operator= (const Buffer &) = delete;
  // The capacity goes back, not the size: Lua's memory count must fall by exactly what reserve
  // added to it.
  ~Buffer () { luaM_freearray(L, data, capacity, char); }
  void reserve (size_t n) {
    if (n <= capacity) return;
    // Starts at 64 bytes and then doubles, unless one request needs more: 100 bytes into an empty
    // buffer give a capacity of 100, and one byte more gives 200. Close to the limit doubling
    // stops, so the product cannot wrap.
    size_t want = capacity < 32 ? 64 : (capacity < MAX_SIZET / 4 ? capacity * 2 : n);
    if (want < n) want = n;
    luaM_reallocvector(L, data, capacity, want, char);
    capacity = want;
  }
  void append (const void *p, size_t n) {
    if (n == 0) return;
    // Compared by subtraction so that size + n cannot overflow. The test also keeps size at or
    // under MAX_SIZET / 2, which keeps the subtraction itself from wrapping.
    if (n > MAX_SIZET / 2 - size) luaM_toobig(L);
    reserve(size + n);
    memcpy(data + size, p, n);
    size += n;
  }
};


/* ---------------------------------------------------------------------
** Writing
** ------------------------------------------------------------------ */

struct Writer {
  lua_State *L;
  Buffer out;
  // The last reference number given out. It is raised before use, so objects start at 1 and 0
  // stays free to mean nil.
  int counter = 0;
  explicit Writer (lua_State *L) : L(L), out(L) {}

  // Lowest byte first whatever the host's order: 0x01020304 is written as 04 03 02 01.
  // Reader::le32 is the inverse.
  void u32 (uint32_t v) {
    unsigned char b[4] = {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8),
                          static_cast<unsigned char>(v >> 16), static_cast<unsigned char>(v >> 24)};
    out.append(b, 4);
  }
  void integer (int v) { u32(static_cast<uint32_t>(v)); }
  void byte (int v) {
    unsigned char b = static_cast<unsigned char>(v);
    out.append(&b, 1);
  }
  void number (lua_Number d) {
    uint64_t bits;
    unsigned char b[8];
    memcpy(&bits, &d, 8);
    for (int i = 0; i < 8; i++) b[i] = static_cast<unsigned char>(bits >> (8 * i));
    out.append(b, 8);
  }
  // Has the shape of a reference to object 0. Besides plain nil it ends the pairs of a table and
  // the open upvalues of a coroutine, and it stands for the global table as a function's
  // environment.
  void nilrecord () { integer(0); integer(0); }
  void size (size_t n) {
    // Lengths are read back as signed 32-bit numbers, so a longer one would come back negative.
    if (n > 0x7FFFFFFF) luaM_toobig(L);
    integer(static_cast<int>(n));
  }
};


void persisttop (Writer *w);


/*
** The metatable field "__persist" of the table or userdata on top: false
** when it is written literally, true when its function was called and
** left the function to write on top.
*/
bool specialpersist (Writer *w, bool userdata) {
  lua_State *L = w->L;
  if (!lua_getmetatable(L, -1))
    lua_pushnil(L);
  else {
    // Read raw, so an __index on the metatable's own metatable cannot supply the field. Once the
    // metatable is removed the field lies right above the object, just as the nil does when there
    // is no metatable.
    lua_pushliteral(L, "__persist");
    lua_rawget(L, -2);
    lua_remove(L, -2);
  }
  switch (lua_type(L, -1)) {
    case LUA_TNIL:
      // Here tables and userdata part: without the field a table is written literally, while a
      // userdata needs an explicit true.
      if (userdata) luaL_error(L, "Type not literally persistable by default");
      break;
    case LUA_TBOOLEAN:
      if (!lua_toboolean(L, -1)) luaL_error(L, "Metatable forbade persistence");
      break;
    case LUA_TFUNCTION:
      // The object is handed to its __persist function, and the function that returns is what gets
      // written. On reading it is called without arguments, so whatever it needs to rebuild the
      // object must travel in its upvalues.
      lua_pushvalue(L, -2);
      lua_call(L, 1, 1);
      if (!lua_isfunction(L, -1))
        luaL_error(L, "__persist function did not return a function");
      w->integer(1);
      return true;
    default:
      luaL_error(L, "__persist not nil, boolean, or function");
  }
  lua_pop(L, 1);
  w->integer(0);
  return false;
}


void persisttable (Writer *w) {
  lua_State *L = w->L;
  if (specialpersist(w, false)) {
    // Pops the function that specialpersist left, so the table is on top again for persisttop to
    // drop.
    persisttop(w);
    return;
  }
  if (!lua_getmetatable(L, -1)) lua_pushnil(L);
  persisttop(w);
  lua_pushnil(L);
  while (lua_next(L, -2)) {
    // The stack is now key, value, key. The first write pops the copy and the second the value,
    // which leaves the key that lua_next needs. The table {10} becomes form 0, nil for no
    // metatable, the records of 1 and 10, and nil as the end mark.
    lua_pushvalue(L, -2);
    persisttop(w);  /* the key */
    persisttop(w);  /* the value */
  }
  w->nilrecord();
}


void persistuserdata (Writer *w) {
  lua_State *L = w->L;
  if (specialpersist(w, true)) {
    persisttop(w);
    return;
  }
  size_t len = lua_objlen(L, -1);
  w->size(len);
  w->out.append(lua_touserdata(L, -1), len);
  if (!lua_getmetatable(L, -1)) lua_pushnil(L);
  persisttop(w);
}


void persistfunction (Writer *w) {
  lua_State *L = w->L;
  if (lua_iscfunction(L, -1)) luaL_error(L, "Attempt to persist a C function");
  // This pointer stays good while nested writes move the stack, because the closure is a separate
  // object and its own slot keeps it alive.
  LClosure *cl = &clvalue(L->top - 1)->l;
  // Comes before the prototype so that readfunction can create the closure at its full size, and
  // register it, before it reads anything that may refer back to it.
  w->byte(cl->nupvalues);
  pushproto(L, cl->p);
  persisttop(w);
  for (int i = 0; i < cl->nupvalues; i++) {
    // Each upvalue is written as an object with a number of its own, so closures that share a
    // variable still share it after reading.
    pushupval(L, cl->upvals[i]);
    persisttop(w);
  }
  // The global table is not written along: nil stands for it, and the function gets the globals of
  // the state that reads it.
  if (cl->env == hvalue(gt(L)))
    w->nilrecord();
  else {
    sethvalue(L, L->top, cl->env);
    incr_top(L);
    persisttop(w);
  }
}


void pushstringornil (lua_State *L, TString *s) {
  if (s) {
    setsvalue2s(L, L->top, s);
  }
  else {
    setnilvalue(L->top);
  }
  incr_top(L);
}


void persistproto (Writer *w) {
  lua_State *L = w->L;
  // The order of the fields below is the format itself. readproto takes them in the same order and
  // there are no field tags, so a change here needs the same change there.
  Proto *p = gco2p(gcvalue(L->top - 1));
  w->integer(p->sizek);
  for (int i = 0; i < p->sizek; i++) {
    setobj2s(L, L->top, &p->k[i]);
    incr_top(L);
    persisttop(w);
  }
  w->integer(p->sizep);
  for (int i = 0; i < p->sizep; i++) {
    pushproto(L, p->p[i]);
    persisttop(w);
  }
  w->integer(p->sizecode);
  for (int i = 0; i < p->sizecode; i++)
    w->u32(luaF_code(p, i));  /* without halts, as string.dump */
  w->integer(p->sizeupvalues);
  for (int i = 0; i < p->sizeupvalues; i++) {
    pushstringornil(L, p->upvalues[i]);
    persisttop(w);
  }
  w->integer(p->sizelocvars);
  for (int i = 0; i < p->sizelocvars; i++) {
    pushstringornil(L, p->locvars[i].varname);
    persisttop(w);
    w->integer(p->locvars[i].startpc);
    w->integer(p->locvars[i].endpc);
  }
  pushstringornil(L, p->source);
  persisttop(w);
  w->integer(p->sizelineinfo);
  for (int i = 0; i < p->sizelineinfo; i++) w->integer(p->lineinfo[i]);
  w->integer(p->linedefined);
  w->integer(p->lastlinedefined);
  w->byte(p->nups);
  w->byte(p->numparams);
  w->byte(p->is_vararg);
  w->byte(p->maxstacksize);
}


void persistupval (Writer *w) {
  lua_State *L = w->L;
  // Through uv->v this works for both kinds: an open upvalue points into a thread's stack, a
  // closed one at its own storage. That it was open is noted apart, in the record of its thread.
  UpVal *uv = gco2uv(gcvalue(L->top - 1));
  setobj2s(L, L->top, uv->v);
  incr_top(L);
  persisttop(w);
}


/* slot units of the format: 16 bytes each, whatever a TValue takes here */
const int SLOTBYTES = 16;


void persistthread (Writer *w) {
  lua_State *L = w->L;
  lua_State *th = thvalue(L->top - 1);
  if (th == L) luaL_error(L, "Can't persist currently running thread");
  /* values written below may run Lua code that runs the thread: every
     pointer into it is taken again after each write */
  int n = cast_int(th->top - th->stack);
  w->integer(n);
  for (int i = 0; i < n; i++) {
    // The count is already written, so exactly n records must follow. If Lua code run by an
    // earlier write has shrunk the stack, nil fills the missing places.
    if (i < th->top - th->stack) {
      setobj2s(L, L->top, th->stack + i);
    }
    else {
      setnilvalue(L->top);
    }
    incr_top(L);
    persisttop(w);
  }
  w->integer(cast_int(th->ci - th->base_ci) + 1);
  for (CallInfo *ci = th->base_ci; ci <= th->ci; ci++) {
    int pc = 0;
    if (ci != th->base_ci && isLua(ci)) {
      // The innermost frame keeps its current position in the thread, the outer ones in their
      // CallInfo. Either is written as an index into the code, since the address means nothing to
      // the reader.
      const Instruction *saved = (ci == th->ci) ? th->savedpc : ci->savedpc;
      pc = cast_int(saved - ci_func(ci)->l.p->code);
    }
    w->integer(cast_int(ci->base - th->stack));
    w->integer(cast_int(ci->func - th->stack));
    w->integer(cast_int(ci->top - th->stack));
    w->integer(ci == th->base_ci ? 0 : ci->nresults);  /* the outermost one is never set */
    w->integer(pc);
  }
  w->byte(th->status);
  w->integer(cast_int(th->base - th->stack));
  w->integer(cast_int(th->top - th->stack));
  // Lua keeps this as a byte offset into the stack, which depends on the size of a TValue. With a
  // handler in slot 3 the file holds 48 in any build, and buildthread turns it back into the local
  // offset.
  w->integer(cast_int(th->errfunc / static_cast<ptrdiff_t>(sizeof(TValue))) * SLOTBYTES);
  /* the open upvalues as they are now, kept alive while written */
  std::vector<int> slots;
  lua_newtable(L);
  for (GCObject *o = th->openupval; o != NULL; o = o->gch.next) {
    UpVal *uv = gco2uv(o);
    slots.push_back(cast_int(uv->v - th->stack));
    pushupval(L, uv);
    lua_rawseti(L, -2, static_cast<int>(slots.size()));
  }
  // Each upvalue is followed by its slot, counted from the start of the stack. The copies in the
  // table are walked, not the thread's list, which may change while values are written.
  for (size_t i = 0; i < slots.size(); i++) {
    lua_rawgeti(L, -1, static_cast<int>(i + 1));
    persisttop(w);
    w->integer(slots[i]);
  }
  lua_pop(L, 1);
  w->nilrecord();
}


/* Writes the object record of the value on top and pops it. */
void persisttop (Writer *w) {
  // A record is either 0 and a reference number, or 1, a new number, the type and the contents. As
  // the first object the string "a" gives 1, 1, 4, its length 1 and the byte; met again, it gives
  // just 0, 1.
  lua_State *L = w->L;
  luaL_checkstack(L, 8, "values nested too deeply to persist");
  int t = lua_type(L, -1);
  if (t == LUA_TNIL) {
    w->nilrecord();
    lua_pop(L, 1);
    return;
  }
  /* NaN cannot be a table key: it is written anew each time */
  bool nan = (t == LUA_TNUMBER && lua_tonumber(L, -1) != lua_tonumber(L, -1));
  if (!nan) {
    lua_pushvalue(L, -1);
    lua_rawget(L, REFS);
    if (!lua_isnil(L, -1)) {
      int ref = static_cast<int>(reinterpret_cast<uintptr_t>(lua_touserdata(L, -1)));
      w->integer(0);
      w->integer(ref);
      lua_pop(L, 2);
      return;
    }
    lua_pop(L, 1);
  }
  // The number is given and entered in REFS before the contents are written. A table that contains
  // itself thus meets its own number inside and becomes a back reference instead of an endless
  // recursion.
  int ref = ++w->counter;
  if (!nan) {
    lua_pushvalue(L, -1);
    lua_pushlightuserdata(L, refkey(ref));
    lua_rawset(L, REFS);
  }
  w->integer(1);
  w->integer(ref);
  if (t != LUA_TPROTO && t != LUA_TUPVAL) {  /* no table can hold these */
    lua_pushvalue(L, -1);
    // Not a raw access, so the permanents table may answer through __index. It maps object to key:
    // with print mapped to "print" the record is 1, 1, 101, followed by an ordinary string record
    // numbered 2.
    lua_gettable(L, PERMS);
    if (!lua_isnil(L, -1)) {
      w->integer(PERMANENT);
      persisttop(w);  /* the key */
      lua_pop(L, 1);
      return;
    }
    lua_pop(L, 1);
  }
  w->integer(t);
  switch (t) {
    case LUA_TBOOLEAN:
      w->integer(lua_toboolean(L, -1));
      break;
    case LUA_TLIGHTUSERDATA: {
      uintptr_t p = reinterpret_cast<uintptr_t>(lua_touserdata(L, -1));
      // The format has four bytes for the address, so a larger one raises an error rather than
      // being cut short.
      if (p > 0xFFFFFFFFu) luaL_error(L, "Light userdata does not fit in 32 bits");
      w->u32(static_cast<uint32_t>(p));
      break;
    }
    case LUA_TNUMBER:
      w->number(lua_tonumber(L, -1));
      break;
    case LUA_TSTRING: {
      size_t len;
      const char *s = lua_tolstring(L, -1, &len);
      w->size(len);
      w->out.append(s, len);
      break;
    }
    case LUA_TTABLE: persisttable(w); break;
    case LUA_TFUNCTION: persistfunction(w); break;
    case LUA_TUSERDATA: persistuserdata(w); break;
    case LUA_TTHREAD: persistthread(w); break;
    case LUA_TPROTO: persistproto(w); break;
    case LUA_TUPVAL: persistupval(w); break;
    default: luaL_error(L, "Type not literally persistable by default");
  }
  lua_pop(L, 1);
}


int persist (lua_State *L) {
  luaL_checktype(L, 1, LUA_TTABLE);
  // Drops extra arguments and fills in nil for a missing value, so that the next table lands in
  // slot REFS.
  lua_settop(L, 2);
  lua_newtable(L);  /* REFS: object -> reference number */
  lua_newtable(L);
  // With weak keys REFS does not by itself keep objects alive that were made during the write,
  // such as functions returned by __persist. Collected ones lose their entry, so a new object at
  // the same address is not mistaken for an old one.
  lua_pushliteral(L, "k");
  lua_setfield(L, -2, "__mode");
  lua_setmetatable(L, REFS);
  Writer w(L);
  lua_pushvalue(L, 2);
  persisttop(&w);
  lua_pushlstring(L, w.out.data ? w.out.data : "", w.out.size);
  return 1;
}


/* ---------------------------------------------------------------------
** Reading
** ------------------------------------------------------------------ */

struct FrameRecord {
  // The first three are slots counted from the start of the stack, pc is an index into the
  // function's code. They are raw numbers from the data until validframes has accepted them.
  int base, func, top, nresults, pc;
};

/* A coroutine is put together only when everything else is read, so that
   its frames are checked against finished functions. Until then it looks
   dead and cannot be resumed. */
struct ThreadRecord {
  lua_State *th;
  int slots;
  std::vector<FrameRecord> frames;
  int status, base, top, errfunc;
  // Each open upvalue with its stack slot. The collector does not see this vector, so readthread
  // anchors what goes in here, as it does the thread itself.
  std::vector<std::pair<UpVal *, int> > open;
};

/* Records within records, of any kind. Some push nothing while they
   nest (permanents, special forms), so the Lua stack's own limit would
   not stop a chain of them before the C stack runs out. Tables as deep as
   persist can write (three stack slots a level, under LUAI_MAXCSTACK) stay
   readable, and the bound comes before the stack's own for tables here
   (two slots a level). */
const int MAXNESTING = 3000;

struct Reader {
  lua_State *L;
  // Belongs to the caller and must outlive the reader.
  const unsigned char *data;
  size_t size;
  size_t pos = 0;
  int anchors = 0;
  int depth = 0;
  std::vector<ThreadRecord> threads;
  Reader (lua_State *L, const unsigned char *data, size_t size) : L(L), data(data), size(size) {}

  void bad (const char *what) { luaL_error(L, "malformed persisted data (%s)", what); }
  const unsigned char *take (size_t n) {
    // Checked against what is left, as pos + n could wrap. pos never passes size, so the
    // difference cannot. luaL_error does not return, which is why callers of bad go on without a
    // return of their own.
    if (n > size - pos) bad("truncated");
    const unsigned char *p = data + pos;
    pos += n;
    return p;
  }
  static uint32_t le32 (const unsigned char *b) {
    return static_cast<uint32_t>(b[0]) | (static_cast<uint32_t>(b[1]) << 8) |
           (static_cast<uint32_t>(b[2]) << 16) | (static_cast<uint32_t>(b[3]) << 24);
  }
  int integer () { return static_cast<int>(le32(take(4))); }
  int byte () { return *take(1); }
  lua_Number number () {
    const unsigned char *b = take(8);
    uint64_t bits = 0;
    for (int i = 7; i >= 0; i--) bits = (bits << 8) | b[i];
    lua_Number d;
    memcpy(&d, &bits, 8);
    return d;
  }
  /* a count of items taking at least `each' bytes apiece */
  int count (size_t each) {
    int n = integer();
    // Refuses a count before memory is taken for it. With 100 bytes left and 8 per item at most 12
    // are accepted, so a claimed 1000 fails here. Eight bytes is the smallest record there is, a
    // nil or a back reference.
    if (n < 0 || static_cast<size_t>(n) > (size - pos) / each) bad("count beyond the data");
    return n;
  }
  /* keeps the value on top alive until the end, whatever the data says */
  void anchor () {
    lua_pushvalue(L, -1);
    lua_rawseti(L, ANCHORS, ++anchors);
  }
};


void readobject (Reader *r);


// Leaves the object on top. The number comes from the data, so one used twice replaces the earlier
// entry, and REFS alone is no guarantee that an object stays alive.
void registertop (Reader *r, int ref) {
  lua_State *L = r->L;
  lua_pushlightuserdata(L, refkey(ref));
  lua_pushvalue(L, -2);
  lua_rawset(L, REFS);
}


/* a value a script may see: never a prototype or an upvalue */
void readvalue (Reader *r) {
  readobject(r);
  int t = lua_type(r->L, -1);
  if (t == LUA_TPROTO || t == LUA_TUPVAL) r->bad("internal object as a value");
}


// The prototype stays on the stack, which keeps it alive while the caller stores the pointer; the
// caller pops it afterwards. readupvalrecord works the same way.
Proto *readprotorecord (Reader *r) {
  readobject(r);
  if (lua_type(r->L, -1) != LUA_TPROTO) r->bad("prototype expected");
  return gco2p(gcvalue(r->L->top - 1));
}


UpVal *readupvalrecord (Reader *r) {
  readobject(r);
  if (lua_type(r->L, -1) != LUA_TUPVAL) r->bad("upvalue expected");
  return gco2uv(gcvalue(r->L->top - 1));
}


/* a string record, made anew from its text up to the first NUL */
TString *readname (Reader *r) {
  readvalue(r);
  if (lua_type(r->L, -1) != LUA_TSTRING) r->bad("name expected");
  TString *s = luaS_new(r->L, lua_tostring(r->L, -1));
  // From here on the stack no longer holds the new string, so callers store it in the prototype at
  // once.
  lua_pop(r->L, 1);
  return s;
}


/* the special form: a function that gives the object when called */
void readspecial (Reader *r, int ref) {
  readvalue(r);
  if (!lua_isfunction(r->L, -1)) r->bad("function expected");
  lua_call(r->L, 0, 1);
  // The object does not exist until the function has run, so it is registered late: a reference to
  // it from within that function's own record finds nothing in REFS and gives nil.
  registertop(r, ref);
}


void readtable (Reader *r, int ref) {
  lua_State *L = r->L;
  int form = r->integer();
  if (form == 1) {
    readspecial(r, ref);
    return;
  }
  if (form != 0) r->bad("unknown table form");
  lua_newtable(L);
  // Before metatable and contents, so that records inside the table can refer back to it.
  registertop(r, ref);
  readvalue(r);
  if (lua_istable(L, -1)) lua_setmetatable(L, -2);
  else lua_pop(L, 1);
  for (;;) {
    readvalue(r);
    if (lua_isnil(L, -1)) {
      lua_pop(L, 1);
      break;
    }
    readvalue(r);
    // Raw because the metatable is already in place, and its __newindex must not run while the
    // fields are restored.
    lua_rawset(L, -3);
  }
}


void readuserdata (Reader *r, int ref) {
  lua_State *L = r->L;
  int form = r->integer();
  if (form == 1) {
    readspecial(r, ref);
    return;
  }
  if (form != 0) r->bad("unknown userdata form");
  int len = r->count(1);
  const unsigned char *bytes = r->take(static_cast<size_t>(len));
  memcpy(lua_newuserdata(L, static_cast<size_t>(len)), bytes, static_cast<size_t>(len));
  registertop(r, ref);
  readvalue(r);
  if (lua_istable(L, -1)) lua_setmetatable(L, -2);
  else lua_pop(L, 1);
}


void readfunction (Reader *r, int ref) {
  lua_State *L = r->L;
  int nups = r->byte();
  Closure *cl = luaF_newLclosure(L, nups, hvalue(gt(L)));
  // Records read below may refer to this closure, and Lua code run on the way may even call it. It
  // is therefore complete from the start: the placeholder returns at once, and fresh upvalues fill
  // the array until the real ones arrive.
  cl->l.p = gco2p(gcvalue(L->base + (PLACEHOLDER - 1)));
  for (int i = 0; i < nups; i++) cl->l.upvals[i] = luaF_newupval(L);
  setclvalue(L, L->top, cl);
  incr_top(L);
  registertop(r, ref);
  Proto *p = readprotorecord(r);
  // The array was sized by the byte read first, while the code was verified against the
  // prototype's own count. If that were larger, an instruction could index past the array.
  if (p->nups != nups) r->bad("upvalue count differs from the prototype's");
  cl->l.p = p;
  // The closure may already have been marked by the collector, so storing a new object in it needs
  // a barrier. The same goes for the upvalues and the environment below.
  luaC_objbarrier(L, cl, p);
  lua_pop(L, 1);
  for (int i = 0; i < nups; i++) {
    UpVal *uv = readupvalrecord(r);
    cl->l.upvals[i] = uv;
    luaC_objbarrier(L, cl, uv);
    lua_pop(L, 1);
  }
  readvalue(r);
  if (lua_istable(L, -1)) {
    cl->l.env = hvalue(L->top - 1);
    luaC_objbarrier(L, cl, cl->l.env);
  }
  else if (!lua_isnil(L, -1))
    r->bad("environment is not a table");
  lua_pop(L, 1);
}


void readupval (Reader *r, int ref) {
  lua_State *L = r->L;
  UpVal *uv = luaF_newupval(L);
  pushupval(L, uv);
  // Registered before its value is read: a local function that calls itself is held by an upvalue
  // that the function itself uses.
  registertop(r, ref);
  readvalue(r);
  setobj(L, uv->v, L->top - 1);
  luaC_barrier(L, uv, L->top - 1);
  lua_pop(L, 1);
}


/* no more locals are active at any instruction than there are registers */
bool localsfit (const Proto *p) {
  // Holds the change in the number of active locals at each instruction, with one extra place for
  // ranges that end with the code. For three instructions and locals over [0,3) and [1,2) it is 1,
  // 1, -1, -1, so the running sum is 1, 2, 1 and two registers are needed.
  std::vector<int> delta(static_cast<size_t>(p->sizecode) + 1, 0);
  for (int i = 0; i < p->sizelocvars; i++) {
    // Both ends are unchecked numbers from the data. Clamped to the code they can index delta, and
    // empty or reversed ranges count for nothing.
    int from = std::max(p->locvars[i].startpc, 0);
    int to = std::min(p->locvars[i].endpc, p->sizecode);
    if (from < to) {
      delta[from]++;
      delta[to]--;
    }
  }
  int active = 0;
  for (int pc = 0; pc < p->sizecode; pc++) {
    active += delta[pc];
    if (active > p->maxstacksize) return false;
  }
  return true;
}


void readproto (Reader *r, int ref) {
  lua_State *L = r->L;
  Proto *p = luaF_newproto(L);
  pushproto(L, p);
  // Gives the prototype a source and a single return instruction, so it is well formed while its
  // parts are still being read.
  p->source = luaS_newliteral(L, "");
  p->code = luaM_newvector(L, 1, Instruction);
  p->code[0] = CREATE_ABC(OP_RETURN, 0, 1, 0);
  p->sizecode = 1;
  /* arrays are cleared before their sizes are set: the collector may see
     the prototype at any moment */
  int n = r->count(8);
  p->k = luaM_newvector(L, n, TValue);
  for (int i = 0; i < n; i++) setnilvalue(&p->k[i]);
  p->sizek = n;
  for (int i = 0; i < n; i++) {
    readvalue(r);
    int t = lua_type(L, -1);
    if (t != LUA_TNIL && t != LUA_TBOOLEAN && t != LUA_TNUMBER && t != LUA_TSTRING)
      r->bad("constant of a type the compiler does not make");
    setobj(L, &p->k[i], L->top - 1);
    luaC_barrier(L, p, L->top - 1);
    lua_pop(L, 1);
  }
  n = r->count(8);
  p->p = luaM_newvector(L, n, Proto *);
  for (int i = 0; i < n; i++) p->p[i] = NULL;
  p->sizep = n;
  for (int i = 0; i < n; i++) {
    Proto *q = readprotorecord(r);
    p->p[i] = q;
    luaC_objbarrier(L, p, q);
    lua_pop(L, 1);
  }
  n = r->count(4);
  const unsigned char *words = r->take(4 * static_cast<size_t>(n));
  Instruction *code = luaM_newvector(L, n, Instruction);
  for (int i = 0; i < n; i++) code[i] = Reader::le32(words + 4 * i);
  luaF_clearhalts(L, p);
  // Freed with the old size, that of the one-instruction array from above, so sizecode may change
  // only after this.
  luaM_freearray(L, p->code, p->sizecode, Instruction);
  p->code = code;
  p->sizecode = n;
  n = r->count(8);
  p->upvalues = luaM_newvector(L, n, TString *);
  for (int i = 0; i < n; i++) p->upvalues[i] = NULL;
  p->sizeupvalues = n;
  for (int i = 0; i < n; i++) {
    p->upvalues[i] = readname(r);
    luaC_objbarrier(L, p, p->upvalues[i]);
  }
  // A local takes at least 16 bytes: eight for its name as a back reference and four for each of
  // the two positions.
  n = r->count(16);
  p->locvars = luaM_newvector(L, n, LocVar);
  for (int i = 0; i < n; i++) {
    p->locvars[i].varname = NULL;
    p->locvars[i].startpc = p->locvars[i].endpc = 0;
  }
  p->sizelocvars = n;
  for (int i = 0; i < n; i++) {
    p->locvars[i].varname = readname(r);
    luaC_objbarrier(L, p, p->locvars[i].varname);
    p->locvars[i].startpc = r->integer();
    p->locvars[i].endpc = r->integer();
  }
  p->source = readname(r);
  luaC_objbarrier(L, p, p->source);
  n = r->count(4);
  words = r->take(4 * static_cast<size_t>(n));
  p->lineinfo = luaM_newvector(L, n, int);
  for (int i = 0; i < n; i++) p->lineinfo[i] = static_cast<int>(Reader::le32(words + 4 * i));
  p->sizelineinfo = n;
  p->linedefined = r->integer();
  p->lastlinedefined = r->integer();
  p->nups = static_cast<lu_byte>(r->byte());
  p->numparams = static_cast<lu_byte>(r->byte());
  p->is_vararg = static_cast<lu_byte>(r->byte());
  p->maxstacksize = static_cast<lu_byte>(r->byte());
  // Has to wait until all fields are filled in, because the code is checked against them, such as
  // the constants, the upvalue count and the number of registers.
  if (!luaG_checkcode(p)) r->bad("code fails verification");
  if (!localsfit(p)) r->bad("more active locals than registers");
  // Registered last, unlike tables and closures, so that no other record can find this prototype
  // by its number before its code has passed.
  registertop(r, ref);
}


void readthread (Reader *r, int ref) {
  lua_State *L = r->L;
  lua_State *th = lua_newthread(L);
  th->status = LUA_ERRRUN;  /* not resumable until it is put together */
  registertop(r, ref);
  // The entry in REFS can be replaced if the data uses the number again, but buildthreads still
  // needs this thread at the very end.
  r->anchor();
  ThreadRecord rec;
  rec.th = th;
  rec.slots = r->count(8);
  if (rec.slots + LUA_MINSTACK > th->stack_last - th->stack)
    luaD_reallocstack(th, rec.slots + LUA_MINSTACK);
  // The slots are cleared before top is raised over them, so the collector never meets garbage
  // there. Even without saved values top stays above slot 0, which belongs to the outermost frame.
  for (int i = 0; i < rec.slots; i++) setnilvalue(th->stack + i);
  th->top = th->stack + std::max(rec.slots, 1);
  for (int i = 0; i < rec.slots; i++) {
    readvalue(r);
    setobj2s(th, th->stack + i, L->top - 1);
    lua_pop(L, 1);
  }
  // A frame is five numbers of four bytes. There is at least one, the outermost, which has no
  // function of its own to resume.
  int m = r->count(20);
  if (m < 1 || m >= LUAI_MAXCALLS) r->bad("frame count");
  rec.frames.resize(static_cast<size_t>(m));
  for (FrameRecord &f : rec.frames) {
    f.base = r->integer();
    f.func = r->integer();
    f.top = r->integer();
    f.nresults = r->integer();
    f.pc = r->integer();
  }
  rec.status = r->byte();
  rec.base = r->integer();
  rec.top = r->integer();
  rec.errfunc = r->integer();
  for (;;) {
    // readobject and not readvalue, since upvalues are exactly what is expected here.
    readobject(r);
    if (lua_isnil(L, -1)) {
      lua_pop(L, 1);
      break;
    }
    if (lua_type(L, -1) != LUA_TUPVAL) r->bad("upvalue expected");
    r->anchor();
    UpVal *uv = gco2uv(gcvalue(L->top - 1));
    lua_pop(L, 1);
    rec.open.push_back(std::make_pair(uv, r->integer()));
  }
  r->threads.push_back(std::move(rec));
}


/* One more record open while it lives; an error leaves the count behind
   with the reader. */
struct Nesting {
  Reader *r;
  explicit Nesting (Reader *r) : r(r) {
    if (++r->depth > MAXNESTING) r->bad("nested too deeply");
  }
  ~Nesting () { r->depth--; }
  Nesting (const Nesting &) = delete;
  Nesting &operator= (const Nesting &) = delete;
};


/* Reads one object record and pushes the object. */
void readobject (Reader *r) {
  lua_State *L = r->L;
  Nesting nesting(r);
  luaL_checkstack(L, 8, "persisted data nested too deeply");
  // Any first number but 0 announces a new object. A back reference to an unregistered number
  // gives nil, which readvalue lets pass but the readers of prototypes, upvalues and names refuse.
  if (r->integer() == 0) {
    int ref = r->integer();
    if (ref == 0) lua_pushnil(L);
    else {
      lua_pushlightuserdata(L, refkey(ref));
      lua_rawget(L, REFS);
    }
    return;
  }
  int ref = r->integer();
  int type = r->integer();
  switch (type) {
    case LUA_TBOOLEAN: lua_pushboolean(L, r->integer() != 0); break;
    case LUA_TLIGHTUSERDATA:
      lua_pushlightuserdata(L, reinterpret_cast<void *>(static_cast<uintptr_t>(Reader::le32(r->take(4)))));
      break;
    case LUA_TNUMBER: lua_pushnumber(L, r->number()); break;
    case LUA_TSTRING: {
      int len = r->count(1);
      const unsigned char *s = r->take(static_cast<size_t>(len));
      lua_pushlstring(L, reinterpret_cast<const char *>(s), static_cast<size_t>(len));
      break;
    }
    // These readers register the object themselves, at the moment that suits its kind, so they
    // return. Plain values cannot contain themselves and are registered together after the switch.
    case LUA_TTABLE: readtable(r, ref); return;
    case LUA_TFUNCTION: readfunction(r, ref); return;
    case LUA_TUSERDATA: readuserdata(r, ref); return;
    case LUA_TTHREAD: readthread(r, ref); return;
    case LUA_TPROTO: readproto(r, ref); return;
    case LUA_TUPVAL: readupval(r, ref); return;
    case PERMANENT:
      readvalue(r);
      // Replaces the key by what the permanents table holds for it, so this table maps key to
      // object, the reverse of the one given to persist. An unknown key gives nil.
      lua_gettable(L, PERMS);
      break;
    default: r->bad("unknown type");
  }
  registertop(r, ref);
}


/* ---------------------------------------------------------------------
** Putting the coroutines together
** ------------------------------------------------------------------ */

/* Frame fields are any 32-bit numbers: sums of them are taken in 64 bits. */
bool validframes (const ThreadRecord &t) {
  typedef long long wide;
  lua_State *th = t.th;
  int m = static_cast<int>(t.frames.size());
  for (int j = 0; j < m; j++) {
    const FrameRecord &f = t.frames[j];
    // A frame may reach above the saved values, as its registers need not all be in use, but by no
    // more than LUAI_MAXCSTACK. This bounds the stack that buildthread will allocate.
    if (f.func < 0 || f.func >= f.base || f.base > f.top || wide(f.top) - t.slots > LUAI_MAXCSTACK)
      return false;
    if (j == 0) continue;
    if (f.nresults < LUA_MULTRET) return false;
    const FrameRecord &caller = t.frames[j - 1];
    /* the function lies in its caller's frame and so do its results */
    if (f.func < caller.base || f.func >= t.slots || wide(f.func) + std::max(f.nresults, 0) > caller.top)
      return false;
    const TValue *fn = th->stack + f.func;
    if (!ttisfunction(fn)) return false;
    if (clvalue(fn)->c.isC) {
      /* a yielded coroutine resumes into the Lua frame under its C frame */
      if (t.status == LUA_YIELD && (j != m - 1 || j < 2)) return false;
      continue;
    }
    const Proto *p = clvalue(fn)->l.p;
    // With fixed parameters the base is right after the function. A vararg function has its base
    // above the passed arguments: with the function in slot 4 and three arguments the base is 8,
    // and 8 - 4 - 1 = 3 must cover its named parameters.
    if (p->is_vararg ? wide(f.base) - f.func - 1 < p->numparams : wide(f.base) != wide(f.func) + 1) return false;
    if (wide(f.top) != wide(f.base) + p->maxstacksize) return false;
    if (f.pc < 0 || f.pc >= p->sizecode) return false;
  }
  return true;
}


bool validthread (const ThreadRecord &t, std::unordered_set<UpVal *> &opened) {
  int m = static_cast<int>(t.frames.size());
  if (t.status < 0 || t.status > LUA_ERRERR) return false;
  if (t.status == LUA_YIELD && m < 2) return false;
  if (!validframes(t)) return false;
  if (t.base < t.frames[m - 1].base || t.base > t.top || t.top > t.slots) return false;
  // 0 means no handler. Otherwise it must be a whole multiple of 16 inside the saved stack: 48
  // names slot 3 and needs at least four slots.
  if (t.errfunc < 0 || t.errfunc % SLOTBYTES != 0 || (t.errfunc > 0 && t.errfunc / SLOTBYTES >= t.slots))
    return false;
  std::unordered_set<int> slots;
  for (const std::pair<UpVal *, int> &o : t.open) {
    UpVal *uv = o.first;
    if (o.second < 0 || o.second >= t.slots || !slots.insert(o.second).second) return false;
    // The upvalue must still be closed, holding its own value, and may be claimed once. The set is
    // shared by all coroutines of the read, so two of them cannot claim the same one either.
    if (uv->v != &uv->u.value || !opened.insert(uv).second) return false;
  }
  return true;
}


void buildthread (lua_State *L, const ThreadRecord &t) {
  lua_State *th = t.th;
  int m = static_cast<int>(t.frames.size());
  int maxtop = t.slots;
  for (const FrameRecord &f : t.frames) maxtop = std::max(maxtop, f.top);
  // Both arrays get their final size before pointers into them are computed below. This function
  // checks nothing itself and relies on validthread having accepted the record.
  if (th->stack + maxtop > th->stack_last) luaD_reallocstack(th, maxtop);
  if (m > th->size_ci - 1) luaD_reallocCI(th, m + 1);
  for (StkId o = th->stack + t.top; o < th->stack + th->stacksize; o++) setnilvalue(o);
  const Instruction *savedpc = NULL;
  for (int j = 0; j < m; j++) {
    const FrameRecord &f = t.frames[j];
    CallInfo *ci = th->base_ci + j;
    ci->func = th->stack + f.func;
    ci->base = th->stack + f.base;
    ci->top = th->stack + f.top;
    ci->nresults = f.nresults;
    ci->tailcalls = 0;
    ci->savedpc = NULL;
    // After the loop the local holds the position of the innermost Lua frame, and the thread takes
    // that over, the counterpart of what persistthread wrote.
    if (j > 0 && isLua(ci)) savedpc = ci->savedpc = ci_func(ci)->l.p->code + f.pc;
  }
  th->ci = th->base_ci + (m - 1);
  th->base = th->stack + t.base;
  th->top = th->stack + t.top;
  th->savedpc = savedpc;
  th->errfunc = static_cast<ptrdiff_t>(t.errfunc / SLOTBYTES) * static_cast<ptrdiff_t>(sizeof(TValue));
  /* open upvalues, highest slot first as luaF_findupval keeps them */
  std::vector<std::pair<UpVal *, int> > open(t.open);
  std::sort(open.begin(), open.end(),
            [](const std::pair<UpVal *, int> &a, const std::pair<UpVal *, int> &b) { return a.second > b.second; });
  global_State *g = G(L);
  GCObject **tail = &th->openupval;
  while (*tail != NULL) tail = &(*tail)->gch.next;
  for (const std::pair<UpVal *, int> &o : open) {
    UpVal *uv = o.first;
    // From now on the slot's own value counts. The one read with the upvalue is given up, as the
    // list links set below share a union with it and overwrite it.
    uv->v = th->stack + o.second;
    uv->next = NULL;
    *tail = obj2gco(uv);
    tail = &uv->next;
    // Also enters it in the global ring of open upvalues, right behind the head, where the
    // collector looks for them.
    uv->u.l.prev = &g->uvhead;
    uv->u.l.next = g->uvhead.u.l.next;
    uv->u.l.next->u.l.prev = uv;
    g->uvhead.u.l.next = uv;
    if (isblack(obj2gco(uv))) resetbit(uv->marked, BLACKBIT);  /* open ones are never black */
  }
  // Set last, after the steps that can run out of memory: a thread left halfway keeps its error
  // status and cannot be resumed.
  th->status = cast_byte(t.status);
}


/* Open upvalues leave the list of all objects: their thread owns them. */
void unlinkopen (lua_State *L, std::unordered_set<UpVal *> &opened) {
  global_State *g = G(L);
  size_t left = opened.size();
  for (GCObject **pp = &g->rootgc; left > 0 && *pp != NULL;) {
    GCObject *o = *pp;
    if (o->gch.tt == LUA_TUPVAL && opened.count(gco2uv(o))) {
      // The collector may be halfway through a sweep with its position inside the object being
      // removed. It is moved to the link that now leads to the successor.
      if (g->sweepgc == &o->gch.next) g->sweepgc = pp;
      *pp = o->gch.next;
      left--;
    }
    else
      pp = &o->gch.next;
  }
  if (left > 0) luaL_error(L, "malformed persisted data (upvalue not found)");
}


void buildthreads (Reader *r) {
  std::unordered_set<UpVal *> opened;
  // All coroutines are checked before one is changed. The upvalues must then leave the global list
  // before buildthread runs, because it reuses their next field for the thread's own list.
  for (const ThreadRecord &t : r->threads) {
    if (!validthread(t, opened)) r->bad("coroutine state");
  }
  if (!opened.empty()) unlinkopen(r->L, opened);
  for (const ThreadRecord &t : r->threads) buildthread(r->L, t);
}


/* Stops the collector for the read and gives it back as it was found. */
struct CollectorPause {
  global_State *g;
  lu_mem threshold;
  explicit CollectorPause (lua_State *L) : g(G(L)), threshold(G(L)->GCthreshold) {
    // Holds off automatic collection. Lua code called during the read can still ask for a
    // collection, which is why the readers keep to barriers, anchors and cleared arrays all the
    // same.
    g->GCthreshold = MAX_LUMEM;
  }
  ~CollectorPause () { g->GCthreshold = threshold; }
};


int unpersist (lua_State *L) {
  luaL_checktype(L, 2, LUA_TSTRING);
  luaL_checktype(L, 1, LUA_TTABLE);
  lua_settop(L, 2);
  size_t len;
  const char *s = lua_tolstring(L, 2, &len);
  Buffer copy(L);
  copy.append(s, len);
  CollectorPause pause(L);
  lua_newtable(L);  /* REFS: reference number -> object */
  lua_newtable(L);  /* ANCHORS */
  Proto *placeholder = luaF_newproto(L);
  // The third push after the two arguments, which puts it in slot PLACEHOLDER where readfunction
  // fetches it.
  pushproto(L, placeholder);  /* PLACEHOLDER */
  placeholder->source = luaS_newliteral(L, "");
  placeholder->code = luaM_newvector(L, 1, Instruction);
  placeholder->code[0] = CREATE_ABC(OP_RETURN, 0, 1, 0);
  placeholder->sizecode = 1;
  placeholder->lineinfo = luaM_newvector(L, 1, int);
  placeholder->lineinfo[0] = 1;
  placeholder->sizelineinfo = 1;
  placeholder->maxstacksize = 2;
  Reader r(L, reinterpret_cast<const unsigned char *>(copy.data ? copy.data : ""), copy.size);
  // Leaves the result on top. buildthreads keeps the stack level, so that same value is what is
  // returned.
  readvalue(&r);
  buildthreads(&r);
  return 1;
}


const luaL_Reg plutolib[] = {
  {"persist", persist},
  {"unpersist", unpersist},
  {NULL, NULL}
};

}  // namespace


LUALIB_API int luaopen_pluto (lua_State *L) {
  luaL_register(L, LUA_PLUTOLIBNAME, plutolib);
  return 1;
}
