// The RORIRA V2 library's five table operations, its parameter ids and its
// load and delay estimate.
#include <cstring>

#include "rorira_v2_chain.h"
#include "voice/rorira_v2.h"

namespace {

// Both the requirement before the first scratch size query and the answer for a rate factor other
// than 2, 4 or 6.
constexpr uint32_t kScratchDefault = 656;

rorira_v2_lib_t* Lib(void* handle) { return static_cast<rorira_v2_lib_t*>(handle); }

bool IsRate(uint32_t rate) {
  return rate == 8000 || rate == 16000 || rate == 32000 || rate == 48000;
}

// Bytes of scratch for a rate factor. The result becomes lib->scratch_size, the minimum that a
// later scratch memory call must supply.
uint32_t ScratchSize(uint32_t rate_factor) {
  switch (rate_factor) {
    case 2:
      return 1432;
    case 4:
      return 4128;
    case 6:
      return 6392;
    default:
      return kScratchDefault;
  }
}

// One stored tuning record: pid is its current id, flag the record_flags bit that marks it as set
// by the caller, and size its full length in bytes. The records are separate members of the
// instance, so at finds the bytes through a function.
struct Slot {
  uint32_t pid;
  uint32_t flag;
  uint8_t* (*at)(rorira_v2_lib_t*);
  uint32_t size;
};

// The table, not parity, decides which id is current: 24, 0x1016 and 0x1020 are even and settable,
// and their defaults answer to 25, 0x1017 and 0x1021.
const Slot kSlots[] = {
    {0x1003, RORIRA_V2_FLAG_1003, [](rorira_v2_lib_t* l) { return l->rec_1003; }, 64},
    {11, RORIRA_V2_FLAG_11, [](rorira_v2_lib_t* l) { return l->rec_11; }, 16},
    {13, RORIRA_V2_FLAG_13, [](rorira_v2_lib_t* l) { return l->rec_13; }, 104},
    {15, RORIRA_V2_FLAG_15, [](rorira_v2_lib_t* l) { return l->rec_15; }, 112},
    {17, RORIRA_V2_FLAG_17, [](rorira_v2_lib_t* l) { return l->rec_17; }, 92},
    {24, RORIRA_V2_FLAG_24, [](rorira_v2_lib_t* l) { return l->rec_24; }, 20},
    {0x1016, RORIRA_V2_FLAG_1016, [](rorira_v2_lib_t* l) { return l->rec_1016; }, 220},
    {0x1005, RORIRA_V2_FLAG_1005, [](rorira_v2_lib_t* l) { return l->rec_1005; }, 4},
    {0x100B, RORIRA_V2_FLAG_100B, [](rorira_v2_lib_t* l) { return l->rec_100B; }, 20},
    {0x1007, RORIRA_V2_FLAG_1007, [](rorira_v2_lib_t* l) { return l->rec_1007; }, 4},
    {0x1020, RORIRA_V2_FLAG_1020, [](rorira_v2_lib_t* l) { return l->rec_1020; }, 36},
};

// The stored-record slot of a current (odd) or default (even) PID.
const Slot* SlotOf(uint32_t pid, bool* is_default) {
  for (const Slot& s : kSlots) {
    if (s.pid == pid) {
      *is_default = false;
      return &s;
    }
    // A default id is the current id plus one, so 12 finds the slot of 11. Record 0x100B has no
    // such partner, and 0x100C therefore finds nothing.
    if (s.pid + 1 == pid && s.pid != 0x100B) {
      *is_default = true;
      return &s;
    }
  }
  return nullptr;
}

uint8_t* SlotData(rorira_v2_lib_t* lib, const Slot& s) { return s.at(lib); }

// The index counts 32-bit words, so index 2 writes bytes 8 to 11. Copying bytes lets the caller's
// buffer have any alignment; Word reads the same way.
void PutWord(void* buffer, uint32_t index, uint32_t value) {
  std::memcpy(static_cast<uint8_t*>(buffer) + 4 * index, &value, 4);
}

uint32_t Word(const void* payload, uint32_t index) {
  uint32_t w;
  std::memcpy(&w, static_cast<const uint8_t*>(payload) + 4 * index, 4);
  return w;
}

// Load (thousands of packets per second) and delay (us) of the current tuning.
void LoadAndDelay(const rorira_v2_lib_t& lib, uint32_t* load, uint32_t* delay) {
  const rorira_v2_tuning_t& t = lib.tuning;
  const uint32_t* dt = lib.delay_table;
  const uint32_t* lt = lib.load_table;
  const uint32_t ff = t.featureFlags;
  const uint32_t rc = t.rateCode;
  const uint32_t rate = lib.io.sample_rate;
  // The lowest set bit among 0, 1 and 4 of the rate code wins, giving 1, 2 or 3, and 0 when none
  // is set. The result indexes both tables.
  uint32_t v = (rc & 1u) != 0 ? 1 : (rc & 2u) != 0 ? 2 : (rc & 0x10u) != 0 ? 3 : 0;
  // Entries from 5 on apply only with feature bit 0x80 set and rate code bit 4 clear. With a table
  // starting 5000, 0, 4000, 10000, 10000, 0, 1000 and v = 1, the delay is 5000 + 1000 = 6000 with
  // the bit and 5000 + 4000 = 9000 without.
  uint32_t d = dt[0] + (((rc & 0x10u) == 0 && (ff & 0x80u) != 0) ? dt[5 + v] : dt[1 + v]);
  if (t.delayCompensation < 0 && rate != 0) {
    // Samples to microseconds: a compensation of -80 at 8000 Hz adds 80 * 1000000 / 8000 = 10000.
    // The 32-bit product holds up to 4294 samples.
    d += static_cast<uint32_t>(-t.delayCompensation) * 1000000u / rate;
  }
  uint32_t l = lt[5 + v];
  // Without echo control the load is the base entry alone; the post-filter's share is also counted
  // only inside this branch, as the layout builds that filter only with echo control.
  if ((ff & 0x8u) != 0) {
    uint32_t high = rate > 8000 ? lt[4] : lt[3];
    if ((ff & 0x1u) != 0) {
      uint32_t n = static_cast<uint32_t>(t.nearChannels) + (rate > 8000 ? 1 : 0);
      // The spectral suppressor is charged per microphone, plus one for the upper band: an entry
      // of 3050 with one microphone at 16000 Hz adds 6100.
      l += lt[2] * n;
    } else {
      // The full-band path doubles the filter cost, but only for v = 0. Far channels multiply it
      // only when both low canceller flags are set.
      uint32_t w = (v == 0 && (ff & 0x40u) != 0) ? 2 : 1;
      uint32_t m = (t.lecFlags & 3u) == 3u ? static_cast<uint32_t>(t.farChannels) : 1;
      auto filter = [&](int i) {
        uint32_t taps = static_cast<uint16_t>(t.filters[i].length);
        // The first entry is a cost per 100 taps, the second a fixed cost per filter. With 1090
        // and 800, 128 taps and both factors 1, this is 139520 / 100 = 1395, plus 800 = 2195.
        return (lt[0] * w * m * taps) / 100u + lt[1] * w * m;
      };
      // Filters 0 to 3 go with the microphones, hence the cap of 4; filter 4 belongs to the second
      // band and is added once above 8000 Hz.
      for (int i = 0; i < t.nearChannels && i < 4; ++i) l += filter(i);
      if (rate > 8000) l += filter(4);
    }
    if ((ff & 0x100u) != 0) l += high;
  }
  *load = l;
  *delay = d;
}

// The checks run on a local copy, so a refused configuration leaves the stored one and its flag as
// they were.
int32_t SetIoCfg(rorira_v2_lib_t* lib, const void* payload) {
  rorira_v2_io_cfg_t io;
  std::memcpy(&io, payload, sizeof(io));
  if (io.bits_per_sample != 16 || io.near_channels != 1 || io.far_channels < 1 ||
      io.far_channels > 2 || io.output_channels < 1 || io.output_channels > 3 ||
      !IsRate(io.sample_rate)) {
    return RORIRA_V2_BAD_CONFIG;
  }
  lib->io = io;
  lib->record_flags |= RORIRA_V2_FLAG_IO;
  return RORIRA_V2_OK;
}

// Lays out the caller's memory for lib->tuning as it stands. Stored records reach that tuning
// through DataSize, so the size query comes first. The library keeps the pointer, and the memory
// must stay valid while it is in use.
int32_t SetData(rorira_v2_lib_t* lib, const void* payload) {
  rorira_v2_mem_t mem;
  std::memcpy(&mem, payload, sizeof(mem));
  // Cleared before anything can fail: a null pointer or a failed layout then leaves process
  // refusing frames, even though the new pointer is already recorded.
  lib->initialised = 0;
  lib->data = mem.ptr;
  lib->data_size = mem.size;
  lib->data_used = 0;
  if (mem.ptr == nullptr) return RORIRA_V2_FAIL;
  uint32_t used = 0;
  int32_t r = rorira_v2_layout_data(&lib->tuning, mem.ptr, mem.size, &used, &lib->io);
  if (r != RORIRA_V2_OK) return r;
  lib->data_used = used;
  lib->initialised = 1;
  return RORIRA_V2_OK;
}

// More than a query: it applies the stored records to the tuning and ends the initialised state,
// so the data memory has to be handed over again before the next frame.
int32_t DataSize(rorira_v2_lib_t* lib, uint32_t* size) {
  int32_t r = rorira_v2_apply_tuning(&lib->tuning, lib);
  lib->initialised = 0;
  if (r != RORIRA_V2_OK) return r;
  uint32_t used = 0;
  // Null memory selects the sizing pass, which runs the same plan as the real layout and so
  // reports the size that layout will demand.
  r = rorira_v2_layout_data(&lib->tuning, nullptr, 0, &used, &lib->io);
  if (r != RORIRA_V2_OK) return r;
  lib->data_size = (used + 7u) & ~7u;
  *size = lib->data_size;
  return RORIRA_V2_OK;
}

}  // namespace

