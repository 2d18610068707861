// Heart-rate peak selection: from the conditioned PPG spectrum, the
// observation the Kalman filter tracks, its path and reason codes, the
// high-confidence and histogram-window flags and the Kalman noises.

#include <string.h>

#include "wellness/algo_math.h"
#include "wellness/hr_algo.h"

// Turns one second's PPG spectrum into one observation in Q8 bpm (256 is 1 bpm), or 0 when nothing
// is usable. hr_select_peak takes a time-domain estimate if there is one; otherwise it searches a
// window round the track, then the wider band, and passes the peak through a chain of refusals and
// replacements. Both routes meet at the clamp label, where resting limits, table blending,
// fallbacks and Kalman noises follow in that order. The step histogram, variance tracker and
// resting bound in the state change during a call, so it should run once per second.
// hr_high_confidence is a pure test on values gathered there.
enum {
  BPM = 256,
  PATH_NONE = 0,
  PATH_DEFAULT = 1,
  PATH_LOW_BIN = 2,
  PATH_TIME_DOMAIN = 3,
  PATH_BLEND = 4,
  PATH_HIST_WINDOW = 5,
  PATH_SRP_FALLBACK = 6,
  PATH_HIST_FALLBACK = 7,
  PATH_THIRD = 8,
  PATH_TRACK = 9,
  PATH_FLOOR_RESTART = 10,
  PATH_REST_WINDOW = 11,
  PATH_FLOOR = 12,
  PATH_HALF = 13,
  PATH_HIST_LOW = 14,
  PATH_AGREE = 15,
  PATH_WORKOUT = 16,
  REASON_NO_PEAK = 1,
  REASON_BACKGROUND = 3,
  REASON_SRP = 4,
  REASON_FLOOR = 5,
  REASON_THIRD = 6,
  REASON_REST_LOW = 7,
  REASON_REST_WEAK = 8,
  REASON_MOTION_FLOOR = 10,
  REASON_DROP = 12,
  REASON_LOW_ENERGY = 13,
};

static int resting_mode(uint8_t m) { return m == HR_MODE_DEFAULT || m == HR_MODE_WALK; }

// Brings a spectrum value to a common level from the scale, whose whole multiples of 256 count as
// bits. Scale 256 gives a right shift by 2, so 800 becomes 200; scale 1024 gives a left shift by
// 1. Thresholds such as 6250 apply to shifted values, while raw values are compared only with
// other raw values.
static int32_t shifted(int32_t v, int32_t scale) {
  const int32_t s = 3 - scale / 256;
  return s >= 0 ? v >> s : v << -s;
}

// Packs the arguments in the order of the query's fields, narrowing them on the way, so bins must
// fit 16 bits and lowest 8 bits. All callers pass the whole first..last band as the off-peak
// range, however narrow the search window is.
static void query(hralgo_peak_result_t* r, const int32_t* psd, uint32_t first, uint32_t last,
                  uint32_t off_first, uint32_t off_last, int16_t delta, int16_t height,
                  uint32_t lowest) {
  hralgo_peak_query_t q = {
      psd,   (uint16_t)first, (uint16_t)last, (uint16_t)off_first, (int16_t)off_last,
      delta, height,          (uint8_t)lowest};
  hralgo_spectralpeaks_full_find(r, &q);
}

// Returns 1 only if the wearer has been still for more than 3 seconds, at most 3 peaks compete and
// the rate is not 20 bpm or more below the track. The peak must then beat 1.5 times the level when
// quiet, 3 times otherwise: with level 400, a value of 900 passes only when quiet.
int hr_high_confidence(const hr_confidence_check_t* k, const hralgo_motion_state_t* ms) {
  if (!(ms->still_seconds > 3 && k->peaks <= 3 && k->o > k->x - 20 * BPM)) return 0;
  const int64_t need = ms->quiet ? (int64_t)k->level * 3 / 2 : (int64_t)k->level * 3;
  // The third-harmonic test is always on in this pipeline.
  const int harmonic_walk = k->walking && k->ratio > 3840 && (int64_t)k->o > 6 * (int64_t)k->ratio;
  if (k->value > k->low && k->value > need && k->since_restart >= 13 &&
      (k->value < 10000 || ms->quiet) &&
      (k->o > 13500 || (ms->quiet && (k->o >= 40 * BPM || ms->quiet_seconds >= 300))) &&
      !harmonic_walk && k->o <= 170 * BPM) {
    // A peak of 10000 or more, or a rate of 13500 (about 52.7 bpm) or less, passes only with a
    // ratio above 300.
    return (k->o >= 13501 && k->value < 10000) || k->ratio > 300;
  }
  return 0;
}

