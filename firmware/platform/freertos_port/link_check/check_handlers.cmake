cmake_minimum_required(VERSION 3.25)

# Checks that the port's handlers replaced the vector table's default ones.
#   cmake -DELF=<image> -DNM=<nm> -P check_handlers.cmake

execute_process(COMMAND ${NM} ${ELF} OUTPUT_VARIABLE symbols RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${NM} failed on ${ELF}")
endif()

function(address_of name out)
  if(symbols MATCHES "([0-9a-f]+) [TtWw] ${name}\n")
    set(${out} ${CMAKE_MATCH_1} PARENT_SCOPE)
  else()
    message(FATAL_ERROR "${ELF}: no symbol ${name}")
  endif()
endfunction()

address_of(default_isr default)
foreach(handler SVC_Handler PendSV_Handler am_stimer_cmpr_isr am_stimerof_isr am_timer0_isr)
  address_of(${handler} address)
  if(address STREQUAL default)
    message(FATAL_ERROR "${ELF}: ${handler} is still the default handler")
  endif()
endforeach()
