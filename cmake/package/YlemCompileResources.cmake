# cmake -DYBUNDLEC=program -DDESCRIPTION=file -DSOURCEDIR=dir -DOUTPUT=base [-DC_NAME=opt]
#       [-DPART=header] -P YlemCompileResources.cmake
# Writes BASE.c from the resource description, and BASE.d, the make-style dependency
# file of BASE.c: the description and every file it lists. With PART=header it writes
# BASE.h instead, and only when its contents change, so that what includes it is not
# compiled again for nothing.
function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${err}")
  endif()
  set(out "${out}" PARENT_SCOPE)
endfunction()

if(PART STREQUAL "header")
  run(${YBUNDLEC} --sourcedir=${SOURCEDIR} ${C_NAME} --generate-header --target=${OUTPUT}.h.new
      ${DESCRIPTION})
  file(COPY_FILE ${OUTPUT}.h.new ${OUTPUT}.h ONLY_IF_DIFFERENT)
  file(REMOVE ${OUTPUT}.h.new)
  return()
endif()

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
file(WRITE ${OUTPUT}.d "${OUTPUT}.c ${OUTPUT}.h:${deps}\n")
