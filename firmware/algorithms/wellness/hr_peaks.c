// Heart-rate peak selection: from the conditioned PPG spectrum, the
// observation the Kalman filter tracks, its path and reason codes, the
// high-confidence and histogram-window flags and the Kalman noises.

#include <string.h>

#include "wellness/algo_math.h"
#include "wellness/hr_algo.h"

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

static int32_t shifted(int32_t v, int32_t scale) {
  const int32_t s = 3 - scale / 256;
  return s >= 0 ? v >> s : v << -s;
}

static void query(hralgo_peak_result_t* r, const int32_t* psd, uint32_t first, uint32_t last,
                  uint32_t off_first, uint32_t off_last, int16_t delta, int16_t height,
                  uint32_t lowest) {
  hralgo_peak_query_t q = {
      psd,   (uint16_t)first, (uint16_t)last, (uint16_t)off_first, (int16_t)off_last,
      delta, height,          (uint8_t)lowest};
  hralgo_spectralpeaks_full_find(r, &q);
}

// The interpolated frequency of a peak at o / 3 or o / 2 (the lower
// first) of at least 40 bpm whose power is at least 30 % of `value`, or 0.
static int32_t fundamental_below(const int32_t* psd, int32_t o, uint32_t first, uint32_t last,
                                 uint32_t lowest, int32_t value) {
  for (int32_t div = 3; div >= 2; --div) {
    const int32_t f = o / div;
    if (f < 40 * BPM) continue;
    const uint32_t k = hralgo_spectrum_freq8_to_ind(f);
    if (k < 2 || k < first || k + 2 > last) continue;
    uint32_t best = k - 1;
    for (uint32_t j = k; j <= k + 1; ++j) {
      if (psd[j] > psd[best]) best = j;
    }
    const int local_max = psd[best] > psd[best - 1] && psd[best] >= psd[best + 1];
    if (!local_max || (int64_t)psd[best] * 10 < 3 * (int64_t)value) continue;
    hralgo_peak_result_t w;
    query(&w, psd, best - 1, best + 1, first, last, 0, 0, lowest);
    if (w.found && w.frequency >= 40 * BPM) return w.frequency;
  }
  return 0;
}

int hr_high_confidence(const hr_confidence_check_t* k, const hralgo_motion_state_t* ms) {
  if (!(ms->still_seconds > 3 && k->peaks <= 3 && k->o > k->x - 20 * BPM)) return 0;
  const int64_t need = ms->quiet ? (int64_t)k->level * 3 / 2 : (int64_t)k->level * 3;
  // The third-harmonic test is always on in this pipeline.
  const int harmonic_walk = k->walking && k->ratio > 3840 && (int64_t)k->o > 6 * (int64_t)k->ratio;
  if (k->value > k->low && k->value > need && k->since_restart >= 13 &&
      (k->value < 10000 || ms->quiet) &&
      (k->o > 13500 || (ms->quiet && (k->o >= 40 * BPM || ms->quiet_seconds >= 300))) &&
      !harmonic_walk && k->o <= 170 * BPM) {
    return (k->o >= 13501 && k->value < 10000) || k->ratio > 300;
  }
  return 0;
}

// One call of hr_select_peak: its inputs, its flags and the selection so far.
typedef struct {
  hr_state_t* s;
  const hr_input_t* in;
  hr_selection_t* out;
  const int32_t* psd;
  const hralgo_motion_state_t* ms;
  hr_bookkeeping_t* b;
  int32_t c;
  uint32_t first, last, upper, dragmin;
  int32_t slb_bound;
  uint32_t cadence_bin;
  int32_t scale;
  uint8_t m;
  int32_t x;
  int walking, recent_walk, run;
  // Per-call flags.
  int srp_in_use, slb_enabled, sharpening, quiet_noise, floor_allowed, track_check, resting_band,
      low_threshold, plain_maximum, strict_noise;
  int16_t def_delta, def_height;
  // From the stride-rate histogram and table.
  uint32_t h;
  int flag_a, flag_b, motion_floor_flag;
  int32_t table;
  // The selection so far.
  hralgo_peak_result_t r;
  int path;
  int32_t o;
  int32_t level;
} peak_search_t;

