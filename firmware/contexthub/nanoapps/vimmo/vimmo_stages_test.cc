// The loss-of-pulse detector's stages on their own: windows, the PPG
// handler's sample checks and time-domain gate, the controller's LED
// current, and the spectral post-checks.

#include <cmath>
#include <limits>
#include <vector>

#include "gtest/gtest.h"
#include "pw_log/host_sink.h"
#include "vimmo/post_check.h"
#include "vimmo/ppg_handler.h"
#include "vimmo_app/vimmo_app.h"
#include "vimmo_testing.h"

namespace chre::vimmo {
namespace {

using testing::FakePpg;
using testing::Noise;
using testing::Reading;
using vek::device::palvine::system::kVimmoPpgPhaseConfig;

// After the loop the buckets hold 10, 0, nothing, 2 and 3, from oldest to newest. An empty bucket
// must not count as a zero or as an extreme.
TEST(VimmoWindowsTest, PeakToPeakSkipsOldBucketsAndEmptyOnes) {
  SlidingWindowPtp<float, 5> w;
  float out = 0;
  EXPECT_FALSE(w.Get(&out));
  w.AddToCurrentBucket(10.0f);  // oldest after four shifts
  for (int i = 0; i < 4; ++i) {
    w.Shift();
    if (i != 1) w.AddToCurrentBucket(static_cast<float>(i));  // bucket 2 stays empty
  }
  ASSERT_TRUE(w.Get(&out));
  EXPECT_FLOAT_EQ(out, 10.0f);  // 10 - 0
  // Skipping one bucket leaves 0, 2 and 3, hence a range of 3.
  ASSERT_TRUE(w.Get(&out, 1));  // without the oldest bucket
  EXPECT_FLOAT_EQ(out, 3.0f);
  // The fifth shift pushes the 10 out of the five-bucket window and opens an empty newest bucket,
  // which leaves the range at 3.
  w.Shift();  // drops the bucket of 10
  ASSERT_TRUE(w.Get(&out));
  EXPECT_FLOAT_EQ(out, 3.0f);
}

TEST(VimmoWindowsTest, SparseWindowStatisticsAndAge) {
  SparseSlidingWindow<uint64_t, float, 20> w;
  float out = 0;
  EXPECT_FALSE(w.GetMedian(&out));
  for (uint64_t t = 1; t <= 4; ++t) w.Push(t, static_cast<float>(t * t));  // 1 4 9 16
  ASSERT_TRUE(w.GetMedian(&out));
  EXPECT_FLOAT_EQ(out, 6.5f);  // even count: mean of the middle two
  ASSERT_TRUE(w.GetMax(&out));
  EXPECT_FLOAT_EQ(out, 16.0f);
  // Entries older than 3 go and the entry at 3 stays, leaving 9 and 16. Their mean is 12.5, and
  // both lie 3.5 from it.
  w.SkipUntil(3);
  ASSERT_TRUE(w.GetMean(&out));
  EXPECT_FLOAT_EQ(out, 12.5f);
  ASSERT_TRUE(w.GetStd(&out));
  EXPECT_FLOAT_EQ(out, 3.5f);

  SlidingWindowStd<float, 5> s;
  s.Initialize();
  EXPECT_FALSE(s.Get(&out));
  s.AddToCurrentBucket(2.0f);
  s.Shift();
  s.AddToCurrentBucket(4.0f);
  ASSERT_TRUE(s.Get(&out));
  // Values 2 and 4 give 1.0, so the deviation divides by the count; dividing by the count less one
  // would give about 1.41.
  EXPECT_FLOAT_EQ(out, 1.0f);
}

// Starts the handler on the everyday operation of the fake before each test. The member order
// matters: handler_ is built from ppg_, so ppg_ has to be declared first.
class PpgHandlerTest : public ::testing::Test {
 protected:
  PpgHandlerTest() : handler_(kVimmoPpgPhaseConfig, ppg_) {}
  void SetUp() override { ASSERT_TRUE(handler_.StartPpgData()); }

