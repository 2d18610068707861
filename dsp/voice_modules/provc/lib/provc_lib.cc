// The PRO VC library's block and its protocol with the adapter: memory
// requirement, init, the payload store with its read-back, the I/O
// configuration, the load and delay report, the size ids, the held records
// and the installation of the data and scratch memory.
#include <cstddef>
#include <cstring>

#include "voice/sonvyre_lib_protocol.h"

#include "mmb_calib.h"
#include "provc_data.h"
#include "provc_lib_impl.h"

static_assert(sizeof(provc_block_fields_t) <= PROVC_LIB_MEM_SIZE, "the block fits its 48128 bytes");
static_assert(sizeof(provc_io_config_t) == 28, "the I/O configuration is seven words");
static_assert(offsetof(provc_block_fields_t, p2) == PROVC_TUNING_SIZE,
              "the payload store follows the tuning record");

namespace {

provc_block_t* Block(void* handle) { return static_cast<provc_block_t*>(handle); }

uint32_t Feature(const provc_block_t* b) {
  return static_cast<uint32_t>(provc_rd32(b->f.tuning, PROVC_T_FEATURE));
}

using vx::Reply;
using vx::ReplySecondWord;
using vx::ReplyWord;

provc_state_t* State(const provc_block_t* b) {
  if (b->f.state_ready == 0 || b->f.data_mem == nullptr) return nullptr;
  return static_cast<provc_state_t*>(b->f.data_mem);
}

uint32_t ScratchSize(uint32_t rate_factor) { return vx::LibraryScratchSize(rate_factor, 656); }

uint32_t RateIndex(const uint8_t* t) {
  switch (static_cast<uint32_t>(provc_rd32(t, PROVC_T_MODE)) & 7u) {
    case 1:
      return 1;
    case 2:
      return 2;
    case 4:
      return 3;
    default:
      return 0;
  }
}

uint32_t Taps(const uint8_t* t, uint32_t record) {
  const int32_t v = provc_rd16(t, PROVC_T_LEC_FILTER + record * PROVC_T_LEC_FILTER_STEP);
  return v < 0 ? 0u : static_cast<uint32_t>(v);
}

uint32_t Delay(const provc_block_t* b) {
  const uint8_t* t = b->f.tuning;
  const uint32_t* d = b->f.delay_table;
  const uint32_t feature = Feature(b);
  const uint32_t mode = static_cast<uint32_t>(provc_rd32(t, PROVC_T_MODE));
  const uint32_t m = RateIndex(t);
  const bool alt = (feature & PROVC_F_ALT_SPLIT) != 0 && (mode & 4u) == 0;
  uint32_t us = alt ? d[5 + m] : d[1 + m];
  return us + vx::FrameAndReferenceDelay(d, (feature & PROVC_F_SHORT) != 0,
                                         provc_rd16(t, PROVC_T_REF_OFFSET), b->f.io.sample_rate);
}

uint32_t Load(const provc_block_t* b) {
  const uint8_t* t = b->f.tuning;
  const uint32_t* l = b->f.load_table;
  const uint32_t feature = Feature(b);
  const uint32_t m = RateIndex(t);
  const uint32_t h = (feature & PROVC_F_SHORT) != 0 ? 1u : 0u;
  const bool wide = b->f.io.sample_rate > 8000;
  uint32_t load = l[41 + m + 4 * (1 - h)];
  if ((feature & PROVC_F_LEC) == 0) return load;
  const uint32_t near = vx::ClampNear(provc_rd16(t, PROVC_T_NEAR));
  if ((feature & PROVC_F_FD_LEC) != 0) {
    load += l[2] * (near + (wide ? 1u : 0u)) * (2 - h);
  } else {
    const uint32_t far_mode = static_cast<uint32_t>(provc_rd32(t, PROVC_T_FAR_MODE));
    const int32_t far = provc_rd16(t, PROVC_T_FAR);
    uint32_t f = (far_mode & 3u) == 3u ? (far < 0 ? 0u : static_cast<uint32_t>(far)) : 1u;
    f *= ((feature & PROVC_F_FULLBAND_LEC) != 0 && m == 0) ? 2u : 1u;
    load += vx::CancellerLoad(l, f, near, wide, [t](uint32_t record) { return Taps(t, record); });
  }
  if ((feature & PROVC_F_SUPPRESS) != 0) load += wide ? l[4] : l[3];
  return load;
}

int32_t SetIo(provc_block_t* b, const void* payload, uint32_t size) {
  if (size != sizeof(provc_io_config_t)) return 3;
  provc_io_config_t io;
  std::memcpy(&io, payload, sizeof(io));
  if (!vx::IoAcceptable(io.bits, io.near_channels, io.far_channels, io.outputs, io.sample_rate)) {
    return 1;
  }
  b->f.io = io;
  b->f.pending |= PROVC_P_IO;
  b->f.received |= PROVC_P_IO;
  return 0;
}

int32_t SetPayload(provc_block_t* b, uint32_t id, const void* payload, uint32_t size) {
  const uint32_t n = provc_payload_size(id);
  if (id == 6) {
    if (size < 1024 || size > 1279 || ((size & 0xFF) != 0x20 && (size & 0xFF) != 0x24)) return 3;
  } else if (size != n) {
    return 3;
  }
  uint8_t* slot = provc_payload_slot(b, id);
  std::memset(slot, 0, n);
  std::memcpy(slot, payload, size < n ? size : n);
  const uint32_t bit = provc_pending_bit(id);
  b->f.pending |= bit;
  b->f.received |= bit;
  return 0;
}

// The current payload of a tuning id: as received while it waits, else
// rebuilt from the working record. The rebuild goes to the caller's buffer,
// so the store keeps the payload as received for a later application.
int32_t GetPayload(provc_block_t* b, uint32_t id, void* buffer, uint32_t size, uint32_t* actual) {
  const uint32_t n = id == 0x200A ? 28u : provc_payload_size(id);
  if (size < n) return 3;
  const uint8_t* slot =
      id == 0x200A ? reinterpret_cast<const uint8_t*>(&b->f.io) : provc_payload_slot(b, id);
  std::memcpy(buffer, slot, n);
  if ((b->f.pending & provc_pending_bit(id)) == 0) {
    const int32_t r = provc_read_back(b->f.tuning, id, buffer);
    if (r != 0) return r;
  }
  if (actual != nullptr) *actual = n;
  return 0;
}

// The tagged record list of id 0x100E: a count, then records of a 16-bit
// tag, a 16-bit length and that many bytes. Every header and body must lie
// inside the payload; a record of another tag is passed over by its length.
int32_t SetCalibRecord(provc_block_t* b, const uint8_t* p, uint32_t size) {
  if ((Feature(b) & PROVC_F_CALIB_RECORD) == 0) return 0;
  provc_state_t* s = State(b);
  if (s == nullptr) return 1;
  return vx::RestoreTaggedRecords(p, size, 0x1001, [s](const uint8_t* body, uint16_t len) {
    return s->vp3 == nullptr ||
           mmb_set_calibration(body, static_cast<mmb_state_t*>(s->vp3), len) != 0;
  });
}

int32_t GetCalibRecord(provc_block_t* b, uint8_t* out, uint32_t size, uint32_t* actual) {
  if ((Feature(b) & PROVC_F_CALIB_RECORD) == 0) return 0;
  provc_state_t* s = State(b);
  if (s == nullptr) return 1;
  if (size < PROVC_CALIB_RECORD_MAX) return 3;
  int32_t n = 0;
  if (s->vp3 != nullptr) {
    n = mmb_get_calibration(static_cast<mmb_state_t*>(s->vp3), out + 6,
                            static_cast<int32_t>(PROVC_CALIB_RECORD_MAX - 6));
  }
  const uint16_t count = 1;
  std::memcpy(out, &count, 2);
  if (n <= 0 || static_cast<uint32_t>(n) > PROVC_CALIB_RECORD_MAX - 6) {
    if (actual != nullptr) *actual = 2;
    return 2;
  }
  vx::PutTaggedRecordHead(out, 0x1001, static_cast<uint16_t>(n));
  if (actual != nullptr) *actual = 6 + static_cast<uint32_t>(n);
  return 0;
}

// Hold control of the direction state (id 8).
int32_t SetHold(provc_block_t* b, const void* payload, uint32_t size) {
  if (size != 4) return 3;
  provc_state_t* s = State(b);
  if (s == nullptr || s->doa == nullptr) return 1;
  uint32_t v;
  std::memcpy(&v, payload, 4);
  if (v == 2 || v == 3) s->hold_flag = 1;
  if (v == 1) s->hold_flag = 0;
  return 0;
}

int32_t GetHold(provc_block_t* b, void* buffer, uint32_t size, uint32_t* actual) {
  provc_state_t* s = State(b);
  if (s == nullptr || s->doa == nullptr) return 1;
  const uint32_t v = s->hold_flag == 0 ? 1u : (s->hold_flag == 1 ? 2u : 3u);
  return ReplyWord(v, buffer, size, actual);
}

// The sector record (id 0x100F): eight starts, eight enable flags, the
// growth value.
struct SectorRecord {
  int16_t starts[8];
  uint8_t flags[8];
  int16_t growth;
  int16_t zero;
};
static_assert(sizeof(SectorRecord) == 28, "the sector record is 28 bytes");

int32_t Min(int32_t a, int32_t b) { return a < b ? a : b; }
int32_t Max(int32_t a, int32_t b) { return a > b ? a : b; }

void ClampSectors(mm_sector_t* r) {
  r->sector_count = 4;
  int16_t* s = r->centres_a;
  const int16_t* m = r->rising;  // the sector limits
  if (s[0] > 14) {
    s[0] = static_cast<int16_t>(Min(Max(s[0], 15), m[0] + 14));
    for (int k = 1; k < 4; ++k)
      s[k] = static_cast<int16_t>(Min(Max(s[k], s[k - 1] + 15), m[k] + 14));
  } else {
    s[0] = static_cast<int16_t>(Min(Max(s[0], 0), m[0]));
    for (int k = 1; k < 4; ++k) s[k] = static_cast<int16_t>(Min(Max(s[k], s[k - 1] + 15), m[k]));
  }
  for (int k = 0; k < 4; ++k) {
    r->flags[k] = r->flags[k] > 1 ? 1 : r->flags[k];
    r->enables[k] = r->flags[k];
    r->table4[k] = r->flags[k];
    r->centres_b[k] = s[k];
  }
}

int32_t SetSectors(provc_block_t* b, const void* payload, uint32_t size) {
  if (size != sizeof(SectorRecord)) return 3;
  provc_state_t* s = State(b);
  if (s == nullptr || s->sector == nullptr || s->growth == nullptr) return 1;
  SectorRecord rec;
  std::memcpy(&rec, payload, sizeof(rec));
  mm_sector_t* r = s->sector;
  for (int k = 0; k < 4; ++k) {
    r->centres_a[k] = rec.starts[k];
    r->flags[k] = rec.flags[k];
  }
  ClampSectors(r);
  s->growth->current_step = rec.growth;
  const auto* gt = reinterpret_cast<const mm_growth_tuning_t*>(b->f.tuning + PROVC_T_GROWTH);
  mm_growth_update(gt, s->growth);
  for (int k = 0; k < 5; ++k) {
    s->hold_values[k] = k < 4 ? r->flags[k] : 0;
    s->hold_values[5 + k] = k < 4 ? r->centres_a[k] : 0;
  }
  return 0;
}

int32_t GetSectors(provc_block_t* b, void* buffer, uint32_t size, uint32_t* actual) {
  provc_state_t* s = State(b);
  if (s == nullptr || s->doa == nullptr || s->sector == nullptr || s->growth == nullptr) return 1;
  SectorRecord rec{};
  for (int k = 0; k < 4; ++k) {
    rec.starts[k] = s->sector->centres_a[k];
    rec.flags[k] = s->sector->flags[k];
  }
  rec.growth = s->growth->current_step;
  return Reply(&rec, sizeof(rec), buffer, size, actual);
}

}  // namespace

