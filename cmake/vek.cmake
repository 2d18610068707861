# Build helpers shared by every directory of the tree.
include_guard(GLOBAL)

set(VEK_HOST OFF)
set(VEK_MCU OFF)
set(VEK_DSP32 OFF)
set(VEK_FW32 OFF)
if(VEK_TARGET STREQUAL "host")
  set(VEK_HOST ON)
elseif(VEK_TARGET STREQUAL "fw32")
  # A host build (VEK_HOST) of the firmware and its platform stand-ins only,
  # compiled as 32-bit code (toolchain cmake/toolchains/host-i386.cmake).
  set(VEK_HOST ON)
  set(VEK_FW32 ON)
elseif(VEK_TARGET STREQUAL "mcu")
  set(VEK_MCU ON)
elseif(VEK_TARGET STREQUAL "dsp32")
  set(VEK_DSP32 ON)
else()
  message(FATAL_ERROR "VEK_TARGET must be host, fw32, mcu or dsp32, not '${VEK_TARGET}'")
endif()

find_program(VEK_CCACHE ccache)
if(VEK_CCACHE)
  set(CMAKE_C_COMPILER_LAUNCHER ${VEK_CCACHE})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${VEK_CCACHE})
endif()

add_compile_options(-Wall -Wextra -Wno-unused-parameter
                    $<$<COMPILE_LANGUAGE:CXX>:-Wno-missing-field-initializers>)
if(VEK_WERROR)
  add_compile_options(-Werror)
endif()

# Debug information is kept compressed (zlib) in objects and programs: the
# sanitizer build's test programs carry most of the tree's bytes, over 20 GB
# uncompressed. The debuggers and the sanitizers' symbolizers read it as is.
if(NOT VEK_MCU)
  add_compile_options(-gz)
  add_link_options(-gz)
endif()

# Line tables only (-g1): enough for the sanitizers' and crash reports' file
# and line, about a quarter less compile time than full debug information.
# The test script builds this way; a developer's build keeps full -g.
option(VEK_LINE_DEBUG_INFO "Debug information as line tables only (-g1)" OFF)
if(VEK_LINE_DEBUG_INFO AND NOT VEK_MCU)
  add_compile_options(-g1)
endif()

# Builds that allow destructive diagnostics: the debug shell's destructive
# commands, fault injection and the offload peer's crash requests. On for the
# host builds and their tests, off for the MCU product build.
option(VEK_SHELL_DIAGNOSTICS "Build destructive diagnostics (shell commands, fault injection, offload crash requests)" ${VEK_HOST})

if(VEK_FW32 AND NOT CMAKE_SIZEOF_VOID_P EQUAL 4)
  message(FATAL_ERROR "VEK_TARGET fw32 needs the 32-bit toolchain (use the fw32 preset)")
endif()
if(VEK_HOST)
  add_compile_definitions(VEK_HOST=1)
elseif(VEK_MCU)
  add_compile_definitions(VEK_MCU=1)
elseif(VEK_DSP32)
  add_compile_definitions(VEK_DSP32=1)
  add_compile_options(-m32)
  add_link_options(-m32)
endif()

if(VEK_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer
                      -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
  # Position-dependent test programs: a position-independent one carries a
  # dynamic relocation for every pointer in the sanitizers' global tables,
  # about a third of each program's bytes.
  add_link_options($<$<STREQUAL:$<TARGET_PROPERTY:TYPE>,EXECUTABLE>:-no-pie>)
endif()

if(VEK_TSAN)
  if(VEK_SANITIZE OR VEK_FUZZ)
    message(FATAL_ERROR "VEK_TSAN cannot be combined with VEK_SANITIZE or VEK_FUZZ")
  endif()
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()

# The fuzzing build instruments every library for coverage as well as for
# the sanitizers, so a fuzz target sees (and checks) the code it reaches, not
# only its own harness. Only the fuzz targets link libFuzzer's driver.
if(VEK_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "VEK_FUZZ needs clang (use the fuzz preset)")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer
                      -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

# Adds every listed directory that has a CMakeLists.txt (so a top-level
# folder may exist before its first module does).
function(vek_add_subdirectories)
  foreach(dir IN LISTS ARGN)
    if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/CMakeLists.txt)
      add_subdirectory(${dir})
    endif()
  endforeach()
endfunction()

# Adds every immediate subdirectory that has a CMakeLists.txt, in name order.
function(vek_add_all_subdirectories)
  # CONFIGURE_DEPENDS: a new module folder re-runs the configuration.
  file(GLOB children LIST_DIRECTORIES true CONFIGURE_DEPENDS RELATIVE ${CMAKE_CURRENT_SOURCE_DIR}
       ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT children)
  foreach(child IN LISTS children)
    if(IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/${child}
       AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${child}/CMakeLists.txt)
      add_subdirectory(${child})
    endif()
  endforeach()
endfunction()

