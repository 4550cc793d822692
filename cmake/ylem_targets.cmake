# Target helpers. Every target folder has a CMakeLists.txt that names its sources; nothing
# here finds sources by pattern.
#
# Include roots: `include/` (the public headers) is the only PUBLIC include directory of
# the libraries. Each library's internal headers are reached as "<lib>/internal/..."
# through a root of its own in the build tree, `internal/<lib>/<lib>/internal` being a
# link to `lib/<lib>`, so that `#include "yio/internal/settings/settings.h"` resolves
# only where libyio's internals are in reach: in libyio itself, in the libraries above it
# and in the programs and tests that link it. A library that includes a header of a
# layer above it, or of a program, fails to compile; and an internal header is never
# mistaken for a public one ("ylem/internal/error.h" against "ylem/yerror.h").
#
# Each library's sources are compiled once, position-independent, into an object library
# <lib>_objects. Its objects make both the installed shared library <lib> (which exports
# the public C interface, version node YLEM_2.0) and the archive <lib>_static that the
# programs, tests and benchmarks link: they use the C++ interface, which the shared
# libraries do not export.

set(YLEM_PUBLIC_INCLUDE_DIRS ${CMAKE_SOURCE_DIR}/include ${CMAKE_BINARY_DIR}/generated/include)
set(YLEM_SYMBOL_VERSION "YLEM_${YLEM_API_VERSION}")

# Run-time search path of installed shared-linked executables and of the libraries: none
# where the library directory is one the loader searches anyway, otherwise one relative
# to the library directory.
set(_ylem_system_libdirs ${CMAKE_PLATFORM_IMPLICIT_LINK_DIRECTORIES})
if(CMAKE_LIBRARY_ARCHITECTURE)
  list(APPEND _ylem_system_libdirs /lib/${CMAKE_LIBRARY_ARCHITECTURE}
       /usr/lib/${CMAKE_LIBRARY_ARCHITECTURE})
endif()
if("${CMAKE_INSTALL_FULL_LIBDIR}" IN_LIST _ylem_system_libdirs)
  set(YLEM_LIBDIR_IS_SYSTEM TRUE)
  set(YLEM_PROGRAM_RPATH "")
  set(YLEM_LIBRARY_RPATH "")
else()
  set(YLEM_LIBDIR_IS_SYSTEM FALSE)
  file(RELATIVE_PATH _ylem_bin_to_lib ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_FULL_LIBDIR})
  set(YLEM_PROGRAM_RPATH "$ORIGIN/${_ylem_bin_to_lib}")
  set(YLEM_LIBRARY_RPATH "$ORIGIN")
endif()

include(CheckCXXCompilerFlag)
check_cxx_compiler_flag(-fno-semantic-interposition YLEM_HAS_NO_SEMANTIC_INTERPOSITION)
set(YLEM_NO_SEMANTIC_INTERPOSITION "")
if(YLEM_HAS_NO_SEMANTIC_INTERPOSITION)
  set(YLEM_NO_SEMANTIC_INTERPOSITION -fno-semantic-interposition)
endif()

