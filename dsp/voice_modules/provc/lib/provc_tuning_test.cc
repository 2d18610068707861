// The PRO VC tuning record: payload round trips, the clamps and derived
// values of an application and the frame-mode conversion of bin indices.
#include "provc_test_fixture.h"

namespace provc_test {
namespace {

struct Id {
  uint32_t id, size;
};
constexpr Id kIds[] = {{2, 28},       {4, 300},      {6, 1060},   {10, 16},
                       {0x1001, 284}, {0x1003, 64},  {0x1005, 4}, {0x1007, 4},
                       {0x100B, 20},  {0x1016, 220}, {0x1020, 36}};

// Every default payload, sent back and applied, reads back unchanged.
TEST_F(ProvcLib, DefaultPayloadsRoundTrip) {
  ASSERT_EQ(SetIo(16000), 0);
  for (const Id& c : kIds) {
    const std::vector<uint8_t> def = Payload(c.id + 1, c.size);
    ASSERT_EQ(Set(c.id, def.data(), c.size), 0) << std::hex << c.id;
  }
  int32_t r = -1;
  DataSize(&r);
  ASSERT_EQ(r, 0);
  for (const Id& c : kIds) {
    const std::vector<uint8_t> def = Payload(c.id + 1, c.size);
    std::vector<uint8_t> back = Payload(c.id, c.size);
    // Id 6 carries the near count of the record it was read from.
    if (c.id == 6) back[576] = def[576];
    EXPECT_EQ(back, def) << std::hex << c.id << ": " << Differences(back, def);
  }
}

// Each field lands where its read-back finds it: a payload of small,
// in-range values per field, applied over the defaults, reads back as sent.
TEST_F(ProvcLib, FieldsRoundTripThroughTheRecord) {
  ASSERT_EQ(SetIo(16000), 0);
  struct Change {
    uint32_t id, pos, width;
    int32_t value;
  } changes[] = {
      {2, 4, 2, 9000},      {2, 18, 2, 4000},      {2, 20, 2, 3000},    {2, 24, 4, 1 << 9},
      {4, 0, 4, 1},         {4, 6, 2, 120},        {4, 24, 4, 12345},   {4, 248, 2, 200},
      {4, 296, 4, 777},     {4, 92 + 46, 2, 33},   {10, 12, 4, 99999},  {0x1003, 26, 2, 17},
      {0x1003, 58, 2, 5},   {0x100B, 16, 4, 42},   {0x1020, 12, 4, -5}, {0x1020, 32, 4, 1234567},
      {6, 612, 2, 7},       {6, 700 + 40, 2, 11},  {6, 924, 4, 31337},  {6, 1030, 2, 19},
      {0x1016, 216, 2, 77}, {0x1001, 28, 4, 4242},
  };
  std::vector<uint8_t> payloads[sizeof(kIds) / sizeof(kIds[0])];
  for (size_t k = 0; k < std::size(kIds); ++k) payloads[k] = Payload(kIds[k].id + 1, kIds[k].size);
  auto find = [&](uint32_t id) -> std::vector<uint8_t>& {
    for (size_t k = 0; k < std::size(kIds); ++k) {
      if (kIds[k].id == id) return payloads[k];
    }
    return payloads[0];
  };
  for (const Change& c : changes) {
    if (c.width == 2) {
      Wr16(&find(c.id), c.pos, static_cast<int16_t>(c.value));
    } else {
      Wr32(&find(c.id), c.pos, c.value);
    }
  }
  for (size_t k = 0; k < std::size(kIds); ++k) {
    ASSERT_EQ(Set(kIds[k].id, payloads[k].data(), kIds[k].size), 0);
  }
  int32_t r = -1;
  DataSize(&r);
  ASSERT_EQ(r, 0);
  for (const Change& c : changes) {
    const std::vector<uint8_t> back = Payload(c.id, provc_payload_size(c.id));
    const int32_t v = c.width == 2 ? Rd16(back, c.pos) : Rd32(back, c.pos);
    EXPECT_EQ(v, c.value) << std::hex << c.id << std::dec << " at " << c.pos;
  }
}

TEST_F(ProvcLib, FeatureWordRules) {
  std::vector<uint8_t> p2(28, 0);
  Wr32(&p2, 0, (1 << 0) | (1 << 6) | (1 << 28));
  ASSERT_EQ(Set(2, p2.data(), 28), 0);
  DataInit(16000);
  // Bit 6 goes with bit 0, bit 5 is forced, bit 28 needs bit 23.
  EXPECT_EQ(static_cast<uint32_t>(Rd32(Payload(2, 28), 0)), (1u << 0) | (1u << 5));
  // Global effect 0 changes nothing; 2 turns echo cancellation off and the
  // multi-microphone analysis and core on.
  Wr32(&p2, 0, (1 << 3) | (1 << 8));
  ASSERT_EQ(Set(2, p2.data(), 28), 0);
  ASSERT_EQ(SetWord(0x1009, 0), 0);
  DataSize();
  EXPECT_EQ(static_cast<uint32_t>(T32(PROVC_T_FEATURE)), (1u << 3) | (1u << 5) | (1u << 8));
  ASSERT_EQ(SetWord(0x1009, 2), 0);
  DataSize();
  EXPECT_EQ(static_cast<uint32_t>(T32(PROVC_T_FEATURE)),
            (1u << 5) | (1u << 8) | (1u << 23) | (1u << 28));
  EXPECT_EQ(GetWord(0x1009), 2u);
}

TEST_F(ProvcLib, EchoCancellerFilterLengthsAndSwitch) {
  ASSERT_EQ(SetIo(16000), 0);
  struct Case {
    int16_t sent, applied;
  } cases[] = {{1, 4}, {1501, 1500}, {642, 644}, {-7, 4}, {640, 640}};
  std::vector<uint8_t> p4 = Payload(5, 300);
  for (uint32_t k = 0; k < 5; ++k) Wr16(&p4, 40 + 52 * k, cases[k].sent);
  ASSERT_EQ(Set(4, p4.data(), 300), 0);
  ASSERT_EQ(SetWord(0x1007, 1), 0);
  DataSize();
  const std::vector<uint8_t> back = Payload(4, 300);
  for (uint32_t k = 0; k < 5; ++k) EXPECT_EQ(Rd16(back, 40 + 52 * k), cases[k].applied) << k;
  // One filter above 640 taps: the length switch stays off.
  EXPECT_EQ(Rd32(Payload(0x1007, 4), 0), 0);
  for (uint32_t k = 0; k < 5; ++k) Wr16(&p4, 40 + 52 * k, 256);
  ASSERT_EQ(Set(4, p4.data(), 300), 0);
  ASSERT_EQ(SetWord(0x1007, 1), 0);
  DataSize();
  EXPECT_EQ(Rd32(Payload(0x1007, 4), 0), 1);
}

TEST_F(ProvcLib, ReferenceOffsetIsLimited) {
  ASSERT_EQ(SetIo(16000), 0);
  for (int32_t v : {3000, -3000, 17}) {
    ASSERT_EQ(SetWord(0x1005, static_cast<uint32_t>(v) & 0xFFFFu), 0);
    DataSize();
    const std::vector<uint8_t> back = Payload(0x1005, 4);
    EXPECT_EQ(Rd16(back, 0), v > 2048 ? 2048 : (v < -2048 ? -2048 : v));
    EXPECT_EQ(Rd16(back, 2), 0);
  }
}

TEST_F(ProvcLib, BandValuesExpandIntoPerBinTables) {
  ASSERT_EQ(SetIo(16000), 0);
  std::vector<uint8_t> p = Payload(0x1002, 284);
  for (uint32_t k = 0; k < 32; ++k) {
    Wr32(&p, 28 + 4 * k, 1000 + static_cast<int32_t>(k));
    Wr16(&p, 176 + 2 * k, static_cast<int16_t>(500 + k));
  }
  Wr16(&p, 158, 40);
  Wr16(&p, 160, 800);  // band-table level
  Wr16(&p, 246, 900);  // suppression value 0
  ASSERT_EQ(Set(0x1001, p.data(), 284), 0);
  DataSize();
  for (uint32_t bin = 0; bin < 40; ++bin) {
    const int32_t band = bin < 32 ? static_cast<int32_t>(bin) : 31;
    EXPECT_EQ(T32(PROVC_T_TABLE_C + 4 * bin), 1000 + band) << bin;
    EXPECT_EQ(T16(PROVC_T_TABLE_B + 2 * bin), 500 + band) << bin;
  }
  EXPECT_EQ(T16(PROVC_V(PROVC_T_BAND, 7)), 3000);
  EXPECT_EQ(T16(PROVC_V(PROVC_T_SUP, 0)), 3000);
  // Fewer than 32 bins: the band values are copied as they are.
  Wr16(&p, 158, 20);
  ASSERT_EQ(Set(0x1001, p.data(), 284), 0);
  DataSize();
  for (uint32_t k = 0; k < 32; ++k)
    EXPECT_EQ(T32(PROVC_T_TABLE_C + 4 * k), 1000 + static_cast<int32_t>(k));
  EXPECT_EQ(T16(PROVC_V(PROVC_T_BAND, 7)), 800);
  // 64 bins: two bins per band, read back from every second bin.
  Wr16(&p, 158, 64);
  ASSERT_EQ(Set(0x1001, p.data(), 284), 0);
  DataSize();
  EXPECT_EQ(T32(PROVC_T_TABLE_C + 4 * 63), 1031);
  EXPECT_EQ(Rd32(Payload(0x1001, 284), 28 + 4 * 31), 1031);
}

TEST_F(ProvcLib, FarHighPassCutoffIsLimitedOnlyWithTheSuppressionPayloads) {
  ASSERT_EQ(SetIo(16000), 0);
  std::vector<uint8_t> p4 = Payload(5, 300);
  Wr16(&p4, 6, 20);
  ASSERT_EQ(Set(4, p4.data(), 300), 0);
  DataSize();
  EXPECT_EQ(Rd16(Payload(4, 300), 6), 20);
  for (uint32_t id : {0x1001u, 0x1016u}) {
    ASSERT_EQ(Set(4, p4.data(), 300), 0);
    const uint32_t n = provc_payload_size(id);
    const std::vector<uint8_t> sup = Payload(id + 1, n);
    ASSERT_EQ(Set(id, sup.data(), n), 0);
    DataSize();
    EXPECT_EQ(Rd16(Payload(4, 300), 6), 50) << std::hex << id;
  }
}

TEST(ProvcTuning, DirectionGridSpansHalfATurn) {
  struct Case {
    int16_t step, count, step_out, count_out;
  } cases[] = {{4, 10, 6, 31}, {5, 0, 6, 31}, {10, 10, 10, 19}, {12, 16, 12, 16}, {7, 3, 7, 26}};
  for (const auto& c : cases) {
    int16_t step = c.step;
    int16_t count = c.count;
    provc_direction_grid(&step, &count);
    EXPECT_EQ(step, c.step_out) << c.step;
    EXPECT_EQ(count, c.count_out) << c.step;
  }
}

// The multi-microphone validation that closes the id-6 check sets the
// direction estimator's grid of its mode: the applied record holds (6, 31).
TEST_F(ProvcLib, AppliedDirectionGridIsThatOfTheEstimatorMode) {
  ASSERT_EQ(SetIo(16000), 0);
  std::vector<uint8_t> p6 = Payload(7, 1060);
  Wr16(&p6, 700, 10);
  Wr16(&p6, 702, 10);
  ASSERT_EQ(Set(6, p6.data(), 1060), 0);
  DataSize();
  EXPECT_EQ(T16(PROVC_V(PROVC_T_DOA, 2)), 6);
  EXPECT_EQ(T16(PROVC_V(PROVC_T_DOA, 3)), 31);
}

TEST_F(ProvcLib, Payload6ShortFormAndBinIndices) {
  ASSERT_EQ(SetIo(16000), 0);
  std::vector<uint8_t> p6 = Payload(7, 1060);
  Wr16(&p6, 1056, 100);
  ASSERT_EQ(Set(6, p6.data(), 1056), 0);
  const std::vector<uint8_t> stored = Payload(6, 1060);
  EXPECT_EQ(Rd32(stored, 1056), 0);
  EXPECT_TRUE(std::equal(p6.begin(), p6.begin() + 1056, stored.begin()));
  // Long frames: bin indices are held for the 512-point transform and read
  // back for the 256-point one.
  struct Case {
    int16_t sent, held, back;
  } cases[] = {{100, 200, 100}, {200, 256, 128}};
  for (const auto& c : cases) {
    Wr16(&p6, 1056, c.sent);
    ASSERT_EQ(Set(6, p6.data(), 1060), 0);
    DataSize();
    EXPECT_EQ(T16(PROVC_V(PROVC_T_ACTIVITY, 294)), c.held) << c.sent;
    EXPECT_EQ(Rd16(Payload(6, 1060), 1056), c.back) << c.sent;
  }
  // A value negated when applied.
  Wr16(&p6, 846, 25);
  ASSERT_EQ(Set(6, p6.data(), 1060), 0);
  DataSize();
  EXPECT_EQ(T16(PROVC_V(PROVC_T_DOA, 109)), -25);
  EXPECT_EQ(Rd16(Payload(6, 1060), 846), -25);
}

// A per-sample gain of 0 is not configured: it is kept as 0 (the frame
// skips it), not replaced by a mute or a default.
TEST_F(ProvcLib, ZeroGainStaysUnconfigured) {
  std::vector<uint8_t> p2(28, 0);
  Wr16(&p2, 4, 0);
  Wr16(&p2, 6, 8192);
  ASSERT_EQ(Set(2, p2.data(), 28), 0);
  DataInit(16000);
  EXPECT_EQ(T16(PROVC_T_IN_GAINS), 0);
  EXPECT_EQ(T16(PROVC_T_IN_GAINS + 2), 8192);
  EXPECT_EQ(T16(PROVC_T_OUT_GAIN), 0);
}

}  // namespace
}  // namespace provc_test
