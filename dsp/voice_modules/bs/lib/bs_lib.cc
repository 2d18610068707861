// The BS library's instance and its protocol with the adapter: memory
// requirement, init, staging of the tuning blocks and their read-back, the
// I/O block, the load and delay report, the size ids and the installation of
// the data and scratch memory.
#include <cstring>

#include "voice/sonvyre_lib_protocol.h"

#include "bs_data.h"
#include "bs_lib_impl.h"
#include "bs_status.h"

// Answers the adapter's parameter calls for one instance that lives in a block of caller memory.
// Tuning payloads are parked in slots and marked in the staged and received masks; the data-size
// query is what brings them into the working tuning set. That query also sizes the data memory and
// withdraws readiness, and installing the memory lays it out and restores readiness, after which
// scratch can be set and frames can run. Load, delay and record sizes are computed from the
// working set, the stored I/O block and the laid-out header, so they lag behind payloads that are
// still staged.
static_assert(sizeof(bs_lib_fields_t) <= BS_LIB_MEM_SIZE, "the instance fits its block");
static_assert(sizeof(sonvyre_io_cfg_t) == 28, "the I/O block is seven words");

namespace {

constexpr uint32_t kVersion = 0x0B000200;
constexpr uint32_t kCalibRecordMax = 402;

bs_lib_t* Lib(void* handle) { return static_cast<bs_lib_t*>(handle); }

// Reads the working set, not slot p2, so a feature bit just sent in block 2 has no effect here
// until the staged blocks are applied.
uint32_t Flags(const bs_lib_t* lib) {
  return static_cast<uint32_t>(bs_cfg_rd32(lib->f.cfg, BS_T_FLAGS));
}

using Settable = vx::SettableBlock;
// Each row holds a settable id, its bit in the staged and received masks, and the id that reads
// its default. A new row also needs a case in Slot(), because set_param and ReadBlock use the slot
// pointer without a null check.
constexpr Settable kSettable[] = {{2, BS_MASK_P2, 3},
                                  {4, BS_MASK_P4, 5},
                                  {6, BS_MASK_P6, 7},
                                  {10, BS_MASK_P10, 11},
                                  {0x1001, BS_MASK_P1001, 0x1002},
                                  {0x1003, BS_MASK_P1003, 0x1004},
                                  {0x1005, BS_MASK_P1005, 0x1006},
                                  {0x1007, BS_MASK_P1007, 0x1008},
                                  {0x100B, BS_MASK_P100B, 0x100C},
                                  {0x1016, BS_MASK_P1016, 0x1017}};

const Settable* Find(uint32_t id) { return vx::FindSettable(kSettable, id); }
const Settable* FindDefault(uint32_t id) { return vx::FindSettableByDefault(kSettable, id); }

uint8_t* Slot(bs_lib_t* lib, uint32_t id) {
  bs_lib_fields_t& f = lib->f;
  switch (id) {
    case 2:
      return f.p2;
    case 4:
      return f.p4;
    case 6:
      return f.p6;
    case 10:
      return f.p10;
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

using vx::Reply;
using vx::ReplySecondWord;
using vx::ReplyWord;

// A null result means that no data memory is laid out. Callers test this pointer rather than
// data_ready, so both conditions have to stay in this one place.
const bs_data_hdr_t* Header(const bs_lib_t* lib) {
  if (lib->f.data_ready == 0 || lib->f.data == nullptr) return nullptr;
  return bs_data_header(lib->f.data);
}

uint32_t ScratchSize(uint32_t rate_factor) { return vx::LibraryScratchSize(rate_factor, 328); }

constexpr auto RateIndex = vx::LibraryRateIndex;

// A negative count is taken as zero so that it cannot turn into a huge unsigned size. Filter 4
// reads byte 380 + 4 * 80 = 700, which is the high-band filter's position.
uint32_t Taps(const uint8_t* cfg, uint32_t filter) {
  const int32_t t = bs_cfg_rd16(cfg, BS_T_LEC_FILTER0 + filter * BS_T_LEC_FILTER_STEP);
  return t < 0 ? 0u : static_cast<uint32_t>(t);
}

uint32_t Delay(const bs_lib_t* lib) {
  const uint8_t* cfg = lib->f.cfg;
  const uint32_t* d = lib->f.delay_table;
  const uint32_t flags = Flags(lib);
  const uint32_t rate = lib->f.io.sample_rate;
  const uint32_t m = RateIndex(rate);
  // The delay table holds two runs of per-rate entries, from 1 and from 5. At 16 kHz the index is
  // 1, so the choice is d[6] with the alternate bit and d[2] without it. 48 kHz stays on the first
  // run whatever the bit says.
  const uint32_t us = ((flags & BS_F_DELAY_ALT) != 0 && rate != 48000) ? d[5 + m] : d[1 + m];
  return us + vx::FrameAndReferenceDelay(d, (flags & BS_F_SHORT) != 0,
                                         bs_cfg_rd16(cfg, BS_T_REF_DELAY), rate);
}

// Starts from a per-rate base cost and adds the canceller and then the suppression chain. The
// tables must be installed first; the load and delay query checks that before calling.
uint32_t Load(const bs_lib_t* lib) {
  const uint8_t* cfg = lib->f.cfg;
  const uint32_t* l = lib->f.load_table;
  const uint32_t flags = Flags(lib);
  const uint32_t rate = lib->f.io.sample_rate;
  const uint32_t m = RateIndex(rate);
  const bool shrt = (flags & BS_F_SHORT) != 0;
  const bool wide = rate > 8000;
  uint32_t load = shrt ? l[33 + m] : l[37 + m];
  // This return comes before the suppression term, so with the canceller off that term is not
  // counted even when its bit is set.
  if ((flags & BS_F_LEC) == 0) return load;
  // Two microphones at most.
  const uint32_t near_four = vx::ClampNear(bs_cfg_rd16(cfg, BS_T_NEAR));
  const uint32_t near = near_four > 2 ? 2u : near_four;
  // The linear canceller has a flat cost per filter: one per microphone, plus one above 8 kHz,
  // doubled for the long frame. Two microphones at 16 kHz without the short bit give l[2] * 3 * 2.
  if ((flags & BS_F_LEC_LINEAR) != 0) {
    load += l[2] * ((wide ? 1u : 0u) + near) * (shrt ? 1u : 2u);
  } else {
    const uint32_t routing = static_cast<uint32_t>(bs_cfg_rd32(cfg, BS_T_REF_ROUTING));
    const int32_t far = bs_cfg_rd16(cfg, BS_T_FAR);
    // The far channel count multiplies the cost only when both low routing bits are set; otherwise
    // one reference is assumed. A negative count becomes 0.
    uint32_t k = (routing & 3u) == 3u ? (far < 0 ? 0u : static_cast<uint32_t>(far)) : 1u;
    k *= ((flags & BS_F_WIDE16) != 0 && rate == 8000) ? 2u : 1u;
    load +=
        vx::CancellerLoad(l, k, near, wide, [cfg](uint32_t record) { return Taps(cfg, record); });
  }
  if ((flags & BS_F_SUPPRESS) != 0) load += wide ? l[4] : l[3];
  return load;
}

bool HasTimeDomainLec(const bs_lib_t* lib, const bs_data_hdr_t* h) {
  return h != nullptr && bs_data_fixed(lib->f.data)->lec_td != nullptr;
}

// Size of the echo-canceller tap record (0x1013) and of the echo-canceller
// monitor (0x1015).
uint32_t LecTapSize(const bs_lib_t* lib, const bs_data_hdr_t* h) {
  const uint32_t flags = Flags(lib);
  // With no tap data to report the record shrinks to its leading word.
  if ((flags & BS_F_LEC) == 0 || !HasTimeDomainLec(lib, h)) return 4;
  const uint32_t rate = lib->f.io.sample_rate;
  uint32_t size = 4;
  for (uint32_t c = 0; c < static_cast<uint32_t>(h->near_channels); ++c) {
    size += 4 + 4 * Taps(lib->f.cfg, c);
  }
  // The extra record is for the high-band filter. At 16 kHz it is there only while the WIDE16 bit
  // is clear. Two near channels of 100 taps plus a high band of 100 make 4 + 3 * 404 = 1216 bytes.
  if (rate == 32000 || rate == 48000 || (rate == 16000 && (flags & BS_F_WIDE16) == 0)) {
    size += 4 + 4 * Taps(lib->f.cfg, 4);
  }
  return size;
}
// A 16-byte head is followed by 20 bytes per filter. For two near channels at 16 kHz that is 16 +
// 20 * 3 = 76 bytes, or 56 when the canceller and WIDE16 bits are both set, since the separate
// high-band entry then drops out.
uint32_t LecMonitorSize(const bs_lib_t* lib, const bs_data_hdr_t* h) {
  if (!HasTimeDomainLec(lib, h)) return 16;
  const uint32_t flags = Flags(lib);
  const bool both = (flags & BS_F_LEC) != 0 && (flags & BS_F_WIDE16) != 0;
  const uint32_t extra = lib->f.io.sample_rate > 8000 && !both ? 1u : 0u;
  return 16 + 20 * (static_cast<uint32_t>(h->near_channels) + extra);
}

int32_t SetIo(bs_lib_t* lib, const void* payload, uint32_t size) {
  if (size != sizeof(sonvyre_io_cfg_t)) return 3;
  // Checked in a local copy, so a refused block leaves the previously accepted one untouched. The
  // copy also spares the payload any alignment requirement.
  sonvyre_io_cfg_t io;
  std::memcpy(&io, payload, sizeof(io));
  // Two microphones at most.
  if (io.near_channels > 2 || !vx::IoAcceptable(io.bits_per_sample, io.near_channels,
                                                io.far_channels, io.output_ports, io.sample_rate)) {
    return 1;
  }
  lib->f.io = io;
  // The staged bit marks work for the next application. The received bit outlasts it, so the block
  // can be applied again if the set is rebuilt from the defaults.
  lib->f.staged |= BS_MASK_IO;
  lib->f.received |= BS_MASK_IO;
  return 0;
}

// The tagged record of id 0x100E: a count, then records of a 16-bit tag, a
// 16-bit length and that many bytes. Every record header and body must lie
// inside the payload; records of another tag are passed over by their length.
int32_t SetCalibRecord(bs_lib_t* lib, const uint8_t* p, uint32_t size) {
  // With the feature bit clear the payload is ignored and the call still succeeds.
  if ((Flags(lib) & BS_F_CALIB_RECORD) == 0) return 0;
  // Without a data memory a record of the calibration tag stops the walk.
  bs_data_hdr_t* h = lib->f.data_ready != 0 ? bs_data_header(lib->f.data) : nullptr;
  return vx::RestoreTaggedRecords(p, size, 0x1001, [h](const uint8_t* body, uint16_t len) {
    return h == nullptr || bs_calib_restore(h, body, len) != 0 ? 1 : 0;
  });
}

int32_t GetCalibRecord(bs_lib_t* lib, uint8_t* out, uint32_t size, uint32_t* actual) {
  if ((Flags(lib) & BS_F_CALIB_RECORD) == 0) return 0;
  if (size < 6) return 3;
  bs_data_hdr_t* h = lib->f.data_ready != 0 ? bs_data_header(lib->f.data) : nullptr;
  // The check above keeps size - 6 from wrapping. The room for the body is capped at 402 - 6 = 396
  // bytes: a 100-byte buffer offers 94, a 1024-byte one 396.
  const uint32_t room = size - 6 < kCalibRecordMax - 6 ? size - 6 : kCalibRecordMax - 6;
  const int32_t n = h == nullptr ? 0 : bs_calib_save(h, out + 6, room);
  // Status 2 means there is nothing to save, which includes the case of no data memory being laid
  // out.
  if (n <= 0 || static_cast<uint32_t>(n) + 6 > kCalibRecordMax) return 2;
  const uint16_t tag = 0x1001;
  const uint16_t len = static_cast<uint16_t>(n);
  std::memcpy(out + 2, &tag, 2);
  std::memcpy(out + 4, &len, 2);
  if (actual != nullptr) *actual = 6 + static_cast<uint32_t>(n);
  return 0;
}

int32_t ReadBlock(bs_lib_t* lib, const Settable& s, void* buffer, uint32_t size, uint32_t* actual) {
  const uint32_t n = bs_block_size(s.id);
  if (size < n) return 3;
  uint8_t* slot = Slot(lib, s.id);
  // A block still waiting is returned exactly as it was sent, zero-filled tail included. Otherwise
  // its slot is refilled from the working set, so the caller sees the values in force after
  // clamping.
  if ((lib->f.staged & s.bit) == 0) {
    const int32_t r = bs_export_block(lib->f.cfg, s.id, slot);
    if (r != 0) return r;
  }
  return Reply(slot, n, buffer, size, actual);
}

// The default of block 6 as read through id 7: the defaults with the fixed
// adjustments of a first application that block 6 carries.
void AdaptDefault6(const bs_lib_t* lib, uint8_t* p) {
  const int32_t near = (lib->f.received & BS_MASK_IO) != 0
                           ? static_cast<int32_t>(lib->f.io.near_channels)
                           : bs_cfg_rd16(bs_default_image(), BS_T_NEAR);
  bs_cfg_wr16(p, 576, near);  // 13232
  bs_cfg_wr32(p, 160,
              static_cast<int32_t>(static_cast<uint32_t>(bs_cfg_rd32(p, 160)) &
                                   ~((1u << 1) | (1u << 2) | (1u << 3) | (1u << 13))));
  bs_cfg_wr32(p, 340, static_cast<int32_t>(static_cast<uint32_t>(bs_cfg_rd32(p, 340)) & ~7u));
  bs_cfg_wr16(p, 344,
              static_cast<int32_t>(static_cast<uint32_t>(bs_cfg_rd16(p, 344)) & ~(1u << 9)));
  bs_cfg_wr32(p, 728, 1);  // 14576..14591
  bs_cfg_wr32(p, 732, 1);
  bs_cfg_wr32(p, 736, 3);
  bs_cfg_wr32(p, 740, 65536);
  bs_cfg_wr16(p, 794, 1);  // 14666
}

}  // namespace

extern "C" {

// Size errors win over null pointers: a record shorter than 16 bytes gives 3 even when a pointer
// is missing.
int32_t bs_lib_get_mem_req(uint32_t query_id, void* mem_req, int32_t, void*, uint32_t rec_size,
                           uint32_t* alignment) {
  // Both the record and the alignment are needed.
  if (mem_req == nullptr || alignment == nullptr) return rec_size < 16 ? 3 : 1;
  return vx::ReplyMemReq(query_id, mem_req, rec_size, alignment, BS_LIB_MEM_SIZE, BS_LIB_ALIGNMENT);
}

// The handle is the caller's memory itself, so nothing is allocated and the block must outlive the
// handle. Clearing data_ready makes frame processing and the ids that need the header refuse until
// a layout succeeds.
int32_t bs_lib_init(void** handle, void* memory, uint32_t size, void*) {
  if (handle == nullptr || memory == nullptr || size < BS_LIB_MEM_SIZE) return 1;
  bs_lib_t* lib = Lib(memory);
  lib->f.staged = 0;
  lib->f.received = 0;
  lib->f.data_ready = 0;
  lib->f.global_effect = 0;
  *handle = memory;
  return 0;
}

int32_t bs_lib_set_param(void* handle, uint32_t id, void* payload, uint32_t size) {
  if (handle == nullptr || payload == nullptr) return 1;
  bs_lib_t* lib = Lib(handle);
  bs_lib_fields_t& f = lib->f;
  if (const Settable* s = Find(id)) {
    uint32_t n = bs_block_size(id);
    uint8_t* slot = Slot(lib, id);
    // Blocks 2 and 6 may each arrive one word short; every other block must match its size
    // exactly.
    if (id == 2) {
      if (size != 20 && size != 16) return 3;
    } else if (id == 6) {
      // Accepts 0x3E0 (992) and 0x3E4 (996). The high part has to be checked too, or a size such
      // as 0x4E4 would pass on its low byte and overrun the slot.
      if ((size >> 8) != 3 || ((size & 0xFF) != 0xE0 && (size & 0xFF) != 0xE4)) return 3;
    } else if (size != n) {
      return 3;
    }
    // Clears the whole slot first so that a short payload leaves a zero last word, not the tail of
    // an earlier, longer one.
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
      f.staged |= BS_MASK_GLOBAL;
      f.received |= BS_MASK_GLOBAL;
      return 0;
    case SONVYRE_PID_IO_CFG:
      return SetIo(lib, payload, size);
    case SONVYRE_PID_KPPS_DELAY_TABLES: {
      if (size < 8) return 3;
      uint32_t w[2];
      vx::RecordWords(payload, w);
      // Only the addresses are kept, so both tables must stay valid as long as load and delay may
      // be queried. Null addresses are accepted here and refused by that query.
      f.load_table = vx::RecordPointer<const uint32_t>(w[0]);
      f.delay_table = vx::RecordPointer<const uint32_t>(w[1]);
      return 0;
    }
    case SONVYRE_PID_SCRATCH_MEM: {
      const bs_data_hdr_t* h = Header(lib);
      if (h == nullptr) return 1;
      // The size depends on the rate factor in the header, which is why scratch can only be
      // installed after the data memory. What is recorded and cleared is the needed size, not the
      // larger size a caller may offer.
      const uint32_t need = ScratchSize(h->rate_factor);
      if (size < need) return 3;
      f.scratch = payload;
      f.scratch_size = need;
      std::memset(payload, 0, need);
      return 0;
    }
    case SONVYRE_PID_DATA_MEM: {
      if (size != 8) return 3;
      uint32_t w[2];
      vx::RecordWords(payload, w);
      f.data = vx::RecordPointer<void>(w[0]);
      f.data_size = w[1];
      f.data_used = 0;
      // Readiness is dropped before the layout starts, so a failed one leaves the instance
      // refusing frames instead of running on a half-built memory. The layout uses the working set
      // as it stands: blocks staged since the last size query are not applied here.
      f.data_ready = 0;
      if (f.data == nullptr) return 1;
      if (bs_init_data(f.cfg, f.data, f.data_size, &f.data_used, &f.io) != 0) return 1;
      f.data_ready = 1;
      return 0;
    }
    case 0x100E:
      return SetCalibRecord(lib, static_cast<const uint8_t*>(payload), size);
    case 0xEEED: {
      bs_data_hdr_t* h = f.data_ready != 0 ? bs_data_header(f.data) : nullptr;
      return vx::SetDebugWord(payload, size, h != nullptr ? &h->debug_word : nullptr);
    }
    default:
      return 1;
  }
}

int32_t bs_lib_get_param(void* handle, uint32_t id, void* buffer, uint32_t size, uint32_t* actual) {
  if (handle == nullptr) return 1;
  bs_lib_t* lib = Lib(handle);
  bs_lib_fields_t& f = lib->f;
  // Answered ahead of the null check because this size query may be made without a buffer.
  if (id == 0x100D) return vx::ReplyCalibRecordMax(kCalibRecordMax, buffer, size, actual);
  if (buffer == nullptr) return 1;
  if (const Settable* s = Find(id)) return ReadBlock(lib, *s, buffer, size, actual);
  if (const Settable* s = FindDefault(id)) {
    const uint32_t n = bs_block_size(s->id);
    if (size < n) return 3;
    const int32_t r = bs_export_default(buffer, s->id);
    if (r != 0) return r;
    // Id 7 alone needs this step, since the default of block 6 differs from the plain image by its
    // first-application adjustments.
    if (id == 7) AdaptDefault6(lib, static_cast<uint8_t*>(buffer));
    if (actual != nullptr) *actual = n;
    return 0;
  }
  const bs_data_hdr_t* h = Header(lib);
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
      return ReplyWord(980, buffer, size, actual);
    case 0x2001:
      return ReplyWord(LecMonitorSize(lib, h), buffer, size, actual);
    case 0x2002:
      return ReplyWord(640, buffer, size, actual);
    case 0x2003:
      return ReplyWord(12, buffer, size, actual);
    case 0x2004:
      return ReplyWord(52, buffer, size, actual);
    case 0x2005:
      return ReplyWord(LecTapSize(lib, h), buffer, size, actual);
    case SONVYRE_PID_KPPS_DELAY: {
      if (size < 8) return 3;
      if (f.load_table == nullptr || f.delay_table == nullptr) return 1;
      const uint32_t v[2] = {Load(lib), Delay(lib)};
      return Reply(v, 8, buffer, size, actual);
    }
    case SONVYRE_PID_MUTE_DET_FLAG: {
      // The cast through 16 bits stops sign extension: a stored -1 is reported as 65535.
      const uint32_t v = static_cast<uint16_t>(bs_cfg_rd16(f.cfg, BS_T_MUTE_ENABLE));
      return ReplyWord(v, buffer, size, actual);
    }
    case SONVYRE_PID_IO_CFG:
    case SONVYRE_PID_IO_CFG + 1: {
      if (size < sizeof(sonvyre_io_cfg_t)) return 3;
      // Until an I/O block has been accepted, f.io holds nothing to report, so the answer is built
      // from the working set. The next id always answers from the built-in defaults.
      if (id == SONVYRE_PID_IO_CFG && (f.received & BS_MASK_IO) != 0) {
        return Reply(&f.io, sizeof(f.io), buffer, size, actual);
      }
      uint8_t w[sizeof(sonvyre_io_cfg_t)];
      const uint8_t* src = id == SONVYRE_PID_IO_CFG ? f.cfg : bs_default_image();
      bs_export_block(src, id, w);
      return Reply(w, sizeof(w), buffer, size, actual);
    }
    case SONVYRE_PID_SCRATCH_SIZE:
      if (size < 4) return 3;
      if (h == nullptr) return 1;
      return ReplyWord(ScratchSize(h->rate_factor), buffer, size, actual);
    case SONVYRE_PID_SCRATCH_MEM:
      return ReplySecondWord(f.scratch_size, buffer, size, actual);
    // This query changes state: it applies the staged blocks, then runs the layout with a null
    // memory just to measure it. A memory already installed stops being ready and must be
    // installed again before the next frame.
    case SONVYRE_PID_DATA_SIZE: {
      if (size < 4) return 3;
      int32_t r = bs_apply_params(lib);
      if (r != 0) return r;
      uint32_t need = 0;
      r = bs_init_data(f.cfg, nullptr, 0, &need, &f.io);
      if (r != 0) return r;
      // Rounds up to a multiple of 8, so a need of 1001 bytes is reported as 1008.
      f.data_size = (need + 7u) & ~7u;
      f.data_used = 0;
      f.data_ready = 0;
      std::memcpy(buffer, &f.data_size, 4);
      if (actual != nullptr) *actual = 8;
      return 0;
    }
    case SONVYRE_PID_DATA_MEM:
      return ReplySecondWord(f.data_size, buffer, size, actual);
    case SONVYRE_PID_RTM_SIZE_EXTRA:
      if (size < 4) return 3;
      if (h == nullptr) return 1;
      return ReplyWord(4 + 2 * static_cast<uint32_t>(h->bins), buffer, size, actual);
    case 0x100E:
      return GetCalibRecord(lib, static_cast<uint8_t*>(buffer), size, actual);
    case BS_STATUS_LEC_TAPS:
      if (h == nullptr) return 1;
      return bs_read_lec_taps(f.data, f.cfg, buffer, size, actual);
    case BS_STATUS_LEC_SUMMARY:
      if (h == nullptr) return 1;
      return bs_read_lec_summary(f.data, LecMonitorSize(lib, h), buffer, size, actual);
    default:
      // The other status and monitor records.
      if (bs_status_known(id)) {
        if (h == nullptr) return 1;
        return bs_read_status(f.data, f.cfg, id, buffer, size, actual);
      }
      return 1;
  }
}

int32_t bs_lib_process(void* handle, void* out_desc, uint32_t out_desc_size, void* in_desc,
                       uint32_t in_desc_size) {
  // The null handle test has to stand before the readiness test, which dereferences it.
  if (handle == nullptr || out_desc == nullptr || in_desc == nullptr || out_desc_size > 20 ||
      in_desc_size < 24 || Lib(handle)->f.data_ready == 0) {
    return 1;
  }
  return bs_process_frame(Lib(handle), out_desc, in_desc);
}

}  // extern "C"
