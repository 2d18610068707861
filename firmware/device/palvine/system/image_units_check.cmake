# Checks which of the variant units an image links, by its symbols: the
# PAC1934 power monitor's driver, the debug UART reader and the TDK IMU
# driver each present exactly where the image's row of the variant matrix
# carries them (the host image's chip models are not the drivers and are
# not counted).
# The board's unit too: the second board's panel, chip list and charger
# models in the Corvath images only (the power-rail logger's class is linked with the
# other loggers everywhere: that the Corvath images do not construct it is
# the board logging test's).
# cmake -DIMAGE=<image> -DNM=<nm> -DBOARD=<hollin|corvath> -DPAC1934=<ON|OFF>
#       -DDEBUG_UART=<ON|OFF> -DTDK=<ON|OFF> -P image_units_check.cmake

execute_process(COMMAND ${NM} -C ${IMAGE} OUTPUT_VARIABLE symbols RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${NM} failed on ${IMAGE} (${result})")
endif()

function(check unit pattern expected)
  string(FIND "${symbols}" "${pattern}" at)
  if(expected AND at EQUAL -1)
    message(FATAL_ERROR "${IMAGE} should carry the ${unit} (no \"${pattern}\")")
  elseif(NOT expected AND NOT at EQUAL -1)
    message(FATAL_ERROR "${IMAGE} should not carry the ${unit} (\"${pattern}\" found)")
  endif()
endfunction()

check("PAC1934 driver" "vek::sensors::power_monitor::pac1934::" ${PAC1934})
check("debug UART reader" "vek::device::palvine::system::DebugUartReader::" ${DEBUG_UART})
check("TDK IMU driver" "vek::sensors::imu::tdk::" ${TDK})
if(BOARD STREQUAL "corvath")
  set(corvath ON)
  set(hollin OFF)
else()
  set(corvath OFF)
  set(hollin ON)
endif()
check("second board's panel" "vek::device::corvath::display::AMB133HA02Display::" ${corvath})
check("second board's chip list" "vek::device::corvath::system::GetDefaultWorkerDeviceMgrs" ${corvath})
check("first board's chip list" "vek::device::hollin::system::GetDefaultWorkerDeviceMgrs" ${hollin})
check("second board's charger models" "v3::xgb::corvath::" ${corvath})
message(STATUS
  "${IMAGE}: ${BOARD}, PAC1934 ${PAC1934}, debug UART reader ${DEBUG_UART}, TDK ${TDK}")
