# Writes the fall atom's record with the dump program and parses it in Python.
execute_process(COMMAND ${DUMP} ${OUT} RESULT_VARIABLE dump_result)
if(NOT dump_result EQUAL 0)
  message(FATAL_ERROR "atom dump failed: ${dump_result}")
endif()
execute_process(COMMAND ${PYTHON} ${PARSER} ${OUT} RESULT_VARIABLE parse_result)
if(NOT parse_result EQUAL 0)
  message(FATAL_ERROR "atom parse failed: ${parse_result}")
endif()
