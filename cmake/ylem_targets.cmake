# Target helpers. Every target folder has a CMakeLists.txt that names its sources; nothing
# here finds files by pattern.
#
# Include roots: `include/` (the public headers) is the only PUBLIC include directory of
# the libraries. Each library's internal headers are reached through a root of its own in
# the build tree, `internal/<lib>/<lib>` being a link to `lib/<lib>`, so that
# `#include "yio/settings/settings.h"` resolves only where libyio's internals are in
# reach: in libyio itself, in the libraries above it and in the programs and tests that
# link it. A library that includes a header of a layer above it, or of a program, fails
# to compile.

set(YLEM_PUBLIC_INCLUDE_DIRS ${CMAKE_SOURCE_DIR}/include ${CMAKE_BINARY_DIR}/generated/include)

# ylem_library(name LOG_DOMAIN domain SOURCES files... [BELOW libs...] [LIBS libs...])
# BELOW names the platform libraries this one is built on (their internals are in reach);
# LIBS names further libraries it links.
function(ylem_library name)
  cmake_parse_arguments(ARG "" "LOG_DOMAIN" "SOURCES;BELOW;LIBS" ${ARGN})
  set(root ${CMAKE_BINARY_DIR}/internal/${name})
  file(MAKE_DIRECTORY ${root})
  file(CREATE_LINK ${CMAKE_CURRENT_SOURCE_DIR} ${root}/${name} SYMBOLIC)

  add_library(${name}_internal INTERFACE)
  target_include_directories(${name}_internal INTERFACE ${root})
  foreach(below ${ARG_BELOW})
    target_link_libraries(${name}_internal INTERFACE ${below}_internal)
  endforeach()

  add_library(${name} SHARED ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${YLEM_PUBLIC_INCLUDE_DIRS})
  target_link_libraries(${name} PUBLIC ${ARG_BELOW} ${ARG_LIBS} PRIVATE ${name}_internal)
  target_compile_definitions(${name} PRIVATE Y_LOG_DOMAIN="${ARG_LOG_DOMAIN}")
  set_target_properties(${name} PROPERTIES VERSION ${PROJECT_VERSION}
                        SOVERSION ${PROJECT_VERSION_MAJOR})
  install(TARGETS ${name} LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
endfunction()

# Links a target against platform libraries together with their internal headers.
function(ylem_link_internal target)
  foreach(lib ${ARGN})
    target_link_libraries(${target} PRIVATE ${lib} ${lib}_internal)
  endforeach()
endfunction()

# ylem_program(name SOURCES files... LIBS libs... [LOG_DOMAIN domain]) for an installed
# program; LIBS are the platform libraries it links, with their internals in reach.
function(ylem_program name)
  cmake_parse_arguments(ARG "" "LOG_DOMAIN" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  ylem_link_internal(${name} ${ARG_LIBS})
  if(ARG_LOG_DOMAIN)
    target_compile_definitions(${name} PRIVATE Y_LOG_DOMAIN="${ARG_LOG_DOMAIN}")
  endif()
  install(TARGETS ${name} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endfunction()

# ylem_tests(files...): each *_test.cpp is a GoogleTest executable test_<stem> in tests/
# and one ctest entry. The test support library brings every platform library.
function(ylem_tests)
  if(NOT YLEM_TESTS)
    return()
  endif()
  foreach(file ${ARGN})
    get_filename_component(stem ${file} NAME_WE)
    set(target test_${stem})
    add_executable(${target} ${file})
    target_link_libraries(${target} PRIVATE ylem_testsupport GTest::gtest_main)
    set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
    add_test(NAME ${target} COMMAND ${target})
    set_tests_properties(${target} PROPERTIES TIMEOUT 600)
  endforeach()
endfunction()

# ylem_testprog(file LIBS libs...): a helper program that tests start, built into
# testprogs/ under the file's name without "_testprog".
function(ylem_testprog file)
  if(NOT YLEM_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  get_filename_component(stem ${file} NAME_WE)
  string(REPLACE "_testprog" "" stem "${stem}")
  add_executable(testprog_${stem} ${file})
  ylem_link_internal(testprog_${stem} ${ARG_LIBS})
  set_target_properties(testprog_${stem} PROPERTIES OUTPUT_NAME ${stem}
                        RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/testprogs)
endfunction()

# ylem_fuzzer(file [SOURCES more...]): a libFuzzer target fuzz_<stem> (YLEM_FUZZ, clang).
function(ylem_fuzzer file)
  if(NOT YLEM_FUZZ)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES" ${ARGN})
  get_filename_component(stem ${file} NAME_WE)
  add_executable(fuzz_${stem} ${file} ${ARG_SOURCES})
  ylem_link_internal(fuzz_${stem} yiobus)
  target_link_options(fuzz_${stem} PRIVATE -fsanitize=fuzzer)
  set_target_properties(fuzz_${stem} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
endfunction()

# ylem_benchmark(file): a Google Benchmark executable bench_<stem> (YLEM_BENCH).
function(ylem_benchmark file)
  get_filename_component(stem ${file} NAME_WE)
  add_executable(bench_${stem} ${file})
  ylem_link_internal(bench_${stem} yiobus)
  target_link_libraries(bench_${stem} PRIVATE benchmark::benchmark)
  set_target_properties(bench_${stem} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
endfunction()
