# Boots the host image twice over one simulation root and checks the start-up
# log: the banner and version, the PSRAM bring-up with the simulated part's
# variant and factory calibration, the static constructors, the PMIC's
# regulator, the panel, touch and side button brought up, and persistent RAM
# wiped on the first boot and kept on the second; and, in their order, the
# board's and the init task's steps with the tasks they create, and the
# start-up events on the UART.
# The image's row of the variant matrix: its revision (TARGET_HW) and
# whether it carries the debug UART reader (DEBUG_UART).
# cmake -DIMAGE=<mcu_firmware> -DROOT=<folder> -DTARGET_HW=<nff1|p1|evt1>
#       -DDEBUG_UART=<ON|OFF> -P image_boot_test.cmake

file(REMOVE_RECURSE ${ROOT})
file(MAKE_DIRECTORY ${ROOT})

function(boot out_var)
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env VEK_SIM_ROOT=${ROOT} VEK_SIM_EXIT_WHEN_IDLE=1 ${IMAGE}
    OUTPUT_VARIABLE output ERROR_VARIABLE errors RESULT_VARIABLE result TIMEOUT 60)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "the image exited with ${result}:\n${output}\n${errors}")
  endif()
  set(${out_var} "${output}" PARENT_SCOPE)
endfunction()

function(expect output text)
  string(FIND "${output}" "${text}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "missing \"${text}\" in:\n${output}")
  endif()
endfunction()

# Each text after the one before it.
function(expect_in_order output)
  set(rest "${output}")
  set(previous "the start")
  foreach(text IN LISTS ARGN)
    string(FIND "${rest}" "${text}" at)
    if(at EQUAL -1)
      message(FATAL_ERROR "no \"${text}\" after \"${previous}\" in:\n${output}")
    endif()
    string(LENGTH "${text}" length)
    math(EXPR next "${at} + ${length}")
    string(SUBSTRING "${rest}" ${next} -1 rest)
    set(previous "${text}")
  endforeach()
endfunction()

function(expect_not output text)
  string(FIND "${output}" "${text}" at)
  if(NOT at EQUAL -1)
    message(FATAL_ERROR "unexpected \"${text}\" in:\n${output}")
  endif()
endfunction()

if(DEBUG_UART)
  set(debug_uart_task "Task created: debug_uart_read (priority 2)")
else()
  set(debug_uart_task)
endif()

boot(first)
foreach(line
    "Hardware Version: ${TARGET_HW}\n"
    "Software Version: "
    "Application Name: diagnostic\n"
    "PSRAM Vendor ID = 06"
    "PSRAM Detected Octal-SPI Variant"
    "Apply PSRAM Calibration: txdelay=5, rxdelay=12"
    "Persistent RAM will be erased as the previous software version (GNU Build ID) is unknown"
    "Wiped persistent RAM"
    "PMIC: LDO26 3304 mV mode 4 on, sleep clock 3 on"
    "DSI Ambiq Host Init"
    "Display: OK, mode OFF"
    "Touch: OK (firmware OK), RSB: OK")
  expect("${first}" "${line}")
endforeach()
# The log: main starts the init task; the board's PostSchedulerInit enables
# the DSP link and reads the chip's revision; the init task brings up the
# sensor framework, starts the shell, the link to the application processor,
# the log thread, the dispatchers and the debug UART's reader, and last the
# DSP sensor proxy.
expect_in_order("${first}"
    "Static C++ Constructors Complete"
    "Task created: init_task (priority 2)"
    "Task created: adsp (priority 8)"
    "ADSP Ready"
    "Chip Rev: Major "
    "In InitTask"
    "Task created: rpc (priority 3)"
    "Task created: korrima_main_task (priority 8)"
    "Task created: korrima_proxy (priority 7)"
    "Task created: ap_log (priority 4)"
    "Task created: ap_service_task (priority 7)"
    "Task created: audio_task (priority 8)"
    "Task created: Pmic (priority 2)"
    "Task created: render_task (priority 2)"
    "Task created: display_task (priority 2)"
    "Task created: service_task (priority 2)"
    "Task created: rsb_touch_task (priority 8)"
    ${debug_uart_task}
    "Task created: Sensor Proxy (priority 1)")
if(NOT DEBUG_UART)
  expect_not("${first}" "Task created: debug_uart_read")
endif()
# The UART: the board's start-up events.
expect_in_order("${first}"
    "{\"type\": \"event\", \"name\": \"BOOT\"}"
    "{\"type\": \"event\", \"name\": \"PostSchedulerInit\"}")
expect_not("${first}" "Re-using persistent RAM")

boot(second)
expect("${second}" "Re-using persistent RAM")
expect_not("${second}" "Wiped persistent RAM")
message(STATUS "both boots as expected")
