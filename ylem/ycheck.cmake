# The test runner.
ylem_program(NAME ycheck
  SOURCES ${CMAKE_SOURCE_DIR}/ylem/ycheck/main.cpp ${CMAKE_SOURCE_DIR}/ylem/ycheck/launch.cpp
          ${CMAKE_SOURCE_DIR}/ylem/ycheck/report.cpp
  LIBS ylem)