# ylem_library(name LOG_DOMAIN domain SOURCES files... [BELOW libs...] [LIBS libs...]
#              [SHARES_INTERNALS])
# BELOW names the platform libraries this one is built on (their internals are in reach);
# LIBS names further libraries it links. SHARES_INTERNALS: libraries above use this one's
# C++ internals; its objects keep default visibility, and the shared library exports the
# internals in use above under the private node YLEM_PRIVATE_2.0, as the reviewed list
# lib/<name>/private_symbols.list names them (see ylem_symbols.cmake).
function(ylem_library name)
  cmake_parse_arguments(ARG "SHARES_INTERNALS" "LOG_DOMAIN" "SOURCES;BELOW;LIBS" ${ARGN})
  set(root ${CMAKE_BINARY_DIR}/internal/${name})
  if(IS_SYMLINK ${root}/${name}) # the layout of earlier builds: the link one level up
    file(REMOVE ${root}/${name})
  endif()
  file(MAKE_DIRECTORY ${root}/${name})
  file(CREATE_LINK ${CMAKE_CURRENT_SOURCE_DIR} ${root}/${name}/internal SYMBOLIC)

  add_library(${name}_internal INTERFACE)
  target_include_directories(${name}_internal INTERFACE ${root})
  foreach(below ${ARG_BELOW})
    target_link_libraries(${name}_internal INTERFACE ${below}_internal)
  endforeach()

  add_library(${name}_objects OBJECT ${ARG_SOURCES})
  target_include_directories(${name}_objects PUBLIC ${YLEM_PUBLIC_INCLUDE_DIRS})
  target_link_libraries(${name}_objects PRIVATE ${name}_internal ${ARG_LIBS})
  target_compile_definitions(${name}_objects PRIVATE Y_LOG_DOMAIN="${ARG_LOG_DOMAIN}")
  set_target_properties(${name}_objects PROPERTIES POSITION_INDEPENDENT_CODE ON)
  # Position-independent code would otherwise treat every function of default visibility
  # as replaceable at load time, keeping calls within the library from being inlined.
  target_compile_options(${name}_objects PRIVATE ${YLEM_NO_SEMANTIC_INTERPOSITION})
  if(ARG_SHARES_INTERNALS)
    set_target_properties(${name}_objects PROPERTIES C_VISIBILITY_PRESET default
                          CXX_VISIBILITY_PRESET default)
  endif()

  set(static_below "")
  foreach(below ${ARG_BELOW})
    list(APPEND static_below ${below}_static)
  endforeach()
  add_library(${name}_static STATIC $<TARGET_OBJECTS:${name}_objects>)
  target_include_directories(${name}_static PUBLIC ${YLEM_PUBLIC_INCLUDE_DIRS})
  target_link_libraries(${name}_static PUBLIC ${static_below} ${ARG_LIBS})

  set(map ${CMAKE_BINARY_DIR}/symbols/${name}.map)
  add_library(${name} SHARED $<TARGET_OBJECTS:${name}_objects>)
  target_include_directories(${name} PUBLIC "$<BUILD_INTERFACE:${YLEM_PUBLIC_INCLUDE_DIRS}>"
                             $<INSTALL_INTERFACE:${YLEM_INSTALL_INCLUDEDIR}>)
  target_link_libraries(${name} PUBLIC ${ARG_BELOW} PRIVATE ${ARG_LIBS})
  set(no_undefined -Wl,--no-undefined)
  if(YLEM_SANITIZE OR YLEM_FUZZ OR YLEM_TSAN)
    set(no_undefined "") # the sanitizer runtime comes with the program
  endif()
  target_link_options(${name} PRIVATE -Wl,--version-script=${map} ${no_undefined})
  # $ORIGIN holds in the build tree too; using it there saves the padding CMake would
  # otherwise reserve (empty entries, which name the working directory).
  set_target_properties(${name} PROPERTIES VERSION ${PROJECT_VERSION}
                        SOVERSION ${PROJECT_VERSION_MAJOR} LINK_DEPENDS ${map}
                        INSTALL_RPATH "${YLEM_LIBRARY_RPATH}")
  if(NOT YLEM_LIBDIR_IS_SYSTEM)
    set_target_properties(${name} PROPERTIES BUILD_WITH_INSTALL_RPATH ON)
  endif()
  install(TARGETS ${name} EXPORT YlemTargets
          LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT Runtime
                  NAMELINK_COMPONENT Development)
  set_property(GLOBAL APPEND PROPERTY YLEM_LIBRARIES ${name})
endfunction()

