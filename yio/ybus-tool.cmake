ylem_program(NAME ybus SOURCES
  ${CMAKE_SOURCE_DIR}/yio/ybus-tool/main.cpp
  ${CMAKE_SOURCE_DIR}/yio/ybus-tool/call_emit.cpp
  ${CMAKE_SOURCE_DIR}/yio/ybus-tool/introspect.cpp
  ${CMAKE_SOURCE_DIR}/yio/ybus-tool/monitor.cpp
  LIBS yiobus)
target_compile_definitions(ybus PRIVATE Y_LOG_DOMAIN="Ylem-YIO")
install(FILES ${CMAKE_SOURCE_DIR}/data/completion/ybus
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
