// Stand-in SM SB library: the variant table contract with its sizes and ids,
// audio passed through.
#include <cstring>

#include "voice/smsb_lib.h"
#include "voice/vx_stub_lib.h"

namespace {

using vx::stub::Reply;
using vx::stub::State;

constexpr uint32_t kDataSize = 4096;

struct Size {
  uint32_t id;
  uint32_t size;
};
// Monitor sizes by size query, and each monitor parameter's query.
constexpr Size kSizes[] = {{0x2000, 72}, {0x2001, 28}, {0x2002, 640}, {0x2003, 12},
                           {0x2010, 72}, {0x2011, 24}, {0x100, 16}};
constexpr vx::stub::MonitorAnswer kMonitors[] = {
    {0x10987, 0x2000}, {0x10988, 0x2010}, {0x1022, 0x2011}, {0x1012, 0x2003},
    {0x1011, 0x2002},  {0x1098E, 0x100},  {0x10989, 0x2001}};

uint32_t SizeOf(uint32_t query_id) {
  for (const Size& s : kSizes) {
    if (s.id == query_id) return s.size;
  }
  return 0;
}

State* Mutable(void* handle) {
  auto* s = static_cast<State*>(handle);
  return s != nullptr && s->magic == vx::stub::kMagic ? s : nullptr;
}

bool IsTuning(uint32_t id) {
  return (id >= 0x1005 && id <= 0x1020) || (id >= 0x10937 && id <= 0x109F9);
}

}  // namespace

extern "C" int32_t smsb_lib_get_mem_req(uint32_t query_id, void* mem_req, uint32_t rec_size,
                                        uint32_t arg3, uint32_t arg4, uint32_t arg5) {
  if (query_id != SONVYRE_FFV_PID_MEM_REQ) return 1;
  if (mem_req != nullptr && rec_size >= 4) {
    uint32_t size = SMSB_LIB_MEM_SIZE;
    std::memcpy(mem_req, &size, 4);
  }
  return 0;
}

extern "C" int32_t smsb_lib_init(void** handle, uint32_t arg1, uint32_t arg2, uint32_t arg3,
                                 void* memory, uint32_t size) {
  if (handle == nullptr || memory == nullptr || size < SMSB_LIB_MEM_SIZE) return 1;
  auto* s = static_cast<State*>(memory);
  std::memset(s, 0, sizeof(*s));
  s->magic = vx::stub::kMagic;
  s->global_effect = -1;
  *handle = memory;
  return 0;
}

extern "C" int32_t smsb_lib_set_param(void* handle, uint32_t param_id, void* payload,
                                      uint32_t size) {
  State* s = Mutable(handle);
  if (s == nullptr || payload == nullptr) return 1;
  uint32_t w[2] = {0, 0};
  std::memcpy(w, payload, size < sizeof(w) ? size : sizeof(w));
  switch (param_id) {
    case SONVYRE_PID_KPPS_DELAY_TABLES:
      if (size < 8) return 1;
      std::memcpy(&s->kpps_table, payload, 4);
      std::memcpy(&s->delay_table, static_cast<uint8_t*>(payload) + 4, 4);
      return 0;
    case SONVYRE_FFV_PID_IO_CFG: {
      if (size < SONVYRE_FFV_IO_CFG_WIRE_SIZE) return 1;
      sonvyre_ffv_io_cfg_t io;
      std::memcpy(&io, payload, sizeof(io));
      bool rate = io.sample_rate == 8000 || io.sample_rate == 16000 || io.sample_rate == 32000 ||
                  io.sample_rate == 48000;
      if (io.bits_per_sample != 16 || io.near_channels > 1 || io.far_channels > 2 ||
          io.output_ports > 3 || !rate) {
        return 1;
      }
      std::memcpy(s->ffv_io, payload, sizeof(s->ffv_io));
      s->io.sample_rate = io.sample_rate;
      s->io_set = 1;
      return 0;
    }
    case SONVYRE_FFV_PID_SCRATCH_MEM:
      if (size < 8) return 1;
      std::memcpy(&s->scratch, payload, 4);
      s->scratch_size = w[1];
      if (s->scratch != nullptr && s->scratch_size != 0)
        std::memset(s->scratch, 0, s->scratch_size);
      return 0;
    case SONVYRE_FFV_PID_DATA_MEM:
      if (size < 8 || w[1] < kDataSize || !s->io_set) return 1;
      std::memcpy(&s->data, payload, 4);
      s->data_size = w[1];
      std::memset(s->data, 0, s->data_size);
      s->installed = 1;
      return 0;
    case SONVYRE_PID_GLOBAL_EFFECT:
      if (size != 4) return 1;
      s->global_effect = static_cast<int32_t>(w[0]);
      return 0;
    case SONVYRE_PID_MUTE_DET_FLAG:
      if (size != 4) return 1;
      s->mute_flag = w[0];
      return 0;
    case SONVYRE_PID_MUTE_DET_PARAMS:
      if (size != sizeof(s->mute_values)) return 1;
      std::memcpy(s->mute_values, payload, sizeof(s->mute_values));
      return 0;
    default:
      return IsTuning(param_id) ? (vx::stub::SetTuning(*s, param_id, payload, size) == 0 ? 0 : 1)
                                : 1;
  }
}

