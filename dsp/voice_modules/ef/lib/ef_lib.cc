// The EF library's instance and its protocol with the adapter: memory
// requirement, init, the I/O parameters, the load and delay report, the
// monitor record sizes and the installation of the data and scratch memory.
#include <cstdio>
#include <cstring>

#include "voice/sonvyre_lib_protocol.h"

#include "ef_lib_impl.h"
#include "ef_params.h"

// Calls enter through the four extern "C" functions, which route the 0x20xx and 0xEExx ids to
// GetProtocol or SetProtocol and pass the tuning ids to ef_params_get or ef_params_set. All state
// sits in one ef_lib_t inside the caller's memory. I/O parameters and tuning come first, then the
// data size query that applies them, then the data memory, then the scratch size query, which
// reads the rate code from the data header, and last the scratch memory. The load and delay report
// needs its two tables set beforehand. Payload words are copied straight into pointer fields,
// hence the assertion.
static_assert(sizeof(void*) == 4, "the protocol's records carry 32-bit pointers");

namespace {

constexpr uint32_t kScratchBase = 62624;
constexpr uint32_t kPidAccel = EF_LIB_PID_ACCEL_HANDLE;
constexpr uint32_t kPidModel = EF_LIB_PID_MODEL;

ef_lib_t* Lib(void* handle) { return static_cast<ef_lib_t*>(handle); }

// Reads by memcpy, so the payload needs no alignment. There is no length here: callers check the
// payload size first.
uint32_t WordAt(const void* p, int i) {
  uint32_t w;
  std::memcpy(&w, static_cast<const uint8_t*>(p) + 4 * i, sizeof(w));
  return w;
}

constexpr auto IsRate = vx::IsLibraryRate;

// Rate index of the load and delay tables: 0 8000, 1 16000, 2 32000, 3 48000 Hz.
uint32_t RateIndex(uint32_t flags1) {
  // The lowest rate wins if several bits are set. This index is not the header's rate code, which
  // runs 1, 2, 4, 6.
  if ((flags1 & EF_F1_RATE_16K) != 0) return 1;
  if ((flags1 & EF_F1_RATE_32K) != 0) return 2;
  if ((flags1 & EF_F1_RATE_48K) != 0) return 3;
  return 0;
}

const ef_data_hdr_t* Data(const ef_lib_t* lib) {
  return static_cast<const ef_data_hdr_t*>(lib->f.data);
}

using vx::Reply;
using vx::ReplySecondWord;
using vx::ReplyWord;

// Bytes of the echo-canceller tap monitor (PID 0x1013).
uint32_t LecTapMonitorSize(const ef_lib_t* lib) {
  const ef_core_named_t& c = lib->f.cfg.f;
  const ef_data_hdr_t* d = Data(lib);
  if ((c.flags0 & EF_F0_LEC_TD) == 0 || d == nullptr || d->f.lec == nullptr) return 4;
  const bool shared = (c.flags0 & EF_F0_LEC_FULL_BAND) != 0 && (c.flags1 & 1u) != 0;
  const bool rate_bit = (c.flags1 & (EF_F1_RATE_16K | EF_F1_RATE_32K)) != 0;
  const bool extra = !shared && (rate_bit || (c.flags1 & EF_F1_RATE_48K) != 0);
  int32_t near = c.near_channels < 0 ? 0 : c.near_channels;
  if (near > EF_MAX_NEAR) near = EF_MAX_NEAR;
  const int32_t n = near + (extra ? 1 : 0);
  uint32_t size = 4;
  for (int32_t i = 0; i < n; ++i) {
    // The extra path, when there is one, comes after the microphones and takes its taps from the
    // last path record, not from the record at its own index.
    const int32_t rec = (i == n - 1 && i == near) ? EF_LEC_PATHS - 1 : i;
    const int16_t taps = c.lec.paths[rec < EF_LEC_PATHS ? rec : EF_LEC_PATHS - 1].taps;
    // Negative taps count as 0; cast to unsigned they would become a huge size.
    size += 4 + 4 * static_cast<uint32_t>(taps < 0 ? 0 : taps);
  }
  return size;
}

uint32_t LecMonitorSize(const ef_lib_t* lib) {
  const ef_core_named_t& c = lib->f.cfg.f;
  const ef_data_hdr_t* d = Data(lib);
  if (d == nullptr || d->f.lec == nullptr) return 16;
  // The channel count comes from the laid-out header, not the configuration, so the size matches
  // the record that exists. Three channels at 16000 Hz without both flags give 16 + 20 * (3 + 2) =
  // 116.
  const uint32_t near = static_cast<uint32_t>(d->f.near_channels);
  uint32_t e = 0;
  const bool both = (c.flags0 & EF_F0_LEC_TD) != 0 && (c.flags0 & EF_F0_LEC_FULL_BAND) != 0;
  if (lib->f.io.sample_rate != 8000 && !both) e = near == 3 ? 2 : 1;
  return 16 + 20 * (near + e);
}

// Result in microseconds. Word 0 of the table is scaled by the resolution, words 1 to 4 are the
// normal delays by rate index and the alternative ones start at word 5.
uint32_t Delay(const ef_lib_t* lib) {
  const ef_core_named_t& c = lib->f.cfg.f;
  const uint32_t* d = lib->f.delay_table;
  const uint32_t m = RateIndex(c.flags1);
  const bool alt = (c.flags0 & EF_F0_DELAY_ALT) != 0 && (c.flags1 & EF_F1_RATE_48K) == 0;
  uint32_t us = alt ? d[m + 5] : d[m + 1];
  us += d[0] * ((c.flags0 & EF_F0_HALF_RES) == 0 ? 4u : 2u);
  const uint32_t rate = lib->f.io.sample_rate;
  // A negative look-ahead adds its length in time: -80 samples at 16000 Hz add 5000 us. The rate
  // test prevents a division by zero, and the 64-bit product cannot wrap as a 32-bit one would
  // above 4294 samples.
  if (c.look_ahead < 0 && rate != 0) {
    us += static_cast<uint32_t>(static_cast<uint64_t>(-static_cast<int64_t>(c.look_ahead)) *
                                1000000u / rate);
  }
  return us;
}

// The load is word 2 of the first layer's descriptor. The model counts only once ApplyPending has
// put it in the configuration, and adds nothing while the decision mask is empty.
uint32_t ModelLoad(const ef_lib_t* lib) {
  const ef_nd_cfg_t& nd = lib->f.cfg.f.nd;
  if (nd.model_blob == 0 || nd.decision_mask == 0) return 0;
  const void* blob = reinterpret_cast<const void*>(static_cast<uintptr_t>(nd.model_blob));
  uint32_t desc[EF_MODEL_DESC_SIZE / 4];
  uint32_t got = 0;
  if (ef_model_blob_get_layer_info(blob, nd.model_size, 0, desc, &got) != 0 ||
      got != EF_MODEL_DESC_SIZE) {
    return 0;
  }
  return desc[2];
}

uint32_t Load(const ef_lib_t* lib) {
  const ef_core_named_t& c = lib->f.cfg.f;
  const uint32_t* l = lib->f.load_table;
  const uint32_t m = RateIndex(c.flags1);
  const uint32_t cc = (c.flags0 & EF_F0_HALF_RES) == 0 ? 1 : 0;
  const bool wide = lib->f.io.sample_rate > 8000;
  const uint32_t b = c.near_channels == 1 ? 17 : 25;
  // Base load by channels, resolution and rate: words 17 to 24 serve one microphone, 25 to 32 any
  // other count. One microphone at 16000 Hz with the half-resolution flag clear reads word 17 + 4
  // + 1 = 22.
  uint32_t kpps = l[b + 4 * cc + m];
  if ((c.flags0 & EF_F0_FAR_HPF) != 0) kpps += wide ? l[4] : l[3];
  if ((c.flags0 & EF_F0_LEC_TD) != 0) {
    const uint32_t near = c.near_channels < 0 ? 0 : static_cast<uint32_t>(c.near_channels);
    if ((c.flags0 & EF_F0_LEC_LINEAR) != 0) {
      // Two microphones above 8000 Hz with the half-resolution flag clear cost (2 + 1) << 1 = 6
      // times word 2.
      kpps += l[2] * ((near + (wide ? 1 : 0)) << cc);
    } else {
      // The cost scales with the far channels only when both low bits of the reference mode are
      // set; otherwise one reference is counted.
      uint32_t k = (c.lec.ref_mode & 3u) == 3u ? static_cast<uint32_t>(c.far_channels) : 1u;
      k *= ((c.flags0 & EF_F0_LEC_FULL_BAND) != 0 && m == 0) ? 2u : 1u;
      auto path = [&](const ef_lec_path_cfg_t& p) {
        const uint32_t taps = p.taps < 0 ? 0 : static_cast<uint32_t>(p.taps);
        // Multiplies before dividing, so small products survive: 3 * 50 / 100 gives 1, while 50 /
        // 100 first would give 0.
        return l[0] * k * taps / 100 + l[1] * k;
      };
      for (uint32_t i = 0; i < near && i < EF_LEC_PATHS; ++i) kpps += path(c.lec.paths[i]);
      // Above 8000 Hz one more path is charged, from the last path record.
      if (wide) kpps += path(c.lec.paths[EF_LEC_PATHS - 1]);
    }
  }
  kpps += ModelLoad(lib);
  if (EF_ND_OUTPUT_GAIN(c.nd) != 0) kpps += 150;
  return kpps;
}

uint32_t RateCode(const ef_lib_t* lib) {
  const ef_data_hdr_t* d = Data(lib);
  return d == nullptr ? 0 : static_cast<uint32_t>(d->f.rate_code);
}

// Brings pending tuning into the core configuration before the data memory
// is sized.
int32_t ApplyPending(ef_lib_t* lib) {
  ef_core_cfg_t& cfg = lib->f.cfg;
  if ((lib->f.stored & EF_RX_IO_PARAMS) == 0) {
    // No I/O parameters yet: the configuration's own describe the set-up.
    ef_cfg_io_params(lib->f.installed == 0 ? ef_cfg_defaults() : &cfg, &lib->f.io);
  }
  const int32_t r = ef_params_apply_pending(&cfg, lib);
  if (r != 0) return r;
  // The accelerator handle and the model go to the neural detector's record.
  cfg.f.nd.accel_handle = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(lib->f.accel_handle));
  cfg.f.nd.model_blob = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(lib->f.model));
  cfg.f.nd.model_size = lib->f.model_size;
  ef_cfg_update_short_mode(&cfg);
  return 0;
}

