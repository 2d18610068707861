/*
 * Derives the content peak and mean, panel brightness and ambient boosts of a frame, and decides
 * whether the tone mapping LUT must be rebuilt. TMC::ToneMapping_HistAnalysis drives the run:
 * dynamic metadata, then histogram and static metadata, then light sensor and backlight, and last
 * filter_calculated_params, which compares the record with the previous one in
 * input.buffered->active. Stages report success through bits in DerivedContentParams::flags, and
 * later stages choose their path by those bits, so their order matters. The record also carries
 * state from frame to frame, such as the last histogram and the ambient filter.
 */
#include "hdr/content_analysis.h"

#include <algorithm>
#include <cmath>

#include <ctime>

#include "hdr/hdr_modules.h"
#include "hdr/transforms.h"
#include "tdmx/log_level.h"

namespace {

constexpr const char* kLogClass = "ToneMapping";
constexpr int kInvalid = -22;

// The floor keeps black (0 nits) from turning into minus infinity, which would spoil the
// interpolations and filters that work on log values.
float LogNits(float nits) { return nits <= 0.0005f ? TMC::kMinLogNits : std::log10(nits); }

// 10000 x the lifted ST 2084 decode of a 10-bit code (12-bit table at 4 x code).
float CodeNits(int code) {
  // The transform overwrites its planes, so the code goes in as a one-pixel plane and the result
  // is read back from v. Code 512 comes out near 92.36 nits, 513 near 93.27.
  float v = static_cast<float>(code);
  float* planes[1] = {&v};
  st2084_inverse_tf(planes, 1, 1, 1023, 1);
  return 10000.0f * v;
}

// Stretches 64..940 to 0..1023, clamping first: 64 and below give 0, 940 and above 1023, and 512
// gives 448 * 1.1678082 = 523.
int LimitedToFull(int code) {
  return static_cast<int>(std::lround((std::clamp(code, 64, 940) - 64) * 1.1678082));
}

// The histogram part; false (logged) when the histogram cannot be used.
bool AnalyzeHistogram(const TmMetaDataInput& input, const TMC::TMParams_perCase& params,
                      DerivedContentParams& d) {
  // The caller has already checked that the histogram and its bins are not null. Every failure
  // below returns before d is written, so static metadata can still be tried on an untouched
  // record.
  const auto* hist = static_cast<const HdrHistogram*>(input.histogram);
  if (params.contentPeakRatio < params.contentMeanRatio) {
    TDMX_LOGE(kLogClass, "Invalid content peak / mean ratios! Peak can't be less than mean!\n");
    return false;
  }
  // A larger count would run past the fixed array that the bins are copied into. A smaller one is
  // fine: the remaining bins stay zero.
  if (hist->count > uint32_t(kHistogramBins)) {
    TDMX_LOGE(kLogClass, "Invalid histogram data length: %d\n", int(hist->count));
    return false;
  }
  // Widened before multiplying so that large frames cannot overflow 32 bits. The zero check
  // protects the division for the mean.
  const uint64_t pixels = uint64_t(hist->width) * hist->height;
  if (pixels == 0) {
    TDMX_LOGE(kLogClass, "frame height or width is zero, histogram data is regarded as invalid!\n");
    return false;
  }
  uint32_t bins[kHistogramBins] = {};
  std::copy(hist->bins, hist->bins + hist->count, bins);
  const bool limited = input.meta->range == 0;
  uint64_t cumulative[kHistogramBins];
  uint64_t total = 0;
  double light = 0.0;
  for (int j = 0; j < kHistogramBins; ++j) {
    total += bins[j];
    cumulative[j] = total;
    // Bin 0 counts towards the total but adds no light. Skipping empty bins also saves a transfer
    // function call for each of them.
    if (j >= 1 && bins[j] != 0) light += double(CodeNits(limited ? LimitedToFull(j) : j)) * bins[j];
  }
  if (total == 0) {
    TDMX_LOGE(kLogClass, "No bins present in histogram data!\n");
    return false;
  }
  // With 1000 pixels all at code 512 and a ratio of 0.99, the threshold is 990. The cumulative
  // count first reaches it at 512, so m is 511 and the full-range peak code is 513.
  const uint64_t threshold = static_cast<uint64_t>(double(total) * params.contentPeakRatio);
  // The largest j with C[j] < threshold (C is non-decreasing), 0 when none.
  const uint64_t* first_at = std::lower_bound(cumulative, cumulative + kHistogramBins, threshold);
  int m = first_at == cumulative ? 0 : int(first_at - cumulative) - 1;
  // The clamp matters at both ends: m + 2 can pass the top code, and in limited range a dark frame
  // must not fall below black at 64.
  int peak_code = limited ? LimitedToFull(std::clamp(m + 2, 64, 940)) : std::clamp(m + 2, 0, 1023);
  TDMX_LOGV(kLogClass, "Parameters: Range[0: limited, 1: FR]: %d, content peak ratio: %f\n",
            limited ? 0 : 1, double(params.contentPeakRatio));
  d.content_peak = CodeNits(peak_code);
  TDMX_LOGV(kLogClass, "Peak threshold: %d, peak code: peakY: %f\n", int(threshold),
            double(d.content_peak));
  d.log_content_peak = LogNits(d.content_peak);
  // Divides by the frame's pixels, not the histogram total, so pixels missing from the bins count
  // as black. The peak leaves out the brightest pixels beyond the ratio, so the mean could exceed
  // it without this cap.
  d.content_mean = std::min(d.content_peak, float(light / double(pixels)));
  d.log_content_mean = LogNits(d.content_mean);
  d.flags |= kDerivedHistValid;
  return true;
}

// Compares this histogram with the last one analysed, preferring the copy kept in d itself and
// falling back to the previous frame's record. It needs the mean that AnalyzeHistogram has just
// stored, and must run before static metadata or filtering changes the record.
void SceneChange(const TmMetaDataInput& input, DerivedContentParams& d) {
  const auto* hist = static_cast<const HdrHistogram*>(input.histogram);
  const DerivedContentParams& previous = input.buffered->active;
  const DerivedContentParams* last =
      d.hist_valid == 1 ? &d : (previous.hist_valid == 1 ? &previous : nullptr);
  uint32_t current[kHistogramBins] = {};
  std::copy(hist->bins, hist->bins + hist->count, current);
  float ratio = 0.0f;
  if (last == nullptr) {
    TDMX_LOGV(kLogClass, "immediately previous hist is NULL!\n");
    d.scene_change = 1;
  } else {
    // Sums the absolute bin differences, so a pixel that moves to another bin counts twice. In a
    // 100 x 10 frame the threshold is 70, which 35 moved pixels reach.
    uint64_t diff = 0;
    for (int j = 0; j < kHistogramBins; ++j) {
      diff += current[j] > last->histogram[j] ? current[j] - last->histogram[j]
                                              : last->histogram[j] - current[j];
    }
    const uint64_t threshold =
        static_cast<uint64_t>(0.07 * double(uint64_t(hist->width) * hist->height));
    TDMX_LOGV(kLogClass, "hisDiff: %d, threshold: %d, previous peak: %f, current peak: %f\n",
              int(diff), int(threshold), double(last->content_peak), double(d.content_peak));
    d.scene_change = diff >= threshold ? 1 : 0;
    // The stored mean is floored at 1 nit, so a black previous frame cannot cause a division by
    // zero or a huge ratio.
    ratio = std::log10(d.content_mean / std::max(last->hist_mean, 1.0f));
  }
  // `last` may point to d, so its histogram and mean may be replaced only after the comparison
  // above.
  std::copy(current, current + kHistogramBins, d.histogram);
  // Kept apart from content_mean, which the temporal filter later overwrites with a smoothed
  // value; the next ratio is thus taken against the mean as measured.
  d.hist_mean = d.content_mean;
  d.hist_valid = 1;
  // A ring of the latest ratios. hist_count keeps growing, and filter_calculated_params limits it
  // to the ring size when it sums them.
  d.mean_log_ratios[d.hist_count % kMeanLogRatios] = ratio;
  d.hist_count += 1;
}

// Folds mastering display and MaxCLL values into the peak. A value of 1 or less counts as absent,
// and m or c is then 0. With neither present the function returns without setting its flag,
// leaving the record as it was.
void AnalyzeStatic(const TmMetaDataInput& input, const TMC::TMParams_perCase& params,
                   DerivedContentParams& d) {
  const ColorMetaData& meta = *input.meta;
  const bool mastering = meta.mastering.present == 1 && meta.mastering.max_luminance > 1;
  const float lm = mastering ? float(meta.mastering.max_luminance) : 0.0f;
  const float m = mastering ? std::min(params.weightOfMaxMasteringDisp * lm, 10000.0f) : 0.0f;
  if (!mastering) TDMX_LOGV(kLogClass, "mastering display info is not available, can't be used.\n");
  const bool cll = meta.content_light.present == 1 && meta.content_light.max_cll > 1;
  const float max_cll = float(meta.content_light.max_cll);
  float c = 0.0f;
  if (cll) {
    c = std::min(params.weightOfMaxCLL * max_cll, 10000.0f);
    TDMX_LOGV(kLogClass, " maxCLL = %f nits\n", double(max_cll));
  } else {
    TDMX_LOGV(kLogClass, "content light level info is not available, can't be used.\n");
    if (!mastering) {
      TDMX_LOGI(kLogClass, "static meta data are not available, can't be used.\n");
      return;
    }
    TDMX_LOGV(kLogClass, " maxCLL is not available\n");
  }
  d.flags |= kDerivedStaticMetadata;
  if (mastering) {
    TDMX_LOGV(kLogClass, "Mastering display max = %f nits\n", double(lm));
  } else {
    TDMX_LOGV(kLogClass, "Mastering display max is not available\n");
  }
  if (d.flags & kDerivedHistValid) {
    float p = params.weightVideoStatistics * d.content_peak;
    // The smaller of the two weighted limits, or the one that exists. With a histogram peak of 93,
    // m = 600 and c = 1000, mode 0 gives 93, mode 1 gives 693 and mode 2 gives 1693. The mean from
    // the histogram is left alone.
    const float s = (m > 0 && c > 0) ? std::min(m, c) : (m > 0 ? m : c);
    if (params.static_md_mode == 2) {
      p = std::min(m + c, 10000.0f) + p;
    } else if (params.static_md_mode == 1) {
      p = p + s;
    } else {
      p = std::min(p, s);
    }
    d.content_peak = std::min(p, 10000.0f);
    d.log_content_peak = LogNits(d.content_peak);
  } else {
    TDMX_LOGV(kLogClass,
              "VALID_HIST_DATA not in processed_hist->validData , deriving content peak/mean from "
              "static meta data.\n");
    // MaxCLL with its weight, as when a histogram is present.
    const float peak = (mastering && (!cll || lm < max_cll)) ? lm : c;
    d.content_peak = std::min(peak, 10000.0f);
    d.log_content_peak = LogNits(d.content_peak);
    // Static metadata holds no usable mean here, so half the log peak stands in, which is the
    // square root in nits: a peak of 800 gives a mean of about 28.3.
    d.log_content_mean = d.log_content_peak / 2;
    d.content_mean = std::pow(10.0f, d.log_content_mean);
  }
  TDMX_LOGV(kLogClass, "content peak = %f nits, content mean = %f nits\n", double(d.content_peak),
            double(d.content_mean));
}

}  // namespace

