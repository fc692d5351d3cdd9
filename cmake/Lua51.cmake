# Lua 5.1.5 from Debian's source package (cached by scripts/setup), with two
# of Debian's patches and ours; its errors are C++ exceptions, so that they
# unwind C++ frames. Targets: lua51 (the library), lua51_interp (a stand-alone
# interpreter over it, for tests) and lua51_socket (Debian's LuaSocket).

if(DEFINED ENV{TOLVANE_CACHE})
  set(_cache_default "$ENV{TOLVANE_CACHE}")
else()
  set(_cache_default "${PROJECT_SOURCE_DIR}/.cache")
endif()
set(TOLVANE_CACHE "${_cache_default}" CACHE PATH "Where scripts/setup keeps downloads")
set(_lua_cache ${TOLVANE_CACHE}/lua5.1)
set(_lua_orig ${_lua_cache}/lua5.1_5.1.5.orig.tar.gz)
set(_lua_orig_sha256 2640fc56a795f29d28ef15e13c34a47e223960b0240e8cb0a82d9b0738695333)
file(GLOB _lua_debian ${_lua_cache}/lua5.1_5.1.5-*.debian.tar.xz)
if(NOT EXISTS ${_lua_orig} OR NOT _lua_debian)
  message(FATAL_ERROR "Lua 5.1 sources are not cached in ${_lua_cache}: run scripts/setup")
endif()
list(GET _lua_debian -1 _lua_debian)
file(SHA256 ${_lua_orig} _sha)
if(NOT _sha STREQUAL _lua_orig_sha256)
  message(FATAL_ERROR "${_lua_orig} has SHA-256 ${_sha}, expected ${_lua_orig_sha256}")
endif()

file(GLOB TOLVANE_LUA_PATCHES ${PROJECT_SOURCE_DIR}/cmake/lua51/*.patch)
list(SORT TOLVANE_LUA_PATCHES)
set(_lua_root ${PROJECT_BINARY_DIR}/lua51)
set(_lua_dir ${_lua_root}/lua-5.1.5)

# Unpack and patch again whenever a patch changes.
set(_stamp_text "${_lua_orig_sha256};${_lua_debian}")
foreach(p ${TOLVANE_LUA_PATCHES})
  file(SHA256 ${p} _psha)
  string(APPEND _stamp_text ";${p}=${_psha}")
endforeach()
set(_stamp ${_lua_root}/patched.stamp)
set(_old_stamp "")
if(EXISTS ${_stamp})
  file(READ ${_stamp} _old_stamp)
endif()
if(NOT _old_stamp STREQUAL _stamp_text)
  find_program(PATCH_PROGRAM patch REQUIRED)
  file(REMOVE_RECURSE ${_lua_root})
  file(MAKE_DIRECTORY ${_lua_root})
  file(ARCHIVE_EXTRACT INPUT ${_lua_orig} DESTINATION ${_lua_root})
  file(ARCHIVE_EXTRACT INPUT ${_lua_debian} DESTINATION ${_lua_root} PATTERNS debian/patches/*)
  set(_all_patches
      ${_lua_root}/debian/patches/0003-extern_C.patch
      ${_lua_root}/debian/patches/0004-Fix-stack-overflow-in-vararg-functions.patch
      ${TOLVANE_LUA_PATCHES})
  foreach(p ${_all_patches})
    execute_process(COMMAND ${PATCH_PROGRAM} -p1 -s -N -i ${p}
                    WORKING_DIRECTORY ${_lua_dir} RESULT_VARIABLE _rc)
    if(NOT _rc EQUAL 0)
      message(FATAL_ERROR "Lua patch failed: ${p}")
    endif()
  endforeach()
  file(WRITE ${_stamp} "${_stamp_text}")
endif()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${TOLVANE_LUA_PATCHES})

set(_lua_core lapi lcode ldebug ldo ldump lfunc lgc llex lmem lobject lopcodes lparser lstate
    lstring ltable ltm lundump lvm lzio lauxlib lbaselib ldblib liolib lmathlib loslib ltablib
    lstrlib loadlib linit)
# Files of our own that further Lua changes add to the library.
file(GLOB TOLVANE_LUA_EXTRA_SOURCES ${PROJECT_SOURCE_DIR}/cmake/lua51/*.c)
set(_lua_sources ${TOLVANE_LUA_EXTRA_SOURCES})
foreach(f ${_lua_core})
  list(APPEND _lua_sources ${_lua_dir}/src/${f}.c)
endforeach()
# C++ only where Lua catches its errors or our files need it; the rest,
# the interpreter loop among them, is C as upstream builds it, with unwind
# information so that a Lua error thrown as a C++ exception crosses it.
set_source_files_properties(${TOLVANE_LUA_EXTRA_SOURCES} ${_lua_dir}/src/ldo.c PROPERTIES LANGUAGE CXX)

add_library(lua51 STATIC ${_lua_sources})
target_include_directories(lua51 SYSTEM PUBLIC ${_lua_dir}/src)
target_compile_definitions(lua51 PUBLIC LUA_USE_POSIX LUA_USE_DLOPEN)
target_compile_options(lua51 PRIVATE -w $<$<COMPILE_LANGUAGE:C>:-fexceptions>)
# -O2, as Debian builds its lua5.1: at -O3 the interpreter loop and the
# calls came out larger and slower than the stock interpreter's.
target_compile_options(lua51 PRIVATE $<$<CONFIG:Release>:-O2>)
# Without the vectoriser GCC 12 runs at -O2, which moves pairs of pointers
# through vector registers in the interpreter loop: calls run some 10 %
# faster without it, every other kind of script as fast.
target_compile_options(lua51 PRIVATE -fno-tree-vectorize)
target_link_libraries(lua51 PUBLIC m ${CMAKE_DL_LIBS})

add_executable(lua51_interp ${_lua_dir}/src/lua.c)
target_compile_options(lua51_interp PRIVATE -w)
target_link_libraries(lua51_interp PRIVATE lua51)
set(TOLVANE_LUA_TEST_DIR ${_lua_dir}/test)

find_library(LUASOCKET_LIB NAMES liblua5.1-socket.a REQUIRED)
find_library(LUAMIME_LIB NAMES liblua5.1-mime.a REQUIRED)
add_library(lua51_socket INTERFACE)
target_link_libraries(lua51_socket INTERFACE ${LUASOCKET_LIB} ${LUAMIME_LIB} lua51)
