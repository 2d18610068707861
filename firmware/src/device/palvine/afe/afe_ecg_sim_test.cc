// The board's ECG on the chip model: in the mixed acquisition mode the
// samples come one ECG period apart at the requested rate, each with an
// AC lead amplitude read between batches.

#include <vector>

#include "gtest/gtest.h"
#include "pw_log/host_sink.h"
#include "testing/ecg_sim_fixture.h"

namespace vek::device::palvine::afe {
namespace {

class EcgSimTest : public testing::EcgSimFixture {
 protected:
  void SetUp() override { SetUpEcg(); }
  void TearDown() override { TearDownEcg(); }
};

TEST_F(EcgSimTest, SamplesArriveOneEcgPeriodApartAtTheRequestedRate) {
  const uint32_t id = Start(ecg_, 4, 0, 0x10001);
  ASSERT_TRUE(device_->timing_engine_running());
  // The start: the first interrupt is skipped and the first batch is
  // stamped back from the next one, so the first two batches settle.
  Run(1000);
  (void)TakeBatches(kEcgType);
  pw::log_host::ScopedCapture log;
  Run(3000);
  std::vector<uint64_t> times;
  std::vector<float> indices;
  for (const auto& batch : TakeBatches(kEcgType)) {
    ASSERT_EQ(batch.dims, 5u);
    for (size_t i = 0; i < batch.timestamps.size(); ++i) {
      times.push_back(batch.timestamps[i]);
      indices.push_back(batch.values[i][2]);
    }
  }
  Stop(ecg_, id, 0x10001);
  // 3 s at 250 Hz in batches of ten (40 ms).
  ASSERT_GE(times.size(), 740u);
  ASSERT_LE(times.size(), 760u);
  for (size_t i = 1; i < times.size(); ++i) {
    ASSERT_EQ(times[i] - times[i - 1], 4000000u) << "sample " << i;
    ASSERT_EQ(indices[i], indices[i - 1] + 1.0f) << "sample " << i;
  }
  EXPECT_FALSE(log.Contains("Low sample rate")) << log.Text();
  EXPECT_FALSE(log.Contains("High sample rate")) << log.Text();
  EXPECT_FALSE(log.Contains("Overreading amplitude")) << log.Text();
  EXPECT_FALSE(log.Contains("Getting too many ECG samples")) << log.Text();
  EXPECT_FALSE(log.Contains("Overflow detected")) << log.Text();
}

}  // namespace
}  // namespace vek::device::palvine::afe
