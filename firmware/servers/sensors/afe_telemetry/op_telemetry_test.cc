/*
 * Drives the telemetry classes with hand-made times and operation switches instead of a real PPG
 * stream, so that each expected count can be worked out from the calls. Most cases go through
 * `TelemetryManager`, which opens rows on configuration changes and adds the time between batches
 * to the current one. The last case calls the manager's `OpExecGenerator` directly, since it
 * counts by device and by day. Times are in nanoseconds, and the rows hold them cut down to
 * seconds or milliseconds.
 */
#include "vek/sensors/afe/ti/telemetry/op_telemetry.h"

#include <vector>

#include "gtest/gtest.h"
#include "vud/testing/vud_test_env.h"

namespace vek::sensors::afe::ti::telemetry {
namespace {

constexpr uint64_t kS = 1'000'000'000;

class TelemetryTest : public vud::testing::VudTestEnv {
 protected:
  void SetUp() override {
    VudTestEnv::SetUp();
    // The statistics manager may still be initialised from an earlier test, as `TearDown` does not
    // undo it.
    if (!vud::VudStatMgr::IsInitialized()) {
      ASSERT_EQ(vud::VudStatMgr::Init(), vud::kErrNone);
    }
    ASSERT_EQ(manager_.index_table().Init(), vud::kErrNone);
  }
  void TearDown() override {
    manager_.generator().Deinit();
    VudTestEnv::TearDown();
  }
  uint32_t Rows() { return manager_.index_table().table()->GetRowCount(); }
  const OpIndexTable::Columns& Current() { return *manager_.index_table().current(); }

  TelemetryManager manager_;
};

TEST_F(TelemetryTest, NewRowOnlyForAnotherOperationOrMask) {
  manager_.OnPpgConfig(7, 0x3, 10 * kS);
  manager_.OnPpgConfig(7, 0x3, 11 * kS);
  EXPECT_EQ(Rows(), 1u);
  manager_.OnPpgConfig(7, 0x7, 12 * kS);
  EXPECT_EQ(Rows(), 2u);
  EXPECT_EQ(Current().channel_mask, 0x7u);
  EXPECT_EQ(Current().start_uptime_sec, 12u);
  // Without an operation the telemetry stops; the same one then starts a row.
  manager_.OnPpgConfig(std::nullopt, 0, 13 * kS);
  EXPECT_FALSE(manager_.active());
  manager_.OnPpgConfig(7, 0x7, 14 * kS);
  EXPECT_EQ(Rows(), 3u);
}

TEST_F(TelemetryTest, GapsOfASecondOrMoreAreNotCounted) {
  manager_.OnPpgConfig(7, 0x3, 0);
  manager_.AccumulateDuration(100 * kS);  // first batch: a long gap, a new row
  EXPECT_EQ(Rows(), 2u);
  EXPECT_EQ(Current().duration_ms, 0u);
  manager_.AccumulateDuration(101 * kS);  // exactly 1 s: neither counted nor a new row
  EXPECT_EQ(Rows(), 2u);
  EXPECT_EQ(Current().duration_ms, 0u);
  manager_.AccumulateDuration(102 * kS - 1);  // 999,999,999 ns
  EXPECT_EQ(Current().duration_ms, 999u);
  EXPECT_EQ(Rows(), 2u);
}

TEST_F(TelemetryTest, EachIntervalIsTruncatedToMilliseconds) {
  manager_.OnPpgConfig(7, 0x3, 0);
  uint64_t t = 5 * kS;
  manager_.AccumulateDuration(t);
  // Each step of 1,999,999 ns adds 1 ms, so 1000 steps give 1000 ms. Summing nanoseconds first
  // would give 1999 ms.
  for (int i = 0; i < 1000; ++i) manager_.AccumulateDuration(t += 1'999'999);
  EXPECT_EQ(Current().duration_ms, 1000u);
}

TEST_F(TelemetryTest, LongRowsAreClosedAfterAnHour) {
  manager_.OnPpgConfig(7, 0x3, 0);
  uint64_t t = 0;
  // The half-second steps that follow stay below `kMaxGapNs`, so only the age of the row can open
  // the second one.
  manager_.AccumulateDuration(t);
  while (t <= 3600 * kS) manager_.AccumulateDuration(t += kS / 2);
  EXPECT_EQ(Rows(), 2u);
  EXPECT_EQ(Current().op_id, 7u);
  EXPECT_EQ(Current().start_uptime_sec, 3600u);
}

TEST_F(TelemetryTest, NinthRowReusesTheOldestSlot) {
  // Operations 0 to 8 each open a row. The ninth, with index 8, replaces index 0, so the oldest
  // row left has index 1.
  for (uint16_t i = 0; i < 9; ++i) manager_.OnPpgConfig(i, 1, i * kS);
  EXPECT_EQ(Rows(), 8u);
  EXPECT_EQ(Current().index, 8u);
  EXPECT_EQ(manager_.row_counter(), 9u);
  refcount::reffed_ptr<vud::VudStatRow> first;
  ASSERT_EQ(manager_.index_table().table()->GetRow(0, &first), vud::kErrNone);
  EXPECT_EQ(static_cast<const OpIndexTable::Columns*>(first->data())->index, 1u);
}

TEST_F(TelemetryTest, ExecutionsAndDailyData) {
  OpExecGenerator& gen = manager_.generator();
  refcount::reffed_ptr<vud::VudThreadWorker> worker = NewWorker("algo");
  // The front end has not created its events here: the table and timer stay.
  EXPECT_EQ(gen.Init(worker.get()), vud::kErrInvalidArg);
  // Mask 0x3 is entered twice (first and fourth call) and 0x7 once. Daily data ignores the mask,
  // so operation 5 totals 3.
  gen.OnOpSwitch({0, 5, 0x3});
  gen.OnOpSwitch({0, 5, 0x3});  // the same context counts nothing
  gen.OnOpSwitch({0, 5, 0x7});
  gen.OnOpSwitch({0, 5, 0x3});
  gen.OnOpSwitch({2, 5, 0x3});  // no such device
  ASSERT_NE(gen.FindRow(0, 5, 0x3), nullptr);
  EXPECT_EQ(gen.FindRow(0, 5, 0x3)->exec_count, 2u);
  EXPECT_EQ(gen.FindRow(0, 5, 0x7)->exec_count, 1u);
  gen.OnOpSwitch({1, 6, 0x1});
  gen.AccumulateDuration(3 * kS);
  EXPECT_EQ(gen.FindRow(0, 5, 0x3)->duration_sec, 3u);
  EXPECT_EQ(gen.total_ns(), 6 * kS);  // both devices run an operation
  EXPECT_EQ(gen.FindDaily(5)->exec_count, 3u);
  // Device 1 now runs nothing, so the next second counts for device 0 alone: 6 s + 1 s = 7 s.
  gen.OnOpSwitch({1, std::nullopt, 0});
  gen.AccumulateDuration(kS);
  EXPECT_EQ(gen.total_ns(), 7 * kS);
  gen.UploadAndResetTelemetry();
  EXPECT_EQ(gen.total_ns(), 0u);
  EXPECT_EQ(gen.FindDaily(5), nullptr);
  EXPECT_EQ(gen.FindRow(0, 5, 0x3)->exec_count, 2u);  // rows stay
  worker = nullptr;
}

}  // namespace
}  // namespace vek::sensors::afe::ti::telemetry