// Histogram first, static metadata second, because AnalyzeStatic blends into the histogram peak
// when that flag is set and otherwise derives both values itself. One usable source is enough for
// 0. Flags are only added here, so a caller that wants a verdict on this frame alone clears them
// beforehand.
int hist_analysis(const TmMetaDataInput& input, const TMC::TMParams_perCase& params,
                  DerivedContentParams& derived) {
  if (input.meta == nullptr || input.buffered == nullptr) return kInvalid;
  const auto* hist = static_cast<const HdrHistogram*>(input.histogram);
  if (params.histTM_enable == 1 && hist != nullptr && hist->bins != nullptr) {
    if (AnalyzeHistogram(input, params, derived)) {
      SceneChange(input, derived);
    } else {
      TDMX_LOGI(kLogClass, "failed with hist, continue with static metadata.\n");
    }
  }
  if (params.static_md_enable == 1) AnalyzeStatic(input, params, derived);
  if (derived.flags & (kDerivedHistValid | kDerivedStaticMetadata)) return 0;
  TDMX_LOGI(kLogClass, "No valid hist / static metadata.\n");
  return kInvalid;
}

// An active high brightness mode answers directly and the adapter is not asked; otherwise the
// adapter must not be null. On failure its code is returned and nits is left unset.
int get_nits_value(const BlAdaptBackLight& query, BackLightAdapterInterface* adapter, float& nits,
                   PanelHBMModeInterface* hbm) {
  if (hbm != nullptr && hbm->IsHbmActive() != 0) {
    nits = hbm->HbmNits();
    TDMX_LOGV(kLogClass, "get nits for HBM mode %f", double(nits));
    return 0;
  }
  BlAdaptBackLight request = query;
  BlAdaptResult reply{};
  // The payloads carry the addresses of the two locals above, which are valid only until this
  // function returns.
  HdrPropertyPayload in{sizeof(request), kBlAdaptQueryType, reinterpret_cast<uintptr_t>(&request)};
  HdrPropertyPayload out{sizeof(reply), kBlAdaptResultType, reinterpret_cast<uintptr_t>(&reply)};
  int rc = adapter->Call(0, in, out);
  if (rc != 0) {
    TDMX_LOGE(kLogClass, "failed to calculate nits\n");
    return rc;
  }
  TDMX_LOGV(kLogClass, "screen coverage percentage %d%% backlight %d nits %f hdr %d",
            reply.coverage_percent, reply.backlight, double(reply.nits), int(query.hdr));
  nits = reply.nits;
  return 0;
}

