#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "wellness/hr_sync.h"

namespace {

std::vector<std::string> g_log;
void Capture(const char* line) { g_log.emplace_back(line); }

class HrSyncTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_log.clear();
    dev_SetLogSink(Capture);
    dev_Reset();
    for (int i = 0; i < ALGO_PPG_CHANNELS; ++i) setting_.enabled[i] = 1;
    for (int i = 0; i < ALGO_PPG_CHANNELS; ++i) setting_.channel[i] = {100u + i, 2, 3};
  }
  void TearDown() override { dev_SetLogSink(nullptr); }

  // n PPG samples at 25 Hz, the last at last_ms; P0 - P1 = base + i.
  int Ppg(uint64_t last_ms, uint32_t n, uint32_t base = 1000) {
    std::vector<algo_ppg_sample_t> s(n);
    for (uint32_t i = 0; i < n; ++i) {
      s[i].word = ALGO_SAMPLE_WORD(last_ms - 40 * (n - 1 - i), 0);
      s[i].p[0] = static_cast<int32_t>(base + i + 50);
      s[i].p[1] = 50;
      s[i].p[2] = 7000;
      s[i].p[3] = 8000;
      s[i].p[4] = 6000;
    }
    const uint8_t changed[ALGO_PPG_CHANNELS] = {};
    return hrm_queue_ppg(s.data(), n, &setting_, changed);
  }
  // n accelerometer samples at 100 Hz, the last at last_ms; x = its time.
  int Accel(uint64_t last_ms, uint32_t n) {
    std::vector<algo_accel_sample_t> s(n);
    for (uint32_t i = 0; i < n; ++i) {
      const uint64_t t = last_ms - 10 * (n - 1 - i);
      s[i].word = ALGO_SAMPLE_WORD(t, 0);
      s[i].x = static_cast<int16_t>(t % 30000);
      s[i].y = 1;
      s[i].z = 2;
    }
    return hrm_queue_acceleration(s.data(), n, 10000);
  }
  uint8_t AccelCount() const {
    const hrm_sync_t* s = dev_GetSyncState();
    return s->buffers[s->accel_write].accel_count;
  }
  bool Logged(const std::string& text) const {
    for (const auto& l : g_log) {
      if (l == text) return true;
    }
    return false;
  }
  algo_measurement_setting_t setting_{};
};

TEST_F(HrSyncTest, FirstPpgBatchOnlyPrimesTheTimeline) {
  EXPECT_EQ(Ppg(1000, 5), 0);
  EXPECT_TRUE(Logged("Received PPG with no Accel, next ts 1040, num_samples 5"));
  EXPECT_EQ(dev_GetSyncState()->next_expected_ms, 1040u);
  EXPECT_EQ(dev_GetSyncState()->ppg_index, 0);
  EXPECT_EQ(Ppg(1000, 26), -22);
}

TEST_F(HrSyncTest, AccelBatchOf240MsGivesSixOrSevenSlots) {
  // The grid's phase against the batch decides between 6 and 7 slots: 7
  // when the slot at 1040 lies at (or up to 6 ms before) the batch's first
  // sample and the one at 1280 within half a period after its last.
  struct {
    uint64_t batch_end;
    uint8_t slots;
  } cases[] = {{1240, 6}, {1260, 6}, {1275, 7}, {1280, 7}, {1285, 7}};
  for (const auto& c : cases) {
    dev_Reset();
    Ppg(1000, 5);
    ASSERT_EQ(Accel(c.batch_end, 25), 0);
    EXPECT_EQ(AccelCount(), c.slots) << "batch ending at " << c.batch_end;
  }
}

TEST_F(HrSyncTest, SlotsTakeTheNearestSample) {
  Ppg(1000, 5);
  ASSERT_EQ(Accel(1243, 25), 0);  // samples at 1003 .. 1243
  const hrm_sync_t* s = dev_GetSyncState();
  // Slots 1040, 1080, ... take the samples at 1043, 1083, ... (3 ms away).
  EXPECT_EQ(s->buffers[0].accel[1][0], 1043);
  EXPECT_EQ(s->buffers[0].accel[1][1], 1083);
  EXPECT_EQ(s->buffers[0].accel_ms, 1240u);
}

