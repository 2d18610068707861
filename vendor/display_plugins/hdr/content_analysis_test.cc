// The content analysis on histograms, metadata, backlight and light levels.
#include "hdr/content_analysis.h"
#include "hdr/hdr_algorithm.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

using TMC::TMParams_perCase;

struct Frame {
  Frame()
      : buffered(std::make_unique<DerivedBuffered>()),
        derived(std::make_unique<DerivedContentParams>()) {
    TMC::set_default_vals(params);
    *buffered = {};
    *derived = {};
    meta.range = 1;
    meta.transfer = 16;
    input.buffered = buffered.get();
    input.meta = &meta;
  }
  // Every pixel of a 100 x 10 frame at one code.
  void Flat(int code, uint32_t count = kHistogramBins) {
    bins.assign(std::max<uint32_t>(count, kHistogramBins), 0);
    bins[size_t(code)] = 1000;
    hist = {bins.data(), count, 100, 10};
    input.histogram = &hist;
  }
  TMParams_perCase params{};
  ColorMetaData meta{};
  std::vector<uint32_t> bins;
  HdrHistogram hist{};
  std::unique_ptr<DerivedBuffered> buffered;
  std::unique_ptr<DerivedContentParams> derived;
  TmMetaDataInput input{};
};

TEST(ContentAnalysis, HistogramPeakAndMean) {
  Frame f;
  f.Flat(512);
  ASSERT_EQ(hist_analysis(f.input, f.params, *f.derived), 0);
  EXPECT_EQ(f.derived->flags, kDerivedHistValid);  // no static metadata present
  // Peak two codes above the last code under the threshold; values from the
  // ST 2084 formula at 12-bit codes 2052 and 2048.
  EXPECT_NEAR(f.derived->content_peak, 93.267071f, 1e-3);
  EXPECT_NEAR(f.derived->content_mean, 92.359118f, 1e-3);
  EXPECT_EQ(f.derived->scene_change, 1);  // nothing to compare with
  EXPECT_EQ(f.derived->hist_valid, 1u);
  EXPECT_EQ(f.derived->hist_count, 1u);
  EXPECT_EQ(f.derived->histogram[512], 1000u);
  // The same frame again: no scene change, log ratio 0.
  ASSERT_EQ(hist_analysis(f.input, f.params, *f.derived), 0);
  EXPECT_EQ(f.derived->scene_change, 0);
  EXPECT_EQ(f.derived->hist_count, 2u);
  EXPECT_NEAR(f.derived->mean_log_ratios[1], 0.0f, 1e-6);
}

TEST(ContentAnalysis, LimitedRangeClipsCodes) {
  // Codes above 940 are white, codes from 1 to 64 black, in the light sum
  // and in the peak.
  struct Case {
    int code, same_as;
    bool same_peak;
  } cases[] = {{20, 64, false}, {1, 64, false}, {1000, 940, true}, {1023, 940, true}};
  for (const Case& c : cases) {
    Frame a, b;
    a.meta.range = b.meta.range = 0;
    a.Flat(c.code);
    b.Flat(c.same_as);
    ASSERT_EQ(hist_analysis(a.input, a.params, *a.derived), 0);
    ASSERT_EQ(hist_analysis(b.input, b.params, *b.derived), 0);
    if (c.same_peak) {
      EXPECT_EQ(a.derived->content_peak, b.derived->content_peak) << c.code;
    }
    EXPECT_EQ(a.derived->content_mean, b.derived->content_mean) << c.code;
  }
  Frame top;
  top.meta.range = 0;
  top.Flat(940);
  ASSERT_EQ(hist_analysis(top.input, top.params, *top.derived), 0);
  // 940 is full-range 1023: the ST 2084 formula at 12-bit code 4092.
  EXPECT_NEAR(top.derived->content_peak, 9930.2597f, 0.01f);
  EXPECT_NEAR(top.derived->content_mean, 9930.2597f, 0.01f);
  Frame low;
  low.meta.range = 0;
  low.Flat(64);
  ASSERT_EQ(hist_analysis(low.input, low.params, *low.derived), 0);
  EXPECT_NEAR(low.derived->content_mean, 0.0005f, 1e-6);  // black
}

