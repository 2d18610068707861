/*
 * Reads tone-mapping parameters from XML into a parameter record and writes them, or a predicted
 * curve, back as XML. Loading parses the text, checks the root and version, and lets each section
 * overwrite only what it gives, then rebuilds values derived from it such as filter tables and
 * gamma limits. The order of sections matters, because the derived values use base values and the
 * panel maximum read earlier. Saving builds a document from the record, prints it to memory and
 * copies it to the caller's buffer if there is one. The text tables and channel names are shared
 * by both directions, so that saved names can be read back.
 */
#include "hdr/hdr_xml.h"

#include <tinyxml2.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "tdmx/log_level.h"

namespace {
constexpr const char* kLogClassXml = "HdrTmXml";
}  // namespace

namespace HDRXml {
namespace {

using tinyxml2::XMLDocument;
using tinyxml2::XMLElement;
using tinyxml2::XMLNode;
using TMC::TMParams_perCase;

constexpr const char* kLogClass = kLogClassXml;
// Largest grid value accepted: 4095 passes and 4096 makes the load fail.
constexpr uint32_t kGridMax = 4095;

struct EnumText {
  const char* text;
  uint32_t value;
};

// Sorted by text: the writer prints the first text whose value matches.
constexpr EnumText kColorSpaces[] = {{"ADOBE", 2}, {"BT2020", 4}, {"BT601", 0},
                                     {"BT709", 1}, {"DCIP3", 3},  {"sRGB", 1}};
// Two texts may share a value: "2d2" and "2p2" both load as 1, and 1 is saved as "2d2".
constexpr EnumText kGammaSpaces[] = {{"2d2", 1},    {"2p2", 1},    {"BT709", 3},
                                     {"custom", 4}, {"linear", 0}, {"sRGB", 2}};
constexpr EnumText kGridTypes[] = {{"custom", 2}, {"uniform", 0}, {"xvector", 1}};
constexpr EnumText kConfigTypes[] = {{"custom", 1}, {"default", 0}};

// The order is that of the second index of panel_pcc, for reading and writing alike. Moving a name
// would put coefficients into other terms.
constexpr const char* kPccTerms[TMC::kPccTerms] = {"c",  "r",  "g",  "b",  "rr", "gg",
                                                   "bb", "rg", "gb", "rb", "rgb"};
constexpr const char* kChannels[3] = {"red", "green", "blue"};

// A null parent gives a null child, so lookups can be chained through absent sections without a
// check at each step.
const XMLElement* Child(const XMLElement* parent, const char* name) {
  return parent == nullptr ? nullptr : parent->FirstChildElement(name);
}

// The readers leave the target unchanged when the element or its value is
// missing or malformed, and say whether they read it.
bool set(const XMLElement* parent, const char* name, float& out) {
  const XMLElement* e = Child(parent, name);
  float v;
  // The value is parsed into a local first, so a failed conversion cannot disturb the target.
  if (e == nullptr || e->QueryFloatText(&v) != tinyxml2::XML_SUCCESS) return false;
  out = v;
  return true;
}
bool set(const XMLElement* parent, const char* name, double& out) {
  const XMLElement* e = Child(parent, name);
  double v;
  if (e == nullptr || e->QueryDoubleText(&v) != tinyxml2::XML_SUCCESS) return false;
  out = v;
  return true;
}
bool set(const XMLElement* parent, const char* name, uint32_t& out) {
  const XMLElement* e = Child(parent, name);
  unsigned v;
  if (e == nullptr || e->QueryUnsignedText(&v) != tinyxml2::XML_SUCCESS) return false;
  out = v;
  return true;
}
bool set(const XMLElement* parent, const char* name, uint8_t& out) {
  uint32_t v;
  // Goes through the 32-bit reader, since tinyxml2 has no 8-bit query, and keeps the low 8 bits.
  if (!set(parent, name, v)) return false;
  out = static_cast<uint8_t>(v);
  return true;
}
template <size_t N>
bool set(const XMLElement* parent, const char* name, const EnumText (&table)[N], uint32_t& out) {
  const XMLElement* e = Child(parent, name);
  const char* text = e == nullptr ? nullptr : e->GetText();
  if (text == nullptr) return false;
  for (const EnumText& entry : table) {
    // The match is exact, including case: "bt709" is not found and leaves the target as it was.
    if (std::strcmp(entry.text, text) == 0) {
      out = entry.value;
      return true;
    }
  }
  return false;
}
CONFIG_TYPES ConfigType(const XMLElement* parent, const char* name) {
  // A missing section, a missing element and an unknown text all count as the default type.
  uint32_t type = CONFIG_DEFAULT;
  set(parent, name, kConfigTypes, type);
  return static_cast<CONFIG_TYPES>(type);
}

// Maps zero to 0.5, and the results for z and -z add up to 1.
float Sigmoid(float z) { return 1.0f / (1.0f + std::exp(-z)); }

// The shared rule of the three derived filter groups.
bool FilterScale(const TMC::FilterRate& rate, float& k) {
  const float d = rate.recal;
  // Written as a negated range test so that NaN is refused as well.
  if (!(d >= 0.0f && d <= 1.0f)) return false;
  // At recal 0.5 the scale is 1 whatever the slope and offset. With offset 0.7 and slope 1.25,
  // recal 1 gives 1 + 0.5 * 1.95 = 1.975 and recal 0 gives 1 - 0.5 * 0.7 = 0.65.
  k = 1.0f + (d - 0.5f) * (rate.offset + rate.slope * d);
  return true;
}

void DeriveContentFilter(const TMParams_perCase& p, const TMC::FilterRate& rate, float out[11]) {
  float k;
  // With a rate outside 0 to 1 the table keeps its former contents.
  if (!FilterScale(rate, k)) return;
  const float d = rate.recal;
  // The width moves by half the range to either side of the base: base 30 and range 20 give 20 at
  // recal 0, 30 at 0.5 and 40 at 1.
  const float tp = p.contentPeakBase + (d - 0.5f) * p.contentPeakRange;
  const float tm = p.contentMeanBase + (d - 0.5f) * p.contentMeanRange;
  // The positions are fixed: 0 to 4 for the peak, 5 for the dark-scene threshold, 6 to 10 for the
  // mean. Entries 1 and 2 are the sigmoid at three steps either side of the centre; a width of 3
  // gives about 0.731 and 0.269.
  const float values[11] = {tp,
                            Sigmoid(3.0f / tp),
                            Sigmoid(-3.0f / tp),
                            k * p.logFilteredPeakThreshold,
                            k * p.logPeakDiffNorm,
                            k * p.darkSceneMeanThreshold,
                            tm,
                            Sigmoid(3.0f / tm),
                            Sigmoid(-3.0f / tm),
                            k * p.logFilteredMeanThreshold,
                            k * p.logMeanDiffNorm};
  std::memcpy(out, values, sizeof(values));
}

void DeriveLumaFilter(TMParams_perCase& p) {
  float k;
  // A rate outside 0 to 1 leaves the five luma values as they were.
  if (!FilterScale(p.luma_rate, k)) return;
  const float t = p.panelLumaBase + (p.luma_rate.recal - 0.5f) * p.panelLumaRange;
  // Same layout as one half of the content filter, with the panel's own base, range and
  // thresholds: width, two sigmoids, scaled threshold, scaled norm.
  const float values[5] = {t, Sigmoid(3.0f / t), Sigmoid(-3.0f / t),
                           k * p.logFilteredPanelThreshold, k * p.logPanelDiffNorm};
  std::memcpy(p.luma_filter, values, sizeof(values));
}

// "rate_ctrl_type", "recal_rate_control" (custom only) and
// "scaleFactorControl" of one section, from the built-in rate.
TMC::FilterRate ReadRate(const XMLElement* section) {
  // Starts from fixed values and not from the rate already in the parameters, so a section that
  // omits its rate settings puts them back to these.
  TMC::FilterRate rate{0.5f, 1.25f, 0.7f};
  if (ConfigType(section, "rate_ctrl_type") == CONFIG_CUSTOM) {
    set(section, "recal_rate_control", rate.recal);
  }
  // Slope and offset are read for either rate type; only the recal value depends on the type being
  // custom.
  const XMLElement* scale = Child(section, "scaleFactorControl");
  set(scale, "slope", rate.slope);
  set(scale, "offset", rate.offset);
  return rate;
}

void LoadFilterTuning(const XMLElement* s, TMParams_perCase& p) {
  set(s, "contentPeakRatio", p.contentPeakRatio);
  set(s, "contentMeanRatio", p.contentMeanRatio);
  // The two ratios above apply for either type. Base widths, norms and thresholds are ignored
  // unless the section says "custom".
  if (ConfigType(s, "type") != CONFIG_CUSTOM) return;
  const XMLElement* width = Child(s, "transitionWidth");
  set(width, "contentPeakBase", p.contentPeakBase);
  set(width, "contentMeanBase", p.contentMeanBase);
  set(width, "panelLumaBase", p.panelLumaBase);
  set(width, "contentPeakRange", p.contentPeakRange);
  set(width, "contentMeanRange", p.contentMeanRange);
  set(width, "panelLumaRange", p.panelLumaRange);
  set(s, "logPeakDiffNorm", p.logPeakDiffNorm);
  set(s, "logMeanDiffNorm", p.logMeanDiffNorm);
  set(s, "logPanelDiffNorm", p.logPanelDiffNorm);
  set(s, "logFilteredPeakThreshold", p.logFilteredPeakThreshold);
  set(s, "logFilteredMeanThreshold", p.logFilteredMeanThreshold);
  set(s, "logFilteredPanelThreshold", p.logFilteredPanelThreshold);
  set(s, "darkSceneMeanThreshold", p.darkSceneMeanThreshold);
}

void LoadRealtimeLuma(const XMLElement* s, TMParams_perCase& p) {
  set(s, "enable", p.actual_panel_luma_enable);
  if (ConfigType(s, "adapt_strat_type") == CONFIG_CUSTOM) {
    set(s, "adapt_strat", p.adapt_strat);
  } else {
    // Without the custom type the strategy is reset to zero, even if an adapt_strat element is
    // present.
    p.adapt_strat = 0.0f;
  }
  const XMLElement* clamping = Child(s, "clamping");
  set(clamping, "low", p.clamp_low);
  set(clamping, "high", p.clamp_high);
  // An absent filter element yields the built-in rate, which replaces any rate loaded before.
  p.luma_rate = ReadRate(Child(s, "filter"));
  // Uses panelLumaBase, panelLumaRange and the panel thresholds, so filter_tuning has to be loaded
  // before this section.
  DeriveLumaFilter(p);
}

void LoadAmbient(const XMLElement* s, TMParams_perCase& p) {
  set(s, "generate_predict_curve", p.generate_predict_curve);
  set(s, "als_lux_min", p.als_lux_min);
  set(s, "als_lux_max", p.als_lux_max);
  set(s, "delta_gamma_min_low", p.delta_gamma_min_low);
  set(s, "delta_gamma_min_high", p.delta_gamma_min_high);
  set(s, "als_response_time_up", p.als_response_time_up);
  set(s, "als_response_time_down", p.als_response_time_down);
  set(s, "dBGain_low", p.dBGain_low);
  set(s, "dBGain_high", p.dBGain_high);
  set(s, "reference_ratio_for_point2", p.reference_ratio_for_point2);
  set(s, "LUT_update_rate_max", p.LUT_update_rate_max);
  // The result is kept because the logarithm further down is renewed only for a mean that was
  // read.
  const bool mean_low = set(s, "content_mean_low", p.content_mean_low);
  const bool mean_high = set(s, "content_mean_high", p.content_mean_high);
  float nits_low = 0.0f;
  // There is no default for the low reference, so its presence must be remembered. The high one
  // falls back to 401.5.
  const bool has_nits_low = set(s, "reference_nits_low", nits_low);
  float nits_high = 401.5f;
  set(s, "reference_nits_high", nits_high);
  TDMX_LOGI(kLogClass,
            "received dBGain_low: %f, dBGain_high: %f, als_lux_max: %f, response time up: %f, "
            "down: %f\n",
            double(p.dBGain_low), double(p.dBGain_high), double(p.als_lux_max),
            double(p.als_response_time_up), double(p.als_response_time_down));
  if (mean_low) p.log_content_mean_low = std::log10(p.content_mean_low);
  if (mean_high) p.log_content_mean_high = std::log10(p.content_mean_high);

  const float ratio = p.reference_ratio_for_point2;
  // The ratio is capped by the configured reference ratio. With a panel maximum of 1000 and a
  // reference ratio of 0.5, c0 is 1.9829 / 1000 = 0.0019829. The panel maximum must already be
  // loaded.
  const float c0 = std::min(ratio, 1.9829f / p.panel_max_luminance);
  // The logarithm of a ratio below 1 is negative, so the minus sign makes a positive gain give a
  // positive limit. With c0 = 0.0019829 and a gain of 10, the limit is 10 / 27.027, about 0.37.
  p.delta_gamma_max_pq_low = -p.dBGain_low / (10.0f * std::log10(c0));
  p.delta_gamma_max_hlg_low = p.delta_gamma_max_pq_low;
  // Only the stored low ratio follows reference_nits_low; without that element it equals c0.
  const float c = has_nits_low ? std::min(ratio, nits_low / p.panel_max_luminance) : c0;
  p.ref_ratio_low = c;
  p.log_ref_ratio_low = std::log10(c);
  // With the fallback 401.5, a panel maximum of 1000 and a reference ratio of 0.5, e is 0.4015,
  // and a high gain of 10 then gives a limit of about 2.52.
  const float e = std::min(ratio, nits_high / p.panel_max_luminance);
  p.ref_ratio_high = e;
  p.delta_gamma_max_pq_high = -p.dBGain_high / (10.0f * std::log10(e));
  // PQ and HLG share one limit at each end, so the HLG value is a copy.
  p.delta_gamma_max_hlg_high = p.delta_gamma_max_pq_high;
  TDMX_LOGI(kLogClass,
            "updated deltaGamma MAX: PQ: low = %f, high = %f, HLG: low = %f, high = %f\n",
            double(p.delta_gamma_max_pq_low), double(p.delta_gamma_max_pq_high),
            double(p.delta_gamma_max_hlg_low), double(p.delta_gamma_max_hlg_high));
}

void LoadAdaptive(const XMLElement* s, TMParams_perCase& p) {
  // The histogram rate and its table are renewed only if this section exists; otherwise both keep
  // their values.
  if (const XMLElement* video = Child(s, "VideoStatisticDataConfig"); video != nullptr) {
    set(video, "enable", p.histTM_enable);
    p.hist_rate = ReadRate(video);
    // Must follow ReadRate and the loading of filter_tuning, whose peak and mean values it
    // combines with the rate.
    DeriveContentFilter(p, p.hist_rate, p.hist_filter);
  }
  // May be null, in which case the reads below do nothing.
  const XMLElement* stat = Child(s, "StaticMetaDataConfig");
  set(stat, "enable", p.static_md_enable);
  set(stat, "mode", p.static_md_mode);
  set(stat, "weightVideoStatistics", p.weightVideoStatistics);
  set(stat, "weightOfMaxCLL", p.weightOfMaxCLL);
  set(stat, "weightOfMaxMasteringDisp", p.weightOfMaxMasteringDisp);
}

void LoadToneMap(const XMLElement* s, TMParams_perCase& p) {
  const XMLElement* points = Child(s, "points");
  if (points == nullptr) return;
  // At most 17 points are kept; elements past them are not read.
  uint32_t nx = 0;
  for (const XMLElement* e = points->FirstChildElement("x"); e != nullptr && nx < TMC::kCurvePoints;
       e = e->NextSiblingElement("x")) {
    // The index advances even when the text is not a number, so the following points keep their
    // positions and this one keeps its old value.
    e->QueryFloatText(&p.tm_points.x[nx++]);
  }
  uint32_t ny = 0;
  for (const XMLElement* e = points->FirstChildElement("y"); e != nullptr && ny < TMC::kCurvePoints;
       e = e->NextSiblingElement("y")) {
    e->QueryFloatText(&p.tm_points.y[ny++]);
  }
  // The number of y elements sets the count; x elements only fill their array.
  p.tm_points.count = ny;
}

int LoadSamplingGrid(const XMLElement* s, TMParams_perCase& p) {
  // An absent grid is a success, and the values already in the parameters are not checked.
  if (s == nullptr) return 0;
  for (int c = 0; c < 3; ++c) {
    const XMLElement* channel = Child(s, kChannels[c]);
    if (channel == nullptr) continue;
    int i = 0;
    for (const XMLElement* e = channel->FirstChildElement("p");
         e != nullptr && i < TMC::kCurvePoints; e = e->NextSiblingElement("p")) {
      unsigned v;
      // A malformed point leaves its slot unchanged but still uses it up, so the points after it
      // do not shift.
      if (e->QueryUnsignedText(&v) == tinyxml2::XML_SUCCESS) p.sampling_grid[c][i] = v;
      ++i;
    }
  }
  // The whole grid is checked, including slots the XML did not set. On failure the values read so
  // far stay in the parameters.
  for (unsigned c = 0; c < 3; ++c) {
    for (unsigned i = 0; i < unsigned(TMC::kCurvePoints); ++i) {
      if (p.sampling_grid[c][i] > kGridMax) {
        TDMX_LOGE(kLogClass, "Invalid samplingGrid[%u][%u] %u hdr_scale %u", c, i,
                  p.sampling_grid[c][i], kGridMax);
        return -22;
      }
    }
  }
  return 0;
}

// Writers.
XMLElement* create(XMLNode* parent, const char* name) {
  // The document owns the node from here on and frees it, so callers use the returned pointer only
  // to add children.
  XMLElement* e = parent->GetDocument()->NewElement(name);
  parent->InsertEndChild(e);
  return e;
}
template <typename T>
void create(XMLNode* parent, const char* name, T value) {
  create(parent, name)->SetText(value);
}
template <size_t N>
void createMapped(XMLNode* parent, const char* name, uint32_t value, const EnumText (&table)[N]) {
  // The first match wins: colour space 1 is saved as "BT709" and not "sRGB".
  for (const EnumText& entry : table) {
    if (entry.value == value) {
      create(parent, name, entry.text);
      return;
    }
  }
  // A value without a text is saved as a number. The text reader does not match numbers, so
  // loading it leaves the target unchanged.
  create(parent, name, unsigned(value));
}
void createRate(XMLNode* section, const TMC::FilterRate& rate) {
  // The type is written as "custom" because ReadRate skips the recal value for any other type.
  create(section, "rate_ctrl_type", "custom");
  create(section, "recal_rate_control", rate.recal);
  XMLElement* scale = create(section, "scaleFactorControl");
  create(scale, "slope", rate.slope);
  create(scale, "offset", rate.offset);
}

void SavePredictCurve(XMLElement* root, const TMC::PredictCurve& curve) {
  create(root, "dBGain_low", curve.dBGain_low);
  create(root, "dBGain_high", curve.dBGain_high);
  create(root, "used_black", curve.used_black);
  create(root, "used_peak", curve.used_peak);
  create(root, "als_lux_max", curve.als_lux_max);
  XMLElement* grid = create(root, "used_sampling_grid");
  for (uint16_t point : curve.used_sampling_grid) create(grid, "point", unsigned(point));
  XMLElement* c = create(root, "curve");
  create(c, "length", unsigned(TMC::kPredictCurvePoints));
  XMLElement* points = create(c, "points");
  // The x and y elements alternate here, unlike tone_map, where all x come before all y.
  for (int i = 0; i < TMC::kPredictCurvePoints; ++i) {
    create(points, "x", curve.x[i]);
    create(points, "y", curve.y[i]);
  }
}

void SaveParams(XMLElement* root, const TMParams_perCase& p) {
  create(root, "panel_min_luminance", p.panel_min_luminance);
  create(root, "panel_max_luminance", p.panel_max_luminance);
  create(root, "nominal_peak_luminance", p.nominal_peak_luminance);
  create(root, "SDR_peak_luminance", p.SDR_peak_luminance);
  // Enumerated values go out as text through the same tables the loader searches.
  createMapped(root, "panel_color_mode", p.panel_color_mode, kColorSpaces);
  XMLElement* gamma = create(root, "output_gamma_space");
  createMapped(gamma, "space", p.output_gamma_space, kGammaSpaces);
  create(gamma, "val", p.output_gamma_value);
  XMLElement* dspp = create(root, "dspp_sampling_grid");
  createMapped(dspp, "type", p.grid_type, kGridTypes);
  create(dspp, "size", unsigned(p.grid_size));
  XMLElement* pcc = create(root, "panel_pcc");
  for (int c = 0; c < 3; ++c) {
    XMLElement* channel = create(pcc, kChannels[c]);
    for (int t = 0; t < TMC::kPccTerms; ++t) create(channel, kPccTerms[t], p.panel_pcc[c][t]);
  }
  XMLElement* luma = create(root, "realtime_panel_luminance");
  create(luma, "enable", unsigned(p.actual_panel_luma_enable));
  // Marked custom so that the loader takes the strategy below and does not reset it to zero.
  create(luma, "adapt_strat_type", "custom");
  create(luma, "adapt_strat", p.adapt_strat);
  XMLElement* clamping = create(luma, "clamping");
  create(clamping, "low", p.clamp_low);
  create(clamping, "high", p.clamp_high);
  createRate(create(luma, "filter"), p.luma_rate);
  XMLElement* tuning = create(root, "filter_tuning");
  // Without this type the loader would read only the two ratios and ignore the rest of the
  // section. The filter tables are not saved, since loading derives them again.
  create(tuning, "type", "custom");
  create(tuning, "contentPeakRatio", p.contentPeakRatio);
  create(tuning, "contentMeanRatio", p.contentMeanRatio);
  create(tuning, "logPeakDiffNorm", p.logPeakDiffNorm);
  create(tuning, "logMeanDiffNorm", p.logMeanDiffNorm);
  create(tuning, "logPanelDiffNorm", p.logPanelDiffNorm);
  create(tuning, "logFilteredPeakThreshold", p.logFilteredPeakThreshold);
  create(tuning, "logFilteredMeanThreshold", p.logFilteredMeanThreshold);
  create(tuning, "logFilteredPanelThreshold", p.logFilteredPanelThreshold);
  XMLElement* width = create(tuning, "transitionWidth");
  create(width, "contentPeakBase", p.contentPeakBase);
  create(width, "contentMeanBase", p.contentMeanBase);
  create(width, "panelLumaBase", p.panelLumaBase);
  create(width, "contentPeakRange", p.contentPeakRange);
  create(width, "contentMeanRange", p.contentMeanRange);
  create(width, "panelLumaRange", p.panelLumaRange);
  create(tuning, "darkSceneMeanThreshold", p.darkSceneMeanThreshold);
  XMLElement* adaptive = create(root, "adaptive_tonemapper");
  XMLElement* video = create(adaptive, "VideoStatisticDataConfig");
  create(video, "enable", unsigned(p.histTM_enable));
  createRate(video, p.hist_rate);
  XMLElement* stat = create(adaptive, "StaticMetaDataConfig");
  create(stat, "enable", unsigned(p.static_md_enable));
  create(stat, "mode", unsigned(p.static_md_mode));
  create(stat, "weightOfMaxCLL", p.weightOfMaxCLL);
  create(stat, "weightOfMaxMasteringDisp", p.weightOfMaxMasteringDisp);
  create(stat, "weightVideoStatistics", p.weightVideoStatistics);
  XMLElement* dyn = create(root, "dynamicTM_power_optimizer");
  create(dyn, "enable", unsigned(p.dynamic_filter_enable));
  createRate(dyn, p.dyn_rate);
  XMLElement* ambient = create(root, "ambient_hdr");
  create(ambient, "als_response_time_up", p.als_response_time_up);
  create(ambient, "als_response_time_down", p.als_response_time_down);
  create(ambient, "dBGain_low", p.dBGain_low);
  create(ambient, "dBGain_high", p.dBGain_high);
  create(ambient, "als_lux_max", p.als_lux_max);
  XMLElement* points = create(create(root, "tone_map"), "points");
  // The full arrays are written, not just the first count points.
  for (float x : p.tm_points.x) create(points, "x", x);
  for (float y : p.tm_points.y) create(points, "y", y);
  XMLElement* grid = create(root, "sampling_grid");
  for (int c = 0; c < 3; ++c) {
    XMLElement* channel = create(grid, kChannels[c]);
    for (uint32_t v : p.sampling_grid[c]) create(channel, "p", unsigned(v));
  }
}

}  // namespace

int LoadTmParams(const XMLElement* root, TMParams_perCase& p) {
  set(root, "panel_min_luminance", p.panel_min_luminance);
  set(root, "panel_max_luminance", p.panel_max_luminance);
  set(root, "used_APL", p.used_APL);
  set(root, "nominal_peak_luminance", p.nominal_peak_luminance);
  set(root, "SDR_peak_luminance", p.SDR_peak_luminance);
  set(root, "panel_color_mode", kColorSpaces, p.panel_color_mode);
  const XMLElement* gamma = Child(root, "output_gamma_space");
  set(gamma, "space", kGammaSpaces, p.output_gamma_space);
  set(gamma, "val", p.output_gamma_value);
  const XMLElement* dspp = Child(root, "dspp_sampling_grid");
  set(dspp, "type", kGridTypes, p.grid_type);
  set(dspp, "size", p.grid_size);
  // Terms absent from a channel keep their value, so a file may change single coefficients.
  if (const XMLElement* pcc = Child(root, "panel_pcc"); pcc != nullptr) {
    for (int c = 0; c < 3; ++c) {
      const XMLElement* channel = Child(pcc, kChannels[c]);
      for (int t = 0; t < TMC::kPccTerms; ++t) set(channel, kPccTerms[t], p.panel_pcc[c][t]);
    }
  }
  // Comes before the luminance, adaptive and dynamic sections, because each of those computes its
  // filter table from the values read here.
  if (const XMLElement* s = Child(root, "filter_tuning"); s != nullptr) LoadFilterTuning(s, p);
  if (const XMLElement* s = Child(root, "realtime_panel_luminance"); s != nullptr) {
    LoadRealtimeLuma(s, p);
  }
  // Needs the panel maximum read at the top of this function, by which it divides the reference
  // luminances.
  if (const XMLElement* s = Child(root, "ambient_hdr"); s != nullptr) LoadAmbient(s, p);
  if (const XMLElement* s = Child(root, "adaptive_tonemapper"); s != nullptr) LoadAdaptive(s, p);
  if (const XMLElement* s = Child(root, "dynamicTM_power_optimizer"); s != nullptr) {
    set(s, "enable", p.dynamic_filter_enable);
    p.dyn_rate = ReadRate(s);
    // Same derivation as for the histogram filter, but with this section's rate and into a
    // separate table.
    DeriveContentFilter(p, p.dyn_rate, p.dyn_filter);
  }
  if (const XMLElement* s = Child(root, "tone_map"); s != nullptr) LoadToneMap(s, p);
  // The grid is the only section that can fail the load, and it comes last, so by then the other
  // sections have been applied.
  return LoadSamplingGrid(Child(root, "sampling_grid"), p);
}

XMLDocument* SaveTmParams(const TMParams_perCase& params, const TMC::PredictCurve* curve) {
  // The caller owns the returned document and must delete it; null means the allocation failed.
  auto* doc = new (std::nothrow) XMLDocument;
  if (doc == nullptr) return nullptr;
  doc->InsertEndChild(doc->NewDeclaration());
  XMLElement* root = create(doc, "hdr_lib");
  root->SetAttribute("version", "2.0");
  // The document holds either the curve or the parameters, never both. The curve needs its flag to
  // be exactly 1, a used_APL above 100 (100 itself is not enough) and a curve pointer.
  if (params.generate_predict_curve == 1 && params.used_APL > 100 && curve != nullptr) {
    SavePredictCurve(root, *curve);
  } else {
    SaveParams(root, params);
  }
  return doc;
}

}  // namespace HDRXml

