# The module cache builder.
ylem_program(NAME ymodscan SOURCES ${CMAKE_SOURCE_DIR}/yio/ymodscan.cpp)
