// Tuning payloads of the EF library. Each payload field has its own place in
// the core configuration; the tables below give the payload positions, the
// conversion both ways and the limits applied after a payload was written.
#include "ef_params.h"

#include <cmath>
#include <cstddef>
#include <cstring>

#include "mmb_calib.h"
#include "voice/sonvyre_lib_protocol.h"

namespace {

// Turns tuning payloads, held as raw bytes in one slot per id, into core configuration fields and
// back. ef_params_set checks and stores a payload and marks its bit; ef_params_apply_pending later
// consumes the marked bits in a fixed order, converting with ef_param_to_cfg and limiting with
// ef_cfg_clamp_block. ef_params_get returns a payload that is still pending straight from its
// slot, or first rebuilds the slot from the configuration with ef_cfg_to_param. Defaults take that
// same reverse conversion over the default configuration. Both directions share byte positions, so
// a moved field must move in both.
constexpr auto Rd16 = vx::RecordI16;
constexpr auto Rd32 = vx::RecordI32;
constexpr auto Wr16 = vx::SetRecordI16;
constexpr auto Wr32 = vx::SetRecordI32;
// The low bound is tested first, so it wins for a value below both bounds if they ever cross.
// Callers that take a bound from another field therefore limit that field first.
int32_t Clamp(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : (v > hi ? hi : v); }
int16_t Sat16(int64_t v) {
  return static_cast<int16_t>(v < -32768 ? -32768 : (v > 32767 ? 32767 : v));
}

// ---- settable payloads: id, received bit, accepted size, slot ----
enum Size : uint8_t { kExact, kOrShort, kAtLeast };
// Ties an id to its bit in the received and stored masks. The bit must be unique here and must
// match the one ef_params_apply_pending tests for the same id, and size must fit the slot that
// Slot returns.
struct Settable {
  uint16_t pid;
  uint8_t bit;
  Size rule;
  uint16_t size;
  // Read-only id that returns the default payload in the same layout and size as pid.
  uint16_t default_pid;  // 0: no default read
};
// Only ids in this table can be written through the slot path. The sizes of kOrShort entries count
// the optional last word: PID 2 takes 24 or 20 bytes, PID 6 takes 2956 or 2952.
constexpr Settable kSettable[] = {
    {2, 0, kOrShort, 24, 3},           {4, 1, kExact, 248, 5},
    {6, 3, kOrShort, 2956, 7},         {10, 11, kExact, 52, 11},
    {13, 12, kExact, 4096, 14},        {18, 14, kAtLeast, 36, 19},
    {27, 16, kExact, 36, 26},          {29, 17, kExact, 152, 30},
    {0x1001, 2, kExact, 284, 0x1002},  {0x1003, 4, kExact, 64, 0x1004},
    {0x1005, 5, kExact, 4, 0x1006},    {0x1007, 6, kExact, 4, 0x1008},
    {0x1009, 8, kExact, 4, 0},         {0x100B, 9, kExact, 20, 0x100C},
    {0x1016, 10, kExact, 220, 0x1017}, {0x1020, 13, kExact, 36, 0x1021},
    {0x1024, 18, kExact, 32, 0x1025},
};

const Settable* Find(uint32_t pid) {
  for (const Settable& s : kSettable) {
    if (s.pid == pid) return &s;
  }
  return nullptr;
}
// The zero test keeps an entry without a default from matching a request for id 0.
const Settable* FindDefault(uint32_t pid) {
  for (const Settable& s : kSettable) {
    if (s.default_pid != 0 && s.default_pid == pid) return &s;
  }
  return nullptr;
}

// Must have a case for each id in kSettable, because ef_params_set and ef_params_get use the
// result without a null check. Ids 25 and 49 have no slot; ef_param_to_cfg takes their data from
// other library fields.
uint8_t* Slot(ef_lib_t* lib, uint32_t pid) {
  ef_lib_fields_t& f = lib->f;
  switch (pid) {
    case 2:
      return f.pid2;
    case 4:
      return f.pid4;
    case 6:
      return f.pid6;
    case 10:
      return f.pid10;
    case 13:
      return f.pid13;
    case 18:
      return f.pid18;
    case 27:
      return f.pid27;
    case 29:
      return f.pid29;
    case 0x1001:
      return f.pid1001;
    case 0x1003:
      return f.pid1003;
    case 0x1005:
      return reinterpret_cast<uint8_t*>(&f.pid1005);
    case 0x1007:
      return reinterpret_cast<uint8_t*>(&f.pid1007);
    case 0x1009:
      return reinterpret_cast<uint8_t*>(&f.pid1009);
    case 0x100B:
      return f.pid100b;
    case 0x1016:
      return f.pid1016;
    case 0x1020:
      return f.pid1020;
    case 0x1024:
      return f.pid1024;
    default:
      return nullptr;
  }
}
const uint8_t* Slot(const ef_lib_t* lib, uint32_t pid) {
  return Slot(const_cast<ef_lib_t*>(lib), pid);
}

// ---- the main tuning record (PID 6) ----
// 32-bit fields; every other read position of bytes 0 to 1095 is 16 bits.
bool Main32(uint32_t pos) {
  static constexpr uint16_t kSingles[] = {28,  156, 180, 200, 456, 672, 684, 692, 792,  824,
                                          840, 844, 848, 880, 884, 888, 900, 940, 1076, 1084};
  if (pos >= 60 && pos <= 104) return (pos - 60) % 4 == 0;
  if (pos >= 108 && pos <= 148) return (pos - 108) % 4 == 0;
  for (uint16_t s : kSingles) {
    if (s == pos) return true;
  }
  return false;
}
// Positions that are skipped when a payload is loaded and written as zero when it is read back.
// Several sit just before a 32-bit field, such as 154 before 156.
bool MainUnread(uint32_t pos) {
  static constexpr uint16_t kUnread[] = {154, 178, 326, 454, 670, 682, 690, 822, 2902};
  for (uint16_t s : kUnread) {
    if (s == pos) return true;
  }
  return false;
}
// The configuration field a main-tuning position fills.
uint8_t* MainField(ef_core_cfg_t* cfg, uint32_t pos) {
  ef_tuning_t& t = cfg->f.tun;
  if (pos >= 880 && pos < 1074) return reinterpret_cast<uint8_t*>(t.bit29) + (pos - 880);
  // The microphone gain calibrator: its head (microphones, mode, check
  // value, trim, hold option), its enable word, then its mode's tail from
  // the start.
  ef_calib_cfg_t& cal = cfg->f.calib;
  if (pos >= 782 && pos < 792) return reinterpret_cast<uint8_t*>(&cal.rec) + (pos - 782);
  if (pos >= 792 && pos < 796) return reinterpret_cast<uint8_t*>(&cal.enable_word) + (pos - 792);
  if (pos >= 796 && pos < 818) {
    static_assert(offsetof(mmb_cfg_t, tail) == 16 && sizeof(mmb_cfg_t) >= 16 + 22, "tail at 16");
    return reinterpret_cast<uint8_t*>(&cal.rec) + 16 + (pos - 796);
  }
  // Payload bytes 2888 to 2901 land on bytes 2 to 15 of the PID 10 record. Applying PID 6
  // therefore overwrites part of that record, and a pending PID 10 has to be applied afterwards to
  // win.
  if (pos >= 2888 && pos < 2902) return t.pid10 + (pos - 2886);
  return t.main + pos;
}
const uint8_t* MainField(const ef_core_cfg_t* cfg, uint32_t pos) {
  return MainField(const_cast<ef_core_cfg_t*>(cfg), pos);
}
// Visits the fields in payload order and passes position, width and the unread mark. The width
// also sets the step, so one wrong entry in Main32 would put the following visits out of place:
// 152 and 154 are 2 bytes each, 156 is 4, and the next visit is 160.
template <typename F>
void ForEachMainField(uint32_t payload_size, F&& fn) {
  uint32_t pos = 0;
  while (pos + 2 <= payload_size) {
    const uint32_t w = (pos < 1096 && Main32(pos)) ? 4 : 2;
    fn(pos, w, MainUnread(pos));
    pos += w;
  }
}

// Bin-index fields of the main tuning, by payload position (16 bits unless 900).
constexpr uint16_t kBinFields[] = {
    162,  164,  166,  168,  170,  172,  174,  176,  204,  206,  474,  476,  478,  480,  530,  532,
    534,  536,  580,  582,  610,  612,  614,  666,  668,  718,  726,  728,  744,  746,  748,  750,
    834,  836,  868,  872,  874,  900,  904,  996,  998,  1010, 1020, 1028, 1030, 1070, 1074, 2904,
    2906, 2908, 2910, 2912, 2914, 2916, 2918, 2920, 2922, 2924, 2926, 2928, 2930, 2932, 2934};

// Shifts left for a positive count and right for a negative one, saturating at the 32-bit limits.
// Right shifts round down, so 5 by -1 gives 2 and -5 by -1 gives -3.
int32_t ShiftValue(int32_t x, int32_t shift) {
  // The count is a signed 7-bit number, from -64 to 63. For example -1 masks to 127, has bit 0x40
  // set, and becomes 127 - 128 = -1 again.
  int32_t s = shift & 0x7F;
  if ((s & 0x40) != 0) s -= 0x80;
  if (s >= 0) {
    if (x == 0) return 0;
    // Counts of 32 and up are settled here, so the 64-bit product below cannot overflow.
    if (s >= 32) return x > 0 ? INT32_MAX : INT32_MIN;
    const int64_t v = static_cast<int64_t>(x) * (int64_t{1} << s);
    return v > INT32_MAX ? INT32_MAX : (v < INT32_MIN ? INT32_MIN : static_cast<int32_t>(v));
  }
  return -s >= 32 ? (x < 0 ? -1 : 0) : (x >> -s);
}
// A narrow field saturates a second time at 16 bits: 20000 shifted by 1 is 40000 and is stored as
// 32767.
void ShiftField(uint8_t* p, bool wide, int32_t shift) {
  if (wide) {
    Wr32(p, 0, ShiftValue(Rd32(p, 0), shift));
  } else {
    Wr16(p, 0, Sat16(ShiftValue(Rd16(p, 0), shift)));
  }
}

// ---- the bin records (PIDs 0x1001 and 0x1016): runs of fields, in the
// narrow record's positions, and where the wide record carries them ----
struct Run {
  uint16_t narrow;
  uint16_t wide;
  uint16_t count;
};
constexpr Run kBinRuns[] = {{0, 0, 14},    {156, 28, 4},  {166, 100, 5}, {240, 174, 14},
                            {270, 202, 1}, {274, 206, 1}, {276, 208, 4}};
// Byte offset of the band count in t.bins, not a count itself. The second run in kBinRuns carries
// it, from byte 158 of the narrow record or byte 30 of the wide one.
constexpr uint32_t kBandCount = 158;

// Spreads 32 band values over n table entries, n / 32 entries per band, and gives the remainder
// the last band's value. With n = 257 each band fills 8 entries and entry 256 repeats band 31.
// Below 32 the values are stored one to one, so the table needs room for at least 32 entries
// whatever n is.
void Expand16(int16_t* table, const uint8_t* values, int32_t n) {
  const int32_t k = n >> 5;
  const int32_t r = n & 31;
  if (k == 0) {
    for (int b = 0; b < 32; ++b) table[b] = Rd16(values, 2 * b);
    return;
  }
  for (int b = 0; b < 32; ++b) {
    for (int j = 0; j < k; ++j) table[b * k + j] = Rd16(values, 2 * b);
  }
  for (int j = 0; j < r; ++j) table[32 * k + j] = Rd16(values, 62);
}
void Expand32(int32_t* table, const uint8_t* values, int32_t n) {
  const int32_t k = n >> 5;
  const int32_t r = n & 31;
  if (k == 0) {
    for (int b = 0; b < 32; ++b) table[b] = Rd32(values, 4 * b);
    return;
  }
  for (int b = 0; b < 32; ++b) {
    for (int j = 0; j < k; ++j) table[b * k + j] = Rd32(values, 4 * b);
  }
  for (int j = 0; j < r; ++j) table[32 * k + j] = Rd32(values, 124);
}
// Distance between the first entries of neighbouring bands, matching the layout of Expand16 and
// Expand32. It is 1 for n below 32, where the tables hold one entry per band.
int32_t BandStep(int32_t n) {
  const int32_t k = n >> 5;
  return k == 0 ? 1 : k;
}
// Undoes Expand16 by taking the first entry of each band. n must be the count the table was
// expanded with, otherwise the samples come from the wrong bands.
void Collect16(const int16_t* table, uint8_t* values, int32_t n) {
  const int32_t k = BandStep(n);
  for (int b = 0; b < 32; ++b) Wr16(values, 2 * b, table[b * k]);
}
void Collect32(const int32_t* table, uint8_t* values, int32_t n) {
  const int32_t k = BandStep(n);
  for (int b = 0; b < 32; ++b) Wr32(values, 4 * b, table[b * k]);
}

void BinsToCfg(ef_core_cfg_t* cfg, const uint8_t* p, bool wide) {
  ef_tuning_t& t = cfg->f.tun;
  for (const Run& r : kBinRuns) {
    // These copies have to come first, because one of them brings in the band count that is read
    // from t.bins just below.
    std::memcpy(t.bins + r.narrow, p + (wide ? r.wide : r.narrow), 2u * r.count);
  }
  // The limit is applied before the tables are filled, since n decides how many entries get
  // written. The corrected count is stored back so that CfgToBins later steps through the tables
  // with the same n.
  const int32_t n = Clamp(Rd16(t.bins, kBandCount), 8, wide ? 513 : 128);
  Wr16(t.bins, kBandCount, n);
  Expand16(t.band16b, p + (wide ? 110 : 176), n);
  if (wide) {
    Expand16(t.band16a, p + 36, n);
    t.wide_extra = Rd16(p, 216);
  } else {
    const int16_t c = Rd16(p, 164);
    // The narrow record has one value where the wide one has 32, so it fills the whole table
    // regardless of n. CfgToBins can then recover it from entry 0.
    for (int i = 0; i < 513; ++i) t.band16a[i] = c;
    // Only the narrow record carries these 32-bit values. Applying a wide record leaves t.band32
    // as it was.
    Expand32(t.band32, p + 28, n);
  }
}
void CfgToBins(const ef_core_cfg_t* cfg, uint8_t* p, bool wide) {
  const ef_tuning_t& t = cfg->f.tun;
  for (const Run& r : kBinRuns) {
    std::memcpy(p + (wide ? r.wide : r.narrow), t.bins + r.narrow, 2u * r.count);
  }
  const int32_t n = Rd16(t.bins, kBandCount);
  Collect16(t.band16b, p + (wide ? 110 : 176), n);
  if (wide) {
    Collect16(t.band16a, p + 36, n);
    Wr16(p, 216, t.wide_extra);
    Wr16(p, 218, 0);
  } else {
    Wr16(p, 164, t.band16a[0]);
    Collect32(t.band32, p + 28, n);
    Wr16(p, 268, 0);
  }
}

// Echo-canceller sub-records of PID 4 and the path each one fills.
constexpr int kLecPathOf[4] = {0, 1, 2, 4};

void LecToCfg(ef_core_cfg_t* cfg, const uint8_t* p) {
  ef_core_named_t& c = cfg->f;
  // The raw header is kept as well as the decoded fields, so CfgToLec can return the parts that
  // have no field of their own.
  std::memcpy(c.tun.lec, p, 40);
  c.lec.ref_mode = static_cast<uint16_t>(Rd32(p, 0));
  c.far_hpf_enable = Rd16(p, 4);
  c.far_hpf_hz = Rd16(p, 6);
  for (int i = 0; i < 4; ++i) {
    // 24 h fields, then the word at 48, in the path record's order.
    std::memcpy(&c.lec.paths[kLecPathOf[i]], p + 40 + 52 * i, 52);
  }
}
void CfgToLec(const ef_core_cfg_t* cfg, uint8_t* p) {
  const ef_core_named_t& c = cfg->f;
  std::memcpy(p, c.tun.lec, 40);
  // The upper half comes from the stored header and the lower half from the live ref_mode, so a
  // mode changed after loading is what gets reported. The raw copy above must come first or it
  // would undo this and the next two writes.
  Wr32(p, 0, (Rd32(c.tun.lec, 0) & ~0xFFFF) | c.lec.ref_mode);
  Wr16(p, 4, c.far_hpf_enable);
  Wr16(p, 6, c.far_hpf_hz);
  Wr16(p, 10, 0);
  for (int i = 0; i < 4; ++i) std::memcpy(p + 40 + 52 * i, &c.lec.paths[kLecPathOf[i]], 52);
}

// Keeps the two frequencies and their fractions in step in two places, the tuning fields and words
// 150 to 153 of bit29. Call it after any change to bytes 24 to 27 of the PID 10 record; both the
// loader and the limiter do.
void Pid10Fractions(ef_core_cfg_t* cfg) {
  ef_tuning_t& t = cfg->f.tun;
  t.f1_q15 = ef_hz_to_q15(Rd16(t.pid10, 24));
  t.f2_q15 = ef_hz_to_q15(Rd16(t.pid10, 26));
  t.bit29[150] = Rd16(t.pid10, 24);
  t.bit29[151] = Rd16(t.pid10, 26);
  t.bit29[152] = t.f1_q15;
  t.bit29[153] = t.f2_q15;
}

// 0x1020 words kept as their low 16 bits.
bool LreShort(int w) { return w == 3 || w == 4 || w == 6 || w == 7; }

// The second built-in default table: the record of the block enabled by
// bit 29, with its middle values at the bounds the limits allow.
constexpr int16_t kBit29Head[13] = {0, 0, 901, 0, 8000, 512, 320, 160, 2, 0, 0, 5, -32768};
// The last four values are 400 and 1200 followed by what ef_hz_to_q15 gives for them: 400 / 4000 *
// 32768 = 3276.8, which rounds to 3277, and 1200 gives 9830.
constexpr int16_t kBit29Tail[6] = {-32768, 0, 400, 1200, 3277, 9830};

void LoadBit29Defaults(ef_core_cfg_t* cfg) {
  int16_t* r = cfg->f.tun.bit29;
  std::memset(r, 0, sizeof(cfg->f.tun.bit29));
  std::memcpy(r, kBit29Head, sizeof(kBit29Head));
  std::memcpy(r + EF_BIT29_CFG_WORDS - 6, kBit29Tail, sizeof(kBit29Tail));
  // Positions 960 and 962 of the main tuning: both at least 512.
  r[(960 - 880) / 2] = 512;
  r[(962 - 880) / 2] = 512;
}

// One limit on a main tuning field. Negative kinds select a bound that depends on resolution or
// sample rate and is worked out in ef_cfg_clamp_bins; any other value is used directly as the
// upper bound.
struct BinLimit {
  uint16_t pos;
  int16_t kind;  // -1 Bnb, -2 B, -3 B - 1, -4 Bh; else the upper bound
  int16_t low;
};
constexpr int16_t kBnb = -1, kB = -2, kBm1 = -3, kBh = -4;
constexpr BinLimit kBinLimits[] = {
    {162, kBnb, 0},  {164, kBnb, 0},  {170, kBnb, 0}, {172, kBnb, 0},  {174, kBnb, 0},
    {176, kBnb, 0},  {474, kBnb, 0},  {476, kBnb, 0}, {478, kBnb, 0},  {480, kBnb, 0},
    {530, kBnb, 0},  {532, kBnb, 0},  {534, kBnb, 0}, {536, kBnb, 0},  {580, kBnb, 0},
    {726, kBnb, 0},  {728, kBnb, 0},  {834, kBnb, 0}, {836, kBnb, 0},  {868, kBnb, 0},
    {872, kBnb, 0},  {1074, kBnb, 0}, {166, kB, 0},   {168, kB, 0},    {204, kB, 0},
    {206, kB, 0},    {582, kB, 0},    {610, kB, 0},   {612, kB, 0},    {614, kB, 0},
    {666, kB, 0},    {668, kB, 0},    {718, kB, 0},   {744, kB, 0},    {746, kB, 0},
    {748, kB, 0},    {750, kB, 0},    {874, kB, 0},   {1010, kBm1, 0}, {1030, kBm1, 0},
    {956, kBh, 0},   {996, kBh, 0},   {998, kBh, 0},  {1020, kBh, 0},  {1028, kBh, 0},
    {1070, kBh, 0},  {1060, 6, 0},    {958, 10, 0},   {952, 40, 0},    {962, 4096, 512},
    {196, 12, 0},    {546, 12, 0},    {198, 100, 0},  {548, 100, 0},   {550, 32767, 1},
    {552, 32767, 1}, {266, 48, 0},    {304, 48, 0},   {310, 48, 0},    {316, 48, 0},
    {322, 48, 0},    {268, 150, 0},   {306, 150, 0},  {312, 150, 0},   {318, 150, 0},
    {324, 150, 0},
};

// The second set of main-tuning fields: bytes 184, 186, 190, then the ten
// fields from byte 194.
constexpr uint16_t kDupPos[13] = {184, 186, 190, 194, 196, 198, 200, 202, 204, 206, 208, 210, 212};

// Picks the width from Main32 and the storage from MainField, so callers need only the payload
// position. A 16-bit access to a 32-bit field would limit just part of it.
void ClampMainField(ef_core_cfg_t* cfg, uint32_t pos, int32_t lo, int32_t hi) {
  uint8_t* p = MainField(cfg, pos);
  if (Main32(pos)) {
    Wr32(p, 0, Clamp(Rd32(p, 0), lo, hi));
  } else {
    Wr16(p, 0, Clamp(Rd16(p, 0), lo, hi));
  }
}

// Runs after PID 2 was loaded and replaces flags0 with an adjusted copy of the payload's flags. It
// reads near_channels, so the channel counts must already be in place.
void Adjust2(ef_core_cfg_t* cfg, const uint8_t* p2) {
  ef_core_named_t& c = cfg->f;
  const int16_t n = c.near_channels;
  for (int i = 0; i < EF_MAX_NEAR; ++i) {
    // With more than two channels each input maps to itself. With two or fewer, only 0 and 1 do
    // and the rest fall back to 0, giving 0, 1, 0, 0 and so on.
    const int16_t m = static_cast<int16_t>(n > 2 ? i : (i < 2 ? i : 0));
    c.in_map[i] = m;
    c.out_map[i] = m;
  }
  c.primary_mic = 0;
  // Bit 5 is forced on, and bit 6 cannot stay set together with bit 0.
  uint32_t f = static_cast<uint32_t>(Rd32(p2, 0)) | (1u << 5);
  if ((f & 1u) != 0) f &= ~(1u << 6);
  c.flags0 = f;
}

// With the 6 bytes in front of the block this makes 402, the size ef_params_get reports for id
// 0x100D.
constexpr uint32_t kMaxCalibBlock = 396;

}  // namespace

