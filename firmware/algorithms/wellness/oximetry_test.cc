// Sleep oximetry mode in the library and the Dovrel RR input.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "gtest/gtest.h"
#include "wellness/algo.h"
#include "wellness/hr_control.h"
#include "wellness_internal.h"

namespace {

// Checks the sleep oximetry mode through a whole library context, and the Dovrel and front-end
// code on structures of their own. The fixture starts a context on a clock moved by hand and
// records event ids; its tests change the wrist, enable and sleep states and read the context's
// oximetry fields back. The clock and the event list are globals: SetUp clears the list, while the
// clock runs on from test to test. The other tests feed synthetic intervals and pulse waves and
// compare the results with values that follow from the input.
uint64_t g_oxi_now = 7200000;
uint64_t Now() { return g_oxi_now; }
std::vector<uint32_t> g_oxi_events;
void OnEvent(void*, uint32_t id, const void*, size_t) { g_oxi_events.push_back(id); }

class OximetryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_oxi_events.clear();
    // Whole 64-bit words keep the context 8-byte aligned, and the two spare words cover the
    // remainder lost by the division. ctx_ points into this vector, so it must not be resized
    // afterwards.
    storage_.assign(algo_get_context_byte_size() / 8 + 2, 0);
    ctx_ = reinterpret_cast<sAlgorithmContext*>(storage_.data());
    ASSERT_EQ(algo_init_unsafe(ctx_), 0);
    ASSERT_EQ(algo_set_time_hooks_unsafe(ctx_, Now, Now), 0);
    // The callbacks go in before the start, so events raised while starting are recorded too.
    // Tests that count events clear the list first.
    for (uint32_t id = 0; id < ALGO_NUM_EVENTS; ++id)
      algo_set_event_callback_unsafe(ctx_, id, OnEvent);
    ASSERT_EQ(algo_start_unsafe(ctx_), 0);
  }
  const oximetry_t* oxi() const { return &ctx_->oximetry; }
  // Reads the oximetry bit in the optical preprocessor's client mask, which shows whether the mode
  // is asking for PPG data.
  bool PpgRegistered() const {
    return (ctx_->clients[CLIENT_HR_PREPROCESSOR].registered >> ALGO_ID_OXIMETRY) & 1u;
  }
  // A failed ASSERT here returns from this helper only; the calling test carries on.
  void Sleep(uint8_t state) { ASSERT_EQ(algo_override_sleep_state_unsafe(ctx_, state, 1), 0); }

  std::vector<uint64_t> storage_;
  sAlgorithmContext* ctx_ = nullptr;
};

TEST_F(OximetryTest, AsleepOffTheWristWaitsForTheWrist) {
  ASSERT_EQ(algo_set_offwrist_unsafe(ctx_, 1), 0);
  ASSERT_EQ(algo_enable_processing_unsafe(ctx_, ALGO_ID_OXIMETRY, 1), 0);
  EXPECT_EQ(oxi()->state, OXI_STATE_OFF);
  Sleep(1);
  EXPECT_EQ(oxi()->state, OXI_STATE_OFF);
  EXPECT_FALSE(is_oximetry_processing_state_active(ctx_));
  // Dropped so that the count of event 72 below covers nothing but the return to the wrist.
  g_oxi_events.clear();
  ASSERT_EQ(algo_set_offwrist_unsafe(ctx_, 0), 0);
  EXPECT_EQ(oxi()->state, OXI_STATE_ON);
  EXPECT_TRUE(is_oximetry_processing_state_active(ctx_));
  EXPECT_TRUE(PpgRegistered());
  EXPECT_EQ(std::count(g_oxi_events.begin(), g_oxi_events.end(), 72u), 1);
}

