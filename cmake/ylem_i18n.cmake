# Message catalogues: `pot` extracts every translatable message into po/ylem20.pot;
# each po/LANG.po is compiled and installed under the locale directory.
find_program(XGETTEXT_EXECUTABLE xgettext)
find_program(MSGFMT_EXECUTABLE msgfmt)

if(XGETTEXT_EXECUTABLE)
  add_custom_target(pot
    COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${CMAKE_SOURCE_DIR} -DXGETTEXT=${XGETTEXT_EXECUTABLE}
            -DVERSION=${PROJECT_VERSION} -P ${CMAKE_SOURCE_DIR}/cmake/ylem_pot.cmake
    COMMENT "Extracting messages into po/ylem20.pot")
endif()

if(MSGFMT_EXECUTABLE)
  file(GLOB ylem_po_files CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/po/*.po)
  # Under the prefix, the destination is relative to it, so that an install with another
  # prefix (cmake --install --prefix) puts the catalogues into that tree too.
  file(RELATIVE_PATH ylem_locale_destination ${CMAKE_INSTALL_PREFIX} ${YLEM_LOCALEDIR})
  if(ylem_locale_destination MATCHES "^\\.\\.")
    set(ylem_locale_destination ${YLEM_LOCALEDIR})
  endif()
  set(ylem_mo_files "")
  foreach(po ${ylem_po_files})
    get_filename_component(lang ${po} NAME_WE)
    set(mo ${CMAKE_BINARY_DIR}/locale/${lang}/LC_MESSAGES/ylem20.mo)
    add_custom_command(OUTPUT ${mo}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/locale/${lang}/LC_MESSAGES
      COMMAND ${MSGFMT_EXECUTABLE} -o ${mo} ${po}
      DEPENDS ${po})
    list(APPEND ylem_mo_files ${mo})
    install(FILES ${mo} DESTINATION ${ylem_locale_destination}/${lang}/LC_MESSAGES
            COMPONENT Runtime)
  endforeach()
  if(ylem_mo_files)
    add_custom_target(catalogues ALL DEPENDS ${ylem_mo_files})
  endif()
endif()