int32_t SetIoParams(ef_lib_t* lib, const void* payload, uint32_t size) {
  if (size != sizeof(sonvyre_io_cfg_t)) return 3;
  sonvyre_io_cfg_t io;
  std::memcpy(&io, payload, sizeof(io));
  // Checked on a local copy, so a refused payload leaves the earlier I/O parameters and both flag
  // words as they were.
  if (io.bits_per_sample != 16 || io.near_channels > 3 || io.far_channels > 2 ||
      io.output_ports > 3 || !IsRate(io.sample_rate)) {
    return 1;
  }
  lib->f.io = io;
  // The received bit stops the I/O query from rebuilding the record from the configuration; the
  // stored bit does the same for ApplyPending.
  lib->f.received |= EF_RX_IO_PARAMS;
  lib->f.stored |= EF_RX_IO_PARAMS;
  return 0;
}

// The payload is a record of two words, the address and the size of the memory, not the memory
// itself.
int32_t InstallData(ef_lib_t* lib, const void* payload, uint32_t size) {
  if (size != 8) return 3;
  void* mem;
  std::memcpy(&mem, payload, sizeof(mem));
  lib->f.data = mem;
  lib->f.data_size = WordAt(payload, 1);
  lib->f.data_used = 0;
  // Cleared before the layout runs, so a failure leaves the instance marked as not installed.
  lib->f.installed = 0;
  // The layout takes the size by pointer; a copy keeps data_size as the caller gave it. Whatever
  // code the layout fails with, the caller gets 1.
  uint32_t n = lib->f.data_size;
  if (mem == nullptr || ef_data_layout(lib, mem, &n, &lib->f.io) != 0) return 1;
  lib->f.installed = 1;
  return 0;
}

