/*
** Source-line halts: a HALT instruction takes the place of the first
** instruction of a line, and reaching it calls the global __halt__
** before the replaced instruction runs. The functions of the debug
** library that set, clear and list them live here.
*/

#define LUA_CORE

#include <string.h>

#include "lua.h"
#include "lauxlib.h"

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


/* entries of one prototype, as the Bx field of a HALT numbers them */
#define MAXHALTS	(MAXARG_Bx + 1)


Instruction luaF_haltsaved (const Proto *f, int pc) {
  Instruction i = f->code[pc];
  int n = GETARG_Bx(i);
  if (n < f->sizehalts && f->halts[n].index == pc)
    return f->halts[n].saved;
  return i;  /* a HALT without an entry: left to the verifier */
}


void luaF_clearhalts (lua_State *L, Proto *f) {
  int n;
  for (n = 0; n < f->sizehalts; n++)
    f->code[f->halts[n].index] = f->halts[n].saved;
  luaM_freearray(L, f->halts, f->sizehalts, HaltEntry);
  f->halts = NULL;
  f->sizehalts = 0;
}


static void endhalt (lua_State *L, lua_Hook hook, lua_Hook oldhook,
                     lu_byte oldmask) {
  L->hookmask = cast_byte((L->hookmask & ~LUA_MASKHALT) |
                          (oldmask & LUA_MASKHALT));
  if (L->hook == hook)  /* a hook set by the halt's hook stays */
    L->hook = oldhook;
}


/*
** Runs the hook of the halt just fetched (`pc' is past it) and gives the
** instruction it replaced. The hook may set or clear halts of this very
** function, so the entry is read before the hook runs. Here and not in
** the interpreter loop, which stays C: this file is C++ for the catch.
*/
Instruction luaF_runhalt (lua_State *L, const Instruction *pc) {
  const Proto *p = ci_func(L->ci)->l.p;
  int n = GETARG_Bx(pc[-1]);
  Instruction saved;
  lua_Hook hook, oldhook = L->hook;
  lu_byte oldmask = L->hookmask;
  if (n >= p->sizehalts || p->halts[n].index != pcRel(pc, p))
    luaG_runerror(L, "halt without an entry");
  saved = p->halts[n].saved;
  hook = p->halts[n].hook;
  L->hook = hook;
  L->hookmask |= LUA_MASKHALT;
  L->savedpc = pc;
  try {
    luaD_callhook(L, LUA_HOOKHALT, -1);
  }
  catch (...) {  /* errors leave the thread's own hooks in place */
    endhalt(L, hook, oldhook, oldmask);
    throw;
  }
  endhalt(L, hook, oldhook, oldmask);
  return saved;
}


/*
** Between the collector's atomic step and its sweep, an unreachable
** prototype is still listed while its strings may already be gone.
*/
int luaF_isdeadproto (lua_State *L, const Proto *f) {
  return isdead(G(L), obj2gco(f)) != 0;
}


static void halt_hook (lua_State *L, lua_Debug *ar) {
  int top = lua_gettop(L);
  (void)ar;
  lua_getglobal(L, "__halt__");
  if (!lua_isfunction(L, -1)) {
    lua_settop(L, top);
    lua_pushliteral(L, "halt handler not found: _G.__halt__");
    lua_error(L);
  }
  lua_call(L, 0, 0);
  lua_settop(L, top);
}


/*
** Whether the word at `pc' is the block number that follows a SETLIST
** with C = 0 rather than an instruction. Such words may look like any
** instruction; in a run of words that look like that SETLIST, they
** alternate with real ones from the first of the run on.
*/
static int iscount (const Proto *f, int pc) {
  int j;
  for (j = 0; j < pc; j++) {
    Instruction d = luaF_code(f, pc - 1 - j);
    if (!(GET_OPCODE(d) == OP_SETLIST && GETARG_C(d) == 0)) break;
  }
  return j & 1;
}


/*
** The first instruction of a line may belong to the statement before it
** in the code: the jump of a test, the count word of a SETLIST, the
** upvalue list of a closure. The halt goes on that statement instead.
*/
static int statementstart (const Proto *f, int pc) {
  Instruction here, before;
  OpCode op, opbefore;
  if (pc <= 0) return pc;
  if (iscount(f, pc)) return pc - 1;  /* the SETLIST's block number */
  if (iscount(f, pc - 1)) return pc;  /* the word before is no instruction */
  here = luaF_code(f, pc);
  before = luaF_code(f, pc - 1);
  op = GET_OPCODE(here);
  opbefore = GET_OPCODE(before);
  if (op == OP_JMP) {
    if ((opbefore >= OP_EQ && opbefore <= OP_TESTSET) || opbefore == OP_TFORLOOP)
      return pc - 1;
  }
  else if (op == OP_MOVE || op == OP_GETUPVAL) {
    int c;
    for (c = pc - 1; c >= 0 && !iscount(f, c); c--) {
      Instruction i = luaF_code(f, c);
      OpCode o = GET_OPCODE(i);
      if (o == OP_CLOSURE) {
        int b = GETARG_Bx(i);
        if (b < f->sizep && pc - c <= f->p[b]->nups)
          return c;
        break;
      }
      if (o != OP_MOVE && o != OP_GETUPVAL) break;
    }
  }
  return pc;
}