TEST(ContentAnalysis, BadHistogramFallsBackToStaticMetadata) {
  Frame f;
  f.Flat(512, kHistogramBins + 1);
  f.params.weightOfMaxCLL = 0.8f;
  f.meta.content_light = {1, 1000, 400};
  ASSERT_EQ(hist_analysis(f.input, f.params, *f.derived), 0);
  EXPECT_EQ(f.derived->flags, kDerivedStaticMetadata);
  EXPECT_FLOAT_EQ(f.derived->content_peak, 800.0f);
  EXPECT_NEAR(f.derived->log_content_mean, std::log10(800.0f) / 2, 1e-6);
  EXPECT_EQ(f.derived->hist_valid, 0u);

  // Neither usable: -22. An empty or frameless histogram counts as unusable.
  Frame none;
  none.Flat(512);
  none.hist.width = 0;
  EXPECT_EQ(hist_analysis(none.input, none.params, *none.derived), -22);
  none.Flat(512);
  none.bins[512] = 0;
  EXPECT_EQ(hist_analysis(none.input, none.params, *none.derived), -22);
  EXPECT_EQ(none.derived->flags, 0u);
}

TEST(ContentAnalysis, StaticModesWithHistogram) {
  struct Case {
    uint8_t mode;
    float expected;  // histogram peak P, mastering M = 600, MaxCLL C = 1000
  } cases[] = {{0, 0}, {1, 600}, {2, 1600}};
  for (const Case& c : cases) {
    Frame f;
    f.Flat(512);
    f.params.static_md_mode = c.mode;
    f.meta.mastering.present = 1;
    f.meta.mastering.max_luminance = 600;
    f.meta.content_light = {1, 1000, 0};
    ASSERT_EQ(hist_analysis(f.input, f.params, *f.derived), 0);
    EXPECT_EQ(f.derived->flags, kDerivedHistValid | kDerivedStaticMetadata);
    const float p = 93.267071f;
    EXPECT_NEAR(f.derived->content_peak, c.mode == 0 ? p : c.expected + p, 1e-3) << int(c.mode);
  }
}

TEST(ContentAnalysis, PanelLumaFromBacklight) {
  Frame f;
  f.input.backlight = {128, 255};
  f.params.adapt_strat = 0.5f;
  ASSERT_EQ(derive_actual_panel_luma(f.input, f.params, *f.derived), 0);
  EXPECT_EQ(f.derived->flags, kDerivedPanelLuma);
  EXPECT_FLOAT_EQ(f.derived->content_peak, 1500.0f);  // PQ default
  EXPECT_FLOAT_EQ(f.derived->content_mean, 38.0f);
  // Half the panel maximum plus half the linear estimate, within 300..1500.
  EXPECT_FLOAT_EQ(f.derived->panel_luma, 0.5f * 500 + 0.5f * (128.0f / 255 * 500));
  f.meta.transfer = 18;
  *f.derived = {};
  ASSERT_EQ(derive_actual_panel_luma(f.input, f.params, *f.derived), 0);
  EXPECT_FLOAT_EQ(f.derived->content_peak, 1000.0f);  // HLG default

  float nits = 0;
  f.params.adapt_strat = 1.0f;
  EXPECT_EQ(calc_curr_brightness({900, 255}, f.params, nits), 0);  // level above range
  EXPECT_FLOAT_EQ(nits, 500.0f);
  EXPECT_EQ(calc_curr_brightness({10, 255}, f.params, nits), 0);
  EXPECT_FLOAT_EQ(nits, 300.0f);  // clamped low
  EXPECT_EQ(calc_curr_brightness({10, 0}, f.params, nits), -22);
  f.input.backlight = {10, 0};
  *f.derived = {};
  EXPECT_EQ(derive_actual_panel_luma(f.input, f.params, *f.derived), -22);
  EXPECT_EQ(f.derived->flags, 0u);
}

