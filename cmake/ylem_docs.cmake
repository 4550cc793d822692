# The API reference (docs target): Doxygen over the public headers' doc comments, every
# declaration documented and any warning an error. Built with the rest when doxygen is
# found, and installed by the Documentation component as HTML under share/doc.
find_program(YLEM_DOXYGEN doxygen)
if(NOT YLEM_DOXYGEN)
  message(STATUS "doxygen not found: no API reference (docs target)")
  return()
endif()

# The public headers, every declaration documented. A header generated at configure time
# (ylem/yversion.h from its .in) is read from the build tree.
set(YLEM_DOCS_HEADERS
  include/ylem/ymacros.h
  include/ylem/yerror.h
  include/ylem/yi18n.h
  include/ylem/ylog.h
  include/ylem/ymainloop.h
  include/ylem/ystrv.h
  include/ylem/ytest.h
  include/ylem/yvariant.h
  include/ylem/yversion.h.in
  include/yobject/yclosure.h
  include/yobject/yinstance.h
  include/yobject/ymarshal.h
  include/yobject/ymem.h
  include/yobject/ytype.h
  include/yobject/yvalue.h
  include/yio/yio.h
  include/yio/ymodule.h
  include/yio/ysettings.h
  include/yiobus/ybus.h)
set(YLEM_DOCS_GENERATED_INCLUDE ${CMAKE_BINARY_DIR}/generated/include)
set(YLEM_DOCS_OUTPUT ${CMAKE_BINARY_DIR}/docs)
set(inputs "")
set(YLEM_DOCS_INPUT "")
foreach(header ${YLEM_DOCS_HEADERS})
  if(header MATCHES "\\.in$")
    string(REGEX REPLACE "^include/(.*)\\.in$" "${YLEM_DOCS_GENERATED_INCLUDE}/\\1" path ${header})
  else()
    set(path ${PROJECT_SOURCE_DIR}/${header})
  endif()
  list(APPEND inputs ${path})
  string(APPEND YLEM_DOCS_INPUT " \"${path}\"")
endforeach()
configure_file(docs/Doxyfile.in ${CMAKE_BINARY_DIR}/Doxyfile @ONLY)
add_custom_command(OUTPUT ${YLEM_DOCS_OUTPUT}/html/index.html
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${YLEM_DOCS_OUTPUT}/html
  COMMAND ${YLEM_DOXYGEN} ${CMAKE_BINARY_DIR}/Doxyfile
  DEPENDS ${inputs} ${CMAKE_BINARY_DIR}/Doxyfile
  COMMENT "Building the API reference"
  VERBATIM)
add_custom_target(docs ALL DEPENDS ${YLEM_DOCS_OUTPUT}/html/index.html)
install(DIRECTORY ${YLEM_DOCS_OUTPUT}/html/
  DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/ylem-doc/html COMPONENT Documentation)
