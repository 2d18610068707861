# Checks a plug-in shared object: its defined dynamic symbols are exactly the
# names of the EXPECTED file (one a line, "#" comments). Arguments: SO,
# EXPECTED, NM.
execute_process(COMMAND ${NM} -D --defined-only ${SO} OUTPUT_VARIABLE symbols RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "nm failed on ${SO}")
endif()
file(STRINGS ${EXPECTED} expected REGEX "^[^#]")
string(REGEX MATCHALL "[^\n]+" lines "${symbols}")
set(found "")
foreach(line IN LISTS lines)
  string(REGEX REPLACE "^.* " "" name "${line}")
  # Sanitizer builds add their own symbols and (clang's function check) the
  # type information of function types, _ZTIF... and _ZTSF....
  if(NOT name MATCHES "^(__odr_asan|__asan|__ubsan|__sanitizer|_ZTIF|_ZTSF|_init$|_fini$)")
    list(APPEND found ${name})
  endif()
endforeach()
list(SORT expected)
list(SORT found)
if(NOT found STREQUAL expected)
  message(FATAL_ERROR "${SO}: exported ${found}, expected ${expected}")
endif()
