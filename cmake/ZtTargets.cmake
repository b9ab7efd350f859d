# Helpers that give every library and test of the project the same shape.

set(ZT_WARNINGS -Wall -Wextra)

# How the test executables' own sources are compiled, beyond the build's
# flags. In the sanitizer build they are unoptimised: a test is thin over the
# libraries it checks (which keep the build's -O1 and run at speed), and
# optimising gtest's expansions under the sanitizers' instrumentation more
# than doubles their compile time, the larger part of a cold build.
set(ZT_TEST_OPTIONS)
if(ZT_SANITIZE)
  set(ZT_TEST_OPTIONS -O0)
endif()

# Three settings that make a build from an empty cache cheaper; scripts/test
# turns them on. Developers keep them off: objects compiled against a
# precompiled header cannot be shared through ccache between build trees, a
# library compiled in batches recompiles a whole batch for one edited file, and
# line tables alone show no local variables in a debugger.
option(ZT_TEST_PCH "Compile every test executable against one precompiled header of GoogleTest, spdlog and the standard library" OFF)
option(ZT_UNITY "Compile each library's sources in batches, each batch one translation unit" OFF)
set(ZT_LINKER "" CACHE STRING "Linker the compiler calls (-fuse-ld=<name>, e.g. lld), or empty for its default")
if(ZT_LINKER)
  add_link_options(-fuse-ld=${ZT_LINKER})
endif()
set(ZT_DEBUG_INFO full CACHE STRING "Debug information: full (-g) or lines (-g1: functions and line tables, enough for backtraces and sanitizer reports)")
set_property(CACHE ZT_DEBUG_INFO PROPERTY STRINGS full lines)
if(ZT_DEBUG_INFO STREQUAL "lines")
  # Compressed too: the sanitizer build links some fifty executables, each
  # with its own copy of the libraries' line tables, and a build tree that
  # fills a small disk fails however fast it is.
  add_compile_options(-g1 -gz)
  add_link_options(-gz)
elseif(NOT ZT_DEBUG_INFO STREQUAL "full")
  message(FATAL_ERROR "ZT_DEBUG_INFO must be full or lines, not '${ZT_DEBUG_INFO}'")
endif()

