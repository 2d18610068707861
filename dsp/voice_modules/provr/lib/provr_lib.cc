// The PRO VR library's instance and its protocol with the adapter: memory
// requirement, init, staging of the tuning blocks and their read-back, the
// I/O block, the load and delay report, the size ids and the installation of
// the data and scratch memory.
#include <cstring>

#include "voice/sonvyre_lib_protocol.h"

#include "provr_beam.h"
#include "provr_data.h"
#include "provr_frame.h"
#include "provr_lib_impl.h"
#include "provr_status.h"

static_assert(sizeof(provr_lib_fields_t) <= PROVR_LIB_MEM_SIZE, "the instance fits its block");
static_assert(sizeof(sonvyre_io_cfg_t) == 28, "the I/O block is seven words");

namespace {

constexpr uint32_t kVersion = 0x0B000200;
constexpr uint32_t kCalibRecordMax = 402;
constexpr uint16_t kCalibTag = 0x1001;

provr_lib_t* Lib(void* handle) { return static_cast<provr_lib_t*>(handle); }

uint32_t Flags(const provr_lib_t* lib) {
  return static_cast<uint32_t>(provr_rd32(lib->f.tuning, PROVR_T_FLAGS));
}

using Settable = vx::SettableBlock;
constexpr Settable kSettable[] = {{2, PROVR_MASK_P2, 3},
                                  {4, PROVR_MASK_P4, 5},
                                  {6, PROVR_MASK_P6, 7},
                                  {11, PROVR_MASK_P11, 12},
                                  {0x1001, PROVR_MASK_P1001, 0x1002},
                                  {0x1003, PROVR_MASK_P1003, 0x1004},
                                  {0x1005, PROVR_MASK_P1005, 0x1006},
                                  {0x1007, PROVR_MASK_P1007, 0x1008},
                                  {0x100B, PROVR_MASK_P100B, 0x100C},
                                  {0x1016, PROVR_MASK_P1016, 0x1017}};

const Settable* Find(uint32_t id) { return vx::FindSettable(kSettable, id); }
const Settable* FindDefault(uint32_t id) { return vx::FindSettableByDefault(kSettable, id); }

}  // namespace

uint8_t* provr_block_slot(provr_lib_t* lib, uint32_t id) {
  provr_lib_fields_t& f = lib->f;
  switch (id) {
    case 2:
      return f.p2;
    case 4:
      return f.p4;
    case 6:
      return f.p6;
    case 11:
      return f.p11;
    case 0x1001:
      return f.p1001;
    case 0x1003:
      return f.p1003;
    case 0x1005:
      return f.p1005;
    case 0x1007:
      return f.p1007;
    case 0x100B:
      return f.p100b;
    case 0x1016:
      return f.p1016;
    default:
      return nullptr;
  }
}

