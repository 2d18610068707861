// The one-second heart-rate pipeline: per-mode set-up, motion analysis,
// PPG conditioning, spectrum, peak selection, tracking, confidence and the
// learned SRP table.

#include <string.h>

#include "wellness/algo_math.h"
#include "wellness/hr_algo.h"
#include "wellness_internal.h"

enum { BPM = 256 };

static const hr_config_t tiafe_config = {220.0f, 220.0f};
const hr_config_t* hralgo_get_config_constants(void) { return &tiafe_config; }

static int running_mode(uint8_t m) { return (m & 0xFB) == 1; }

void hr_algo_init(hr_state_t* s) {
  memset(s, 0, sizeof *s);
  hralgo_slb_init(&s->slb);
  hralgo_walkdetector_init(&s->walk);
  hralgo_stepratemetrics_init(&s->steps);
  hralgo_normalization_init(&s->norm);
  hralgo_preprocessing_init(&s->pre);
  hralgo_spikesmasher_init(&s->smasher);
  hralgo_prefilt_conditioning_init(&s->prefilt);
  hralgo_timedomain_init(&s->timedomain);
  for (int i = 0; i < 3; ++i) hralgo_accel_filterbank_init(&s->banks[i]);
  for (int i = 0; i < 3; ++i) hralgo_motion_state_init(&s->motion[i]);
  s->current_motion = 0;
  hralgo_spectrum_init(&s->spectrum, s->ppg_buffer, HR_SPECTRUM_SAMPLES);
  hralgo_thirdharmonic_init(&s->third);
  hralgo_srp_init(&s->srp);
  hralgo_srp_histogram_init(&s->histogram);
  hralgo_kalmanfilter_init(&s->kf);
  hralgo_walkrunclassifier_init(&s->walkrun);
  hralgo_dynamic_model_init(&s->model, 75.0f);
  hralgo_pdatracker_init(&s->pda, 75.0f);
  hralgo_signal_quality_est_init(&s->sqe);
  hralgo_cadence_track_init(&s->cadence);
  s->book.period = 6;
  s->book.quality_count = 250;
  s->book.last_output = s->kf.x;
  s->book.since_setting_change = 10;
  s->book.last_conf3_age = 255;
  const arm_status ppg = arm_cfft_init_256_q15(&s->ppg_fft);
  ALGO_ASSERT(ppg == ARM_MATH_SUCCESS);
  const arm_status accel = arm_rfft_init_64_q15(&s->accel_fft, 0, 1);
  ALGO_ASSERT(accel == ARM_MATH_SUCCESS);
}

void hr_algo_restart_trackers(hr_state_t* s) {
  const float bpm = (float)s->kf.x / 256.0f;
  hralgo_dynamic_model_init(&s->model, bpm);
  hralgo_pdatracker_init(&s->pda, bpm);
  // The PDA tracker's limit is lowered to the filter's second value when
  // that is smaller (the variance, in Q8).
  const float second = (float)s->kf.P / 256.0f;
  if (second < s->pda.variance) s->pda.variance = second;
}

void hr_algo_save_persist(const hr_state_t* s, uint8_t out[HR_PERSIST_BYTES]) {
  out[0] = 2;
  out[1] = 0;
  hralgo_srp_save_persist(&s->srp, out + 2);
}

int hr_algo_load_persist(hr_state_t* s, const uint8_t in[HR_PERSIST_BYTES]) {
  if (in[0] != 2) return 0;
  hralgo_srp_load_persist(&s->srp, in + 2);
  return 1;
}

void hr_algo_clear_persist(hr_state_t* s) {
  uint8_t zero[HR_SRP_PERSIST_BYTES] = {0};
  hralgo_srp_load_persist(&s->srp, zero);
}

void hr_algo_process_samples_20Hz(hr_state_t* s, uint8_t motion) {
  if (s->flags.slb) hralgo_slb_process_20Hz_samples(&s->slb, motion);
  if (s->flags.walk_detector) hralgo_walkdetector_process_20Hz_samples(&s->walk, motion);
}