static void set_call_flags(peak_search_t* p) {
  const uint8_t m = p->m;
  const int walking = p->walking, run = p->run;
  const hralgo_motion_state_t* ms = p->ms;
  p->srp_in_use = 1;
  if (!run && !walking && !ms->activity && !ms->hold_off_flag &&
      !(!p->s->flags.walk_detector && p->c > 29))
    p->srp_in_use = 0;
  p->slb_enabled = (m == 0 || m == 2 || m == 3 || m == 6) && !run;
  p->sharpening = (m == 0 || m == 1 || m == 5 || m == 6) && !run && walking;
  p->quiet_noise = (m == 0 || m == 2 || m == 3 || m == 6) && !run;
  p->floor_allowed = !(m == 1 || m == 3 || m == 5);
  p->track_check = m != 3 && !walking;
  p->resting_band = (m == 0 || m == 6) && !run;
  p->low_threshold = !walking;
  p->plain_maximum = (m == 1 || m == 2 || m == 3 || m == 5) && !walking;
  p->strict_noise = !walking;
  // The cadence floor holds while walking or running, and at the ends of
  // the stride range.
  if (!(walking || run || p->c < 6 || p->c >= 70)) p->cadence_bin = 0;
  p->def_delta = p->low_threshold ? 10 : 100;
  p->def_height = p->low_threshold ? 0 : 50;
}

// The stride-rate histogram's bin and how it stands to the cadence, the
// motion floor and the table's rate for this cadence.
static void read_stride_rate(peak_search_t* p) {
  hr_state_t* s = p->s;
  const int32_t c = p->c;
  hralgo_srp_histogram_decay(&s->histogram);
  p->h = p->srp_in_use ? hralgo_srp_histogram_getmax(&s->histogram) : 0;
  if (s->steps.fast_variance < 10) {
    const int32_t bin3c = (int32_t)hralgo_spectrum_freq_to_ind(3 * c);
    p->flag_a = p->h != 0 && (int32_t)p->h - bin3c <= 2 && bin3c - (int32_t)p->h <= 2;
    p->flag_b = p->srp_in_use && 3 * (int32_t)hralgo_spectrum_freq_to_ind(c) < 2 * (int32_t)p->h;
  }
  p->motion_floor_flag =
      p->floor_allowed && !p->run && p->ms->onset && p->b->motion_floor > 40 * BPM;
  p->path = PATH_NONE;
  p->level = p->b->background / 2;
  p->table = hralgo_srp_tablehr_lookup(&s->srp, c);
}

// Time-domain shortcut: a beat-interval estimate at rest stands for the
// spectrum unless it lies far below the track while still unconfirmed.
static int take_time_domain(peak_search_t* p) {
  const int32_t td = p->s->td_estimate;
  const int time_domain = td != 0 && p->c <= 5 && !p->ms->hold_off_flag &&
                          !(td < p->x - 40 * BPM && p->s->timedomain.matches < 7);
  if (!time_domain) return 0;
  p->o = td;
  p->path = PATH_TIME_DOMAIN;
  p->level = p->b->background / 4;
  p->out->off_peak = p->level;
  return 1;
}