namespace {

using vx::Reply;
using vx::ReplySecondWord;
using vx::ReplyWord;

provr_data_hdr_t* Header(const provr_lib_t* lib) {
  if (lib->f.data_ready == 0 || lib->f.data == nullptr) return nullptr;
  return static_cast<provr_data_hdr_t*>(lib->f.data);
}

uint32_t ScratchSize(uint32_t rate_factor) { return vx::LibraryScratchSize(rate_factor, 328); }

constexpr auto RateIndex = vx::LibraryRateIndex;

uint32_t Taps(const uint8_t* t, uint32_t record) {
  const int32_t n = provr_rd16(t, PROVR_T_LEC_FILTER0 + record * PROVR_T_LEC_FILTER_STEP);
  return n < 0 ? 0u : static_cast<uint32_t>(n);
}

uint32_t Delay(const provr_lib_t* lib) {
  const uint32_t* d = lib->f.delay_table;
  const uint32_t flags = Flags(lib);
  const uint32_t rate = lib->f.io.sample_rate;
  const uint32_t m = RateIndex(rate);
  uint32_t us = ((flags & PROVR_F_DELAY_ALT) != 0 && rate != 48000) ? d[5 + m] : d[1 + m];
  return us + vx::FrameAndReferenceDelay(d, (flags & PROVR_F_SHORT) != 0,
                                         provr_rd16(lib->f.tuning, PROVR_T_REF_DELAY), rate);
}

uint32_t Load(const provr_lib_t* lib) {
  const uint8_t* t = lib->f.tuning;
  const uint32_t* l = lib->f.load_table;
  const uint32_t flags = Flags(lib);
  const uint32_t rate = lib->f.io.sample_rate;
  const uint32_t m = RateIndex(rate);
  const bool shrt = (flags & PROVR_F_SHORT) != 0;
  const bool wide = rate > 8000;
  uint32_t load = shrt ? l[49 + m] : l[53 + m];
  if ((flags & PROVR_F_LEC) == 0) return load;
  const uint32_t near = vx::ClampNear(provr_rd16(t, PROVR_T_NEAR));
  if ((flags & PROVR_F_LEC_FD) != 0) {
    load += l[2] * ((wide ? 1u : 0u) + near) * (shrt ? 1u : 2u);
  } else {
    const uint32_t control = static_cast<uint32_t>(provr_rd32(t, PROVR_T_LEC_CONTROL));
    const int32_t far = provr_rd16(t, PROVR_T_FAR);
    uint32_t k = (control & 3u) == 3u ? (far < 0 ? 0u : static_cast<uint32_t>(far)) : 1u;
    k *= ((flags & PROVR_F_WIDE16) != 0 && rate == 8000) ? 2u : 1u;
    load += vx::CancellerLoad(l, k, near, wide, [t](uint32_t record) { return Taps(t, record); });
  }
  if ((flags & PROVR_F_SUPPRESS) != 0) load += wide ? l[4] : l[3];
  return load;
}

int32_t SetIo(provr_lib_t* lib, const void* payload, uint32_t size) {
  if (size != sizeof(sonvyre_io_cfg_t)) return 3;
  sonvyre_io_cfg_t io;
  std::memcpy(&io, payload, sizeof(io));
  if (!vx::IoAcceptable(io.bits_per_sample, io.near_channels, io.far_channels, io.output_ports,
                        io.sample_rate)) {
    return 1;  // refused; the previous block stays
  }
  lib->f.io = io;
  lib->f.staged |= PROVR_MASK_IO;
  lib->f.received |= PROVR_MASK_IO;
  return 0;
}

int32_t SetData(provr_lib_t* lib, const void* payload, uint32_t size) {
  provr_lib_fields_t& f = lib->f;
  if (size != 8) return 3;
  uint32_t w[2];
  vx::RecordWords(payload, w);
  void* memory = vx::RecordPointer<void>(w[0]);
  if (memory == nullptr) return 1;
  if (w[1] < f.data_required) return 3;
  f.data = memory;
  f.data_size = w[1];
  f.zero = 0;
  f.data_ready = 0;
  uint32_t used = 0;
  const int32_t r = provr_init_data(f.tuning, memory, w[1], &used, &f.io);
  if (r == 3) return 3;
  if (r != 0) return 1;  // processing stays off
  f.data_ready = 1;
  return 0;
}

// The tagged record of id 0x100E: a count, then records of a 16-bit tag, a
// 16-bit length and that many bytes. Every record header and body must lie
// inside the payload; records of another tag are passed over by their length.
int32_t SetCalibRecord(provr_lib_t* lib, const uint8_t* p, uint32_t size) {
  if ((Flags(lib) & PROVR_F_CALIB_RECORD) == 0) return 0;
  if (Header(lib) == nullptr) return 1;
  // A refused restore, or no calibration record to restore into, stops the
  // walk.
  provr_data_hdr_t* h = Header(lib);
  return vx::RestoreTaggedRecords(p, size, kCalibTag, [h](const uint8_t* body, uint16_t len) {
    return provr_calib_restore(h, body, len);
  });
}

int32_t GetCalibRecord(provr_lib_t* lib, uint8_t* out, uint32_t size, uint32_t* actual) {
  if ((Flags(lib) & PROVR_F_CALIB_RECORD) == 0) return 0;
  if (Header(lib) == nullptr) return 1;
  if (size < 6) return 3;
  // The body goes from the seventh byte on, behind a one-record header, so
  // the reply can be set again as it is.
  const uint32_t room = size - 6 < kCalibRecordMax - 6 ? size - 6 : kCalibRecordMax - 6;
  const int32_t n = provr_calib_save(Header(lib), out + 6, room);
  if (n <= 0 || static_cast<uint32_t>(n) + 6 > kCalibRecordMax) return 2;
  vx::PutTaggedRecordHead(out, kCalibTag, static_cast<uint16_t>(n));
  if (actual != nullptr) *actual = 6 + static_cast<uint32_t>(n);
  return 0;
}

// The persistent direction record (id 0x100F, 28 bytes): eight 16-bit sector
// values, eight sector bytes (sector-record bytes 1-8), the growth step and
// two reserved bytes. A set fills the restored values, a get reads the
// current ones.
constexpr uint32_t kDirectionRecord = 28;

int32_t SetDirectionRecord(provr_lib_t* lib, const uint8_t* p) {
  provr_data_hdr_t* h = Header(lib);
  if (h == nullptr || h->sector == nullptr || h->growth == nullptr) return 1;
  mm_sector_t& s = *h->sector;
  int16_t v[8];
  std::memcpy(v, p, 16);
  std::memcpy(s.centres_b, v, 8);
  std::memcpy(s.values_bcd[0], v + 4, 8);
  std::memcpy(s.flags, p + 16, 4);
  std::memcpy(s.tables[0], p + 20, 4);
  std::memcpy(&h->growth->current_step, p + 24, 2);
  mm_growth_tuning_t g;
  provr_growth_tuning(lib->f.tuning, &g);
  mm_growth_update(&g, h->growth);
  return 0;
}

int32_t GetDirectionRecord(provr_lib_t* lib, uint8_t* out, uint32_t size, uint32_t* actual) {
  if (size < kDirectionRecord) return 3;
  const provr_data_hdr_t* h = Header(lib);
  if (h == nullptr || h->sector == nullptr || h->growth == nullptr) return 1;
  const mm_sector_t& s = *h->sector;
  std::memcpy(out, s.centres_a, 8);
  std::memcpy(out + 8, s.values_a, 8);
  std::memcpy(out + 16, s.flags, 4);
  std::memcpy(out + 20, s.tables[0], 4);
  std::memcpy(out + 24, &h->growth->current_step, 2);
  std::memset(out + 26, 0, 2);
  if (actual != nullptr) *actual = kDirectionRecord;
  return 0;
}

// Id 8: two signed 16-bit header values (bins, vector count), four reserved
// bytes, then the vectors.
int32_t SetSteering(provr_lib_t* lib, const uint8_t* p, uint32_t size) {
  if (size < 8) return 3;
  int16_t head[2];
  std::memcpy(head, p, 4);
  provr_beam_params_t* params = provr_beam_params(lib->f.tuning);
  if (provr_beam_set_steering(params, head[0], head[1], p + 8, size - 8) != 0) return 3;
  lib->f.steering_header[0] = params->steering_bins;
  lib->f.steering_header[1] = static_cast<int16_t>(params->beams * 3);
  lib->f.staged |= PROVR_MASK_P8;
  lib->f.received |= PROVR_MASK_P8;
  return 0;
}

int32_t GetSteering(const uint8_t* tuning, uint8_t* out, uint32_t size, uint32_t* actual) {
  if (size < 8) return 3;
  const auto* params = reinterpret_cast<const provr_beam_params_t*>(tuning + PROVR_T_BEAM);
  int16_t head[2] = {0, 0};
  if (provr_beam_get_steering(params, &head[0], &head[1], out + 8, size - 8) != 0) return 3;
  std::memcpy(out, head, 4);
  std::memset(out + 4, 0, 4);
  if (actual != nullptr) *actual = 8 + provr_beam_steering_size(head[0], head[1]);
  return 0;
}

int32_t ReadBlock(provr_lib_t* lib, const Settable& s, void* buffer, uint32_t size,
                  uint32_t* actual) {
  const uint32_t n = provr_block_size(s.id);
  if (size < n) return 3;
  uint8_t* slot = provr_block_slot(lib, s.id);
  if ((lib->f.staged & s.bit) == 0) {
    const int32_t r = provr_export_block(lib->f.tuning, s.id, slot);
    if (r != 0) return r;
  }
  return Reply(slot, n, buffer, size, actual);
}

uint32_t RateOf(const uint8_t* t) {
  const uint32_t c = static_cast<uint32_t>(provr_rd32(t, PROVR_T_RATE_CLASS));
  if ((c & PROVR_RATE_48K) != 0) return 48000;
  if ((c & PROVR_RATE_32K) != 0) return 32000;
  if ((c & PROVR_RATE_16K) != 0) return 16000;
  return 8000;
}

// The I/O block as a tuning set holds it.
sonvyre_io_cfg_t IoOf(const uint8_t* t) {
  sonvyre_io_cfg_t io = {20,
                         16,
                         RateOf(t),
                         static_cast<uint32_t>(provr_rd16(t, PROVR_T_NEAR)),
                         static_cast<uint32_t>(provr_rd16(t, PROVR_T_FAR)),
                         static_cast<uint32_t>(provr_rd16(t, PROVR_T_OUTPUTS)),
                         provr_rd16(t, PROVR_T_OUT_MODE)};
  return io;
}

}  // namespace