// Blends the panel maximum with the measured brightness by adapt_strat: 0 ignores the backlight, 1
// follows it fully. At level 128 of 255, a 500 nit maximum and adapt_strat 0.5, the result is 250
// + 125.5 = 375.5 nits, then held to clamp_low..clamp_high.
int calc_curr_brightness(const BackLightLevel& backlight, const TMC::TMParams_perCase& params,
                         float& nits) {
  TDMX_LOGV(kLogClass, "backLightRange = %d, backLightCode = %d\n", backlight.range,
            backlight.level);
  // A zero range is refused before either method is chosen, so the adapter and high brightness
  // mode also depend on a valid range. It would be the divisor in the linear method.
  if (backlight.range == 0) {
    TDMX_LOGV(kLogClass, "No valid backlight data provided!\n");
    return kInvalid;
  }
  const uint16_t level = std::min(backlight.level, backlight.range);
  float measured;
  if (params.backlight_adapter != nullptr) {
    TDMX_LOGV(kLogClass, "LUT method is used to come up panel's real-time brightness\n");
    BlAdaptBackLight query{params.used_APL, level, 1};
    if (int rc = get_nits_value(query, params.backlight_adapter, measured, params.hbm_interface);
        rc != 0) {
      return rc;
    }
  } else {
    measured = float(level) / float(backlight.range) * params.panel_max_luminance;
    TDMX_LOGV(kLogClass,
              "default linear interpolation method for panel real-time brightness estimation.\n");
  }
  float result =
      (1.0f - params.adapt_strat) * params.panel_max_luminance + params.adapt_strat * measured;
  result = std::max(result, params.clamp_low);
  nits = std::min(result, params.clamp_high);
  return 0;
}

