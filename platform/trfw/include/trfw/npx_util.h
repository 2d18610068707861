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

// Model properties (get-property with the model's slot).
#define NPX_UTIL_PROP_TENSOR_INFO 4u   // npx_util_tensor_info_t
#define NPX_UTIL_PROP_TENSOR_COUNT 5u  // npx_util_tensor_count_t
#define NPX_UTIL_TENSOR_INPUT 0u
#define NPX_UTIL_TENSOR_OUTPUT 1u

// Property 5: the direction in, the model's tensor count in that direction
// out.
typedef struct npx_util_tensor_count_t {
  uint32_t direction;
  uint32_t count;
} npx_util_tensor_count_t;

// Property 4, a 64-byte record: tensor index and direction in; the tensor's
// buffer (owned by the accelerator), a further word of tensor information and
// the buffer's size in bytes out.
typedef struct npx_util_tensor_info_t {
  uint32_t index;      // word 0
  uint32_t direction;  // word 1
  void* buffer;        // word 2
  uint32_t info;       // word 3
  uint32_t reserved[11];
  uint32_t size;  // word 15
} npx_util_tensor_info_t;

// One tensor of an execution.
typedef struct npx_util_tensor_desc_t {
  uint32_t index;
  void* buffer;
  uint32_t size;  // bytes
  uint32_t info;  // the tensor information word, passed on unchanged
} npx_util_tensor_desc_t;

// Tensors of one execution: the input and the output descriptor lists.
typedef struct npx_util_io_desc_t {
  npx_util_tensor_desc_t* inputs;
  uint32_t input_count;
  npx_util_tensor_desc_t* outputs;
  uint32_t output_count;
} npx_util_io_desc_t;

typedef struct npx_util_handle_t npx_util_handle_t;
struct npx_util_handle_t {
  void* context;
  // `slot` is the model's slot for model properties, 0 for the handle's own.
  int32_t (*set_property)(void* context, uint32_t slot, uint32_t prop_id, void* value,
                          npx_util_handle_t* handle);
  int32_t (*get_property)(void* context, uint32_t slot, uint32_t prop_id, void* value,
                          npx_util_handle_t* handle);
  int32_t (*load)(void* context, uint32_t slot, const void* blob, uint32_t size, uint32_t flags);
  // Runs the model in `slot` on `count` I/O descriptors (1).
  int32_t (*execute)(void* context, uint32_t slot, npx_util_io_desc_t* io, uint32_t count,
                     npx_util_handle_t* handle);
};

npx_util_handle_t* npx_util_create(const npx_util_prop_t* props, uint32_t count);
void npx_util_destroy(npx_util_handle_t* handle);

#ifdef __cplusplus
}  // extern "C"
#endif

#if defined(__cplusplus) && UINTPTR_MAX == 0xFFFFFFFFu
static_assert(sizeof(npx_util_tensor_info_t) == 64, "the tensor information record is 64 bytes");
static_assert(sizeof(npx_util_tensor_desc_t) == 16, "a tensor descriptor is four words");
#endif

#endif  // TRFW_NPX_UTIL_H_