// Maps 0 to 4000 onto the 16-bit fraction range, rounding to nearest. 4000 itself would give
// 32768, which does not fit, so it is held at 32767.
extern "C" int16_t ef_hz_to_q15(int32_t hz) {
  double q = static_cast<double>(hz) / 4000.0 * 32768.0;
  if (q > 32767.0) q = 32767.0;
  if (q < -32768.0) q = -32768.0;
  return static_cast<int16_t>(std::lround(q));
}

// Loads one stored payload without applying most limits; ef_cfg_clamp_block follows for the ids
// that have them. Returns 1 for an id it does not know, including 0x1009, whose bits
// ef_params_apply_pending merges into flags0 itself.
extern "C" int32_t ef_param_to_cfg(ef_core_cfg_t* cfg, const ef_lib_t* lib, uint32_t pid) {
  ef_core_named_t& c = cfg->f;
  ef_tuning_t& t = c.tun;
  const uint8_t* p = Slot(lib, pid);
  switch (pid) {
    case 2:
      c.flags0 = static_cast<uint32_t>(Rd32(p, 0));
      std::memcpy(t.head + 4, p + 4, 6);
      for (int i = 0; i < 3; ++i) c.mic_gain_q13[i] = Rd16(p, 10 + 2 * i);
      std::memcpy(t.head + 16, p + 16, 2);
      std::memcpy(t.head + 20, p + 20, 4);
      return 0;
    case 4:
      LecToCfg(cfg, p);
      return 0;
    case 6:
      // Copies field by field because neighbouring payload fields can belong to different
      // structures. Bin indexes arrive in payload scale here and are rescaled only at the end of
      // ef_params_apply_pending.
      ForEachMainField(2956, [&](uint32_t pos, uint32_t w, bool unread) {
        if (!unread) std::memcpy(MainField(cfg, pos), p + pos, w);
      });
      return 0;
    case 10:
      std::memcpy(t.pid10, p, 38);
      // Bytes 38 and 39 are left out, and ef_cfg_to_param returns them as zero.
      std::memcpy(t.pid10 + 40, p + 40, 12);
      Pid10Fractions(cfg);
      return 0;
    case 13:
      std::memcpy(t.ns_tables, p, 4096);
      return 0;
    case 18:
      std::memcpy(t.nd_rec, p, 36);
      return 0;
    case 25:
      c.nd.accel_handle = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(lib->f.accel_handle));
      return 0;
    case 27:
      std::memcpy(t.tail27, p, 36);
      return 0;
    case 29: {
      // The count belongs to the bin records, so a pending 0x1001 or 0x1016 must be applied before
      // this payload is expanded. It is limited again here because it sets how far the tables are
      // written.
      const int32_t n = Clamp(Rd16(t.bins, kBandCount), 8, 513);
      Wr16(t.bins, kBandCount, n);
      std::memcpy(t.pid29, p, 4);
      std::memcpy(t.pid29 + 68, p + 68, 8);
      std::memcpy(t.pid29 + 140, p + 140, 12);
      Expand16(t.band16c, p + 4, n);
      Expand16(t.band16d, p + 76, n);
      return 0;
    }
    case 49:
      c.nd.model_blob = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(lib->f.model));
      c.nd.model_size = lib->f.model_size;
      return 0;
    case 0x1001:
    case 0x1016:
      BinsToCfg(cfg, p, pid == 0x1016);
      return 0;
    case 0x1003:
      std::memcpy(t.fdaf, p, 62);
      return 0;
    case 0x1005:
      c.look_ahead = Rd16(p, 0);
      return 0;
    case 0x1007:
      c.lec.short_req = Rd16(p, 0);
      t.short_req = Rd16(p, 0);
      return 0;
    case 0x100B:
      std::memcpy(t.level_gate, p, 20);
      return 0;
    case 0x1020:
      for (int w = 0; w < 9; ++w) {
        const int32_t v = Rd32(p, 4 * w);
        // Words picked by LreShort are cut to 16 bits and sign-extended, so 0x00018000 is stored
        // as -32768.
        Wr32(t.lre, 4 * w, LreShort(w) ? static_cast<int16_t>(v) : v);
      }
      return 0;
    case 0x1024:
      std::memcpy(t.nd_rec2, p, 22);
      return 0;
    default:
      return 1;
  }
}