int derive_actual_panel_luma(const TmMetaDataInput& input, const TMC::TMParams_perCase& params,
                             DerivedContentParams& d) {
  TDMX_LOGV(kLogClass, "calling functon derive_actual_panel_luma()\n");
  float nits;
  if (calc_curr_brightness(input.backlight, params, nits) != 0) {
    TDMX_LOGV(kLogClass, "real-time panel luma is NOT valid\n");
    return kInvalid;
  }
  d.panel_luma = nits;
  d.flags |= kDerivedPanelLuma;
  d.log_panel_luma = LogNits(nits);
  // Defaults fill in only when no content source has set a flag; ambient light does not count, as
  // it says nothing about the picture. They set no content flag themselves, so later stages can
  // tell them from measured values.
  if ((d.flags & ~(kDerivedPanelLuma | kDerivedAmbient)) == 0) {
    const bool hlg = input.meta != nullptr && input.meta->transfer == 18;
    d.content_peak = hlg ? 1000.0f : 1500.0f;
    d.log_content_peak = LogNits(d.content_peak);
    d.content_mean = 38.0f;
    d.log_content_mean = TMC::kDefaultLogMean;
    TDMX_LOGV(kLogClass, "default content peak, mean applied: peak = %f nits, mean = %f nits.\n",
              double(d.content_peak), double(d.content_mean));
  }
  TDMX_LOGV(kLogClass, "real-time panel luma is valid\n");
  return 0;
}

// Stores the raw reading. FilterAmbient smooths it later, once the flag set here sends the record
// there.
int get_als_level(const TmMetaDataInput& input, DerivedContentParams& d) {
  d.als_lux = float(input.als_lux);
  d.flags |= kDerivedAmbient;
  TDMX_LOGV(kLogClass, "obtained als value: %f\n", double(d.als_lux));
  return 0;
}

// Fades a boost from `maximum` for dark content to `minimum` for bright content, linearly in log
// mean. With bounds 1 and 2, limits 0.8 and 0, and lm = 1.25, it returns 0.6. Bounds that are
// equal or reversed would break the division, so they become a hard step at the low bound.
float modulate_by_APL(const TMC::TMParams_perCase& params, float lm, float maximum, float minimum) {
  const float e = params.log_content_mean_low, f = params.log_content_mean_high;
  float value;
  if (e >= f) {
    TDMX_LOGE(kLogClass, "invalid ContentMean Low/High, used deltaGammaMax!\n");
    value = lm <= e ? maximum : minimum;
  } else if (lm <= e) {
    value = maximum;
  } else if (lm >= f) {
    value = minimum;
  } else {
    value = maximum + (lm - e) * (minimum - maximum) / (f - e);
  }
  TDMX_LOGV(kLogClass,
            "ALS user setting: content mean low&high: %f, %f,ALS boost low&high: %f, %f, "
            "deltaGammaMax PQ&HLG: %f, %f\n",
            double(params.content_mean_low), double(params.content_mean_high),
            double(params.dBGain_low), double(params.dBGain_high),
            double(params.delta_gamma_max_pq_low), double(params.delta_gamma_max_hlg_low));
  // Matters when a configured maximum lies below the minimum.
  return std::max(value, minimum);
}

// Scales a boost by the position of the light level between als_lux_min and als_lux_max on a log
// scale: with 16 and 1600, a reading of 160 lands halfway between `minimum` and `value`. The
// position is not clamped here; deltaGammaCalc limits lux to that span first.
float modulate_by_als(const TMC::TMParams_perCase& params, float value, float lux, float minimum) {
  const float a = std::log10(std::max(params.als_lux_min / 16.0f, 1.0f));
  const float b = std::log10(std::max(params.als_lux_max / 16.0f, 1.0f));
  const float x = std::log10(std::max(lux / 16.0f, 1.0f));
  // Written as a negation so that a NaN bound is caught along with equal or reversed ones.
  if (!(a < b)) {
    TDMX_LOGE(kLogClass,
              "invalid boostStartAls and boostMaximizedAls, used lowerEndDeltaGammaMax!\n");
    return value;
  }
  return minimum + (x - a) * (value - minimum) / (b - a);
}

// Raises a boost by up to 20% for dark content, capped at 0.85, and fades the rise out between log
// means 2.5 and 4. For 0.5 at lm = 3.25, u is 0.5 and the result is 0.55.
float calExtraLiftG(float value, float lm) {
  if (lm >= 4.0f) return value;
  const float lifted = std::min(1.2f * value, 0.85f);
  if (lm <= 2.5f) return lifted;
  const float u = (4.0f - lm) / 1.5f;
  return value * (1.0f - u) + lifted * u;
}