// Not every query is read-only: the scratch size query records its answer, and the data size query
// applies pending tuning and drops the installed mark. Status 3 means a wrong size, 1 a refusal.
int32_t GetProtocol(ef_lib_t* lib, uint32_t id, void* buffer, uint32_t buffer_size,
                    uint32_t* actual) {
  switch (id) {
    case 0x2000:
      return ReplyWord(336, buffer, buffer_size, actual);
    case 0x2001:
      return ReplyWord(LecMonitorSize(lib), buffer, buffer_size, actual);
    case 0x2002:
      return ReplyWord(640, buffer, buffer_size, actual);
    case 0x2003:
      return ReplyWord(12, buffer, buffer_size, actual);
    case 0x2004:
      return ReplyWord(52, buffer, buffer_size, actual);
    case 0x2005:
      return ReplyWord(LecTapMonitorSize(lib), buffer, buffer_size, actual);
    case SONVYRE_PID_KPPS_DELAY: {
      if (buffer_size < 8) return 3;
      // A null buffer asks only for the reply size, which works before the tables are set.
      if (buffer == nullptr) {
        if (actual != nullptr) *actual = 8;
        return 0;
      }
      if (lib->f.load_table == nullptr || lib->f.delay_table == nullptr) return 1;
      const uint32_t reply[2] = {Load(lib), Delay(lib)};
      std::printf("kpps : %lu\n", static_cast<unsigned long>(reply[0]));
      return Reply(reply, 8, buffer, buffer_size, actual);
    }
    case SONVYRE_PID_MUTE_DET_FLAG:
      return ReplyWord(static_cast<uint16_t>(lib->f.cfg.f.mute_report), buffer, buffer_size,
                       actual);
    case SONVYRE_PID_IO_CFG:
      if (buffer_size < sizeof(sonvyre_io_cfg_t)) return 3;
      // Until I/O parameters have been received, the record is refreshed from the configuration at
      // each query.
      if ((lib->f.received & EF_RX_IO_PARAMS) == 0) ef_cfg_io_params(&lib->f.cfg, &lib->f.io);
      return Reply(&lib->f.io, sizeof(sonvyre_io_cfg_t), buffer, buffer_size, actual);
    case 0x200B: {
      sonvyre_io_cfg_t io;
      ef_cfg_io_params(ef_cfg_defaults(), &io);
      return Reply(&io, sizeof(io), buffer, buffer_size, actual);
    }
    case SONVYRE_PID_SCRATCH_SIZE: {
      if (buffer_size < 4) return 3;
      if (lib->f.data == nullptr) return 1;
      // The extra for rate code 1, that is 8000 Hz or an unknown rate. At 16000 Hz the code is 2
      // and the total is 62624 + 1432 = 64056.
      uint32_t extra = 656;
      switch (RateCode(lib)) {
        case 2:
          extra = 1432;
          break;
        case 4:
          extra = 4128;
          break;
        case 6:
          extra = 6392;
          break;
        default:
          break;
      }
      // Kept because installing the scratch memory checks its length against this value and clears
      // that many bytes.
      lib->f.scratch_size = kScratchBase + extra;
      return ReplyWord(lib->f.scratch_size, buffer, buffer_size, actual);
    }
    case SONVYRE_PID_SCRATCH_MEM:
      return ReplySecondWord(lib->f.scratch_size, buffer, buffer_size, actual);
    case SONVYRE_PID_DATA_SIZE: {
      if (buffer_size < 4) return 3;
      // Tested before ApplyPending, so a query with no place for its answer changes nothing.
      if (buffer == nullptr) return 1;
      const int32_t applied = ApplyPending(lib);
      if (applied != 0) return applied;
      uint32_t n = 0;
      // With null memory the layout only measures.
      const int32_t r = ef_data_layout(lib, nullptr, &n, &lib->f.io);
      if (r != 0) return r;
      // Rounded up to a multiple of 8: 156001 becomes 156008.
      lib->f.data_size = (n + 7u) & ~7u;
      lib->f.data_used = 0;
      lib->f.installed = 0;
      return ReplyWord(lib->f.data_size, buffer, buffer_size, actual);
    }
    case SONVYRE_PID_DATA_MEM:
      return ReplySecondWord(lib->f.data_size, buffer, buffer_size, actual);
    case 0x2010:
      return ReplyWord(8, buffer, buffer_size, actual);
    case 0x2011:
      return ReplyWord(24, buffer, buffer_size, actual);
    case 0x2012:
      return ReplyWord(4096, buffer, buffer_size, actual);
    case 0x2018: {
      // The noise suppressor's bin count; none until its record is laid out.
      const ef_data_hdr_t* d = Data(lib);
      uint32_t len = d != nullptr && d->f.ns_bins > 0 ? static_cast<uint32_t>(d->f.ns_bins) : 0u;
      if (len > VPB_NS_MAX_BINS) len = VPB_NS_MAX_BINS;
      // 8 bytes plus 2 per bin, rounded up to a multiple of 4: 257 bins give 522, so 524; no bins
      // give 8.
      return ReplyWord((2u * len + 11u) & ~3u, buffer, buffer_size, actual);
    }
    case 0x201F:
    case 0x2020:
      return ReplyWord(20, buffer, buffer_size, actual);
    case 0x2021:
      return ReplyWord(8, buffer, buffer_size, actual);
    case 0xEEEE:
      return ef_lib_get_monitor(lib->f.data, &lib->f.cfg, &lib->f.io, id, buffer, buffer_size,
                                actual);
    default:
      return 1;
  }
}