  pw::log_host::ScopedCapture logs_;
  FakePpg ppg_{kVimmoPpgPhaseConfig};
  PpgHandler handler_;
};

TEST_F(PpgHandlerTest, GreenAtTheClipLimitIsClipped) {
  struct Case {
    float green;
    bool accepted;
  };
  // The limit is tested one count apart on both sides of zero: 2,096,651 is refused and 2,096,650
  // accepted, with either sign.
  for (const Case& c : {Case{2'096'651.0f, false}, Case{-2'096'651.0f, false},
                        Case{2'096'650.0f, true}, Case{-2'096'650.0f, true}}) {
    PpgReading r = Reading(0, 0.0f, 0.0f);
    r.values[testing::kGreenSlot] = c.green;
    EXPECT_EQ(handler_.HandlePpgDataSample(r), c.accepted) << c.green;
  }
  // Two of the four cases are clipped, so an accepted reading must not log this line.
  EXPECT_EQ(logs_.Count("g5_pd34_rx is clipped.."), 2u);
  EXPECT_TRUE(logs_.Contains("Ppg clipping: ppg value too high..."));
  EXPECT_TRUE(logs_.Contains("Ppg clipping: ppg value too low..."));

  // A reading without its ambient value is refused even though its green value is in range.
  ppg_.ambient_present = false;
  EXPECT_FALSE(handler_.HandlePpgDataSample(Reading(1, 0.0f)));
  EXPECT_TRUE(logs_.Contains("ambient_g5_pd34_ missing.."));
}

// The first decision point comes once every stage of the gate is full: the
// first median with the fifth filtered sample, then 75 medians, 125
// peak-to-peaks, 850 AC means and 125 drop flags.
TEST_F(PpgHandlerTest, FirstDecisionPointAfterTheGateFills) {
  EXPECT_FLOAT_EQ(handler_.led_current(), testing::kInitialLedCurrent);
  uint32_t first = 0;
  // The bound only ends the loop if the gate never opens; first then stays 0 and the expectation
  // below fails.
  for (uint32_t n = 1; n <= 1300 && first == 0; ++n) {
    const PpgReading r = Reading(n, 2000.0f);
    ASSERT_TRUE(handler_.HandlePpgDataSample(r));
    if (handler_.RunPpgTimeDomainFilter(handler_.green(), handler_.ambient(),
                                        handler_.led_current(), n * 40'000'000ull) != 0) {
      first = n;
    }
  }
  // The sum is 1179 samples, about 47 s at 25 Hz and fewer than the 1750 that the raw buffer
  // holds.
  EXPECT_EQ(first, 5u + 75 + 125 + 850 + 125 - 1);
  EXPECT_EQ(handler_.raw_count(), first);  // the raw buffer is not full yet
}

// A current of 0 stands for not known yet. The sample is not even stored, which the raw count of 0
// shows.
TEST_F(PpgHandlerTest, UnknownLedCurrentSkipsTheGate) {
  EXPECT_EQ(handler_.RunPpgTimeDomainFilter(1000.0f, 0.0f, 0.0f, 1), 0);
  EXPECT_TRUE(logs_.Contains("LED current is not initialized yet. Skip current ppg data..."));
  EXPECT_EQ(handler_.raw_count(), 0u);
}

// Controller data: a zero current or a phase outside the HR phases never
// changes the LED current; the handler resets for the active phase.
TEST_F(PpgHandlerTest, ControllerCurrentOnlyFromActivePhases) {
  // Builds a controller event as raw bytes, a header announcing one reading followed by the
  // sample, with the phase in value 0 and the current in value 1.
  auto controller = [](float phase, float current) {
    std::vector<uint8_t> bytes(sizeof(chreSensorDataHeader) +
                               sizeof(chrexSensorPpgControllerSampleData));
    chreSensorDataHeader header{1, 0, 1, 3, 0};
    chrexSensorPpgControllerSampleData sample{};
    sample.values[0] = phase;
    sample.values[1] = current;
    std::memcpy(bytes.data(), &header, sizeof(header));
    std::memcpy(bytes.data() + sizeof(header), &sample, sizeof(sample));
    return bytes;
  };
  // Ten stored samples make a later reset visible in raw_count().
  for (uint32_t n = 0; n < 10; ++n) {
    handler_.RunPpgTimeDomainFilter(1000.0f, 0.0f, handler_.led_current(), n);
  }
  ASSERT_EQ(handler_.raw_count(), 10u);
  handler_.HandlePpgControllerData(controller(5.0f, 30.0f).data());  // not an HR phase
  EXPECT_FLOAT_EQ(handler_.led_current(), testing::kInitialLedCurrent);
  EXPECT_EQ(handler_.raw_count(), 10u);
  // Phase 1 is active, so the buffers are reset, but a zero current does not replace the known
  // one.
  handler_.HandlePpgControllerData(controller(1.0f, 0.0f).data());
  EXPECT_FLOAT_EQ(handler_.led_current(), testing::kInitialLedCurrent);
  EXPECT_EQ(handler_.raw_count(), 0u);  // reset all the same
  handler_.HandlePpgControllerData(controller(0.0f, 12.5f).data());
  EXPECT_FLOAT_EQ(handler_.led_current(), 12.5f);
}

TEST_F(PpgHandlerTest, DedicatedOperationNeedsEveryConfiguredChannel) {
  ASSERT_TRUE(handler_.StartPpgDataFromVimmoOp());
  EXPECT_TRUE(handler_.vimmo_operation());
  EXPECT_TRUE(logs_.Contains("Channel updated: llob_infrared_pd12."));
  EXPECT_TRUE(handler_.HandlePpgDataSampleFromVimmoOp(Reading(0, 100.0f)));
  // The fake now reports failure for channel 4 alone, and one missing channel of the seven is
  // enough to refuse the whole reading.
  ppg_.failing_channel = 4;
  EXPECT_FALSE(handler_.HandlePpgDataSampleFromVimmoOp(Reading(1, 100.0f)));
  EXPECT_TRUE(logs_.Contains("far_set_1_infrared_pd3 missing.."));
}

// --- Post-checks -------------------------------------------------------------

void FillStill(auto& check, uint32_t points) {
  for (uint32_t i = 0; i < points; ++i) check.PushAccel({0.0f, 0.0f, 1.0f});
}

TEST(VimmoPostCheckTest, ShortBuffersAreInfiniteAndFail) {
  RingBuffer<float, kPostCheckSamples> buffer;
  // One sample short of the 256 needed. The measures then return infinity, which lies above any
  // finite limit, so missing data cannot pass as a missing pulse.
  for (uint32_t i = 0; i < kPostCheckSamples - 1; ++i) buffer.PushBack(Noise(i));
  EXPECT_EQ(GetPpgSnr(buffer), std::numeric_limits<float>::infinity());
  EXPECT_EQ(GetPpgPeriodicity(buffer), std::numeric_limits<float>::infinity());
  Phase2PostCheck check(kPostCheckPhase2Thresholds, kAutocorrPhase2Thresholds);
  FillStill(check, 100);
  for (uint32_t i = 0; i < kPostCheckSamples - 1; ++i) check.PushPPG({Noise(i), Noise(i + 999)});
  EXPECT_FALSE(check.CheckIfPulseless());
}

TEST(VimmoPostCheckTest, NoiseIsPulselessAPulseIsNot) {
  Phase2PostCheck check(kPostCheckPhase2Thresholds, kAutocorrPhase2Thresholds);
  FillStill(check, 500);
  for (uint32_t i = 0; i < kPostCheckSamples; ++i) {
    check.PushPPG({1000.0f + Noise(i), 1000.0f + Noise(i + 5000)});
  }
  EXPECT_TRUE(check.CheckIfPulseless());
  // The same check object is reused: another 256 samples replace the noise completely, so the
  // second verdict rests on the pulse alone.
  for (uint32_t i = 0; i < kPostCheckSamples; ++i) {
    const PpgReading r = Reading(i, 2000.0f);
    check.PushPPG({r.values[1], r.values[0]});
  }
  EXPECT_FALSE(check.CheckIfPulseless());
}

TEST(VimmoPostCheckTest, StillnessBoundaryIsInclusive) {
  struct Case {
    float ptp;
    bool pulseless;
  };
  for (const Case& c : {Case{0.3f, true}, Case{0.31f, false}}) {
    Phase2PostCheck check(kPostCheckPhase2Thresholds, kAutocorrPhase2Thresholds);
    check.PushAccel({0.0f, 0.0f, 1.0f});
    // Two points that differ on one axis by c.ptp set the peak-to-peak directly. The limit of 0.3
    // itself still counts as still, while 0.31 does not.
    check.PushAccel({c.ptp, 0.0f, 1.0f});
    for (uint32_t i = 0; i < kPostCheckSamples; ++i) check.PushPPG({Noise(i), Noise(i + 7)});
    EXPECT_FLOAT_EQ(check.GetStillness(), c.ptp);
    EXPECT_EQ(check.CheckIfPulseless(), c.pulseless) << c.ptp;
  }
}

// Periodicity alone (spectral peaks allowed): phase 3 tolerates one
// periodic channel of seven, phase 2 none of two.
TEST(VimmoPostCheckTest, PeriodicChannelsTolerated) {
  // A limit this high takes the spectral peak test out of play, so only periodicity can fail a
  // channel.
  constexpr float kNoLimit = 1e9f;
  auto periodic = [](uint32_t i) { return 1000.0f * std::sin(6.2831853f * 1.2f * i / 25.0f); };
  std::array<float, 7> no_snr7;
  no_snr7.fill(kNoLimit);
  for (int periodic_channels : {1, 2}) {
    // With one periodic channel six of seven pass, which meets the required six; with two only
    // five pass.
    PostCheck<1, 7, 6, 50> check(no_snr7, kAutocorrPhase3Thresholds);
    FillStill(check, 300);
    // The first 50 samples are dropped, so 50 more than the buffer size are pushed to fill it.
    for (uint32_t i = 0; i < 50 + kPostCheckSamples; ++i) {
      std::array<float, 7> v{};
      for (int c = 0; c < 7; ++c) v[c] = c < periodic_channels ? periodic(i) : Noise(i * 7 + c);
      check.PushPPG(v);
    }
    EXPECT_EQ(check.CheckIfPulseless(), periodic_channels == 1) << periodic_channels;
  }
  PostCheck<1, 2, 2, 0> phase2({kNoLimit, kNoLimit}, kAutocorrPhase2Thresholds);
  FillStill(phase2, 300);
  for (uint32_t i = 0; i < kPostCheckSamples; ++i) phase2.PushPPG({Noise(i), periodic(i)});
  EXPECT_FALSE(phase2.CheckIfPulseless());
}

// Phase 3 drops 50 samples after its reset: complete after 306 samples,
// 12.24 s at 25 Hz.
TEST(VimmoPostCheckTest, PhaseThreeDropsItsFirstSamples) {
  Phase3PostCheck check(kPostCheckPhase3Thresholds, kAutocorrPhase3Thresholds);
  uint32_t pushed = 0;
  // Pushing continues until the check reports completion, so the count found is 50 dropped samples
  // plus 256 kept ones.
  while (!check.complete()) {
    check.PushPPG({});
    ++pushed;
  }
  EXPECT_EQ(pushed, 306u);
  EXPECT_NEAR(pushed / 25.0, 12.2, 0.05);
}

TEST(VimmoPostCheckTest, PeriodogramPeaksAtTheToneBin) {
  std::vector<float> x(256), freqs(129), power(129);
  // Exactly 20 cycles fit into 256 samples, so the tone falls on bin 20, about 1.95 Hz at 25 Hz
  // sampling. The constant 5 would dominate bin 0 if the mean were not removed.
  for (int n = 0; n < 256; ++n) x[n] = 5.0f + std::cos(6.2831853f * 20.0f * n / 256.0f);
  for (int window : {0, 1, 2}) {
    ASSERT_TRUE(GetPeriodogram(x.data(), 25.0f, window, freqs.data(), power.data()));
    int peak = 0;
    for (int k = 1; k < 129; ++k) {
      if (power[k] > power[peak]) peak = k;
    }
    EXPECT_EQ(peak, 20) << window;
    EXPECT_NEAR(power[0], 0.0f, 1e-6f);  // the mean is removed
  }
  // 256 real samples give 129 bins from 0 up to half the sampling rate, so the last one is 12.5
  // Hz.
  EXPECT_FLOAT_EQ(freqs[128], 12.5f);
}

}  // namespace
}  // namespace chre::vimmo