// Turns the filtered light level into the boosts. It reads cur.als_filtered_lux, so the ambient
// filter must have run first.
int deltaGammaCalc(const TMC::TMParams_perCase& params, DerivedContentParams& cur,
                   const DerivedContentParams& prev, uint32_t signal) {
  const float lux = std::min(params.als_lux_max, std::max(cur.als_filtered_lux, 16.0f));
  if (params.als_lux_min > lux) {
    cur.dg_high = cur.dg_low = cur.lift_low = cur.lift_high = 0.0f;
    return 0;
  }
  float max_high, max_low;
  if (signal == TMC::ALS_SIGNAL_PQ) {
    max_high = params.delta_gamma_max_pq_high;
    max_low = params.delta_gamma_max_pq_low;
  } else if (signal == TMC::ALS_SIGNAL_HLG) {
    max_high = params.delta_gamma_max_hlg_high;
    max_low = params.delta_gamma_max_hlg_low;
  } else {
    cur.dg_high = 0.0f;
    TDMX_LOGE(kLogClass, "Signal is non-HDR, no ALS adaptive supported!\n");
    return 0;
  }
  constexpr uint32_t kContent = kDerivedHistValid | kDerivedHdr10Plus | kDerivedHdrVivid;
  // A mean estimated from static metadata does not count as a content statistic here; such frames
  // use the default.
  const float lm = (cur.flags & kContent) ? cur.log_content_mean : TMC::kDefaultLogMean;
  const bool dim_both = cur.content_mean > 1.0f && cur.content_mean < 10.0f &&
                        prev.content_mean > 1.0f && prev.content_mean < 10.0f;
  // The content-dependent part is recomputed when the previous frame had no statistics, or on a
  // scene change that asked for recalculation unless both frames average between 1 and 10 nits.
  // Otherwise it is carried over, so it holds steady within a scene while the light-dependent part
  // below still follows the sensor.
  if ((prev.flags & kContent) == 0 || (cur.scene_change == 1 && cur.recalc == 1 && !dim_both)) {
    cur.dg_apl_high = modulate_by_APL(params, lm, max_high, 0.0f);
    cur.dg_apl_low = modulate_by_APL(params, lm, max_low, 0.08f);
  } else {
    cur.dg_apl_high = prev.dg_apl_high;
    cur.dg_apl_low = prev.dg_apl_low;
  }
  cur.dg_low = modulate_by_als(params, cur.dg_apl_low, lux, params.delta_gamma_min_low);
  cur.dg_high = modulate_by_als(params, cur.dg_apl_high, lux, params.delta_gamma_min_high);
  // The lifts equal calExtraLiftG applied once for lift_low and again to that result for
  // lift_high. With r = 0.5 and lm = 3.25 they are 0.55 and 0.605.
  const float r = cur.dg_low;
  const float t = std::min(1.2f * r, 0.85f);
  if (lm >= 4.0f) {
    cur.lift_low = cur.lift_high = r;
  } else if (lm <= 2.5f) {
    cur.lift_low = t;
    cur.lift_high = std::min(1.2f * t, 0.85f);
  } else {
    const float u = (4.0f - lm) / 1.5f;
    const float v = u * t + (1.0f - u) * r;
    cur.lift_low = v;
    cur.lift_high = u * std::min(1.2f * v, 0.85f) + (1.0f - u) * v;
  }
  return 0;
}

float modulate_boostGamma(const TMC::TMParams_perCase& params,
                          const TMC::TMParams_perSource& record, float y) {
  // Outside this open interval the nodes would be out of order, and at its ends one of the
  // divisors below would be zero.
  const float b = params.log_ref_ratio_low;
  if (!(b > -4.5f && b < -0.0223f)) {
    TDMX_LOGE(kLogClass, "threshold values violates thr2>thr1>thr0>thrn1!, no boosting\n");
    return 0.0f;
  }
  const float c0 = record.ambient_boost[0], c1 = record.ambient_boost[1];
  const float c2 = record.ambient_boost[2], c3 = record.ambient_boost[3];
  // A positive y is taken as a plain ratio and converted; zero or less is taken as a log value
  // already.
  const float x = y <= 0.0f ? y : std::log10(std::clamp(y, -5.0f, 1.0f));
  float h;
  if (x <= -4.5f) {
    const float w = -9.0f - 2.0f * x;
    h = w * c3 + (1.0f - w) * c2;
  } else if (x <= b) {
    const float s = (x - b) / (-4.5f - b);
    h = c1 * (1.0f - s) + c2 * s;
  } else {
    const float s = x > -0.0223f ? 0.0f : (x + 0.0223f) / (b + 0.0223f);
    h = c0 * (1.0f - s) + c1 * s;
  }
  return std::clamp(1.0f - h, 0.0f, 1.0f);
}

namespace {

constexpr float kPi = 3.14159265f;

uint64_t SystemMicros() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  return uint64_t(ts.tv_sec) * 1000000u + uint64_t(ts.tv_nsec) / 1000u;
}
TMC::MicrosecondClock g_clock = SystemMicros;

float Sigmoid(float z) { return 1.0f / (1.0f + std::exp(-z)); }

// Mixes the previous value into the current one, with less weight the further apart they are. If
// s_plus and s_minus are Sigmoid(3 / t) and Sigmoid(-3 / t), w is 1 for no difference, 0.5 at half
// of norm, and 0 from norm upwards, where a large jump passes unsmoothed.
float FilterLog(float current, float previous, float t, float s_plus, float s_minus, float norm) {
  const float d = std::fabs(current - previous) / norm;
  const float z = d < 1.0f ? (3.0f - 6.0f * d) / t : -3.0f / t;
  const float w = (Sigmoid(z) - s_minus) / (s_plus - s_minus);
  return std::max(current * (1.0f - w) + previous * w, TMC::kMinLogNits);
}