// A peak near the track when the track is high, settled and trusted.
static int search_track_window(peak_search_t* p, int* tried) {
  hr_state_t* s = p->s;
  const hr_bookkeeping_t* b = p->b;
  const int32_t x = p->x;
  if (!(b->ratio > 256 && x > 100 * BPM && x > (p->in->resting_hr + 20) * BPM &&
        b->since_setting_change >= 10 && !(p->flag_b && p->run) && !p->motion_floor_flag &&
        (!p->track_check || hralgo_kalmanfilter_check_close_to_track(&s->kf))))
    return 0;
  *tried = 1;
  const uint32_t k = hralgo_spectrum_freq8_to_ind(x);
  const uint32_t lo = k > 4 ? k - 4 : 0, hi = k + 4 < p->upper ? k + 4 : p->upper;
  query(&p->r, p->psd, lo, hi, p->first, p->last, p->plain_maximum ? 10 : 100,
        p->plain_maximum ? 0 : 50, p->dragmin);
  if (!p->r.found) return 0;
  p->path = PATH_TRACK;
  hralgo_srp_histogram_update(&s->histogram, p->r.bin, 256);
  return 1;
}

// A cadence in the stride-rate table: the strongest peak, or the
// histogram's window when it holds a fifth of its power.
static void search_stride_band(peak_search_t* p) {
  hr_state_t* s = p->s;
  const int32_t c = p->c, x = p->x;
  const uint32_t first = p->first, last = p->last;
  if (p->h == 0) p->h = hralgo_spectrum_freq8_to_ind(hralgo_srp_tablehr_lookup(&s->srp, c) + 128);
  query(&p->r, p->psd, first, p->upper, first, last, p->def_delta, p->def_height, p->dragmin);
  p->path = p->r.found ? PATH_DEFAULT : PATH_NONE;
  if (p->r.found && p->flag_b && !p->flag_a) {
    hralgo_peak_result_t w;
    const uint32_t h = p->h;
    const uint32_t lo = h > first + 1 ? h - 1 : first, hi = h + 1 < last ? h + 1 : last;
    query(&w, p->psd, lo, hi, first, last, 0, 0, p->dragmin);
    if (w.found && (int64_t)w.value * 5 > p->r.value) {
      p->r = w;
      p->path = PATH_HIST_WINDOW;
      p->out->histogram_window = 1;
    }
  }
  if (p->r.found) {
    const int32_t f = p->r.frequency;
    const int near2 = f - 2 * c * BPM <= 1279 && 2 * c * BPM - f <= 1279;
    const int near3 = c >= 44 && c <= 69 && f - 3 * c * BPM <= 2559 && 3 * c * BPM - f <= 2559;
    if (!(s->steps.fast_variance <= 3 && f <= x && f <= 120 * BPM))
      hralgo_srp_histogram_update(&s->histogram, p->r.bin, (near2 || near3) ? 128 : 256);
  }
}

