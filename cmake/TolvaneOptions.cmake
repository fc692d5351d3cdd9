# Compiler settings shared by every target of ours.

find_program(CCACHE_PROGRAM ccache)
if(CCACHE_PROGRAM)
  set(CMAKE_C_COMPILER_LAUNCHER ${CCACHE_PROGRAM})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${CCACHE_PROGRAM})
endif()

if(NOT CMAKE_BUILD_TYPE AND NOT CMAKE_CONFIGURATION_TYPES)
  set(CMAKE_BUILD_TYPE RelWithDebInfo CACHE STRING "Build type" FORCE)
endif()

set(TOLVANE_WARNINGS -Wall -Wextra)

set(TOLVANE_SANITIZER_FLAGS "")
if(TOLVANE_SANITIZE)
  set(TOLVANE_SANITIZER_FLAGS -fsanitize=address,undefined -fno-sanitize-recover=undefined
      -fno-omit-frame-pointer)
elseif(TOLVANE_TSAN)
  set(TOLVANE_SANITIZER_FLAGS -fsanitize=thread -fno-omit-frame-pointer)
endif()
if(TOLVANE_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES Clang)
    message(FATAL_ERROR "TOLVANE_FUZZ needs clang (CC=clang CXX=clang++)")
  endif()
  list(APPEND TOLVANE_SANITIZER_FLAGS -fsanitize=fuzzer-no-link)
  if(NOT TOLVANE_SANITIZE)
    list(APPEND TOLVANE_SANITIZER_FLAGS -fsanitize=address,undefined -fno-omit-frame-pointer)
  endif()
endif()
add_compile_options(${TOLVANE_SANITIZER_FLAGS})
string(REPLACE ";" " " _san_link "${TOLVANE_SANITIZER_FLAGS}")
string(REPLACE "-fsanitize=fuzzer-no-link" "" _san_link "${_san_link}")
set(CMAKE_EXE_LINKER_FLAGS "${CMAKE_EXE_LINKER_FLAGS} ${_san_link}")
set(CMAKE_SHARED_LINKER_FLAGS "${CMAKE_SHARED_LINKER_FLAGS} ${_san_link}")

# Every test program links most of the engine: with plain debug sections a
# sanitizer build fills some 9 GB, compressed about a third of that.
include(CheckCXXCompilerFlag)
check_cxx_compiler_flag(-gz TOLVANE_HAS_GZ)
if(TOLVANE_HAS_GZ)
  add_compile_options(-gz)
  add_link_options(-gz)
endif()
