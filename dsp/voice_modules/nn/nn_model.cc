// The model container reader and the network runners' creation on the
// neural accelerator.
#include <algorithm>
#include <cstring>

#include "voice/nn_library.h"

namespace {

constexpr char kSignature[16] = {'s', 'o', 'n', 'v', 'y', 'r', 'e', 's',
                                 'o', 'n', 'v', 'y', 'r', 'e', '0', '0'};

uint16_t U16(const uint8_t* p) {
  uint16_t v;
  std::memcpy(&v, p, 2);
  return v;
}
uint32_t U32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

// The payload [p, p + s) of a sub-model lies inside it: p + s + 8 <= size,
// summed in 64 bits so that no crafted size wraps.
bool PayloadInside(const uint8_t* sub, uint32_t sub_size) {
  const uint64_t p = U32(sub + 4);
  const uint64_t s = U32(sub + 8);
  return p + s + 8 <= sub_size;
}

// Built-in analysis windows of kind 1: sine ramps of 256 (16 kHz) and 128
// (8 kHz) Q15 points, sin(pi (k + 1/2) / (2 L)).
struct Windows {
  int16_t wide[256];
  int16_t narrow[128];
};

int16_t SinQ15(int32_t k, int32_t len) {
  // A quarter sine by a short Taylor series in fixed steps; the window only
  // needs to rise smoothly from 0 to 1.
  const double x = 3.14159265358979323846 * (k + 0.5) / (2.0 * len);
  const double x2 = x * x;
  const double s = x * (1 - x2 / 6 * (1 - x2 / 20 * (1 - x2 / 42 * (1 - x2 / 72))));
  return static_cast<int16_t>(std::min(32767.0, s * 32768.0 + 0.5));
}

const Windows& KindOneWindows() {
  static const Windows kWindows = [] {
    Windows w{};
    for (int k = 0; k < 256; ++k) w.wide[k] = SinQ15(k, 256);
    for (int k = 0; k < 128; ++k) w.narrow[k] = SinQ15(k, 128);
    return w;
  }();
  return kWindows;
}

uint32_t RunnerStateBytes(uint32_t kind, bool wide) {
  switch (kind) {
    case 1:
      return 104;
    case 2:
    case 4:
      return wide ? 2992 : 1712;
    default:
      return 0;
  }
}

void CreationConstants(uint32_t kind, bool wide, void* state) {
  if (kind == 1) {
    auto* st = static_cast<NnRunnerState1*>(state);
    const uint32_t n = wide ? 512 : 256;
    const uint32_t c[5] = {1, n, 1, n, wide ? 11808472u : 23616784u};
    std::memcpy(st->constants, c, sizeof(c));
    st->window = wide ? KindOneWindows().wide : KindOneWindows().narrow;
    st->windowLength = wide ? 256 : 128;
    return;
  }
  const uint32_t c[11] = {2,
                          1,
                          kind == 4 ? 640u : 320u,
                          0,
                          2,
                          320,
                          320,
                          wide ? 160u : 80u,
                          wide ? 2625054u : 5250045u,
                          337320524u,
                          8};
  std::memcpy(static_cast<NnRunnerState2*>(state)->constants, c, sizeof(c));
}

// Loads and binds; the tensor lists are the kind's.
int32_t BindKind(npx_util_handle_t* accel, uint32_t client, uint32_t kind, void* state) {
  uint32_t in = 0;
  uint32_t out = 0;
  int32_t r;
  if (kind == 1) {
    auto* st = static_cast<NnRunnerState1*>(state);
    r = nn_runner_bind_tensors(accel, client, 0, st->inputs, 1, &in);
    if (r == 0) r = nn_runner_bind_tensors(accel, client, 1, st->outputs, 1, &out);
    st->inputCount = static_cast<uint16_t>(in);
    st->outputCount = static_cast<uint16_t>(out);
  } else {
    auto* st = static_cast<NnRunnerState2*>(state);
    r = nn_runner_bind_tensors(accel, client, 0, st->inputs, 2, &in);
    if (r == 0) r = nn_runner_bind_tensors(accel, client, 1, st->outputs, 2, &out);
    st->inputCount = static_cast<uint16_t>(in);
    st->outputCount = static_cast<uint16_t>(out);
  }
  return r;
}

}  // namespace

