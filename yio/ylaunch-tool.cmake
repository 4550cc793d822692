ylem_program(NAME ylaunch SOURCES ${CMAKE_SOURCE_DIR}/yio/ylaunch-tool.cpp LIBS yiobus)