// Builds a payload from the configuration; the caller must provide the full payload size. Settable
// and default ids share their cases because the layout is the same, and only the configuration
// passed in differs.
extern "C" int32_t ef_cfg_to_param(const ef_core_cfg_t* cfg, uint32_t pid, void* payload) {
  const ef_core_named_t& c = cfg->f;
  const ef_tuning_t& t = c.tun;
  auto* p = static_cast<uint8_t*>(payload);
  switch (pid) {
    case 2:
    case 3:
      Wr32(p, 0, static_cast<int32_t>(c.flags0));
      std::memcpy(p + 4, t.head + 4, 6);
      for (int i = 0; i < 3; ++i) Wr16(p, 10 + 2 * i, c.mic_gain_q13[i]);
      std::memcpy(p + 16, t.head + 16, 2);
      Wr16(p, 18, 0);
      std::memcpy(p + 20, t.head + 20, 4);
      return 0;
    case 4:
    case 5:
      CfgToLec(cfg, p);
      return 0;
    case 6:
    case 7:
      ForEachMainField(2956, [&](uint32_t pos, uint32_t w, bool unread) {
        if (unread) {
          std::memset(p + pos, 0, w);
        } else {
          std::memcpy(p + pos, MainField(cfg, pos), w);
        }
      });
      // Undoes the rescaling done when the payload was applied, so a live read is in payload
      // scale. Default id 7 skips this because the default configuration has not been rescaled.
      if (pid == 6) {
        if ((c.flags0 & EF_F0_HALF_RES) != 0) {
          // Applying halved this field with rounding up, so odd values do not survive: 5 is stored
          // as 3 and reads back as 6.
          Wr16(p, 956, Sat16(2 * static_cast<int32_t>(Rd16(p, 956))));
        } else {
          ef_param_rescale_bins(p, -1);
        }
      }
      return 0;
    case 10:
    case 11:
      std::memcpy(p, t.pid10, 52);
      Wr16(p, 38, 0);
      return 0;
    case 13:
    case 14:
      std::memcpy(p, t.ns_tables, 4096);
      return 0;
    case 18:
    case 19:
      std::memcpy(p, t.nd_rec, 36);
      // Without a model the first word reads as zero, whatever was loaded.
      if (c.model_present == 0) Wr32(p, 0, 0);
      return 0;
    case 26:
    case 27:
      std::memcpy(p, t.tail27, 36);
      return 0;
    case 29:
    case 30: {
      const int32_t n = Rd16(t.bins, kBandCount);
      std::memcpy(p, t.pid29, 4);
      std::memcpy(p + 68, t.pid29 + 68, 8);
      std::memcpy(p + 140, t.pid29 + 140, 12);
      Collect16(t.band16c, p + 4, n);
      Collect16(t.band16d, p + 76, n);
      return 0;
    }
    case 0x1001:
    case 0x1002:
      CfgToBins(cfg, p, false);
      return 0;
    case 0x1016:
    case 0x1017:
      CfgToBins(cfg, p, true);
      return 0;
    case 0x1003:
    case 0x1004:
      std::memcpy(p, t.fdaf, 62);
      Wr16(p, 62, 0);
      return 0;
    case 0x1005:
    case 0x1006:
      // Only the low 16 bits are filled, so a look-ahead of -1 reads back as 65535.
      Wr32(p, 0, static_cast<uint16_t>(c.look_ahead));
      return 0;
    case 0x1007:
    case 0x1008:
      // Reports the flag in effect rather than the requested value, so the result can differ from
      // what was set.
      Wr32(p, 0, c.lec.short_flag != 0 ? 1 : 0);
      return 0;
    case 0x100B:
    case 0x100C:
      std::memcpy(p, t.level_gate, 20);
      return 0;
    case 0x1020:
    case 0x1021:
      std::memcpy(p, t.lre, 36);
      return 0;
    case 0x1024:
    case 0x1025:
      std::memcpy(p, t.nd_rec2, 22);
      if (c.model_present == 0) Wr32(p, 0, 0);
      return 0;
    default:
      return 1;
  }
}