TEST_F(OximetryTest, WakingStartsAFiveMinuteCooldown) {
  ASSERT_EQ(algo_set_offwrist_unsafe(ctx_, 0), 0);
  ASSERT_EQ(algo_enable_processing_unsafe(ctx_, ALGO_ID_OXIMETRY, 1), 0);
  Sleep(1);
  ASSERT_EQ(oxi()->state, OXI_STATE_ON);
  Sleep(0);
  EXPECT_TRUE(oxi()->cooldown_running);
  // One short of the 300 one-second notifications in five minutes, so the mode must still be on.
  for (int i = 0; i < 299; ++i) broadcast_notification(ctx_, 4);
  EXPECT_EQ(oxi()->state, OXI_STATE_ON);
  // Asleep again before it ends: the mode stays on, the cooldown stops.
  Sleep(1);
  EXPECT_FALSE(oxi()->cooldown_running);
  // 400 is more than a full cooldown: had it still been running, the mode would have gone off
  // here.
  for (int i = 0; i < 400; ++i) broadcast_notification(ctx_, 4);
  EXPECT_EQ(oxi()->state, OXI_STATE_ON);
  Sleep(0);
  for (int i = 0; i < 300; ++i) broadcast_notification(ctx_, 4);
  EXPECT_EQ(oxi()->state, OXI_STATE_OFF);
  EXPECT_FALSE(PpgRegistered());
  EXPECT_FALSE(oxi()->cooldown_running);
  ASSERT_EQ(algo_enable_processing_unsafe(ctx_, ALGO_ID_OXIMETRY, 0), 0);
  // Disabling ends in a different state from the end of a cooldown, which leaves the mode enabled
  // but OFF.
  EXPECT_EQ(oxi()->state, OXI_STATE_COMMON_TEARDOWN);
}

// The SpO2 subset takes a window only when all three signals carry data
// and drive; event 71 follows unless the optical setting changed in it.
TEST_F(OximetryTest, SubsetNeedsThreeValidSignals) {
  ASSERT_EQ(algo_set_offwrist_unsafe(ctx_, 0), 0);
  ASSERT_EQ(algo_enable_processing_unsafe(ctx_, ALGO_ID_OXIMETRY, 1), 0);
  Sleep(1);
  ASSERT_TRUE(is_oximetry_processing_state_active(ctx_));
  struct Case {
    const char* what;
    uint32_t b_value, b_drive, c_value, c_drive, changed;
    bool pushed, event;
  };
  const Case cases[] = {
      {"all valid", 140000, 9, 150000, 9, 0, true, true},
      {"setting changed", 140000, 9, 150000, 9, 1u << 3, true, false},
      {"channels 0 and 1 only", 0, 0, 0, 1, 0, false, false},
      {"B without drive", 140000, 0, 150000, 9, 0, false, false},
  };
  // Constant axes describe a motionless wrist, so motion plays no part in which cases are taken.
  std::vector<int16_t> still(HRM_SAMPLES, 0), gravity(HRM_SAMPLES, 4096);
  for (const Case& c : cases) {
    hrm_signal_t sig[HRM_SIGNALS];
    std::memset(sig, 0, sizeof sig);
    const uint32_t values[] = {130000, c.b_value, c.c_value};
    const uint32_t drives[] = {9, c.b_drive, c.c_drive};
    for (int k = 0; k < HRM_SIGNALS; ++k) {
      // A signal with data gets a slow ramp; one with value 0 stays at zero throughout, without
      // the ramp, so it carries no data at all.
      for (int i = 0; i < HRM_SAMPLES; ++i) sig[k].values[i] = values[k] + (values[k] ? i : 0);
      sig[k].drive = drives[k];
    }
    sig[1].changed = c.changed;
    hrm_window_t w;
    std::memset(&w, 0, sizeof w);
    // The window holds pointers into sig and the axis vectors, which must outlive the update call.
    for (int k = 0; k < HRM_SIGNALS; ++k) w.signal[k] = &sig[k];
    w.valid = 1;
    w.x = still.data();
    w.y = still.data();
    w.z = gravity.data();
    w.start_ms = g_oxi_now;
    // A change in the seconds counter is the sign that the window was pushed.
    const uint32_t seconds = oxi()->seconds;
    g_oxi_events.clear();
    TxAlg_Hrm_Update_Oximetrysubset(ctx_, &w);
    EXPECT_EQ(oxi()->seconds != seconds, c.pushed) << c.what;
    EXPECT_EQ(std::count(g_oxi_events.begin(), g_oxi_events.end(), 71u), c.event ? 1 : 0) << c.what;
    // Gives the next case's window a start one second later.
    g_oxi_now += 1000;
  }
}

TEST(DovrelTest, IntervalsOutside375To1950AreIgnored) {
  dovrel_t d;
  Txalg_dovrel_init(&d, 1);
  struct Case {
    uint16_t rr;
    bool kept;
  } cases[] = {{374, false}, {375, true}, {1950, true}, {1951, false}};
  uint64_t t = 100000;
  for (const Case& c : cases) {
    const uint32_t accepted = d.accepted, ignored = d.ignored;
    // Time grows by each interval, giving 100374, 100749, 102699 and 104650, so every first push
    // is newer than the one before and only its length decides.
    t += c.rr;
    // One real record and three zero ones: the counters may move by one in total, so empty slots
    // count neither as accepted nor as ignored.
    dovrel_rr_t records[4] = {{t, c.rr}, {0, 0}, {0, 0}, {0, 0}};
    Txalg_dovrel_push_1hz_rr_data(&d, records);
    EXPECT_EQ(d.accepted, accepted + (c.kept ? 1 : 0)) << c.rr;
    EXPECT_EQ(d.ignored, ignored + (c.kept ? 0 : 1)) << c.rr;
    // The same records again are stale.
    Txalg_dovrel_push_1hz_rr_data(&d, records);
    EXPECT_EQ(d.accepted + d.ignored, accepted + ignored + 1u);
  }
}