int32_t SetProtocol(ef_lib_t* lib, uint32_t id, void* payload, uint32_t size) {
  switch (id) {
    case SONVYRE_PID_KPPS_DELAY_TABLES: {
      if (size < 8) return 3;
      uint32_t words[2] = {WordAt(payload, 0), WordAt(payload, 1)};
      // Only the addresses are kept, so both tables must stay valid for as long as load and delay
      // may be queried.
      std::memcpy(&lib->f.load_table, &words[0], sizeof(lib->f.load_table));
      std::memcpy(&lib->f.delay_table, &words[1], sizeof(lib->f.delay_table));
      return 0;
    }
    case SONVYRE_PID_IO_CFG:
      return SetIoParams(lib, payload, size);
    case SONVYRE_PID_SCRATCH_MEM:
      if (size < lib->f.scratch_size) return 3;
      // Here the payload is the scratch memory itself, unlike the data memory's address record,
      // and it must outlive its use by the instance.
      lib->f.scratch = payload;
      if (lib->f.scratch_size != 0) std::memset(payload, 0, lib->f.scratch_size);
      return 0;
    case SONVYRE_PID_DATA_MEM:
      return InstallData(lib, payload, size);
    case 0xEEED: {
      if (size != 4) return 3;
      auto* d = static_cast<ef_data_hdr_t*>(lib->f.data);
      // The debug word lives in the data header, so it can be set only while there is data memory.
      if (d == nullptr) return 1;
      d->f.debug_word = WordAt(payload, 0);
      return 0;
    }
    default:
      return 1;
  }
}

