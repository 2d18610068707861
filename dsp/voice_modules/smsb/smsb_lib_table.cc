// The variant table's entry names over the SM SB library.
#include "voice/smsb.h"
#include "voice/smsb_lib.h"

extern "C" {

int32_t smsb_lib_get_mem_req(uint32_t query_id, void* mem_req, uint32_t rec_size, uint32_t arg3,
                             uint32_t arg4, uint32_t arg5) {
  return smsb_get_mem_req(query_id, mem_req, rec_size, arg3, arg4, arg5);
}
int32_t smsb_lib_init(void** handle, uint32_t arg1, uint32_t arg2, uint32_t arg3, void* memory,
                      uint32_t size) {
  return smsb_init(handle, arg1, arg2, arg3, memory, size);
}
int32_t smsb_lib_set_param(void* handle, uint32_t param_id, void* payload, uint32_t size) {
  return smsb_set_param(handle, param_id, payload, size);
}
int32_t smsb_lib_get_param(void* handle, uint32_t param_id, void* buffer, uint32_t buffer_size,
                           uint32_t* actual_size) {
  return smsb_get_param(handle, param_id, buffer, buffer_size, actual_size);
}
int32_t smsb_lib_process(void* handle, void* out_desc, void* in_desc, uint32_t out_desc_size,
                         uint32_t in_desc_size, uint32_t arg5, uint32_t arg6) {
  return smsb_process(handle, out_desc, in_desc, out_desc_size, in_desc_size, arg5, arg6);
}

}  // extern "C"