// Outside the table: the strongest peak, then, for a low one, a peak near
// the histogram's bin or above the low band, or at rest a window above it.
static void search_plain(peak_search_t* p) {
  hr_state_t* s = p->s;
  const hr_bookkeeping_t* b = p->b;
  const uint8_t m = p->m;
  const uint32_t first = p->first, last = p->last, upper = p->upper, dragmin = p->dragmin;
  const int32_t* psd = p->psd;
  const int plain_maximum = p->plain_maximum, low_threshold = p->low_threshold;
  const uint32_t h = p->h;
  hralgo_peak_result_t* r = &p->r;
  const int16_t delta = plain_maximum || low_threshold ? 0 : 30;
  const int16_t height = plain_maximum   ? 0
                         : low_threshold ? (int16_t)(b->background / 2)
                                         : (int16_t)(10 + b->background / 2);
  query(r, psd, first, upper, first, last, delta, height, dragmin);
  p->path = r->found ? PATH_DEFAULT : PATH_NONE;
  if (r->found) hralgo_srp_histogram_update(&s->histogram, r->bin, 256);
  const uint32_t t = (p->resting_band && p->c <= 54 && p->recent_walk) ? (p->run ? 18u : 16u) : 18u;
  const int rough_rest = s->spectrum.rough && resting_mode(m) && !s->steps.stepping;
  if (r->found && (uint32_t)r->bin < t && p->ms->activity) {
    hralgo_peak_result_t w;
    if (!p->flag_a && h > 0 && 3 * first < 2 * h) {
      const uint32_t lo = h > first + 2 ? h - 2 : first, hi = h + 4 < last ? h + 4 : last;
      query(&w, psd, lo, hi, first, last, 0, plain_maximum ? 10 : 0, dragmin);
      if (w.found && (int64_t)w.value * 5 > r->value) {
        *r = w;
        p->path = PATH_HIST_LOW;
      }
    } else if (!rough_rest) {
      query(&w, psd, t, upper, first, last, 0, 0, dragmin);
      const int32_t twice = 2 * r->frequency;
      const int harmonic = w.frequency - twice <= 1280 && twice - w.frequency <= 1280;
      if (w.found && ((int64_t)w.value * 2 > r->value ||
                      (p->strict_noise && (int64_t)w.value * 5 > r->value && !harmonic))) {
        *r = w;
        p->path = PATH_LOW_BIN;
      }
    }
  } else if (r->found && h > t && r->bin - (int32_t)h <= 2 && (int32_t)h - r->bin <= 2) {
    p->path = PATH_AGREE;
  } else if (r->found && rough_rest && p->path == PATH_DEFAULT && b->low_estimate < 100 * BPM) {
    hralgo_peak_result_t w;
    uint32_t lo = r->bin > 2 ? (uint32_t)r->bin - 2 : 0;
    const uint32_t rest_bin = hralgo_spectrum_freq_to_ind(p->in->resting_hr);
    if (lo < rest_bin) lo = rest_bin;
    if (lo < first) lo = first;
    const uint32_t hi = lo + 4 < last ? lo + 4 : last;
    query(&w, psd, lo, hi, first, last, 0, 0, dragmin);
    if (w.found && ((int64_t)w.value * 5 > r->value || w.bin > r->bin)) {
      *r = w;
      p->path = PATH_REST_WINDOW;
    }
  }
}

// The spectrum's peak for this second (the track window first); returns
// whether one was found.
static int search_spectrum(peak_search_t* p) {
  int track_tried = 0;
  int found = search_track_window(p, &track_tried);
  if (!found && track_tried && (p->walking || p->s->walk.since_walking < 120 || p->m == 3)) {
    p->out->reason = REASON_NO_PEAK;
  } else if (!found) {
    const int in_srp = hralgo_srp_acc_in_table(p->c) && p->srp_in_use;
    if (in_srp) {
      search_stride_band(p);
    } else {
      search_plain(p);
    }
    const int32_t motion_floor = p->b->motion_floor;
    if (p->r.found && p->motion_floor_flag && p->r.frequency < motion_floor) {
      query(&p->r, p->psd, hralgo_spectrum_freq8_to_ind(motion_floor), p->upper, p->first, p->last,
            p->def_delta, p->def_height, p->dragmin);
      p->path = p->r.found ? PATH_FLOOR_RESTART : PATH_NONE;
    }
    found = p->r.found;
  }
  return found;
}

// Acceptance: the peak's rate unless it restarted too far above the motion
// floor or its background is too loud.
static void accept_peak(peak_search_t* p, int found) {
  const hr_bookkeeping_t* b = p->b;
  hr_selection_t* out = p->out;
  if (found) {
    p->o = p->r.frequency + (p->sharpening ? 750 : 0);
    p->level = shifted(p->r.off_peak, p->scale);
    const int32_t o = p->o;
    const int strict_noise = p->strict_noise;
    if (p->motion_floor_flag && p->path == PATH_FLOOR_RESTART &&
        (int64_t)(o - b->motion_floor) * 100 > 35 * (int64_t)b->motion_floor) {
      p->o = 0;
      out->reason = REASON_MOTION_FLOOR;
    } else if (!p->ms->quiet) {
      const int32_t limit = o < 100 * BPM   ? (strict_noise ? 3333 : 10000)
                            : o < 125 * BPM ? (strict_noise ? 13333 : 40000)
                                            : (strict_noise ? 25000 : 75000);
      if (p->level > limit) {
        p->o = 0;
        out->reason = REASON_BACKGROUND;
      }
    }
  } else if (out->reason == 0) {
    out->reason = REASON_NO_PEAK;
  }
  out->off_peak = p->level;
}

