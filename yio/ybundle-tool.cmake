# The resource inspector, installed as "ybundle".
ylem_program(NAME ybundle SOURCES ${CMAKE_SOURCE_DIR}/yio/ybundle-tool.cpp LIBS yio)