extern "C" {

int32_t rorira_v2_get_mem_req(uint32_t query_id, void* mem_req, int32_t static_cfg_id,
                              void* /*static_cfg*/, uint32_t rec_size, uint32_t* alignment) {
  if (query_id != SONVYRE_PID_MEM_REQ || static_cfg_id != SONVYRE_PID_STATIC_CFG ||
      mem_req == nullptr) {
    return RORIRA_V2_FAIL;
  }
  if (rec_size < 16) return RORIRA_V2_BAD_SIZE;
  // The instance size is added to the word already there, so the caller must have set it
  // beforehand, and repeated calls accumulate.
  PutWord(mem_req, 0, Word(mem_req, 0) + RORIRA_V2_INSTANCE_SIZE);
  PutWord(mem_req, 2, 2048);
  if (alignment != nullptr) *alignment = 16;
  return RORIRA_V2_OK;
}

// The instance lives in the caller's memory and the handle is that same address. On failure the
// handle is left unwritten.
int32_t rorira_v2_init(void** handle, void* memory, uint32_t size, void* static_cfg) {
  if (handle == nullptr || memory == nullptr || size < RORIRA_V2_INSTANCE_SIZE) {
    return RORIRA_V2_FAIL;
  }
  auto* lib = static_cast<rorira_v2_lib_t*>(memory);
  // Zeroing clears the record flags, the table pointers and the initialised mark, so frames are
  // refused until data memory has been laid out.
  std::memset(lib, 0, sizeof(*lib));
  lib->mode = static_cfg != nullptr ? Word(static_cfg, 0) : 1;
  lib->scratch_size = kScratchDefault;
  rorira_v2_default_io_cfg(&lib->io);
  *handle = memory;
  return RORIRA_V2_OK;
}

int32_t rorira_v2_set_param(void* handle, uint32_t pid, void* payload, uint32_t size) {
  rorira_v2_lib_t* lib = Lib(handle);
  if (lib == nullptr || payload == nullptr) return RORIRA_V2_FAIL;
  switch (pid) {
    case SONVYRE_PID_STATIC_CFG:
      if (size != 4) return RORIRA_V2_BAD_SIZE;
      lib->mode = Word(payload, 0);
      lib->record_flags |= RORIRA_V2_FLAG_MODE;
      return RORIRA_V2_OK;
    case SONVYRE_PID_GLOBAL_EFFECT:
      if (size != 4) return RORIRA_V2_BAD_SIZE;
      lib->global_effect = Word(payload, 0);
      lib->record_flags |= RORIRA_V2_FLAG_1009;
      return RORIRA_V2_OK;
    case SONVYRE_PID_IO_CFG:
      if (size != sizeof(rorira_v2_io_cfg_t)) return RORIRA_V2_BAD_SIZE;
      return SetIoCfg(lib, payload);
    case SONVYRE_PID_KPPS_DELAY_TABLES: {
      const uint32_t* tables[2];
      if (size != sizeof(tables)) return RORIRA_V2_BAD_SIZE;
      std::memcpy(tables, payload, sizeof(tables));
      // Only the two pointers are kept, load table first, so the tables themselves must outlive
      // their use by the load and delay query.
      lib->load_table = tables[0];
      lib->delay_table = tables[1];
      return RORIRA_V2_OK;
    }
    case SONVYRE_PID_SCRATCH_MEM:
      // The limit is the one last reported by the scratch size query, or 656 before it. At rate
      // factor 2 the query raises it to 1432, so it should precede this call.
      if (size < lib->scratch_size) return RORIRA_V2_BAD_SIZE;
      lib->scratch = payload;
      std::memset(payload, 0, lib->scratch_size);
      return RORIRA_V2_OK;
    case SONVYRE_PID_DATA_MEM:
      if (size != sizeof(rorira_v2_mem_t)) return RORIRA_V2_BAD_SIZE;
      return SetData(lib, payload);
    case 0xEEED:
      if (size != 4) return RORIRA_V2_BAD_SIZE;
      // The word lives in the data memory: without one there is nowhere to keep it.
      if (lib->initialised != 1) return RORIRA_V2_FAIL;
      static_cast<rorira_v2_data_t*>(lib->data)->diagnostic = Word(payload, 0);
      return RORIRA_V2_OK;
    default:
      break;
  }
  bool is_default = false;
  const Slot* slot = SlotOf(pid, &is_default);
  // Default records can be read but not written.
  if (slot == nullptr || is_default) return RORIRA_V2_FAIL;
  uint32_t want = slot->size;
  // Record 11 also comes in a 12-byte form; the clearing below leaves the last 4 of its 16 bytes
  // zero instead of keeping values from an earlier call.
  if (size != want && !(pid == 11 && size == 12)) return RORIRA_V2_BAD_SIZE;
  uint8_t* dst = SlotData(lib, *slot);
  std::memset(dst, 0, want);
  std::memcpy(dst, payload, size);
  lib->record_flags |= slot->flag;
  return RORIRA_V2_OK;
}

int32_t rorira_v2_get_param(void* handle, uint32_t pid, void* buffer, uint32_t buffer_size,
                            uint32_t* actual_size) {
  rorira_v2_lib_t* lib = Lib(handle);
  if (lib == nullptr || buffer == nullptr) return RORIRA_V2_FAIL;
  // The size is checked before any write, so a short buffer and actual_size both stay untouched.
  auto answer = [&](const void* src, uint32_t n) {
    if (buffer_size < n) return static_cast<int32_t>(RORIRA_V2_BAD_SIZE);
    std::memcpy(buffer, src, n);
    if (actual_size != nullptr) *actual_size = n;
    return static_cast<int32_t>(RORIRA_V2_OK);
  };
  auto word = [&](uint32_t w) { return answer(&w, 4); };
  switch (pid) {
    case SONVYRE_PID_STATIC_CFG:
      return word(lib->mode);
    case 0x1000: {
      uint32_t v[2] = {0, RORIRA_V2_VERSION};
      return answer(v, 8);
    }
    case SONVYRE_PID_GLOBAL_EFFECT: {
      if ((lib->record_flags & RORIRA_V2_FLAG_1009) != 0) return word(lib->global_effect);
      uint32_t ff = lib->tuning.featureFlags;
      // With no value set by the caller, the answer is built from the tuning: feature bit 3
      // becomes bit 0 and bit 23 becomes bit 1, so 0x00800008 reads as 3.
      return word(((ff >> 3) & 1u) | (((ff >> 23) & 1u) << 1));
    }
    case 0x100A:
      return word(0);
    case SONVYRE_PID_KPPS_DELAY: {
      if (lib->load_table == nullptr || lib->delay_table == nullptr) return RORIRA_V2_FAIL;
      uint32_t v[2];
      LoadAndDelay(*lib, &v[0], &v[1]);
      return answer(v, 8);
    }
    case SONVYRE_PID_MUTE_DET_FLAG:
      return word(static_cast<uint16_t>(lib->tuning.muteEnable));
    case SONVYRE_PID_IO_CFG: {
      // The tuning fills in a copy, so reading never alters the stored configuration.
      rorira_v2_io_cfg_t io = lib->io;
      if ((lib->record_flags & RORIRA_V2_FLAG_IO) == 0) {
        rorira_v2_tuning_to_record(&lib->tuning, pid, &io);
      }
      return answer(&io, sizeof(io));
    }
    case 0x200B: {
      rorira_v2_io_cfg_t io;
      rorira_v2_default_io_cfg(&io);
      return answer(&io, sizeof(io));
    }
    case SONVYRE_PID_SCRATCH_SIZE:
      // Scratch is sized after the data memory has been laid out, and the answer also becomes the
      // minimum for the scratch memory call.
      if (lib->initialised != 1) return RORIRA_V2_FAIL;
      lib->scratch_size = ScratchSize(rorira_v2_rate_factor(lib->io.sample_rate));
      return word(lib->scratch_size);
    case SONVYRE_PID_SCRATCH_MEM: {
      rorira_v2_mem_t m{lib->scratch, lib->scratch_size};
      return answer(&m, sizeof(m));
    }
    case SONVYRE_PID_DATA_SIZE: {
      // Tested ahead of DataSize because that call ends the initialised state; a buffer that is
      // too small must not stop a running instance.
      if (buffer_size < 4) return RORIRA_V2_BAD_SIZE;
      uint32_t size = 0;
      int32_t r = DataSize(lib, &size);
      if (r != RORIRA_V2_OK) return r;
      return word(size);
    }
    case SONVYRE_PID_DATA_MEM: {
      rorira_v2_mem_t m{lib->data, lib->data_size};
      return answer(&m, sizeof(m));
    }
    case 21:
    case 22:
    case 23:
    case 26:
    case 0x1012:
    case 0x1013:
    case 0x1014:
    case 0x1022:
    case 0x2000:
    case 0x2001:
    case 0x2002:
    case 0x2003:
    case 0x2004:
    case 0x2005:
    case 0x2010:
    case 0x2011:
    case 0xEEEE: {
      const auto* d =
          lib->initialised == 1 ? static_cast<const rorira_v2_data_t*>(lib->data) : nullptr;
      uint32_t n = 0;
      int32_t r = rorira_v2_get_monitor(d, &lib->tuning, &lib->io, pid, buffer, buffer_size, &n);
      if (r == RORIRA_V2_OK && actual_size != nullptr) *actual_size = n;
      return r;
    }
    default:
      break;
  }
  bool is_default = false;
  const Slot* slot = SlotOf(pid, &is_default);
  if (slot == nullptr) return RORIRA_V2_FAIL;
  uint32_t n = slot->size;
  if (buffer_size < n) return RORIRA_V2_BAD_SIZE;
  if (is_default) {
    if (rorira_v2_get_default_record(buffer, pid) != RORIRA_V2_OK) return RORIRA_V2_FAIL;
  } else {
    uint8_t* rec = SlotData(lib, *slot);
    // A record the caller never set is rebuilt from the current tuning on each read. Its flag
    // stays clear, so it does not count as set.
    if ((lib->record_flags & slot->flag) == 0) rorira_v2_tuning_to_record(&lib->tuning, pid, rec);
    std::memcpy(buffer, rec, n);
  }
  if (actual_size != nullptr) *actual_size = n;
  return RORIRA_V2_OK;
}

int32_t rorira_v2_process(void* handle, void* out_desc, uint32_t out_desc_size, void* in_desc,
                          uint32_t in_desc_size) {
  rorira_v2_lib_t* lib = Lib(handle);
  if (lib == nullptr || out_desc == nullptr || in_desc == nullptr || out_desc_size > 20 ||
      in_desc_size < 20 || lib->initialised != 1) {
    return RORIRA_V2_FAIL;
  }
  return rorira_v2_frame(lib, out_desc, out_desc_size, in_desc, in_desc_size);
}

}  // extern "C"