// A rate below 40 bpm at rest with loud energy in the lowest bins, or one
// far below the learnt stride-rate table, is refused.
static void refuse_low_or_off_table(peak_search_t* p) {
  const int32_t* psd = p->psd;
  if (p->o != 0 && resting_mode(p->m) && p->o < 40 * BPM && !p->ms->quiet) {
    int64_t low = 0;
    for (int k = 0; k <= 5; ++k) low += psd[k];
    if (shifted(saturate_I32(low), p->scale) > 6250) {
      p->o = 0;
      p->out->reason = REASON_LOW_ENERGY;
    }
  }
  const int path = p->path;
  if (p->o != 0 && p->srp_in_use && hralgo_srp_acc_in_table_populated(&p->s->srp, p->c) &&
      path != 5 && path != 9 && path != 14 && path != 15 && p->o < p->table - 7680 &&
      p->s->srp.learning_count >= 37 && p->s->srp.in_range == 120) {
    p->o = 0;
    p->out->reason = REASON_SRP;
  }
}

// The stride floor (the larger of the low bound and the cadence bin): a
// rate below it is searched again above it or refused. Returns the floor.
static int32_t hold_stride_floor(peak_search_t* p) {
  const uint32_t cadence_bin = p->cadence_bin;
  const int32_t floor_q8 = p->slb_bound > (int32_t)cadence_bin * HR_BIN_Q8
                               ? p->slb_bound
                               : (int32_t)cadence_bin * HR_BIN_Q8;
  if (p->o != 0 && p->slb_enabled && floor_q8 > 0 && p->o < floor_q8 &&
      (p->ms->activity || cadence_bin)) {
    hralgo_peak_result_t w;
    query(&w, p->psd, hralgo_spectrum_freq8_to_ind(floor_q8), p->upper, p->first, p->last,
          p->def_delta, p->def_height, p->dragmin);
    if (p->m != 3 && w.found && w.frequency > floor_q8) {
      p->o = w.frequency;
      p->path = PATH_FLOOR;
      p->r = w;
    } else {
      p->o = 0;
      p->out->reason = REASON_FLOOR;
    }
  }
  return floor_q8;
}

// Workout high rate: a rate above 170 bpm that the accelerometer
// spectrum explains better than the PPG is searched again below it.
static void search_below_workout_high(peak_search_t* p, int32_t floor_q8) {
  if (!(p->o != 0 && p->m == HR_MODE_WORKOUT && p->o > 170 * BPM)) return;
  const int32_t* psd = p->psd;
  const uint32_t k = hralgo_spectrum_freq8_to_ind(p->o);
  const int32_t accel = k < HR_ACCEL_PSD_BINS ? p->s->cadence.psd[k] : 0;
  if (psd[k] < (accel + 1) / 20) {
    hralgo_peak_result_t w;
    const uint32_t first = p->first;
    const uint32_t lo = floor_q8 > 0 ? hralgo_spectrum_freq8_to_ind(floor_q8) : first;
    query(&w, psd, lo < first ? first : lo, k, first, p->last, p->def_delta, p->def_height,
          p->dragmin);
    if (w.found && w.frequency > floor_q8) {
      p->o = w.frequency;
      p->path = PATH_WORKOUT;
      p->r = w;
    }
  }
}

