// The PRO VR tuning set: its built-in defaults, the payload layouts of the
// tuning blocks (one table drives both the unpack and the read-back), and the
// application of staged blocks.
#include <array>
#include <climits>
#include <cstddef>
#include <cstring>

#include "voice/sonvyre_lib_protocol.h"

#include "mm_blocks.h"
#include "mmb_calib.h"
#include "provr_beam.h"
#include "provr_lib_impl.h"

static_assert(sizeof(provr_beam_params_t) == 144 + 2 * 5 * 3 * 256 * 4,
              "72 values of beam-stage parameters, then the steering tables");
static_assert(PROVR_T_BEAM + sizeof(provr_beam_params_t) <= PROVR_TUNING_SIZE,
              "the beam-stage parameters fit the tuning set");

namespace {

// One run of bytes of a block's payload and where it lives in the tuning set.
// Band kinds expand 32 band values over the band count into a per-bin table
// (and read them back from the first bin of each band); kFill writes one
// value into every entry of a per-bin table.
enum Kind : uint8_t { kRaw, kBand16, kBand32, kFill, kCond, kNeg };

struct Field {
  uint16_t id;
  uint16_t payload;  // byte position in the payload
  uint16_t tuning;   // byte position in the tuning set
  uint16_t bytes;
  Kind kind;
};

constexpr uint16_t Dir(uint16_t value) { return PROVR_T_DIRECTION + 2 * value; }
constexpr uint16_t Fd(uint16_t value) { return PROVR_T_LEC_FD_PARAMS + 2 * value; }
constexpr uint16_t Lec(uint16_t value) { return PROVR_T_LEC_COMMON + 2 * value; }
constexpr uint16_t Filter(uint16_t k, uint16_t value) {
  return PROVR_T_LEC_FILTER0 + k * PROVR_T_LEC_FILTER_STEP + 2 * value;
}
constexpr uint16_t Band(uint16_t value) { return PROVR_T_BAND_TABLE + 2 * value; }
constexpr uint16_t Sup(uint16_t value) { return PROVR_T_SUPPRESS + 2 * value; }
constexpr uint16_t Level(uint16_t value) { return PROVR_T_LEVEL1 + 2 * value; }
constexpr uint16_t Level2(uint16_t value) { return PROVR_T_LEVEL2 + 2 * value; }
constexpr uint16_t Noise(uint16_t value) { return PROVR_T_NOISE + 2 * value; }
constexpr uint16_t Vp3(uint16_t value) { return PROVR_T_VP3 + 2 * value; }
constexpr uint16_t Sector(uint16_t value) { return PROVR_T_SECTOR + 2 * value; }
constexpr uint16_t Beam(uint16_t value) { return PROVR_T_BEAM + 2 * value; }
constexpr uint16_t Doa(uint16_t value) { return PROVR_T_DOA + 2 * value; }
constexpr uint16_t Learn(uint16_t value) { return PROVR_T_STEER_LEARN + 2 * value; }
constexpr uint16_t Steer(uint16_t value) { return PROVR_T_STEER_DIR + 2 * value; }

constexpr uint32_t kFieldCount = 31 + 11 + 5 * 20 + 26 + 26 + 112;

// The layout table while it is filled, one block or group after another.
struct FieldTable {
  std::array<Field, kFieldCount> t{};
  uint32_t n = 0;
  constexpr void add(uint16_t id, uint16_t payload, uint16_t tuning, uint16_t bytes,
                     Kind kind = kRaw) {
    t[n++] = Field{id, payload, tuning, bytes, kind};
  }
};

// Block 2: feature flags, input gains, calibration values, output makeup
// gain and the core control word.
constexpr void AddCoreBlock(FieldTable& ft) {
  ft.add(2, 0, PROVR_T_FLAGS, 4);
  ft.add(2, 4, PROVR_T_INPUT_GAINS, 8);
  ft.add(2, 12, PROVR_T_CALIB_VALUES, 8);
  ft.add(2, 20, PROVR_T_MAKEUP, 2);
  ft.add(2, 24, Dir(176), 4);
}

// Block 11: six values of the direction tuning.
constexpr void AddDirectionValues(FieldTable& ft) {
  ft.add(11, 0, Dir(298), 2);
  ft.add(11, 2, Dir(300), 2);
  ft.add(11, 4, Dir(315), 2);
  ft.add(11, 6, Dir(321), 2);
  ft.add(11, 8, Dir(297), 2);
  ft.add(11, 10, Dir(316), 2);
}

// Block 0x1003: the frequency-domain echo canceller.
constexpr void AddFdEchoBlock(FieldTable& ft) {
  ft.add(0x1003, 0, Fd(0), 4);
  ft.add(0x1003, 4, Fd(34), 4);
  ft.add(0x1003, 8, Fd(38), 4);
  ft.add(0x1003, 12, Fd(42), 4);
  ft.add(0x1003, 16, Fd(6), 10);
  ft.add(0x1003, 26, Fd(5), 2);
  ft.add(0x1003, 28, Fd(11), 4);
  ft.add(0x1003, 32, Fd(14), 8);
  ft.add(0x1003, 40, Fd(20), 2);
  ft.add(0x1003, 42, Fd(22), 2);
  ft.add(0x1003, 44, Fd(26), 2);
  ft.add(0x1003, 46, Fd(28), 2);
  ft.add(0x1003, 48, Fd(40), 2);
  ft.add(0x1003, 50, Fd(49), 2);
  ft.add(0x1003, 52, Fd(46), 2);
  ft.add(0x1003, 54, Fd(52), 2);
  ft.add(0x1003, 56, Fd(55), 2);
  ft.add(0x1003, 58, Fd(58), 4);
}

// Block 0x1007: the double-talk control word.
constexpr void AddDoubleTalkBlock(FieldTable& ft) { ft.add(0x1007, 0, PROVR_T_DOUBLE_TALK, 4); }

// Block 0x100B: microphone-break values 0-5 and the 32-bit values at 6, 8.
constexpr void AddMicBreakBlock(FieldTable& ft) { ft.add(0x100B, 0, PROVR_T_MIC_BREAK, 20); }

// Block 4: the echo canceller's common part, then five filter blocks.
constexpr void AddEchoBlock(FieldTable& ft) {
  ft.add(4, 0, PROVR_T_LEC_CONTROL, 4);
  ft.add(4, 4, PROVR_T_FAR_HPF, 2);
  ft.add(4, 6, PROVR_T_FAR_HPF_HZ, 2);
  ft.add(4, 8, Band(2), 2);
  ft.add(4, 12, Lec(23), 2);
  ft.add(4, 14, Lec(25), 6);
  ft.add(4, 20, Lec(30), 4);
  ft.add(4, 24, Lec(1), 4);
  ft.add(4, 28, Lec(5), 4);
  ft.add(4, 32, Lec(9), 4);
  ft.add(4, 36, Lec(13), 4);
  constexpr uint16_t kFilter[20][3] = {
      {0, 0, 2},   {2, 6, 2},   {4, 3, 4},   {8, 8, 2},   {10, 13, 4}, {14, 30, 4}, {18, 1, 4},
      {22, 9, 2},  {24, 18, 2}, {26, 19, 2}, {28, 21, 2}, {30, 33, 2}, {32, 35, 2}, {34, 38, 4},
      {38, 12, 2}, {40, 24, 2}, {42, 11, 2}, {44, 5, 2},  {46, 32, 2}, {48, 16, 4}};
  for (uint16_t k = 0; k < 5; ++k) {
    for (const auto& f : kFilter) {
      ft.add(4, static_cast<uint16_t>(40 + 52 * k + f[0]), Filter(k, f[1]), f[2]);
    }
  }
}

// Block 0x1001: level tracker 1, band tables and suppression chain.
constexpr void AddBandBlock(FieldTable& ft) {
  ft.add(0x1001, 0, Level(0), 10);
  ft.add(0x1001, 10, Level(11), 4);
  ft.add(0x1001, 14, Level(5), 12);
  ft.add(0x1001, 26, Level(13), 2);
  ft.add(0x1001, 28, PROVR_T_BIN_C, 128, kBand32);
  ft.add(0x1001, 156, Sup(16), 2);
  ft.add(0x1001, 158, Band(6), 2);
  ft.add(0x1001, 160, Band(7), 2);
  ft.add(0x1001, 162, Sup(5), 2);
  ft.add(0x1001, 164, PROVR_T_BIN_A, 2, kFill);
  ft.add(0x1001, 166, Sup(2), 6);
  ft.add(0x1001, 172, Sup(6), 4);
  ft.add(0x1001, 176, PROVR_T_BIN_B, 64, kBand16);
  ft.add(0x1001, 240, Band(10), 6);
  ft.add(0x1001, 246, Sup(0), 4);
  ft.add(0x1001, 250, Sup(13), 4);
  ft.add(0x1001, 254, Sup(12), 2);
  ft.add(0x1001, 256, Sup(23), 4);
  ft.add(0x1001, 260, Sup(20), 6);
  ft.add(0x1001, 266, Sup(8), 2);
  ft.add(0x1001, 270, Lec(0), 2);
  ft.add(0x1001, 274, Lec(11), 2);
  ft.add(0x1001, 276, Lec(18), 2);
  ft.add(0x1001, 278, Lec(20), 2);
  ft.add(0x1001, 280, Lec(19), 2);
  ft.add(0x1001, 282, Lec(21), 2);
}

// Block 0x1016: the same groups for band counts up to 513.
constexpr void AddWideBandBlock(FieldTable& ft) {
  ft.add(0x1016, 0, Level(0), 10);
  ft.add(0x1016, 10, Level(11), 4);
  ft.add(0x1016, 14, Level(5), 12);
  ft.add(0x1016, 26, Level(13), 2);
  ft.add(0x1016, 28, Sup(16), 2);
  ft.add(0x1016, 30, Band(6), 2);
  ft.add(0x1016, 32, Band(7), 2);
  ft.add(0x1016, 34, Sup(5), 2);
  ft.add(0x1016, 36, PROVR_T_BIN_A, 64, kBand16);
  ft.add(0x1016, 100, Sup(2), 6);
  ft.add(0x1016, 106, Sup(6), 4);
  ft.add(0x1016, 110, PROVR_T_BIN_B, 64, kBand16);
  ft.add(0x1016, 174, Band(10), 6);
  ft.add(0x1016, 180, Sup(0), 4);
  ft.add(0x1016, 184, Sup(13), 4);
  ft.add(0x1016, 188, Sup(12), 2);
  ft.add(0x1016, 190, Sup(23), 4);
  ft.add(0x1016, 194, Sup(20), 6);
  ft.add(0x1016, 200, Sup(8), 2);
  ft.add(0x1016, 202, Lec(0), 2);
  ft.add(0x1016, 206, Lec(11), 2);
  ft.add(0x1016, 208, Lec(18), 2);
  ft.add(0x1016, 210, Lec(20), 2);
  ft.add(0x1016, 212, Lec(19), 2);
  ft.add(0x1016, 214, Lec(21), 2);
  ft.add(0x1016, 216, Lec(24), 2);
}

// Block 6: level tracker 2, the direction, noise-analysis, calibration,
// sector, beam-stage, estimator and steering groups. Conditional entries
// are also written when the direction flag word has bit 21 set and bit 4
// clear; the read-back takes those bytes from their plain entries.
constexpr void AddLevelAndDirection(FieldTable& ft) {
  ft.add(6, 0, Level2(0), 10);
  ft.add(6, 10, Level2(11), 4);
  ft.add(6, 14, Level2(5), 12);
  ft.add(6, 26, Level2(13), 2);
  ft.add(6, 160, Dir(0), 4);
  ft.add(6, 164, Dir(44), 6);
  ft.add(6, 170, Dir(48), 2);
  ft.add(6, 172, Dir(47), 2);
  ft.add(6, 174, Dir(53), 6);
  ft.add(6, 180, Dir(42), 4);
  ft.add(6, 184, Dir(59), 100);
  ft.add(6, 276, Dir(155), 2, kCond);
  ft.add(6, 280, Dir(156), 2, kCond);
  ft.add(6, 284, Noise(0), 14);
  ft.add(6, 300, Dir(113), 4);
  ft.add(6, 302, Dir(162), 2, kCond);
  ft.add(6, 304, Dir(115), 2);
  ft.add(6, 304, Dir(163), 2, kCond);
  ft.add(6, 306, Dir(116), 2);
  ft.add(6, 306, Dir(168), 2, kCond);
  ft.add(6, 308, Dir(117), 2);
  ft.add(6, 308, Dir(167), 2, kCond);
  ft.add(6, 310, Dir(123), 10);
  ft.add(6, 320, Dir(133), 10);
  ft.add(6, 330, Dir(143), 10);
  ft.add(6, 340, Dir(172), 4);
  ft.add(6, 344, Dir(174), 2);
  ft.add(6, 346, Dir(182), 10);
  ft.add(6, 356, Dir(188), 56);
  ft.add(6, 412, Dir(290), 6);
  ft.add(6, 418, Dir(216), 28);
  ft.add(6, 446, Dir(249), 10);
  ft.add(6, 456, Dir(256), 4);
  ft.add(6, 460, Dir(254), 4);
  ft.add(6, 464, Dir(258), 64);
  ft.add(6, 530, Dir(296), 2);
  ft.add(6, 532, Dir(302), 4);
  ft.add(6, 536, Dir(306), 4);
  ft.add(6, 540, Dir(310), 4);
  ft.add(6, 544, Dir(299), 2);
  ft.add(6, 546, Dir(304), 2);
  ft.add(6, 548, Dir(308), 2);
  ft.add(6, 550, Dir(312), 6);
  ft.add(6, 556, Dir(320), 2);
  ft.add(6, 558, Dir(334), 14);
}

// Block 6: the calibration and sector groups, and the direction values
// that follow them.
constexpr void AddCalibrationAndSector(FieldTable& ft) {
  ft.add(6, 572, Vp3(10), 4);
  ft.add(6, 576, Vp3(0), 6);
  ft.add(6, 582, Vp3(4), 4);
  ft.add(6, 586, Vp3(12), 8);
  ft.add(6, 594, Vp3(21), 2);
  ft.add(6, 596, Vp3(16), 4);
  ft.add(6, 600, Vp3(23), 8);
  ft.add(6, 608, Sector(0), 4);
  ft.add(6, 612, Sector(2), 4);
  ft.add(6, 616, Sector(4), 16);
  ft.add(6, 632, Dir(345), 12);
  ft.add(6, 644, Dir(322), 4);
}

// Block 6: the beam-stage group.
constexpr void AddBeamStage(FieldTable& ft) {
  ft.add(6, 648, Beam(0), 4);
  ft.add(6, 652, Beam(32), 4);
  ft.add(6, 656, Beam(12), 4);
  ft.add(6, 660, Beam(10), 4);
  ft.add(6, 664, Beam(28), 8);
  ft.add(6, 672, Beam(2), 12);
  ft.add(6, 684, Beam(18), 4);
  ft.add(6, 688, Beam(14), 4);
  ft.add(6, 692, Beam(20), 4);
  ft.add(6, 696, Beam(16), 4);
  ft.add(6, 700, Beam(22), 12);
  ft.add(6, 712, Beam(34), 6);
  ft.add(6, 720, Beam(37), 52);
}

// Block 6: the direction estimator group.
constexpr void AddEstimator(FieldTable& ft) {
  ft.add(6, 772, Doa(0), 4);
  ft.add(6, 776, Doa(24), 4);
  ft.add(6, 780, Doa(28), 4);
  ft.add(6, 784, Doa(32), 4);
  ft.add(6, 788, Doa(42), 8);
  ft.add(6, 796, Doa(70), 8);
  ft.add(6, 804, Doa(84), 4);
  ft.add(6, 808, Doa(88), 8);
  ft.add(6, 816, Doa(94), 4);
  ft.add(6, 820, Doa(114), 4);
  ft.add(6, 824, Doa(118), 4);
  ft.add(6, 828, Doa(2), 44);
  ft.add(6, 872, Doa(26), 2);
  ft.add(6, 874, Doa(30), 2);
  ft.add(6, 876, Doa(34), 16);
  ft.add(6, 892, Doa(46), 46);
  ft.add(6, 938, Doa(74), 2);
  ft.add(6, 940, Doa(86), 4);
  ft.add(6, 944, Doa(92), 4);
  ft.add(6, 948, Doa(96), 26);
  ft.add(6, 974, Doa(109), 2, kNeg);
  ft.add(6, 976, Doa(110), 8);
  ft.add(6, 984, Doa(121), 2);
  ft.add(6, 986, Doa(116), 4);
  ft.add(6, 990, Doa(120), 2);
  ft.add(6, 992, Doa(147), 22);
}

// Block 6: the steering groups.
constexpr void AddSteering(FieldTable& ft) {
  ft.add(6, 1014, Learn(16), 2);
  ft.add(6, 1016, Learn(20), 2);
  ft.add(6, 1018, Learn(17), 2);
  ft.add(6, 1020, Learn(19), 2);
  ft.add(6, 1022, Learn(21), 4);
  ft.add(6, 1026, Learn(2), 16);
  ft.add(6, 1044, Learn(12), 8);
  ft.add(6, 1052, Learn(0), 4);
  ft.add(6, 1056, Learn(18), 2);
  ft.add(6, 1058, Learn(25), 2);
  ft.add(6, 1060, Learn(23), 4);
  ft.add(6, 1064, Learn(26), 2);
  ft.add(6, 1066, Steer(0), 26);
  ft.add(6, 1092, Steer(15), 2);
  ft.add(6, 1094, Steer(13), 4);
  ft.add(6, 1098, Steer(16), 22);
}

// Every transcribed block layout. Bytes of a payload not listed are reserved:
// the unpack ignores them and the read-back writes 0.
constexpr std::array<Field, kFieldCount> MakeFields() {
  FieldTable ft;
  AddCoreBlock(ft);
  AddDirectionValues(ft);
  AddFdEchoBlock(ft);
  AddDoubleTalkBlock(ft);
  AddMicBreakBlock(ft);
  AddEchoBlock(ft);
  AddBandBlock(ft);
  AddWideBandBlock(ft);
  AddLevelAndDirection(ft);
  AddCalibrationAndSector(ft);
  AddBeamStage(ft);
  AddEstimator(ft);
  AddSteering(ft);
  return ft.t;
}
constexpr std::array<Field, kFieldCount> kFields = MakeFields();
static_assert(kFields[kFieldCount - 1].id == 6, "every entry of the layout table is filled");

constexpr uint32_t kBinEntries = 1537;

int32_t BandCount(const uint8_t* t) {
  int16_t v;
  std::memcpy(&v, t + Band(6), 2);
  return v;
}

// Table entry j of band b for a band count n; n below 32 keeps the 32 band
// values as they are.
void Expand(uint8_t* t, const Field& f, const uint8_t* values) {
  const uint32_t width = f.kind == kBand32 ? 4u : 2u;
  int32_t n = BandCount(t);
  if (n < 0) n = 0;
  if (n > 513) n = 513;
  if (n < 32) {
    std::memcpy(t + f.tuning, values, 32 * width);
    return;
  }
  const int32_t per = n / 32;
  for (int32_t k = 0; k < n; ++k) {
    const int32_t band = k / per < 32 ? k / per : 31;
    std::memcpy(t + f.tuning + width * static_cast<uint32_t>(k),
                values + width * static_cast<uint32_t>(band), width);
  }
}
void Collapse(const uint8_t* t, const Field& f, uint8_t* values) {
  const uint32_t width = f.kind == kBand32 ? 4u : 2u;
  const int32_t n = BandCount(t);
  const int32_t per = n < 32 ? 1 : (n > 513 ? 513 : n) / 32;
  for (uint32_t b = 0; b < 32; ++b) {
    std::memcpy(values + width * b, t + f.tuning + width * b * static_cast<uint32_t>(per), width);
  }
}

bool Transcribed(uint32_t id) {
  if (id == 0x1005) return true;
  for (const Field& f : kFields) {
    if (f.id == id) return true;
  }
  return false;
}

int32_t Clamp(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : (v > hi ? hi : v); }

void Clamp16(uint8_t* t, uint32_t pos, int32_t lo, int32_t hi) {
  provr_wr16(t, pos, Clamp(provr_rd16(t, pos), lo, hi));
}

int32_t Unpack(uint8_t* t, uint32_t id, const uint8_t* p) {
  if (id == 0x1005) {
    int32_t d;
    std::memcpy(&d, p, 4);
    provr_wr16(t, PROVR_T_REF_DELAY, Clamp(d, -2048, 2048));
    return 0;
  }
  if (!Transcribed(id)) return 1;
  for (const Field& f : kFields) {
    if (f.id != id) continue;
    if (f.kind == kRaw) std::memcpy(t + f.tuning, p + f.payload, f.bytes);
    if (f.kind == kNeg) {
      int16_t v;
      std::memcpy(&v, p + f.payload, 2);
      provr_wr16(t, f.tuning, v == INT16_MIN ? INT16_MAX : -v);
    }
  }
  const uint32_t flags = static_cast<uint32_t>(provr_rd32(t, Dir(0)));
  if ((flags & (1u << 21)) != 0 && (flags & (1u << 4)) == 0) {
    for (const Field& f : kFields) {
      if (f.id == id && f.kind == kCond) std::memcpy(t + f.tuning, p + f.payload, f.bytes);
    }
  }
  return 0;
}

// The per-bin tables of a band block, once its band count is checked.
void UnpackTables(uint8_t* t, uint32_t id, const uint8_t* p) {
  for (const Field& f : kFields) {
    if (f.id != id || (f.kind != kFill && f.kind != kBand16 && f.kind != kBand32)) continue;
    if (f.kind == kFill) {
      for (uint32_t k = 0; k < kBinEntries; ++k)
        std::memcpy(t + f.tuning + 2 * k, p + f.payload, 2);
    } else {
      Expand(t, f, p + f.payload);
    }
  }
}

uint32_t Taps(const uint8_t* t, uint32_t record) {
  return static_cast<uint32_t>(
      provr_rd16(t, PROVR_T_LEC_FILTER0 + record * PROVR_T_LEC_FILTER_STEP));
}

void ApplyDoubleTalk(uint8_t* t) {
  int32_t flag = 0;
  if (provr_rd32(t, PROVR_T_DOUBLE_TALK) == 1) {
    flag = 1;
    for (uint32_t k = 0; k < 5; ++k) {
      if (static_cast<int32_t>(Taps(t, k)) > 640) flag = 0;
    }
    const uint32_t v6 = 2 * 6;
    if (provr_rd16(t, PROVR_T_LEC_FILTER0 + v6) !=
        provr_rd16(t, PROVR_T_LEC_FILTER0 + 4 * PROVR_T_LEC_FILTER_STEP + v6)) {
      flag = 0;
    }
  }
  provr_wr16(t, PROVR_T_LONG_FILTER, flag);
}

void CheckMicBreak(uint8_t* t) {
  const uint32_t b = PROVR_T_MIC_BREAK;
  if (provr_rd16(t, b + 2) < 10) provr_wr16(t, b + 2, 10);
  if (provr_rd16(t, b + 4) < 0) provr_wr16(t, b + 4, 0);
  Clamp16(t, b + 6, 0, 31);
  Clamp16(t, b + 8, 0, 32767);
  Clamp16(t, b + 10, 0, 32767);
  if (provr_rd32(t, b + 12) < 0) provr_wr32(t, b + 12, 0);
  if (provr_rd32(t, b + 16) < 0) provr_wr32(t, b + 16, 0);
}

void CheckFilters(uint8_t* t) {
  for (uint16_t k = 0; k < 5; ++k) {
    const int32_t taps = (provr_rd16(t, Filter(k, 0)) + 3) & ~3;
    provr_wr16(t, Filter(k, 0), Clamp(taps, 4, 1500));
  }
}

void CheckBands(uint8_t* t, int32_t max_bands) {
  Clamp16(t, Band(6), 8, max_bands);
  for (uint32_t pos : {static_cast<uint32_t>(Band(7)), static_cast<uint32_t>(Sup(0))}) {
    Clamp16(t, pos, 700, 32767);
  }
  Clamp16(t, Sup(1), 640, 5120);
  Clamp16(t, Sup(21), 1, 1000);
  Clamp16(t, Sup(22), 1, 100);
  Clamp16(t, PROVR_T_FAR_HPF_HZ, 50, 1000);
  const int32_t n = provr_rd16(t, Band(6));
  const int32_t least = n >= 33 && n <= 64 ? 3000 : (n >= 65 && n <= 128 ? 24000 : 0);
  for (uint32_t pos : {static_cast<uint32_t>(Band(7)), static_cast<uint32_t>(Sup(0))}) {
    if (provr_rd16(t, pos) < least) provr_wr16(t, pos, least);
  }
}

void CheckSpatial(uint8_t* t);

void CheckDirection(uint8_t* t) {
  provr_wr16(t, Dir(154), provr_rd16(t, Dir(44)));
  provr_wr16(t, Vp3(0), provr_rd16(t, PROVR_T_NEAR));
  if ((static_cast<uint32_t>(provr_rd32(t, Dir(0))) & (1u << 20)) != 0) {
    provr_wr16(t, Sup(8), provr_rd16(t, Lec(0)));
  }
  // The estimator's angular grid covers 0..180 degrees in steps of at least
  // six degrees.
  int32_t step = provr_rd16(t, Doa(2));
  int32_t count = provr_rd16(t, Doa(3));
  if (step < 6) {
    step = 6;
    count = 31;
  } else if (step * (count - 1) != 180) {
    count = 180 / step + 1;
  }
  provr_wr16(t, Doa(2), step);
  provr_wr16(t, Doa(3), count);
  CheckSpatial(t);
}

// Values held for the 256-point transform and converted for the 512-point
// one: the first four are not converted again when the set is re-applied
// with only block 6.
constexpr uint16_t kLongSet[] = {
    Noise(16), Noise(60), Noise(59), Noise(3),  Noise(4), Noise(5), Noise(6),  Dir(294),  Dir(263),
    Dir(209),  Dir(210),  Dir(211),  Dir(335),  Dir(337), Dir(338), Dir(304),  Dir(308),  Dir(271),
    Dir(272),  Dir(273),  Dir(274),  Dir(252),  Dir(253), Dir(346), Dir(347),  Doa(4),    Doa(5),
    Doa(6),    Doa(7),    Doa(26),   Doa(96),   Doa(97),  Doa(100), Learn(17), Learn(18), Learn(19),
    Learn(20), Learn(22), Learn(25), Steer(15), Steer(16)};
constexpr uint32_t kLongSetFixed = 4;
// Values halved for the short transform: four 32-bit ones, then 16-bit ones.
constexpr uint16_t kShortSet32[] = {Doa(108), Doa(118), Doa(32), Doa(114)};
constexpr uint16_t kShortSet16[] = {Noise(68), Noise(69), Noise(70), Noise(71), Noise(72)};
// Their payload form in block 6: 32-bit fields, then the 16-bit one.
constexpr uint16_t kShortPayload32[] = {784, 820, 824};
constexpr uint16_t kShortPayload16 = 972;

int32_t Sat16(int32_t v) { return Clamp(v, INT16_MIN, INT16_MAX); }
int32_t Sat32(int64_t v) {
  return static_cast<int32_t>(v < INT32_MIN ? INT32_MIN : (v > INT32_MAX ? INT32_MAX : v));
}

void ScaleLongSet(uint8_t* t, uint32_t first, bool up) {
  for (uint32_t k = first; k < sizeof(kLongSet) / sizeof(kLongSet[0]); ++k) {
    const int32_t v = provr_rd16(t, kLongSet[k]);
    provr_wr16(t, kLongSet[k], up ? Sat16(2 * v) : v >> 1);
  }
}

// The spatial groups against the transform: the band-energy range inside the
// bins, the level limit, the microphone calibration settings (whose record
// is turned off when they are refused) and the sector and growth words.
void CheckSpatial(uint8_t* t) {
  const uint32_t flags = static_cast<uint32_t>(provr_rd32(t, PROVR_T_FLAGS));
  const int32_t bins = (flags & PROVR_F_SHORT) != 0 ? 129 : 257;
  Clamp16(t, Dir(167), 0, bins);
  Clamp16(t, Dir(168), provr_rd16(t, Dir(167)), bins);
  if (provr_rd16(t, Dir(345)) == 0) provr_wr16(t, Dir(345), 16384);
  mmb_cfg_t vp3{};
  std::memcpy(&vp3, t + PROVR_T_VP3, 64);
  if (mmb_config_sanitize(&vp3, provr_rd16(t, PROVR_T_NEAR)) != 0) {
    provr_wr16(t, Dir(174), provr_rd16(t, Dir(174)) & ~(1 << 12));
  } else {
    std::memcpy(t + PROVR_T_VP3, &vp3, 64);
  }
  for (uint16_t w = 0; w < 6; ++w) {
    const int32_t least = w == 3 ? 32768 : 0;
    if (provr_rd32(t, Sector(2 * w)) < least) provr_wr32(t, Sector(2 * w), least);
  }
}

// Block 6's payload position of a tuning-set value, 0 when it has none.
uint32_t PayloadOf6(uint32_t pos) {
  for (const Field& f : kFields) {
    if (f.id == 6 && f.kind == kRaw && pos >= f.tuning && pos < f.tuning + f.bytes) {
      return f.payload + (pos - f.tuning);
    }
  }
  return 0;
}

// The beam-stage parameter check over the bins of the transform.
void CheckBeam(uint8_t* t, int32_t bins) {
  mm_validate_tuning_b(reinterpret_cast<int16_t*>(t + PROVR_T_BEAM), bins);
}

int32_t TransformBins(const uint8_t* t) {
  return (static_cast<uint32_t>(provr_rd32(t, PROVR_T_FLAGS)) & PROVR_F_SHORT) != 0 ? 129 : 257;
}

// The bin-range values of the beam stage, held for the 256-point transform,
// are checked at twice their value.
void CheckBeamForTransform(uint8_t* t) {
  constexpr uint16_t kRange[] = {14, 15, 16, 17, 25, 26};
  for (uint16_t v : kRange) provr_wr16(t, Beam(v), Sat16(2 * provr_rd16(t, Beam(v))));
  CheckBeam(t, TransformBins(t));
  for (uint16_t v : kRange) provr_wr16(t, Beam(v), provr_rd16(t, Beam(v)) >> 1);
}

// The transform-length conversion of an application.
void ConvertForTransform(uint8_t* t, bool ready, bool block6) {
  const uint32_t flags = static_cast<uint32_t>(provr_rd32(t, PROVR_T_FLAGS));
  if (flags == 0 || (ready && !block6)) return;
  if ((flags & PROVR_F_SHORT) == 0) {
    const uint32_t first = ready ? kLongSetFixed : 0;
    ScaleLongSet(t, first, true);
    CheckSpatial(t);
    ScaleLongSet(t, first, false);
    ScaleLongSet(t, first, true);
    return;
  }
  for (uint16_t pos : kShortSet32) provr_wr32(t, pos, provr_rd32(t, pos) >> 1);
  if (!ready) {
    for (uint16_t pos : kShortSet16) provr_wr16(t, pos, provr_rd16(t, pos) >> 1);
  }
}

// Undoes the conversion on an exported block 6.
void UnconvertPayload6(const uint8_t* t, uint8_t* p) {
  const uint32_t flags = static_cast<uint32_t>(provr_rd32(t, PROVR_T_FLAGS));
  if (flags == 0) return;
  if ((flags & PROVR_F_SHORT) == 0) {
    for (uint16_t pos : kLongSet) {
      const uint32_t at = PayloadOf6(pos);
      if (at != 0) provr_wr16(p, at, provr_rd16(p, at) >> 1);
    }
    return;
  }
  for (uint16_t at : kShortPayload32) {
    provr_wr32(p, at, Sat32(2 * static_cast<int64_t>(provr_rd32(p, at))));
  }
  provr_wr16(p, kShortPayload16, Sat16(2 * provr_rd16(p, kShortPayload16)));
}

// The direction and estimator values that follow from the rate and the
// transform length.
// Written through an accessor, so that the same values can go into the
// tuning set or into block 6's payload form.
template <typename Values>
void RateLayout(Values& t, uint32_t rate, uint32_t flags) {
  const bool shrt = (flags & PROVR_F_SHORT) != 0;
  const bool wide = rate > 8000;
  const int32_t a = wide ? 18 : 15;
  const int32_t b = (wide ? 5 : 4) - (shrt ? 1 : 0);
  const int32_t c = (wide ? 9 : 8) - (shrt ? 1 : 0);
  const int32_t d = shrt ? (wide ? 255 : 127) : (wide ? 511 : 255);
  for (uint16_t v : {110, 130, 120, 140}) t.Wr16(Dir(v), a);
  for (uint16_t v : {111, 131, 121, 141}) t.Wr16(Dir(v), b);
  t.Wr16(Dir(180), c);
  t.Wr16(Dir(179), d);
  if (shrt) {
    t.Wr32(Dir(318), 0x001A0001);
    t.Wr16(Dir(342), t.Rd16(Dir(342)) >> 1);
  } else {
    t.Wr32(Dir(318), 0x00340002);
  }
  t.Wr16(Doa(41), 1);
  t.Wr16(Doa(61), 2);
  t.Wr16(Doa(59), 1);
  t.Wr32(Doa(16), 0x00010002);
  t.Wr32(Doa(18), 0x00010000);
  t.Wr32(Doa(20), 0x00010003);
  t.Wr32(Doa(22), 0x00010000);
  t.Wr32(Doa(2), 0x001F0006);  // a grid of 31 angles 6 degrees apart
}

struct TuningValues {
  uint8_t* t;
  int32_t Rd16(uint32_t pos) const { return provr_rd16(t, pos); }
  void Wr16(uint32_t pos, int32_t v) { provr_wr16(t, pos, v); }
  void Wr32(uint32_t pos, int32_t v) { provr_wr32(t, pos, v); }
};

void SetRateLayout(uint8_t* t, uint32_t rate, uint32_t flags) {
  TuningValues v{t};
  RateLayout(v, rate, flags);
}

// Block 6's payload, addressed by tuning-set position; values the payload
// does not carry are passed over.
struct Payload6Values {
  uint8_t* p;
  int32_t Rd16(uint32_t pos) const {
    const uint32_t at = PayloadOf6(pos);
    return at != 0 ? provr_rd16(p, at) : 0;
  }
  void Wr16(uint32_t pos, int32_t v) {
    const uint32_t at = PayloadOf6(pos);
    if (at != 0) provr_wr16(p, at, v);
  }
  void Wr32(uint32_t pos, int32_t v) {
    Wr16(pos, v & 0xFFFF);
    Wr16(pos + 2, (v >> 16) & 0xFFFF);
  }
};

void CheckFd(uint8_t* t) {
  Clamp16(t, Fd(16), 0, 4000);
  if (provr_rd16(t, Fd(17)) < 0) provr_wr16(t, Fd(17), 0);
  Clamp16(t, Fd(14), 0, 31);
}

void ResetMaps(uint8_t* t) {
  provr_wr16(t, PROVR_T_REF_OUT, 0);
  for (uint32_t k = 0; k < 4; ++k) {
    provr_wr16(t, PROVR_T_CHANNEL_MAP + 2 * k, static_cast<int32_t>(k));
    provr_wr16(t, PROVR_T_OUTPUT_MAP + 2 * k, static_cast<int32_t>(k));
  }
}

constexpr void Put16(std::array<uint8_t, PROVR_TUNING_SIZE>& a, uint32_t pos, int32_t v) {
  a[pos] = static_cast<uint8_t>(v & 0xFF);
  a[pos + 1] = static_cast<uint8_t>((v >> 8) & 0xFF);
}
constexpr void Put32(std::array<uint8_t, PROVR_TUNING_SIZE>& a, uint32_t pos, int32_t v) {
  Put16(a, pos, v & 0xFFFF);
  Put16(a, pos + 2, (v >> 16) & 0xFFFF);
}

// The head of the built-in defaults: features 2, 3, 5, 8 and 9, 16 kHz, two
// near channels and two outputs on one far channel, identity maps, no echo
// output, unit-free gains, a pre-filter of one section and echo-canceller
// filters of 100 taps.
constexpr std::array<uint8_t, PROVR_TUNING_SIZE> MakeDefaultImage() {
  std::array<uint8_t, PROVR_TUNING_SIZE> a{};
  Put32(a, PROVR_T_FLAGS, 0x32C);
  Put32(a, PROVR_T_RATE_CLASS, PROVR_RATE_16K);
  Put16(a, PROVR_T_NEAR, 2);
  Put16(a, PROVR_T_OUTPUTS, 2);
  Put16(a, PROVR_T_FAR, 1);
  for (uint32_t k = 0; k < 4; ++k) {
    Put16(a, PROVR_T_CHANNEL_MAP + 2 * k, static_cast<int32_t>(k));
    Put16(a, PROVR_T_OUTPUT_MAP + 2 * k, static_cast<int32_t>(k));
  }
  Put16(a, PROVR_T_OUT_MODE, -1);
  // The microphone pre-filter: one high-pass section (shifts 1 and 1, Q30
  // coefficients). A section of zeros would silence every microphone.
  Put32(a, PROVR_T_PREFILTER, 1);
  Put16(a, PROVR_T_PREFILTER + 4, 1);
  Put16(a, PROVR_T_PREFILTER + 12, 1);
  Put32(a, PROVR_T_PREFILTER + 20, 991866501);
  Put32(a, PROVR_T_PREFILTER + 24, -1983733002);
  Put32(a, PROVR_T_PREFILTER + 28, 991866501);
  Put32(a, PROVR_T_PREFILTER + 68, -1977480715);
  Put32(a, PROVR_T_PREFILTER + 72, 916243464);
  for (uint32_t k = 0; k < 5; ++k) Put16(a, PROVR_T_LEC_FILTER0 + k * PROVR_T_LEC_FILTER_STEP, 100);
  // The frequency-domain canceller's flag word: every channel a reference
  // path (bit 0), the cut-off clamp and the start-up coherence mode.
  Put32(a, Fd(0), 13);
  // The suppression chain: 32 bands from a corner of 700, per-bin table A
  // at 1 and B at 8192 over every bin (C at 0), the band warp's corner 716
  // and scale 5120, the band noise floor's smoothing 22938 over windows of
  // 50 frames in 10 parts, comfort noise at 0.25.
  Put16(a, Band(6), 32);
  Put16(a, Band(7), 700);
  Put16(a, Band(10), 32440);
  Put16(a, Band(11), 29491);
  Put16(a, Band(12), 29491);
  for (uint32_t b = 0; b < 513; ++b) {
    Put16(a, PROVR_T_BIN_A + 2 * b, 1);
    Put16(a, PROVR_T_BIN_B + 2 * b, 8192);
  }
  constexpr int16_t kSup[25] = {716,  5120, 8192, 8192,  2, 3, 8192, 16384, -32, 0,  0,    0, 3277,
                                3277, 50,   0,    32767, 0, 0, 0,    22938, 50,  10, 8192, 2};
  for (uint16_t k = 0; k < 25; ++k) Put16(a, Sup(k), kSup[k]);
  return a;
}
constexpr std::array<uint8_t, PROVR_TUNING_SIZE> kDefaultImage = MakeDefaultImage();

}  // namespace