// Successive pushes overlap, since a second brings at most two new beats but four records are
// sent. By the last second there are 73 beats, at 50800 to 108400 ms, so at least 70 accepted
// leaves a little slack.
TEST(DovrelTest, SteadyRhythmFillsTheSeriesOncePerSecond) {
  dovrel_t d;
  Txalg_dovrel_init(&d, 1);
  uint64_t t = 50000;
  std::vector<dovrel_rr_t> history;
  for (int s = 0; s < 60; ++s) {
    // Beats of 800 ms: the four newest, newest first.
    while (history.empty() || history.back().time_ms + 800 <= 50000 + 1000ull * s) {
      t += 800;
      history.push_back({t, 800});
    }
    dovrel_rr_t records[4];
    // Reads the history backwards and pads with zero records while there are fewer than four
    // beats.
    for (int i = 0; i < 4; ++i)
      records[i] = i < static_cast<int>(history.size()) ? history[history.size() - 1 - i]
                                                        : dovrel_rr_t{0, 0};
    Txalg_dovrel_push_1hz_rr_data(&d, records);
  }
  EXPECT_EQ(d.ignored, 0u);
  EXPECT_EQ(d.outliers, 0u);
  EXPECT_GE(d.accepted, 70u);
  // The low-passed series settles at the interval.
  EXPECT_NEAR(*static_cast<int16_t*>(txalg_cbuf_get(&d.rr_series, -1)), 800, 8);
}

TEST(OximetryFrontEndTest, PulseGivesItsQualityAndSteadySums) {
  oximetry_t o;
  std::memset(&o, 0, sizeof o);
  Txalg_oximetry_init(&o);
  uint32_t ppg[3][25];
  int16_t still[25] = {0};
  for (int s = 0; s < 20; ++s) {
    for (int i = 0; i < 25; ++i) {
      // Time runs on across the seconds, so the sine has no jump where one push meets the next.
      const double t = s + i / 25.0;
      for (int c = 0; c < 3; ++c)
        ppg[c][i] = static_cast<uint32_t>(300000 + (c + 1) * 1000 * std::sin(2 * M_PI * 1.1 * t));
    }
    const uint32_t* p[3] = {ppg[0], ppg[1], ppg[2]};
    Txalg_oximetry_push_samples(&o, p, still, still, still, 1000ull * s, 0);
  }
  oxi_output_t out;
  Txalg_oximetry_get_1Hz_output(&o, &out);
  // Infrared (channel 1) amplitude 2000 on 300000: sd ≈ 1414 (the band-pass
  // passes 1.1 Hz nearly whole), quality ≈ 4.7 per mille.
  EXPECT_NEAR(out.quality, 4, 1);
  EXPECT_EQ(out.hold, 0);
  // The output carries the start time of the last second pushed, s = 19.
  EXPECT_EQ(out.time_ms, 19000u);
  // Channels in phase: positive cross products, amplitudes in ratio.
  EXPECT_GT(out.cross[0], 0);
  // Amplitudes 3000 and 1000 give a ratio of squares of 9.
  EXPECT_NEAR(static_cast<double>(out.channel[2].ac_square_sum) / out.channel[0].ac_square_sum, 9.0,
              0.5);
}

}  // namespace