static void set_flags(hr_state_t* s, uint8_t m) {
  hr_flags_t* f = &s->flags;
  f->walk_detector = m == 0 || m == 1 || m == 5 || m == 6;
  f->sharpening = f->walk_detector;  // cleared below unless walking
  f->slb = m == 0 || m == 2 || m == 3 || m == 6;
  f->slb_params = m == 3 ? &slb_params_biking : &slb_params_workout;
  f->spike_detrend =
      (m == 0 || m == 2 || m == 3 || m == 6) && s->motion[s->current_motion].recent_motion == 0;
  f->running = running_mode(m);
  f->cadence = m == 2 || m == 3;
  f->quality = m == 1 || m == 2 || m == 3 || m == 5;
  f->resting_band = m == 0 || m == 6;
}

// Filters 25 pre-processed values in place with the given filter states.
static void run_filters(hr_state_t* s, int32_t v[HR_SAMPLES], uint32_t row) {
  for (int i = 0; i < HR_SAMPLES; ++i) {
    v[i] = hralgo_linfilter_process(&s->band,
                                    hralgo_prefilt_conditioning_process(&s->prefilt, v[i]), row);
  }
}

// A setting change restarts the filters. The previous second is filtered
// again from the restarted states, taken into this second's terms: scaled
// by this second's gain over its own and moved to start at zero (a
// restarted conditioning stage passes its first input through, so the
// pre-processed level itself would otherwise enter as a step). The result
// replaces that second in the spectrum buffer, joined to the value before
// it. The conditioning stage then takes its previous input back into the
// pre-processed series' own terms, so that this second's values go on from
// the re-filtered second by their real difference.
static void refilter_previous_second(hr_state_t* s, uint32_t gain, uint32_t row) {
  hralgo_prefilt_conditioning_init(&s->prefilt);
  s->band.s0 = 0;
  s->band.s1 = 0;
  hralgo_spikesmasher_init(&s->smasher);
  int32_t again[HR_SAMPLES];
  const int32_t base = s->previous_pre[0];
  for (int i = 0; i < HR_SAMPLES; ++i) {
    again[i] = saturate_I32(((int64_t)s->previous_pre[i] - base) * gain / s->previous_gain);
  }
  run_filters(s, again, row);
  s->prefilt.previous = s->previous_pre[HR_SAMPLES - 1];
  hralgo_spectrum_stitch_samples(&s->spectrum, again, HR_SAMPLES);
}

// The power at a rate's bin (± 1) over the median power of the band
// first..last, × 16. A pulse stands out of the band; noise spreads over it.
enum { HR_PULSE_RATIO_MIN = 16 * 28, HR_HARMONIC_RATIO_MIN = 16 * 4, HR_BAND_BINS_MAX = 64 };
static int32_t pulse_ratio(const int32_t* psd, uint32_t first, uint32_t last, int32_t rate,
                           uint32_t lowest) {
  int32_t sorted[HR_BAND_BINS_MAX];
  uint32_t n = 0;
  for (uint32_t j = first; j <= last && n < HR_BAND_BINS_MAX; ++j) {
    const int32_t v = hralgo_spectrum_get_value(psd, (int32_t)j, lowest);
    uint32_t i = n++;
    while (i > 0 && sorted[i - 1] > v) {
      sorted[i] = sorted[i - 1];
      --i;
    }
    sorted[i] = v;
  }
  if (n == 0) return 0;
  const int32_t median = sorted[n / 2] > 0 ? sorted[n / 2] : 1;
  const int32_t k = (int32_t)hralgo_spectrum_freq8_to_ind(rate);
  const int32_t peak =
      hralgo_spectrum_find_max(psd, (uint32_t)(k > 1 ? k - 1 : 0), (uint32_t)(k + 1), lowest);
  return saturate_I32((int64_t)peak * 16 / median);
}

