# vek_firmware_image(<target>)
# Makes an executable a firmware image: links start-up (vek_boot: reset
# handler, vector table, SystemInit, the ordered static-construction hooks)
# and the token database's first entry, and asks the linker for a GNU build
# ID. On the MCU it also links with the
# image's linker script and its extra sections (manifests, bootloader stage
# images with their load-address notes) and checks the layout after linking.
# The targets it uses are defined in firmware/src/boot.
include_guard(GLOBAL)

function(vek_firmware_image target)
  target_link_libraries(${target} PRIVATE vek_boot pw_tokenizer_database_header)
  target_link_options(${target} PRIVATE -Wl,--build-id=sha1)
  if(NOT VEK_MCU)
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
      -P ${PROJECT_SOURCE_DIR}/firmware/src/boot/image/check_image.cmake
    COMMENT "Checking the layout of ${target}"
    VERBATIM)
endfunction()