# vek_test(NAME <name> SRCS <files...> DEPS <targets...> LABELS <labels...> [SERIAL]
#          [LAUNCHER <command...>])
# A GoogleTest binary registered with ctest, one ctest test per test case.
# LAUNCHER runs the binary (listing and every case) under a command, for
# example `unshare -Urn` for a fresh network namespace per case.
# SERIAL marks cases that run processes on a wall-speed clock, which a loaded
# machine would starve: each takes one of the "e2e" slots of ctest's
# resource pool (four in cmake/ctest-resources.json for a ctest run by hand;
# tools/test.sh gives one for every two cores), and their cost is their
# time-out, so the longest start first, beside the unit tests, rather than
# after all of them. They mostly wait on that clock (about a third of a core
# each); the test script leaves them cores to spare. Does nothing outside the
# host and dsp32 builds.
function(vek_test)
  cmake_parse_arguments(T "SERIAL" "NAME;TIMEOUT" "SRCS;DEPS;LABELS;LAUNCHER" ${ARGN})
  if(NOT (VEK_HOST OR VEK_DSP32))
    return()
  endif()
  include(GoogleTest)
  add_executable(${T_NAME} ${T_SRCS})
  target_link_libraries(${T_NAME} PRIVATE ${T_DEPS} GTest::gmock GTest::gtest_main)
  if(T_LAUNCHER)
    set_target_properties(${T_NAME} PROPERTIES CROSSCOMPILING_EMULATOR "${T_LAUNCHER}")
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  set(serial "")
  if(T_SERIAL)
    set(serial RESOURCE_GROUPS e2e:1 COST ${T_TIMEOUT})
  endif()
  gtest_discover_tests(${T_NAME}
    DISCOVERY_MODE PRE_TEST
    TEST_LIST ${T_NAME}_TESTS
    PROPERTIES TIMEOUT ${T_TIMEOUT} ${serial})
  # Labels are set after discovery: a list does not survive the discovery
  # step's argument passing.
  set(labels_file ${CMAKE_CURRENT_BINARY_DIR}/${T_NAME}_labels.cmake)
  file(WRITE ${labels_file}
    "foreach(t IN LISTS ${T_NAME}_TESTS)\n"
    "  set_tests_properties(\"\${t}\" PROPERTIES LABELS \"${T_LABELS}\")\n"
    "endforeach()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${labels_file})
endfunction()

# vek_fuzz(NAME <name> SRCS <files...> DEPS <targets...> CORPUS <dir> LABELS <labels...>)
# A fuzz target defining LLVMFuzzerTestOneInput. Every build also builds it
# against a replay driver that ctest runs over its corpus (and a set of
# generated inputs) as a regression test. The fuzzing build (VEK_FUZZ) also
# links it with libFuzzer as <name>, part of the `vek_fuzzers` target and
# listed with its corpus in the build's fuzz manifest.
function(vek_fuzz)
  cmake_parse_arguments(F "" "NAME;CORPUS" "SRCS;DEPS;LABELS" ${ARGN})
  if(NOT (VEK_HOST OR VEK_DSP32))
    return()
  endif()
  add_executable(${F_NAME}_replay ${F_SRCS} ${PROJECT_SOURCE_DIR}/tools/fuzz/replay_main.cc)
  target_link_libraries(${F_NAME}_replay PRIVATE ${F_DEPS})
  set(corpus_arg "")
  if(F_CORPUS)
    set(corpus_arg ${F_CORPUS})
  endif()
  add_test(NAME ${F_NAME}_replay COMMAND ${F_NAME}_replay ${corpus_arg})
  set_tests_properties(${F_NAME}_replay PROPERTIES LABELS "fuzz;${F_LABELS}" TIMEOUT 300)
  if(VEK_FUZZ)
    add_executable(${F_NAME} ${F_SRCS})
    target_link_options(${F_NAME} PRIVATE -fsanitize=fuzzer)
    target_link_libraries(${F_NAME} PRIVATE ${F_DEPS})
    if(NOT TARGET vek_fuzzers)
      add_custom_target(vek_fuzzers)
    endif()
    add_dependencies(vek_fuzzers ${F_NAME})
    set_property(GLOBAL APPEND PROPERTY VEK_FUZZ_MANIFEST
                 "${F_NAME}\t$<TARGET_FILE:${F_NAME}>\t${F_CORPUS}")
  endif()
endfunction()

# Writes <build>/fuzz-targets.tsv: one line per fuzz target, "name<TAB>binary
# <TAB>seed corpus directory" (empty when the target has none).
function(vek_write_fuzz_manifest)
  if(NOT VEK_FUZZ)
    return()
  endif()
  get_property(lines GLOBAL PROPERTY VEK_FUZZ_MANIFEST)
  list(JOIN lines "\n" content)
  file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/fuzz-targets.tsv CONTENT "${content}\n")
endfunction()

# vek_bench(NAME <name> SRCS <files...> DEPS <targets...>)
function(vek_bench)
  cmake_parse_arguments(B "" "NAME" "SRCS;DEPS" ${ARGN})
  if(NOT (VEK_HOST OR VEK_DSP32) OR NOT TARGET benchmark::benchmark)
    return()
  endif()
  add_executable(${B_NAME} ${B_SRCS})
  target_include_directories(${B_NAME} PRIVATE ${PROJECT_SOURCE_DIR}/bench/include)
  target_link_libraries(${B_NAME} PRIVATE ${B_DEPS} benchmark::benchmark)
endfunction()