extern "C" int32_t smsb_lib_get_param(void* handle, uint32_t param_id, void* buffer,
                                      uint32_t buffer_size, uint32_t* actual_size) {
  State* s = Mutable(handle);
  if (s == nullptr) return 1;
  auto reply = [&](const void* v, uint32_t n) {
    return Reply(v, n, buffer, buffer_size, actual_size) == 0 ? 0 : 1;
  };
  if (uint32_t size = SizeOf(param_id); size != 0) return reply(&size, 4);
  switch (param_id) {
    case SONVYRE_PID_KPPS_DELAY: {
      if (s->kpps_table == nullptr) return 1;
      uint32_t m = s->io.sample_rate == 16000   ? 1
                   : s->io.sample_rate == 32000 ? 2
                   : s->io.sample_rate == 48000 ? 3
                                                : 0;
      uint32_t values[2] = {s->kpps_table[m], 25000};
      return reply(values, sizeof(values));
    }
    case SONVYRE_PID_MUTE_DET_FLAG: {
      uint32_t flag = s->mute_flag & 0xFFFFu;
      return reply(&flag, 4);
    }
    case SONVYRE_PID_MUTE_DET_PARAMS:
      return reply(s->mute_values, sizeof(s->mute_values));
    case SONVYRE_FFV_PID_SCRATCH_SIZE: {
      uint32_t size = SMSB_LIB_SCRATCH_SIZE;
      return reply(&size, 4);
    }
    case SONVYRE_FFV_PID_DATA_SIZE: {
      s->installed = 0;
      uint32_t words[2] = {(kDataSize + 7u) & ~7u, 1};
      return reply(words, sizeof(words));
    }
    case 0x10937: {
      uint32_t words[2] = {0, 0x0B000200};
      return reply(words, sizeof(words));
    }
    default:
      break;
  }
  for (const vx::stub::MonitorAnswer& m : kMonitors) {
    if (m.lib_id != param_id) continue;
    uint32_t size = SizeOf(m.size_query_id);
    if (buffer == nullptr || buffer_size < size) return 3;
    std::memset(buffer, 0, size);
    std::memcpy(buffer, &s->process_calls, 4);
    if (actual_size != nullptr) *actual_size = size;
    return 0;
  }
  return vx::stub::GetTuning(*s, param_id, buffer, buffer_size, actual_size) == 0 ? 0 : 1;
}

extern "C" int32_t smsb_lib_process(void* handle, void* out_desc, void* in_desc,
                                    uint32_t out_desc_size, uint32_t in_desc_size, uint32_t arg5,
                                    uint32_t arg6) {
  State* s = Mutable(handle);
  if (s == nullptr || !s->installed || out_desc == nullptr || in_desc == nullptr ||
      out_desc_size != sizeof(sonvyre_out_desc_t) ||
      in_desc_size != sizeof(sonvyre_ffv_in_desc_t)) {
    return 1;
  }
  sonvyre_out_desc_t out;
  std::memcpy(&out, out_desc, sizeof(out));
  sonvyre_ffv_in_desc_t in;
  std::memcpy(&in, in_desc, sizeof(in));
  ++s->process_calls;
  s->last_samples = in.near_samples;
  s->last_far_samples = in.far_samples;
  s->last_frame_len = out.frame_len;
  s->last_in_desc_size = in_desc_size;
  vx::stub::PassThrough(in.near, in.near_samples, out);
  return 0;
}