// The stride low bound (SLB): a floor under the rate from the cadence and
// the resting rate, 25 bpm lower under motion; 0 when off or out of range.
static int32_t stride_low_bound(hr_state_t* s, const hr_input_t* in, int32_t c) {
  int32_t slb_bound = 0;
  if (s->flags.slb) {
    slb_bound = hralgo_slb_compute_bound(&s->slb, c, in->resting_hr, s->flags.slb_params);
    if (slb_bound < 10240 || slb_bound > 76800) {
      hralgo_slb_init(&s->slb);
      slb_bound = 0;
    } else if (slb_bound < 125 * BPM && s->motion[s->current_motion].activity) {
      slb_bound = slb_bound > 25 * BPM ? slb_bound - 25 * BPM : 0;
    }
  }
  return slb_bound;
}

// The stride rate, the walk detector, the walk/run classification and the
// dynamic model.
static void follow_stride(hr_state_t* s, const hr_input_t* in, int32_t c) {
  hralgo_stepratemetrics_compute(&s->steps, c);
  if (s->flags.walk_detector) {
    s->walking = hralgo_walkdetector_process(&s->walk, &s->motion[s->current_motion], c,
                                             !s->motion[s->current_motion].activity);
  } else {
    hralgo_walkdetector_init(&s->walk);
    s->walking = 0;
  }
  if (!s->walking) s->flags.sharpening = 0;
  // While walking the spectrum keeps its raw power (8 times the scaled
  // one): the motion is cancelled and the sharpened pulse peak alone is
  // often below the track window's hysteresis of 100 on the scaled power,
  // which leaves a walk without observations. The levels compared against
  // the power (off-peak, background) follow the scale code.
  s->flags.raw_power = (uint8_t)s->walking;
  if (hralgo_srp_acc_in_table(c)) s->flags.spike_detrend = 0;

  if (s->flags.running) {
    hralgo_walkrunclassifier_process(&s->walkrun, in->x, in->y, in->z, (float)(2 * c));
    hralgo_dynamic_model_process(&s->model, &s->walkrun, (float)s->kf.x / 256.0f);
  }
}

// The second's PPG samples through the normalisation gain, pre-processing,
// the spike smasher and the filters; the canceller removes the motion.
// Leaves the filtered values in v.
static void condition_second(hr_state_t* s, const hr_input_t* in, int32_t c, int32_t slb_bound,
                             int32_t v[HR_SAMPLES]) {
  hr_bookkeeping_t* b = &s->book;
  if (in->changed) {
    b->since_setting_change = 0;
    b->since_restart = 0;
  }
  const int no_slew = b->since_restart < 5 || b->seconds < 20;
  const uint32_t gain =
      hralgo_normalization_update_gain(&s->norm, in->ppg, in->changed, 1, 0, 1, no_slew);
  for (int i = 0; i < HR_SAMPLES; ++i) {
    v[i] = hralgo_preprocessing_process_sample(&s->pre, (int32_t)in->ppg[i], (in->changed >> i) & 1,
                                               gain);
  }

  uint32_t row = 0;
  if (s->flags.slb && slb_bound > 70 * BPM) {
    row = 2;
  } else if (slb_bound > 45 * BPM || s->motion[s->current_motion].activity) {
    row = 1;
  }
  if (in->changed && s->previous_gain != 0) refilter_previous_second(s, gain, row);
  memcpy(s->previous_pre, v, sizeof s->previous_pre);
  s->previous_gain = gain;
  hralgo_spikesmasher_shift(&s->smasher, v);
  // The detrended history yields the spike flags; the filters run on the
  // pre-processed series, whose seconds join without steps.
  if (s->flags.spike_detrend) hralgo_spikesmasher_detrend(&s->smasher, 4000);
  run_filters(s, v, row);
  hralgo_normalization_update_AC(&s->norm, v, 0);
  const int16_t* const accel[3] = {in->x, in->y, in->z};
  s->current_motion =
      (uint8_t)hralgo_accel_filterbank_process(s->banks, accel, v, s->motion, row, 1, (uint32_t)c);
  hralgo_spikesmasher_revert(&s->smasher, v);
  s->td_estimate = hralgo_timedomain_process(&s->timedomain, v);
}

// The spectrum's search band: bins first..upper are searched, first..last
// measured; dragmin is the spectrum's lowest level.
typedef struct {
  uint32_t first, last, upper, dragmin;
} search_band_t;