TEST_F(HrSyncTest, PpgSevenMsOffTheGridResetsSixIsCorrected) {
  struct {
    int64_t skew;
    bool lost;
  } cases[] = {{6, false}, {7, true}, {-6, false}, {-7, true}};
  for (const auto& c : cases) {
    g_log.clear();
    dev_Reset();
    Ppg(1000, 5);
    // 25 slots 1040 .. 2000 fill the first buffer's accelerometer side.
    ASSERT_EQ(Accel(1290, 30), 0);
    ASSERT_EQ(Accel(1590, 30), 0);
    ASSERT_EQ(Accel(1890, 30), 0);
    ASSERT_EQ(Accel(2010, 12), 0);
    ASSERT_EQ(dev_GetSyncState()->buffers[0].accel_count, 25);
    const uint64_t before = dev_GetSyncState()->next_expected_ms;
    EXPECT_EQ(Ppg(static_cast<uint64_t>(2000 + c.skew), 25), 0);
    EXPECT_EQ(Logged("SYNC RESET: LOST SYNC"), c.lost) << c.skew;
    if (!c.lost) {
      EXPECT_EQ(dev_GetSyncState()->next_expected_ms, before + c.skew) << c.skew;
      hrm_window_t w;
      ASSERT_EQ(dev_GetSyncData(&w), 0);
      EXPECT_EQ(w.start_ms, 2000u + c.skew - 960);
      EXPECT_EQ(w.x[0], 1040);
      EXPECT_EQ(w.signal[0]->values[24], 1024u);
      dev_FreeSyncData();
      EXPECT_EQ(dev_GetSyncData(&w), -61);
    } else {
      EXPECT_EQ(dev_GetSyncState()->next_expected_ms, 2000u + c.skew + 40);
    }
  }
}

TEST_F(HrSyncTest, OnlyChannelsZeroAndOneGiveSignalA) {
  for (int i = 2; i < ALGO_PPG_CHANNELS; ++i) setting_.enabled[i] = 0;
  Ppg(1000, 5);
  ASSERT_EQ(Accel(1290, 30), 0);
  ASSERT_EQ(Accel(1590, 30), 0);
  ASSERT_EQ(Accel(1890, 30), 0);
  ASSERT_EQ(Accel(2010, 12), 0);
  ASSERT_EQ(Ppg(2000, 25), 0);
  hrm_window_t w;
  ASSERT_EQ(dev_GetSyncData(&w), 0);
  EXPECT_EQ(w.valid, 1);
  EXPECT_EQ(w.signal[0]->drive, 100u);
  for (int k = 1; k < 3; ++k) {
    EXPECT_EQ(w.signal[k]->values[3], 0u);
    EXPECT_EQ(w.signal[k]->drive, 0u);
    EXPECT_EQ(w.signal[k]->drive_a, 0);
    EXPECT_EQ(w.signal[k]->drive_b, 1);
  }
}

TEST_F(HrSyncTest, UnreadBuffersOverflowAndGapsCloseTheWindow) {
  Ppg(1000, 5);
  // A gap: the next batch starts a second after the expected slot.
  ASSERT_EQ(Accel(2290, 25), 0);
  EXPECT_EQ(dev_GetSyncState()->buffers[0].accel_closed, 1);
  ASSERT_EQ(Ppg(2000, 25), 0);
  hrm_window_t w;
  EXPECT_EQ(dev_GetSyncData(&w), -61);
  EXPECT_EQ(g_log.back(), "Discarded read buffer hrm 2000 accel 1000");
  // Three seconds of PPG with nobody reading wrap the ring.
  dev_Reset();
  g_log.clear();
  Ppg(1000, 5);
  EXPECT_EQ(Ppg(2000, 25), 0);
  EXPECT_EQ(Ppg(3000, 25), 0);
  EXPECT_EQ(Ppg(4000, 25), -61);
  EXPECT_TRUE(Logged("SYNC RESET: CONTINUED OVERFLOW"));
}

}  // namespace
