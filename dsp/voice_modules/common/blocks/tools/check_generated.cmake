# Checks that a checked-in table is what its generator prints.
#   cmake -DPYTHON=<python3> -DGENERATOR=<script> -DEXPECTED=<file> -DOUT=<file> -P check_generated.cmake
get_filename_component(tools_dir ${GENERATOR} DIRECTORY)
execute_process(COMMAND ${PYTHON} ${GENERATOR} OUTPUT_FILE ${OUT} RESULT_VARIABLE rc
                WORKING_DIRECTORY ${tools_dir})
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${GENERATOR} failed (${rc})")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${OUT} ${EXPECTED} RESULT_VARIABLE differ)
if(NOT differ EQUAL 0)
  message(FATAL_ERROR "${EXPECTED} is not what ${GENERATOR} prints (see ${OUT}): print it again")
endif()
