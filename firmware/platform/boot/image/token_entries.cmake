# stray_token_entries(<readelf> <elf> <out>)
# Sets <out> to the list of token entry symbols ("..._pw_tokenizer_entry_<n>")
# of <elf> that lie outside its .pw_tokenizer.entries section: entries the
# compiler left in loaded data, which no reader of the database finds. Empty
# when all are in the database (or <elf> has none).
function(stray_token_entries readelf elf out)
  set(stray "")
  execute_process(COMMAND ${readelf} -S -W ${elf} OUTPUT_VARIABLE sections)
  if(sections MATCHES "\\[ *([0-9]+)\\] \\.pw_tokenizer\\.entries ")
    set(index ${CMAKE_MATCH_1})
    execute_process(COMMAND ${readelf} -s -W ${elf} OUTPUT_VARIABLE symbols)
    # Symbol names hold no ';', so each line is one list element.
    string(REPLACE "\n" ";" lines "${symbols}")
    list(FILTER lines INCLUDE REGEX "_pw_tokenizer_entry_[0-9]+$")
    foreach(line IN LISTS lines)
      if(NOT line MATCHES " ${index} [^ ]+$" AND line MATCHES "[^ ]+$")
        list(APPEND stray ${CMAKE_MATCH_0})
      endif()
    endforeach()
  endif()
  set(${out} "${stray}" PARENT_SCOPE)
endfunction()
