# cmake -DYBUNDLEC=program -DDESCRIPTION=file -DSOURCEDIR=dir -DOUTPUT=base [-DC_NAME=opt]
#       -P YlemCompileResources.cmake
# Writes BASE.c and BASE.h from the resource description, and BASE.d, the make-style
# dependency file of BASE.c: the description and every file it lists.
function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${err}")
  endif()
  set(out "${out}" PARENT_SCOPE)
endfunction()

run(${YBUNDLEC} --sourcedir=${SOURCEDIR} --generate-dependencies ${DESCRIPTION})
string(REPLACE "\n" ";" files "${out}")
set(deps "")
foreach(file ${DESCRIPTION} ${files})
  if(file STREQUAL "")
    continue()
  endif()
  # Make's escapes for the characters it treats specially in names.
  string(REPLACE "\\" "\\\\" file "${file}")
  string(REPLACE " " "\\ " file "${file}")
  string(REPLACE "#" "\\#" file "${file}")
  string(REPLACE "$" "$$" file "${file}")
  string(APPEND deps " \\\n  ${file}")
endforeach()

run(${YBUNDLEC} --sourcedir=${SOURCEDIR} ${C_NAME} --generate-source --target=${OUTPUT}.c
    ${DESCRIPTION})
run(${YBUNDLEC} --sourcedir=${SOURCEDIR} ${C_NAME} --generate-header --target=${OUTPUT}.h
    ${DESCRIPTION})
file(WRITE ${OUTPUT}.d "${OUTPUT}.c ${OUTPUT}.h:${deps}\n")