TEST(ContentAnalysis, AmbientBoosts) {
  Frame f;
  DerivedContentParams& cur = *f.derived;
  const DerivedContentParams& prev = f.buffered->active;
  cur.dg_high = cur.dg_low = cur.lift_low = cur.lift_high = 0.5f;
  cur.als_filtered_lux = 100;
  f.params.als_lux_min = 200;  // filtered light below the start of boosting
  ASSERT_EQ(deltaGammaCalc(f.params, cur, prev, TMC::ALS_SIGNAL_PQ), 0);
  EXPECT_EQ(cur.dg_high, 0.0f);
  EXPECT_EQ(cur.dg_low, 0.0f);
  EXPECT_EQ(cur.lift_low, 0.0f);
  EXPECT_EQ(cur.lift_high, 0.0f);

  // At the top light level the boosts are the content-mean-modulated maxima.
  f.params.als_lux_min = 16;
  cur.als_filtered_lux = f.params.als_lux_max;
  ASSERT_EQ(deltaGammaCalc(f.params, cur, prev, TMC::ALS_SIGNAL_PQ), 0);
  const float lm = TMC::kDefaultLogMean;  // no content statistics
  const float e = f.params.log_content_mean_low, g = f.params.log_content_mean_high;
  const float high = f.params.delta_gamma_max_pq_high * (1 - (lm - e) / (g - e));
  EXPECT_NEAR(cur.dg_high, high, 1e-5);
  EXPECT_NEAR(cur.lift_low, std::min(1.2f * cur.dg_low, 0.85f), 1e-6);  // dark content
  cur.dg_high = 1;
  ASSERT_EQ(deltaGammaCalc(f.params, cur, prev, TMC::ALS_SIGNAL_NON_HDR), 0);
  EXPECT_EQ(cur.dg_high, 0.0f);

  EXPECT_FLOAT_EQ(calExtraLiftG(0.5f, 4.5f), 0.5f);
  EXPECT_FLOAT_EQ(calExtraLiftG(0.5f, 2.0f), 0.6f);
  EXPECT_FLOAT_EQ(calExtraLiftG(0.8f, 1.0f), 0.85f);
}

}  // namespace

