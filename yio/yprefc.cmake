# The schema compiler.
ylem_program(NAME yprefc SOURCES
  ${CMAKE_SOURCE_DIR}/yio/yprefc/main.cpp
  ${CMAKE_SOURCE_DIR}/yio/yprefc/parse.cpp
  ${CMAKE_SOURCE_DIR}/yio/yprefc/key_state.cpp
  ${CMAKE_SOURCE_DIR}/yio/yprefc/schema_state.cpp
  ${CMAKE_SOURCE_DIR}/yio/yprefc/overrides.cpp
  ${CMAKE_SOURCE_DIR}/yio/yprefc/write_cache.cpp
  LIBS yio)
target_compile_definitions(yprefc PRIVATE Y_LOG_DOMAIN="Ylem-YIO")