// The search band, the spectrum of the buffer with this second in it, the
// cadence floor and the peak selection (reason 11: a saturated buffer).
static void select_in_spectrum(hr_state_t* s, const hr_input_t* in, int32_t c, int32_t slb_bound,
                               const int32_t v[HR_SAMPLES], search_band_t* band,
                               hr_selection_t* sel) {
  const hralgo_motion_state_t* ms = &s->motion[s->current_motion];
  uint32_t first = hralgo_spectrum_freq_to_ind(30);
  if (s->flags.resting_band && in->resting_hr > 0 && ms->activity == 0 && c == 0) {
    const uint32_t rest_bin = hralgo_spectrum_freq_to_ind(in->resting_hr / 2 + 10);
    if (rest_bin > first) first = rest_bin;
  }
  const uint32_t last = hralgo_spectrum_freq_to_ind(220);
  uint32_t upper = last;
  if (s->flags.resting_band && ms->activity) {
    const int32_t age = in->age < 26 ? (in->age > 0 ? in->age : 0) : 26;
    upper = hralgo_spectrum_freq_to_ind(220 - age);
  }
  hralgo_spectrum_shift_samples(&s->spectrum, v, HR_SAMPLES);
  memcpy(s->previous_raw, v, sizeof s->previous_raw);
  s->saturated = hralgo_spectrum_buffer_maxmin(&s->spectrum) > 20000;
  uint32_t dragmin = 0;
  if (s->saturated) {
    sel->reason = 11;
  } else {
    q15_t work[2 * HR_FFT_POINTS];
    const int32_t scale =
        hralgo_spectrum_compute_psd(&s->spectrum, work, first, last, s->flags.raw_power, s->psd);
    dragmin = hralgo_spectrum_dragmin(s->psd, 1, last + 1);
    if (s->flags.sharpening) hralgo_spectrum_sharpen(s->psd, last, dragmin);
    uint32_t cadence_bin = 0;
    if (s->flags.cadence) {
      cadence_bin = hralgo_cadence_track_calc_lower_bound(&s->cadence, in->y, first);
    }
    hr_select_peak(s, in, c, first, last, upper, dragmin, s->flags.slb ? slb_bound : 0, cadence_bin,
                   scale, sel);
    s->book.background = sel->off_peak;
  }
  band->first = first;
  band->last = last;
  band->upper = upper;
  band->dragmin = dragmin;
}

// Tracking: the Kalman filter takes the observation; the motion floor and
// the slow low estimate of the track follow it.
static void track_observation(hr_state_t* s, uint8_t m, const hr_selection_t* sel) {
  hr_bookkeeping_t* b = &s->book;
  const uint8_t path = sel->path;
  const int trusted = path == 1 || path == 2 || path == 3 || path == 5 || path == 9 || path == 12 ||
                      path == 14 || path == 15;
  hralgo_kalmanfilter_record_obs(&s->kf, sel->observation, trusted);
  if (sel->observation != 0 && !((path == 1 || path == 2) && b->since_setting_change < 10)) {
    if (sel->high_confidence && s->kf.x > 100 * BPM && s->kf.P < 51200) s->kf.P = 51200;
    if (b->seconds < 5 && sel->observation < 120 * BPM && s->kf.P < 128000) s->kf.P = 128000;
    hralgo_kalmanfilter_run(&s->kf, sel->observation, sel->q, sel->R);
  }
  if (!s->motion[s->current_motion].onset)
    b->motion_floor = m == 1 || m == 3 || m == 5 ? 0 : s->kf.x;
  if (path == 3) {
    b->low_estimate = sel->observation;
  } else if (!s->spectrum.rough || path == 2 || path == 5 || path == 14 || path == 15 ||
             (path == 1 && sel->high_confidence)) {
    b->low_estimate = (int32_t)((15 * (int64_t)b->low_estimate + s->kf.x) / 16);
  }
}