extern "C" {

int32_t provc_lib_get_mem_req(uint32_t query_id, void* mem_req, int32_t, void*, uint32_t rec_size,
                              uint32_t* alignment) {
  return vx::ReplyMemReq(query_id, mem_req, rec_size, alignment, PROVC_LIB_MEM_SIZE,
                         PROVC_LIB_ALIGNMENT);
}

int32_t provc_lib_init(void** handle, void* memory, uint32_t size, void*) {
  if (handle == nullptr || memory == nullptr || size < PROVC_LIB_MEM_SIZE) return 1;
  provc_block_t* b = Block(memory);
  b->f.pending = 0;
  b->f.received = 0;
  b->f.state_ready = 0;
  b->f.global_effect = 0;
  *handle = memory;
  return 0;
}

int32_t provc_lib_set_param(void* handle, uint32_t id, void* payload, uint32_t size) {
  if (handle == nullptr || payload == nullptr) return 1;
  provc_block_t* b = Block(handle);
  provc_block_fields_t& f = b->f;
  if (provc_payload_size(id) != 0) return SetPayload(b, id, payload, size);
  switch (id) {
    case 8:
      return SetHold(b, payload, size);
    case SONVYRE_PID_GLOBAL_EFFECT:
      if (size != 4) return 3;
      std::memcpy(&f.global_effect, payload, 4);
      f.pending |= PROVC_P_GLOBAL;
      f.received |= PROVC_P_GLOBAL;
      return 0;
    case 0x100E:
      return SetCalibRecord(b, static_cast<const uint8_t*>(payload), size);
    case 0x100F:
      return SetSectors(b, payload, size);
    case SONVYRE_PID_KPPS_DELAY_TABLES: {
      // Two table pointers: a shorter payload would be read past its end.
      if (size < 8) return 3;
      uint32_t w[2];
      vx::RecordWords(payload, w);
      f.load_table = vx::RecordPointer<const uint32_t>(w[0]);
      f.delay_table = vx::RecordPointer<const uint32_t>(w[1]);
      f.tables_set = f.load_table != nullptr && f.delay_table != nullptr ? 1u : 0u;
      return 0;
    }
    case SONVYRE_PID_IO_CFG:
      return SetIo(b, payload, size);
    case SONVYRE_PID_SCRATCH_MEM:
      if (size < f.scratch_size) return 3;
      f.scratch = payload;
      if (f.scratch_size > 0) std::memset(payload, 0, f.scratch_size);
      return 0;
    case SONVYRE_PID_DATA_MEM: {
      if (size != 8) return 3;
      uint32_t w[2];
      vx::RecordWords(payload, w);
      if (w[1] < f.data_mem_size) return 1;
      void* mem = vx::RecordPointer<void>(w[0]);
      if (mem == nullptr) return 1;
      f.data_mem_size = w[1];
      f.data_mem = mem;
      f.data_mem_used = 0;
      f.state_ready = 0;
      if (provc_build_state(f.tuning, mem, f.data_mem_size, &f.data_mem_used, &f.io) != 0) return 1;
      f.state_ready = 1;
      return 0;
    }
    case 0xEEED: {
      provc_state_t* s = State(b);
      return vx::SetDebugWord(payload, size, s != nullptr ? &s->debug_word : nullptr);
    }
    default:
      return 1;
  }
}

int32_t provc_lib_get_param(void* handle, uint32_t id, void* buffer, uint32_t size,
                            uint32_t* actual) {
  if (handle == nullptr) return 1;
  provc_block_t* b = Block(handle);
  provc_block_fields_t& f = b->f;
  if (id == 0x100D) return vx::ReplyCalibRecordMax(PROVC_CALIB_RECORD_MAX, buffer, size, actual);
  if (buffer == nullptr) return 1;
  if (id == SONVYRE_PID_IO_CFG || provc_payload_size(id) != 0) {
    return GetPayload(b, id, buffer, size, actual);
  }
  if (id == SONVYRE_PID_IO_CFG + 1 || provc_payload_size(id - 1) != 0) {
    const uint32_t n = id == SONVYRE_PID_IO_CFG + 1 ? 28u : provc_payload_size(id - 1);
    if (size < n) return 3;
    std::memset(buffer, 0, n);
    const int32_t r = provc_read_default(buffer, id == SONVYRE_PID_IO_CFG + 1 ? id : id - 1);
    if (r != 0) return r;
    if (actual != nullptr) *actual = n;
    return 0;
  }
  provc_state_t* s = State(b);
  switch (id) {
    case 8:
      return GetHold(b, buffer, size, actual);
    case SONVYRE_PID_GLOBAL_EFFECT:
      return ReplyWord(f.global_effect, buffer, size, actual);
    case 0x1000: {
      const uint32_t v[2] = {0, PROVC_VERSION};
      return Reply(v, 8, buffer, size, actual);
    }
    case 0x100A:
      return ReplyWord(0, buffer, size, actual);
    case 0x100E:
      return GetCalibRecord(b, static_cast<uint8_t*>(buffer), size, actual);
    case 0x100F:
      return GetSectors(b, buffer, size, actual);
    case 9:
    case 12:
    case 0x1010:
    case 0x1012:
    case 0x1011:
    case 0x1013:
    case 0x1014:
    case 0x1015:
    case 0x1022:
    case 0xEEEE:
      return provc_get_monitor(s, b, id, buffer, size, actual);
    case 0x2010:
      if (s == nullptr) return 1;
      return ReplyWord(provc_monitor_size(s, b, 12), buffer, size, actual);
    case 0x2000:
      return ReplyWord(984, buffer, size, actual);
    case 0x2001:
      return ReplyWord(provc_monitor_size(s, b, 0x1015), buffer, size, actual);
    case 0x2002:
      return ReplyWord(640, buffer, size, actual);
    case 0x2003:
      return ReplyWord(12, buffer, size, actual);
    case 0x2004:
      return ReplyWord(52, buffer, size, actual);
    case 0x2005:
      return ReplyWord(provc_monitor_size(s, b, 0x1013), buffer, size, actual);
    case 0x2011:
      return ReplyWord(24, buffer, size, actual);
    case 0x2025:
      return ReplyWord(376, buffer, size, actual);
    case SONVYRE_PID_KPPS_DELAY: {
      if (size < 8) return 3;
      if (f.tables_set == 0) return 1;
      const uint32_t v[2] = {Load(b), Delay(b)};
      return Reply(v, 8, buffer, size, actual);
    }
    case SONVYRE_PID_MUTE_DET_FLAG: {
      const uint32_t v = static_cast<uint16_t>(provc_rd16(f.tuning, PROVC_T_MIC_BREAK));
      return ReplyWord(v, buffer, size, actual);
    }
    case SONVYRE_PID_SCRATCH_SIZE: {
      if (size < 4) return 3;
      const uint32_t rf = s != nullptr ? static_cast<uint32_t>(s->rate_factor) : 0u;
      f.scratch_size = ScratchSize(rf);
      return ReplyWord(f.scratch_size, buffer, size, actual);
    }
    case SONVYRE_PID_SCRATCH_MEM:
      return ReplySecondWord(f.scratch_size, buffer, size, actual);
    case SONVYRE_PID_DATA_SIZE: {
      int32_t r = provc_apply_params(b);
      if (r != 0) return r;
      uint32_t need = 0;
      r = provc_build_state(f.tuning, nullptr, 0, &need, &f.io);
      if (r != 0) return r;
      f.data_mem_size = (need + 7u) & ~7u;
      f.data_mem_used = 0;
      if (size < 4) return 3;
      std::memcpy(buffer, &f.data_mem_size, 4);
      f.state_ready = 0;
      if (actual != nullptr) *actual = 4;
      return 0;
    }
    case SONVYRE_PID_DATA_MEM:
      return ReplySecondWord(f.data_mem_size, buffer, size, actual);
    default:
      // Status and monitor records are not kept yet.
      return 1;
  }
}

int32_t provc_lib_process(void* handle, void* out_desc, uint32_t count, void* in_desc,
                          uint32_t in_size) {
  if (handle == nullptr || out_desc == nullptr || in_desc == nullptr || count > 20 ||
      in_size < 32 || Block(handle)->f.state_ready == 0) {
    return 1;
  }
  return provc_process_frame(Block(handle), out_desc, in_desc);
}

}  // extern "C"
