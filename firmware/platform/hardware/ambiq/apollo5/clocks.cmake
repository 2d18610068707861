# The clocks on the MCU's timers, the power manager of its peripherals and its
# watchdog.

add_library(vek_apollo5_power_manager power_manager.cc)
target_include_directories(vek_apollo5_power_manager PUBLIC ${PROJECT_SOURCE_DIR}/firmware/platform)
target_link_libraries(vek_apollo5_power_manager
  PUBLIC pw_sync pw_status pw_result
  PRIVATE pw_assert)

# The steady clock and the steady timers' compare on the STIMER, and the
# high-resolution clock on TIMER0. Together with vek_chrono (the portable
# timers, which call this compare and are called by its interrupt).
add_library(vek_apollo5_clocks
  high_resolution_clock.cc
  steady_clock_internal.cc)
target_include_directories(vek_apollo5_clocks PUBLIC ${PROJECT_SOURCE_DIR}/firmware/platform)
target_link_libraries(vek_apollo5_clocks
  PUBLIC vek_chrono vek_apollo5_power_manager vek_hardware_cpu_armv8m ambiq_hal cmsis_core
  PRIVATE pw_assert pw_log)
if(VEK_HOST)
  target_link_libraries(vek_apollo5_clocks PRIVATE hostsim)
endif()

add_library(vek_apollo5_watchdog watchdog.cc)
target_include_directories(vek_apollo5_watchdog PUBLIC ${PROJECT_SOURCE_DIR}/firmware/platform)
target_link_libraries(vek_apollo5_watchdog PUBLIC ambiq_hal cmsis_core PRIVATE pw_assert)

vek_test(NAME vek_apollo5_clocks_test
  SRCS clocks_test.cc
  DEPS vek_apollo5_clocks vek_apollo5_watchdog ambiq_hal hostsim pw_log freertos
  LABELS boot)
