# Functions that run the platform's programs at build time. They use the programs
# YLEM_YBUNDLEC_EXECUTABLE, YLEM_YCALLGEN_EXECUTABLE and YLEM_YPREFC_EXECUTABLE.

set(_YLEM_FUNCTIONS_DIR ${CMAKE_CURRENT_LIST_DIR})

# ylem_add_resources(TARGET DESCRIPTION [NAME name] [SOURCEDIR dir] [C_NAME identifier])
# Compiles the resource description DESCRIPTION (a .ybundle.xml file) into NAME.c and
# NAME.h in the current binary directory, adds the source to TARGET and the directory to
# its include path. NAME defaults to the description's name without ".ybundle.xml";
# SOURCEDIR, where the listed files are, to the description's directory. The source is
# rebuilt when the description or any file it lists changes.
function(ylem_add_resources target description)
  cmake_parse_arguments(ARG "" "NAME;SOURCEDIR;C_NAME" "" ${ARGN})
  get_filename_component(description ${description} ABSOLUTE)
  if(NOT ARG_NAME)
    get_filename_component(ARG_NAME ${description} NAME)
    string(REGEX REPLACE "\\.ybundle\\.xml$" "" ARG_NAME ${ARG_NAME})
  endif()
  if(NOT ARG_SOURCEDIR)
    get_filename_component(ARG_SOURCEDIR ${description} DIRECTORY)
  endif()
  get_filename_component(ARG_SOURCEDIR ${ARG_SOURCEDIR} ABSOLUTE)
  set(out ${CMAKE_CURRENT_BINARY_DIR}/${ARG_NAME})
  set(c_name "")
  if(ARG_C_NAME)
    set(c_name --c-name=${ARG_C_NAME})
  endif()
  # The header depends on the description alone and is rewritten only when it changes:
  # a changed resource compiles the generated source again, nothing else.
  set(compile ${CMAKE_COMMAND} -DYBUNDLEC=${YLEM_YBUNDLEC_EXECUTABLE}
      -DDESCRIPTION=${description} -DSOURCEDIR=${ARG_SOURCEDIR} -DOUTPUT=${out}
      -DC_NAME=${c_name})
  add_custom_command(
    OUTPUT ${out}.c
    COMMAND ${compile} -P ${_YLEM_FUNCTIONS_DIR}/YlemCompileResources.cmake
    DEPENDS ${description} ${YLEM_YBUNDLEC_EXECUTABLE}
    DEPFILE ${out}.d
    COMMENT "Compiling the resources of ${ARG_NAME}"
    VERBATIM)
  add_custom_command(
    OUTPUT ${out}.h
    COMMAND ${compile} -DPART=header -P ${_YLEM_FUNCTIONS_DIR}/YlemCompileResources.cmake
    DEPENDS ${description} ${YLEM_YBUNDLEC_EXECUTABLE}
    COMMENT "Writing the resource header of ${ARG_NAME}"
    VERBATIM)
  target_sources(${target} PRIVATE ${out}.c ${out}.h)
  target_include_directories(${target} PRIVATE ${CMAKE_CURRENT_BINARY_DIR})
endfunction()

