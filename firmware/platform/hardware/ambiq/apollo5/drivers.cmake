# The MCU drivers on the vendor HAL: the status mapping every driver shares,
# pins and pin interrupts.
add_library(vek_apollo5_status status.cc)
target_include_directories(vek_apollo5_status PUBLIC ${PROJECT_SOURCE_DIR}/firmware/platform)
target_link_libraries(vek_apollo5_status PUBLIC pw_status ambiq_hal)

add_library(vek_apollo5_gpio gpio.cc)
target_include_directories(vek_apollo5_gpio PUBLIC ${PROJECT_SOURCE_DIR}/firmware/platform)
target_link_libraries(vek_apollo5_gpio
  PUBLIC vek_apollo5_status vek_hardware_common pw_digital_io pw_sync ambiq_hal cmsis_core
  PRIVATE pw_assert pw_log pw_interrupt)

vek_test(NAME vek_apollo5_gpio_test
  SRCS gpio_test.cc
  DEPS vek_apollo5_gpio freertos_test_port pw_log hostsim
  LABELS korrima)

# The SPI responder transport of the link to the application processor.
add_library(vek_apollo5_korrima_transport korrima_spi_transport.cc)
target_include_directories(vek_apollo5_korrima_transport PUBLIC ${PROJECT_SOURCE_DIR}/firmware/platform)
target_link_libraries(vek_apollo5_korrima_transport
  PUBLIC vek_apollo5_power_manager korrima pw_sync ambiq_hal cmsis_core
  PRIVATE pw_assert pw_interrupt)
if(VEK_HOST)
  target_link_libraries(vek_apollo5_korrima_transport PRIVATE hostsim)
endif()

# CRC-32 on the CRC engine.
add_library(vek_apollo5_crc32 crc32.cc)
target_include_directories(vek_apollo5_crc32 PUBLIC ${PROJECT_SOURCE_DIR}/firmware/platform)
target_link_libraries(vek_apollo5_crc32 PUBLIC ambiq_hal PRIVATE pw_sync pw_assert)
if(VEK_HOST)
  find_package(ZLIB REQUIRED)
endif()
vek_test(NAME vek_apollo5_crc32_test
  SRCS crc32_test.cc
  DEPS vek_apollo5_crc32 ambiq_hal ZLIB::ZLIB freertos_test_port pw_log
  LABELS korrima)
vek_test(NAME vek_apollo5_korrima_transport_test
  SRCS korrima_spi_transport_test.cc
  DEPS vek_apollo5_korrima_transport ambiq_hal hostsim freertos_test_port pw_log
  LABELS korrima)

# CPU frequency scaling.
add_library(vek_apollo5_cpu_dvfs cpu_dvfs.cc)
target_include_directories(vek_apollo5_cpu_dvfs PUBLIC ${PROJECT_SOURCE_DIR}/firmware/platform)
target_link_libraries(vek_apollo5_cpu_dvfs
  PUBLIC pw_sync
  PRIVATE ambiq_hal pw_assert pw_metric vek_chrono)
vek_test(NAME vek_apollo5_power_test
  SRCS power_test.cc
  DEPS vek_apollo5_cpu_dvfs vek_apollo5_power_manager vek_apollo5_clocks vek_chrono ambiq_hal
       hostsim pw_metric freertos_test_port pw_log
  LABELS korrima)

# The ADC, the hardware-seeded random generator and the cache rules of DMA
# buffers.
add_library(vek_apollo5_adc adc.cc)
target_include_directories(vek_apollo5_adc PUBLIC ${PROJECT_SOURCE_DIR}/firmware/platform)
target_link_libraries(vek_apollo5_adc PUBLIC vek_apollo5_status pw_span pw_status pw_sync ambiq_hal)

add_library(vek_apollo5_random_generator random_generator.cc)
target_include_directories(vek_apollo5_random_generator PUBLIC ${PROJECT_SOURCE_DIR}/firmware/platform)
target_link_libraries(vek_apollo5_random_generator
  PUBLIC vek_hardware_random pw_span pw_sync ambiq_hal
  PRIVATE pw_log)

add_library(vek_apollo5_dma_memory dma_memory.cc)
target_include_directories(vek_apollo5_dma_memory PUBLIC ${PROJECT_SOURCE_DIR}/firmware/platform)
target_link_libraries(vek_apollo5_dma_memory
  PUBLIC pw_span
  PRIVATE vek_hardware_ambiq_apollo5 ambiq_hal pw_assert)

vek_test(NAME vek_apollo5_small_drivers_test
  SRCS adc_test.cc random_generator_test.cc dma_memory_test.cc
  DEPS vek_apollo5_adc vek_apollo5_random_generator vek_apollo5_dma_memory ambiq_hal
       freertos_test_port pw_log hostsim
  LABELS mcu_drivers)

