# Helpers that give every library, test, fuzz target and benchmark of ours
# the same shape.

find_package(Threads REQUIRED)

# tolvane_library(<folder-name> [DEPS libs...])
# One static library per source folder, made of the folder's own .cpp files.
function(tolvane_library name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(NOT sources)
    add_library(tolvane_${name} INTERFACE)
    target_include_directories(tolvane_${name} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(tolvane_${name} INTERFACE ${ARG_DEPS})
    return()
  endif()
  add_library(tolvane_${name} STATIC ${sources})
  target_include_directories(tolvane_${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_compile_options(tolvane_${name} PRIVATE ${TOLVANE_WARNINGS})
  target_link_libraries(tolvane_${name} PUBLIC ${ARG_DEPS})
endfunction()

set(TOLVANE_TEST_ENV
    SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy
    ASAN_OPTIONS=detect_leaks=1:abort_on_error=0
    UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1)

function(_tolvane_common_defs target)
  target_compile_definitions(${target} PRIVATE
    TOLVANE_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    TOLVANE_BINARY_DIR="${PROJECT_BINARY_DIR}")
  target_compile_options(${target} PRIVATE ${TOLVANE_WARNINGS})
endfunction()

# tolvane_test(<name> SOURCES ... [LIBS ...] [LABELS ...])
# A GoogleTest executable whose cases ctest runs one by one (in parallel).
function(tolvane_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  _tolvane_common_defs(${name})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock GTest::gtest_main
                        Threads::Threads)
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    TEST_LIST ${name}_TESTS)
  # Discovery hands property values on item by item, which splits lists
  # (several labels, the environment); they are set after it instead.
  set(properties ${CMAKE_CURRENT_BINARY_DIR}/${name}_properties.cmake)
  file(WRITE ${properties}
    "if(${name}_TESTS)\n"
    "  set_tests_properties(\${${name}_TESTS} PROPERTIES\n"
    "    LABELS \"${ARG_LABELS}\" ENVIRONMENT \"${TOLVANE_TEST_ENV}\")\n"
    "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${properties})
endfunction()

# tolvane_x11_test(<name>): for a test program made by tolvane_test that
# opens windows on an X server of its own. The X, GL and driver libraries
# keep threads and memory of their own to the exit, where the leak checker
# would have to stop them all: its checks are kept to the headless tests.
function(tolvane_x11_test name)
  set(env SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy ASAN_OPTIONS=detect_leaks=0:abort_on_error=0
          UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1)
  set(properties ${CMAKE_CURRENT_BINARY_DIR}/${name}_x11_properties.cmake)
  file(WRITE ${properties}
    "if(${name}_TESTS)\n"
    "  set_tests_properties(\${${name}_TESTS} PROPERTIES ENVIRONMENT \"${env}\")\n"
    "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${properties})
endfunction()

# tolvane_fuzz(<name> SOURCES ... [LIBS ...] [CORPUS dir] [LABELS ...])
# With TOLVANE_FUZZ a libFuzzer binary; otherwise the same entry point under
# a small driver that replays the seed corpus, which ctest runs.
function(tolvane_fuzz name)
  cmake_parse_arguments(ARG "" "CORPUS" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  _tolvane_common_defs(${name})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS})
  if(TOLVANE_FUZZ)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  else()
    target_sources(${name} PRIVATE ${PROJECT_SOURCE_DIR}/fuzz/FuzzReplay.cpp)
    if(TOLVANE_TESTS)
      set(corpus ${ARG_CORPUS})
      if(NOT corpus)
        set(corpus ${CMAKE_CURRENT_SOURCE_DIR}/corpus/${name})
      endif()
      add_test(NAME ${name}.replay COMMAND ${name} ${corpus})
      set_tests_properties(${name}.replay PROPERTIES
        LABELS "fuzz;${ARG_LABELS}" ENVIRONMENT "${TOLVANE_TEST_ENV}")
    endif()
  endif()
endfunction()

# tolvane_bench(<name> SOURCES ... [LIBS ...])
function(tolvane_bench name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  _tolvane_common_defs(${name})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} benchmark::benchmark benchmark::benchmark_main
                        Threads::Threads)
endfunction()

if(TOLVANE_TESTS)
  find_package(GTest REQUIRED)
  include(GoogleTest)
endif()
if(TOLVANE_BENCH)
  find_package(benchmark REQUIRED)
endif()
