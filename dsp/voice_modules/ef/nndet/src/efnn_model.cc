// Model runner. Memory, from its start: the 264-byte record, the 1920-byte
// work area, the 320-point transform block the features use and the feature
// memory, each rounded up to 8 bytes.
#include "efnn_model.h"

#include <cstring>

namespace {

uint32_t Up8(uint32_t v) { return (v + 7u) & ~7u; }

constexpr efnn_rfft_cfg_t kTransform = {EFNN_FEAT_FRAME, EFNN_FEAT_FRAME, 160, 160, 160, 0, 0};
constexpr efnn_feat_spec_t kSpec = {EFNN_MODEL_BLOCK, EFNN_FEAT_FRAME};

struct Sizes {
  uint32_t transform;
  uint32_t features;
  uint32_t total;
};

bool Size(Sizes* s) {
  const int32_t transform = efnn_rfft_get_size_or_init(&kTransform, nullptr);
  uint32_t features = 0;
  if (transform <= 0 || efnn_feat_get_mem_size(&kSpec, &features) != 0) return false;
  s->transform = Up8(static_cast<uint32_t>(transform));
  s->features = Up8(features);
  s->total = Up8(EFNN_MODEL_RECORD_SIZE) + Up8(EFNN_MODEL_WORK_SIZE) + s->transform + s->features;
  return true;
}

npx_util_tensor_desc_t* List(npx_util_io_desc_t* io, uint32_t direction) {
  return direction == NPX_UTIL_TENSOR_INPUT ? io->inputs : io->outputs;
}

}  // namespace

extern "C" int32_t efnn_npx_get_tensors(npx_util_handle_t* handle, uint32_t slot,
                                        uint32_t direction, npx_util_io_desc_t* io,
                                        uint32_t capacity) {
  if (handle == nullptr || io == nullptr || handle->get_property == nullptr) return 4;
  if (direction != NPX_UTIL_TENSOR_INPUT && direction != NPX_UTIL_TENSOR_OUTPUT) return 3;
  npx_util_tensor_desc_t* list = List(io, direction);
  if (list == nullptr && capacity != 0) return 4;
  npx_util_tensor_count_t count = {direction, 0};
  if (handle->get_property(handle->context, slot, NPX_UTIL_PROP_TENSOR_COUNT, &count, handle) !=
      0) {
    return 2;
  }
  if (count.count > capacity) return 6;
  for (uint32_t i = 0; i < count.count; ++i) {
    npx_util_tensor_info_t info;
    std::memset(&info, 0, sizeof(info));
    info.index = i;
    info.direction = direction;
    if (handle->get_property(handle->context, slot, NPX_UTIL_PROP_TENSOR_INFO, &info, handle) !=
        0) {
      return 2;
    }
    list[i] = {i, info.buffer, info.size, info.info};
  }
  (direction == NPX_UTIL_TENSOR_INPUT ? io->input_count : io->output_count) = count.count;
  return 0;
}

extern "C" int32_t efnn_model_setup(efnn_model_t** holder, npx_util_handle_t* handle,
                                    const void* blob, uint32_t blob_size, void* memory,
                                    uint32_t memory_size, uint32_t* size_out, uint32_t slot) {
  Sizes sizes;
  if (!Size(&sizes)) return 2;
  if (memory == nullptr) {
    if (size_out == nullptr) return 4;
    *size_out = sizes.total;
    return 0;
  }
  if (size_out != nullptr) *size_out = sizes.total;
  if (holder == nullptr || handle == nullptr || blob == nullptr || handle->load == nullptr ||
      handle->execute == nullptr) {
    return 4;
  }
  if (memory_size < sizes.total) return 5;

  auto* base = static_cast<uint8_t*>(memory);
  auto* r = reinterpret_cast<efnn_model_t*>(base);
  *holder = r;
  std::memset(r, 0, sizeof(*r));
  r->input_shape[0] = 1;
  r->input_shape[1] = 320;
  r->output_shape[0] = 1;
  r->output_shape[1] = 2;
  r->slot = slot;
  r->spec = kSpec;
  r->handle = handle;
  uint8_t* at = base + Up8(EFNN_MODEL_RECORD_SIZE);
  r->work = at;
  std::memset(r->work, 0, EFNN_MODEL_WORK_SIZE);
  at += Up8(EFNN_MODEL_WORK_SIZE);
  auto* transform = reinterpret_cast<efnn_rfft_t*>(at);
  std::memset(transform, 0, sizes.transform);
  if (efnn_rfft_get_size_or_init(&kTransform, transform) != 0) return 2;
  at += sizes.transform;
  r->feat_memory = at;
  std::memset(r->feat_memory, 0, sizes.features);
  if (efnn_feat_init(&r->feat, &r->spec, r->feat_memory) != 0) return 2;
  // The features run on the runner's transform block.
  r->feat.rfft = transform;

  if (handle->load(handle->context, slot, blob, blob_size, 0) != 0) return 2;
  r->io.inputs = &r->input_desc;
  r->io.outputs = &r->output_desc;
  if (efnn_npx_get_tensors(handle, slot, NPX_UTIL_TENSOR_INPUT, &r->io, 1) != 0 ||
      efnn_npx_get_tensors(handle, slot, NPX_UTIL_TENSOR_OUTPUT, &r->io, 1) != 0) {
    return 2;
  }
  r->input_count = r->io.input_count;
  r->input_buffer = r->input_desc.buffer;
  r->input_size = r->input_desc.size;
  r->output_count = r->io.output_count;
  r->output_buffer = r->output_desc.buffer;
  r->output_size = r->output_desc.size;
  // The features are written straight into the input tensor: it must hold
  // them, and there must be an output to read.
  if (r->input_count != 1 || r->input_buffer == nullptr || r->input_size < 2u * EFNN_FEAT_N ||
      r->output_count != 1 || r->output_buffer == nullptr) {
    return 2;
  }
  r->feat.features = static_cast<int16_t*>(r->input_buffer);
  return 0;
}

extern "C" int32_t efnn_model_run(efnn_model_t* runner, const int16_t* samples) {
  if (runner == nullptr || samples == nullptr || runner->handle == nullptr) return 2;
  const int32_t f = efnn_feat_process(&runner->feat, samples);
  if (f == 2) return 1;
  if (f != 0) return 2;
  npx_util_handle_t* h = runner->handle;
  if (h->execute(h->context, runner->slot, &runner->io, 1, h) != 0) return 2;
  const uint32_t n =
      runner->output_size < EFNN_MODEL_OUTPUT_BYTES ? runner->output_size : EFNN_MODEL_OUTPUT_BYTES;
  std::memcpy(runner->output, runner->output_buffer, n);
  return 0;
}

extern "C" int32_t efnn_model_get_score(const efnn_model_t* runner, int32_t* score) {
  if (runner == nullptr || score == nullptr) return 4;
  *score = runner->output[1];
  return 0;
}