// The content decision r1.
int FilterPeakMean(const TMC::TMParams_perCase& p, DerivedContentParams& d,
                   const DerivedContentParams& prev) {
  constexpr uint32_t kContent = kDerivedHistValid | kDerivedStaticMetadata | kDerivedHdr10Plus;
  constexpr uint32_t kDynamic = kDerivedHdr10Plus | kDerivedHdrVivid;
  if ((d.flags & kContent) == 0) {
    TDMX_LOGV(kLogClass, "NO filtering of content peak, mean!\n");
    return 0;
  }
  // A differing flag set means other sources fed the previous record, so its values are no basis
  // for smoothing. This covers the first frame, and also a light or panel reading that appears or
  // drops out.
  if (d.flags != prev.flags) {
    TDMX_LOGV(kLogClass, "buffered previous frame data is invalid, recalculation!\n");
    return 1;
  }
  // Unfiltered metadata reaches the record unchanged, so exact float comparison is enough to
  // detect a repeated HDR10+ frame.
  if ((d.flags & kDynamic) && (p.dynamic_filter_enable == 0 || p.bypass_adaptive_tm)) {
    if (d.flags & kDerivedHdr10Plus) {
      if (d.content_peak == prev.content_peak && d.log_content_peak == prev.log_content_peak &&
          d.content_mean == prev.content_mean && d.log_content_mean == prev.log_content_mean) {
        TDMX_LOGV(kLogClass, "hdr10+ metadata unchanged: skip 3dlut recalculation\n");
        return 0;
      }
      TDMX_LOGV(kLogClass, "hdr10+ metadata changed: recalculate 3D LUT needed\n");
      return 1;
    }
    TDMX_LOGV(kLogClass, "HDRVivid: recalculate 3DLUT for all cases, no TF\n");
    return 1;
  }
  // Layout of both tables as used here: 0 to 2 shape the peak filter, 3 is its recalculation
  // threshold and 4 its norm; 5 is a mean in nits; 6 to 8, 9 and 10 do for the mean what 0 to 2, 3
  // and 4 do for the peak.
  const float* c = (d.flags & kDynamic) ? p.dyn_filter : p.hist_filter;
  const float log_peak =
      FilterLog(d.log_content_peak, prev.log_content_peak, c[0], c[1], c[2], c[4]);
  const float log_mean =
      FilterLog(d.log_content_mean, prev.log_content_mean, c[6], c[7], c[8], c[10]);
  // The smoothed values replace the analysed ones, so the filter feeds on its own output once this
  // record becomes the previous one.
  d.log_content_peak = log_peak;
  d.content_peak = std::pow(10.0f, log_peak);
  d.log_content_mean = log_mean;
  d.content_mean = std::pow(10.0f, log_mean);
  const float peak_diff = std::fabs(log_peak - prev.log_content_peak);
  const float mean_diff = std::fabs(log_mean - prev.log_content_mean);
  bool recalc;
  // When both frames average below c[5] nits, changes of the mean are ignored and the peak alone
  // decides.
  if (d.content_mean < c[5] && prev.content_mean < c[5]) {
    recalc = peak_diff >= c[3];
  } else {
    recalc = peak_diff > c[3] || mean_diff >= c[9];
  }
  if (recalc) {
    TDMX_LOGV(kLogClass, "Content Peak/Mean: recalculate 3dlut needed!\n");
  } else {
    TDMX_LOGV(kLogClass, "Content Peak/Mean: Skip 3dlut recalculation!\n");
  }
  return recalc ? 1 : 0;
}