extern "C" {

int32_t provr_lib_get_mem_req(uint32_t query_id, void* mem_req, int32_t, void*, uint32_t rec_size,
                              uint32_t* alignment) {
  const int32_t r = vx::ReplyMemReq(query_id, mem_req, rec_size, alignment, PROVR_LIB_MEM_SIZE,
                                    PROVR_LIB_ALIGNMENT);
  if (r != 0 || mem_req == nullptr) return r;
  const uint32_t reserve = PROVR_STEERING_RESERVE;
  std::memcpy(static_cast<uint8_t*>(mem_req) + 12, &reserve, 4);
  return 0;
}

int32_t provr_lib_init(void** handle, void* memory, uint32_t size, void*) {
  if (handle == nullptr || memory == nullptr || size < PROVR_LIB_MEM_SIZE) return 1;
  provr_lib_t* lib = Lib(memory);
  lib->f.staged = 0;
  lib->f.received = 0;
  lib->f.data_ready = 0;
  lib->f.data_required = 0;
  lib->f.global_effect = 0;
  *handle = memory;
  return 0;
}

int32_t provr_lib_set_param(void* handle, uint32_t id, void* payload, uint32_t size) {
  if (handle == nullptr || payload == nullptr) return 1;
  provr_lib_t* lib = Lib(handle);
  provr_lib_fields_t& f = lib->f;
  if (const Settable* s = Find(id)) {
    const uint32_t n = provr_block_size(id);
    if (size != n && !(id == 2 && size == 24)) return 3;
    uint8_t* slot = provr_block_slot(lib, id);
    std::memset(slot, 0, n);
    std::memcpy(slot, payload, size);
    f.staged |= s->bit;
    f.received |= s->bit;
    return 0;
  }
  switch (id) {
    case SONVYRE_PID_GLOBAL_EFFECT:
      if (size != 4) return 3;
      std::memcpy(&f.global_effect, payload, 4);
      f.staged |= PROVR_MASK_GLOBAL;
      f.received |= PROVR_MASK_GLOBAL;
      return 0;
    case SONVYRE_PID_IO_CFG:
      return SetIo(lib, payload, size);
    case SONVYRE_PID_KPPS_DELAY_TABLES: {
      if (size < 8) return 3;
      uint32_t w[2];
      vx::RecordWords(payload, w);
      f.load_table = vx::RecordPointer<const uint32_t>(w[0]);
      f.delay_table = vx::RecordPointer<const uint32_t>(w[1]);
      return 0;
    }
    case SONVYRE_PID_SCRATCH_MEM: {
      const provr_data_hdr_t* h = Header(lib);
      if (h == nullptr) return 1;
      const uint32_t need = ScratchSize(static_cast<uint32_t>(h->rate_factor));
      if (size < need) return 3;
      f.scratch = payload;
      f.scratch_size = need;
      std::memset(payload, 0, need);
      return 0;
    }
    case SONVYRE_PID_DATA_MEM:
      return SetData(lib, payload, size);
    case 8:
      return SetSteering(lib, static_cast<const uint8_t*>(payload), size);
    case 0x100E:
      return SetCalibRecord(lib, static_cast<const uint8_t*>(payload), size);
    case 0x100F:
      if (size != 28) return 3;
      return SetDirectionRecord(lib, static_cast<const uint8_t*>(payload));
    case 0xEEED: {
      provr_data_hdr_t* h = Header(lib);
      return vx::SetDebugWord(payload, size, h != nullptr ? &h->debug_word : nullptr);
    }
    default:
      return 1;
  }
}

int32_t provr_lib_get_param(void* handle, uint32_t id, void* buffer, uint32_t size,
                            uint32_t* actual) {
  if (handle == nullptr) return 1;
  provr_lib_t* lib = Lib(handle);
  provr_lib_fields_t& f = lib->f;
  if (id == 0x100D) return vx::ReplyCalibRecordMax(kCalibRecordMax, buffer, size, actual);
  if (buffer == nullptr) return 1;
  if (const Settable* s = Find(id)) return ReadBlock(lib, *s, buffer, size, actual);
  if (const Settable* s = FindDefault(id)) {
    const uint32_t n = provr_block_size(s->id);
    if (size < n) return 3;
    const int32_t r = provr_default_block(buffer, s->id);
    if (r != 0) return r;
    if (actual != nullptr) *actual = n;
    return 0;
  }
  const provr_data_hdr_t* h = Header(lib);
  switch (id) {
    case SONVYRE_PID_GLOBAL_EFFECT:
      return ReplyWord(f.global_effect, buffer, size, actual);
    case 0x100A:
      return ReplyWord(0, buffer, size, actual);
    case 0x1000: {
      const uint32_t v[2] = {0, kVersion};
      return Reply(v, 8, buffer, size, actual);
    }
    case 0x2000:
      return ReplyWord(984, buffer, size, actual);
    case 0x2001:
      if (size < 4) return 3;
      if (h == nullptr) return 1;
      return ReplyWord(provr_lec_status_size(h, Flags(lib), f.io.sample_rate), buffer, size,
                       actual);
    case 0x2002:
      return ReplyWord(640, buffer, size, actual);
    case 0x2003:
      return ReplyWord(12, buffer, size, actual);
    case 0x2004:
      return ReplyWord(52, buffer, size, actual);
    case 0x2005:
      if (size < 4) return 3;
      if ((Flags(lib) & PROVR_F_LEC) != 0 && h == nullptr) return 1;
      return ReplyWord(provr_lec_taps_size(h, Flags(lib), f.io.sample_rate), buffer, size, actual);
    case SONVYRE_PID_KPPS_DELAY: {
      if (size < 8) return 3;
      if (f.load_table == nullptr || f.delay_table == nullptr) return 1;
      const uint32_t v[2] = {Load(lib), Delay(lib)};
      return Reply(v, 8, buffer, size, actual);
    }
    case SONVYRE_PID_MUTE_DET_FLAG: {
      const uint32_t v = static_cast<uint16_t>(provr_rd16(f.tuning, PROVR_T_MIC_BREAK));
      return ReplyWord(v, buffer, size, actual);
    }
    case SONVYRE_PID_IO_CFG:
    case SONVYRE_PID_IO_CFG + 1: {
      if (size < sizeof(sonvyre_io_cfg_t)) return 3;
      if (id == SONVYRE_PID_IO_CFG && (f.received & PROVR_MASK_IO) != 0) {
        return Reply(&f.io, sizeof(f.io), buffer, size, actual);
      }
      const sonvyre_io_cfg_t io = IoOf(id == SONVYRE_PID_IO_CFG ? f.tuning : provr_default_image());
      return Reply(&io, sizeof(io), buffer, size, actual);
    }
    case SONVYRE_PID_SCRATCH_SIZE:
      if (size < 4) return 3;
      if (h == nullptr) return 1;
      return ReplyWord(ScratchSize(static_cast<uint32_t>(h->rate_factor)), buffer, size, actual);
    case SONVYRE_PID_SCRATCH_MEM:
      return ReplySecondWord(f.scratch_size, buffer, size, actual);
    case SONVYRE_PID_DATA_SIZE: {
      if (size < 4) return 3;
      int32_t r = provr_apply_params(lib);
      f.data_ready = 0;
      if (r != 0) return r;
      uint32_t need = 0;
      r = provr_init_data(f.tuning, nullptr, 0, &need, &f.io);
      if (r != 0) return r;
      f.data_size = (need + 7u) & ~7u;
      f.data_required = f.data_size;
      std::memcpy(buffer, &f.data_size, 4);
      if (actual != nullptr) *actual = 8;
      return 0;
    }
    case SONVYRE_PID_DATA_MEM:
      return ReplySecondWord(f.data_size, buffer, size, actual);
    case SONVYRE_PID_RTM_SIZE_EXTRA:
      // The size of the output-gain record (id 13): one gain a bin.
      if (size < 4) return 3;
      if (h == nullptr) return 1;
      return ReplyWord(4 + 2 * static_cast<uint32_t>(h->bins), buffer, size, actual);
    case 8:
      return GetSteering(f.tuning, static_cast<uint8_t*>(buffer), size, actual);
    case 0x000A:
      return GetSteering(provr_default_image(), static_cast<uint8_t*>(buffer), size, actual);
    case 0x100E:
      return GetCalibRecord(lib, static_cast<uint8_t*>(buffer), size, actual);
    case 0x100F:
      return GetDirectionRecord(lib, static_cast<uint8_t*>(buffer), size, actual);
    case 9:
    case 13:
    case 0x1011:
    case 0x1012:
    case 0x1013:
    case 0x1014:
    case 0x1015:
    case 0xEEEE:
      return provr_read_status(h, f.tuning, &f.io, id, buffer, size, actual);
    default:
      // The direction records are not kept yet.
      return 1;
  }
}

int32_t provr_lib_process(void* handle, void* out_desc, uint32_t out_desc_size, void* in_desc,
                          uint32_t in_desc_size) {
  if (handle == nullptr || out_desc == nullptr || in_desc == nullptr || out_desc_size > 20 ||
      in_desc_size < 32 || Lib(handle)->f.data_ready == 0) {
    return 1;
  }
  // The record must hold the pointers of every output.
  const uint32_t outputs = Lib(handle)->f.io.output_ports;
  if (out_desc_size < 8 + sizeof(int16_t*) * outputs) return 1;
  return provr_process_frame(Lib(handle), out_desc, in_desc);
}

}  // extern "C"