extern "C" int32_t ef_param_get_default(uint32_t pid, void* payload) {
  return ef_cfg_to_param(ef_cfg_defaults(), pid, payload);
}

// Works on a raw payload, where position 900 is the one 32-bit bin index.
// ef_cfg_rescale_bins_tuning does the same on the configuration, and both use kBinFields so that
// reading undoes what applying did.
extern "C" void ef_param_rescale_bins(uint8_t* payload, int32_t shift) {
  for (uint16_t pos : kBinFields) ShiftField(payload + pos, pos == 900, shift);
}

extern "C" void ef_cfg_rescale_bins_tuning(ef_core_cfg_t* cfg, int32_t shift) {
  for (uint16_t pos : kBinFields) ShiftField(MainField(cfg, pos), pos == 900, shift);
}

extern "C" void ef_cfg_rescale_bins_main(ef_core_cfg_t* cfg, int32_t shift) {
  // This configuration keeps no bin index outside the main tuning's fields.
  ef_cfg_rescale_bins_tuning(cfg, shift);
}

// Limits the bin indexes and the fields tied to them. ef_params_apply_pending may call it twice
// for one payload, before and after the indexes are doubled, so it must give usable results in
// both scales.
extern "C" void ef_cfg_clamp_bins(ef_core_cfg_t* cfg, uint32_t sample_rate) {
  // A calibrator record its block refuses keeps the calibrator off.
  if (mmb_config_sanitize(&cfg->f.calib.rec, cfg->f.near_channels) == 1) {
    cfg->f.calib.enable_word &= ~EF_CALIB_ENABLE;
  }
  const bool half = (cfg->f.flags0 & EF_F0_HALF_RES) != 0;
  const int32_t bnb = half ? 129 : 257;
  // This bound doubles above 8000 Hz: at full resolution it is 257 at 8000 and 513 at 16000. A
  // sample rate of 0 counts as the low-rate case.
  const int32_t b = sample_rate > 8000 ? (half ? 257 : 513) : (half ? 129 : 257);
  const int32_t bh = half ? 128 : 256;
  for (const BinLimit& l : kBinLimits) {
    int32_t hi = l.kind;
    if (l.kind == kBnb) hi = bnb;
    if (l.kind == kB) hi = b;
    if (l.kind == kBm1) hi = b - 1;
    if (l.kind == kBh) hi = bh;
    ClampMainField(cfg, l.pos, l.low, hi);
  }
  // Has to follow the table loop, which brings field 962 into 512 to 4096. Its value is the upper
  // bound here, so the range is never empty.
  ClampMainField(cfg, 960, 512, Rd16(MainField(cfg, 962), 0));
  for (int i = 16; i < 24; ++i) ClampMainField(cfg, 2904 + 2 * i, 0, b);
  // These copies are separate storage, so limiting the main fields does not reach them. Entries 4
  // and 5 come from positions 196 and 198 and get the same bounds as those.
  int16_t* dup = cfg->f.tun.dup_main;
  dup[1] = static_cast<int16_t>(Clamp(dup[1], 0, 32767));
  dup[2] = static_cast<int16_t>(Clamp(dup[2], 0, 32767));
  dup[4] = static_cast<int16_t>(Clamp(dup[4], 0, 12));
  dup[5] = static_cast<int16_t>(Clamp(dup[5], 0, 100));
}

