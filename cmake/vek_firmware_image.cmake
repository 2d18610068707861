# vek_firmware_image(<target> [PLATFORM_SYMBOLS <list>] [SIZE_REPORT]
#                   [SIZE_BASE <image target>])
# Makes an executable a firmware image: links start-up (vek_boot: reset
# handler, vector table, SystemInit, the ordered static-construction hooks)
# and the token database's first entry, and asks the linker for a GNU build
# ID. On the host it checks that every token entry lies in the token
# database. On the MCU it also links with the
# image's linker script and its extra sections (manifests, bootloader stage
# images with their load-address notes) and checks the layout after linking.
# The targets it uses are defined in firmware/platform/boot.
# On the MCU, PLATFORM_SYMBOLS names the list of the platform kits' symbols
# the image may leave undefined (the kits are not on this machine): the link
# leaves undefined symbols to tools/mcu/check_unresolved.py, which fails on
# any other. SIZE_REPORT writes <image>.size.txt (used and free bytes per
# memory region, the budget by subsystem, the largest symbols of each) and
# fails on a full region; with PLATFORM_SYMBOLS it counts the reserves of
# the kits not linked (tools/mcu/kit_reserves.txt) and fails on a region
# with less than 10 % free after them. SIZE_BASE adds each region's
# difference from another image (a variant's from the base build's).
include_guard(GLOBAL)

function(vek_firmware_image target)
  cmake_parse_arguments(I "SIZE_REPORT" "PLATFORM_SYMBOLS;SIZE_BASE" "" ${ARGN})
  target_link_libraries(${target} PRIVATE vek_boot pw_tokenizer_database_header)
  target_link_options(${target} PRIVATE -Wl,--build-id=sha1)
  if(NOT VEK_MCU)
    # The host image's token database must hold every entry too: readers
    # (mcu_supervisord among them) take it from this program.
    add_custom_command(TARGET ${target} POST_BUILD
      COMMAND ${CMAKE_COMMAND} -DELF=$<TARGET_FILE:${target}> -DREADELF=${CMAKE_READELF}
              -P ${PROJECT_SOURCE_DIR}/firmware/platform/boot/image/check_token_entries.cmake
      COMMENT "Checking the token database of ${target}"
      VERBATIM)
    return()
  endif()
  target_link_libraries(${target} PRIVATE vek_image_sections)
  add_dependencies(${target} vek_firmware_image_ld)
  get_target_property(ld_script vek_firmware_image_ld VEK_LINKER_SCRIPT)
  target_link_options(${target} PRIVATE
    -T${ld_script} -nostartfiles -Wl,-u,_printf_float -Wl,-Map=$<TARGET_FILE:${target}>.map)
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${ld_script})
  get_target_property(manifest vek_firmware_manifest VEK_MANIFEST_FILE)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND}
      -DELF=$<TARGET_FILE:${target}>
      -DREADELF=${VEK_ARM_READELF}
      -DOBJCOPY=${CMAKE_OBJCOPY}
      -DNM=${VEK_ARM_NM}
      -DMANIFEST=${manifest}
      -P ${PROJECT_SOURCE_DIR}/firmware/platform/boot/image/check_image.cmake
    COMMENT "Checking the layout of ${target}"
    VERBATIM)
  if(I_PLATFORM_SYMBOLS)
    find_package(Python3 REQUIRED COMPONENTS Interpreter)
    # --gc-sections keeps the undefined symbols in the image for the check.
    target_link_options(${target} PRIVATE -Wl,--gc-sections -Wl,--unresolved-symbols=ignore-all)
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${I_PLATFORM_SYMBOLS})
    add_custom_command(TARGET ${target} POST_BUILD
      COMMAND Python3::Interpreter ${PROJECT_SOURCE_DIR}/tools/mcu/check_unresolved.py
              --nm ${VEK_ARM_NM} --allowed ${I_PLATFORM_SYMBOLS} $<TARGET_FILE:${target}>
      COMMENT "Checking the undefined symbols of ${target}"
      VERBATIM)
  endif()
  if(I_SIZE_REPORT)
    find_package(Python3 REQUIRED COMPONENTS Interpreter)
    # The budget by subsystem comes from the map file; with the platform
    # kits' list, each kit not linked counts with its reserve and every
    # region must keep the margin free.
    set(budget_options --map $<TARGET_FILE:${target}>.map
        --buffers ${PROJECT_SOURCE_DIR}/tools/mcu/buffers.txt)
    # A changed list or script reports again (the link is redone).
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS
      ${PROJECT_SOURCE_DIR}/tools/mcu/buffers.txt ${PROJECT_SOURCE_DIR}/tools/mcu/kit_reserves.txt
      ${PROJECT_SOURCE_DIR}/tools/mcu/size_report.py)
    if(I_PLATFORM_SYMBOLS)
      list(APPEND budget_options --platform-symbols ${I_PLATFORM_SYMBOLS}
           --reserves ${PROJECT_SOURCE_DIR}/tools/mcu/kit_reserves.txt --margin 10)
    endif()
    if(I_SIZE_BASE)
      add_dependencies(${target} ${I_SIZE_BASE})
      list(APPEND budget_options --base $<TARGET_FILE:${I_SIZE_BASE}>)
    endif()
    add_custom_command(TARGET ${target} POST_BUILD
      COMMAND Python3::Interpreter ${PROJECT_SOURCE_DIR}/tools/mcu/size_report.py
              --objdump ${CMAKE_OBJDUMP} --nm ${VEK_ARM_NM}
              --memory-map ${PROJECT_SOURCE_DIR}/platform/mcu_memory_map/include/hardware/ambiq/apollo5/memory_map.h
              ${budget_options}
              --output $<TARGET_FILE:${target}>.size.txt $<TARGET_FILE:${target}>
      COMMENT "Size of ${target} per memory region"
      VERBATIM)
  endif()
endfunction()
