#include <cstring>
#include <initializer_list>

#include "voice/vx_stub_lib.h"

namespace vx::stub {
namespace {

State* Mutable(void* handle) {
  auto* s = static_cast<State*>(handle);
  return s != nullptr && s->magic == kMagic ? s : nullptr;
}

// Sizes of the monitor parameters, by size query.
struct SizeAnswer {
  uint32_t query_id;
  uint32_t size;
};
constexpr SizeAnswer kSizes[] = {
    {0x2000, 336}, {0x2001, 16}, {0x2002, 640},  {0x2003, 12}, {0x2004, 52}, {0x2005, 4},
    {0x2010, 8},   {0x2011, 24}, {0x2012, 4096}, {0x2018, 8},  {0x201F, 20}, {0x2020, 20},
    {0x2021, 8},   {0x2022, 16}, {0x2023, 16},   {0x2024, 16},
};

const SizeAnswer* FindSize(uint32_t query_id) {
  for (const SizeAnswer& a : kSizes) {
    if (a.query_id == query_id) return &a;
  }
  return nullptr;
}

bool IsRate(uint32_t r) { return r == 8000 || r == 16000 || r == 32000 || r == 48000; }

uint32_t RateIndex(uint32_t rate) {
  switch (rate) {
    case 16000:
      return 1;
    case 32000:
      return 2;
    case 48000:
      return 3;
    default:
      return 0;
  }
}

}  // namespace

const State* StateOf(const void* handle) { return Mutable(const_cast<void*>(handle)); }

int32_t Reply(const void* value, uint32_t size, void* buffer, uint32_t buffer_size,
              uint32_t* actual_size) {
  if (buffer == nullptr || buffer_size < size) return 3;
  std::memcpy(buffer, value, size);
  if (actual_size != nullptr) *actual_size = size;
  return 0;
}

int32_t SetTuning(State& s, uint32_t param_id, const void* payload, uint32_t size) {
  if (size > kTuningBytes) return 3;
  Tuning* slot = nullptr;
  for (Tuning& t : s.tuning) {
    if (t.id == param_id || (slot == nullptr && t.id == 0)) slot = &t;
    if (t.id == param_id) break;
  }
  if (slot == nullptr) return 1;
  slot->id = param_id;
  slot->size = size;
  std::memcpy(slot->bytes, payload, size);
  return 0;
}

int32_t GetTuning(const State& s, uint32_t param_id, void* buffer, uint32_t buffer_size,
                  uint32_t* actual_size) {
  for (const Tuning& t : s.tuning) {
    if (t.id == param_id) return Reply(t.bytes, t.size, buffer, buffer_size, actual_size);
  }
  return 1;
}

void PassThrough(const int16_t* near, uint32_t samples, const sonvyre_out_desc_t& out) {
  uint32_t n = samples < out.frame_len ? samples : out.frame_len;
  for (int16_t* o : {out.primary, out.lec}) {
    if (o == nullptr) continue;
    if (near != nullptr) std::memcpy(o, near, 2u * n);
    std::memset(o + n, 0, 2u * (out.frame_len - n));
  }
  if (out.nr != nullptr) std::memset(out.nr, 0, 2u * out.frame_len);
}

int32_t GetMemReq(const Config& c, uint32_t query_id, void* mem_req, int32_t static_cfg_id,
                  void* static_cfg, uint32_t rec_size, uint32_t* alignment) {
  if (rec_size < 16) return 3;
  if (query_id != SONVYRE_PID_MEM_REQ) return 1;
  if (c.needs_static_cfg && static_cfg_id != static_cast<int32_t>(SONVYRE_PID_STATIC_CFG)) return 1;
  if (mem_req != nullptr) {
    auto* words = static_cast<uint32_t*>(mem_req);
    words[0] = c.add_to_first_word ? words[0] + c.mem_size : c.mem_size;
    if (c.third_word != 0) words[2] = c.third_word;
    if (c.fourth_word != 0) words[3] = c.fourth_word;
    if (alignment != nullptr) *alignment = 16;
  }
  return 0;
}

int32_t Init(const Config& c, void** handle, void* memory, uint32_t size, void* static_cfg) {
  if (handle == nullptr || memory == nullptr || size < c.mem_size) return 1;
  auto* s = static_cast<State*>(memory);
  std::memset(s, 0, sizeof(*s));
  s->magic = kMagic;
  s->global_effect = -1;
  if (static_cfg != nullptr && c.needs_static_cfg) {
    std::memcpy(&s->static_cfg, static_cfg, sizeof(s->static_cfg));
  }
  *handle = memory;
  return 0;
}

int32_t SetParam(const Config& c, void* handle, uint32_t param_id, void* payload, uint32_t size) {
  State* s = Mutable(handle);
  if (s == nullptr || payload == nullptr) return 1;
  auto word = [payload](int i) {
    uint32_t w;
    std::memcpy(&w, static_cast<const uint8_t*>(payload) + 4 * i, 4);
    return w;
  };
  switch (param_id) {
    case SONVYRE_PID_KPPS_DELAY_TABLES:
      if (size < 8) return 3;
      std::memcpy(&s->kpps_table, payload, sizeof(s->kpps_table));
      std::memcpy(&s->delay_table, static_cast<uint8_t*>(payload) + 4, sizeof(s->delay_table));
      return 0;
    case SONVYRE_PID_IO_CFG: {
      if (size != sizeof(sonvyre_io_cfg_t)) return 3;
      sonvyre_io_cfg_t io;
      std::memcpy(&io, payload, sizeof(io));
      if (io.bits_per_sample != 16 || !IsRate(io.sample_rate) || io.near_channels > c.max_near ||
          io.far_channels > 2 || io.output_ports > 3) {
        return 1;
      }
      s->io = io;
      s->io_set = 1;
      return 0;
    }
    case SONVYRE_PID_DATA_MEM:
      if (size != 8) return 3;
      if (word(1) < kDataSize || !s->io_set) return 1;
      std::memcpy(&s->data, payload, sizeof(s->data));
      s->data_size = word(1);
      std::memset(s->data, 0, s->data_size);
      s->installed = 1;
      return 0;
    case SONVYRE_PID_SCRATCH_MEM:
      if (size < kScratchSize) return 3;
      s->scratch = payload;
      s->scratch_size = size;
      std::memset(payload, 0, size);
      return 0;
    case SONVYRE_PID_GLOBAL_EFFECT:
      if (size != 4) return 3;
      s->global_effect = static_cast<int32_t>(word(0));
      return 0;
    case SONVYRE_PID_MUTE_DET_FLAG:
      if (size != 4) return 3;
      s->mute_flag = word(0);
      return 0;
    case SONVYRE_PID_MUTE_DET_PARAMS:
      if (size != sizeof(s->mute_values)) return 3;
      std::memcpy(s->mute_values, payload, sizeof(s->mute_values));
      return 0;
    default:
      break;
  }
  if (param_id == SONVYRE_PID_STATIC_CFG && c.needs_static_cfg) {
    if (size != 4) return 3;
    s->static_cfg = word(0);
    return 0;
  }
  if (c.accel_param != 0 && param_id == c.accel_param) {
    if (size != 4) return 3;
    std::memcpy(&s->accel_handle, payload, sizeof(s->accel_handle));
    return 0;
  }
  if (c.model_param != 0 && param_id == c.model_param) {
    s->model = payload;
    s->model_size = size;
    uint32_t sum = 0;
    for (uint32_t i = 0; i < size; ++i) sum += static_cast<const uint8_t*>(payload)[i];
    s->model_sum = sum;
    return 0;
  }
  if (param_id >= 0x2000 && param_id < 0x2100) return 1;  // other protocol ids
  return SetTuning(*s, param_id, payload, size);
}

int32_t GetParam(const Config& c, void* handle, uint32_t param_id, void* buffer,
                 uint32_t buffer_size, uint32_t* actual_size) {
  State* s = Mutable(handle);
  if (s == nullptr) return 1;
  switch (param_id) {
    case SONVYRE_PID_KPPS_DELAY: {
      if (s->kpps_table == nullptr || s->delay_table == nullptr) return 1;
      uint32_t m = RateIndex(s->io.sample_rate);
      uint32_t values[2] = {s->kpps_table[29 + m], s->delay_table[m + 1] + 4 * s->delay_table[0]};
      return Reply(values, sizeof(values), buffer, buffer_size, actual_size);
    }
    case SONVYRE_PID_MUTE_DET_FLAG: {
      uint32_t flag = s->mute_flag & 0xFFFFu;
      return Reply(&flag, 4, buffer, buffer_size, actual_size);
    }
    case SONVYRE_PID_MUTE_DET_PARAMS:
      return Reply(s->mute_values, sizeof(s->mute_values), buffer, buffer_size, actual_size);
    case SONVYRE_PID_DATA_SIZE:
      s->installed = 0;
      return Reply(&kDataSize, 4, buffer, buffer_size, actual_size);
    case SONVYRE_PID_SCRATCH_SIZE:
      return Reply(&kScratchSize, 4, buffer, buffer_size, actual_size);
    default:
      break;
  }
  if (const SizeAnswer* a = FindSize(param_id); a != nullptr) {
    return Reply(&a->size, 4, buffer, buffer_size, actual_size);
  }
  for (size_t i = 0; i < c.monitor_count; ++i) {
    if (c.monitors[i].lib_id != param_id) continue;
    const SizeAnswer* a = FindSize(c.monitors[i].size_query_id);
    if (a == nullptr || buffer == nullptr || buffer_size < a->size) return 3;
    // A monitor record: the stub's frame counters, then zeros.
    std::memset(buffer, 0, a->size);
    uint32_t head[2] = {s->process_calls, s->last_samples};
    std::memcpy(buffer, head, a->size < sizeof(head) ? a->size : sizeof(head));
    if (actual_size != nullptr) *actual_size = a->size;
    return 0;
  }
  if (param_id >= 0x2000 && param_id < 0x2100) return 1;
  return GetTuning(*s, param_id, buffer, buffer_size, actual_size);
}

int32_t Process(const Config& c, void* handle, void* out_desc, uint32_t out_desc_size,
                void* in_desc, uint32_t in_desc_size) {
  State* s = Mutable(handle);
  if (s == nullptr || !s->installed || out_desc == nullptr || in_desc == nullptr ||
      out_desc_size != sizeof(sonvyre_out_desc_t) ||
      in_desc_size != SONVYRE_IN_DESC_SIZE(c.near_ptrs)) {
    return 1;
  }
  sonvyre_out_desc_t out;
  std::memcpy(&out, out_desc, sizeof(out));
  sonvyre_in_desc_t in{};
  std::memcpy(&in, in_desc, in_desc_size);
  ++s->process_calls;
  s->last_samples = in.samples;
  s->last_frame_len = out.frame_len;
  s->last_in_desc_size = in_desc_size;
  PassThrough(in.ptrs[0], in.samples, out);
  return 0;
}

}  // namespace vx::stub
