# Target helpers: libraries from their directories, programs from fragments, and the
# tests, test programs, fuzz targets and benchmarks found by their file names.

# Files that never go into a library: tests, test programs, fuzz targets, benchmarks
# and the programs (a program is one file or a folder of its own).
set(YLEM_PROGRAM_NAMES ycheck ycallgen ytypedump yprefc ybundlec ybundle-tool yprefs-tool
    ybus-tool ylaunch-tool ymodscan)
string(JOIN "|" _ylem_programs_re ${YLEM_PROGRAM_NAMES})
set(YLEM_NOT_LIBRARY_RE
    "(_test|_testprog|_fuzz|_bench)\\.(c|cpp)$|/(${_ylem_programs_re})(\\.cpp$|/)")

set(YLEM_INCLUDE_DIRS ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/include
    ${CMAKE_BINARY_DIR}/generated ${CMAKE_BINARY_DIR}/generated/include)

function(ylem_library name)
  cmake_parse_arguments(ARG "" "DIR;LOG_DOMAIN" "LIBS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS
       ${CMAKE_SOURCE_DIR}/${ARG_DIR}/*.cpp ${CMAKE_SOURCE_DIR}/${ARG_DIR}/*.c)
  list(FILTER sources EXCLUDE REGEX "${YLEM_NOT_LIBRARY_RE}")
  if(NOT sources)
    # A library whose facilities are still to come links as an empty one.
    set(placeholder ${CMAKE_BINARY_DIR}/generated/${name}_placeholder.cpp)
    file(WRITE ${placeholder} "// no sources yet\n")
    set(sources ${placeholder})
  endif()
  add_library(${name} SHARED ${sources})
  target_include_directories(${name} PUBLIC ${YLEM_INCLUDE_DIRS})
  target_link_libraries(${name} PUBLIC ${ARG_LIBS})
  target_compile_definitions(${name} PRIVATE Y_LOG_DOMAIN="${ARG_LOG_DOMAIN}")
  set_target_properties(${name} PROPERTIES VERSION ${PROJECT_VERSION}
                        SOVERSION ${PROJECT_VERSION_MAJOR})
  install(TARGETS ${name} LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
endfunction()

# ylem_program(NAME name SOURCES files... [LIBS libs...]) for an installed program.
function(ylem_program)
  cmake_parse_arguments(ARG "" "NAME" "SOURCES;LIBS" ${ARGN})
  add_executable(${ARG_NAME} ${ARG_SOURCES})
  if(NOT ARG_LIBS)
    set(ARG_LIBS yio)
  endif()
  target_link_libraries(${ARG_NAME} PRIVATE ${ARG_LIBS})
  install(TARGETS ${ARG_NAME} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endfunction()

# The library a file in the tree belongs to (tests and benchmarks get all of them).
function(_ylem_library_of file out)
  file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR} ${file})
  if(rel MATCHES "^ylem/")
    set(${out} ylem PARENT_SCOPE)
  elseif(rel MATCHES "^yobject/")
    set(${out} yobject PARENT_SCOPE)
  else()
    set(${out} yio PARENT_SCOPE)
  endif()
endfunction()

function(_ylem_target_name file prefix out)
  file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR} ${file})
  string(REGEX REPLACE "\\.(c|cpp)$" "" rel "${rel}")
  string(REGEX REPLACE "[/.]" "_" rel "${rel}")
  set(${out} "${prefix}${rel}" PARENT_SCOPE)
endfunction()

set(_ylem_tree_dirs ${CMAKE_SOURCE_DIR}/ylem ${CMAKE_SOURCE_DIR}/yobject
    ${CMAKE_SOURCE_DIR}/yio ${CMAKE_SOURCE_DIR}/tests)

# Every *_test.cpp is a GoogleTest executable and one ctest entry; every
# *_testprog.c(pp) is a helper program that the tests start, built into testprogs/.
function(ylem_collect_tests)
  if(NOT YLEM_TESTS)
    return()
  endif()
  set(globs "")
  foreach(d ${_ylem_tree_dirs})
    list(APPEND globs ${d}/*_test.cpp)
  endforeach()
  file(GLOB_RECURSE tests CONFIGURE_DEPENDS ${globs})
  foreach(t ${tests})
    _ylem_target_name(${t} "test_" target)
    add_executable(${target} ${t})
    target_link_libraries(${target} PRIVATE ylem_testsupport GTest::gtest_main)
    set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
    add_test(NAME ${target} COMMAND ${target})
    set_tests_properties(${target} PROPERTIES TIMEOUT 600)
  endforeach()

  set(globs "")
  foreach(d ${_ylem_tree_dirs})
    list(APPEND globs ${d}/*_testprog.cpp ${d}/*_testprog.c)
  endforeach()
  file(GLOB_RECURSE progs CONFIGURE_DEPENDS ${globs})
  foreach(p ${progs})
    get_filename_component(stem ${p} NAME_WE)
    string(REGEX REPLACE "_testprog$" "" stem "${stem}")
    _ylem_library_of(${p} lib)
    add_executable(testprog_${stem} ${p})
    target_link_libraries(testprog_${stem} PRIVATE ${lib})
    set_target_properties(testprog_${stem} PROPERTIES OUTPUT_NAME ${stem}
                          RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/testprogs)
  endforeach()
endfunction()

# Every *_fuzz.cpp is a libFuzzer target (configure with clang and YLEM_FUZZ=ON).
function(ylem_collect_fuzzers)
  if(NOT YLEM_FUZZ)
    return()
  endif()
  set(globs "")
  foreach(d ${_ylem_tree_dirs})
    list(APPEND globs ${d}/*_fuzz.cpp)
  endforeach()
  file(GLOB_RECURSE fuzzers CONFIGURE_DEPENDS ${globs})
  foreach(f ${fuzzers})
    get_filename_component(stem ${f} NAME_WE)
    _ylem_library_of(${f} lib)
    add_executable(fuzz_${stem} ${f})
    target_link_libraries(fuzz_${stem} PRIVATE yio)
    target_link_options(fuzz_${stem} PRIVATE -fsanitize=fuzzer)
    set_target_properties(fuzz_${stem} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
  endforeach()
endfunction()

# Every bench/*_bench.cpp is a Google Benchmark executable.
function(ylem_collect_benchmarks)
  if(NOT YLEM_BENCH)
    return()
  endif()
  find_package(benchmark REQUIRED)
  file(GLOB benches CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/bench/*_bench.cpp)
  foreach(b ${benches})
    get_filename_component(stem ${b} NAME_WE)
    add_executable(bench_${stem} ${b})
    target_link_libraries(bench_${stem} PRIVATE yio benchmark::benchmark)
    set_target_properties(bench_${stem} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
  endforeach()
endfunction()