void hr_select_peak(hr_state_t* s, const hr_input_t* in, int32_t c, uint32_t first, uint32_t last,
                    uint32_t upper, uint32_t dragmin, int32_t slb_bound, uint32_t cadence_bin,
                    int32_t scale, hr_selection_t* out) {
  const uint8_t m = in->mode;
  const int32_t* psd = s->psd;
  const hralgo_motion_state_t* ms = &s->motion[s->current_motion];
  hr_bookkeeping_t* b = &s->book;
  const int32_t x = s->kf.x;
  const int walking = s->walking;
  const int recent_walk = walking || s->walk.since_walking < 120;
  const int run = s->steps.run;

  // Per-call flags.
  int srp_in_use = 1;
  // At rest the step-rate histogram and table are left out, unless the walk detector is off and c
  // exceeds 29.
  if (!run && !walking && !ms->activity && !ms->hold_off_flag &&
      !(!s->flags.walk_detector && c > 29))
    srp_in_use = 0;
  const int slb_enabled = (m == 0 || m == 2 || m == 3 || m == 6) && !run;
  const int sharpening = (m == 0 || m == 1 || m == 5 || m == 6) && !run && walking;
  const int quiet_noise = (m == 0 || m == 2 || m == 3 || m == 6) && !run;
  const int floor_allowed = !(m == 1 || m == 3 || m == 5);
  const int track_check = m != 3 && !walking;
  const int resting_band = (m == 0 || m == 6) && !run;
  const int low_threshold = !walking;
  const int plain_maximum = (m == 1 || m == 2 || m == 3 || m == 5) && !walking;
  const int strict_noise = !walking;

  memset(out, 0, sizeof *out);
  // The cadence floor holds while walking or running, and at the ends of
  // the stride range.
  if (!(walking || run || c < 6 || c >= 70)) cadence_bin = 0;
  // While walking, a peak must stand out more to count: delta 100 and height 50 instead of 10 and
  // 0.
  const int16_t def_delta = low_threshold ? 10 : 100;
  const int16_t def_height = low_threshold ? 0 : 50;

  // Preparation.
  hralgo_srp_histogram_decay(&s->histogram);
  // Zero stands for no histogram rate, and the tests on h below rely on that.
  uint32_t h = srp_in_use ? hralgo_srp_histogram_getmax(&s->histogram) : 0;
  int flag_a = 0, flag_b = 0;
  // Only a steady cadence sets these flags. flag_a means the histogram maximum lies within 2 bins
  // of three times c. flag_b means it lies above 1.5 times the bin of c: with that bin at 10, 16
  // sets it (30 < 32) and 15 does not.
  if (s->steps.fast_variance < 10) {
    const int32_t bin3c = (int32_t)hralgo_spectrum_freq_to_ind(3 * c);
    flag_a = h != 0 && (int32_t)h - bin3c <= 2 && bin3c - (int32_t)h <= 2;
    flag_b = srp_in_use && 3 * (int32_t)hralgo_spectrum_freq_to_ind(c) < 2 * (int32_t)h;
  }
  const int motion_floor_flag = floor_allowed && !run && ms->onset && b->motion_floor > 40 * BPM;

  hralgo_peak_result_t r;
  // The shortcut below jumps past the search, yet r.bin is still read at the end, so r must be
  // zeroed here. The same goes for o, path and table, which need their values before the jump.
  memset(&r, 0, sizeof r);
  int path = PATH_NONE;
  int found = 0;
  int32_t o = 0;
  int32_t level = b->background / 2;
  const int32_t table = hralgo_srp_tablehr_lookup(&s->srp, c);

  // Time-domain shortcut: a beat-interval estimate at rest stands for the
  // spectrum unless it lies far below the track while still unconfirmed.
  const int32_t td = s->td_estimate;
  // With the track at 110 bpm, an estimate of 65 lies below 70 and is held back until it has 7
  // matches.
  const int time_domain =
      td != 0 && c <= 5 && !ms->hold_off_flag && !(td < x - 40 * BPM && s->timedomain.matches < 7);
  if (time_domain) {
    o = td;
    path = PATH_TIME_DOMAIN;
    level = b->background / 4;
    out->off_peak = level;
    goto clamp;
  }

  // Track window.
  int track_tried = 0;
  // The narrow search is for an established, raised rate: above 100 bpm, more than 20 over the
  // resting rate, and at least 10 seconds after a setting change.
  if (b->ratio > 256 && x > 100 * BPM && x > (in->resting_hr + 20) * BPM &&
      b->since_setting_change >= 10 && !(flag_b && run) && !motion_floor_flag &&
      (!track_check || hralgo_kalmanfilter_check_close_to_track(&s->kf))) {
    track_tried = 1;
    const uint32_t k = hralgo_spectrum_freq8_to_ind(x);
    // The lower bound stops at 0 because the bins are unsigned and would wrap.
    const uint32_t lo = k > 4 ? k - 4 : 0, hi = k + 4 < upper ? k + 4 : upper;
    query(&r, psd, lo, hi, first, last, plain_maximum ? 10 : 100, plain_maximum ? 0 : 50, dragmin);
    if (r.found) {
      path = PATH_TRACK;
      found = 1;
      hralgo_srp_histogram_update(&s->histogram, r.bin, 256);
    }
  }
  // After a failed track search while walking, within 120 seconds of it, or in mode 3, the band is
  // not searched more widely. The second goes on to the fallbacks with no peak.
  if (!found && track_tried && (walking || s->walk.since_walking < 120 || m == 3)) {
    out->reason = REASON_NO_PEAK;
  } else if (!found) {
    const int in_srp = hralgo_srp_acc_in_table(c) && srp_in_use;
    if (in_srp) {
      // Fills an empty histogram's rate from the table, with 128 adding half a bpm. The flags
      // above were already set from the empty histogram and stay clear, but the nonzero h lets the
      // histogram fallback at the end run.
      if (h == 0) h = hralgo_spectrum_freq8_to_ind(hralgo_srp_tablehr_lookup(&s->srp, c) + 128);
      query(&r, psd, first, upper, first, last, def_delta, def_height, dragmin);
      path = r.found ? PATH_DEFAULT : PATH_NONE;
      if (r.found && flag_b && !flag_a) {
        hralgo_peak_result_t w;
        const uint32_t lo = h > first + 1 ? h - 1 : first, hi = h + 1 < last ? h + 1 : last;
        query(&w, psd, lo, hi, first, last, 0, 0, dragmin);
        // The peak beside the histogram rate wins with more than a fifth of the main peak's power:
        // 250 beats 1200, since 1250 > 1200.
        if (w.found && (int64_t)w.value * 5 > r.value) {
          r = w;
          path = PATH_HIST_WINDOW;
          out->histogram_window = 1;
        }
      }
      if (r.found) {
        const int32_t f = r.frequency;
        // Rates less than 5 bpm from twice c, or for c of 44 to 69 less than 10 bpm from three
        // times c, may be motion. They enter the histogram at half weight, 128 instead of 256.
        const int near2 = f - 2 * c * BPM <= 1279 && 2 * c * BPM - f <= 1279;
        const int near3 = c >= 44 && c <= 69 && f - 3 * c * BPM <= 2559 && 3 * c * BPM - f <= 2559;
        // With a very steady cadence, a rate at or below both the track and 120 bpm is not
        // recorded at all.
        if (!(s->steps.fast_variance <= 3 && f <= x && f <= 120 * BPM))
          hralgo_srp_histogram_update(&s->histogram, r.bin, (near2 || near3) ? 128 : 256);
      }
    } else {
      const int16_t delta = plain_maximum || low_threshold ? 0 : 30;
      const int16_t height = plain_maximum   ? 0
                             : low_threshold ? (int16_t)(b->background / 2)
                                             : (int16_t)(10 + b->background / 2);
      query(&r, psd, first, upper, first, last, delta, height, dragmin);
      path = r.found ? PATH_DEFAULT : PATH_NONE;
      if (r.found) hralgo_srp_histogram_update(&s->histogram, r.bin, 256);
      const uint32_t t = (resting_band && c <= 54 && recent_walk) ? (run ? 18u : 16u) : 18u;
      const int rough_rest = s->spectrum.rough && resting_mode(m) && !s->steps.stepping;
      // During activity a peak in the lowest bins is doubted. A histogram rate above 1.5 times the
      // first bin is tried first, if flag_a is clear; otherwise the band from t upwards is
      // searched.
      if (r.found && (uint32_t)r.bin < t && ms->activity) {
        hralgo_peak_result_t w;
        if (!flag_a && h > 0 && 3 * first < 2 * h) {
          const uint32_t lo = h > first + 2 ? h - 2 : first, hi = h + 4 < last ? h + 4 : last;
          query(&w, psd, lo, hi, first, last, 0, plain_maximum ? 10 : 0, dragmin);
          if (w.found && (int64_t)w.value * 5 > r.value) {
            r = w;
            path = PATH_HIST_LOW;
          }
        } else if (!rough_rest) {
          query(&w, psd, t, upper, first, last, 0, 0, dragmin);
          const int32_t twice = 2 * r.frequency;
          const int harmonic = w.frequency - twice <= 1280 && twice - w.frequency <= 1280;
          // More than half the low peak's power always wins. When not walking, more than a fifth
          // is enough unless the new peak is within 5 bpm of double the low one: for a low peak at
          // 50 bpm, one at 102 still needs half.
          if (w.found && ((int64_t)w.value * 2 > r.value ||
                          (strict_noise && (int64_t)w.value * 5 > r.value && !harmonic))) {
            r = w;
            path = PATH_LOW_BIN;
          }
        }
      } else if (r.found && h > t && r.bin - (int32_t)h <= 2 && (int32_t)h - r.bin <= 2) {
        // The peak itself stays; the label exempts it from the table refusal below.
        path = PATH_AGREE;
      } else if (r.found && rough_rest && path == PATH_DEFAULT && b->low_estimate < 100 * BPM) {
        hralgo_peak_result_t w;
        uint32_t lo = r.bin > 2 ? (uint32_t)r.bin - 2 : 0;
        const uint32_t rest_bin = hralgo_spectrum_freq_to_ind(in->resting_hr);
        // Keeps the window from starting below the resting rate or the band. The upper end follows
        // the raised start, so the window can move past the original peak, and a higher bin then
        // wins whatever its power.
        if (lo < rest_bin) lo = rest_bin;
        if (lo < first) lo = first;
        const uint32_t hi = lo + 4 < last ? lo + 4 : last;
        query(&w, psd, lo, hi, first, last, 0, 0, dragmin);
        if (w.found && ((int64_t)w.value * 5 > r.value || w.bin > r.bin)) {
          r = w;
          path = PATH_REST_WINDOW;
        }
      }
    }
    // A peak below the motion floor is replaced by a search from the floor up; if that fails, the
    // second has no peak.
    if (r.found && motion_floor_flag && r.frequency < b->motion_floor) {
      query(&r, psd, hralgo_spectrum_freq8_to_ind(b->motion_floor), upper, first, last, def_delta,
            def_height, dragmin);
      path = r.found ? PATH_FLOOR_RESTART : PATH_NONE;
    }
    found = r.found;
  }

  // Acceptance.
  if (found) {
    // While walking in the sharpening modes, 750 adds about 2.9 bpm.
    o = r.frequency + (sharpening ? 750 : 0);
    level = shifted(r.off_peak, scale);
    // A restart more than 35% above the floor is refused: with a floor of 60 bpm, anything over
    // 81.
    if (motion_floor_flag && path == PATH_FLOOR_RESTART &&
        (int64_t)(o - b->motion_floor) * 100 > 35 * (int64_t)b->motion_floor) {
      o = 0;
      out->reason = REASON_MOTION_FLOOR;
    } else if (!ms->quiet) {
      // Outside quiet periods the off-peak level has a limit that grows with the rate, and walking
      // allows about three times as much. At 90 bpm the limits are 3333 and 10000.
      const int32_t limit = o < 100 * BPM   ? (strict_noise ? 3333 : 10000)
                            : o < 125 * BPM ? (strict_noise ? 13333 : 40000)
                                            : (strict_noise ? 25000 : 75000);
      if (level > limit) {
        o = 0;
        out->reason = REASON_BACKGROUND;
      }
    }
  } else if (out->reason == 0) {
    out->reason = REASON_NO_PEAK;
  }
  out->off_peak = level;

  // Checks after acceptance.
  if (o != 0 && resting_mode(m) && o < 40 * BPM && !ms->quiet) {
    int64_t low = 0;
    for (int k = 0; k <= 5; ++k) low += psd[k];
    // The sum is kept in 64 bits and saturated before scaling, so six large bins cannot wrap round
    // and slip under the limit.
    if (shifted(saturate_I32(low), scale) > 6250) {
      o = 0;
      out->reason = REASON_LOW_ENERGY;
    }
  }
  // Refuses a rate more than 30 bpm (7680) below the table's once the table has learnt enough. The
  // numbers are PATH_HIST_WINDOW, PATH_TRACK, PATH_HIST_LOW and PATH_AGREE, which are exempt.
  if (o != 0 && srp_in_use && hralgo_srp_acc_in_table_populated(&s->srp, c) && path != 5 &&
      path != 9 && path != 14 && path != 15 && o < table - 7680 && s->srp.learning_count >= 37 &&
      s->srp.in_range == 120) {
    o = 0;
    out->reason = REASON_SRP;
  }
  // The higher of the two lower bounds applies, with the cadence bin converted to a Q8 rate.
  const int32_t floor_q8 =
      slb_bound > (int32_t)cadence_bin * HR_BIN_Q8 ? slb_bound : (int32_t)cadence_bin * HR_BIN_Q8;
  if (o != 0 && slb_enabled && floor_q8 > 0 && o < floor_q8 && (ms->activity || cadence_bin)) {
    hralgo_peak_result_t w;
    query(&w, psd, hralgo_spectrum_freq8_to_ind(floor_q8), upper, first, last, def_delta,
          def_height, dragmin);
    // Mode 3 refuses a rate below the floor; the other enabled modes move to a peak above it if
    // there is one. r is replaced too, because the confidence test reads its value and count.
    if (m != 3 && w.found && w.frequency > floor_q8) {
      o = w.frequency;
      path = PATH_FLOOR;
      r = w;
    } else {
      o = 0;
      out->reason = REASON_FLOOR;
    }
  }
  // Workout high rate: a rate above 170 bpm that the accelerometer
  // spectrum explains better than the PPG is searched again below it.
  if (o != 0 && m == HR_MODE_WORKOUT && o > 170 * BPM) {
    const uint32_t k = hralgo_spectrum_freq8_to_ind(o);
    // Bins past the accelerometer spectrum count as 0.
    const int32_t accel = k < HR_ACCEL_PSD_BINS ? s->cadence.psd[k] : 0;
    // The PPG must be under a twentieth of the accelerometer's power: for 1999 the threshold is
    // 100.
    if (psd[k] < (accel + 1) / 20) {
      hralgo_peak_result_t w;
      const uint32_t lo = floor_q8 > 0 ? hralgo_spectrum_freq8_to_ind(floor_q8) : first;
      query(&w, psd, lo < first ? first : lo, k, first, last, def_delta, def_height, dragmin);
      if (w.found && w.frequency > floor_q8) {
        o = w.frequency;
        path = PATH_WORKOUT;
        r = w;
      }
    }
  }
  if (o != 0 && c >= 34 && s->steps.s > 4224 && recent_walk &&
      hralgo_thirdharmonic_avoid_compute(&s->third, o, s->previous_raw, s->steps.s, s->steps.h, psd,
                                         dragmin)) {
    const int32_t rest = in->resting_hr;
    // The divisor is at least 10, so resting rates of 50 and above cannot bring it to zero or
    // below. There, two successive c of 40 give 80 * 2560 / 10 = 20480, or 80 bpm.
    const int32_t den = 110 - 2 * rest > 10 ? 110 - 2 * rest : 10;
    o = (b->previous_c + c) * 2560 / den;
    path = PATH_THIRD;
    out->reason = REASON_THIRD;
  }
  // High confidence.
  if (o != 0) {
    // The values are positional, so they must keep the order of the struct's fields. They use the
    // final o and r, after all replacements above.
    const hr_confidence_check_t check = {o,
                                         x,
                                         shifted(r.value, scale),
                                         shifted(hralgo_spectrum_find_max(psd, 1, 5, 0), scale),
                                         level,
                                         r.count,
                                         b->since_restart,
                                         b->ratio,
                                         walking};
    out->high_confidence = (uint8_t)hr_high_confidence(&check, ms);
  }
  // Half rate: a confident 78-112 bpm at rest may be the second harmonic
  // of a stronger pulse at half the rate.
  if (out->high_confidence && resting_mode(m) && o >= 19969 && o <= 28671 && dragmin > 1) {
    hralgo_peak_result_t w;
    const uint32_t lo = hralgo_spectrum_freq_to_ind(40) - 1;
    if (dragmin - 1 > lo) {
      query(&w, psd, lo, dragmin - 1, first, last, 1, 0, 0);
      const int32_t half = o / 2;
      if (w.found && w.frequency > 40 * BPM && w.value > 1000 &&
          (int64_t)w.value > 2 * (int64_t)r.value && w.frequency - half <= 1500 &&
          half - w.frequency <= 1500) {
        o = w.frequency;
        path = PATH_HALF;
      }
    }
  }
  // Clamp and resting-rate refusals.
clamp:
  // The time-domain estimate joins here without high confidence, so the resting limits apply to it
  // as well.
  if (o != 0) {
    if (o < 30 * BPM) o = 30 * BPM;
    if (o > 220 * BPM) o = 220 * BPM;
    int32_t rest = in->resting_hr;
    // A learnt bound may only lower the resting rate used here. At 60, a rate under 42 needs high
    // confidence, and after long activity one under 54 needs a ratio above 203.
    if (b->rest_bound > 0 && b->rest_bound < rest) rest = b->rest_bound;
    if (rest > 0 && rest <= 80) {
      if (!out->high_confidence && (int64_t)o * 10 < 7 * (int64_t)rest * BPM) {
        o = 0;
        out->reason = REASON_REST_LOW;
      } else if (ms->long_activity && (int64_t)o * 10 < 9 * (int64_t)rest * BPM &&
                 b->ratio <= 203) {
        o = 0;
        out->reason = REASON_REST_WEAK;
      }
    }
  }
  // SRP blending: a weak spectrum whose observations scatter leans on the
  // table's rate for the stride rate; otherwise the sudden-drop check.
  const int32_t zf = hralgo_srp_update_zf_variance(&s->zf, o);
  if (o != 0 && hralgo_srp_acc_in_table(c) && !(walking && s->flags.walk_detector) &&
      b->ratio < 153 && zf > 36) {
    const uint32_t tk = hralgo_spectrum_freq8_to_ind(table);
    const uint32_t k = hralgo_spectrum_find_max_ind(psd, tk > 1 ? tk - 1 : 0, tk + 1, dragmin);
    if (srp_in_use && !out->histogram_window) {
      // One tenth of 12000 k plus 2 o: with k at 16 and o at 25600 (100 bpm) this gives 24320, or
      // 95 bpm. A histogram-window peak is left as it is, and the drop check is skipped for it
      // too.
      o = (int32_t)((12000 * (int64_t)k + 2 * (int64_t)o) / 10);
      path = PATH_BLEND;
    } else if (!srp_in_use) {
      // With the table otherwise out of use, a rate more than 20 bpm below it keeps only a tenth
      // of its weight instead of a fifth.
      o = o >= table - 20 * BPM ? (int32_t)((12000 * (int64_t)k + 2 * (int64_t)o) / 10)
                                : (int32_t)((13500 * (int64_t)k + o) / 10);
      path = PATH_BLEND;
    }
  } else if (o != 0 && resting_mode(m) && !out->high_confidence && !ms->activity &&
             b->last_conf3_age <= 29 && b->last_conf3 < 80 * BPM && o < 80 * BPM &&
             o + 15 * BPM < b->last_conf3) {
    o = 0;
    path = PATH_NONE;
    out->reason = REASON_DROP;
  }
  // Resting-bound tracker: a run of observations below the bound lowers it.
  if (resting_mode(m) && (out->high_confidence || path == PATH_TIME_DOMAIN) && o != 0) {
    if (b->rest_bound == 0) b->rest_bound = in->resting_hr;
    // Only rates below the bound count, and higher ones do not clear the count here. Each 26th
    // lowers the bound by 1 until it is 3 under the resting rate or reaches 40: from 60 it stops
    // at 57.
    if (o < b->rest_bound * BPM && ++b->rest_count >= 26) {
      if (b->rest_bound >= 41 && b->rest_bound >= in->resting_hr - 2) --b->rest_bound;
      b->rest_count = 0;
    }
  }
  // Fallbacks.
  if (o == 0) {
    // A refusal can come after confidence was granted; the flag must go, or the fallback would get
    // the small R of a confident peak.
    out->high_confidence = 0;
    if (run && hralgo_srp_acc_in_table(c) && srp_in_use && s->steps.fast_variance <= 9) {
      const uint32_t k = hralgo_spectrum_freq8_to_ind(table);
      // Takes the strongest bin from one below to five above the table's rate; 0 means none, and o
      // stays 0.
      const uint32_t k2 = hralgo_spectrum_find_max_ind(psd, k > 1 ? k - 1 : 0,
                                                       k + 5 < last ? k + 5 : last, dragmin);
      if (k2 != 0) {
        o = (int32_t)k2 * HR_BIN_Q8;
        path = PATH_SRP_FALLBACK;
      }
    } else if (srp_in_use && s->srp.in_range >= 1 && s->srp.in_range <= 119 && h != 0) {
      // Scales the histogram rate by the seconds in range: 90 of 120 gives three quarters of it.
      // The result is then raised to at least the resting rate and twice c.
      o = (int32_t)((int64_t)s->srp.in_range * h * HR_BIN_Q8 / 120);
      if (o < in->resting_hr * BPM) o = in->resting_hr * BPM;
      if (o < 2 * c * BPM) o = 2 * c * BPM;
      path = PATH_HIST_FALLBACK;
    } else {
      path = PATH_NONE;
    }
  }
  // Kalman noises: q, and R from the path and the distances from the
  // track and the previous output (squared, in bpm, from 5 bpm on).
  int32_t q = s->kf.q;
  // Window and track peaks set a large q at once. Otherwise q moves only every 20 seconds and is
  // capped at 2560: from 1280 with a slow variance of 100, (10240 + 1024 + 2560) / 10 = 1382.
  if (out->histogram_window || path == PATH_TRACK) {
    q = 6400;
  } else if (b->seconds % 20 == 0) {
    const int64_t v =
        (8 * (int64_t)q + 2 * ((int64_t)s->steps.slow_variance * 256 / 50) + 2560) / 10;
    q = (int32_t)(v < 2560 ? v : 2560);
  }
  int32_t R;
  // High confidence outranks the path, so a confident blended peak still gets 200.
  if (out->high_confidence) {
    R = 200;
  } else {
    switch (path) {
      case PATH_TIME_DOMAIN:
        R = 300;
        break;
      case PATH_BLEND:
        R = 2000;
        break;
      case PATH_SRP_FALLBACK:
        R = o > x ? 2000 : 10000;
        break;
      case PATH_HIST_FALLBACK:
        R = 50000;
        break;
      default: {
        int64_t base = 1000;
        if (!(ms->activity || quiet_noise)) {
          const int64_t extra = 10 * ((int64_t)ms->slow_variance / 32);
          base += extra < 10000 ? extra : 10000;
        }
        const int64_t dx = ((int64_t)o - x) / BPM, dp = ((int64_t)o - b->last_output) / BPM;
        // A rate 10 bpm from the track and 6 from the last output gets 1000 + 75 * 20 + 11 * 10 =
        // 2610. An observation of 0 also comes through here, and its distance from the track makes
        // R large.
        const int64_t tx = dx * dx > 25 ? (dx * dx - 25) * 20 : 0;
        const int64_t tp = dp * dp > 25 ? (dp * dp - 25) * 10 : 0;
        const int64_t sum = base + tx + tp;
        R = (int32_t)(sum > 200000 ? 200000 : sum);
      }
    }
  }
  out->observation = o;
  out->path = (uint8_t)path;
  // A fallback keeps the reason why the second's own peak was refused.
  if (o != 0 && path != PATH_SRP_FALLBACK && path != PATH_HIST_FALLBACK) {
    out->reason = path == PATH_THIRD ? REASON_THIRD : 0;
  }
  if (o == 0 && out->reason == 0) out->reason = REASON_NO_PEAK;
  out->q = q;
  out->R = R;
  // The bin of the last peak kept in r, which is not always that of the observation: half-rate,
  // third-harmonic, blended and fallback rates do not update r, and the time-domain path leaves 0.
  out->bin = r.bin;
}
