# Checks one module shared object: its dynamic symbols are exactly its entry
# points and its build identification; its notes carry the build id and the
# library version note. Arguments: SO, NAME, PREFIXES (comma separated), NM,
# READELF.
execute_process(COMMAND ${NM} -D --defined-only ${SO} OUTPUT_VARIABLE symbols RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "nm failed on ${SO}")
endif()
string(REPLACE "," ";" prefixes "${PREFIXES}")
set(expected so_ver shared_lib_engineering_build_id shared_lib_ostrovan_build_id
             shared_lib_build_property trfw_build_property_ts_info)
list(GET prefixes 0 first)
list(APPEND expected ${first}_cb_func)
foreach(p IN LISTS prefixes)
  list(APPEND expected ${p}_get_static_properties ${p}_init)
endforeach()
string(REGEX MATCHALL "[^\n]+" lines "${symbols}")
set(found "")
foreach(line IN LISTS lines)
  string(REGEX REPLACE "^.* " "" name "${line}")
  if(NOT name MATCHES "^__odr_asan")  # sanitizer builds add these
    list(APPEND found ${name})
  endif()
endforeach()
list(SORT expected)
list(SORT found)
if(NOT found STREQUAL expected)
  message(FATAL_ERROR "${NAME}: exported ${found}, expected ${expected}")
endif()

execute_process(COMMAND ${READELF} -n -W ${SO} OUTPUT_VARIABLE notes RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "readelf failed on ${SO}")
endif()
string(REPLACE "." "\\." owner "lib.ver.1.0.0.${NAME}:1.0")
if(NOT notes MATCHES "NT_GNU_BUILD_ID" OR NOT notes MATCHES "\\.note\\.lib\\.ver" OR
   NOT notes MATCHES "${owner}")
  message(FATAL_ERROR "${NAME}: missing build notes:\n${notes}")
endif()