namespace {

uint64_t g_now_us = 0;
uint64_t TestClock() { return g_now_us; }

// The analysis as the colour adapter runs it: one CheckMetadata call per
// frame on the layer's current record, then the current record becomes the
// previous one (what the LUT call does after using it).
class AnalysisThroughObject : public ::testing::Test {
 protected:
  void SetUp() override {
    TMC::SetAnalysisClock(TestClock);
    g_now_us = 1'000'000;
    lib_ = GetHdrLibInterface();
    ASSERT_EQ(lib_->Init(), 0);
    frame_.Flat(512);
    frame_.input.backlight = {200, 255};
  }
  void TearDown() override {
    lib_->Release();
    TMC::SetAnalysisClock(nullptr);
  }
  int Analyze() {
    HdrPropertyPayload in{sizeof(TmMetaDataInput), HdrProperty_AnalyzeMetadata,
                          reinterpret_cast<uintptr_t>(&frame_.input)};
    HdrPropertyPayload out{sizeof(DerivedContentParams), HdrProperty_ProcessedMetadata,
                           reinterpret_cast<uintptr_t>(&frame_.buffered->pending)};
    return lib_->Call(HdrCall_CheckMetadata, in, out);
  }
  const DerivedContentParams& current() { return frame_.buffered->pending; }
  void NextFrame() {
    frame_.buffered->active = frame_.buffered->pending;
    g_now_us += 16'667;
  }
  HdrLibInterface* lib_ = nullptr;
  Frame frame_;
};

TEST_F(AnalysisThroughObject, RecomputesOnlyWhenTheContentChanges) {
  ASSERT_EQ(Analyze(), 0);
  EXPECT_EQ(current().flags, kDerivedHistValid | kDerivedPanelLuma);
  EXPECT_EQ(current().lut_update_needed, 1u);  // first frame
  NextFrame();
  ASSERT_EQ(Analyze(), 0);
  EXPECT_EQ(current().lut_update_needed, 0u);  // same picture, same backlight
  NextFrame();
  frame_.Flat(900);
  ASSERT_EQ(Analyze(), 0);
  EXPECT_EQ(current().scene_change, 1);
  EXPECT_EQ(current().lut_update_needed, 1u);  // a new picture
  NextFrame();
  frame_.input.backlight = {100, 255};
  ASSERT_EQ(Analyze(), 0);
  EXPECT_EQ(current().lut_update_needed, 0u);  // the panel is taken at its maximum
  // With the backlight in the estimate, a backlight step recomputes.
  const std::string xml =
      "<hdr_lib version=\"2.0\"><realtime_panel_luminance><adapt_strat_type>custom"
      "</adapt_strat_type><adapt_strat>1</adapt_strat></realtime_panel_luminance></hdr_lib>";
  HdrPropertyPayload set{uint32_t(xml.size()), HdrProperty_Xml,
                         reinterpret_cast<uintptr_t>(xml.data())};
  ASSERT_EQ(lib_->SetProperty(set), 0);
  NextFrame();
  ASSERT_EQ(Analyze(), 0);
  NextFrame();
  frame_.input.backlight = {200, 255};
  ASSERT_EQ(Analyze(), 0);
  EXPECT_FLOAT_EQ(current().panel_luma, 200.0f / 255 * 500);
  EXPECT_EQ(current().lut_update_needed, 1u);
}

TEST_F(AnalysisThroughObject, DefaultsWithoutContentStatistics) {
  frame_.input.histogram = nullptr;
  ASSERT_EQ(Analyze(), 0);
  EXPECT_EQ(current().flags, kDerivedPanelLuma);
  EXPECT_FLOAT_EQ(current().content_peak, 1500.0f);
  EXPECT_FLOAT_EQ(current().content_mean, 38.0f);
  // Neither a histogram nor a backlight: nothing to analyse.
  frame_.input.backlight = {0, 0};
  EXPECT_EQ(Analyze(), -22);
  EXPECT_EQ(current().flags, 0u);
  // A record missing its metadata is refused.
  frame_.input.meta = nullptr;
  EXPECT_EQ(Analyze(), -22);
}

TEST_F(AnalysisThroughObject, AmbientLightFollowsTheReading) {
  frame_.input.als_valid = 1;
  frame_.input.als_lux = 5000;
  ASSERT_EQ(Analyze(), 0);
  EXPECT_TRUE(current().flags & kDerivedAmbient);
  EXPECT_EQ(current().als_first, 1u);
  EXPECT_NEAR(current().als_filtered_lux, 5000.0f, 1.0f);  // first sample: taken as is
  EXPECT_GT(current().dg_high, 0.0f);
  // Darkness: the filtered level moves towards it step by step.
  frame_.input.als_lux = 0;
  float last = current().als_filtered_lux;
  for (int i = 0; i < 5; ++i) {
    NextFrame();
    ASSERT_EQ(Analyze(), 0);
    EXPECT_LT(current().als_filtered_lux, last) << i;
    EXPECT_GT(current().als_filtered_lux, 16.0f) << i;
    last = current().als_filtered_lux;
  }
  EXPECT_EQ(current().als_transition, 1u);
  // Long after, it has arrived: below the boost start, the boosts are 0.
  for (int i = 0; i < 400; ++i) {
    NextFrame();
    g_now_us += 100'000;
    ASSERT_EQ(Analyze(), 0);
  }
  EXPECT_NEAR(current().als_filtered_lux, 16.0f, 0.01f);
  EXPECT_EQ(current().als_transition, 0u);
}

}  // namespace