// Order matters in two places: field 0 limits field 2, and field 26 limits field 24. Each bound is
// made non-negative before it is used, and the fractions are recomputed last from the final
// frequencies.
extern "C" void ef_cfg_clamp_pid10_block(ef_core_cfg_t* cfg) {
  uint8_t* r = cfg->f.tun.pid10;
  auto lim = [&](uint32_t pos, int32_t lo, int32_t hi) {
    Wr16(r, pos, Clamp(Rd16(r, pos), lo, hi));
  };
  lim(0, 0, 32767);
  lim(2, 0, Rd16(r, 0));
  lim(4, 0, 32767);
  lim(6, 0, 32767);
  lim(8, 0, 32767);
  lim(10, 0, 32767);
  lim(12, 0, 15);
  lim(14, 0, 32767);
  lim(16, 0, 32767);
  lim(18, 0, 32767);
  lim(20, 0, 32767);
  lim(22, 0, 32767);
  lim(26, 0, 4000);
  lim(24, 0, Rd16(r, 26));
  Pid10Fractions(cfg);
}

// Called right after ef_param_to_cfg for the same id. sample_rate is used only for PID 6, and an
// id without limits simply returns 0.
extern "C" int32_t ef_cfg_clamp_block(ef_core_cfg_t* cfg, uint32_t pid, uint32_t sample_rate) {
  ef_core_named_t& c = cfg->f;
  ef_tuning_t& t = c.tun;
  auto lim16 = [](uint8_t* r, uint32_t pos, int32_t lo, int32_t hi) {
    Wr16(r, pos, Clamp(Rd16(r, pos), lo, hi));
  };
  switch (pid) {
    case 4:
      for (auto& path : c.lec.paths) {
        // Rounds up to a multiple of 4 and then limits: 30 becomes 32, and 1501 becomes 1504 and
        // then 1500. Both bounds are multiples of 4, so the result is one too.
        path.taps = static_cast<int16_t>(Clamp((path.taps + 3) & ~3, 4, 1500));
      }
      return 0;
    case 0x1001:
    case 0x1016: {
      lim16(t.bins, kBandCount, 8, pid == 0x1001 ? 128 : 513);
      lim16(t.bins, 248, 640, 5120);
      lim16(t.bins, 160, 700, 32767);
      lim16(t.bins, 246, 700, 32767);
      c.far_hpf_hz = static_cast<int16_t>(Clamp(c.far_hpf_hz, 50, 1000));
      lim16(t.bins, 262, 1, 1000);
      lim16(t.bins, 264, 1, 100);
      const int32_t n = Rd16(t.bins, kBandCount);
      // Larger band counts need higher minimums than the 700 set above: 3000 for 33 to 64 bands
      // and 24000 for 65 to 128. Outside 33 to 128 the 700 stays.
      const int32_t raise = (n >= 33 && n <= 64) ? 3000 : ((n >= 65 && n <= 128) ? 24000 : 0);
      if (raise != 0) {
        lim16(t.bins, 160, raise, 32767);
        lim16(t.bins, 246, raise, 32767);
      }
      return 0;
    }
    case 0x1003:
      lim16(t.fdaf, 32, 0, 31);
      lim16(t.fdaf, 36, 0, 4000);
      lim16(t.fdaf, 38, 0, 32767);
      return 0;
    case 0x1005:
      c.look_ahead = static_cast<int16_t>(Clamp(c.look_ahead, -2048, 2048));
      return 0;
    case 0x100B:
      lim16(t.level_gate, 2, 10, 32767);
      lim16(t.level_gate, 4, 0, 32767);
      lim16(t.level_gate, 6, 0, 31);
      lim16(t.level_gate, 8, 0, 32767);
      lim16(t.level_gate, 10, 0, 32767);
      Wr32(t.level_gate, 12, Clamp(Rd32(t.level_gate, 12), 0, INT32_MAX));
      Wr32(t.level_gate, 16, Clamp(Rd32(t.level_gate, 16), 0, INT32_MAX));
      return 0;
    case 6: {
      ClampMainField(cfg, 28, 0, 2);
      for (uint32_t pos = 32; pos <= 46; pos += 2) ClampMainField(cfg, pos, -8, 8);
      ClampMainField(cfg, 48, 0, 32767);
      ClampMainField(cfg, 50, -31, 31);
      for (uint32_t pos = 52; pos <= 56; pos += 2) ClampMainField(cfg, pos, 0, 32767);
      ClampMainField(cfg, 58, 0, 32767);
      ClampMainField(cfg, 148, 0, 32767);
      ClampMainField(cfg, 152, 10, 200);
      // Taken before ef_cfg_clamp_bins, so the copies hold the loaded values and get their own
      // limits inside that call.
      for (int i = 0; i < 13; ++i) t.dup_main[i] = Rd16(MainField(cfg, kDupPos[i]), 0);
      ef_cfg_clamp_bins(cfg, sample_rate);
      return 0;
    }
    case 10:
      ef_cfg_clamp_pid10_block(cfg);
      return 0;
    default:
      return 0;
  }
}

