// The SM SB algorithm library's table operations.
#ifndef VOICE_SMSB_LIB_H_
#define VOICE_SMSB_LIB_H_

#include <stdint.h>

#include "voice/sonvyre_lib_api.h"

#ifdef __cplusplus
extern "C" {
#endif

// Declares five C-linkage calls that each return an int32_t. The memory query takes no handle,
// init takes a pointer to one, and the other three take the handle itself, so parameter and
// process calls need a handle to exist first. Descriptors and payloads cross as untyped pointers
// with their sizes.
#define SMSB_LIB_MEM_SIZE 23032u
#define SMSB_LIB_SCRATCH_SIZE 55368u

int32_t smsb_lib_get_mem_req(uint32_t query_id, void* mem_req, uint32_t rec_size, uint32_t arg3,
                             uint32_t arg4, uint32_t arg5);
int32_t smsb_lib_init(void** handle, uint32_t arg1, uint32_t arg2, uint32_t arg3, void* memory,
                      uint32_t size);
int32_t smsb_lib_set_param(void* handle, uint32_t param_id, void* payload, uint32_t size);
int32_t smsb_lib_get_param(void* handle, uint32_t param_id, void* buffer, uint32_t buffer_size,
                           uint32_t* actual_size);
int32_t smsb_lib_process(void* handle, void* out_desc, void* in_desc, uint32_t out_desc_size,
                         uint32_t in_desc_size, uint32_t arg5, uint32_t arg6);

#ifdef __cplusplus
}  // extern "C"
#endif

#endif  // VOICE_SMSB_LIB_H_