// The ambient-light filter; whether the LUT must follow it.
bool FilterAmbient(const TmMetaDataInput& input, const TMC::TMParams_perCase& p,
                   DerivedContentParams& d, const DerivedContentParams& prev) {
  TDMX_LOGI(kLogClass, "Filtering ALS!\n");
  const uint32_t transfer = input.meta->transfer;
  uint32_t signal = TMC::ALS_SIGNAL_NON_HDR;
  if (transfer == 16) {
    signal = TMC::ALS_SIGNAL_PQ;
  } else if (transfer == 18) {
    signal = (d.flags & kDerivedHdrVivid) ? TMC::ALS_SIGNAL_PQ : TMC::ALS_SIGNAL_HLG;
  }
  // Works on the log of lux / pi, the luminance of a white diffuse surface under that light.
  // Readings under 16 lux are treated as 16.
  const float h = std::log10(std::max(d.als_lux, 16.0f) / kPi);
  const uint64_t now = g_clock();
  bool update;
  // With no earlier ambient sample there is nothing to move from, so the reading is taken as is.
  if ((prev.flags & kDerivedAmbient) == 0) {
    d.als_elapsed = 0.0f;
    d.als_transition = 1;
    d.als_first = 1;
    d.als_filtered_log = h;
    d.als_timestamp = now;
    d.als_filtered_lux = std::pow(10.0f, h) * kPi;
    update = true;
  } else {
    const float dt = float(double(now - prev.als_timestamp) / 1000.0);
    d.als_timestamp = now;
    const float range = std::log10(p.als_lux_max / kPi);
    float t = dt, u;
    // The second sample fixes als_step, which later decides whether a change is big enough for a
    // gradual transition. The frame time is held between 8.33 and 41.67 ms so that a long pause
    // cannot inflate it.
    if (prev.als_first == 1) {
      t = std::clamp(dt, 8.333333f, 41.666668f);
      d.als_step = range * t / p.als_response_time_up;
      u = d.als_step;
    } else {
      const float response =
          d.als_lux <= d.als_filtered_lux ? p.als_response_time_down : p.als_response_time_up;
      // The largest log move for this frame: the full range spread over the response time. With a
      // range of 3, a response of 3000 ms and 100 ms elapsed, u is 0.1.
      u = range * std::min(dt / response, 1.0f);
    }
    // Until it is rewritten further down, d.als_filtered_lux is the result of this record's last
    // run. If that had risen from 100 to 200 and the reading is now 150, the direction has
    // reversed.
    d.als_reversal =
        (d.als_lux < d.als_filtered_lux && d.als_filtered_lux > prev.als_filtered_lux) ||
                (d.als_lux > d.als_filtered_lux && d.als_filtered_lux < prev.als_filtered_lux)
            ? 1
            : 0;
    const float s = prev.als_filtered_log;
    const float delta = std::fabs(s - h);
    const bool was_transition = prev.als_transition == 1;
    if (!was_transition) {
      // From a settled state, a change of at least als_step opens a transition but keeps the old
      // level for this frame; a smaller one is taken at once.
      if (delta >= d.als_step) {
        d.als_filtered_log = s;
        d.als_transition = 1;
      } else {
        d.als_filtered_log = h;
        d.als_transition = 0;
      }
      d.als_elapsed = 0.0f;
    } else if (u <= delta) {
      d.als_filtered_log = s + (h > s ? u : -u);
      d.als_elapsed += t;
      d.als_transition = 1;
    } else {
      d.als_filtered_log = h;
      d.als_transition = 0;
    }
    d.als_first = 0;
    d.als_filtered_lux = std::pow(10.0f, d.als_filtered_log) * kPi;
    // Decided by the previous state: the frame that arrives at the target still requests a LUT,
    // while one that merely opens a transition does not.
    update = was_transition;
  }
  // Limits LUT rebuilds during a transition: with LUT_update_rate_max at 10, updates are held back
  // until als_elapsed reaches 100 ms. Arrival and a reversal are let through.
  if (update && d.als_transition == 1 && prev.als_transition == 1 &&
      d.als_elapsed < 1000.0f / p.LUT_update_rate_max && d.als_reversal == 0) {
    TDMX_LOGI(kLogClass, "revoked alsUpdate!\n");
    update = false;
  }
  deltaGammaCalc(p, d, prev, signal);
  return update;
}

}  // namespace

// The clock is shared by all analyses in the process; null restores the system clock.
void TMC::SetAnalysisClock(MicrosecondClock clock) {
  g_clock = clock == nullptr ? SystemMicros : clock;
}

int filter_calculated_params(const TmMetaDataInput& input, const TMC::TMParams_perCase& p,
                             DerivedContentParams& d) {
  const DerivedContentParams& prev = input.buffered->active;
  const bool luma = p.actual_panel_luma_enable == 1 && (d.flags & kDerivedPanelLuma);
  constexpr uint32_t kAny =
      kDerivedHistValid | kDerivedStaticMetadata | kDerivedHdr10Plus | kDerivedAmbient;
  if (!luma && (d.flags & kAny) == 0) {
    TDMX_LOGV(kLogClass, "No temporal filtering performed!\n");
    return 0;
  }
  // Must come before the comparisons below, because it replaces the peak and mean in d with
  // smoothed values.
  const int r1 = FilterPeakMean(p, d, prev);
  int r2 = 0;
  if (!luma) {
    TDMX_LOGV(kLogClass, "NO filtering of panel luminance!\n");
  } else if ((prev.flags & kDerivedPanelLuma) == 0) {
    TDMX_LOGI(kLogClass,
              "buffered panel real-time brightness is invalid (can be the first frame), "
              "recalculated 3dlut!\n");
    r2 = 1;
  } else if (d.panel_luma != prev.panel_luma) {
    TDMX_LOGV(kLogClass, "Panel luma adaptive: recalculate 3dlut NO filtering!\n");
    r2 = 1;
  } else {
    TDMX_LOGV(kLogClass,
              "Panel luma adaptive: Skip 3dlut recalculation, NO filtering, no backlight "
              "change!\n");
  }
  int c = r1;
  // Second look at a content change when the panel is unchanged and a histogram is present: the
  // request can be withdrawn here.
  if (r2 == 0 && r1 == 1 && prev.flags != 0 && (d.flags & kDerivedHistValid)) {
    // Peaks that both fit within the panel's brightness count as equal.
    const bool same_content_peak =
        (d.content_peak <= d.panel_luma && prev.content_peak <= prev.panel_luma) ||
        d.content_peak == prev.content_peak;
    const bool same_panel_peak = d.panel_luma == prev.panel_luma;
    const bool bright =
        d.content_peak >= 10 * d.content_mean && prev.content_peak >= 10 * prev.content_mean;
    // In nits the bounds are about 2 and 0.2.
    const bool same_mean_range = (d.log_content_mean > 0.3f && prev.log_content_mean > 0.3f) ||
                                 (d.log_content_mean < -0.7f && prev.log_content_mean < -0.7f);
    TDMX_LOGV(kLogClass, "sameContentPeak: %d, samePanelPeak: %d, sameMeanRange: %d\n",
              same_content_peak, same_panel_peak, same_mean_range);
    if ((same_content_peak && same_panel_peak && bright && same_mean_range) ||
        (same_panel_peak && d.log_content_mean < 0.3f && prev.log_content_mean < 0.3f)) {
      c = 0;
    } else {
      const uint32_t n = std::min<uint32_t>(d.hist_count, kMeanLogRatios);
      float sum = 0.0f;
      for (uint32_t i = 0; i < n; ++i) sum += d.mean_log_ratios[i];
      // Catches slow drift that no single frame reveals. Four stored ratios of 0.006 sum to 0.024,
      // and 24 / 4 * 0.024 = 0.144 passes the limit. Ratios of opposite sign cancel, so flicker
      // around a steady mean does not count.
      const bool drift = n > 0 && (24.0f / float(n)) * std::fabs(sum) >= 0.14f;
      c = (d.scene_change != 0 || drift) ? 1 : 0;
    }
  }
  bool ambient_update = false;
  if (d.flags & kDerivedAmbient) ambient_update = FilterAmbient(input, p, d, prev);
  d.recalc = uint8_t(c);
  // d.recalc records the content decision alone, while this flag also covers panel, ambient and
  // HDR Vivid reasons.
  d.lut_update_needed = (r2 || ambient_update || c || (d.flags & kDerivedHdrVivid)) ? 1 : 0;
  if (d.lut_update_needed == 0) TDMX_LOGV(kLogClass, "Skip 3dlut recalculation after filtering!");
  return 0;
}

