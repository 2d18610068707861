# The MCU drivers on the vendor HAL: the status mapping every driver shares,
# pins and pin interrupts.
add_library(vek_apollo5_status status.cc)
target_include_directories(vek_apollo5_status PUBLIC ${PROJECT_SOURCE_DIR}/firmware/src)
target_link_libraries(vek_apollo5_status PUBLIC pw_status ambiq_hal)

add_library(vek_apollo5_gpio gpio.cc)
target_include_directories(vek_apollo5_gpio PUBLIC ${PROJECT_SOURCE_DIR}/firmware/src)
target_link_libraries(vek_apollo5_gpio
  PUBLIC vek_apollo5_status vek_hardware_common pw_digital_io pw_sync ambiq_hal cmsis_core
  PRIVATE pw_assert pw_log pw_interrupt)

vek_test(NAME vek_apollo5_gpio_test
  SRCS gpio_test.cc
  DEPS vek_apollo5_gpio palvine_bsp freertos_test_port pw_log hostsim
  LABELS korrima)