extern "C" int HDR_load_tone_mapping_xml(const char* text, size_t size,
                                         TMC::TMParams_perCase* params) {
  if (text == nullptr || params == nullptr) return -22;
  tinyxml2::XMLDocument doc;
  // Size 0 stands for zero-terminated text: tinyxml2 takes a length of -1 as a request to measure
  // the string itself.
  if (doc.Parse(text, size == 0 ? static_cast<size_t>(-1) : size) != tinyxml2::XML_SUCCESS) {
    TDMX_LOGE(kLogClassXml, "cannot parse the tone mapping parameters: %s\n", doc.ErrorStr());
    return -1;
  }
  const tinyxml2::XMLElement* root = doc.FirstChildElement("hdr_lib");
  if (root == nullptr) return -3;
  const char* version = root->Attribute("version");
  // A root without a version is treated as 1.0 and so takes the early return below.
  if (version == nullptr) version = "1.0";
  // Another version is not an error: the flag is cleared, the other parameters stay untouched and
  // the call returns 0. The comparison is by text, so "2" does not count as "2.0".
  if (std::strcmp(version, "2.0") != 0) {
    params->xml_version2 = 0;
    return 0;
  }
  params->xml_version2 = 1;
  TDMX_LOGV(kLogClassXml, "HDR Blob has been set %s\n", text);
  // A failure returns before the two recalculations, with the sections already read left in the
  // parameters and xml_version2 at 1.
  if (int rc = HDRXml::LoadTmParams(root, *params); rc != 0) {
    TDMX_LOGE(kLogClassXml, "falied to load tone mapping parameters ret %d\n", rc);
    return rc;
  }
  // Both steps work on the loaded parameters, so they run only after every section has been read
  // successfully.
  TMC::update_sampling_grid(*params);
  TMC::CalcCurveLUT(*params);
  TDMX_LOGI(kLogClassXml,
            "Loaded enablement config - bypass adaptive TM: %d, actual panel luma usage: %d, "
            "temporal filtering of dynamic meta data: %d, histTM enable: %d, static meta data "
            "usage: %d\n",
            params->bypass_adaptive_tm, params->actual_panel_luma_enable,
            params->dynamic_filter_enable, params->histTM_enable, params->static_md_enable);
  return 0;
}

