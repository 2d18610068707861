# vek_aidl_library(NAME <target> OUTPUT_NAME <file name> SRCS <.aidl files...>
#                  [FROZEN <file>] [API <folder>] [FLAGS vendor|plain]
#                  [IMPORTS <folders...>] [DEPS <libraries...>])
# The interface library of one package (aidl_generate.py over its .aidl
# files): headers under aidl/<package path>/ and their sources, made by the
# build in its own folder, compiled into a shared library that users link.
# FROZEN is the package's frozen-version file (its version, frozen or not);
# API the folder of its dumps (aidl_api beside the CMakeLists.txt by
# default): aidl_api/<package>/<version>/ of a frozen version, which the
# definitions must match and whose hash the interfaces report, and
# aidl_api/<package>/current/ of a version not yet frozen. The targets
# <target>_update_api and <target>_freeze_api rewrite the current dump and
# freeze the frozen file's version. IMPORTS are the .aidl folders of the packages whose types these
# use, DEPS the libraries of those packages (and any other the code needs).
# FLAGS: the driver flags of the proxies, the private vendor flag (the
# default) or none.
find_program(VEK_AIDL_PYTHON python3 PATHS /usr/bin NO_DEFAULT_PATH)
if(NOT VEK_AIDL_PYTHON)
  find_program(VEK_AIDL_PYTHON python3 REQUIRED)
endif()
set(VEK_AIDL_GENERATOR ${CMAKE_CURRENT_LIST_DIR}/aidl_generate.py)
set(VEK_AIDL_ROUND_TRIP ${CMAKE_CURRENT_LIST_DIR}/aidl_round_trip.py)

function(vek_aidl_library)
  cmake_parse_arguments(A "" "NAME;OUTPUT_NAME;FROZEN;API;FLAGS" "SRCS;IMPORTS;DEPS" ${ARGN})
  set(out ${CMAKE_CURRENT_BINARY_DIR}/aidl_gen)
  if(NOT A_API)
    set(A_API ${CMAKE_CURRENT_SOURCE_DIR}/aidl_api)
  endif()
  get_filename_component(api ${A_API} ABSOLUTE)
  set(dump_args --api ${api})
  set(inputs ${VEK_AIDL_GENERATOR} ${PROJECT_SOURCE_DIR}/tools/codegen/generated_file.py)
  # Every kept dump is an input: editing one reruns the check.
  file(GLOB_RECURSE dumps CONFIGURE_DEPENDS ${api}/*.aidl ${api}/.hash)
  list(APPEND inputs ${dumps})
  set(round_trip_args "")
  if(A_FROZEN)
    get_filename_component(frozen ${A_FROZEN} ABSOLUTE)
    list(APPEND dump_args --frozen ${frozen})
    list(APPEND round_trip_args --frozen ${frozen})
    list(APPEND inputs ${frozen})
  endif()
  set(args --out ${out})
  if(A_FLAGS)
    list(APPEND args --flags ${A_FLAGS})
  endif()
  foreach(dir IN LISTS A_IMPORTS)
    get_filename_component(dir ${dir} ABSOLUTE)
    list(APPEND dump_args --import ${dir})
    list(APPEND round_trip_args --import ${dir})
    file(GLOB imported CONFIGURE_DEPENDS ${dir}/*.aidl)
    list(APPEND inputs ${imported})
  endforeach()
  set(srcs "")
  foreach(src IN LISTS A_SRCS)
    get_filename_component(src ${src} ABSOLUTE)
    list(APPEND srcs ${src})
  endforeach()
  list(APPEND inputs ${srcs})
  list(APPEND args ${dump_args})
  # The files a run writes depend on the types declared: asked at configure
  # time, again whenever an input changes.
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${inputs})
  execute_process(
    COMMAND ${VEK_AIDL_PYTHON} ${VEK_AIDL_GENERATOR} ${args} --list ${srcs}
    OUTPUT_VARIABLE outputs ERROR_VARIABLE error RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${A_NAME}: ${error}")
  endif()
  string(STRIP "${outputs}" outputs)
  string(REPLACE "\n" ";" outputs "${outputs}")
  set(sources ${outputs})
  list(FILTER sources INCLUDE REGEX "\\.cpp$")
  # Unchanged files keep their times (the stamp records the run), so only
  # what changed recompiles.
  set(stamp ${out}/generated.stamp)
  add_custom_command(
    OUTPUT ${stamp}
    BYPRODUCTS ${outputs}
    COMMAND ${VEK_AIDL_PYTHON} ${VEK_AIDL_GENERATOR} ${args} ${srcs}
    COMMAND ${CMAKE_COMMAND} -E touch ${stamp}
    DEPENDS ${inputs}
    COMMENT "Interface code of ${A_NAME}"
    VERBATIM)
  add_library(${A_NAME} SHARED ${sources} ${stamp})
  set_target_properties(${A_NAME} PROPERTIES OUTPUT_NAME ${A_OUTPUT_NAME})
  target_include_directories(${A_NAME} PUBLIC ${out}/include)
  target_link_libraries(${A_NAME} PUBLIC binder_ndk aidl_support ${A_DEPS})
  # The definitions are the kept dump (of the frozen version, or the
  # current one) and the built code is what they make.
  add_test(NAME ${A_NAME}_aidl_check
    COMMAND ${VEK_AIDL_PYTHON} ${VEK_AIDL_GENERATOR} ${args} --check ${srcs})
  set_tests_properties(${A_NAME}_aidl_check PROPERTIES LABELS "aidl")
  # Every method through its proxy into a stub and back, with values of
  # every argument's type (aidl_round_trip.py).
  if(VEK_HOST)
    set(round_trip ${out}/round_trip/${A_NAME}_round_trip_test.cc)
    add_custom_command(
      OUTPUT ${round_trip}
      COMMAND ${VEK_AIDL_PYTHON} ${VEK_AIDL_ROUND_TRIP} --out ${round_trip} ${round_trip_args}
              ${srcs}
      DEPENDS ${inputs} ${VEK_AIDL_ROUND_TRIP}
      COMMENT "Round-trip test of ${A_NAME}"
      VERBATIM)
    vek_test(NAME ${A_NAME}_round_trip_test SRCS ${round_trip} DEPS ${A_NAME} binder_ndk
      LABELS aidl binder)
    target_include_directories(${A_NAME}_round_trip_test
      PRIVATE ${PROJECT_SOURCE_DIR}/tools/codegen/aidl/round_trip)
  endif()
  add_custom_target(${A_NAME}_update_api
    COMMAND ${VEK_AIDL_PYTHON} ${VEK_AIDL_GENERATOR} ${dump_args} --update-api ${srcs}
    COMMENT "Dump of the current definition of ${A_NAME}" VERBATIM)
  if(A_FROZEN)
    add_custom_target(${A_NAME}_freeze_api
      COMMAND ${VEK_AIDL_PYTHON} ${VEK_AIDL_GENERATOR} ${dump_args} --freeze ${srcs}
      COMMENT "Freezing the version of ${A_NAME}" VERBATIM)
  endif()
endfunction()
