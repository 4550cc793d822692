# The closure benchmark calls marshallers that ycallgen writes at build time.
if(YLEM_BENCH)
  set(_closure_gen ${CMAKE_BINARY_DIR}/generated/bench)
  file(MAKE_DIRECTORY ${_closure_gen})
  file(WRITE ${_closure_gen}/closure_bench.list "VOID:INT,INT\n")
  add_custom_command(
    OUTPUT ${_closure_gen}/closure_marshal.h ${_closure_gen}/closure_marshal.c
    COMMAND sh -c "\"$0\" --header --valist-marshallers --prefix=bench_marshal \"$1\" > \"$2\""
            $<TARGET_FILE:ycallgen> ${_closure_gen}/closure_bench.list ${_closure_gen}/closure_marshal.h
    COMMAND sh -c "\"$0\" --body --valist-marshallers --prefix=bench_marshal \"$1\" > \"$2\""
            $<TARGET_FILE:ycallgen> ${_closure_gen}/closure_bench.list ${_closure_gen}/closure_marshal.c
    DEPENDS ycallgen ${_closure_gen}/closure_bench.list
    VERBATIM)
  add_library(closure_bench_marshal STATIC ${_closure_gen}/closure_marshal.c)
  target_link_libraries(closure_bench_marshal PUBLIC yobject)
  target_include_directories(closure_bench_marshal PUBLIC ${_closure_gen})
  target_compile_options(closure_bench_marshal PRIVATE -Wno-unused-parameter)
  # The benchmark target itself is made after the fragments are read.
  cmake_language(DEFER CALL target_link_libraries bench_closure_bench PRIVATE closure_bench_marshal)
endif()
