// Model runner of the EF/NN neural detector: the features of each 160-sample
// block written straight into the model's input tensor on the neural
// accelerator, one execution, and the model's two output words. The model is
// opaque to the runner: the accelerator loads and runs it.
#ifndef VOICE_EFNN_MODEL_H_
#define VOICE_EFNN_MODEL_H_

#include <stdint.h>

#include "efnn_feat.h"
#include "trfw/npx_util.h"

#ifdef __cplusplus
extern "C" {
#endif

#define EFNN_MODEL_RECORD_SIZE 264u
#define EFNN_MODEL_WORK_SIZE 1920u
#define EFNN_MODEL_BLOCK 160         // new samples per execution
#define EFNN_MODEL_BLOCK_BYTES 320u  // one block of 16-bit samples
#define EFNN_MODEL_OUTPUT_BYTES 8u   // the two output words kept

// The runner's record, at the start of its memory.
typedef struct efnn_model_t {
  uint32_t input_shape[2];   // 1, 320
  uint32_t output_shape[2];  // 1, 2
  uint32_t slot;
  efnn_feat_spec_t spec;  // 160 new samples, 320-byte frame
  efnn_feat_t feat;
  uint8_t* work;  // EFNN_MODEL_WORK_SIZE bytes, cleared
  npx_util_handle_t* handle;
  void* feat_memory;
  int32_t output[2];  // the score is output[1]
  uint32_t input_count;
  void* input_buffer;
  uint32_t input_size;
  uint32_t output_count;
  void* output_buffer;
  uint32_t output_size;
  npx_util_io_desc_t io;
  npx_util_tensor_desc_t input_desc;
  npx_util_tensor_desc_t output_desc;
} efnn_model_t;

// With null memory: *size_out the bytes the runner needs (the record, the
// work area, the transform block and the feature memory, each rounded up to
// 8), 0, or 4 without size_out. With memory: lays the runner out there,
// stores its address in *holder, loads the blob on the accelerator and takes
// the model's tensors; 0, 2 the accelerator failed or its tensors cannot
// serve the runner, 4 a missing argument, 5 memory smaller than the size.
int32_t efnn_model_setup(efnn_model_t** holder, npx_util_handle_t* handle, const void* blob,
                         uint32_t blob_size, void* memory, uint32_t memory_size, uint32_t* size_out,
                         uint32_t slot);
// The model's tensors of one direction into io's list of that direction
// (capacity entries) and its count: 0, 2 the accelerator failed, 3 a
// direction other than input or output, 4 a null argument, 6 more tensors
// than the capacity.
int32_t efnn_npx_get_tensors(npx_util_handle_t* handle, uint32_t slot, uint32_t direction,
                             npx_util_io_desc_t* io, uint32_t capacity);
// One block of 160 samples: features, execution, the output words. 0; 1 the
// feature frame was refused; 2 any other failure, a null argument too.
int32_t efnn_model_run(efnn_model_t* runner, const int16_t* samples);
int32_t efnn_model_get_score(const efnn_model_t* runner, int32_t* score);

#ifdef __cplusplus
}  // extern "C"
#if UINTPTR_MAX == 0xFFFFFFFFu
static_assert(sizeof(efnn_model_t) == EFNN_MODEL_RECORD_SIZE, "the runner record is 264 bytes");
#endif
#endif

#endif  // VOICE_EFNN_MODEL_H_
