// Tuning blocks through the library's table: every transcribed block read
// back after its application as it was sent (reserved bytes 0), the clamps
// and derived values of the application, and the band-table expansion.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "provr_lib_impl.h"
#include "provr_test_fixture.h"

namespace {

using provr_test::ProvrLib;

void Put16(std::vector<uint8_t>* p, uint32_t at, int16_t v) { std::memcpy(p->data() + at, &v, 2); }
void Put32(std::vector<uint8_t>* p, uint32_t at, int32_t v) { std::memcpy(p->data() + at, &v, 4); }

struct Block {
  uint32_t id;
  uint32_t size;
  std::vector<uint32_t> reserved;  // byte positions the layouts leave out
};

std::vector<uint32_t> Reserved6() {
  std::vector<uint32_t> r;
  for (uint32_t k = 28; k < 160; ++k) r.push_back(k);
  for (uint32_t k : {298u, 299u, 528u, 529u, 718u, 719u, 1042u, 1043u}) r.push_back(k);
  for (uint32_t k = 1120; k < 1184; ++k) r.push_back(k);
  return r;
}

// Beam-stage values inside the ranges of their check (block 6 bytes 648-771).
void BeamValues(std::vector<uint8_t>* p) {
  Put32(p, 648, 29);
  Put32(p, 652, 0x00040000);
  Put32(p, 656, 0);
  Put32(p, 660, 0);
  Put32(p, 664, 16384);
  Put32(p, 668, 93061);
  const int16_t modes[6] = {2, 1, 1, 0, 1, 1};
  for (uint32_t k = 0; k < 6; ++k) Put16(p, 672 + 2 * k, modes[k]);
  const int16_t words[] = {0, 2048, 1, 129, 10, 100, 1, 129, 50, 100, 8, 1, 129, 50};
  for (uint32_t k = 0; k < 14; ++k) Put16(p, 684 + 2 * k, words[k]);
  Put16(p, 712, 4096);
  Put16(p, 714, 3000);
  Put16(p, 716, 10000);
  for (uint32_t k = 0; k < 26; ++k) Put16(p, 720 + 2 * k, 16384 - static_cast<int16_t>(k));
}

// A payload of random bytes with the fields that the application clamps or
// derives set inside their ranges.
std::vector<uint8_t> Payload(const Block& b, std::mt19937& rng) {
  std::vector<uint8_t> p(b.size);
  for (uint8_t& v : p) v = static_cast<uint8_t>(rng());
  switch (b.id) {
    case 2:
      Put32(&p, 0, 0x32C | (1 << 16) | (1 << 23) | (1 << 28));
      break;
    case 4:
      for (uint32_t k = 0; k < 5; ++k) Put16(&p, 40 + 52 * k, static_cast<int16_t>(64 + 100 * k));
      Put16(&p, 6, 300);
      break;
    case 0x1001:
      Put16(&p, 158, 64);    // band count: two bins a band
      Put16(&p, 160, 5000);  // at least 3000 for 33..64 bands
      Put16(&p, 246, 4000);
      Put16(&p, 248, 1000);
      Put16(&p, 262, 500);
      Put16(&p, 264, 50);
      break;
    case 0x1016:
      Put16(&p, 30, 200);
      Put16(&p, 32, 900);
      Put16(&p, 180, 800);
      Put16(&p, 182, 700);
      Put16(&p, 196, 999);
      Put16(&p, 198, 99);
      break;
    case 0x1003:
      Put16(&p, 32, 20);
      Put16(&p, 36, 3000);
      Put16(&p, 38, 100);
      break;
    case 0x1005:
      Put32(&p, 0, -1500);
      break;
    case 6:
      // 16-bit values below 16384, so that the values held for the short
      // transform double without saturating.
      for (uint32_t k = 1; k < p.size(); k += 2) p[k] &= 0x3F;
      Put32(&p, 160, 1 << 21);  // the conditional fields land too
      Put16(&p, 306, 200);      // a band-energy range inside the bins
      Put16(&p, 308, 100);
      Put16(&p, 578, 0);  // calibration settings the record accepts
      Put16(&p, 580, 32);
      Put16(&p, 582, 1);
      Put16(&p, 584, 0);
      Put32(&p, 620, 40000);  // the growth maximum of at least 32768
      BeamValues(&p);
      Put16(&p, 828, 6);  // an angular grid of 6 degrees, 31 angles
      Put16(&p, 830, 31);
      Put16(&p, 164, 77);  // value 44, copied to value 154 (not in the block)
      Put16(&p, 576, 3);   // the calibration channel count takes the near count
      break;
    case 0x100B: {
      const int16_t v[6] = {1, 20, 3, 4, 5, 6};
      std::memcpy(p.data(), v, 12);
      Put32(&p, 12, 7);
      Put32(&p, 16, 8);
      break;
    }
    default:
      break;
  }
  for (uint32_t r : b.reserved) p[r] = 0;
  return p;
}

TEST_F(ProvrLib, EveryTranscribedBlockReadsBackAsSentOnceApplied) {
  const Block blocks[] = {{2, 28, {22, 23}},
                          {4, 300, {10, 11}},
                          {11, 12, {}},
                          {0x1001, 284, {268, 269, 272, 273}},
                          {0x1003, 64, {62, 63}},
                          {0x1005, 4, {}},
                          {0x1007, 4, {}},
                          {0x100B, 20, {}},
                          {0x1016, 220, {204, 205, 218, 219}},
                          {6, 1184, Reserved6()}};
  std::mt19937 rng(3);
  ASSERT_EQ(SetIo(16000), 0);
  for (const Block& b : blocks) {
    const std::vector<uint8_t> p = Payload(b, rng);
    std::vector<uint8_t> sent = p;
    for (uint32_t r : b.reserved) sent[r] = 0xA5;  // the unpack must ignore them
    ASSERT_EQ(Set(b.id, sent.data(), b.size), 0) << b.id;
    DataSize();
    std::vector<uint8_t> back;
    uint32_t actual = 0;
    ASSERT_EQ(Get(b.id, &back, b.size, &actual), 0) << b.id;
    EXPECT_EQ(actual, b.size);
    for (uint32_t k = 0; k < b.size; ++k) {
      ASSERT_EQ(back[k], p[k]) << "block " << b.id << " byte " << k;
    }
  }
}

TEST_F(ProvrLib, ValuesHeldForTheShortTransformAreConvertedAndReadBackAsSent) {
  // Block 6 bytes 832 (an estimator value doubled for the 512-point
  // transform), 290 (a noise-analysis value, converted only by a full
  // application), 784 and 972 (halved for the 256-point transform; 972 is
  // the lower half of a 32-bit value whose upper half, byte 974, is 0).
  std::vector<uint8_t> p6;
  ASSERT_EQ(Get(6, &p6, 1184), 0);
  Put16(&p6, 832, 1001);
  Put16(&p6, 290, 20000);
  Put32(&p6, 784, 3000001);
  Put16(&p6, 972, 100);
  Put16(&p6, 974, 0);
  ASSERT_EQ(SetIo(16000), 0);
  ASSERT_EQ(Set(6, p6.data(), 1184), 0);
  DataSize();
  EXPECT_EQ(Tuning16(PROVR_T_DOA + 8), 2002);
  EXPECT_EQ(Tuning16(PROVR_T_NOISE + 6), 32766);  // saturated, then even
  std::vector<uint8_t> back;
  ASSERT_EQ(Get(6, &back, 1184), 0);
  EXPECT_EQ(back[832] | (back[833] << 8), 1001);
  EXPECT_EQ(back[290] | (back[291] << 8), 16383);
  // Ready, with block 6 sent again: the first values are not doubled again.
  ASSERT_EQ(Install(DataSize()), 0);
  ASSERT_EQ(Set(6, p6.data(), 1184), 0);
  DataSize();
  EXPECT_EQ(Tuning16(PROVR_T_DOA + 8), 2002);
  EXPECT_EQ(Tuning16(PROVR_T_NOISE + 6), 20000);

  // The short transform halves its values; the read-back doubles them.
  SetFlags(PROVR_F_ALWAYS | PROVR_F_SHORT);
  ASSERT_EQ(SetIo(8000), 0);  // a new I/O block: the next application starts over
  DataSize();
  EXPECT_EQ(provr_rd32(lib()->f.tuning, PROVR_T_DOA + 64), 1500000);
  EXPECT_EQ(Tuning16(PROVR_T_DOA + 216), 50);
  EXPECT_EQ(Tuning16(PROVR_T_DOA + 8), 1001);
  ASSERT_EQ(Get(6, &back, 1184), 0);
  int32_t v32;
  std::memcpy(&v32, back.data() + 784, 4);
  EXPECT_EQ(v32, 3000000);
  EXPECT_EQ(back[972] | (back[973] << 8), 100);
}

TEST_F(ProvrLib, DefaultBlockSixCarriesTheEightKilohertzLayout) {
  std::vector<uint8_t> p6;
  ASSERT_EQ(Get(7, &p6, 1184), 0);
  // The estimator's grid (bytes 828, 830), its pair at 16 (856, 858) and
  // values 41, 59 and 61 (bytes 890, 918, 922).
  struct Case {
    uint32_t byte;
    int16_t value;
  };
  for (const Case& c : {Case{828, 6}, Case{830, 31}, Case{856, 2}, Case{858, 1}, Case{890, 1},
                        Case{918, 1}, Case{922, 2}}) {
    EXPECT_EQ(static_cast<int16_t>(p6[c.byte] | (p6[c.byte + 1] << 8)), c.value) << c.byte;
  }
  // Nothing of the instance changes.
  EXPECT_EQ(Tuning16(PROVR_T_DOA + 4), 0);
}

TEST_F(ProvrLib, BeamStageBinRangesFollowTheTransform) {
  // Block 6 bytes 688-691: the first bin range of the beam stage (values 14
  // and 15), here past the 129 bins of the short transform.
  struct Case {
    uint32_t flags;
    int16_t first, end;
  };
  for (const Case& c :
       {Case{PROVR_F_ALWAYS, 200, 250}, Case{PROVR_F_ALWAYS | PROVR_F_SHORT, 129, 129}}) {
    std::vector<uint8_t> p6;
    ASSERT_EQ(Get(7, &p6, 1184), 0);
    BeamValues(&p6);
    Put16(&p6, 688, 200);
    Put16(&p6, 690, 250);
    ASSERT_EQ(Set(6, p6.data(), 1184), 0);
    SetFlags(c.flags);
    ASSERT_EQ(SetIo(16000), 0);
    DataSize();
    EXPECT_EQ(Tuning16(PROVR_T_BEAM + 28), c.first) << c.flags;
    EXPECT_EQ(Tuning16(PROVR_T_BEAM + 30), c.end) << c.flags;
  }
  // The defaults are checked as well: their empty ranges become one bin.
  SetUp();
  ASSERT_EQ(SetIo(16000), 0);
  DataSize();
  EXPECT_EQ(Tuning16(PROVR_T_BEAM + 28), 1);
}

TEST_F(ProvrLib, ApplicationClampsAndDerivesValues) {
  ASSERT_EQ(SetIo(16000), 0);
  std::vector<uint8_t> b4(300, 0);
  const int16_t taps[5] = {5, 0, 2000, 640, 641};
  for (uint32_t k = 0; k < 5; ++k) Put16(&b4, 40 + 52 * k, taps[k]);
  Put16(&b4, 6, 20);  // high-pass cutoff below 50 Hz
  ASSERT_EQ(Set(4, b4.data(), 300), 0);
  std::vector<uint8_t> b1001(284, 0);
  Put16(&b1001, 158, 200);  // band count above 128
  Put16(&b1001, 160, 500);
  ASSERT_EQ(Set(0x1001, b1001.data(), 284), 0);
  DataSize();
  std::vector<uint8_t> back;
  ASSERT_EQ(Get(4, &back, 300), 0);
  const int16_t want[5] = {8, 4, 1500, 640, 644};
  for (uint32_t k = 0; k < 5; ++k) {
    int16_t v;
    std::memcpy(&v, back.data() + 40 + 52 * k, 2);
    EXPECT_EQ(v, want[k]) << k;
  }
  ASSERT_EQ(Get(0x1001, &back, 284), 0);
  int16_t v;
  std::memcpy(&v, back.data() + 158, 2);
  EXPECT_EQ(v, 128);
  std::memcpy(&v, back.data() + 160, 2);
  EXPECT_EQ(v, 24000);  // at least 24000 for 65..128 bands
  std::memcpy(&v, back.data() + 246, 2);
  EXPECT_EQ(v, 24000);
  ASSERT_EQ(Get(4, &back, 300), 0);
  std::memcpy(&v, back.data() + 6, 2);
  EXPECT_EQ(v, 50);

  // Double talk: the long-filter flag needs every filter at most 640 taps.
  ASSERT_EQ(SetWord(0x1007, 1), 0);
  DataSize();
  EXPECT_EQ(Tuning16(PROVR_T_LONG_FILTER), 0);  // 1500 and 644 taps
  for (uint32_t k = 0; k < 5; ++k) Put16(&b4, 40 + 52 * k, 600);
  ASSERT_EQ(Set(4, b4.data(), 300), 0);
  ASSERT_EQ(SetWord(0x1007, 1), 0);
  DataSize();
  EXPECT_EQ(Tuning16(PROVR_T_LONG_FILTER), 1);
}

TEST_F(ProvrLib, DirectionBlockFixesTheAngularGridAndCopiesDerivedValues) {
  struct Case {
    int16_t step, count, want_step, want_count;
  };
  for (const Case& c : {Case{4, 50, 6, 31}, Case{10, 10, 10, 19}, Case{9, 21, 9, 21}}) {
    std::vector<uint8_t> p(1184, 0);
    Put32(&p, 160, (1 << 21) | (1 << 20));
    Put16(&p, 164, 1234);
    Put16(&p, 276, 55);   // value 105, and value 155 under bit 21
    Put16(&p, 974, 300);  // value 109, negated
    Put16(&p, 828, c.step);
    Put16(&p, 830, c.count);
    ASSERT_EQ(Set(6, p.data(), 1184), 0);
    ASSERT_EQ(SetIo(16000, 4), 0);
    DataSize();
    EXPECT_EQ(Tuning16(PROVR_T_DOA + 4), c.want_step) << c.step;
    EXPECT_EQ(Tuning16(PROVR_T_DOA + 6), c.want_count) << c.step;
    EXPECT_EQ(Tuning16(PROVR_T_DIRECTION + 2 * 154), 1234);
    EXPECT_EQ(Tuning16(PROVR_T_DIRECTION + 2 * 155), 55);
    EXPECT_EQ(Tuning16(PROVR_T_DOA + 2 * 109), -300);
    EXPECT_EQ(Tuning16(PROVR_T_VP3), 4);
    std::vector<uint8_t> back;
    ASSERT_EQ(Get(6, &back, 1184), 0);
    int16_t v;
    std::memcpy(&v, back.data() + 974, 2);
    EXPECT_EQ(v, 300);
  }
}

TEST_F(ProvrLib, RateLayoutFollowsTheRateAndTheTransform) {
  struct Case {
    uint32_t rate;
    bool shrt;
    int16_t a, b, c, d;
    int32_t profile;
  };
  for (const Case& c :
       {Case{16000, false, 18, 5, 9, 511, 0x00340002}, Case{8000, false, 15, 4, 8, 255, 0x00340002},
        Case{48000, true, 18, 4, 8, 255, 0x001A0001},
        Case{8000, true, 15, 3, 7, 127, 0x001A0001}}) {
    SetUp();
    ASSERT_EQ(SetIo(c.rate), 0);
    SetFlags(c.shrt ? PROVR_F_SHORT : 0);
    DataSize();
    const uint32_t dir = PROVR_T_DIRECTION;
    for (uint32_t v : {110u, 130u, 120u, 140u}) EXPECT_EQ(Tuning16(dir + 2 * v), c.a) << c.rate;
    for (uint32_t v : {111u, 131u, 121u, 141u}) EXPECT_EQ(Tuning16(dir + 2 * v), c.b) << c.rate;
    EXPECT_EQ(Tuning16(dir + 360), c.c) << c.rate;
    EXPECT_EQ(Tuning16(dir + 358), c.d) << c.rate;
    EXPECT_EQ(provr_rd32(lib()->f.tuning, dir + 636), c.profile) << c.rate;
    EXPECT_EQ(Tuning16(PROVR_T_DOA + 4), 6);
    EXPECT_EQ(Tuning16(PROVR_T_DOA + 6), 31);
  }
}

TEST_F(ProvrLib, BandValuesExpandOverTheBandCount) {
  struct Case {
    int16_t bands;
    std::vector<std::pair<int32_t, int32_t>> bins;  // bin, band whose value it holds
  };
  const Case cases[] = {{40, {{0, 0}, {31, 31}, {32, 31}, {39, 31}}},
                        {100, {{0, 0}, {2, 0}, {3, 1}, {95, 31}, {99, 31}}},
                        {8, {{0, 0}, {7, 7}, {20, 20}, {31, 31}}}};
  for (const Case& c : cases) {
    SetUp();
    ASSERT_EQ(SetIo(16000), 0);
    std::vector<uint8_t> p(220, 0);
    Put16(&p, 30, c.bands);
    for (int16_t b = 0; b < 32; ++b) {
      Put16(&p, 36 + 2 * b, static_cast<int16_t>(100 + b));
      Put16(&p, 110 + 2 * b, static_cast<int16_t>(-100 - b));
    }
    ASSERT_EQ(Set(0x1016, p.data(), 220), 0);
    DataSize();
    EXPECT_EQ(Tuning16(PROVR_T_BAND_TABLE + 12), c.bands);
    for (const auto& [bin, band] : c.bins) {
      EXPECT_EQ(Tuning16(PROVR_T_BIN_A + 2 * bin), 100 + band) << c.bands << " bin " << bin;
      EXPECT_EQ(Tuning16(PROVR_T_BIN_B + 2 * bin), -100 - band) << c.bands << " bin " << bin;
    }
  }
}

TEST_F(ProvrLib, AFailedLayoutKeepsTheAppliedTuningForTheNextApplication) {
  std::vector<uint8_t> p(220, 0);
  Put16(&p, 30, 64);
  Put16(&p, 32, 3333);
  ASSERT_EQ(Set(0x1016, p.data(), 220), 0);
  ASSERT_EQ(SetIo(16000, 2), 0);  // refused by the set-up
  int32_t r = 0;
  DataSize(&r);
  EXPECT_EQ(r, 2);
  ASSERT_EQ(SetIo(16000, 3), 0);
  DataSize(&r);
  ASSERT_EQ(r, 0);
  EXPECT_EQ(Tuning16(PROVR_T_BAND_TABLE + 14), 3333);
  EXPECT_EQ(GetWord(0x2010, &r), 0xCCCCCCCCu);  // no data memory yet
  EXPECT_EQ(r, 1);
}

}  // namespace
