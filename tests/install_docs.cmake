# Installs the manual pages and the bash completion scripts (ybus installs its own).
file(GLOB ylem_manpages CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/man/*.1)
install(FILES ${ylem_manpages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
foreach(program yprefs ybundle ylaunch)
  install(FILES ${CMAKE_SOURCE_DIR}/data/completion/${program}
          DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
endforeach()