int TMC::ToneMapping_HistAnalysis(const TmMetaDataInput& in, const TMParams_perCase& p,
                                  DerivedContentParams& d) {
  if (in.meta == nullptr || in.buffered == nullptr) return kInvalid;
  // Only these two fields are reset. The histogram, its ratios and the ambient state must survive
  // in d for the next comparison.
  d.lut_update_needed = 0;
  d.flags = 0;
  TDMX_LOGV(
      kLogClass,
      "Enabling signals: bypass adaptive TM: %d, actual panel luma: %d, dynamicMetaDataValid: "
      "%d, temporal filtering of dynamic meta data: %d, histTM enable: %d, static meta data "
      "usage: %d\n",
      p.bypass_adaptive_tm, p.actual_panel_luma_enable, in.meta->dynamicMetaDataValid,
      p.dynamic_filter_enable, p.histTM_enable, p.static_md_enable);
  int rc = kInvalid;
  bool parsed = false;
  if (in.meta->dynamicMetaDataValid == 1) {
    Hdr10PlusModule& hdr10 = Hdr10PlusModule::GetHdr10PlusModule();
    TDMX_LOGV(kLogClass, "Hdr10Plus->initialized_ = %d\n", hdr10.initialized());
    if (hdr10.initialized()) {
      TDMX_LOGV(kLogClass, "Calling ParseAndDerive for HDR10+ MD\n");
      rc = hdr10.parse_and_derive(&in, &p, &d);
      parsed = rc == 0;
    }
    HDRVividModule& vivid = HDRVividModule::GetHDRVividModule();
    // HDR Vivid is tried only when HDR10+ did not parse, so at most one parser's success stands.
    if (!parsed && vivid.initialized()) {
      if (in.meta->transfer == 18) {
        TDMX_LOGV(kLogClass, "Calling ParseAndDerive for HDR Vivid HLG MD\n");
        rc = vivid.parse_and_derive_hdrvivid_hlg(&in, &p, &d);
      } else {
        TDMX_LOGV(kLogClass, "Calling ParseAndDerive for HDR Vivid PQ MD\n");
        rc = vivid.parse_and_derive_hdrvivid(&in, &p, &d);
      }
      parsed = rc == 0;
    }
  }
  if (!p.bypass_adaptive_tm) {
    // Restricted to PQ (transfer 16); HLG content without parsed metadata gets its peak and mean
    // from the defaults in derive_actual_panel_luma.
    if (!parsed && (p.histTM_enable || p.static_md_enable) && in.meta->transfer == 16) {
      TDMX_LOGV(kLogClass,
                "Dynamic meta data is invalid, moving to analysis hist and static meta data!\n");
      rc = hist_analysis(in, p, d);
    }
    // A valid light reading also triggers the panel step below, even with panel luma disabled,
    // which supplies default content values if nothing else did.
    if (in.als_valid == 1) rc = get_als_level(in, d);
    if (p.actual_panel_luma_enable == 1 || in.als_valid == 1)
      rc = derive_actual_panel_luma(in, p, d);
  }
  // Each step overwrites rc, so the flags decide: a good histogram still counts after a failed
  // backlight step. Without any flag, the code of the last step run is returned.
  if (d.flags != 0) return filter_calculated_params(in, p, d);
  return rc;
}
