/*
 * Exercises the simulated TEE through the C calls a trusted application makes, with the host-side
 * functions of xtee:: preparing settings, forced failures and the log sink. That state and the
 * virtual clock belong to the whole process, so the fixture resets the TEE before and after each
 * test and the clock before it. The tests can therefore count on an uptime of 0 and no live
 * allocations at their start.
 */
#include "xtee/xtee.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "hostsim/clock.h"

namespace {

class XteeTest : public testing::Test {
 protected:
  void SetUp() override {
    xtee::Reset();
    hostsim::VirtualClock::Get().Reset();
  }
  void TearDown() override { xtee::Reset(); }
};

// Looks a setting up by its name with the terminator counted, and returns the record's third word,
// which holds the value. Check the status first: the number alone cannot tell a missing setting
// from a zero.
uint32_t Read(const char* name, int32_t* status) {
  uint32_t record[3] = {};
  size_t len = 0;
  *status = xtee_cfg_getpropval(name, std::strlen(name) + 1, 0, record, sizeof(record), &len);
  return record[2];
}

TEST_F(XteeTest, SettingsFileFeedsTheStore) {
  std::string path = testing::TempDir() + "/xtee_settings.txt";
  FILE* f = std::fopen(path.c_str(), "w");
  ASSERT_NE(f, nullptr);
  std::fputs("# eSE\nOEM_ese_timers 0x132658\n\nOEM_ese_spi_ifsc 254  # bytes\n", f);
  std::fclose(f);
  ASSERT_TRUE(xtee::LoadSettingsFile(path.c_str()));
  int32_t status = -1;
  EXPECT_EQ(Read("OEM_ese_timers", &status), 0x132658u);
  EXPECT_EQ(status, XTEE_SUCCESS);
  EXPECT_EQ(Read("OEM_ese_spi_ifsc", &status), 254u);
  Read("OEM_ese_spi_ifsd", &status);
  EXPECT_EQ(status, XTEE_ERROR_NOT_FOUND);
  // A name length that leaves out the terminator is refused.
  uint32_t record[3];
  size_t len = 0;
  // The name has 14 letters, so 14 leaves the terminator out where Read would pass 15.
  EXPECT_EQ(xtee_cfg_getpropval("OEM_ese_timers", 14, 0, record, sizeof(record), &len),
            XTEE_ERROR_INVALID);

  // In turn: no value, a negative one, stray letters after the digits, a second value, and 2^32,
  // one more than 32 bits hold.
  for (const char* bad : {"OEM_ese_timers\n", "OEM_ese_timers -1\n", "OEM_ese_timers 0x1zz\n",
                          "OEM_ese_timers 1 2\n", "OEM_ese_timers 4294967296\n"}) {
    f = std::fopen(path.c_str(), "w");
    std::fputs(bad, f);
    std::fclose(f);
    EXPECT_FALSE(xtee::LoadSettingsFile(path.c_str())) << bad;
  }
  // The refused files, one of which offered 1 for this name, left the earlier value in place.
  EXPECT_EQ(Read("OEM_ese_timers", &status), 0x132658u);
}

TEST_F(XteeTest, BusyWaitMovesTheVirtualClock) {
  EXPECT_EQ(xtee_uptime_ms(), 0u);
  xtee_busywait_us(1624000);
  EXPECT_EQ(xtee_uptime_ms(), 1624u);
  // Short waits add up rather than vanish below one tick.
  for (int i = 0; i < 1000; ++i) xtee_busywait_us(10);
  // 1000 waits of 10 us make 10 ms, and 1624 + 10 = 1634.
  EXPECT_EQ(xtee_uptime_ms(), 1634u);
}

TEST_F(XteeTest, ForcedOutOfMemory) {
  xtee::FailAllocationsAfter(1);
  void* first = xtee_malloc(16);
  EXPECT_NE(first, nullptr);
  EXPECT_EQ(xtee_malloc(16), nullptr);
  xtee::FailAllocationsAfter(-1);
  void* again = xtee_malloc(16);
  EXPECT_NE(again, nullptr);
  // The refused allocation is not counted, only the two that returned memory.
  EXPECT_EQ(xtee::LiveAllocations(), 2u);
  xtee_free(first);
  xtee_free(again);
  EXPECT_EQ(xtee::LiveAllocations(), 0u);
}

TEST_F(XteeTest, TraceLinesFollowTheMask) {
  std::string seen;
  xtee::SetLogSink(
      [](uint32_t level, const char* line, void* user) {
        *static_cast<std::string*>(user) += std::to_string(level) + line + ";";
      },
      &seen);
  xtee_log(XTEE_LOG_TRACE, "+%s ", "hidden");
  xtee_log(XTEE_LOG_ERROR, " %s failed", "shown");
  xtee_log_set_mask(1);
  xtee_log(XTEE_LOG_TRACE, "+%s ", "traced");
  // The first trace is missing because the mask was not yet set. Blanks at either end of a line
  // are kept.
  EXPECT_EQ(seen, "8 shown failed;1+traced ;");
}

TEST_F(XteeTest, Sha256) {
  XteeHashCtx* ctx = nullptr;
  ASSERT_EQ(xtee_SW_Hash_Init(&ctx, XTEE_HASH_SHA256), XTEE_SUCCESS);
  ASSERT_EQ(xtee_SW_Hash_Update(ctx, "abc", 3), XTEE_SUCCESS);
  uint8_t digest[32];
  ASSERT_EQ(xtee_SW_Hash_Final(ctx, digest, sizeof(digest)), XTEE_SUCCESS);
  EXPECT_EQ(xtee_SW_Hash_deinit(ctx), XTEE_SUCCESS);
  // First and last byte of the well-known SHA-256 digest of "abc".
  EXPECT_EQ(digest[0], 0xBA);
  EXPECT_EQ(digest[31], 0xAD);
  EXPECT_EQ(xtee_SW_Hash_Init(&ctx, 2), XTEE_ERROR_INVALID);
}

}  // namespace