extern "C" {

int32_t nn_model_find_chunk(const uint8_t* sub, uint32_t sub_size, uint32_t type,
                            const uint8_t** addr, uint32_t* out_size, uint32_t* tag) {
  if (sub == nullptr || addr == nullptr || out_size == nullptr || tag == nullptr) {
    return NN_MODEL_ARG;
  }
  *addr = nullptr;
  *out_size = 0;
  *tag = 0;
  if (sub_size < 12) return NN_MODEL_BAD;
  const int16_t count = static_cast<int16_t>(U16(sub + 2));
  if (count < 0 || count > 20 || !PayloadInside(sub, sub_size)) return NN_MODEL_BAD;
  if (count == 0) return NN_MODEL_NONE;
  uint64_t pos = 16;
  bool found = false;
  for (int16_t i = 0; i < count; ++i) {
    if (pos + 8 > sub_size) return NN_MODEL_BAD;
    const uint32_t size = U32(sub + pos + 4);
    if (pos + 8 + size > sub_size) return NN_MODEL_BAD;
    if (U16(sub + pos + 2) == type) {
      *addr = sub + pos + 8;
      *out_size = size;
      *tag = U16(sub + pos);
      found = true;
    }
    pos += 8 + uint64_t{size};
  }
  return found ? NN_MODEL_OK : NN_MODEL_NONE;
}

int32_t nn_model_find(const uint8_t* container, uint32_t size, uint32_t index, uint32_t query,
                      const uint8_t** addr, uint32_t* out_size, uint32_t* tag) {
  if (container == nullptr || addr == nullptr || out_size == nullptr || tag == nullptr) {
    return NN_MODEL_ARG;
  }
  *addr = nullptr;
  *out_size = 0;
  *tag = 0;
  if (size < 24 || std::memcmp(container, kSignature, 16) != 0) return NN_MODEL_BAD;
  const uint32_t alignment = U16(container + 20);
  const uint32_t n = U16(container + 22);
  if (alignment == 0) return NN_MODEL_BAD;
  const uint64_t table_end = 32 + 4 * uint64_t{n};
  if (table_end > size) return NN_MODEL_BAD;
  uint64_t pos = (table_end + alignment - 1) / alignment * alignment;
  for (uint32_t i = 0; i < n; ++i) {
    if (pos + U32(container + 32 + 4 * i) > size) return NN_MODEL_BAD;
    pos += U32(container + 32 + 4 * i);
  }
  if (index >= n) return NN_MODEL_INDEX;
  if (query == NN_QUERY_HEADER) {
    *addr = container + 16;
    *out_size = 8;
    return NN_MODEL_OK;
  }
  pos = (table_end + alignment - 1) / alignment * alignment;
  for (uint32_t i = 0; i < index; ++i) pos += U32(container + 32 + 4 * i);
  const uint8_t* sub = container + pos;
  const uint32_t sub_size = U32(container + 32 + 4 * index);
  if (query == NN_QUERY_KIND || query == NN_QUERY_PAYLOAD) {
    if (sub_size < 12 || !PayloadInside(sub, sub_size)) return NN_MODEL_BAD;
    if (query == NN_QUERY_KIND) {
      *addr = sub;
      *out_size = 2;
    } else {
      *addr = sub + 8 + U32(sub + 4);
      *out_size = U32(sub + 8);
    }
    return NN_MODEL_OK;
  }
  return nn_model_find_chunk(sub, sub_size, query, addr, out_size, tag);
}

int32_t nn_runner_bind_tensors(npx_util_handle_t* accel, uint32_t client, uint32_t direction,
                               NnTensor* list, uint32_t limit, uint32_t* count) {
  if (accel == nullptr || count == nullptr) return 3;
  if (direction > 1 || list == nullptr) return 2;
  npx_util_tensor_count_t tc{direction, 0};
  if (accel->get_property(accel->context, client, NPX_UTIL_PROP_TENSOR_COUNT, &tc, accel) != 0) {
    return 1;
  }
  if (tc.count > limit) return 5;
  for (uint32_t i = 0; i < tc.count; ++i) {
    npx_util_tensor_info_t info{};
    info.index = i;
    info.direction = direction;
    if (accel->get_property(accel->context, client, NPX_UTIL_PROP_TENSOR_INFO, &info, accel) != 0 ||
        info.buffer == nullptr) {
      return 1;
    }
    list[i].index = i;
    list[i].elements = info.info != 0 ? info.size / info.info : info.size;
    list[i].buffer = info.buffer;
    list[i].size = info.size;
  }
  *count = tc.count;
  return 0;
}

int32_t nn_runner_create(NnRunnerSettings* settings, NnRunner* record, npx_util_handle_t* accel,
                         void* memory, uint32_t* size, uint32_t client) {
  if (settings == nullptr || size == nullptr) return 3;
  const uint8_t* sub = nullptr;
  uint32_t sub_size = 0;
  uint32_t tag = 0;
  settings->kind = 0;
  if (nn_model_find(settings->container, settings->containerSize, settings->subModel, NN_QUERY_KIND,
                    &sub, &sub_size, &tag) != NN_MODEL_OK) {
    if (record == nullptr) *size = 0;
    return 0;  // no runner
  }
  const uint32_t kind = sub[0];
  const bool wide = settings->sampleRate > 8000;
  const uint32_t state_bytes = RunnerStateBytes(kind, wide);
  if (state_bytes == 0) return 5;
  settings->kind = kind;
  const uint32_t need = (state_bytes + static_cast<uint32_t>(sizeof(NnRunner)) + 7u) & ~7u;
  if (record == nullptr) {
    *size = need;
    return 0;
  }
  if (accel == nullptr) return 3;
  if (*size < need) return 4;
  if (memory == nullptr) return 3;
  std::memset(memory, 0, need);
  std::memset(record, 0, sizeof(*record));
  void* st = static_cast<uint8_t*>(memory) + sizeof(NnRunner);
  CreationConstants(kind, wide, st);
  const uint8_t* payload = nullptr;
  uint32_t payload_size = 0;
  if (nn_model_find(settings->container, settings->containerSize, settings->subModel,
                    NN_QUERY_PAYLOAD, &payload, &payload_size, &tag) != NN_MODEL_OK ||
      payload_size == 0) {
    return 5;
  }
  if (accel->load(accel->context, client, payload, payload_size, 0) != 0) return 1;
  const int32_t r = BindKind(accel, client, kind, st);
  if (r != 0) return r;
  record->state = st;
  record->accel = accel;
  record->client = client;
  record->kind = kind;
  return 0;
}

int32_t nn_runner_query(const NnRunner* /*runner*/, uint32_t query, void* out, uint32_t out_size,
                        int32_t wideband, uint32_t kind) {
  if (query != 1) return 0;
  if (out == nullptr || out_size != 24) return 4;
  uint32_t g[6];
  if (kind == 1) {
    const uint32_t w[6] = {512, 480, 320, 160, 160, 0};
    const uint32_t n[6] = {256, 240, 160, 80, 80, 0};
    std::memcpy(g, wideband ? w : n, sizeof(g));
  } else if (kind == 2 || kind == 4) {
    const uint32_t w[6] = {320, 320, 160, 160, 160, 0};
    const uint32_t n[6] = {160, 160, 80, 80, 80, 0};
    std::memcpy(g, wideband ? w : n, sizeof(g));
  } else {
    return 0;
  }
  std::memcpy(out, g, sizeof(g));
  return 0;
}

}  // extern "C"