extern "C" {

int32_t provr_rd16(const uint8_t* t, uint32_t pos) { return vx::RecordI16(t, pos); }
int32_t provr_rd32(const uint8_t* t, uint32_t pos) { return vx::RecordI32(t, pos); }
void provr_wr16(uint8_t* t, uint32_t pos, int32_t v) { vx::SetRecordI16(t, pos, v); }
void provr_wr32(uint8_t* t, uint32_t pos, int32_t v) { vx::SetRecordI32(t, pos, v); }

const uint8_t* provr_default_image(void) { return kDefaultImage.data(); }

void provr_load_defaults(uint8_t* tuning) {
  std::memcpy(tuning, kDefaultImage.data(), PROVR_TUNING_SIZE);
}

void provr_load_partial_defaults(uint8_t* tuning) {
  // Everything but the steering data: its tables and the bin and beam counts
  // that describe them.
  provr_beam_params_t* p = provr_beam_params(tuning);
  const int16_t beams = p->beams;
  const int16_t bins = p->steering_bins;
  const uint32_t tables = PROVR_T_BEAM + offsetof(provr_beam_params_t, steer_re);
  const uint32_t after = PROVR_T_BEAM + sizeof(provr_beam_params_t);
  std::memcpy(tuning, kDefaultImage.data(), tables);
  std::memcpy(tuning + after, kDefaultImage.data() + after, PROVR_TUNING_SIZE - after);
  p->beams = beams;
  p->steering_bins = bins;
  p->flags = 29;
  for (uint16_t& e : p->enable) e = 1;
  p->load_a = 0;
  p->load_b = 0;
  p->a_first = 1;
  p->a_end = 129;
  p->b_first = 1;
  p->b_end = 129;
  p->warmup_frames = 0;
  p->warmup_gain = 2048;
  p->a_learn_frames = 10;
  p->a_last_frame = 100;
  p->b_learn_frames = 50;
  p->b_last_frame = 100;
  p->bins_per_frame = 8;
  p->noise_first = 1;
  p->noise_end = 129;
  p->noise_learn_frames = 50;
  p->noise_scale = 16384;
  p->noise_oversub = 93061;
  p->noise_factor = 0x00040000;
  p->noise_floor = 0x1000;
  p->noise_attack = 0x0BB8;
  p->noise_release = 10000;
  for (int16_t& g : p->lowband) g = 16384;
}

provr_beam_params_t* provr_beam_params(uint8_t* tuning) {
  return reinterpret_cast<provr_beam_params_t*>(tuning + PROVR_T_BEAM);
}

uint32_t provr_block_size(uint32_t id) {
  switch (id) {
    case 2:
      return 28;
    case 4:
      return 300;
    case 6:
      return 1184;
    case 11:
      return 12;
    case 0x1001:
      return 284;
    case 0x1003:
      return 64;
    case 0x1005:
    case 0x1007:
      return 4;
    case 0x100B:
      return 20;
    case 0x1016:
      return 220;
    default:
      return 0;
  }
}

int32_t provr_export_block(const uint8_t* tuning, uint32_t id, void* payload) {
  if (!Transcribed(id)) return 1;
  uint8_t* p = static_cast<uint8_t*>(payload);
  std::memset(p, 0, provr_block_size(id));
  if (id == 0x1005) {
    const int32_t d = provr_rd16(tuning, PROVR_T_REF_DELAY);
    std::memcpy(p, &d, 4);
    return 0;
  }
  for (const Field& f : kFields) {
    if (f.id != id) continue;
    if (f.kind == kRaw || f.kind == kFill) {
      std::memcpy(p + f.payload, tuning + f.tuning, f.bytes);
    } else if (f.kind == kNeg) {
      const int32_t v = provr_rd16(tuning, f.tuning);
      const int16_t n = static_cast<int16_t>(v == INT16_MIN ? INT16_MAX : -v);
      std::memcpy(p + f.payload, &n, 2);
    } else if (f.kind != kCond) {
      Collapse(tuning, f, p + f.payload);
    }
  }
  if (id == 6 && tuning != kDefaultImage.data()) UnconvertPayload6(tuning, p);
  return 0;
}

int32_t provr_default_block(void* payload, uint32_t id) {
  const int32_t r = provr_export_block(kDefaultImage.data(), id, payload);
  if (r == 0 && id == 6) {
    // The default block 6 carries the 8 kHz rate layout.
    Payload6Values v{static_cast<uint8_t*>(payload)};
    RateLayout(v, 8000, static_cast<uint32_t>(provr_rd32(kDefaultImage.data(), PROVR_T_FLAGS)));
  }
  return r;
}

uint32_t provr_rate_factor(uint32_t rate) { return vx::LibraryRateFactor(rate); }

int32_t provr_apply_params(provr_lib_t* lib) {
  provr_lib_fields_t& f = lib->f;
  uint8_t* t = f.tuning;
  if (f.data_ready == 0) {
    if (((f.staged | f.received) & PROVR_MASK_P8) != 0) {
      provr_load_partial_defaults(t);
    } else {
      provr_load_defaults(t);
      CheckBeam(t, 129);
    }
    // The defaults replace everything applied before: every block received
    // since init is applied again on top of them.
    f.staged |= f.received;
    f.staged &= ~PROVR_MASK_P8;
  }
  CheckBeamForTransform(t);
  if ((f.staged & PROVR_MASK_IO) != 0) {
    provr_wr16(t, PROVR_T_NEAR, static_cast<int32_t>(f.io.near_channels));
    provr_wr16(t, PROVR_T_FAR, static_cast<int32_t>(f.io.far_channels));
    provr_wr16(t, PROVR_T_OUTPUTS, static_cast<int32_t>(f.io.output_ports));
    provr_wr16(t, PROVR_T_OUT_MODE, f.io.mode);
    f.staged &= ~PROVR_MASK_IO;
  }
  if (f.data_ready == 0) {
    uint32_t flags = static_cast<uint32_t>(provr_rd32(t, PROVR_T_FLAGS));
    if ((f.staged & PROVR_MASK_P2) != 0) std::memcpy(&flags, f.p2, 4);
    SetRateLayout(t, f.io.sample_rate, flags);
  }
  uint32_t rate_class = static_cast<uint32_t>(provr_rd32(t, PROVR_T_RATE_CLASS));
  const uint32_t low3 = PROVR_RATE_16K | PROVR_RATE_32K | PROVR_RATE_48K;
  switch (f.io.sample_rate) {
    case 8000:
      rate_class &= ~low3;
      break;
    case 16000:
      rate_class = (rate_class & ~low3) | PROVR_RATE_16K;
      break;
    case 32000:
      rate_class = (rate_class & ~low3) | PROVR_RATE_32K;
      break;
    case 48000:
      rate_class = (rate_class & ~low3) | PROVR_RATE_48K;
      break;
    default:
      break;
  }
  provr_wr32(t, PROVR_T_RATE_CLASS, static_cast<int32_t>(rate_class));
  if ((f.staged & PROVR_MASK_P2) != 0) {
    Unpack(t, 2, f.p2);
    ResetMaps(t);
    uint32_t flags = static_cast<uint32_t>(provr_rd32(t, PROVR_T_FLAGS)) | PROVR_F_ALWAYS;
    if ((flags & PROVR_F_LEC_FD) != 0) flags &= ~PROVR_F_WIDE16;
    provr_wr32(t, PROVR_T_FLAGS, static_cast<int32_t>(flags));
    f.staged &= ~PROVR_MASK_P2;
  }
  if ((f.staged & PROVR_MASK_GLOBAL) != 0) {
    if (f.global_effect != 0) {
      uint32_t flags = static_cast<uint32_t>(provr_rd32(t, PROVR_T_FLAGS));
      const uint32_t ge = (1u << 16) | PROVR_F_NOISE | PROVR_F_SPATIAL;
      flags = (f.global_effect & 1u) != 0 ? flags | PROVR_F_LEC : flags & ~PROVR_F_LEC;
      flags = (f.global_effect & 2u) != 0 ? flags | ge : flags & ~ge;
      provr_wr32(t, PROVR_T_FLAGS, static_cast<int32_t>(flags));
    }
    f.staged &= ~PROVR_MASK_GLOBAL;
  }
  {
    uint32_t flags = static_cast<uint32_t>(provr_rd32(t, PROVR_T_FLAGS));
    if ((flags & PROVR_F_NOISE) == 0) flags &= ~((1u << 16) | PROVR_F_SPATIAL);
    provr_wr32(t, PROVR_T_FLAGS, static_cast<int32_t>(flags));
  }
  struct Step {
    uint32_t id;
    uint32_t bit;
  };
  const Step steps[] = {
      {4, PROVR_MASK_P4},         {0x1001, PROVR_MASK_P1001}, {0x1016, PROVR_MASK_P1016},
      {6, PROVR_MASK_P6},         {11, PROVR_MASK_P11},       {0x100B, PROVR_MASK_P100B},
      {0x1003, PROVR_MASK_P1003}, {0x1005, PROVR_MASK_P1005}, {0x1007, PROVR_MASK_P1007}};
  const bool ready = f.data_ready != 0;
  bool block6 = false;
  for (const Step& s : steps) {
    if ((f.staged & s.bit) == 0) continue;
    const int32_t r = Unpack(t, s.id, provr_block_slot(lib, s.id));
    if (r != 0) return r;
    if (s.id == 4) CheckFilters(t);
    if (s.id == 0x1001 || s.id == 0x1016) {
      CheckBands(t, s.id == 0x1001 ? 128 : 513);
      UnpackTables(t, s.id, provr_block_slot(lib, s.id));
    }
    if (s.id == 6) {
      CheckDirection(t);
      block6 = true;
    }
    if (s.id == 0x100B) CheckMicBreak(t);
    if (s.id == 0x1003) CheckFd(t);
    if (s.id == 0x1007) ApplyDoubleTalk(t);
    f.staged &= ~s.bit;
  }
  ConvertForTransform(t, ready, block6);
  CheckBeam(t, TransformBins(t));
  return 0;
}

}  // extern "C"
