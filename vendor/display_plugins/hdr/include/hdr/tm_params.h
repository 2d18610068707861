#pragma once

// The tone-mapping parameters of one HDR algorithm object (TMParams_perCase):
// panel description, sampling grid, panel colour correction, the static tone
// curve, enablement signals and the filter and ambient-light tuning; the
// per-call working record of LUT generation (TMParams_perSource); their
// defaults, the panel load and the derived curve and grid.

#include <cstdint>

#include "hdr/hdr_records.h"
#include "hdr/transforms.h"

class BackLightAdapterInterface;
class PanelHBMModeInterface;

namespace TMC {

inline constexpr int kCurvePoints = 17;
inline constexpr int kPccTerms = 11;  // c, r, g, b, rr, gg, bb, rg, gb, rb, rgb

struct toneMapperLUT {
  uint32_t count;
  float in[kCurvePoints];   // log10 input nits
  float out[kCurvePoints];  // log10 output nits
};

struct ToneCurvePoints {
  uint32_t count;
  float x[kCurvePoints];
  float y[kCurvePoints];
};

struct FilterRate {
  float recal;
  float slope;
  float offset;
};

struct MasteringBlock {
  uint32_t present;
  uint32_t chromaticities[8];
  uint32_t max_luminance;
  uint32_t min_luminance;
};

struct TMParams_perSource;

struct TMParams_perCase {
  // Maps `count` linear values (units of 10000 nits) through the log-nits
  // `curve` to panel-relative light, or back with `record.inverse`.
  HDR_EXPORT void mapping_core_helper(const TMParams_perSource& record, const toneMapperLUT& curve,
                                      const float* in, float* out, int count) const;

  float panel_max_luminance;
  uint8_t used_APL;
  float panel_min_luminance;
  float nominal_peak_luminance;
  float SDR_peak_luminance;
  uint32_t grid_type;  // SPECIFIED_SAMPLING_GRID
  uint8_t grid_size;
  uint32_t panel_color_mode;  // HDR_COLOR_SPACE
  float output_gamma_value;
  uint32_t output_gamma_space;  // OUTPUT_GAMMA_SPACE
  uint32_t sampling_grid[3][kCurvePoints];
  double panel_pcc[3][kPccTerms];
  toneMapperLUT tm_lut;
  ToneCurvePoints tm_points;
  ToneCurvePoints tm_points_linear;
  uint32_t xml_version2;
  uint8_t histTM_enable;
  float contentPeakRatio;
  float contentMeanRatio;
  float hist_filter[11];
  uint8_t bypass_adaptive_tm;
  uint8_t dynamic_filter_enable;
  float dyn_filter[11];
  uint8_t actual_panel_luma_enable;
  float adapt_strat;
  float clamp_low;
  float clamp_high;
  float luma_filter[5];
  uint8_t static_md_enable;
  uint8_t static_md_mode;
  float weightOfMaxCLL;
  float weightOfMaxMasteringDisp;
  float weightVideoStatistics;
  float contentPeakBase, contentMeanBase, panelLumaBase;
  float contentPeakRange, contentMeanRange, panelLumaRange;
  float logPeakDiffNorm, logMeanDiffNorm, logPanelDiffNorm;
  float logFilteredPeakThreshold, logFilteredMeanThreshold, logFilteredPanelThreshold;
  float darkSceneMeanThreshold;
  FilterRate hist_rate;
  FilterRate dyn_rate;
  FilterRate luma_rate;
  float content_mean_low, content_mean_high;
  float als_lux_min, als_lux_max;
  float delta_gamma_min_low, delta_gamma_min_high;
  float ref_ratio_low, ref_ratio_high;
  float log_ref_ratio_low;
  float als_response_time_up, als_response_time_down;
  float dBGain_low, dBGain_high;
  float reference_ratio_for_point2;
  float LUT_update_rate_max;
  float log_content_mean_low, log_content_mean_high;
  float delta_gamma_max_pq_high, delta_gamma_max_hlg_high, delta_gamma_max_hlg_low,
      delta_gamma_max_pq_low;
  uint8_t bypass_sdr_dimming;
  uint32_t display_id;
  uint32_t display_kind;
  BackLightAdapterInterface* backlight_adapter;
  PanelHBMModeInterface* hbm_interface;
  uint8_t bypass_ambient_hdr;
  uint8_t generate_predict_curve;
};

struct TMParams_perSource {
  uint32_t gamut_mode;  // HDR_GAMUTCONVERSION
  uint32_t hlg_input;
  uint32_t lut_bit_depth;
  uint32_t input_gamut;
  uint32_t input_gamma;  // 0 sRGB, 1 BT.709, 2 gamma 2.2, 3 linear
  uint32_t blend_gamut;
  uint32_t blend_gamma;
  uint8_t apply_pcc;
  uint32_t inverse;
  uint32_t tm_direction;
  uint32_t custom_grid;
  float used_luma;
  toneMapperLUT tm_lut;
  uint8_t hdr_presence;
  BackLightLevel backlight;
  uint32_t reserved;
  MasteringBlock mastering;
  float ambient_boost[4];
};

// The caller clears `params` first.
void set_default_vals(TMParams_perCase& params);
void set_default_als(TMParams_perCase& params);
void set_als_deltaGammas(TMParams_perCase& params);
void set_default_vpcc(TMParams_perCase& params);
void set_default_perSource(TMParams_perSource& source);
float nits_normalize(float value, float peak);
// Applies a panel description; returns 0.
int panel_HDMI_sink_load(const PanelCharacteristics& panel, TMParams_perCase& params);
void CalcCurveLUT(TMParams_perCase& params);
void update_sampling_grid(TMParams_perCase& params);

}  // namespace TMC