namespace {

// A second of the front end's output with a breathing-modulated level.
oxi_output_t Second(uint64_t time_ms, double t, bool hold = false) {
  oxi_output_t o;
  std::memset(&o, 0, sizeof o);
  o.time_ms = time_ms;
  o.dc_level = 300000;
  o.quality = 5;
  o.hold = hold;
  // Channel 1 = k × channel 2 over the second: the slope gives the level.
  const double k = 3.0 + 0.5 * std::sin(2 * M_PI * t / 5.0);
  int64_t s1 = 0, s2 = 0, q1 = 0, q2 = 0, x12 = 0, s0 = 0, q0 = 0, x01 = 0, x02 = 0;
  for (int i = 0; i < 25; ++i) {
    // One full sine cycle in 25 samples, so the plain sums nearly cancel and the square and cross
    // sums carry the information.
    const int64_t c2 = static_cast<int64_t>(800 * std::sin(2 * M_PI * i / 25.0));
    // With k = 3, a c2 of 798 gives c1 = 2394 and c0 = 1197. The slope x12 / q2 then comes back as
    // about k, which swings between 2.5 and 3.5 every five seconds.
    const int64_t c1 = static_cast<int64_t>(k * c2);
    const int64_t c0 = c1 / 2;
    s0 += c0, s1 += c1, s2 += c2;
    q0 += c0 * c0, q1 += c1 * c1, q2 += c2 * c2;
    x01 += c0 * c1, x02 += c0 * c2, x12 += c1 * c2;
  }
  o.channel[0].ac_sum = s0, o.channel[1].ac_sum = s1, o.channel[2].ac_sum = s2;
  o.channel[0].ac_square_sum = q0, o.channel[1].ac_square_sum = q1, o.channel[2].ac_square_sum = q2;
  o.cross[0] = x01, o.cross[1] = x02, o.cross[2] = x12;
  return o;
}

TEST(DovrelFeaturesTest, SixtyPushesMakeAFeatureBlock) {
  dovrel_t d;
  Txalg_dovrel_init(&d, 1);
  int blocks = 0;
  uint64_t t = 1000000;
  for (int s = 0; s < 180; ++s, t += 1000) {
    // An RR stream alongside, breathing with the level.
    dovrel_rr_t rr[4] = {{t, static_cast<uint16_t>(800 + 40 * std::sin(2 * M_PI * s / 5.0))},
                         {0, 0},
                         {0, 0},
                         {0, 0}};
    Txalg_dovrel_push_1hz_rr_data(&d, rr);
    const oxi_output_t o = Second(t, s);
    // The push returns 1 on the second that completes a block and 0 otherwise, so 180 pushes add
    // up to 3.
    blocks += Txalg_dovrel_push_oximetry_data(&d, &o);
  }
  EXPECT_EQ(blocks, 3);
  const dovrel_features_t* f = Txalg_dovrel_get_features(&d);
  // The loop has already moved t past the last push, which was at 1179000 ms; the block is stamped
  // 1179 s.
  EXPECT_EQ(f->time_s, (t - 1000) / 1000);
  // Joins three bytes, lowest first, into 24 bits that hold 6-bit fields.
  const uint32_t counts = f->counts[0] | f->counts[1] << 8 | f->counts[2] << 16;
  EXPECT_EQ(counts & 0x3F, 0u);                // no hold second
  EXPECT_EQ((counts >> 6) & 0x3F, 60u & 63u);  // never precomputed: 60 capped to 6 bits
  EXPECT_GT((counts >> 18) & 0x3F, 40u);       // RR covered most of the minute
  // The quality field: 16 + (5 >> 6) = 16.
  EXPECT_EQ((f->shape >> 11) & 0x1F, 16u);
  // A push 10 s or more after the last one starts again.
  const oxi_output_t late = Second(t + 11000, 0);
  EXPECT_EQ(Txalg_dovrel_push_oximetry_data(&d, &late), 0);
  // The late push comes 12 s after the last one and is itself the first of the new run; the RR
  // counters are cleared along with it.
  EXPECT_EQ(d.pushes, 1);
  EXPECT_EQ(d.accepted, 0u);
}

TEST(DovrelFeaturesTest, CorrelationOfASeriesWithItselfPeaksAtLagZero) {
  dovrel_t d;
  Txalg_dovrel_init(&d, 1);
  for (int s = 0; s < 125; ++s) {
    // A period of 7 samples puts half a period at 3.5, so lag 3 below falls close to the opposite
    // phase.
    const int16_t v = static_cast<int16_t>(200 + 100 * std::sin(2 * M_PI * s / 7.0));
    txalg_cbuf_push(&d.levels, &v);
    txalg_cbuf_push(&d.rr_series, &v);
  }
  q15_t c[DOVREL_LAGS];
  const float power = Txalg_dovrel_correlate_rr(&d, c);
  EXPECT_GT(power, 0.0f);
  EXPECT_GE(c[119], 32700);  // lag 0: the signed square of r = 1
  EXPECT_LT(c[119 + 3], 0);  // half a period away: anti-correlated
  EXPECT_GT(Txalg_dovrel_sum_of_peaks(c, 0), 0);
}

}  // namespace
