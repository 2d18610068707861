cmake_minimum_required(VERSION 3.25)

# Fails when a linked program has token entries outside its token database
# (host images; the MCU image's layout check does the same).
#   cmake -DELF=<program> -DREADELF=<readelf> -P check_token_entries.cmake

include(${CMAKE_CURRENT_LIST_DIR}/token_entries.cmake)
stray_token_entries(${READELF} ${ELF} stray)
list(LENGTH stray count)
if(count GREATER 0)
  list(SUBLIST stray 0 5 first)
  list(JOIN first "\n  " first)
  message(FATAL_ERROR "${ELF}: ${count} token entries outside .pw_tokenizer.entries, "
                      "among them\n  ${first}")
endif()
