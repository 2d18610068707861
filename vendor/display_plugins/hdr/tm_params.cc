/*
 * Fills the parameter block that the tone mapping calls read: default settings, panel limits, the
 * tone curve and the grid on which the 3D LUT is sampled. The curve starts as pairs of 10-bit
 * codes in tm_points, and CalcCurveLUT turns them into linear values and into the log10-nits table
 * tm_lut. That table depends on the panel luminances, so they have to be set before it is
 * computed. Loading a sink panel rewrites only the output side of the table, and
 * update_sampling_grid later fits the grid to the chosen grid type.
 */
#include "hdr/tm_params.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "hdr/transforms.h"
#include "tdmx/log_level.h"

namespace TMC {
namespace {

constexpr const char* kLogClass = "ToneMapping";

constexpr float kDefaultCurveX[kCurvePoints] = {0,   62,  123, 185, 254, 308, 386, 451, 482,
                                                513, 544, 575, 606, 637, 668, 800, 923};
constexpr float kDefaultCurveY[kCurvePoints] = {0,   35,  65,  95,  131, 190,  289,  400, 444,
                                                528, 595, 674, 779, 880, 1000, 1015, 1023};

// One row per output channel, with the terms in the order panel_mapping_PCC builds them: constant,
// r, g, b, rr, gg, bb, rg, gb, rb, rgb. The constants are 0, so black input stays black.
constexpr double kDefaultPcc[3][kPccTerms] = {
    {0, 1.30242, -0.183433, -0.095816, -0.106525, 0.025303, 0.082367, -0.003086, -0.018438,
     -0.044132, 0.040109},
    {0, -0.055345, 1.15229, -0.053051, 0.111828, -0.142822, 0.095951, -0.066071, -0.039819,
     -0.077709, 0.074744},
    {0, -0.082715, -0.088094, 1.20847, 0.121831, 0.060805, -0.156682, -0.070101, -0.003557,
     -0.053768, 0.063372},
};

constexpr float kDefaultFilter[11] = {1.1f, 0.9386169f, 0.0613831f, 0.0294f, 0.07f, 0.18f,
                                      1.0f, 0.9525741f, 0.0474259f, 0.1139f, 0.2f};
constexpr float kDefaultLumaFilter[5] = {1.2f, 0.9386169f, 0.0613831f, 0.0414f, 0.2f};

constexpr int kCodeMax10 = 1023;
constexpr float kMinLogNits = -5.0f;
constexpr float kMinNits = 0.00001f;

// A 10-bit ST 2084 code as a fraction of 10000 nits, by the library's table.
float PqCodeToLinear(float code) {
  float sample = code;
  float* planes[1] = {&sample};
  st2084_inverse_tf(planes, 1, 1, kCodeMax10, 1);
  return sample;
}

float Gamma22CodeToLinear(float code) {
  float sample = code;
  float* planes[1] = {&sample};
  gamma2p2_inverse_tf(planes, 1, 1, kCodeMax10, 1);
  return sample;
}

float NitsOfLinear(float linear) { return 0.0005f + linear * 9999.999f; }

// The floor joins the logarithm without a step, because log10(0.00001) is exactly the -5 returned
// below it.
float Log10Nits(float nits) { return nits <= kMinNits ? kMinLogNits : std::log10(nits); }

void SetUniformGrid(TMParams_perCase& params, int size) {
  for (auto& channel : params.sampling_grid) {
    for (int i = 0; i < size; ++i) {
      channel[i] = UniformGridPosition(size, i);
    }
  }
}

}  // namespace

// Caps at 1 but has no lower bound: 500 over a peak of 400 gives 1, and a negative value stays
// negative. The peak must not be zero.
float nits_normalize(float value, float peak) { return std::min(value / peak, 1.0f); }

void set_default_vpcc(TMParams_perCase& params) {
  memcpy(params.panel_pcc, kDefaultPcc, sizeof(params.panel_pcc));
}

void set_als_deltaGammas(TMParams_perCase& params) {
  params.ref_ratio_low = 0.0019829f;
  params.ref_ratio_high = 0.4015f;
  params.log_ref_ratio_low = -2.7026992f;
  params.delta_gamma_max_pq_high = 0.3784873f;
  params.delta_gamma_max_hlg_high = 0.2329005f;
  params.delta_gamma_max_hlg_low = 0.4829005f;
  params.delta_gamma_max_pq_low = 0.4329005f;
  TDMX_LOGI(kLogClass, "dBGain_low: %f, dbGain_high: %f\n", params.dBGain_low, params.dBGain_high);
  TDMX_LOGI(kLogClass,
            "default deltaGamma MAX: PQ: low = %f, high = %f, HLG: low = %f, high = %f\n",
            params.delta_gamma_max_pq_low, params.delta_gamma_max_pq_high,
            params.delta_gamma_max_hlg_low, params.delta_gamma_max_hlg_high);
}

void set_default_als(TMParams_perCase& params) {
  params.content_mean_low = 15.0f;
  params.content_mean_high = 10000.0f;
  params.als_lux_min = 16.0f;
  params.als_lux_max = 50000.0f;
  params.delta_gamma_min_low = 0.05f;
  params.delta_gamma_min_high = 0.03f;
  params.als_response_time_up = 4000.0f;
  params.als_response_time_down = 3000.0f;
  params.dBGain_low = 11.7f;
  params.dBGain_high = 1.5f;
  params.reference_ratio_for_point2 = 1.0f;
  params.LUT_update_rate_max = 16.0f;
  // These two are the log10 of content_mean_low and content_mean_high (15 and 10000) and have to
  // change together with them.
  params.log_content_mean_low = 1.1760913f;
  params.log_content_mean_high = 4.0f;
  // Called last because it logs dBGain_low and dBGain_high, which must already hold their
  // defaults.
  set_als_deltaGammas(params);
}

void set_default_vals(TMParams_perCase& params) {
  params.panel_max_luminance = 500.0f;
  params.used_APL = 100;
  params.panel_min_luminance = 0.02f;
  params.nominal_peak_luminance = 1500.0f;
  params.SDR_peak_luminance = 400.0f;
  params.grid_type = SAMPLING_GRID_UNIFORM;
  params.grid_size = kLutGridPoints;
  params.panel_color_mode = HDR_COLOR_SPACE_DCI_P3;
  params.output_gamma_value = 0.0f;
  params.output_gamma_space = OUTPUT_GAMMA_2P2;
  params.xml_version2 = 1;
  params.histTM_enable = 1;
  params.contentPeakRatio = 0.9998f;
  params.contentMeanRatio = 0.5f;
  memcpy(params.hist_filter, kDefaultFilter, sizeof(params.hist_filter));
  params.bypass_adaptive_tm = 0;
  params.dynamic_filter_enable = 1;
  memcpy(params.dyn_filter, kDefaultFilter, sizeof(params.dyn_filter));
  params.actual_panel_luma_enable = 1;
  params.adapt_strat = 0.0f;
  params.clamp_low = 300.0f;
  params.clamp_high = 1500.0f;
  memcpy(params.luma_filter, kDefaultLumaFilter, sizeof(params.luma_filter));
  params.static_md_enable = 1;
  params.static_md_mode = 0;
  params.weightOfMaxCLL = 1.0f;
  params.weightOfMaxMasteringDisp = 1.0f;
  params.weightVideoStatistics = 1.0f;
  params.contentPeakBase = 1.1f;
  params.contentMeanBase = 1.0f;
  params.panelLumaBase = 1.2f;
  params.contentPeakRange = 1.8f;
  params.contentMeanRange = 1.0f;
  params.panelLumaRange = 1.4f;
  params.logPeakDiffNorm = 0.07f;
  params.logMeanDiffNorm = 0.2f;
  params.logPanelDiffNorm = 0.2f;
  params.logFilteredPeakThreshold = 0.0294f;
  params.logFilteredMeanThreshold = 0.1139f;
  params.logFilteredPanelThreshold = 0.0414f;
  params.darkSceneMeanThreshold = 0.18f;
  params.hist_rate = {0.5f, 1.25f, 0.7f};
  params.dyn_rate = {0.5f, 1.25f, 0.7f};
  params.luma_rate = {0.5f, 1.25f, 0.7f};
  params.bypass_sdr_dimming = 0;
  params.display_id = 0;
  params.display_kind = 0;
  params.backlight_adapter = nullptr;
  params.hbm_interface = nullptr;
  params.bypass_ambient_hdr = 0;
  params.generate_predict_curve = 0;
  set_default_als(params);
  set_default_vpcc(params);
  params.tm_points.count = kCurvePoints;
  memcpy(params.tm_points.x, kDefaultCurveX, sizeof(kDefaultCurveX));
  memcpy(params.tm_points.y, kDefaultCurveY, sizeof(kDefaultCurveY));
  SetUniformGrid(params, kLutGridPoints);
  // Reads tm_points and both panel luminances, so it comes after their assignments; moved up, it
  // would build the table from whatever the caller's block held.
  CalcCurveLUT(params);
  TDMX_LOGI(kLogClass,
            "Initial enablement signals - bypass adaptive TM: %d, actual panel luma usage: %d, "
            "temporal filtering of dynamic meta data: %d, histTM enable: %d, static meta data "
            "usage: %d\n",
            params.bypass_adaptive_tm, params.actual_panel_luma_enable,
            params.dynamic_filter_enable, params.histTM_enable, params.static_md_enable);
}

void set_default_perSource(TMParams_perSource& source) {
  source = TMParams_perSource{};
  source.gamut_mode = HDR_GAMUTCONVERSION_MATRIX;
}

int panel_HDMI_sink_load(const PanelCharacteristics& panel, TMParams_perCase& params) {
  float peak = panel.peak_luminance;
  // Both ends are excluded, so 1000 nits falls back to 400 while 999 is kept. Writing the test as
  // a negated range also sends a NaN to the default.
  if (!(peak > 100.0f && peak < 1000.0f)) {
    TDMX_LOGI(kLogClass,
              "panel's peak brightness isn't reasonable, should be in unit of nits. Default val "
              "is used!\n");
    peak = 400.0f;
  }
  params.panel_max_luminance = peak;
  float black = panel.black_level;
  if (!(black > 0.02f && black < 0.5f)) {
    TDMX_LOGI(kLogClass,
              "panel's black level is unreasonably high, should be in unit of nits. Default val "
              "is used!\n");
    black = 0.02f;
  }
  params.panel_min_luminance = black;
  params.panel_color_mode = panel.panel_color_mode;
  params.output_gamma_space = panel.output_gamma;
  // EncodeOutput reads this value for the custom gamma; the other output gammas get a nominal 2.2.
  params.output_gamma_value = panel.output_gamma == OUTPUT_GAMMA_CUSTOM ? panel.gamma_value : 2.2f;

  uint32_t count = std::min<uint32_t>(params.tm_points.count, kCurvePoints);
  float* out = params.tm_lut.out;
  for (uint32_t i = 0; i < count; ++i) {
    // Starts from an identity mapping, each input point giving its own nits; the fixed points
    // below then bend the ends to the panel. tm_lut.in is left alone because it depends on the
    // curve's x codes and not on the panel.
    out[i] = NitsOfLinear(PqCodeToLinear(params.tm_points.x[i]));
  }
  // The dark end is anchored in steps of at least 0.01 nits so that the first three points keep
  // rising. A black level of 0.3 gives 0.3, 0.31 and 0.6; a black level of 0.02 gives 0.02, 0.13
  // and 0.6.
  out[0] = params.panel_min_luminance;
  out[1] = std::max(black + 0.01f, 0.13f);
  out[2] = std::max(out[1] + 0.01f, 0.6f);
  for (int i = 1; i <= 4; ++i) {
    out[i] = std::max(out[i], black);
  }
  out[kCurvePoints - 1] = params.panel_max_luminance;
  // The values were in nits until here; the readers of tm_lut expect log10 nits, so this
  // conversion has to follow the last adjustment.
  for (uint32_t i = 0; i < count; ++i) {
    out[i] = Log10Nits(out[i]);
  }
  return 0;
}

// The x codes are decoded as PQ and the y codes as gamma 2.2 relative to the panel. With a panel
// of 0.02 to 500 nits, y code 0 gives 0.02 nits and y code 1023 gives 500, stored as about 2.699.
// The linear points are kept too, so that UpdateCurveLUT can rescale the curve to another peak
// without decoding again.
void CalcCurveLUT(TMParams_perCase& params) {
  uint32_t count = std::min<uint32_t>(params.tm_points.count, kCurvePoints);
  ToneCurvePoints linear{};
  linear.count = count;
  for (uint32_t i = 0; i < count; ++i) {
    linear.x[i] = PqCodeToLinear(params.tm_points.x[i]);
    linear.y[i] = Gamma22CodeToLinear(params.tm_points.y[i]);
  }
  params.tm_points_linear = linear;
  params.tm_lut.count = count;
  for (uint32_t i = 0; i < count; ++i) {
    float nits = params.panel_min_luminance +
                 linear.y[i] * (params.panel_max_luminance - params.panel_min_luminance);
    // A plain log10 is enough on the input side because NitsOfLinear never drops below 0.0005 for
    // a non-negative sample; the output side can reach 0 and needs the floor.
    params.tm_lut.in[i] = std::log10(NitsOfLinear(linear.x[i]));
    params.tm_lut.out[i] = Log10Nits(nits);
  }
}

void update_sampling_grid(TMParams_perCase& params) {
  // Moves the top grid positions onto the curve's last x point, so that the LUT has a sample where
  // the curve ends. The decision is taken from the red channel alone and then applied to all
  // three.
  if (params.grid_size == kLutGridPoints && params.grid_type == SAMPLING_GRID_XVECTOR &&
      params.tm_points.count > 0) {
    uint32_t* red = params.sampling_grid[0];
    int g14 = static_cast<int>(red[14]), g15 = static_cast<int>(red[15]);
    int g16 = static_cast<int>(red[16]);
    int m = g15 + ((3 * g16 - 3 * g15) >> 2);
    float last_x = params.tm_points.x[std::min<uint32_t>(params.tm_points.count, kCurvePoints) - 1];
    // Maps a 10-bit code to the middle of its four 12-bit codes, capped at the grid's end: 923
    // becomes 2 + 3692 = 3694.
    int last = static_cast<int>(std::min(2.0f + 4.0f * last_x, 4095.0f));
    // m lies about three quarters of the way from entry 15 to entry 16. With the uniform grid
    // (3840, 4095) it is 3840 + 191 = 4031, so a curve ending at code 1014 gives 4058 and moves
    // entry 16 alone.
    if (m < last && last < g16 + (12285 - 3 * g16) / 4) {
      for (auto& channel : params.sampling_grid) {
        channel[16] = static_cast<uint32_t>(last);
      }
    } else if (last < m && g14 + (g15 - g14) / 4 < last) {
      // Entry 15 takes the curve's end, and its neighbours are pulled along to keep the spacing
      // even: entry 14 drops at least to the midpoint between entries 13 and 15, (3694 + 3328) / 2
      // = 3511 for the default curve. Repeating the call with that curve changes nothing more.
      for (auto& channel : params.sampling_grid) {
        channel[15] = static_cast<uint32_t>(last);
        channel[16] = std::max<uint32_t>(channel[16], static_cast<uint32_t>((last + 4095) / 2));
        channel[14] =
            std::min<uint32_t>(channel[14], (static_cast<uint32_t>(last) + channel[13]) / 2);
      }
    } else {
      TDMX_LOGV(kLogClass, "no grid updates from xvector!\n");
    }
    TDMX_LOGV(kLogClass, "grid[16] = %d, grid[15] = %d, grid[14] = %d, xvector last = %d\n",
              static_cast<int>(red[16]), static_cast<int>(red[15]), static_cast<int>(red[14]),
              last);
  }
  // With size 13 this writes the first 13 entries of each channel and leaves the other four as
  // they were.
  if (params.grid_type == SAMPLING_GRID_UNIFORM &&
      (params.grid_size == kLutGridPoints || params.grid_size == 13)) {
    SetUniformGrid(params, params.grid_size);
  }
}

}  // namespace TMC
