# The type tree printer.
ylem_program(NAME ytypedump SOURCES ${CMAKE_SOURCE_DIR}/yobject/ytypedump.cpp LIBS yobject)
