# Runs xgettext over the library and program sources (script mode).
file(GLOB_RECURSE sources RELATIVE ${SOURCE_DIR}
     ${SOURCE_DIR}/lib/*.cpp ${SOURCE_DIR}/tools/*.cpp)
list(FILTER sources EXCLUDE REGEX "(_test|_fuzz|_bench|_testprog)\\.cpp$")
list(SORT sources)
execute_process(
  COMMAND ${XGETTEXT} --from-code=UTF-8 --language=C++ --keyword=_ --keyword=N_
          --keyword=C_:1c,2 --keyword=NC_:1c,2 --add-comments=Translators:
          --package-name=ylem --package-version=${VERSION}
          --output=po/ylem20.pot ${sources}
  WORKING_DIRECTORY ${SOURCE_DIR}
  RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "xgettext failed")
endif()