// Applies what ef_params_set left pending. The order is part of the contract: channel counts,
// rate, flags, then the payload steps, as later stages read what earlier ones wrote. Returns 0, or
// the first conversion error.
extern "C" int32_t ef_params_apply_pending(ef_core_cfg_t* cfg, ef_lib_t* lib) {
  ef_lib_fields_t& f = lib->f;
  ef_core_named_t& c = cfg->f;
  const bool first = f.installed == 0;
  if (first) {
    ef_cfg_load_defaults(cfg);
    LoadBit29Defaults(cfg);
    // The defaults drop whatever was applied before: every payload received
    // so far goes in again.
    f.received |= f.stored;
  }
  uint32_t& rx = f.received;
  // Tests and clears a bit in one go, for payloads whose handling here cannot fail.
  auto take = [&](int bit) {
    const bool pending = (rx & (1u << bit)) != 0;
    rx &= ~(1u << bit);
    return pending;
  };
  const sonvyre_io_cfg_t& io = f.io;
  if (take(7)) {
    c.near_channels = static_cast<int16_t>(io.near_channels);
    c.far_channels = static_cast<int16_t>(io.far_channels);
    c.out_channels = static_cast<int16_t>(io.output_ports);
    c.fe_mode = static_cast<int16_t>(io.mode);
  }
  if (first) {
    // PID 2 is not applied until further down, so its flags are read straight from the slot when
    // it is pending. Otherwise the default flags choose the rate profile.
    const uint32_t flags = (rx & 1u) != 0 ? static_cast<uint32_t>(Rd32(f.pid2, 0)) : c.flags0;
    ef_cfg_set_rate_profile(cfg, &io, flags);
  }
  const uint32_t rate_bits = EF_F1_RATE_16K | EF_F1_RATE_32K | EF_F1_RATE_48K;
  switch (io.sample_rate) {
    case 8000:
      c.flags1 &= ~rate_bits;
      break;
    case 16000:
      c.flags1 = (c.flags1 & ~rate_bits) | EF_F1_RATE_16K;
      break;
    case 32000:
      c.flags1 = (c.flags1 & ~rate_bits) | EF_F1_RATE_32K;
      break;
    case 48000:
      c.flags1 = (c.flags1 & ~rate_bits) | EF_F1_RATE_48K;
      break;
    default:
      // An unknown rate leaves the rate bits as they were.
      break;
  }
  if (take(0)) {
    ef_param_to_cfg(cfg, lib, 2);
    Adjust2(cfg, f.pid2);
  }
  // Must follow PID 2, because Adjust2 rewrites flags0 as a whole and would wipe the bits merged
  // here. A zero word changes nothing; otherwise bit 0 sets or clears flag 3, and bit 1 does so
  // for flags 23 and 24 together.
  if (take(8)) {
    const uint32_t w = f.pid1009;
    if (w != 0) {
      c.flags0 = (c.flags0 & ~(1u << 3)) | ((w & 1u) << 3);
      const uint32_t group = (1u << 23) | (1u << 24);
      c.flags0 = (w & 2u) != 0 ? (c.flags0 | group) : (c.flags0 & ~group);
    }
  }
  struct Step {
    int bit;
    uint16_t pid;
    bool clamp;
    bool with_rate;
  };
  // Order of application, not of bit number. The wide bin record follows the narrow one and wins
  // where both are pending, PID 10 follows PID 6 because they share bytes, and PID 29 comes after
  // the bin records that set its band count.
  static constexpr Step kSteps[] = {
      {1, 4, true, false},      {2, 0x1001, true, false},   {10, 0x1016, true, false},
      {3, 6, true, true},       {11, 10, true, false},      {16, 27, false, false},
      {17, 29, false, false},   {18, 0x1024, false, false}, {19, 49, false, false},
      {12, 13, false, false},   {9, 0x100B, true, true},    {4, 0x1003, true, false},
      {5, 0x1005, true, false}, {6, 0x1007, false, false},  {13, 0x1020, false, false},
      {14, 18, false, false},   {15, 25, false, false},
  };
  bool main_applied = false;
  for (const Step& s : kSteps) {
    if ((rx & (1u << s.bit)) == 0) continue;
    const int32_t r = ef_param_to_cfg(cfg, lib, s.pid);
    // The failing step and those after it keep their bits, so a later call tries them again.
    if (r != 0) return r;
    rx &= ~(1u << s.bit);
    if (s.clamp) ef_cfg_clamp_block(cfg, s.pid, s.with_rate ? io.sample_rate : 0);
    if (s.pid == 6) main_applied = true;
    // The payload holds only a request; this call follows so that the short mode is brought up to
    // date with it.
    if (s.pid == 0x1007) ef_cfg_update_short_mode(cfg);
  }
  if (c.flags0 != 0) {
    if ((c.flags0 & EF_F0_HALF_RES) != 0) {
      // Rescaling may happen only on freshly loaded values. Without this condition, here and in
      // the branch below, the indexes would be halved or doubled again on each call.
      if (first || main_applied) {
        int16_t& x = c.tun.bit29[(956 - 880) / 2];
        // Halves with rounding up, so 5 becomes 3. The sum saturates first, which turns 32767 into
        // 16383.
        x = static_cast<int16_t>(Sat16(static_cast<int32_t>(x) + 1) >> 1);
      }
    } else if (first || main_applied) {
      auto rescale = first ? ef_cfg_rescale_bins_main : ef_cfg_rescale_bins_tuning;
      // Doubles the indexes for full resolution, then limits them. The down and up pair that
      // follows makes them even again: one limited to 257 goes to 128 and then to 256, which keeps
      // it exactly reversible for ef_cfg_to_param.
      rescale(cfg, 1);
      ef_cfg_clamp_bins(cfg, io.sample_rate);
      rescale(cfg, -1);
      rescale(cfg, 1);
    }
  }
  // Mirror copies.
  ef_tuning_t& t = c.tun;
  // Unless this payload bit is set, bytes 14 to 19 of the PID 10 record follow main tuning bytes
  // 468 to 473. That happens on each successful call and replaces what PID 10 itself supplied
  // there.
  if ((f.pid6[859] & 0x40u) == 0) {
    for (int i = 0; i < 3; ++i) std::memcpy(t.pid10 + 14 + 2 * i, t.main + 468 + 2 * i, 2);
  }
  std::memcpy(t.band32_copy, t.band32, sizeof(t.band32));
  for (int i = 0; i < 5; ++i) t.mirror[i] = Rd16(t.bins, 166 + 2 * i);
  // Done after the steps because loading PID 29 writes the same two bytes.
  std::memcpy(t.pid29 + 140, t.bins + 174, 2);
  return 0;
}

