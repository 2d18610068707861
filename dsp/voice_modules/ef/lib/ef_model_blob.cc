// Checks and header reads of the neural-model blob. The blob is the caller's
// memory of `size` bytes: nothing past it is read, whatever its header says.
#include <cstring>

#include "ef_lib_impl.h"

namespace {

int16_t Half(const uint8_t* p) {
  int16_t v;
  std::memcpy(&v, p, sizeof(v));
  return v;
}

uint32_t Word(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, sizeof(v));
  return v;
}

// The header size as read (at most 256).
int32_t HeaderSize(const uint8_t* b) {
  int32_t h = Half(b + 20);
  return h > 256 ? 256 : h;
}

// Start of layer `index` of a checked blob: header size plus the sizes before it.
int64_t LayerStart(const uint8_t* b, int32_t index) {
  int64_t start = HeaderSize(b);
  for (int32_t i = 0; i < index; ++i) start += Word(b + EF_MODEL_TABLE_OFFSET + 4 * i);
  return start;
}

}  // namespace

extern "C" int32_t ef_model_blob_check(const void* blob, uint32_t size) {
  if (blob == nullptr || size == 0) return -1;
  const auto* b = static_cast<const uint8_t*>(blob);
  // The signature, header size and layer count come first: a blob too short
  // to hold them cannot be read.
  if (size < EF_MODEL_TABLE_OFFSET) return -3;
  if (std::memcmp(b, EF_MODEL_SIGNATURE, 16) != 0) return -4;
  const int16_t count = Half(b + 22);
  if (count > EF_MODEL_MAX_LAYERS) return -2;
  const int32_t h = HeaderSize(b);
  if (h < 0) return -3;
  const int32_t layers = count > 0 ? count : 0;
  if (size < EF_MODEL_TABLE_OFFSET + 4u * static_cast<uint32_t>(layers)) return -3;
  // Summed wide: layer sizes near 2^32 must not wrap onto the blob size.
  const int64_t total = LayerStart(b, layers);
  return total == static_cast<int64_t>(size) ? 0 : -3;
}

extern "C" int32_t ef_model_blob_get_layer_count(const void* blob, uint32_t size, uint32_t,
                                                 int16_t* count, uint32_t* size_out) {
  if (count == nullptr || size_out == nullptr) return 2;
  int16_t n = 0;
  if (ef_model_blob_check(blob, size) == 0) {
    if (size <= 21) return 3;
    n = Half(static_cast<const uint8_t*>(blob) + 22);
  }
  *count = n;
  *size_out = 2;
  return 0;
}

extern "C" int32_t ef_model_blob_get_layer_info(const void* blob, uint32_t size, int32_t index,
                                                void* desc, uint32_t* size_out) {
  if (desc == nullptr || size_out == nullptr) return 2;
  if (ef_model_blob_check(blob, size) != 0) {
    std::memset(desc, 0, EF_MODEL_DESC_SIZE);
    *size_out = EF_MODEL_DESC_SIZE;
    return 0;
  }
  const auto* b = static_cast<const uint8_t*>(blob);
  const int16_t count = Half(b + 22);
  if (index < 0 || index >= count) return 3;
  const int64_t start = LayerStart(b, index);
  if (start < 0 || start + EF_MODEL_LAYER_PREFIX + EF_MODEL_DESC_SIZE > size) return 3;
  std::memcpy(desc, b + start + EF_MODEL_LAYER_PREFIX, EF_MODEL_DESC_SIZE);
  *size_out = EF_MODEL_DESC_SIZE;
  return 0;
}
