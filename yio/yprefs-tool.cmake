# The settings tool, installed as "yprefs".
ylem_program(NAME yprefs SOURCES
  ${CMAKE_SOURCE_DIR}/yio/yprefs-tool/main.cpp
  ${CMAKE_SOURCE_DIR}/yio/yprefs-tool/handlers.cpp
  LIBS yio)
target_compile_definitions(yprefs PRIVATE Y_LOG_DOMAIN="Ylem-YIO")