// While walking, a rate the third-harmonic check takes for the stride's
// harmonic stands in for one from the cadence and the resting rate.
static void avoid_third_harmonic(peak_search_t* p) {
  hr_state_t* s = p->s;
  const int32_t c = p->c;
  if (p->o != 0 && c >= 34 && s->steps.s > 4224 && p->recent_walk &&
      hralgo_thirdharmonic_avoid_compute(&s->third, p->o, s->previous_raw, s->steps.s, s->steps.h,
                                         p->psd, p->dragmin)) {
    const int32_t rest = p->in->resting_hr;
    const int32_t den = 110 - 2 * rest > 10 ? 110 - 2 * rest : 10;
    p->o = (p->b->previous_c + c) * 2560 / den;
    p->path = PATH_THIRD;
    p->out->reason = REASON_THIRD;
  }
}

static void judge_confidence(peak_search_t* p) {
  if (p->o == 0) return;
  const hr_bookkeeping_t* b = p->b;
  const hr_confidence_check_t check = {p->o,
                                       p->x,
                                       shifted(p->r.value, p->scale),
                                       shifted(hralgo_spectrum_find_max(p->psd, 1, 5, 0), p->scale),
                                       p->level,
                                       p->r.count,
                                       b->since_restart,
                                       b->ratio,
                                       p->walking};
  p->out->high_confidence = (uint8_t)hr_high_confidence(&check, p->ms);
}

// Half rate: a confident 78-112 bpm at rest may be the second harmonic
// of a stronger pulse at half the rate. Then harmonic arbitration: a peak
// whose third or half rate (40 bpm or more) holds a peak of its own with at
// least 30 % of its power is a harmonic of the pulse there; the lowest such
// rate is taken (path 13).
static void take_fundamental(peak_search_t* p) {
  const int32_t* psd = p->psd;
  const uint32_t dragmin = p->dragmin;
  const int32_t o = p->o;
  if (p->out->high_confidence && resting_mode(p->m) && o >= 19969 && o <= 28671 && dragmin > 1) {
    hralgo_peak_result_t w;
    const uint32_t lo = hralgo_spectrum_freq_to_ind(40) - 1;
    if (dragmin - 1 > lo) {
      query(&w, psd, lo, dragmin - 1, p->first, p->last, 1, 0, 0);
      const int32_t half = o / 2;
      if (w.found && w.frequency > 40 * BPM && w.value > 1000 &&
          (int64_t)w.value > 2 * (int64_t)p->r.value && w.frequency - half <= 1500 &&
          half - w.frequency <= 1500) {
        p->o = w.frequency;
        p->path = PATH_HALF;
      }
    }
  }
  if (p->o != 0 && p->path != PATH_HALF) {
    const int32_t f = fundamental_below(psd, p->o, p->first, p->last, dragmin, p->r.value);
    if (f != 0) {
      p->o = f;
      p->path = PATH_HALF;
      p->out->high_confidence = 0;
    }
  }
}

// Clamp to 30-220 bpm, and the resting-rate refusals.
static void clamp_and_refuse_below_rest(peak_search_t* p) {
  if (p->o == 0) return;
  const hr_bookkeeping_t* b = p->b;
  hr_selection_t* out = p->out;
  if (p->o < 30 * BPM) p->o = 30 * BPM;
  if (p->o > 220 * BPM) p->o = 220 * BPM;
  const int32_t o = p->o;
  int32_t rest = p->in->resting_hr;
  if (b->rest_bound > 0 && b->rest_bound < rest) rest = b->rest_bound;
  if (rest > 0 && rest <= 80) {
    if (!out->high_confidence && (int64_t)o * 10 < 7 * (int64_t)rest * BPM) {
      p->o = 0;
      out->reason = REASON_REST_LOW;
    } else if (p->ms->long_activity && (int64_t)o * 10 < 9 * (int64_t)rest * BPM &&
               b->ratio <= 203) {
      p->o = 0;
      out->reason = REASON_REST_WEAK;
    }
  }
}