// An id in these ranges that the protocol does not know, such as 0x2013, is answered with 1 and
// never reaches the tuning code.
bool IsProtocolId(uint32_t id) { return (id & 0xFF00u) == 0x2000u || (id & 0xFF00u) == 0xEE00u; }

}  // namespace

extern "C" int32_t ef_lib_get_mem_req(uint32_t query_id, void* mem_req, int32_t, void*,
                                      uint32_t rec_size, uint32_t* alignment) {
  // The record must hold at least 16 bytes, though only its first word, the instance size, is
  // written. Either output pointer may be null.
  if (rec_size <= 15) return 3;
  if (query_id != SONVYRE_PID_MEM_REQ) return 1;
  if (mem_req != nullptr) {
    const uint32_t size = EF_LIB_MEM_SIZE;
    std::memcpy(mem_req, &size, sizeof(size));
  }
  if (alignment != nullptr) *alignment = EF_LIB_ALIGNMENT;
  return 0;
}

// Allocates nothing: the handle is the caller's memory, which must stay in place as long as the
// handle is used.
extern "C" int32_t ef_lib_init(void** handle, void* memory, uint32_t size, void*) {
  if (handle == nullptr || memory == nullptr || size < EF_LIB_MEM_SIZE) return 1;
  ef_lib_t* lib = Lib(memory);
  lib->f.received = 0;
  lib->f.stored = 0;
  lib->f.installed = 0;
  lib->f.pid1009 = 0;
  *handle = memory;
  return 0;
}

extern "C" int32_t ef_lib_set_param(void* handle, uint32_t param_id, void* payload, uint32_t size) {
  ef_lib_t* lib = Lib(handle);
  // Nothing to set from nothing: refused, so a caller cannot take it as applied.
  if (lib == nullptr || payload == nullptr) return 1;
  if (IsProtocolId(param_id)) return SetProtocol(lib, param_id, payload, size);
  switch (param_id) {
    case kPidAccel:
      if (size != 4) return 3;
      std::memcpy(&lib->f.accel_handle, payload, sizeof(lib->f.accel_handle));
      lib->f.received |= EF_RX_ACCEL_HANDLE;
      lib->f.stored |= EF_RX_ACCEL_HANDLE;
      return 0;
    case kPidModel:
      // The model is kept by address, not copied, so the blob must outlive its use. It takes
      // effect at the next data size query.
      lib->f.model = static_cast<const uint8_t*>(payload);
      lib->f.model_size = size;
      lib->f.received |= EF_RX_MODEL;
      lib->f.stored |= EF_RX_MODEL;
      return 0;
    default:
      return ef_params_set(lib, param_id, payload, size);
  }
}

extern "C" int32_t ef_lib_get_param(void* handle, uint32_t param_id, void* buffer,
                                    uint32_t buffer_size, uint32_t* actual_size) {
  ef_lib_t* lib = Lib(handle);
  if (lib == nullptr) return 1;
  if (IsProtocolId(param_id)) return GetProtocol(lib, param_id, buffer, buffer_size, actual_size);
  if (param_id == kPidAccel) {
    // The handle can be read back only after one has been set, so the caller never gets an unset
    // value.
    if ((lib->f.received & EF_RX_ACCEL_HANDLE) == 0) return 1;
    return Reply(&lib->f.accel_handle, 4, buffer, buffer_size, actual_size);
  }
  return ef_params_get(lib, param_id, buffer, buffer_size, actual_size);
}
