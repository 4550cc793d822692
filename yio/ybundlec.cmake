# The resource compiler.
file(GLOB ybundlec_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/yio/ybundlec/*.cpp)
list(FILTER ybundlec_sources EXCLUDE REGEX "(_test|_fuzz|_bench)\\.cpp$")
ylem_program(NAME ybundlec SOURCES ${ybundlec_sources} LIBS yio)
