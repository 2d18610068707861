// Skin contact on the chip model: taken off the wrist, the LED readings fall
// to the room's light with no pulse on them, and come back when it is worn
// again; a pulse that stops leaves the worn level without its beat; contact
// scripts are read strictly.

#include <cmath>
#include <sstream>
#include <vector>

#include "gtest/gtest.h"
#include "testing/ppg_sim_fixture.h"

namespace vek::device::palvine::afe {
namespace {

using sensors::afe::ti::PpgSensor;

class ContactSimTest : public testing::PpgSimFixture {
 protected:
  void SetUp() override { SetUpPipeline("+/afe/0/ops\nforce_operation_id=100\n"); }
  void TearDown() override { TearDownPipeline(); }

  // Mean of the first channel's LED value (FIFO id 2) over the batches
  // since the last call, and the amplitude of its 1.2 Hz pulse (25 Hz
  // samples, a straight line through them taken away first: the closed
  // loop moves the LED current while the level changes).
  struct Level {
    double mean = 0, pulse = 0;
    size_t n = 0;
  };
  Level TakeLevel() {
    std::vector<double> v;
    for (const auto& batch : TakeBatches(PpgSensor::kFrameworkType)) {
      for (const auto& values : batch.values) v.push_back(values[2]);
    }
    Level l;
    l.n = v.size();
    if (v.size() < 2) return l;
    const double n = static_cast<double>(v.size());
    double st = 0, sv = 0, stt = 0, stv = 0;
    for (size_t i = 0; i < v.size(); ++i) {
      const double t = static_cast<double>(i);
      st += t;
      sv += v[i];
      stt += t * t;
      stv += t * v[i];
    }
    const double slope = (n * stv - st * sv) / (n * stt - st * st);
    const double offset = (sv - slope * st) / n;
    double c = 0, s = 0;
    for (size_t i = 0; i < v.size(); ++i) {
      const double t = static_cast<double>(i);
      const double r = v[i] - (offset + slope * t);
      c += r * std::cos(2 * 3.14159265358979323846 * 1.2 * t / 25.0);
      s += r * std::sin(2 * 3.14159265358979323846 * 1.2 * t / 25.0);
    }
    l.mean = sv / n;
    l.pulse = 2 * std::hypot(c, s) / n;
    return l;
  }
};

TEST_F(ContactSimTest, OffTheWristReadsTheRoomWithoutAPulse) {
  Subscribe(ppg_, 40, 200, 0x10001);
  ASSERT_TRUE(device_->timing_engine_running());
  const uint64_t now = vud::VudGetCurrentTimeNs();
  model_.ScriptContact({{now + 4000 * kMs, false}, {now + 8000 * kMs, true}});
  Run(1000);  // the loop settles
  (void)TakeLevel();
  Run(2500);
  const Level worn = TakeLevel();
  Run(500);
  Run(1000);  // taken off at 4 s
  (void)TakeLevel();
  Run(2500);
  const Level removed = TakeLevel();
  Run(4500);  // worn again at 8 s
  const Level again = TakeLevel();
  ASSERT_GT(worn.n, 50u);
  ASSERT_GT(removed.n, 50u);
  EXPECT_GT(worn.mean, 10 * removed.mean);
  EXPECT_GT(worn.pulse, 0.005 * worn.mean);     // the pulse
  EXPECT_LT(removed.pulse, 0.001 * worn.mean);  // none in air
  EXPECT_GT(again.mean, 10 * removed.mean);
  EXPECT_TRUE(model_.OnSkinAt(now));
  EXPECT_FALSE(model_.OnSkinAt(now + 4000 * kMs));
  EXPECT_TRUE(model_.OnSkinAt(now + 8000 * kMs));
}

TEST_F(ContactSimTest, AStoppedPulseLeavesTheWornLevelSteady) {
  Subscribe(ppg_, 40, 200, 0x10001);
  ASSERT_TRUE(device_->timing_engine_running());
  const uint64_t now = vud::VudGetCurrentTimeNs();
  model_.ScriptContact({{now + 4000 * kMs, true, false}});
  Run(1000);  // the loop settles
  (void)TakeLevel();
  Run(2500);
  const Level pulsing = TakeLevel();
  Run(1500);  // the pulse stops at 4 s
  (void)TakeLevel();
  Run(2500);
  const Level stopped = TakeLevel();
  ASSERT_GT(pulsing.n, 50u);
  ASSERT_GT(stopped.n, 50u);
  EXPECT_TRUE(model_.OnSkinAt(now + 5000 * kMs));
  EXPECT_FALSE(model_.HasPulseAt(now + 5000 * kMs));
  EXPECT_GT(stopped.mean, 0.5 * pulsing.mean);  // still worn
  EXPECT_GT(pulsing.pulse, 0.005 * pulsing.mean);
  EXPECT_LT(stopped.pulse, 0.001 * pulsing.mean);
}

TEST(ContactScriptTest, ParsesChangesAndRefusesAnythingElse) {
  constexpr uint64_t kStart = 5'000'000'000;
  std::istringstream good("# worn, removed, worn\n0 on\n\n30 off\n50.5 on # again\n");
  const auto events = host::Afe4510Model::ParseContactScript(good, kStart);
  ASSERT_TRUE(events.has_value());
  ASSERT_EQ(events->size(), 3u);
  EXPECT_EQ((*events)[1].at_ns, kStart + 30'000'000'000);
  EXPECT_FALSE((*events)[1].on_skin);
  EXPECT_EQ((*events)[2].at_ns, kStart + 50'500'000'000);
  EXPECT_TRUE((*events)[2].on_skin);
  // A pulse that stops on the wrist: still worn, no pulse from then on.
  std::istringstream stops("0 on\n20 nopulse\n");
  const auto stopping = host::Afe4510Model::ParseContactScript(stops, kStart);
  ASSERT_TRUE(stopping.has_value());
  ASSERT_EQ(stopping->size(), 2u);
  EXPECT_TRUE((*stopping)[0].pulse);
  EXPECT_TRUE((*stopping)[1].on_skin);
  EXPECT_FALSE((*stopping)[1].pulse);
  for (const char* bad :
       {"1 maybe\n", "on\n", "2 off\n1 on\n", "-1 on\n", "1 on extra\n", "nan on\n", "1e9 on\n"}) {
    std::istringstream in(bad);
    EXPECT_FALSE(host::Afe4510Model::ParseContactScript(in, kStart).has_value()) << bad;
  }
}

TEST(BeatScriptTest, IntervalsBecomeBeatTimesAndThePulseDipsOnThem) {
  constexpr uint64_t kStart = 2'000'000'000;
  std::istringstream good("# rr ms\n600 610\n\n590 # last\n");
  const auto beats = host::Afe4510Model::ParseBeatScript(good, kStart);
  ASSERT_TRUE(beats.has_value());
  ASSERT_EQ(beats->size(), 3u);
  EXPECT_EQ((*beats)[0], kStart + 600'000'000);
  EXPECT_EQ((*beats)[2], kStart + 1'800'000'000);
  for (const char* bad : {"600 x\n", "249\n", "3001\n", "600ms\n", "-600\n"}) {
    std::istringstream in(bad);
    EXPECT_FALSE(host::Afe4510Model::ParseBeatScript(in, kStart).has_value()) << bad;
  }

  host::Afe4510Model model;
  model.ScriptBeats(*beats);
  // Lowest at each beat, back up half-way between beats, the sine outside.
  for (uint64_t beat : *beats) {
    EXPECT_NEAR(model.PulseAt(beat), -1.0, 1e-9);
    EXPECT_LT(model.PulseAt(beat), model.PulseAt(beat + 40'000'000));
    EXPECT_LT(model.PulseAt(beat), model.PulseAt(beat - 40'000'000));
  }
  EXPECT_GT(model.PulseAt((*beats)[0] + 300'000'000), 0.5);
  const double hz = host::Afe4510Model::Optics{}.pulse_hz;
  EXPECT_NEAR(model.PulseAt(kStart + 60'000'000'000),
              std::sin(2 * 3.14159265358979323846 * hz * 62.0), 1e-9);
}

}  // namespace
}  // namespace vek::device::palvine::afe
