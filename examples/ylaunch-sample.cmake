# The sample bus-activatable application of the demo (the one the ylaunch tests use):
# it serves org.freedesktop.Application and records every call in a file.
add_executable(ylaunch-sample-app ${CMAKE_SOURCE_DIR}/tests/ylaunch_app_testprog.cpp)
target_link_libraries(ylaunch-sample-app PRIVATE yiobus)
set_target_properties(ylaunch-sample-app PROPERTIES RUNTIME_OUTPUT_DIRECTORY
                      ${CMAKE_BINARY_DIR}/examples)
