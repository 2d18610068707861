#include "trfw/npx_util.h"

#include <algorithm>
#include <cstring>
#include <map>

#include "state.h"

namespace {

using trfw::internal::Get;

// A model described by its own blob (see testing.h).
struct BlobModel {
  uint32_t op = 0;
  int32_t value = 0;
  std::vector<uint32_t> elements[2];
  std::vector<uint32_t> element_bytes[2];
  std::vector<std::vector<uint8_t>> buffers[2];
};

constexpr uint32_t kCostSelectProp = 0x10000009u;

uint32_t Le32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

// Parses an "NPXB" blob; false when it is malformed.
bool ParseBlob(const uint8_t* b, uint32_t size, BlobModel* m) {
  if (size < 20) return false;
  m->op = Le32(b + 4);
  m->value = static_cast<int32_t>(Le32(b + 8));
  const uint32_t counts[2] = {Le32(b + 12), Le32(b + 16)};
  if (m->op > 2 || counts[0] > 8 || counts[1] > 8) return false;
  if (size != 20 + 8 * (counts[0] + counts[1])) return false;
  const uint8_t* p = b + 20;
  for (int d = 0; d < 2; ++d) {
    for (uint32_t i = 0; i < counts[d]; ++i, p += 8) {
      const uint32_t n = Le32(p);
      const uint32_t e = Le32(p + 4);
      if ((e != 2 && e != 4) || n == 0 || n > 65536) return false;
      m->elements[d].push_back(n);
      m->element_bytes[d].push_back(e);
      m->buffers[d].emplace_back(size_t{n} * e, 0);
    }
  }
  return true;
}

int64_t ReadElement(const uint8_t* p, uint32_t bytes) {
  if (bytes == 2) {
    int16_t v;
    std::memcpy(&v, p, 2);
    return v;
  }
  int32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

void WriteElement(uint8_t* p, uint32_t bytes, int64_t v) {
  if (bytes == 2) {
    const auto h = static_cast<int16_t>(std::clamp<int64_t>(v, INT16_MIN, INT16_MAX));
    std::memcpy(p, &h, 2);
  } else {
    const auto w = static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
    std::memcpy(p, &w, 4);
  }
}

struct Fake {
  npx_util_handle_t handle;
  bool loaded = false;
  std::map<uint32_t, BlobModel> models;  // by slot
  // The loaded model's tensor buffers, inputs then outputs, as the test set
  // their counts and sizes.
  std::vector<std::vector<uint8_t>> tensors[2];
};

// The buffers of one direction, made to the counts and sizes set now.
std::vector<std::vector<uint8_t>>& Tensors(Fake* fake, uint32_t direction) {
  auto& s = Get();
  auto& list = fake->tensors[direction];
  list.resize(s.npx_tensor_count[direction]);
  for (auto& buffer : list) buffer.resize(s.npx_tensor_bytes[direction]);
  return list;
}

// A descriptor list names the model's tensors of one direction, each a
// buffer of at most the tensor's size.
bool ListMatches(Fake* fake, uint32_t direction, const npx_util_tensor_desc_t* list,
                 uint32_t count) {
  const auto& tensors = Tensors(fake, direction);
  if (count != tensors.size() || (count != 0 && list == nullptr)) return false;
  for (uint32_t i = 0; i < count; ++i) {
    if (list[i].index >= count || list[i].buffer == nullptr ||
        list[i].size > tensors[list[i].index].size()) {
      return false;
    }
  }
  return true;
}

int32_t SetProperty(void* context, uint32_t slot, uint32_t prop_id, void* value,
                    npx_util_handle_t* handle) {
  auto& s = Get();
  if (auto it = s.npx_fail_set.find(prop_id); it != s.npx_fail_set.end()) return it->second;
  if (value == nullptr) return -1;
  size_t words = prop_id == NPX_UTIL_MLA_CLIENT_INFO ? 2 : 1;
  const uint32_t* v = static_cast<const uint32_t*>(value);
  s.npx.sets.push_back({prop_id, std::vector<uint32_t>(v, v + words)});
  return 0;
}

int32_t GetProperty(void* context, uint32_t slot, uint32_t prop_id, void* value,
                    npx_util_handle_t* handle) {
  auto& s = Get();
  auto* fake = static_cast<Fake*>(context);
  if (auto it = s.npx_fail_get.find(prop_id); it != s.npx_fail_get.end()) return it->second;
  if (value == nullptr) return -1;
  if (auto it = fake->models.find(slot);
      it != fake->models.end() &&
      (prop_id == NPX_UTIL_PROP_TENSOR_COUNT || prop_id == NPX_UTIL_PROP_TENSOR_INFO)) {
    BlobModel& m = it->second;
    if (prop_id == NPX_UTIL_PROP_TENSOR_COUNT) {
      auto* record = static_cast<npx_util_tensor_count_t*>(value);
      if (record->direction > NPX_UTIL_TENSOR_OUTPUT) return -1;
      record->count = static_cast<uint32_t>(m.elements[record->direction].size());
      return 0;
    }
    auto* record = static_cast<npx_util_tensor_info_t*>(value);
    if (record->direction > NPX_UTIL_TENSOR_OUTPUT) return -1;
    auto& list = m.buffers[record->direction];
    if (record->index >= list.size()) return -1;
    record->buffer = list[record->index].data();
    record->info = m.element_bytes[record->direction][record->index];
    record->size = static_cast<uint32_t>(list[record->index].size());
    return 0;
  }
  switch (prop_id) {
    case kCostSelectProp:
      std::memcpy(value, &s.npx_cost_select, 1);
      return 0;
    case NPX_UTIL_PROP_MLA_KPPS:
      std::memcpy(value, &s.npx_kpps, sizeof(uint32_t));
      return 0;
    case NPX_UTIL_PROP_TENSOR_COUNT: {
      auto* record = static_cast<npx_util_tensor_count_t*>(value);
      if (!fake->loaded || record->direction > NPX_UTIL_TENSOR_OUTPUT) return -1;
      record->count = s.npx_tensor_count[record->direction];
      return 0;
    }
    case NPX_UTIL_PROP_TENSOR_INFO: {
      auto* record = static_cast<npx_util_tensor_info_t*>(value);
      if (!fake->loaded || record->direction > NPX_UTIL_TENSOR_OUTPUT) return -1;
      auto& tensors = Tensors(fake, record->direction);
      if (record->index >= tensors.size()) return -1;
      record->buffer = tensors[record->index].data();
      // The fake's tensor information: the element size in bytes.
      record->info = record->direction == NPX_UTIL_TENSOR_INPUT ? 2u : 4u;
      record->size = static_cast<uint32_t>(tensors[record->index].size());
      return 0;
    }
    default:
      return -1;
  }
}

int32_t Load(void* context, uint32_t slot, const void* blob, uint32_t size, uint32_t flags) {
  if (blob == nullptr || size == 0) return -1;
  if (Get().npx_fail_load != 0) return Get().npx_fail_load;
  auto* fake = static_cast<Fake*>(context);
  const auto* bytes = static_cast<const uint8_t*>(blob);
  if (size >= 4 && std::memcmp(bytes, "NPXB", 4) == 0) {
    BlobModel model;
    if (!ParseBlob(bytes, size, &model)) return -1;
    fake->models[slot] = std::move(model);
  }
  fake->loaded = true;
  Get().npx.loaded_blobs.push_back(size);
  return 0;
}

// Runs a blob model: every descriptor names one of its tensors.
int32_t ExecuteBlob(BlobModel& m, npx_util_io_desc_t* io, uint32_t count) {
  if (io == nullptr || count == 0) return -1;
  for (int d = 0; d < 2; ++d) {
    const npx_util_tensor_desc_t* list = d == 0 ? io->inputs : io->outputs;
    const uint32_t n = d == 0 ? io->input_count : io->output_count;
    if (n != m.buffers[d].size() || (n != 0 && list == nullptr)) return -1;
    for (uint32_t i = 0; i < n; ++i) {
      if (list[i].index >= n || list[i].buffer == nullptr ||
          list[i].size > m.buffers[d][list[i].index].size()) {
        return -1;
      }
    }
  }
  auto& s = Get();
  s.npx.last_inputs.clear();
  for (uint32_t i = 0; i < io->input_count; ++i) {
    const auto* bytes = static_cast<const uint8_t*>(io->inputs[i].buffer);
    s.npx.last_inputs.emplace_back(bytes, bytes + io->inputs[i].size);
  }
  for (uint32_t o = 0; o < io->output_count; ++o) {
    const npx_util_tensor_desc_t& out = io->outputs[o];
    const uint32_t eb = m.element_bytes[1][out.index];
    auto* dst = static_cast<uint8_t*>(out.buffer);
    std::memset(dst, 0, out.size);
    const npx_util_tensor_desc_t* in = o < io->input_count ? &io->inputs[o] : nullptr;
    const uint32_t ib = in != nullptr ? m.element_bytes[0][in->index] : 0;
    for (uint32_t k = 0; k < out.size / eb; ++k) {
      int64_t v = m.value;
      if (m.op != 1) {
        const bool has = in != nullptr && (k + 1) * ib <= in->size;
        const int64_t x =
            has ? ReadElement(static_cast<const uint8_t*>(in->buffer) + k * ib, ib) : 0;
        v = m.op == 0 ? x : x * m.value;
      }
      WriteElement(dst + k * eb, eb, v);
    }
  }
  ++s.npx.executions;
  return 0;
}

// Reads the input tensors and writes the test's scores into the first output
// tensor (its other bytes and the other outputs cleared); no inference.
int32_t Execute(void* context, uint32_t slot, npx_util_io_desc_t* io, uint32_t count,
                npx_util_handle_t* handle) {
  auto& s = Get();
  auto* fake = static_cast<Fake*>(context);
  if (auto it = fake->models.find(slot); it != fake->models.end()) {
    return ExecuteBlob(it->second, io, count);
  }
  if (!fake->loaded || io == nullptr || count == 0 ||
      !ListMatches(fake, NPX_UTIL_TENSOR_INPUT, io->inputs, io->input_count) ||
      !ListMatches(fake, NPX_UTIL_TENSOR_OUTPUT, io->outputs, io->output_count) ||
      io->output_count == 0) {
    return -1;
  }
  s.npx.last_inputs.clear();
  for (uint32_t i = 0; i < io->input_count; ++i) {
    const auto* bytes = static_cast<const uint8_t*>(io->inputs[i].buffer);
    s.npx.last_inputs.emplace_back(bytes, bytes + io->inputs[i].size);
  }
  std::vector<int32_t> scores;
  if (!s.npx_scores.empty()) {
    size_t k = std::min<size_t>(static_cast<size_t>(s.npx.executions), s.npx_scores.size() - 1);
    scores = s.npx_scores[k];
  }
  for (uint32_t i = 0; i < io->output_count; ++i) {
    std::memset(io->outputs[i].buffer, 0, io->outputs[i].size);
  }
  size_t n = std::min<size_t>(scores.size(), io->outputs[0].size / sizeof(int32_t));
  if (n != 0) std::memcpy(io->outputs[0].buffer, scores.data(), n * sizeof(int32_t));
  ++s.npx.executions;
  return 0;
}

}  // namespace

extern "C" npx_util_handle_t* npx_util_create(const npx_util_prop_t* props, uint32_t count) {
  auto& s = Get();
  if (s.npx_fail_create) return nullptr;
  s.npx.create_props.clear();
  for (uint32_t i = 0; props != nullptr && i < count; ++i) {
    s.npx.create_props.emplace_back(props[i].id,
                                    props[i].value_ptr != nullptr ? *props[i].value_ptr : 0u);
  }
  auto* fake = new Fake{};
  fake->handle = {fake, &SetProperty, &GetProperty, &Load, &Execute};
  ++s.npx.created;
  return &fake->handle;
}

extern "C" void npx_util_destroy(npx_util_handle_t* handle) {
  if (handle == nullptr) return;
  ++Get().npx.destroyed;
  delete static_cast<Fake*>(handle->context);
}

namespace trfw {

const NpxState& Npx() { return internal::Get().npx; }
void NpxFailCreate(bool fail) { internal::Get().npx_fail_create = fail; }

void NpxFailSetProperty(uint32_t prop_id, int32_t result) {
  if (result == 0) {
    internal::Get().npx_fail_set.erase(prop_id);
  } else {
    internal::Get().npx_fail_set[prop_id] = result;
  }
}

void NpxFailGetProperty(uint32_t prop_id, int32_t result) {
  if (result == 0) {
    internal::Get().npx_fail_get.erase(prop_id);
  } else {
    internal::Get().npx_fail_get[prop_id] = result;
  }
}

void NpxSetKpps(uint32_t kpps) { internal::Get().npx_kpps = kpps; }
void NpxFailLoad(int32_t result) { internal::Get().npx_fail_load = result; }
void NpxSetCostSelect(uint8_t value) { internal::Get().npx_cost_select = value; }
void NpxSetScores(std::vector<std::vector<int32_t>> scores) {
  internal::Get().npx_scores = std::move(scores);
}

void NpxSetTensors(uint32_t inputs, uint32_t outputs, uint32_t input_bytes, uint32_t output_bytes) {
  auto& s = internal::Get();
  s.npx_tensor_count[0] = inputs;
  s.npx_tensor_count[1] = outputs;
  s.npx_tensor_bytes[0] = input_bytes;
  s.npx_tensor_bytes[1] = output_bytes;
}

}  // namespace trfw
