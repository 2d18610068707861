// The PRO VC library's table contract: memory requirement, init, the ids and
// sizes it takes, the memory protocol, the load and delay report and the
// held records.
#include "provc_test_fixture.h"

namespace provc_test {
namespace {

TEST_F(ProvcLib, MemoryRequirementAndInit) {
  ExpectMemReqAndInit({
      {0x2009, 16, 0, 48128, 16},
      {0x2009, 15, 3, 0, 0},
      {0x201A, 16, 1, 0, 0},
  });
}

TEST_F(ProvcLib, PayloadSizes) {
  struct Case {
    uint32_t id, size;
    int32_t result;
  } cases[] = {
      {2, 28, 0},       {2, 27, 3},       {4, 300, 0},     {4, 296, 3},     {6, 1060, 0},
      {6, 1056, 0},     {6, 1064, 3},     {6, 1024, 3},    {6, 0x324, 3},   {10, 16, 0},
      {0x1001, 284, 0}, {0x1001, 220, 3}, {0x1003, 64, 0}, {0x1005, 4, 0},  {0x1005, 2, 3},
      {0x1007, 4, 0},   {0x1009, 4, 0},   {0x1009, 8, 3},  {0x100B, 20, 0}, {0x1016, 220, 0},
      {0x1016, 284, 3}, {0x1020, 36, 0},  {0x1020, 32, 3}, {0x200A, 24, 3}, {0x200F, 4, 3},
      {0x2006, 4, 3},   {0xEEED, 4, 1},   {8, 4, 1},       {0x100F, 28, 1},
  };
  std::vector<uint8_t> payload(2048, 0);
  for (const auto& c : cases) {
    EXPECT_EQ(Set(c.id, payload.data(), c.size), c.result)
        << std::hex << c.id << " " << std::dec << c.size;
  }
}

TEST_F(ProvcLib, RefusesUnknownIdsAndNullPointers) {
  const uint8_t payload[2048] = {};
  for (uint32_t id : {3u, 5u, 7u, 9u, 12u, 13u, 0x1000u, 0x1002u, 0x1004u, 0x100Du, 0x1010u,
                      0x1015u, 0x2007u, 0x200Eu, 0x3000u, 0xEEEEu}) {
    EXPECT_EQ(Set(id, payload, 4), 1) << std::hex << id;
  }
  for (uint32_t id : {0x1018u, 0x101Fu, 0x2006u, 0x2009u, 0x2012u, 0x2024u, 0x3000u, 0xEEEFu}) {
    std::vector<uint8_t> b;
    EXPECT_EQ(Get(id, &b, 1024), 1) << std::hex << id;
  }
  EXPECT_EQ(kLib.set_param(h_, 2, nullptr, 28), 1);
  uint32_t w = 0;
  EXPECT_EQ(kLib.get_param(nullptr, 0x2000, &w, 4, nullptr), 1);
}

TEST_F(ProvcLib, FixedAnswers) {
  std::vector<uint8_t> b;
  uint32_t actual = 0;
  ASSERT_EQ(Get(0x1000, &b, 8, &actual), 0);
  EXPECT_EQ(actual, 8u);
  EXPECT_EQ(Rd32(b, 0), 0);
  EXPECT_EQ(static_cast<uint32_t>(Rd32(b, 4)), 0x0B000200u);
  EXPECT_EQ(GetWord(0x100D), 402u);
  EXPECT_EQ(kLib.get_param(h_, 0x100D, nullptr, 0, nullptr), 0);
  EXPECT_EQ(GetWord(0x100A), 0u);
  struct Case {
    uint32_t id, size;
  } sizes[] = {{0x2000, 984}, {0x2002, 640}, {0x2003, 12},
               {0x2004, 52},  {0x2011, 24},  {0x2025, 376}};
  for (const auto& c : sizes) EXPECT_EQ(GetWord(c.id), c.size) << std::hex << c.id;
  EXPECT_EQ(Get(0x1000, &b, 7), 3);
}

TEST_F(ProvcLib, IoConfigurationIsCheckedBeforeItIsStored) {
  ASSERT_EQ(SetIo(48000, 4, 2, 3), 0);
  struct Case {
    uint32_t rate, near, far, outputs, bits;
  } refused[] = {{12000, 3, 1, 3, 16},
                 {16000, 3, 1, 3, 24},
                 {16000, 5, 1, 3, 16},
                 {16000, 3, 3, 3, 16},
                 {16000, 3, 1, 4, 16}};
  for (const auto& c : refused) {
    EXPECT_EQ(SetIo(c.rate, c.near, c.far, c.outputs, c.bits), 1) << c.rate << " " << c.near;
  }
  const std::vector<uint8_t> io = Payload(0x200A, 28);
  EXPECT_EQ(Rd32(io, 8), 48000);
  EXPECT_EQ(Rd32(io, 12), 4);
  EXPECT_EQ(Rd32(io, 16), 2);
  // The default: 20 ms, 16 bits, 8000 Hz and the default record's counts.
  const std::vector<uint8_t> def = Payload(0x200B, 28);
  const uint32_t expected[7] = {20, 16, 8000, 2, 1, 2, 0xFFFFFFFFu};
  for (uint32_t k = 0; k < 7; ++k) EXPECT_EQ(static_cast<uint32_t>(Rd32(def, 4 * k)), expected[k]);
}

TEST_F(ProvcLib, StoredPayloadUntilAppliedThenRebuiltFromTheRecord) {
  std::vector<uint8_t> p2(28, 0);
  Wr32(&p2, 0, (1 << 0) | (1 << 6) | (1 << 3));
  Wr16(&p2, 4, 8192);
  Wr16(&p2, 22, 0x5555);  // reserved
  ASSERT_EQ(Set(2, p2.data(), 28), 0);
  EXPECT_EQ(Payload(2, 28), p2);
  ASSERT_EQ(SetIo(16000), 0);
  int32_t r = -1;
  DataSize(&r);
  ASSERT_EQ(r, 0);
  const std::vector<uint8_t> back = Payload(2, 28);
  EXPECT_EQ(static_cast<uint32_t>(Rd32(back, 0)), (1u << 0) | (1u << 3) | (1u << 5));
  EXPECT_EQ(Rd16(back, 4), 8192);
  EXPECT_EQ(Rd16(back, 22), 0);
}

// A second size query before the memory is handed over, and one after a
// failed hand-over, start again from the defaults: the payloads received
// before are applied again rather than lost.
TEST_F(ProvcLib, RepeatedSizeQueryKeepsTheReceivedTuning) {
  std::vector<uint8_t> p2(28, 0);
  Wr32(&p2, 0, (1 << 3) | (1 << 8));
  Wr16(&p2, 4, 12000);
  ASSERT_EQ(Set(2, p2.data(), 28), 0);
  const uint32_t offset = static_cast<uint32_t>(-100) & 0xFFFFu;
  ASSERT_EQ(SetWord(0x1005, offset), 0);
  ASSERT_EQ(SetIo(16000), 0);
  int32_t r = -1;
  const uint32_t size = DataSize(&r);
  ASSERT_EQ(r, 0);
  DataSize(&r);
  ASSERT_EQ(r, 0);
  EXPECT_EQ(T16(PROVC_T_IN_GAINS), 12000);
  EXPECT_EQ(T16(PROVC_T_REF_OFFSET), -100);
  EXPECT_EQ(Install(size - 8), 1);
  DataSize(&r);
  ASSERT_EQ(r, 0);
  EXPECT_EQ(T16(PROVC_T_IN_GAINS), 12000);
  EXPECT_EQ(T16(PROVC_T_REF_OFFSET), -100);
  EXPECT_EQ(static_cast<uint32_t>(T32(PROVC_T_FEATURE)), (1u << 3) | (1u << 5) | (1u << 8));
}

TEST_F(ProvcLib, DataMemoryCycle) {
  uint8_t frame[64] = {};
  EXPECT_EQ(kLib.process(h_, frame, 20, frame, 32), 1);
  ASSERT_EQ(SetIo(48000, 4, 2), 0);
  int32_t r = -1;
  const uint32_t size = DataSize(&r);
  ASSERT_EQ(r, 0);
  EXPECT_EQ(size % 8, 0u);
  std::vector<uint8_t> b;
  EXPECT_EQ(Get(SONVYRE_PID_DATA_MEM, &b, 8), 0);
  EXPECT_EQ(static_cast<uint32_t>(Rd32(b, 4)), size);
  EXPECT_EQ(Install(size - 1), 1);
  EXPECT_EQ(lib()->f.state_ready, 0u);
  ASSERT_EQ(Install(size), 0);
  EXPECT_EQ(lib()->f.state_ready, 1u);
  EXPECT_LE(lib()->f.data_mem_used, size);
  EXPECT_EQ(GetWord(SONVYRE_PID_SCRATCH_SIZE), 6392u);
  std::vector<uint8_t> scratch(6392, 0xAB);
  EXPECT_EQ(Set(SONVYRE_PID_SCRATCH_MEM, scratch.data(), 6391), 3);
  ASSERT_EQ(Set(SONVYRE_PID_SCRATCH_MEM, scratch.data(), 6392), 0);
  EXPECT_EQ(scratch, std::vector<uint8_t>(6392, 0));
  // A later size query drops back until the next hand-over.
  DataSize(&r);
  EXPECT_EQ(lib()->f.state_ready, 0u);
  EXPECT_EQ(kLib.process(h_, frame, 20, frame, 32), 1);
}

TEST_F(ProvcLib, ScratchSizeByRate) {
  struct Case {
    uint32_t rate, scratch;
  } cases[] = {{8000, 656}, {16000, 1432}, {32000, 4128}, {48000, 6392}};
  for (const auto& c : cases) {
    DataInit(c.rate);
    EXPECT_EQ(GetWord(SONVYRE_PID_SCRATCH_SIZE), c.scratch) << c.rate;
  }
}

TEST_F(ProvcLib, LoadAndDelay) {
  std::vector<uint8_t> b;
  // No tables yet: refused, and a table payload too short to hold both
  // pointers is refused too.
  EXPECT_EQ(Get(SONVYRE_PID_KPPS_DELAY, &b, 8), 1);
  uint32_t delay[9];
  uint32_t load[49];
  for (uint32_t k = 0; k < 9; ++k) delay[k] = 1000 + 7 * k;
  for (uint32_t k = 0; k < 49; ++k) load[k] = 100000 + 13 * k;
  const uint32_t tables[2] = {static_cast<uint32_t>(reinterpret_cast<uintptr_t>(load)),
                              static_cast<uint32_t>(reinterpret_cast<uintptr_t>(delay))};
  EXPECT_EQ(Set(SONVYRE_PID_KPPS_DELAY_TABLES, tables, 7), 3);
  EXPECT_EQ(Get(SONVYRE_PID_KPPS_DELAY, &b, 8), 1);
  ASSERT_EQ(Set(SONVYRE_PID_KPPS_DELAY_TABLES, tables, 8), 0);
  // 16 kHz, long frames, echo cancellation and the alternate split off.
  std::vector<uint8_t> p2(28, 0);
  Wr32(&p2, 0, 1 << 8);
  ASSERT_EQ(Set(2, p2.data(), 28), 0);
  DataInit(16000);
  ASSERT_EQ(Get(SONVYRE_PID_KPPS_DELAY, &b, 8), 0);
  EXPECT_EQ(static_cast<uint32_t>(Rd32(b, 0)), load[46]);
  EXPECT_EQ(static_cast<uint32_t>(Rd32(b, 4)), delay[2] + 4 * delay[0]);
  // A negative reference offset adds its time.
  ASSERT_EQ(SetWord(0x1005, static_cast<uint32_t>(-160) & 0xFFFFu), 0);
  DataSize();
  ASSERT_EQ(Get(SONVYRE_PID_KPPS_DELAY, &b, 8), 0);
  EXPECT_EQ(static_cast<uint32_t>(Rd32(b, 4)), delay[2] + 4 * delay[0] + 10000);
}

TEST_F(ProvcLib, HoldControl) {
  EXPECT_EQ(SetWord(8, 2), 1);  // no data memory yet
  DataInit(16000);
  EXPECT_EQ(SetWord(8, 2), 1);  // no direction state without the core
  std::vector<uint8_t> p2(28, 0);
  Wr32(&p2, 0, (1 << 23) | (1 << 28));
  ASSERT_EQ(Set(2, p2.data(), 28), 0);
  DataInit(16000);
  EXPECT_EQ(GetWord(8), 1u);
  ASSERT_EQ(SetWord(8, 3), 0);
  EXPECT_EQ(GetWord(8), 2u);
  EXPECT_EQ(SetWord(8, 5), 0);
  EXPECT_EQ(GetWord(8), 2u);
  ASSERT_EQ(SetWord(8, 1), 0);
  EXPECT_EQ(GetWord(8), 1u);
  const uint8_t w[8] = {};
  EXPECT_EQ(Set(8, w, 8), 3);
}

TEST_F(ProvcLib, SectorRecordIsClampedToItsLimits) {
  std::vector<uint8_t> p2(28, 0);
  Wr32(&p2, 0, (1 << 23) | (1 << 28));
  ASSERT_EQ(Set(2, p2.data(), 28), 0);
  DataInit(16000);
  for (int k = 0; k < 4; ++k) state()->sector->rising[k] = 180;
  std::vector<uint8_t> rec(28, 0);
  const int16_t starts[4] = {10, 12, 40, 300};
  for (int k = 0; k < 4; ++k) {
    Wr16(&rec, 2 * k, starts[k]);
    rec[16 + k] = k == 2 ? 7 : 1;
  }
  ASSERT_EQ(Set(0x100F, rec.data(), 28), 0);
  const std::vector<uint8_t> back = Payload(0x100F, 28);
  EXPECT_EQ(Rd16(back, 0), 10);
  EXPECT_EQ(Rd16(back, 2), 25);
  EXPECT_EQ(Rd16(back, 4), 40);
  EXPECT_EQ(Rd16(back, 6), 180);
  EXPECT_EQ(back[18], 1);
  EXPECT_EQ(Set(0x100F, rec.data(), 27), 3);
}

// A rebuild (the adapter's algorithm reset) starts the held state afresh;
// the hold and the sector record sent again restore it.
TEST_F(ProvcLib, HeldStateIsRestoredAfterARebuild) {
  std::vector<uint8_t> p2(28, 0);
  Wr32(&p2, 0, (1 << 23) | (1 << 28));
  ASSERT_EQ(Set(2, p2.data(), 28), 0);
  DataInit(16000);
  ASSERT_EQ(SetWord(8, 2), 0);
  std::vector<uint8_t> rec(28, 0);
  const int16_t starts[4] = {20, 100, 200, 300};
  for (int k = 0; k < 4; ++k) {
    Wr16(&rec, 2 * k, starts[k]);
    rec[16 + k] = k == 1 ? 0 : 1;
  }
  ASSERT_EQ(Set(0x100F, rec.data(), 28), 0);
  const std::vector<uint8_t> held = Payload(0x100F, 28);
  DataInit(16000);
  EXPECT_EQ(GetWord(8), 1u);
  const std::vector<uint8_t> fresh = Payload(0x100F, 28);
  EXPECT_EQ(Rd16(fresh, 0), 45);
  EXPECT_EQ(fresh[17], 1);
  ASSERT_EQ(SetWord(8, 2), 0);
  ASSERT_EQ(Set(0x100F, rec.data(), 28), 0);
  EXPECT_EQ(GetWord(8), 2u);
  EXPECT_EQ(Payload(0x100F, 28), held);
  EXPECT_EQ(held[17], 0);
}

TEST_F(ProvcLib, CalibrationRecordNeedsItsFeatureBitAndStaysInsideThePayload) {
  DataInit(16000);
  std::vector<uint8_t> b;
  uint32_t actual = 77;
  // Feature bit 27 clear: accepted, nothing read or written.
  ASSERT_EQ(Get(0x100E, &b, 402, &actual), 0);
  EXPECT_EQ(b, std::vector<uint8_t>(402, 0xCC));
  const uint8_t garbage[3] = {0xFF, 0x7F, 0x01};
  EXPECT_EQ(Set(0x100E, garbage, 3), 0);

  std::vector<uint8_t> p2(28, 0);
  Wr32(&p2, 0, 1 << 27);
  ASSERT_EQ(Set(2, p2.data(), 28), 0);
  DataInit(16000);
  // A record of another tag is passed over by its length; the count and the
  // lengths must stay inside the payload.
  std::vector<uint8_t> foreign = {1, 0, 0x02, 0x10, 4, 0, 1, 2, 3, 4};
  EXPECT_EQ(Set(0x100E, foreign.data(), static_cast<uint32_t>(foreign.size())), 0);
  EXPECT_EQ(Set(0x100E, foreign.data(), static_cast<uint32_t>(foreign.size() - 1)), 3);
  std::vector<uint8_t> two = foreign;
  two[0] = 2;
  EXPECT_EQ(Set(0x100E, two.data(), static_cast<uint32_t>(two.size())), 3);
  // Without a calibration record to restore into: refused.
  std::vector<uint8_t> own = {1, 0, 0x01, 0x10, 2, 0, 0, 0};
  EXPECT_EQ(Set(0x100E, own.data(), static_cast<uint32_t>(own.size())), 2);
  EXPECT_EQ(Get(0x100E, &b, 401), 3);
}

// A monitor record is as long as its size id says, and needs the data
// memory and a buffer of that size.
TEST_F(ProvcLib, MonitorRecordsHaveTheSizesTheirSizeIdsGive) {
  std::vector<uint8_t> b;
  EXPECT_EQ(Get(9, &b, 984), 1);
  std::vector<uint8_t> p2(28, 0);
  Wr32(&p2, 0, (1 << 3) | (1 << 8) | (1 << 23) | (1 << 28));
  ASSERT_EQ(Set(2, p2.data(), 28), 0);
  std::vector<uint8_t> mb = Payload(0x100C, 20);
  Wr16(&mb, 0, 1);
  ASSERT_EQ(Set(0x100B, mb.data(), 20), 0);
  DataInit(16000);
  struct Case {
    uint32_t id, size_id;
  } cases[] = {{9, 0x2000},      {12, 0x2010},     {0x1012, 0x2003},
               {0x1022, 0x2011}, {0x1010, 0x2025}, {0x1013, 0x2005},
               {0x1015, 0x2001}, {0x1011, 0x2002}, {0x1014, 0x2004}};
  for (const auto& c : cases) {
    const uint32_t n = GetWord(c.size_id);
    uint32_t actual = 0;
    ASSERT_EQ(Get(c.id, &b, n, &actual), 0) << std::hex << c.id;
    EXPECT_EQ(actual, n) << std::hex << c.id;
    EXPECT_EQ(Get(c.id, &b, n - 1), 3) << std::hex << c.id;
  }
  // The filter record at 16 kHz: three near channels and the upper-band
  // channel, each with its filter length, comparison value and two sets.
  EXPECT_EQ(GetWord(0x2005), 4u + 4u * (4u + 4u * 100u));
  ASSERT_EQ(Get(0x1013, &b, GetWord(0x2005)), 0);
  EXPECT_EQ(Rd32(b, 0), 4);
  EXPECT_EQ(Rd16(b, 4), 100);
  EXPECT_EQ(GetWord(0x2001), 16u + 20u * 4u);
  ASSERT_EQ(Get(0x1015, &b, GetWord(0x2001)), 0);
  EXPECT_EQ(Rd16(b, 12), 4);
  EXPECT_EQ(Rd16(b, 14), 1);
  // Record 12: the bin count, then one gain per bin.
  EXPECT_EQ(GetWord(0x2010), (2u * 513u + 7u) & ~3u);
  ASSERT_EQ(Get(12, &b, GetWord(0x2010)), 0);
  EXPECT_EQ(Rd16(b, 0), 513);
  EXPECT_EQ(Rd16(b, 2), 0);
  // Record 0x1010: cleared first, with its fixed markers.
  ASSERT_EQ(Get(0x1010, &b, 376), 0);
  EXPECT_EQ(static_cast<uint32_t>(Rd32(b, 4)), 0xFFFFFFFFu);
  EXPECT_EQ(Rd16(b, 12), -1);
  EXPECT_EQ(Rd16(b, 14), -1);
  ASSERT_EQ(Get(9, &b, 984), 0);
  EXPECT_EQ(Rd16(b, 616), 8192);
  // The diagnostic snapshot: 644 bytes, the first 24 cleared; the control
  // word set through 0xEEED.
  ASSERT_EQ(SetWord(0xEEED, 0x5A5A), 0);
  uint32_t actual = 0;
  ASSERT_EQ(Get(0xEEEE, &b, 644, &actual), 0);
  EXPECT_EQ(actual, 644u);
  EXPECT_EQ(std::vector<uint8_t>(b.begin(), b.begin() + 24), std::vector<uint8_t>(24, 0));
  EXPECT_EQ(Rd32(b, 36), 0x5A5A);
  EXPECT_EQ(Get(0xEEEE, &b, 643), 3);
}

// The calibration record saved through id 0x100E comes back through it
// into a rebuilt data memory.
TEST_F(ProvcLib, CalibrationRecordRoundTrip) {
  std::vector<uint8_t> p2(28, 0);
  Wr32(&p2, 0, (1 << 27) | (1 << 23));
  ASSERT_EQ(Set(2, p2.data(), 28), 0);
  std::vector<uint8_t> p6 = Payload(7, 1060);
  Wr16(&p6, 344, static_cast<int16_t>(Rd16(p6, 344) | (1 << 12)));
  ASSERT_EQ(Set(6, p6.data(), 1060), 0);
  DataInit(16000);
  ASSERT_NE(state()->vp3, nullptr);
  std::vector<uint8_t> saved;
  uint32_t actual = 0;
  ASSERT_EQ(Get(0x100E, &saved, 402, &actual), 0);
  ASSERT_GT(actual, 6u);
  EXPECT_EQ(Rd16(saved, 0), 1);
  EXPECT_EQ(static_cast<uint16_t>(Rd16(saved, 2)), 0x1001);
  EXPECT_EQ(static_cast<uint32_t>(Rd16(saved, 4)) + 6, actual);
  DataInit(16000);
  EXPECT_EQ(Set(0x100E, saved.data(), actual), 0);
  std::vector<uint8_t> again;
  ASSERT_EQ(Get(0x100E, &again, 402, &actual), 0);
  EXPECT_TRUE(std::equal(again.begin(), again.begin() + actual, saved.begin()));
}

}  // namespace
}  // namespace provc_test
