# The marshaller generator.
ylem_program(NAME ycallgen
  SOURCES ${CMAKE_SOURCE_DIR}/yobject/ycallgen/main.cpp
          ${CMAKE_SOURCE_DIR}/yobject/ycallgen/signature.cpp
          ${CMAKE_SOURCE_DIR}/yobject/ycallgen/codegen.cpp
  LIBS yobject)

# The fuzz target of the signature-list parser uses the program's own sources.
if(YLEM_FUZZ)
  cmake_language(DEFER CALL target_sources fuzz_ycallgen_fuzz PRIVATE
    ${CMAKE_SOURCE_DIR}/yobject/ycallgen/signature.cpp
    ${CMAKE_SOURCE_DIR}/yobject/ycallgen/codegen.cpp)
endif()