// The confidence of an observation from the spectrum: its peak over the
// strongest one elsewhere in the band, smoothed into the ratio.
static uint8_t spectral_confidence(hr_state_t* s, const hr_selection_t* sel,
                                   const search_band_t* band) {
  hr_bookkeeping_t* b = &s->book;
  const uint32_t first = band->first, last = band->last, dragmin = band->dragmin;
  const uint8_t path = sel->path;
  uint8_t confidence = 0;
  const int32_t k = (int32_t)hralgo_spectrum_freq8_to_ind(sel->observation);
  const int32_t lo = k > 1 ? k - 1 : 0;
  const int32_t p = hralgo_spectrum_find_max(s->psd, (uint32_t)lo, (uint32_t)(k + 1), dragmin);
  int32_t other = 1;
  if (k - 2 > (int32_t)first) {
    const int32_t v1 = hralgo_spectrum_find_max(s->psd, first, (uint32_t)(k - 3), dragmin);
    if (v1 > other) other = v1;
  }
  if (k + 3 <= (int32_t)last) {
    const int32_t v2 = hralgo_spectrum_find_max(s->psd, (uint32_t)(k + 3), last, dragmin);
    if (v2 > other) other = v2;
  }
  const int64_t S = 95 * (int64_t)b->ratio + (int64_t)p * 5 * 256 / other;
  b->ratio = saturate_I32(S / 100);
  const int32_t threshold = s->flags.slb && s->flags.spike_detrend ? 30 : 50;
  if (S <= 20999 && b->seconds < 5) {
    confidence = 0;
  } else if (sel->high_confidence) {
    confidence = 3;
  } else if (b->ratio >= threshold || sel->histogram_window) {
    confidence = S >= 20400 ? 2 : 1;
  } else {
    if (s->kf.P < 51200) s->kf.P = 51200;
    confidence = path == 4 || path == 6 ? 1 : 0;
  }
  if (path == 3) confidence = 3;
  return confidence;
}

// While running, the PDA tracker's estimate and confidence stand for the
// Kalman filter's: sets output, returns the confidence.
static uint8_t follow_run_tracker(hr_state_t* s, const hr_selection_t* sel, int32_t slb_bound,
                                  int32_t* output) {
  float floor_bpm = (float)slb_bound / 256.0f;
  if (floor_bpm < 40.0f) floor_bpm = 40.0f;
  if (!s->saturated) {
    // The extra hypotheses sit at this second's observation, or at the
    // Kalman estimate when there is none.
    const int32_t at = sel->observation != 0 ? sel->observation : s->kf.x;
    hralgo_pdatracker_process(&s->pda, &s->model, s->psd, floor_bpm, (float)at / 256.0f);
  }
  *output = (int32_t)(s->pda.estimate * 256.0f);
  return s->pda.confidence > 2 ? 2 : s->pda.confidence;
}

// Without a peak that stands out of the band at the output's rate (a
// four-second average), without its second harmonic (twice the band's
// median, where it lies in the band), or without an accepted observation
// within 10 bpm of it in the last three seconds, no rate is confident.
static int rate_confirmed(hr_state_t* s, const search_band_t* band, int32_t output) {
  hr_bookkeeping_t* b = &s->book;
  int harmonic = 1;
  if (!s->saturated) {
    const int32_t now = pulse_ratio(s->psd, band->first, band->last, output, band->dragmin);
    b->pulse_ratio = (int32_t)((3 * (int64_t)b->pulse_ratio + now) / 4);
    // A pulse has a second harmonic; a noise peak has none.
    if (2 * output < 215 * BPM) {
      harmonic = pulse_ratio(s->psd, band->first, band->last, 2 * output, band->dragmin) >=
                 HR_HARMONIC_RATIO_MIN;
    }
  }
  int observed = 0;
  for (int i = 7; i < 10; ++i) {
    const int32_t h = (int32_t)s->kf.history[i];
    if (h != 0 && h - output <= 10 * BPM && output - h <= 10 * BPM) observed = 1;
  }
  return !(b->pulse_ratio < HR_PULSE_RATIO_MIN || !observed || !harmonic);
}

