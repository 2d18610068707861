# vek_pwpb_library(NAME <target> PROTO <file.proto> PREFIX <include prefix>
#                  [OPTIONS <file>] [IMPORT_DIRS <dirs...>])
# pw_protobuf-style codecs of one .proto (pwpb_generate.py over protoc's
# descriptors): the header <PREFIX>/<name>.pwpb.h, made by the build, in a
# library that compiles it once and that users link.
find_program(VEK_PROTOC protoc REQUIRED)
# Debian's interpreter, which has Debian's python3-protobuf.
find_program(VEK_PWPB_PYTHON python3 PATHS /usr/bin NO_DEFAULT_PATH)
if(NOT VEK_PWPB_PYTHON)
  find_program(VEK_PWPB_PYTHON python3 REQUIRED)
endif()
set(VEK_PWPB_GENERATOR ${CMAKE_CURRENT_LIST_DIR}/pwpb_generate.py)

function(vek_pwpb_library)
  cmake_parse_arguments(P "" "NAME;PROTO;PREFIX;OPTIONS" "IMPORT_DIRS" ${ARGN})
  get_filename_component(proto ${P_PROTO} ABSOLUTE)
  get_filename_component(proto_dir ${proto} DIRECTORY)
  get_filename_component(base ${proto} NAME_WE)
  get_filename_component(proto_name ${proto} NAME)
  set(out_root ${CMAKE_CURRENT_BINARY_DIR}/pwpb_gen)
  set(header ${out_root}/${P_PREFIX}/${base}.pwpb.h)
  set(descriptors ${CMAKE_CURRENT_BINARY_DIR}/pwpb_gen/${base}.desc)
  set(includes -I${proto_dir})
  foreach(dir IN LISTS P_IMPORT_DIRS)
    list(APPEND includes -I${dir})
  endforeach()
  set(options "")
  set(option_deps "")
  if(P_OPTIONS)
    get_filename_component(options ${P_OPTIONS} ABSOLUTE)
    set(option_deps ${options})
  endif()
  add_custom_command(
    OUTPUT ${header}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${out_root}/${P_PREFIX}
    COMMAND ${VEK_PROTOC} ${includes} --include_imports --descriptor_set_out=${descriptors}
            ${proto}
    COMMAND ${VEK_PWPB_PYTHON} ${VEK_PWPB_GENERATOR} ${descriptors} ${proto_name} ${header}
            ${options}
    DEPENDS ${proto} ${VEK_PWPB_GENERATOR} ${option_deps}
    COMMENT "pw_protobuf codecs of ${proto_name}"
    VERBATIM)
  set(stub ${out_root}/${base}.pwpb.cc)
  file(WRITE ${stub}.in "#include \"${P_PREFIX}/${base}.pwpb.h\"\n")
  configure_file(${stub}.in ${stub} COPYONLY)
  add_library(${P_NAME} STATIC ${stub} ${header})
  target_include_directories(${P_NAME} PUBLIC ${out_root})
  target_link_libraries(${P_NAME} PUBLIC pw_protobuf pw_assert pw_containers pw_function pw_result)
endfunction()
