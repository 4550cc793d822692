# cmake -DNM=nm -DOBJECTS=list -DABOVE=list -DHEADERS=h1;h2 -DVERSION=YLEM_2.0
#       -DOUTPUT=lib.map -P ylem_symbols.cmake
# Writes the version script of one shared library. Node VERSION: the functions and
# variables the public headers declare with Y_API (a declaration starting a line) that
# the library's objects (listed one a line in OBJECTS) define. Node <prefix>_PRIVATE_<n>:
# what the objects of the platform libraries above it (list ABOVE) use of its C++
# internals; nothing outside the platform's own libraries is meant to bind to it.
# Everything else is local.

function(read_list file out)
  file(STRINGS ${file} lines)
  list(FILTER lines EXCLUDE REGEX "^$")
  set(${out} ${lines} PARENT_SCOPE)
endfunction()

# Names of global symbols that nm reports for OBJS, defined (MODE "--defined-only") or
# undefined ("--undefined-only").
function(nm_names objs mode out)
  set(names "")
  if(objs)
    execute_process(COMMAND ${NM} -g -P ${mode} ${objs} OUTPUT_VARIABLE text
                    RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0)
      message(FATAL_ERROR "${NM} failed on the objects")
    endif()
    string(REPLACE "\n" ";" lines "${text}")
    foreach(line ${lines})
      if(line MATCHES "^([^ :]+) [A-Za-z] ")
        list(APPEND names ${CMAKE_MATCH_1})
      elseif(line MATCHES "^([^ :]+) U")
        list(APPEND names ${CMAKE_MATCH_1})
      endif()
    endforeach()
    list(REMOVE_DUPLICATES names)
  endif()
  set(${out} ${names} PARENT_SCOPE)
endfunction()

# The names the headers declare with Y_API.
set(public "")
foreach(header ${HEADERS})
  file(READ ${header} text)
  string(REGEX REPLACE "/\\*([^*]|\\*+[^*/])*\\*+/" "" text "${text}")
  # Up to the end of the declaration (the ';' itself would split the list).
  string(REGEX MATCHALL "\nY_API[^;]*" decls "\n${text}")
  foreach(decl ${decls})
    if(decl MATCHES "([A-Za-z_][A-Za-z0-9_]*)[ \t\n]*\\(")
      list(APPEND public ${CMAKE_MATCH_1})
    elseif(decl MATCHES "([A-Za-z_][A-Za-z0-9_]*)[ \t\n]*(\\[[^]]*\\])?[ \t\n]*$")
      list(APPEND public ${CMAKE_MATCH_1})
    endif()
  endforeach()
endforeach()

read_list(${OBJECTS} own)
read_list(${ABOVE} above)
nm_names("${own}" --defined-only defined)
nm_names("${above}" --undefined-only used_above)

foreach(name ${defined})
  set("defined:${name}" 1)
endforeach()
set(exported "")
foreach(name ${public})
  if(DEFINED "defined:${name}")
    list(APPEND exported ${name})
    set("exported:${name}" 1)
  endif()
endforeach()
set(private "")
foreach(name ${used_above})
  if(DEFINED "defined:${name}" AND NOT DEFINED "exported:${name}")
    list(APPEND private ${name})
  endif()
endforeach()
list(SORT exported)
list(SORT private)

string(REGEX REPLACE "^([A-Za-z]+)_(.*)$" "\\1_PRIVATE_\\2" private_version ${VERSION})
set(map "${VERSION} {\n")
if(exported)
  string(APPEND map "  global:\n")
endif()
foreach(name ${exported})
  string(APPEND map "    ${name};\n")
endforeach()
string(APPEND map "  local:\n    *;\n};\n")
if(private)
  string(APPEND map "\n${private_version} {\n  global:\n")
  foreach(name ${private})
    string(APPEND map "    ${name};\n")
  endforeach()
  string(APPEND map "} ${VERSION};\n")
endif()
file(WRITE ${OUTPUT} "${map}")