# ylem_add_marshallers(TARGET LIST PREFIX prefix [NAME name] [VALIST])
# Generates the marshallers of the signature list LIST into NAME.c and NAME.h in the
# current binary directory, named PREFIX_<signature>, and adds them to TARGET. NAME
# defaults to the list's name without extension; VALIST adds va_list marshallers.
function(ylem_add_marshallers target list)
  cmake_parse_arguments(ARG "VALIST" "PREFIX;NAME" "" ${ARGN})
  if(NOT ARG_PREFIX)
    message(FATAL_ERROR "ylem_add_marshallers: PREFIX is required")
  endif()
  get_filename_component(list ${list} ABSOLUTE)
  if(NOT ARG_NAME)
    get_filename_component(ARG_NAME ${list} NAME_WE)
  endif()
  set(out ${CMAKE_CURRENT_BINARY_DIR}/${ARG_NAME})
  set(options --prefix=${ARG_PREFIX})
  if(ARG_VALIST)
    list(APPEND options --valist-marshallers)
  endif()
  # ycallgen writes to standard output: a shell redirects it into a file that appears
  # only when complete; the header replaces the old one only when it differs.
  set(write "out=$1 && shift && \"$0\" \"$@\" > \"$out.tmp\" && mv \"$out.tmp\" \"$out\"")
  set(write_if_different
      "out=$1 && shift && \"$0\" \"$@\" > \"$out.tmp\" && (cmp -s \"$out.tmp\" \"$out\" && rm -f \"$out.tmp\" || mv \"$out.tmp\" \"$out\")")
  add_custom_command(
    OUTPUT ${out}.c
    COMMAND sh -c ${write} ${YLEM_YCALLGEN_EXECUTABLE} ${out}.c ${options} --body ${list}
    DEPENDS ${list} ${YLEM_YCALLGEN_EXECUTABLE}
    COMMENT "Generating the marshallers of ${ARG_NAME}"
    VERBATIM)
  add_custom_command(
    OUTPUT ${out}.h
    COMMAND sh -c ${write_if_different} ${YLEM_YCALLGEN_EXECUTABLE} ${out}.h ${options} --header
            ${list}
    DEPENDS ${list} ${YLEM_YCALLGEN_EXECUTABLE}
    COMMENT "Generating the marshaller header of ${ARG_NAME}"
    VERBATIM)
  target_sources(${target} PRIVATE ${out}.c ${out}.h)
  target_include_directories(${target} PRIVATE ${CMAKE_CURRENT_BINARY_DIR})
endfunction()

# ylem_add_schemas(TARGET SCHEMAS files... [NO_INSTALL] [COMPILE_INSTALLED])
# A target TARGET, built by default, that checks the schemas with yprefc --strict (a bad
# schema fails the build) and compiles them into the current binary directory's
# schemas/ (for running uninstalled: YPREFS_SCHEMA_DIR). Unless NO_INSTALL, the schema
# files are installed into YLEM_SCHEMA_INSTALL_DIR under the install prefix, and only
# they: the directory is shared by every application, so its compiled file belongs to
# no single one; a distribution compiles it once after each package change (the
# platform's runtime package does so by trigger). COMPILE_INSTALLED also compiles the
# directory at install time, for a private prefix that nothing else compiles.
function(ylem_add_schemas target)
  cmake_parse_arguments(ARG "NO_INSTALL;COMPILE_INSTALLED" "" "SCHEMAS" ${ARGN})
  set(dir ${CMAKE_CURRENT_BINARY_DIR}/schemas)
  set(copies "")
  foreach(schema ${ARG_SCHEMAS})
    get_filename_component(schema ${schema} ABSOLUTE)
    get_filename_component(name ${schema} NAME)
    add_custom_command(OUTPUT ${dir}/${name}
      COMMAND ${CMAKE_COMMAND} -E copy ${schema} ${dir}/${name}
      DEPENDS ${schema}
      VERBATIM)
    list(APPEND copies ${dir}/${name})
  endforeach()
  add_custom_command(OUTPUT ${dir}/yschemas.compiled
    COMMAND ${YLEM_YPREFC_EXECUTABLE} --strict ${dir}
    DEPENDS ${copies} ${YLEM_YPREFC_EXECUTABLE}
    COMMENT "Checking and compiling the schemas of ${target}"
    VERBATIM)
  add_custom_target(${target} ALL DEPENDS ${dir}/yschemas.compiled)
  if(NOT ARG_NO_INSTALL)
    install(FILES ${ARG_SCHEMAS} DESTINATION ${YLEM_SCHEMA_INSTALL_DIR})
  endif()
  if(NOT ARG_NO_INSTALL AND ARG_COMPILE_INSTALLED)
    install(CODE "execute_process(COMMAND \"${YLEM_YPREFC_EXECUTABLE}\"
      \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${YLEM_SCHEMA_INSTALL_DIR}\"
      RESULT_VARIABLE rc)
      if(NOT rc EQUAL 0)
        message(FATAL_ERROR \"yprefc failed on the installed schemas\")
      endif()")
  endif()
endfunction()