static int sethaltatpc (lua_State *L, Proto *f, int pc, int line) {
  HaltEntry *e;
  pc = statementstart(f, pc);
  if (GET_OPCODE(f->code[pc]) == OP_HALT) {
    int n = GETARG_Bx(f->code[pc]);
    if (n < f->sizehalts && f->halts[n].index == pc) {
      f->halts[n].hook = halt_hook;
      return pc;
    }
  }
  if (f->sizehalts + 2 > 0x0FFFFFFF || f->sizehalts >= MAXHALTS)
    luaM_toobig(L);
  luaM_reallocvector(L, f->halts, f->sizehalts, f->sizehalts + 1, HaltEntry);
  e = &f->halts[f->sizehalts];
  e->saved = f->code[pc];
  e->index = pc;
  e->hook = halt_hook;
  e->line = line;
  f->code[pc] = CREATE_ABx(OP_HALT, 0, f->sizehalts);
  f->sizehalts++;
  return pc;
}


/* position of the first instruction of `line' in `f', or -1 */
static int findline (const Proto *f, int line) {
  int pc;
  int n = f->sizecode < f->sizelineinfo ? f->sizecode : f->sizelineinfo;
  for (pc = 0; pc < n; pc++) {
    if (f->lineinfo[pc] == line) return pc;
    if (f->lineinfo[pc] > line) break;
  }
  return -1;
}


int luaF_dbsethalt (lua_State *L) {
  size_t len;
  const char *name = luaL_checklstring(L, 1, &len);
  int line = (int)luaL_checkinteger(L, 2);
  Proto *f;
  for (f = G(L)->protolist; f != NULL; f = f->nextproto) {
    int pc;
    if (luaF_isdeadproto(L, f) || f->source == NULL) continue;
    if (f->lastlinedefined != 0 &&
        (line < f->linedefined || line > f->lastlinedefined)) continue;
    if (f->source->tsv.len != len || memcmp(getstr(f->source), name, len) != 0)
      continue;
    pc = findline(f, line);
    if (pc < 0) continue;
    lua_pushinteger(L, sethaltatpc(L, f, pc, line) + 1);
    return 1;
  }
  lua_pushnil(L);
  return 1;
}


int luaF_dbclearhalt (lua_State *L) {
  Proto *f;
  luaL_checkstring(L, 1);
  for (f = G(L)->protolist; f != NULL; f = f->nextproto) {
    if (!luaF_isdeadproto(L, f)) luaF_clearhalts(L, f);
  }
  return 0;
}


/*
** The lists below are built without running a collector step (no API
** call that checks the GC), so no prototype is freed under the walk.
*/
int luaF_dbgethalts (lua_State *L) {
  Table *res = luaH_new(L, 0, 0);
  TString *skey, *lkey;
  const Proto *f;
  int n = 0;
  sethvalue(L, L->top, res);
  incr_top(L);
  skey = luaS_newliteral(L, "s");
  lkey = luaS_newliteral(L, "l");
  for (f = G(L)->protolist; f != NULL; f = f->nextproto) {
    int h;
    if (luaF_isdeadproto(L, f)) continue;
    for (h = 0; h < f->sizehalts; h++) {
      Table *t = luaH_new(L, 0, 2);
      sethvalue(L, luaH_setnum(L, res, ++n), t);
      if (f->source)
        setsvalue2n(L, luaH_setstr(L, t, skey), f->source);
      setnvalue(luaH_setstr(L, t, lkey), cast_num(f->halts[h].line));
    }
  }
  return 1;
}


int luaF_dbgetchunknames (lua_State *L) {
  Table *res = luaH_new(L, 0, 0);
  const Proto *f;
  sethvalue(L, L->top, res);
  incr_top(L);
  for (f = G(L)->protolist; f != NULL; f = f->nextproto) {
    if (luaF_isdeadproto(L, f) || f->source == NULL) continue;
    setbvalue(luaH_setstr(L, res, f->source), 1);
  }
  return 1;
}