// SRP blending: a weak spectrum whose observations scatter leans on the
// table's rate for the stride rate; otherwise the sudden-drop check.
static void blend_or_refuse_drop(peak_search_t* p) {
  hr_state_t* s = p->s;
  const hr_bookkeeping_t* b = p->b;
  hr_selection_t* out = p->out;
  const int32_t o = p->o, table = p->table;
  const int32_t zf = hralgo_srp_update_zf_variance(&s->zf, o);
  if (o != 0 && hralgo_srp_acc_in_table(p->c) && !(p->walking && s->flags.walk_detector) &&
      b->ratio < 153 && zf > 36) {
    const uint32_t tk = hralgo_spectrum_freq8_to_ind(table);
    const uint32_t k =
        hralgo_spectrum_find_max_ind(p->psd, tk > 1 ? tk - 1 : 0, tk + 1, p->dragmin);
    if (p->srp_in_use && !out->histogram_window) {
      p->o = (int32_t)((12000 * (int64_t)k + 2 * (int64_t)o) / 10);
      p->path = PATH_BLEND;
    } else if (!p->srp_in_use) {
      p->o = o >= table - 20 * BPM ? (int32_t)((12000 * (int64_t)k + 2 * (int64_t)o) / 10)
                                   : (int32_t)((13500 * (int64_t)k + o) / 10);
      p->path = PATH_BLEND;
    }
  } else if (o != 0 && resting_mode(p->m) && !out->high_confidence && !p->ms->activity &&
             b->last_conf3_age <= 29 && b->last_conf3 < 80 * BPM && o < 80 * BPM &&
             o + 15 * BPM < b->last_conf3) {
    p->o = 0;
    p->path = PATH_NONE;
    out->reason = REASON_DROP;
  }
}

// Resting-bound tracker: a run of observations below the bound lowers it.
static void track_rest_bound(peak_search_t* p) {
  hr_bookkeeping_t* b = p->b;
  const int32_t resting_hr = p->in->resting_hr;
  if (resting_mode(p->m) && (p->out->high_confidence || p->path == PATH_TIME_DOMAIN) && p->o != 0) {
    if (b->rest_bound == 0) b->rest_bound = resting_hr;
    if (p->o < b->rest_bound * BPM && ++b->rest_count >= 26) {
      if (b->rest_bound >= 41 && b->rest_bound >= resting_hr - 2) --b->rest_bound;
      b->rest_count = 0;
    }
  }
}

// Fallbacks for a second without an observation: the strongest bin near
// the table's rate while running, or the histogram's share of its bin.
static void fall_back(peak_search_t* p) {
  if (p->o != 0) return;
  hr_state_t* s = p->s;
  const int32_t c = p->c;
  p->out->high_confidence = 0;
  if (p->run && hralgo_srp_acc_in_table(c) && p->srp_in_use && s->steps.fast_variance <= 9) {
    const uint32_t k = hralgo_spectrum_freq8_to_ind(p->table);
    const uint32_t k2 = hralgo_spectrum_find_max_ind(p->psd, k > 1 ? k - 1 : 0,
                                                     k + 5 < p->last ? k + 5 : p->last, p->dragmin);
    if (k2 != 0) {
      p->o = (int32_t)k2 * HR_BIN_Q8;
      p->path = PATH_SRP_FALLBACK;
    }
  } else if (p->srp_in_use && s->srp.in_range >= 1 && s->srp.in_range <= 119 && p->h != 0) {
    p->o = (int32_t)((int64_t)s->srp.in_range * p->h * HR_BIN_Q8 / 120);
    if (p->o < p->in->resting_hr * BPM) p->o = p->in->resting_hr * BPM;
    if (p->o < 2 * c * BPM) p->o = 2 * c * BPM;
    p->path = PATH_HIST_FALLBACK;
  } else {
    p->path = PATH_NONE;
  }
}

