// The BS library's table contract: memory requirement, init, which ids and
// sizes it takes, and the order the data-memory protocol needs.
#include "bs_test_fixture.h"

namespace bs_test {
namespace {

// Drives the library through its function table and checks the status codes, sizes and values that
// the adapter relies on. The early cases work on an instance without data memory, where tuning and
// I/O blocks can already be staged and read back. Later ones call DataInit, because scratch, the
// debug word and the load report depend on a laid-out memory or an applied tuning set. Expected
// numbers are written out by hand, so a change to a size or formula in the library has to be
// repeated here.
TEST_F(BsLib, MemoryRequirementAndInit) {
  ExpectMemReqAndInit({
      {0x2009, 16, 0, 17024, 16},
      {0x2009, 15, 3, 0, 0},
      {0x200A, 16, 1, 0, 0},
  });
}

// The first list is refused in both directions. The ids of the second list are tried for reading
// only.
TEST_F(BsLib, RefusesIdsOutsideItsRangesAndNullPayloads) {
  const uint8_t payload[1024] = {};
  for (uint32_t id : {0u, 1u, 13u, 0x0FFFu, 0x1018u, 0x1FFFu, 0x2011u, 0xEEECu, 0xEEEFu}) {
    std::vector<uint8_t> b;
    EXPECT_EQ(Set(id, payload, 4), 1) << std::hex << id;
    EXPECT_EQ(Get(id, &b, 1024), 1) << std::hex << id;
  }
  for (uint32_t id : {9u, 0x100Fu, 0x1010u, 0x2009u}) {
    std::vector<uint8_t> b;
    EXPECT_EQ(Get(id, &b, 1024), 1) << std::hex << id;
  }
  EXPECT_EQ(kLib.set_param(h_, 2, nullptr, 20), 1);
  uint32_t w = 0;
  EXPECT_EQ(kLib.get_param(nullptr, 0x2000, &w, 4, nullptr), 1);
}

// The refused sizes of block 6 each break one part of its check: 994 has a wrong low byte, while
// 0x4E4 and 0xE4 have a valid low byte but a wrong high part.
TEST_F(BsLib, BlockSizes) {
  struct Case {
    uint32_t id, size;
    int32_t result;
  } cases[] = {
      {2, 20, 0},       {2, 16, 0},       {2, 24, 3},       {4, 196, 0},     {4, 195, 3},
      {6, 996, 0},      {6, 992, 0},      {6, 994, 3},      {6, 0x4E4, 3},   {6, 0xE4, 3},
      {10, 16, 0},      {0x1001, 284, 0}, {0x1001, 283, 3}, {0x1003, 64, 0}, {0x1005, 4, 0},
      {0x1005, 2, 3},   {0x1007, 4, 0},   {0x1009, 4, 0},   {0x100B, 20, 0}, {0x1016, 220, 0},
      {0x1016, 284, 3}, {0x200A, 24, 3},  {0x200F, 4, 3},
  };
  std::vector<uint8_t> payload(2048, 0);
  for (const auto& c : cases) {
    EXPECT_EQ(Set(c.id, payload.data(), c.size), c.result)
        << std::hex << c.id << " " << std::dec << c.size;
  }
}

TEST_F(BsLib, ShortBlocksReadBackWithAZeroLastWord) {
  // A non-zero fill makes the zero last word provable: it can only come from the library. Nothing
  // is applied between the set and the get, so the other bytes return unclamped.
  std::vector<uint8_t> p2(20, 0xA5);
  ASSERT_EQ(Set(2, p2.data(), 16), 0);
  std::vector<uint8_t> b;
  uint32_t actual = 0;
  ASSERT_EQ(Get(2, &b, 20, &actual), 0);
  EXPECT_EQ(actual, 20u);
  EXPECT_EQ(std::vector<uint8_t>(b.begin(), b.begin() + 16), std::vector<uint8_t>(16, 0xA5));
  EXPECT_EQ(Rd32(b, 16), 0);
  EXPECT_EQ(Get(2, &b, 19), 3);

  std::vector<uint8_t> p6(996, 0x5A);
  ASSERT_EQ(Set(6, p6.data(), 992), 0);
  ASSERT_EQ(Get(6, &b, 996), 0);
  EXPECT_EQ(Rd32(b, 992), 0);
  EXPECT_EQ(b[991], 0x5A);
}

// The first case is valid and each later one spoils a single field of it, so every refusal has one
// cause. The valid case must stay first, since the read-back below expects its values to have
// survived the others.
TEST_F(BsLib, IoBlock) {
  struct Case {
    uint32_t rate, near, far, outputs, bits;
    int32_t result;
  } cases[] = {
      {16000, 2, 1, 3, 16, 0}, {16000, 3, 1, 3, 16, 1}, {16000, 2, 3, 3, 16, 1},
      {16000, 2, 1, 4, 16, 1}, {16000, 2, 1, 3, 24, 1}, {44100, 2, 1, 3, 16, 1},
  };
  for (const auto& c : cases) {
    const sonvyre_io_cfg_t io = {20, c.bits, c.rate, c.near, c.far, c.outputs, 2};
    EXPECT_EQ(Set(SONVYRE_PID_IO_CFG, &io, sizeof(io)), c.result) << c.rate << " " << c.near;
  }
  // The refused blocks left the accepted one in place.
  std::vector<uint8_t> b;
  ASSERT_EQ(Get(SONVYRE_PID_IO_CFG, &b, 28), 0);
  EXPECT_EQ(Rd32(b, 8), 16000);
  EXPECT_EQ(Rd32(b, 12), 2);
  EXPECT_EQ(Rd32(b, 20), 3);

  ASSERT_EQ(Get(SONVYRE_PID_IO_CFG + 1, &b, 28), 0);
  // These are the built-in defaults, 8 kHz with two outputs, and the 16 kHz block accepted above
  // must not show through.
  const int32_t want[] = {20, 16, 8000, 2, 1, 2, 0};
  for (uint32_t k = 0; k < 7; ++k) EXPECT_EQ(Rd32(b, 4 * k), want[k]) << k;
}

TEST_F(BsLib, SizeIds) {
  struct Case {
    uint32_t id;
    uint32_t value;
  } cases[] = {{0x2000, 980}, {0x2002, 640}, {0x2003, 12}, {0x2004, 52}, {0x100D, 402}};
  for (const auto& c : cases) {
    int32_t r = -1;
    EXPECT_EQ(GetWord(c.id, &r), c.value) << std::hex << c.id;
    EXPECT_EQ(r, 0);
    std::vector<uint8_t> b;
    EXPECT_EQ(Get(c.id, &b, 3), 3) << std::hex << c.id;
  }
  std::vector<uint8_t> b;
  ASSERT_EQ(Get(0x1000, &b, 8), 0);
  EXPECT_EQ(Rd32(b, 0), 0);
  EXPECT_EQ(static_cast<uint32_t>(Rd32(b, 4)), 0x0B000200u);
  EXPECT_EQ(Get(0x1000, &b, 4), 3);
  // The calibration maximum is the one id that may be asked for without a buffer.
  EXPECT_EQ(kLib.get_param(h_, 0x100D, nullptr, 0, nullptr), 0);
}

// Ids that reach into the data memory are refused until one is laid out;
// the load and delay tables need both words.
TEST_F(BsLib, DataIdsBeforeTheDataMemory) {
  const uint32_t word = 1;
  EXPECT_EQ(Set(0xEEED, &word, 4), 1);
  int32_t r = -1;
  GetWord(SONVYRE_PID_SCRATCH_SIZE, &r);
  EXPECT_EQ(r, 1);
  GetWord(SONVYRE_PID_RTM_SIZE_EXTRA, &r);
  EXPECT_EQ(r, 1);
  // Two null tables are accepted at this point, because only the payload size is checked when they
  // are set.
  const uint32_t tables[2] = {0, 0};
  EXPECT_EQ(Set(SONVYRE_PID_KPPS_DELAY_TABLES, tables, 7), 3);
  EXPECT_EQ(Set(SONVYRE_PID_KPPS_DELAY_TABLES, tables, 8), 0);
  sonvyre_out_desc_t out = {};
  int16_t s[4] = {};
  // Both descriptors have sizes that the process call takes, so the refusal is due to the missing
  // data memory. The sample address is stored in a 32-bit word, so the test relies on addresses
  // that fit in one.
  uint32_t in[6] = {160, 2, 0, 0, 0, 0};
  in[2] = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(s));
  EXPECT_EQ(kLib.process(h_, &out, 20, in, 24), 1);

