// The SpO2 operations of the board on the AFE4510 model: the channels the
// SpO2 readers take (by index for the nighttime pipeline, by LED and
// photodiode for the low-SpO2 and breathing-quality nanoapps) are lit by
// the red and infrared LEDs, and the ratio of ratios of the light read
// through a PPG client maps back, through the SpO2 engine's own
// calibration, to the wearer's SpO2.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "sim_devices/sim_afe4510.h"
#include "testing/ppg_sim_fixture.h"
#include "vek/sensors/afe/ppg_client.h"

// The wellness library's asserts (the image's runtime has its own).
extern "C" [[noreturn]] void __xrb_assert_func(const char* file, int line, const char* expression) {
  std::fprintf(stderr, "assert %s:%d %s\n", file, line, expression);
  std::abort();
}

namespace vek::device::palvine::afe {
namespace {

using sensors::afe::PpgClient;

struct Spo2Case {
  int op;
  double spo2_percent;
};

// The channel indices of the nighttime SpO2 pipeline in these operations
// (EDA variants one phase later, same indices).
constexpr size_t kNearIr = 0, kNearRed = 1, kFarIr = 2, kFarRed = 3, kQuadGreen = 4;

class Spo2SimTest : public testing::PpgSimFixture, public ::testing::WithParamInterface<Spo2Case> {
 protected:
  void SetUp() override {
    extra_ = "+/afe/0/ops\nforce_operation_id=" + std::to_string(GetParam().op) + "\n";
    SetUpPipeline(extra_.c_str());
    model_.SetSpo2Calibration(host::EngineSpo2Calibration);
    const double spo2 = GetParam().spo2_percent;
    model_.SetPhysiology([spo2](uint64_t) {
      host::Afe4510Model::Physiology body;
      body.heart_rate_bpm = 60.0;
      body.spo2_percent = spo2;
      body.perfusion_index = 0.02;
      return body;
    });
  }
  void TearDown() override {
    EndPpgClient(client_);
    TearDownPipeline();
  }
  void OnSamples(PpgClient::Iterator* it) {
    while (const vud::VudSampleEventNew* s = it->GetNext()) {
      if (!collecting_) continue;
      int32_t led[2] = {}, amb[2] = {};
      const size_t ids[2] = {kNearRed, kNearIr};
      bool ok = true;
      for (int k = 0; k < 2; ++k) {
        ok =
            ok &&
            client_.GetLedDataByChannelId(ids[k], s->values, s->count, led[k]) == vud::kErrNone &&
            client_.GetAmbientDataByChannelId(ids[k], s->values, s->count, amb[k]) == vud::kErrNone;
      }
      if (!ok) {
        ++failed_reads_;
        continue;
      }
      red_.push_back(led[0] - amb[0]);
      ir_.push_back(led[1] - amb[1]);
    }
  }

  std::string extra_;
  bool collecting_ = false;
  int failed_reads_ = 0;
  std::vector<double> red_, ir_;
  PpgClient client_{[this](PpgClient::Iterator* it) { OnSamples(it); }, nullptr, 0};
};

// Peak-to-peak over mean of each whole second (one beat at 60 bpm), so that
// a step of the closed loop's LED current spoils one window, not all.
std::vector<double> DepthPerBeat(const std::vector<double>& v, size_t per_beat) {
  std::vector<double> out;
  for (size_t i = 0; i + per_beat <= v.size(); i += per_beat) {
    const auto [lo, hi] = std::minmax_element(v.begin() + i, v.begin() + i + per_beat);
    double mean = 0;
    for (size_t k = i; k < i + per_beat; ++k) mean += v[k];
    mean /= static_cast<double>(per_beat);
    out.push_back(mean > 0 ? (*hi - *lo) / mean : 0);
  }
  return out;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

TEST_P(Spo2SimTest, TheRedAndInfraredLightGivesBackTheWearersSpo2) {
  const Spo2Case& c = GetParam();
  StartPpgClient(client_);
  Run(500);
  ASSERT_EQ(ppg_.ppg_config().op.id, c.op);

  // What the readers find: the nighttime pipeline's channels by index, the
  // low-SpO2 and breathing-quality nanoapps' red and infrared by LED (6 and
  // 10 on photodiode 2).
  struct Expected {
    size_t channel;
    uint8_t led_type, led_id, pd_mask;
  };
  for (const Expected& e :
       {Expected{kNearIr, 2, 10, 2}, Expected{kNearRed, 1, 6, 2}, Expected{kFarIr, 2, 10, 4},
        Expected{kFarRed, 1, 6, 4}, Expected{kQuadGreen, 0, 4, 15}}) {
    PpgClient::ChannelInfo info;
    ASSERT_EQ(client_.GetChannelInfo(e.channel, &info), vud::kErrNone);
    EXPECT_EQ(info.led_type, e.led_type) << "channel " << e.channel;
    EXPECT_EQ(info.led_id, e.led_id) << "channel " << e.channel;
    EXPECT_EQ(info.pd_mask, e.pd_mask) << "channel " << e.channel;
  }

  // The loop settles the LEDs first.
  Run(4000);
  collecting_ = true;
  constexpr uint32_t kSeconds = 12;
  Run(kSeconds * 1000);
  collecting_ = false;
  EXPECT_EQ(failed_reads_, 0);
  ASSERT_GE(red_.size(), kSeconds * 20u);
  const size_t per_beat = red_.size() / kSeconds;
  const std::vector<double> red = DepthPerBeat(red_, per_beat), ir = DepthPerBeat(ir_, per_beat);
  std::vector<double> ratios;
  for (size_t i = 0; i < red.size(); ++i) {
    if (ir[i] > 0) ratios.push_back(red[i] / ir[i]);
  }
  const double r = Median(ratios);
  double red_dc = 0, ir_dc = 0;
  for (size_t i = 0; i < red_.size(); ++i) {
    red_dc += red_[i];
    ir_dc += ir_[i];
  }
  ASSERT_GT(red_dc, 0);
  const double spo2 = host::EngineSpo2Calibration(r, ir_dc / red_dc);
  std::printf(
      "[ op %d ] SpO2 %.1f %%: ratio of ratios %.3f, engine's curve %.1f %% (error %+.1f)\n", c.op,
      c.spo2_percent, r, spo2, spo2 - c.spo2_percent);
  EXPECT_NEAR(spo2, c.spo2_percent, 1.5);
}

INSTANTIATE_TEST_SUITE_P(Operations, Spo2SimTest,
                         ::testing::Values(Spo2Case{101, 97.0}, Spo2Case{101, 85.0},
                                           Spo2Case{147, 97.0}, Spo2Case{147, 88.0}));

}  // namespace
}  // namespace vek::device::palvine::afe
