// The module table's entry names over the NN library.
#include "voice/nn_lib.h"
#include "voice/nn_library.h"

extern "C" {

// Passes every argument on unchanged, and the library's result comes back as it is. static_cfg is
// accepted but ignored by nn_get_mem_req.
int32_t nn_lib_get_mem_req(uint32_t query_id, void* mem_req, int32_t static_cfg_id,
                           void* static_cfg, uint32_t rec_size, uint32_t* alignment) {
  return nn_get_mem_req(query_id, mem_req, static_cfg_id, static_cfg, rec_size, alignment);
}
// The static configuration does count here: nn_init reads its first word, or takes 0 for null.
int32_t nn_lib_init(void** handle, void* memory, uint32_t size, void* static_cfg) {
  return nn_init(handle, memory, size, static_cfg);
}
int32_t nn_lib_set_param(void* handle, uint32_t param_id, void* payload, uint32_t size) {
  return nn_set_param(handle, param_id, payload, size);
}
int32_t nn_lib_get_param(void* handle, uint32_t param_id, void* buffer, uint32_t buffer_size,
                         uint32_t* actual_size) {
  return nn_get_param(handle, param_id, buffer, buffer_size, actual_size);
}
// Adds no checks; nn_process itself returns 1 before a layout or without descriptors.
int32_t nn_lib_process(void* handle, void* out_desc, uint32_t out_desc_size, void* in_desc,
                       uint32_t in_desc_size) {
  return nn_process(handle, out_desc, out_desc_size, in_desc, in_desc_size);
}

}  // extern "C"
