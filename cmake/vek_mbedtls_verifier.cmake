# vek_mbedtls_verifier(<target>)
# The part of Mbed TLS that verifies ECDSA P-256 signatures over SHA-256, as
# a static library compiled from Debian's source package, for builds that
# cannot link OpenSSL (the MCU image, the 32-bit firmware tests) and for the
# host test of that verifier. Its configuration is the loader's
# (firmware/chre/loader/mbedtls/vek_mbedtls_config.h): no heap, a static
# buffer instead. The source is fetched once into build/_deps/mbedtls
# (outside git) by tools/mcu/fetch-mbedtls-source.sh, which
# tools/install-deps.sh also runs.
include_guard(GLOBAL)

function(vek_mbedtls_verifier target)
  set(fetch ${PROJECT_SOURCE_DIR}/tools/mcu/fetch-mbedtls-source.sh)
  execute_process(
    COMMAND bash ${fetch} ${PROJECT_SOURCE_DIR}/build/_deps/mbedtls
    OUTPUT_VARIABLE dir OUTPUT_STRIP_TRAILING_WHITESPACE
    RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0 OR NOT EXISTS ${dir}/library/ecdsa.c)
    message(FATAL_ERROR "Mbed TLS's source is missing: run tools/install-deps.sh")
  endif()
  set(sources "")
  foreach(f IN ITEMS asn1parse asn1write bignum constant_time ecdsa ecp ecp_curves
                     memory_buffer_alloc platform platform_util sha256)
    list(APPEND sources ${dir}/library/${f}.c)
  endforeach()
  add_library(${target} STATIC ${sources})
  set(config_dir ${PROJECT_SOURCE_DIR}/firmware/chre/loader/mbedtls)
  target_include_directories(${target} SYSTEM PUBLIC ${dir}/include ${config_dir})
  target_compile_definitions(${target} PUBLIC MBEDTLS_CONFIG_FILE="vek_mbedtls_config.h")
  # Debian's code as it is: its warnings are not the firmware's.
  target_compile_options(${target} PRIVATE -w)
endfunction()
