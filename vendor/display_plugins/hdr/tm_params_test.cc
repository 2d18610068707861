/*
 * Checks the defaults, the panel limits, the two sampling grid updates and the curve table of the
 * tone mapping parameters. Each test starts from a fresh default block and changes just the fields
 * it is about, so the tests don't depend on their order.
 */
#include "hdr/tm_params.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace {

TMC::TMParams_perCase Defaults() {
  TMC::TMParams_perCase params{};
  TMC::set_default_vals(params);
  return params;
}

TEST(TmParams, PanelPeakAndBlackOutsideTheOpenIntervalsUseTheDefaults) {
  // The first row puts both values exactly on an interval bound, which is excluded; the second
  // puts the peak on its lower bound and the black level above its range; the third lies inside
  // both intervals and is kept.
  struct Case {
    float peak, black, expected_peak, expected_black;
  } cases[] = {
      {1000.0f, 0.02f, 400.0f, 0.02f}, {100.0f, 0.6f, 400.0f, 0.02f}, {999.0f, 0.3f, 999.0f, 0.3f}};
  for (const Case& c : cases) {
    TMC::TMParams_perCase params = Defaults();
    PanelCharacteristics panel{HDR_COLOR_SPACE_BT2020, c.peak, c.black, OUTPUT_GAMMA_2P2, 0.0f};
    EXPECT_EQ(TMC::panel_HDMI_sink_load(panel, params), 0);
    EXPECT_EQ(params.panel_max_luminance, c.expected_peak);
    EXPECT_EQ(params.panel_min_luminance, c.expected_black);
    EXPECT_EQ(params.panel_color_mode, HDR_COLOR_SPACE_BT2020);
    EXPECT_FLOAT_EQ(params.output_gamma_value, 2.2f);
    // The last output point is the accepted peak, stored as log10: 400 nits gives about 2.602.
    EXPECT_NEAR(params.tm_lut.out[16], std::log10(c.expected_peak), 1e-5);
  }
}

TEST(TmParams, GridTypeCustomChangesNothingAndUniformRewrites) {
  TMC::TMParams_perCase params = Defaults();
  // A value the uniform grid doesn't hold at this place, so an unwanted rewrite would show up in
  // the comparison and a wanted one replaces it.
  params.sampling_grid[1][3] = 1234;
  params.grid_type = SAMPLING_GRID_CUSTOM;
  TMC::TMParams_perCase before = params;
  TMC::update_sampling_grid(params);
  EXPECT_EQ(memcmp(params.sampling_grid, before.sampling_grid, sizeof(params.sampling_grid)), 0);
  params.grid_type = SAMPLING_GRID_UNIFORM;
  params.grid_size = 13;
  TMC::update_sampling_grid(params);
  // Thirteen points make twelve steps of about 341.3 over the 12-bit range, so entry 3 sits at
  // 1024.
  EXPECT_EQ(params.sampling_grid[1][3], 1024u);
  EXPECT_EQ(params.sampling_grid[1][12], 4095u);
  EXPECT_EQ(params.sampling_grid[1][16], 4095u);  // the last 4 entries are left
}

TEST(TmParams, XvectorGridFollowsTheCurvesLastPoint) {
  // The default curve ends at 10-bit code 923: the 12-bit position 3694 lies
  // below m = 4031 and above 3648, so positions 14 to 16 move.
  TMC::TMParams_perCase params = Defaults();
  params.grid_type = SAMPLING_GRID_XVECTOR;
  TMC::update_sampling_grid(params);
  for (const auto& channel : params.sampling_grid) {
    EXPECT_EQ(channel[15], 3694u);
    EXPECT_EQ(channel[16], 4095u);
    EXPECT_EQ(channel[14], 3511u);
  }
  // A 13-point grid skips the xvector step.
  TMC::TMParams_perCase small = Defaults();
  small.grid_type = SAMPLING_GRID_XVECTOR;
  small.grid_size = 13;
  TMC::update_sampling_grid(small);
  // Still the uniform 17-point position set by the defaults.
  EXPECT_EQ(small.sampling_grid[0][15], 3840u);
}

TEST(TmParams, CurveLutOfZeroOutputNitsIsMinusFive) {
  TMC::TMParams_perCase params = Defaults();
  params.panel_min_luminance = 0.0f;
  // The table isn't refreshed by a field change, so it has to be computed again before the new
  // black level shows.
  TMC::CalcCurveLUT(params);
  EXPECT_EQ(params.tm_lut.out[0], -5.0f);
  // The top point: y code 1023 is the panel peak.
  EXPECT_NEAR(params.tm_lut.out[16], std::log10(500.0f), 1e-5);
}

TEST(TmParams, DefaultsHoldTheDocumentedValues) {
  TMC::TMParams_perCase params = Defaults();
  EXPECT_EQ(params.panel_max_luminance, 500.0f);
  EXPECT_EQ(params.sampling_grid[0][16], 4095u);
  EXPECT_EQ(params.sampling_grid[2][1], 256u);
  EXPECT_EQ(params.tm_points.count, 17u);
  EXPECT_EQ(params.panel_pcc[2][3], 1.20847);
  EXPECT_FLOAT_EQ(params.log_ref_ratio_low, -2.7026992f);
}

}  // namespace