# UARTs: the blocking driver (Pigweed's UART) and the completion-driven one
# (the firmware's UART interface), with the four UART vectors.
add_library(vek_apollo5_uart uart_blocking.cc uart_non_blocking.cc uart_vectors.cc)
target_include_directories(vek_apollo5_uart PUBLIC ${PROJECT_SOURCE_DIR}/firmware/platform)
target_link_libraries(vek_apollo5_uart
  PUBLIC vek_apollo5_power_manager vek_apollo5_status vek_apollo5_dma_memory vek_hardware_uart
         pw_uart pw_sync ambiq_hal
  PRIVATE cmsis_core freertos pw_assert pw_log)
if(VEK_HOST)
  target_link_libraries(vek_apollo5_uart PRIVATE hostsim)
endif()
vek_test(NAME vek_apollo5_uart_test
  SRCS uart_test.cc
  DEPS vek_apollo5_uart ambiq_hal hostsim freertos_test_port pw_log
  LABELS mcu_drivers)

# The IOM bus controllers with their I2C and SPI initiators and SPI chip
# selects.
add_library(vek_apollo5_iom iom.cc)
target_include_directories(vek_apollo5_iom PUBLIC ${PROJECT_SOURCE_DIR}/firmware/platform)
target_link_libraries(vek_apollo5_iom
  PUBLIC vek_apollo5_power_manager vek_apollo5_gpio vek_apollo5_status pw_i2c pw_spi pw_sync
         ambiq_hal
  PRIVATE cmsis_core freertos pw_assert pw_log)
if(VEK_HOST)
  target_link_libraries(vek_apollo5_iom PRIVATE hostsim)
endif()
vek_test(NAME vek_apollo5_iom_test
  SRCS iom_test.cc
  DEPS vek_apollo5_iom ambiq_hal hostsim freertos_test_port pw_log
  LABELS mcu_drivers)
# --- MSPI, PSRAM, MRAM, the provisioning store and INFO1 ---

# The MSPI controller and its devices.
add_library(vek_apollo5_mspi mspi.cc)
target_include_directories(vek_apollo5_mspi PUBLIC ${PROJECT_SOURCE_DIR}/firmware/platform)
target_link_libraries(vek_apollo5_mspi
  PUBLIC vek_apollo5_power_manager vek_hardware_cpu pw_sync pw_status ambiq_hal
  PRIVATE vek_hardware_ambiq_apollo5 vek_hardware_cpu_armv8m vek_apollo5_status
          cmsis_core pw_log)

# MRAM as flash memory, the provisioning store on it, and INFO1 words.
add_library(vek_apollo5_mram mram.cc provision.cc info1.cc)
target_include_directories(vek_apollo5_mram PUBLIC ${PROJECT_SOURCE_DIR}/firmware/platform)
target_link_libraries(vek_apollo5_mram
  PUBLIC pw_kvs pw_sync pw_result pw_status
  PRIVATE vek_hardware_ambiq_apollo5 vek_apollo5_status ambiq_hal pw_assert)

# The W956D PSRAM and the board's PSRAM device (start-up's PSRAM enable).
add_library(vek_apollo5_psram psram.cc psram_w956d.cc)
target_include_directories(vek_apollo5_psram PUBLIC ${PROJECT_SOURCE_DIR}/firmware/platform)
target_link_libraries(vek_apollo5_psram
  PUBLIC vek_apollo5_mspi vek_apollo5_mram
  PRIVATE vek_hardware_cpu_armv8m ambiq_hal pw_assert pw_log)

vek_test(NAME vek_apollo5_psram_test
  SRCS psram_test.cc
  DEPS vek_apollo5_psram vek_hardware_ambiq_apollo5 vek_hardware_cpu_armv8m ambiq_hal hostsim
       freertos_test_port pw_log
  LABELS mcu_drivers)
vek_test(NAME vek_apollo5_mram_test
  SRCS mram_test.cc
  DEPS vek_apollo5_mram vek_hardware_ambiq_apollo5 ambiq_hal hostsim freertos_test_port pw_log
  LABELS mcu_drivers)

# The provisioning store on arbitrary MRAM content.
vek_fuzz(NAME apollo5_provision_fuzz
  SRCS provision_fuzz.cc
  DEPS vek_apollo5_mram vek_hardware_ambiq_apollo5 ambiq_hal freertos_test_port pw_log
  CORPUS ${CMAKE_CURRENT_SOURCE_DIR}/provision_corpus
  LABELS mcu_drivers)
if(VEK_HOST)
  # Writes the target's seeds (see the program's header).
  add_executable(apollo5_provision_fuzz_seeds provision_fuzz_seeds.cc)
  target_link_libraries(apollo5_provision_fuzz_seeds PRIVATE fuzz_seed_writer)
  target_link_libraries(apollo5_provision_fuzz_seeds PRIVATE vek_apollo5_mram pw_kvs)
endif()