namespace {

// The calibration list: a 16-bit count, then records of a 16-bit id, a
// 16-bit length and that many bytes. The whole list is checked before any
// record is loaded.
int32_t SetCalibrationList(ef_lib_t* lib, const uint8_t* p, uint32_t size) {
  // Without the model-layer flag the list is accepted unread and 0 is returned.
  if ((lib->f.cfg.f.flags0 & EF_F0_MODEL_LAYERS) == 0) return 0;
  if (size < 2) return 3;
  const uint32_t count = static_cast<uint16_t>(Rd16(p, 0));
  uint32_t pos = 2;
  for (uint32_t i = 0; i < count; ++i) {
    // pos never passes size, so these unsigned differences cannot wrap. A single record of 10
    // bytes needs a list of at least 2 + 4 + 10 = 16 bytes; extra bytes at the end are ignored.
    if (size - pos < 4) return 3;
    const uint32_t len = static_cast<uint16_t>(Rd16(p, pos + 2));
    if (size - pos - 4 < len) return 3;
    pos += 4 + len;
  }
  auto* d = static_cast<ef_data_hdr_t*>(lib->f.data);
  pos = 2;
  for (uint32_t i = 0; i < count; ++i) {
    const uint16_t id = static_cast<uint16_t>(Rd16(p, pos));
    const uint32_t len = static_cast<uint16_t>(Rd16(p, pos + 2));
    // Records with other ids are skipped without an error. If loading fails, matching records
    // before the failing one stay loaded.
    if (id == 0x1001) {
      auto* st = d == nullptr ? nullptr : static_cast<mmb_state_t*>(d->f.calib);
      if (st == nullptr) return 2;
      if (mmb_set_calibration(p + pos + 4, st, static_cast<int32_t>(len)) != 0) return 2;
    }
    pos += 4 + len;
  }
  return 0;
}

int32_t GetCalibrationList(ef_lib_t* lib, uint8_t* buffer, uint32_t buffer_size, uint32_t* actual) {
  if ((lib->f.cfg.f.flags0 & EF_F0_MODEL_LAYERS) == 0) return 0;
  auto* d = static_cast<ef_data_hdr_t*>(lib->f.data);
  auto* st = d == nullptr ? nullptr : static_cast<mmb_state_t*>(d->f.calib);
  if (buffer == nullptr || buffer_size < 6) return 3;
  int32_t n = 0;
  if (st != nullptr) {
    // The block goes to byte 6, behind its id at 2 and its length at 4, so those 6 bytes come off
    // the room on offer. A 100-byte buffer leaves 94 for the block.
    const uint32_t cap = buffer_size - 6 < kMaxCalibBlock ? buffer_size - 6 : kMaxCalibBlock;
    n = mmb_get_calibration(st, buffer + 6, static_cast<int32_t>(cap));
  }
  if (n <= 0) {
    if (actual != nullptr) *actual = 2;
    return 2;
  }
  Wr16(buffer, 2, 0x1001);
  Wr16(buffer, 4, n);
  if (actual != nullptr) *actual = 6 + static_cast<uint32_t>(n);
  return 6 + n > 402 ? 2 : 0;
}

// The model's layer list (id 20) and its size (id 31).
int32_t ModelLayers(const ef_lib_t* lib, uint8_t* buffer, uint32_t size, uint32_t* actual) {
  if (actual != nullptr) *actual = 0;
  const uint8_t* blob = lib->f.model;
  const uint32_t blob_size = lib->f.model_size;
  if (ef_model_blob_check(blob, blob_size) != 0) return 1;
  if (buffer == nullptr || size < 8) return 3;
  int16_t count = 0;
  uint32_t got = 0;
  if (ef_model_blob_get_layer_count(blob, blob_size, 0, &count, &got) != 0) return 1;
  Wr32(buffer, 0, count);
  Wr32(buffer, 4, static_cast<int32_t>(blob_size));
  uint32_t n = 8;
  if (actual != nullptr) *actual = n;
  // Checked after the header is written, so a buffer that is too small still receives the count.
  // Three layers need 8 + 48 = 56 bytes.
  if (8u + 16u * static_cast<uint32_t>(count < 0 ? 0 : count) > size) return 3;
  for (int32_t i = 0; i < count; ++i) {
    uint8_t desc[EF_MODEL_DESC_SIZE];
    if (ef_model_blob_get_layer_info(blob, blob_size, i, desc, &got) != 0 ||
        got != EF_MODEL_DESC_SIZE) {
      return 3;
    }
    Wr32(buffer, n, Rd32(desc, 0));
    Wr32(buffer, n + 4, Rd32(desc, 4));
    Wr32(buffer, n + 8, 0);
    Wr32(buffer, n + 12, Rd32(desc, 16));
    n += 16;
    if (actual != nullptr) *actual = n;
  }
  return 0;
}

int32_t ModelLayersSize(const ef_lib_t* lib, uint8_t* buffer, uint32_t size, uint32_t* actual) {
  if (size != 4) return 3;
  if (ef_model_blob_check(lib->f.model, lib->f.model_size) != 0) return 1;
  int16_t count = 0;
  uint32_t got = 0;
  if (ef_model_blob_get_layer_count(lib->f.model, lib->f.model_size, 0, &count, &got) != 0) {
    return 1;
  }
  if (buffer == nullptr) return 1;
  // The same formula as the size check in ModelLayers, so a caller can ask for the size first and
  // allocate to match.
  Wr32(buffer, 0, 8 + 16 * count);
  if (actual != nullptr) *actual = 4;
  return 0;
}

// The size is checked before the pointer, so a short buffer gives 3 even when it is null. actual
// is written only on success.
int32_t ReplyBytes(const void* src, uint32_t n, void* buffer, uint32_t buffer_size,
                   uint32_t* actual) {
  if (buffer_size < n) return 3;
  if (buffer == nullptr) return 1;
  std::memcpy(buffer, src, n);
  if (actual != nullptr) *actual = n;
  return 0;
}

}  // namespace