// The signal-quality estimate's verdict (1: good) in the modes that ask
// for it.
static int signal_quality(hr_state_t* s, uint8_t m, int32_t slb_bound, int32_t output,
                          uint8_t confidence) {
  int quality = 1;
  if (s->flags.quality) {
    hralgo_signal_quality_est_process(&s->sqe, (output + 128) / 256,
                                      (int32_t)(s->steps.s / 3 / 128));
    const int evaluate =
        m == 1 || m == 3 || m == 5 || (m == 2 && s->flags.slb && slb_bound > 0) || s->steps.run;
    if (evaluate) {
      const hralgo_sqe_coef_t* coef = (m == 1 || m == 5 || s->steps.run) ? &sqe_run_coef
                                      : m == 3                           ? &sqe_biking_coef
                                                                         : &sqe_workout_coef;
      const int r = hralgo_signal_quality_est_calculate(&s->sqe, coef, s->slb.y, confidence);
      quality = r != 0;
    }
  }
  return quality;
}

// The source and the counters, SRP learning, and the second's result:
// bpm | confidence << 8 | source << 16 | SRP table changed << 24.
static uint32_t finish_second(hr_state_t* s, int32_t c, const hr_selection_t* sel, int32_t output,
                              uint8_t confidence, int quality) {
  hr_bookkeeping_t* b = &s->book;
  const uint8_t path = sel->path;
  uint8_t source;
  if (confidence == 0) {
    source = 0;
    b->quality_count = 255;
  } else if (s->flags.quality && !quality && b->quality_count < 60) {
    source = 1;
    confidence = 0;
  } else {
    source = 2;
    if (confidence == 3 && !s->motion[s->current_motion].activity) {
      b->last_conf3 = output;
      b->last_conf3_age = 0;
    }
  }
  if (quality) {
    b->quality_count = 0;
  } else if (b->quality_count < 255) {
    ++b->quality_count;
  }
  if (b->seconds < 250) ++b->seconds;
  if (b->since_setting_change < 10) ++b->since_setting_change;
  if (b->since_restart < 250) ++b->since_restart;
  if (b->last_conf3_age < 255) ++b->last_conf3_age;
  if (confidence >= 2 && s->steps.run &&
      (path == 1 || path == 2 || path == 5 || path == 9 || path == 14 || path == 15)) {
    hralgo_srp_tablehr_learn(&s->srp, c, sel->observation);
  }
  const int changed = hralgo_srp_update(&s->srp, c, 1);
  b->previous_c = c;
  b->last_output = output;
  b->last_path = path;
  b->last_reason = sel->reason;
  b->last_confidence = confidence;
  int32_t bpm = (output + 128) / 256;
  if (bpm < 0) bpm = 0;
  if (bpm > 255) bpm = 255;
  return (uint32_t)bpm | ((uint32_t)confidence << 8) | ((uint32_t)source << 16) |
         ((uint32_t)(changed ? 1 : 0) << 24);
}

uint32_t hr_algo_process_samples_1Hz(hr_state_t* s, const hr_input_t* in, const hr_config_t* cfg) {
  (void)cfg;
  hr_bookkeeping_t* b = &s->book;
  const uint8_t m = in->mode;
  int32_t c = 3 * in->steps_10s;
  if (c > 120) c = 120;
  if (c < 0) c = 0;
  if (in->resting_hr != b->last_resting) b->last_resting = in->resting_hr;
  set_flags(s, m);

  const int32_t slb_bound = stride_low_bound(s, in, c);
  follow_stride(s, in, c);
  int32_t v[HR_SAMPLES];
  condition_second(s, in, c, slb_bound, v);
  search_band_t band;
  hr_selection_t sel;
  memset(&sel, 0, sizeof sel);
  select_in_spectrum(s, in, c, slb_bound, v, &band, &sel);
  track_observation(s, m, &sel);

  uint8_t confidence = 0;
  int32_t output = s->kf.x;
  if (!s->saturated && sel.observation != 0) confidence = spectral_confidence(s, &sel, &band);
  if (s->flags.running) confidence = follow_run_tracker(s, &sel, slb_bound, &output);
  if (!rate_confirmed(s, &band, output)) confidence = 0;
  const int quality = signal_quality(s, m, slb_bound, output, confidence);
  return finish_second(s, c, &sel, output, confidence, quality);
}