extern "C" int HDR_save_tone_mapping_xml(const TMC::TMParams_perCase* params,
                                         const TMC::PredictCurve* curve, char* buffer,
                                         size_t capacity) {
  if (params == nullptr) return -22;
  tinyxml2::XMLDocument* doc = HDRXml::SaveTmParams(*params, curve);
  if (doc == nullptr) return -2;
  // No file is given, so the output collects in the printer's own memory; compact mode leaves out
  // line breaks and indentation.
  tinyxml2::XMLPrinter printer(nullptr, true);
  doc->Print(&printer);
  // The size includes the terminating zero, so the copied text is a complete C string.
  const int size = printer.CStrSize();
  int result = size;
  // With a null buffer the call only returns the size needed, so a caller can ask first and
  // allocate then.
  if (buffer != nullptr) {
    // A capacity equal to the size is enough. If it is one byte less, nothing is copied and the
    // result is -22.
    if (capacity < static_cast<size_t>(size)) {
      TDMX_LOGE(kLogClassXml, "invalid size exp %d act %d", size, static_cast<int>(capacity));
      result = -22;
    } else {
      std::memcpy(buffer, printer.CStr(), static_cast<size_t>(size));
    }
  }
  if (result > 0) TDMX_LOGI(kLogClassXml, "size of the blob is %d\n", size);
  // Reached after a failed copy as well, so the document is freed on either outcome.
  delete doc;
  return result;
}
