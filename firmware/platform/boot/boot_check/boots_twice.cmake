cmake_minimum_required(VERSION 3.25)

# Boots the host image twice over one crash-region file: the first boot wipes
# persistent RAM (no build ID stored), the second re-uses it. Then once with
# the crash region in process memory (no file configured).
#   cmake -DIMAGE=<mcu_boot_image> -DWORK_DIR=<dir> -P boots_twice.cmake

file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}")
set(ram "${WORK_DIR}/persistent_ram.bin")

function(boot out)
  if(ARGN STREQUAL "IN_MEMORY")
    set(store --unset=VEK_PERSISTENT_RAM)
  else()
    set(store VEK_PERSISTENT_RAM=${ram})
  endif()
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env ${store} --unset=VEK_SIM_ROOT ${IMAGE}
    OUTPUT_VARIABLE output ERROR_VARIABLE output RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "boot failed (${result}):\n${output}")
  endif()
  set(${out} "${output}" PARENT_SCOPE)
endfunction()

# The lines must appear in this order.
function(expect_in_order output)
  set(from 0)
  foreach(line IN LISTS ARGN)
    string(SUBSTRING "${output}" ${from} -1 rest)
    string(FIND "${rest}" "${line}" at)
    if(at EQUAL -1)
      message(FATAL_ERROR "missing or out of order: '${line}' in:\n${output}")
    endif()
    math(EXPR from "${from} + ${at} + 1")
  endforeach()
endfunction()

function(expect_absent output line)
  string(FIND "${output}" "${line}" at)
  if(NOT at EQUAL -1)
    message(FATAL_ERROR "unexpected '${line}' in:\n${output}")
  endif()
endfunction()

boot(first)
expect_in_order("${first}"
  "PowerTempCompensation - new thresholds after power trims update: low - 20.00, high - 40.00"
  "Hardware Version: "
  "Software Version: "
  "Application Name: "
  "Persistent RAM will be erased as the previous software version (GNU Build ID) is unknown"
  "Wiped persistent RAM"
  "Static C++ Constructors Complete"
  "Boot check: OK")

boot(second)
expect_in_order("${second}"
  "Re-using persistent RAM"
  "Static C++ Constructors Complete"
  "Boot check: OK")
expect_absent("${second}" "Wiped persistent RAM")

boot(in_memory IN_MEMORY)
expect_in_order("${in_memory}"
  "Persistent RAM will be erased as the previous software version (GNU Build ID) is unknown"
  "Wiped persistent RAM"
  "Boot check: OK")