# After every library and program: the version script of each library, from its
# objects, the objects of the libraries above it and of the programs that link the
# shared libraries, and the public headers.
function(ylem_library_symbols)
  get_property(libs GLOBAL PROPERTY YLEM_LIBRARIES)
  get_property(users GLOBAL PROPERTY YLEM_SHARED_USERS)
  file(GLOB_RECURSE headers CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/include/*.h)
  list(APPEND headers ${CMAKE_BINARY_DIR}/generated/include/ylem/yversion.h)
  set(above ${libs})
  foreach(lib ${libs})
    list(REMOVE_AT above 0)
    set(dir ${CMAKE_BINARY_DIR}/symbols)
    set(above_objects "")
    foreach(a ${above} ${users})
      list(APPEND above_objects $<TARGET_OBJECTS:${a}_objects>)
    endforeach()
    # The reviewed list of the internals other parts of the platform bind to.
    set(private_list ${CMAKE_SOURCE_DIR}/lib/${lib}/private_symbols.list)
    set(list_dependency "")
    if(EXISTS ${private_list})
      set(list_dependency ${private_list})
    endif()
    file(GENERATE OUTPUT ${dir}/${lib}.objects CONTENT "$<JOIN:$<TARGET_OBJECTS:${lib}_objects>,\n>\n")
    file(GENERATE OUTPUT ${dir}/${lib}.above CONTENT "$<JOIN:${above_objects},\n>\n")
    add_custom_command(OUTPUT ${dir}/${lib}.map
      COMMAND ${CMAKE_COMMAND} -DNM=${CMAKE_NM} -DOBJECTS=${dir}/${lib}.objects
              -DABOVE=${dir}/${lib}.above -DOUTPUT=${dir}/${lib}.map
              -DVERSION=${YLEM_SYMBOL_VERSION} "-DHEADERS=${headers}"
              -DPRIVATE_LIST=${private_list}
              -P ${CMAKE_SOURCE_DIR}/cmake/ylem_symbols.cmake
      DEPENDS $<TARGET_OBJECTS:${lib}_objects> ${above_objects} ${headers} ${list_dependency}
              ${CMAKE_SOURCE_DIR}/cmake/ylem_symbols.cmake
      COMMENT "Listing the symbols lib${lib} exports"
      VERBATIM)
    add_custom_target(${lib}_symbols DEPENDS ${dir}/${lib}.map)
    add_dependencies(${lib}_symbols ${lib}_objects)
    foreach(a ${above} ${users})
      add_dependencies(${lib}_symbols ${a}_objects)
    endforeach()
    add_dependencies(${lib} ${lib}_symbols)
  endforeach()
endfunction()

# With the C++ runtime linked in, the runtime's floating-point parsing brings references
# to fegetround and fesetround (libm) for a path the programs never keep. The linker drops
# that code with the unused sections, but only after it has recorded libm as needed, and
# the loader would then map libm and search it for every symbol. Sending the two names
# to wrappers that do not exist keeps libm out; code that kept a call to them would fail
# to link (undefined __wrap_fesetround) rather than run without them.
# The probe is made again whenever the compiler's own version text changes (an upgrade in
# place included), since a newer runtime may keep those calls.
set(_ylem_no_libm_options -Wl,--wrap=fegetround,--wrap=fesetround)
execute_process(COMMAND ${CMAKE_CXX_COMPILER} --version OUTPUT_VARIABLE _ylem_cxx_version_text
                ERROR_QUIET)
string(MD5 _ylem_cxx_version_hash "${_ylem_cxx_version_text}")
if(DEFINED YLEM_STATIC_RUNTIME_PROBED_WITH
   AND NOT YLEM_STATIC_RUNTIME_PROBED_WITH STREQUAL _ylem_cxx_version_hash)
  unset(YLEM_STATIC_RUNTIME_WITHOUT_LIBM CACHE)
endif()
if(NOT YLEM_STATIC_RUNTIME_PROBED_WITH STREQUAL _ylem_cxx_version_hash)
  set(YLEM_STATIC_RUNTIME_PROBED_WITH ${_ylem_cxx_version_hash} CACHE INTERNAL
      "Compiler whose C++ runtime the libm probe looked at")
endif()
if(YLEM_STATIC_LIBSTDCXX AND NOT DEFINED YLEM_STATIC_RUNTIME_WITHOUT_LIBM)
  include(CheckCXXSourceCompiles)
  set(CMAKE_REQUIRED_LINK_OPTIONS -static-libstdc++ -static-libgcc -Wl,--gc-sections
      ${_ylem_no_libm_options})
  check_cxx_source_compiles([[
#include <charconv>
#include <cstdio>
int main(int argc, char **argv) {
  double d = 0;
  std::from_chars(argv[0], argv[0] + argc, d);
  std::printf("%g", d);
}]] YLEM_STATIC_RUNTIME_WITHOUT_LIBM)
  unset(CMAKE_REQUIRED_LINK_OPTIONS)
endif()

# Link options that make the programs quicker to load where the toolchain has them:
# relative relocations packed into a bitmap (DT_RELR) and an optimised symbol hash table.
include(CheckLinkerFlag)
set(YLEM_PROGRAM_LINK_OPTIONS "")
foreach(flag -Wl,-z,pack-relative-relocs -Wl,-O1)
  string(MAKE_C_IDENTIFIER "YLEM_LINKER_HAS${flag}" var)
  check_linker_flag(CXX ${flag} ${var})
  if(${var})
    list(APPEND YLEM_PROGRAM_LINK_OPTIONS ${flag})
  endif()
endforeach()

# Programs linked with the platform's archives carry the C++ runtime in them too unless
# the packager turns that off, and need no run-time path.
function(ylem_link_static_runtime target)
  if(YLEM_STATIC_LIBSTDCXX AND NOT (YLEM_SANITIZE OR YLEM_FUZZ OR YLEM_TSAN))
    target_link_options(${target} PRIVATE -static-libstdc++ -static-libgcc)
    if(YLEM_STATIC_RUNTIME_WITHOUT_LIBM)
      target_link_options(${target} PRIVATE ${_ylem_no_libm_options})
    endif()
  endif()
  set_target_properties(${target} PROPERTIES INSTALL_RPATH "" SKIP_BUILD_RPATH ON)
endfunction()

# Links a target against the archives of platform libraries together with their
# internal headers.
function(ylem_link_internal target)
  foreach(lib ${ARGN})
    target_link_libraries(${target} PRIVATE ${lib}_static ${lib}_internal)
  endforeach()
endfunction()

# ylem_program(name SOURCES files... LIBS libs... [LOG_DOMAIN domain] [SHARED]) for an
# installed program; LIBS are the platform libraries it links with their internals in
# reach: their archives, or with SHARED the shared libraries, for a program that loads
# modules linked against them (one copy of the platform in the process). What such a
# program uses of the libraries' internals is exported in their private node.
function(ylem_program name)
  cmake_parse_arguments(ARG "SHARED" "LOG_DOMAIN" "SOURCES;LIBS" ${ARGN})
  if(ARG_SHARED)
    # The objects see the headers only: the libraries' export lists depend on them.
    add_library(${name}_objects OBJECT ${ARG_SOURCES})
    target_include_directories(${name}_objects PRIVATE ${YLEM_PUBLIC_INCLUDE_DIRS})
    add_executable(${name} $<TARGET_OBJECTS:${name}_objects>)
    foreach(lib ${ARG_LIBS})
      target_link_libraries(${name}_objects PRIVATE ${lib}_internal)
      target_link_libraries(${name} PRIVATE ${lib})
    endforeach()
    set_property(GLOBAL APPEND PROPERTY YLEM_SHARED_USERS ${name})
    set(compiled ${name}_objects)
    set_target_properties(${name} PROPERTIES INSTALL_RPATH "${YLEM_PROGRAM_RPATH}")
    if(YLEM_PROGRAM_RPATH STREQUAL "$ORIGIN/../lib") # the build tree's layout as well
      set_target_properties(${name} PROPERTIES BUILD_WITH_INSTALL_RPATH ON)
    endif()
  else()
    add_executable(${name} ${ARG_SOURCES})
    ylem_link_internal(${name} ${ARG_LIBS})
    ylem_link_static_runtime(${name})
    target_link_options(${name} PRIVATE -Wl,--gc-sections ${YLEM_PROGRAM_LINK_OPTIONS})
    set(compiled ${name})
  endif()
  if(ARG_LOG_DOMAIN)
    target_compile_definitions(${compiled} PRIVATE Y_LOG_DOMAIN="${ARG_LOG_DOMAIN}")
  endif()
  install(TARGETS ${name} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT Tools)
endfunction()

# ylem_tests(files...): each *_test.cpp is a GoogleTest executable test_<stem> in tests/
# and one ctest entry. The test support library brings every platform library.
# A test is stopped after YLEM_TEST_TIMEOUT seconds, some three times what the slowest
# take in the sanitizer build on a loaded machine; one that needs longer says so
# where it is declared.
set(YLEM_TEST_TIMEOUT 30)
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
    set_tests_properties(${target} PROPERTIES TIMEOUT ${YLEM_TEST_TIMEOUT})
  endforeach()
endfunction()

# ylem_testprog(file LIBS libs...): a helper program that tests start, built into
# testprogs/ under the file's name without "_testprog". A C program uses the shared
# libraries through the public interface; a C++ one links the archives.
function(ylem_testprog file)
  if(NOT YLEM_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  get_filename_component(stem ${file} NAME_WE)
  get_filename_component(ext ${file} LAST_EXT)
  string(REPLACE "_testprog" "" stem "${stem}")
  add_executable(testprog_${stem} ${file})
  if(ext STREQUAL ".c")
    target_link_libraries(testprog_${stem} PRIVATE ${ARG_LIBS})
  else()
    ylem_link_internal(testprog_${stem} ${ARG_LIBS})
  endif()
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
