// The board's ECG on the chip model: in the mixed acquisition mode the
// samples come one ECG period apart at the requested rate, each with an
// AC lead amplitude read between batches; the ECG words follow the
// electrodes, and the lead detector reports their contact changes.

#include <algorithm>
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

using Kind = host::Afe4510Model::EcgEventKind;

struct LeadReport {
  uint64_t at_ms;
  float on;
};

// The lead detector on the model's electrodes, with the board's 50 ms wait.
class EcgLeadSimTest : public EcgSimTest {
 protected:
  std::vector<LeadReport> Reports(uint64_t t0) {
    std::vector<LeadReport> out;
    for (const auto& batch : TakeBatches(kLeadType)) {
      for (size_t i = 0; i < batch.timestamps.size(); ++i) {
        out.push_back({(batch.timestamps[i] - t0) / kMs, batch.values[i][0]});
      }
    }
    return out;
  }
};

TEST_F(EcgLeadSimTest, ContactChangesAreReportedAfterTheWaitAndSaturationCancelsIt) {
  const uint64_t t0 = vud::VudGetCurrentTimeNs();
  const uint64_t ms = kMs;
  model_.ScriptEcgEvents({
      {t0 + 1000 * ms, Kind::kLeadOff},
      {t0 + 1500 * ms, Kind::kLeadOn},
      // Off for 20 ms: shorter than the wait, nothing to report.
      {t0 + 2000 * ms, Kind::kLeadOff},
      {t0 + 2020 * ms, Kind::kLeadOn},
      // A saturation right after a contact loss drops the pending report;
      // the next status read sees the loss again.
      {t0 + 3000 * ms, Kind::kLeadOff},
      {t0 + 3010 * ms, Kind::kSaturation},
  });
  pw::log_host::ScopedCapture log;
  // The detector first: the running ECG locks the configuration, so a
  // detector started later is not armed until the next reconfiguration.
  const uint32_t lead = Start(lead_, 40, 0, 0x10002);
  const uint32_t ecg = Start(ecg_, 4, 0, 0x10001);
  Run(3600);
  const std::vector<LeadReport> reports = Reports(t0);
  Stop(lead_, lead, 0x10002);
  Stop(ecg_, ecg, 0x10001);

  // A report carries the time of the last status read before its wait
  // ended: the change itself, or a FIFO interrupt (every 40 ms) after it.
  ASSERT_EQ(reports.size(), 4u) << log.Text();
  // Contact at the start (the status is unknown after every resume).
  EXPECT_EQ(reports[0].on, 1.0f);
  EXPECT_LT(reports[0].at_ms, 200u);
  EXPECT_EQ(reports[1].on, 0.0f);
  EXPECT_GE(reports[1].at_ms, 1000u);
  EXPECT_LT(reports[1].at_ms, 1050u);
  EXPECT_EQ(reports[2].on, 1.0f);
  EXPECT_GE(reports[2].at_ms, 1500u);
  EXPECT_LT(reports[2].at_ms, 1550u);
  // Without the saturation the loss would be reported from before 3050.
  EXPECT_EQ(reports[3].on, 0.0f);
  EXPECT_GE(reports[3].at_ms, 3050u);
  EXPECT_LT(reports[3].at_ms, 3110u);
  EXPECT_TRUE(log.Contains("ECG saturation was set. Lead on: 0")) << log.Text();
}

TEST_F(EcgLeadSimTest, EcgWordsFollowTheElectrodes) {
  const uint64_t t0 = vud::VudGetCurrentTimeNs();
  model_.ScriptEcgEvents({{t0 + 1000 * kMs, Kind::kLeadOff}, {t0 + 1500 * kMs, Kind::kSaturation}});
  const uint32_t ecg = Start(ecg_, 4, 0, 0x10001);
  Run(1800);
  float on_max = 0, on_min = 0, off_min = 1e9f, saturated = 0, amplitude_on = 0, amplitude_off = 0;
  for (const auto& batch : TakeBatches(kEcgType)) {
    for (size_t i = 0; i < batch.timestamps.size(); ++i) {
      const uint64_t at = (batch.timestamps[i] - t0) / kMs;
      const auto& v = batch.values[i];
      if (at > 200 && at < 1000) {
        on_max = std::max(on_max, v[0]);
        on_min = std::min(on_min, v[0]);
        amplitude_on = v[3];
      } else if (at > 1100 && at < 1500) {
        off_min = std::min(off_min, v[0]);
        amplitude_off = v[3];
      } else if (at > 1520 && at < 1680) {
        saturated = v[0];
      }
    }
  }
  Stop(ecg_, ecg, 0x10001);
  // R waves about 40000 codes high, S and Q below the baseline.
  EXPECT_GT(on_max, 30000.0f);
  EXPECT_LT(on_min, -4000.0f);
  EXPECT_GT(off_min, 2900000.0f);
  EXPECT_GT(saturated, 4194000.0f);
  EXPECT_EQ(amplitude_on, 1200.0f);
  EXPECT_EQ(amplitude_off, 90000.0f);
}

}  // namespace
}  // namespace vek::device::palvine::afe
