#include "trfw/npx_util.h"

#include <algorithm>
#include <cstring>

#include "state.h"

namespace {

using trfw::internal::Get;

struct Fake {
  npx_util_handle_t handle;
  bool loaded = false;
};

int32_t SetProperty(void* context, uint32_t flags, uint32_t prop_id, void* value,
                    npx_util_handle_t* handle) {
  auto& s = Get();
  if (auto it = s.npx_fail_set.find(prop_id); it != s.npx_fail_set.end()) return it->second;
  if (value == nullptr) return -1;
  size_t words = prop_id == NPX_UTIL_MLA_CLIENT_INFO ? 2 : 1;
  const uint32_t* v = static_cast<const uint32_t*>(value);
  s.npx.sets.push_back({prop_id, std::vector<uint32_t>(v, v + words)});
  return 0;
}

int32_t GetProperty(void* context, uint32_t flags, uint32_t prop_id, void* value,
                    npx_util_handle_t* handle) {
  auto& s = Get();
  if (auto it = s.npx_fail_get.find(prop_id); it != s.npx_fail_get.end()) return it->second;
  if (value == nullptr || prop_id != NPX_UTIL_PROP_MLA_KPPS) return -1;
  std::memcpy(value, &s.npx_kpps, sizeof(uint32_t));
  return 0;
}

int32_t Load(void* context, uint32_t slot, const void* blob, uint32_t size, uint32_t flags) {
  if (blob == nullptr || size == 0) return -1;
  static_cast<Fake*>(context)->loaded = true;
  Get().npx.loaded_blobs.push_back(size);
  return 0;
}

int32_t Execute(void* context, uint32_t slot, npx_util_io_desc_t* io, uint32_t count,
                npx_util_handle_t* handle) {
  auto& s = Get();
  if (!static_cast<Fake*>(context)->loaded || io == nullptr || count == 0 ||
      io->output_ptr == nullptr) {
    return -1;
  }
  std::vector<int32_t> scores;
  if (!s.npx_scores.empty()) {
    size_t k = std::min<size_t>(static_cast<size_t>(s.npx.executions), s.npx_scores.size() - 1);
    scores = s.npx_scores[k];
  }
  size_t n = std::min<size_t>(scores.size(), io->output_size / sizeof(int32_t));
  std::memset(io->output_ptr, 0, io->output_size);
  if (n != 0) std::memcpy(io->output_ptr, scores.data(), n * sizeof(int32_t));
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
void NpxSetScores(std::vector<std::vector<int32_t>> scores) {
  internal::Get().npx_scores = std::move(scores);
}

}  // namespace trfw