// Kalman noises: q, and R from the path and the distances from the
// track and the previous output (squared, in bpm, from 5 bpm on).
static void set_kalman_noises(const peak_search_t* p) {
  const hr_state_t* s = p->s;
  const hr_bookkeeping_t* b = p->b;
  hr_selection_t* out = p->out;
  const int path = p->path;
  const int32_t o = p->o, x = p->x;
  int32_t q = s->kf.q;
  if (out->histogram_window || path == PATH_TRACK) {
    q = 6400;
  } else if (b->seconds % 20 == 0) {
    const int64_t v =
        (8 * (int64_t)q + 2 * ((int64_t)s->steps.slow_variance * 256 / 50) + 2560) / 10;
    q = (int32_t)(v < 2560 ? v : 2560);
  }
  int32_t R;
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
        if (!(p->ms->activity || p->quiet_noise)) {
          const int64_t extra = 10 * ((int64_t)p->ms->slow_variance / 32);
          base += extra < 10000 ? extra : 10000;
        }
        const int64_t dx = ((int64_t)o - x) / BPM, dp = ((int64_t)o - b->last_output) / BPM;
        // Observations that agree with most of the recent ones are the
        // track to follow, however far the estimate lags: no distance terms.
        int agree = 0;
        for (int i = 0; i < 10; ++i) {
          const int32_t h_i = (int32_t)s->kf.history[i];
          if (h_i != 0 && h_i - o <= 5 * BPM && o - h_i <= 5 * BPM) ++agree;
        }
        const int far = agree < 5;
        const int64_t tx = far && dx * dx > 25 ? (dx * dx - 25) * 20 : 0;
        const int64_t tp = far && dp * dp > 25 ? (dp * dp - 25) * 10 : 0;
        const int64_t sum = base + tx + tp;
        R = (int32_t)(sum > 200000 ? 200000 : sum);
      }
    }
  }
  out->q = q;
  out->R = R;
}

void hr_select_peak(hr_state_t* s, const hr_input_t* in, int32_t c, uint32_t first, uint32_t last,
                    uint32_t upper, uint32_t dragmin, int32_t slb_bound, uint32_t cadence_bin,
                    int32_t scale, hr_selection_t* out) {
  peak_search_t p;
  memset(&p, 0, sizeof p);
  p.s = s;
  p.in = in;
  p.out = out;
  p.psd = s->psd;
  p.ms = &s->motion[s->current_motion];
  p.b = &s->book;
  p.c = c;
  p.first = first;
  p.last = last;
  p.upper = upper;
  p.dragmin = dragmin;
  p.slb_bound = slb_bound;
  p.cadence_bin = cadence_bin;
  p.scale = scale;
  p.m = in->mode;
  p.x = s->kf.x;
  p.walking = s->walking;
  p.recent_walk = p.walking || s->walk.since_walking < 120;
  p.run = s->steps.run;

  memset(out, 0, sizeof *out);
  set_call_flags(&p);
  read_stride_rate(&p);
  if (!take_time_domain(&p)) {
    accept_peak(&p, search_spectrum(&p));
    refuse_low_or_off_table(&p);
    const int32_t floor_q8 = hold_stride_floor(&p);
    search_below_workout_high(&p, floor_q8);
    avoid_third_harmonic(&p);
    judge_confidence(&p);
    take_fundamental(&p);
  }
  clamp_and_refuse_below_rest(&p);
  blend_or_refuse_drop(&p);
  track_rest_bound(&p);
  fall_back(&p);
  set_kalman_noises(&p);
  out->observation = p.o;
  out->path = (uint8_t)p.path;
  // A fallback keeps the reason why the second's own peak was refused.
  if (p.o != 0 && p.path != PATH_SRP_FALLBACK && p.path != PATH_HIST_FALLBACK) {
    out->reason = p.path == PATH_THIRD ? REASON_THIRD : 0;
  }
  if (p.o == 0 && out->reason == 0) out->reason = REASON_NO_PEAK;
  out->bin = p.r.bin;
}