// Stores a payload without touching the configuration, which changes only when
// ef_params_apply_pending runs. The calibration list, id 0x100E, is the exception: it is handed on
// at once and leaves no stored copy. Returns 1 for an unknown id and 3 for a wrong size.
extern "C" int32_t ef_params_set(ef_lib_t* lib, uint32_t pid, const void* payload, uint32_t size) {
  const auto* p = static_cast<const uint8_t*>(payload);
  if (pid == 0x100E) return SetCalibrationList(lib, p, size);
  const Settable* s = Find(pid);
  if (s == nullptr) return 1;
  uint32_t keep = s->size;
  switch (s->rule) {
    case kExact:
      if (size != s->size) return 3;
      break;
    case kAtLeast:
      // A longer payload is accepted, but only the first s->size bytes are kept.
      if (size < s->size) return 3;
      break;
    case kOrShort:
      if (size != s->size && size != s->size - 4u) return 3;
      keep = size;
      break;
  }
  uint8_t* slot = Slot(lib, pid);
  std::memcpy(slot, p, keep);
  // A short payload lacks exactly the last word, so it is filled in here. Otherwise the slot would
  // keep the word of an earlier payload.
  if (keep < s->size) Wr32(slot, keep, pid == 6 ? 0x38A423E8 : 0);
  lib->f.received |= 1u << s->bit;
  // received is cleared as payloads are applied, while stored stays set, so a fresh install can
  // queue the payload again.
  lib->f.stored |= 1u << s->bit;
  return 0;
}

extern "C" int32_t ef_params_get(ef_lib_t* lib, uint32_t pid, void* buffer, uint32_t buffer_size,
                                 uint32_t* actual) {
  switch (pid) {
    case 0x1000: {
      if (buffer_size < 8) return 3;
      const uint32_t v[2] = {0, 0x0B000200};
      return ReplyBytes(v, 8, buffer, buffer_size, actual);
    }
    case 0x1009:
      return ReplyBytes(&lib->f.pid1009, 4, buffer, buffer_size, actual);
    case 0x100A: {
      const uint32_t zero = 0;
      return ReplyBytes(&zero, 4, buffer, buffer_size, actual);
    }
    case 0x100D: {
      // A null buffer counts as success here, and actual is left alone.
      if (buffer == nullptr) return 0;
      const uint32_t n = 402;
      return ReplyBytes(&n, 4, buffer, buffer_size, actual);
    }
    case 0x100E:
      return GetCalibrationList(lib, static_cast<uint8_t*>(buffer), buffer_size, actual);
    case 20:
      return ModelLayers(lib, static_cast<uint8_t*>(buffer), buffer_size, actual);
    case 31:
      return ModelLayersSize(lib, static_cast<uint8_t*>(buffer), buffer_size, actual);
    case 8:
    case 9:
    case 12:
    case 16:
    case 21:
    case 28:
    case 0x1011:
    case 0x1012:
    case 0x1013:
    case 0x1014:
    case 0x1015:
    case 0x1022:
    case 0x1023:
      return ef_lib_get_monitor(lib->f.data, &lib->f.cfg, &lib->f.io, pid, buffer, buffer_size,
                                actual);
    default:
      break;
  }
  if (const Settable* s = Find(pid)) {
    if (buffer_size < s->size) return 3;
    uint8_t* slot = Slot(lib, pid);
    // While a payload is pending its slot holds newer data than the configuration, so rebuilding
    // it would lose the write. Once applied, the slot is refreshed, and the caller sees values
    // after limits.
    if ((lib->f.received & (1u << s->bit)) == 0) {
      const int32_t r = ef_cfg_to_param(&lib->f.cfg, pid, slot);
      if (r != 0) return r;
    }
    return ReplyBytes(slot, s->size, buffer, buffer_size, actual);
  }
  // Defaults are written straight into the caller's buffer, so no slot changes and a pending
  // payload is not disturbed.
  if (const Settable* s = FindDefault(pid)) {
    if (buffer_size < s->size) return 3;
    if (buffer == nullptr) return 1;
    const int32_t r = ef_param_get_default(pid, buffer);
    if (r == 0 && actual != nullptr) *actual = s->size;
    return r;
  }
  return 1;
}
