# The marshaller generator.
ylem_program(NAME ycallgen
  SOURCES ${CMAKE_SOURCE_DIR}/yobject/ycallgen/main.cpp
          ${CMAKE_SOURCE_DIR}/yobject/ycallgen/signature.cpp
          ${CMAKE_SOURCE_DIR}/yobject/ycallgen/codegen.cpp
  LIBS yobject)
