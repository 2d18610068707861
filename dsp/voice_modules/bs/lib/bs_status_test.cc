// Status and monitor records, read through the library's get_param.
#include "bs_status.h"

#include "bs_test_fixture.h"

namespace bs_test {
namespace {

bool AllZero(const std::vector<uint8_t>& b, uint32_t from, uint32_t to) {
  for (uint32_t i = from; i < to; ++i) {
    if (b[i] != 0) return false;
  }
  return true;
}

// Without a data memory no record is read; the mute record before mute
// detection is twelve zero bytes; a buffer one byte short is refused.
TEST_F(BsLib, StatusRecordsSizesAndRefusals) {
  std::vector<uint8_t> b;
  EXPECT_EQ(Get(0x1012, &b, 12), 1);
  DataInit(16000);
  uint32_t actual = 0;
  ASSERT_EQ(Get(0x1012, &b, 12, &actual), 0);
  EXPECT_EQ(actual, 12u);
  EXPECT_TRUE(AllZero(b, 0, 12));
  struct Case {
    uint32_t id, size;
  } cases[] = {{0x1011, 640}, {0x1012, 12},  {0x1014, 52},
               {8, 980},      {0xEEEE, 644}, {12, 4 + 2 * 257}};
  for (const Case& c : cases) {
    EXPECT_EQ(Get(c.id, &b, c.size - 1), 3) << c.id;
    EXPECT_EQ(b[0], 0xCC) << c.id;  // nothing written
    ASSERT_EQ(Get(c.id, &b, c.size + 4, &actual), 0) << c.id;
    EXPECT_EQ(actual, c.size) << c.id;
    EXPECT_EQ(b[c.size], 0xCC) << c.id;
  }
  EXPECT_EQ(Get(12, &b, 4 + 2 * 257), 0);
  EXPECT_EQ(Rd16(b, 0), 257);
  EXPECT_EQ(GetWord(SONVYRE_PID_RTM_SIZE_EXTRA), 4u + 2u * 257u);
}

// The frame monitor after set-up: the direction record's primary (sector 1)
// and secondary (the last disabled sector) and its idle level, no byte map
// yet, and no calibration value without the calibration record.
TEST_F(BsLib, FrameMonitorAfterSetUp) {
  SetFlags(812u | BS_F_MM);
  DataInit(16000);
  std::vector<uint8_t> b;
  ASSERT_EQ(Get(8, &b, 980), 0);
  EXPECT_EQ(Rd16(b, 74), 1);
  EXPECT_EQ(Rd16(b, 76), 3);
  EXPECT_EQ(Rd32(b, 28), bs_cfg_rd32(lib()->f.cfg, 14608));
  EXPECT_NE(Rd32(b, 28), 0);
  EXPECT_TRUE(AllZero(b, 620, 980));
  EXPECT_EQ(Rd16(b, 616), 0);
}

// The debug map says which states the layout made and where they lie: the
// direction record but, without echo cancellation, no time-domain canceller.
TEST_F(BsLib, DebugMapNamesTheStates) {
  SetFlags((812u | BS_F_MM) & ~BS_F_LEC);
  DataInit(16000);
  std::vector<uint8_t> b;
  ASSERT_EQ(Get(0xEEEE, &b, 644), 0);
  const bs_data_fixed_t* fx = bs_data_fixed(base_);
  ASSERT_NE(fx->doa, nullptr);
  ASSERT_EQ(fx->lec_td, nullptr);
  EXPECT_EQ(b[BS_DEBUG_DOA], 1);
  EXPECT_EQ(static_cast<uint32_t>(Rd32(b, BS_DEBUG_STATES + 4 * BS_DEBUG_DOA)),
            static_cast<uint32_t>(reinterpret_cast<uintptr_t>(fx->doa)));
  EXPECT_EQ(b[BS_DEBUG_LEC_TD], 0);
  EXPECT_EQ(Rd32(b, BS_DEBUG_STATES + 4 * BS_DEBUG_LEC_TD), 0);
  EXPECT_EQ(Rd16(b, BS_DEBUG_VALUES + 8), 2);  // the rate factor
}

}  // namespace
}  // namespace bs_test