# zt_library(<name> SOURCES ... [DEPS ...] [PRIVATE_DEPS ...] [INCLUDE <dir>])
# A static library whose headers are found from <dir> (default: src/ beside
# the calling CMakeLists.txt), so that they are included as <unit/Name.h>.
function(zt_library name)
  cmake_parse_arguments(ARG "" "INCLUDE" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
  if(NOT ARG_INCLUDE)
    set(ARG_INCLUDE ${CMAKE_CURRENT_SOURCE_DIR}/src)
  endif()
  add_library(${name} STATIC ${ARG_SOURCES})
  set_target_properties(${name} PROPERTIES UNITY_BUILD ${ZT_UNITY})
  target_include_directories(${name} PUBLIC ${ARG_INCLUDE})
  target_compile_options(${name} PRIVATE ${ZT_WARNINGS})
  target_link_libraries(${name} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
endfunction()

# zt_test(<name> SOURCES ... DEPS ... [LABELS ...])
# A GoogleTest executable whose cases are listed to ctest one by one.
function(zt_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;LABELS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_compile_options(${name} PRIVATE ${ZT_WARNINGS} ${ZT_TEST_OPTIONS})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gtest_main GTest::gmock)
  if(ZT_TEST_PCH)
    _zt_test_pch()
    target_precompile_headers(${name} REUSE_FROM zt_test_pch)
    # The header is taken only with spdlog's definitions. Compiled against it,
    # GCC 12 reports overflows inside its own std::string concatenation (known
    # false positives, silent when the library headers are read as usual).
    target_link_libraries(${name} PRIVATE spdlog::spdlog)
    target_compile_options(${name} PRIVATE -Wno-array-bounds -Wno-stringop-overflow)
  endif()
  gtest_discover_tests(${name}
    WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}
    DISCOVERY_MODE PRE_TEST
    PROPERTIES LABELS "${ARG_LABELS}")
endfunction()

# zt_regex_sources(<source>...)
# Sources that use <regex>: under the sanitizers GCC reports the std::function
# members inside libstdc++'s regex automaton as maybe uninitialised, a known
# false positive of its -Wmaybe-uninitialized with that instrumentation.
function(zt_regex_sources)
  if(ZT_SANITIZE AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    set_source_files_properties(${ARGN} PROPERTIES COMPILE_OPTIONS -Wno-maybe-uninitialized)
  endif()
endfunction()

# zt_release_check([TESTS <test>...] [TARGETS <target>...])
# Marks tests with checks that only hold without the sanitizers (the Python
# modules as users get them, optimised; peak memory, which the sanitizer's
# allocator inflates) with the label "release", and the targets they need as
# part of zt_release_checks, so that a release tree can run just them:
#   cmake --build --preset release --target zt_release_checks
#   ctest --preset release -L release
# CI builds the sanitizer tree alone, where such a check skips its part; a
# developer's release build runs them with every other test. In the sanitizer
# build the call does nothing.
function(zt_release_check)
  cmake_parse_arguments(ARG "" "" "TESTS;TARGETS" ${ARGN})
  if(ZT_SANITIZE)
    return()
  endif()
  foreach(test IN LISTS ARG_TESTS)
    set_property(TEST ${test} APPEND PROPERTY LABELS release)
  endforeach()
  set_property(GLOBAL APPEND PROPERTY ZT_RELEASE_TARGETS ${ARG_TARGETS})
endfunction()

# The precompiled header of the test executables, built once by a target of
# its own that has the flags every test executable has (a precompiled header
# is only taken with the flags it was made with; otherwise the compiler warns
# and reads the headers as usual).
function(_zt_test_pch)
  if(TARGET zt_test_pch)
    return()
  endif()
  set(main ${CMAKE_BINARY_DIR}/zt_test_pch.cpp)
  file(CONFIGURE OUTPUT ${main} CONTENT "int main() { return 0; }\n")
  add_executable(zt_test_pch EXCLUDE_FROM_ALL ${main})
  target_compile_options(zt_test_pch PRIVATE ${ZT_WARNINGS} ${ZT_TEST_OPTIONS})
  target_link_libraries(zt_test_pch PRIVATE GTest::gtest GTest::gmock spdlog::spdlog fmt::fmt)
  target_precompile_headers(zt_test_pch PRIVATE
    <gtest/gtest.h> <gmock/gmock.h> <spdlog/spdlog.h> <fmt/format.h>
    <algorithm> <cmath> <filesystem> <fstream> <functional> <limits> <map> <memory>
    <random> <set> <sstream> <stdexcept> <string> <vector>)
endfunction()

# zt_engine_surface(<target> [MATCHING <regex>])
# Enrols the C++ sources of <target> (those whose path matches <regex>, all
# by default) in the engine-surface check: target zt_engine_surface compiles
# them, syntax only, with ZELK_SURFACE_ONLY defined, which hides what the
# engine stand-in adds beyond the surface of the real engine. The test
# engine_surface builds that target. A target with generated sources is
# enrolled where it is defined, so that they are known as generated.
function(zt_engine_surface target)
  cmake_parse_arguments(ARG "" "MATCHING" "" ${ARGN})
  get_target_property(listed ${target} SOURCES)
  get_target_property(dir ${target} SOURCE_DIR)
  set(sources)
  foreach(source IN LISTS listed)
    if(NOT source MATCHES "\\.(cpp|cxx|cc)$" OR (ARG_MATCHING AND NOT source MATCHES "${ARG_MATCHING}"))
      continue()
    endif()
    cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${dir})
    list(APPEND sources ${source})
  endforeach()
  set(check ${target}_engine_surface)
  add_library(${check} OBJECT EXCLUDE_FROM_ALL ${sources})
  add_dependencies(${check} ${target})
  # Batched as the target itself is, so that a cold build parses each shared
  # header about as often as the target's own build does.
  get_target_property(unity ${target} UNITY_BUILD)
  if(NOT unity)
    set(unity OFF)
  endif()
  set_target_properties(${check} PROPERTIES UNITY_BUILD ${unity})
  target_compile_definitions(${check} PRIVATE ZELK_SURFACE_ONLY $<TARGET_PROPERTY:${target},COMPILE_DEFINITIONS>)
  target_include_directories(${check} PRIVATE $<TARGET_PROPERTY:${target},INCLUDE_DIRECTORIES>)
  target_compile_options(${check} PRIVATE $<TARGET_PROPERTY:${target},COMPILE_OPTIONS> -fsyntax-only)
  target_link_libraries(${check} PRIVATE $<TARGET_PROPERTY:${target},LINK_LIBRARIES>)
  set_property(GLOBAL APPEND PROPERTY ZT_ENGINE_SURFACE_TARGETS ${check})
endfunction()