  DataInit(16000);
  EXPECT_EQ(Set(0xEEED, &word, 4), 0);
  EXPECT_EQ(bs_data_header(base_)->debug_word, 1u);
  EXPECT_EQ(GetWord(SONVYRE_PID_SCRATCH_SIZE), 1432u);
}

TEST_F(BsLib, ScratchSizeFollowsTheRate) {
  const uint32_t want[][2] = {{8000, 328}, {16000, 1432}, {32000, 4128}, {48000, 6392}};
  for (const auto& w : want) {
    DataInit(w[0]);
    EXPECT_EQ(GetWord(SONVYRE_PID_SCRATCH_SIZE), w[1]) << w[0];
    // The 0xEE fill shows that the accepted call clears the memory. One byte too few is tried
    // first and must be refused.
    std::vector<uint8_t> scratch(w[1], 0xEE);
    EXPECT_EQ(Set(SONVYRE_PID_SCRATCH_MEM, scratch.data(), w[1] - 1), 3);
    EXPECT_EQ(Set(SONVYRE_PID_SCRATCH_MEM, scratch.data(), w[1]), 0);
    EXPECT_EQ(scratch, std::vector<uint8_t>(w[1], 0));
  }
}

// Load and delay from the adapter's tables, for the default tuning at 16 kHz
// with a negative reference delay.
TEST_F(BsLib, LoadAndDelay) {
  // Each entry has its own value, so reading a wrong index changes the sum. The lengths cover the
  // highest entries the library can pick, load 37 + 3 = 40 and delay 5 + 3 = 8.
  uint32_t load[41];
  uint32_t delay[9];
  for (uint32_t k = 0; k < 41; ++k) load[k] = 1000 + 10 * k;
  for (uint32_t k = 0; k < 9; ++k) delay[k] = 100 * (k + 1);
  const uint32_t tables[2] = {static_cast<uint32_t>(reinterpret_cast<uintptr_t>(load)),
                              static_cast<uint32_t>(reinterpret_cast<uintptr_t>(delay))};
  ASSERT_EQ(Set(SONVYRE_PID_KPPS_DELAY_TABLES, tables, 8), 0);
  // Staged before DataInit because the delay is computed from the working set, which a staged
  // block reaches only when it is applied.
  const int16_t ref[2] = {-160, 0};
  ASSERT_EQ(Set(0x1005, ref, 4), 0);
  DataInit(16000);
  std::vector<uint8_t> b;
  // The expected delay is 10700, of which 10000 is the reference delay: 160 samples at 16 kHz last
  // 10 ms, counted in microseconds.
  ASSERT_EQ(Get(SONVYRE_PID_KPPS_DELAY, &b, 8), 0);
  // Delay: D[2] + 4 D[0] + 160 samples at 16 kHz.
  EXPECT_EQ(static_cast<uint32_t>(Rd32(b, 4)), 300u + 400u + 10000u);
  // Load: L[38], the two near filters and the high-band one (100 taps,
  // routing 3 with one far channel: k = 1), and the suppression chain L[4].
  const uint32_t filter = load[0] * 100 / 100 + load[1];
  // In numbers, one filter costs 1000 + 1010 = 2010, and the total is 1380 + 3 * 2010 + 1040 =
  // 8450.
  EXPECT_EQ(static_cast<uint32_t>(Rd32(b, 0)), load[38] + 3 * filter + load[4]);
}

}  // namespace
}  // namespace bs_test
