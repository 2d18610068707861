cmake_minimum_required(VERSION 3.25)

# Writes a manifest (vek_manifest.proto, message vek.manifest.Manifest) from
# a feature list (see features.txt).
#   cmake -DLIST=<features.txt> -DPROTO=<vek_manifest.proto> -DPROTOC=<protoc>
#         -DOUT=<manifest.pb> -P gen_manifest.cmake

function(fnv1a32 text out)
  set(hash 2166136261)
  string(HEX "${text}" hex)
  string(LENGTH "${hex}" length)
  set(i 0)
  while(i LESS length)
    string(SUBSTRING "${hex}" ${i} 2 byte)
    math(EXPR hash "((${hash} ^ 0x${byte}) * 16777619) & 0xFFFFFFFF")
    math(EXPR i "${i} + 2")
  endwhile()
  set(${out} ${hash} PARENT_SCOPE)
endfunction()

file(STRINGS "${LIST}" lines)
set(text "feature_gates {\n")
set(seen "")
foreach(line IN LISTS lines)
  string(REGEX REPLACE "#.*" "" line "${line}")
  string(STRIP "${line}" line)
  if(line STREQUAL "")
    continue()
  endif()
  if(NOT line MATCHES "^([^ \t]+)[ \t]+(on|off)$")
    message(FATAL_ERROR "${LIST}: cannot read feature line '${line}'")
  endif()
  set(name "${CMAKE_MATCH_1}")
  set(state "${CMAKE_MATCH_2}")
  if(name MATCHES "^0x[0-9a-fA-F]+$")
    math(EXPR hash "${name} & 0xFFFFFFFF")
  else()
    fnv1a32("${name}" hash)
  endif()
  if(hash IN_LIST seen)
    message(FATAL_ERROR "${LIST}: feature '${name}' has the gate id of an earlier line")
  endif()
  list(APPEND seen ${hash})
  if(state STREQUAL "on")
    string(APPEND text "  feature_gate { name_hash: ${hash} enabled: true }\n")
  else()
    string(APPEND text "  feature_gate { name_hash: ${hash} }\n")
  endif()
endforeach()
string(APPEND text "}\n")

file(WRITE "${OUT}.txtpb" "${text}")
get_filename_component(proto_dir "${PROTO}" DIRECTORY)
get_filename_component(proto_name "${PROTO}" NAME)
execute_process(
  COMMAND "${PROTOC}" --encode=vek.manifest.Manifest -I "${proto_dir}" "${proto_name}"
  INPUT_FILE "${OUT}.txtpb"
  OUTPUT_FILE "${OUT}"
  RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "protoc could not encode the manifest of ${LIST}")
endif()
