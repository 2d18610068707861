// Client of the DSP's neural accelerator: a handle with property, load and
// execute operations.
#ifndef TRFW_NPX_UTIL_H_
#define TRFW_NPX_UTIL_H_

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Creation properties.
#define NPX_UTIL_PROP_CLIENT_ID 0x10000001u
#define NPX_UTIL_PROP_HEAP_FLAG 0x10000002u
// Handle properties.
#define NPX_UTIL_PROP_MLA_USAGE 0x10000004u
#define NPX_UTIL_MLA_CLIENT_INFO 0x10000007u  // two words
#define NPX_UTIL_PROP_MLA_KPPS 0x10000008u    // get: one word
#define NPX_UTIL_PROP_MLA_CONFIGURE_LOW_POWER_MODES 0x1000000Bu

typedef struct npx_util_prop_t {
  uint32_t id;
  uint32_t* value_ptr;
} npx_util_prop_t;

// Buffers of one execution: one input tensor and one output tensor.
typedef struct npx_util_io_desc_t {
  const void* input_ptr;
  uint32_t input_size;
  void* output_ptr;
  uint32_t output_size;
} npx_util_io_desc_t;

typedef struct npx_util_handle_t npx_util_handle_t;
struct npx_util_handle_t {
  void* context;
  int32_t (*set_property)(void* context, uint32_t flags, uint32_t prop_id, void* value,
                          npx_util_handle_t* handle);
  int32_t (*get_property)(void* context, uint32_t flags, uint32_t prop_id, void* value,
                          npx_util_handle_t* handle);
  int32_t (*load)(void* context, uint32_t slot, const void* blob, uint32_t size, uint32_t flags);
  int32_t (*execute)(void* context, uint32_t slot, npx_util_io_desc_t* io, uint32_t count,
                     npx_util_handle_t* handle);
};

npx_util_handle_t* npx_util_create(const npx_util_prop_t* props, uint32_t count);
void npx_util_destroy(npx_util_handle_t* handle);

#ifdef __cplusplus
}  // extern "C"
#endif

#endif  // TRFW_NPX_UTIL_H_
