# vek_nanopb_runtime(<target>)
# nanopb's C runtime as a static library, compiled from Debian's source
# package of the installed libnanopb-dev's version, for builds that cannot
# link Debian's binary library (the MCU image, the 32-bit firmware tests).
# The source is fetched once into build/_deps/nanopb (outside git) by
# tools/mcu/fetch-nanopb-source.sh, which tools/install-deps.sh also runs.
include_guard(GLOBAL)

function(vek_nanopb_runtime target)
  set(fetch ${PROJECT_SOURCE_DIR}/tools/mcu/fetch-nanopb-source.sh)
  execute_process(
    COMMAND bash ${fetch} ${PROJECT_SOURCE_DIR}/build/_deps/nanopb
    OUTPUT_VARIABLE dir OUTPUT_STRIP_TRAILING_WHITESPACE
    RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0 OR NOT EXISTS ${dir}/pb_encode.c)
    message(FATAL_ERROR "nanopb's runtime source is missing: run tools/install-deps.sh")
  endif()
  add_library(${target} STATIC ${dir}/pb_common.c ${dir}/pb_encode.c ${dir}/pb_decode.c)
  target_include_directories(${target} SYSTEM PUBLIC ${dir})
  # Debian's code as it is: its warnings are not the firmware's.
  target_compile_options(${target} PRIVATE -w)
endfunction()
