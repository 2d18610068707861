// Sleep oximetry mode: the state machine, the Q31 oximetry front end and the
// Dovrel RR input.

#include "wellness/oximetry.h"

#include <math.h>
#include <stdlib.h>
#include <string.h>

#include "wellness_internal.h"

// The front end's filters as integers × 2^30 (post-shift 1): DC low-pass,
// three-section AC band-pass and two-section respiration filter.
static const q31_t kDcCoeffs[5] = {72417280, 144834560, 72417280, 1227227140, -443219968};
// Each section is b0, b1, b2, a1, a2, and CMSIS adds the feedback terms, so a1 and a2 carry the
// opposite sign to the textbook form. 1073741824 is 1.0 and INT32_MIN is -2.0. Every section here
// has numerator coefficients that sum to zero, which removes the constant level.
static const q31_t kAcCoeffs[15] = {775028800,  -775028800, 0,          876971392,  0,
                                    1073741824, INT32_MIN,  1073741824, 1811535236, -775036928,
                                    1073741824, INT32_MIN,  1073741824, 1981911424, -948915968};
// The first section's zeros lie at half the sample rate and the second's at zero frequency, so
// just a slow band in between passes.
static const q31_t kRespCoeffs[10] = {1954348,    3908697,   1954348,    2042885378, -991707072,
                                      1073741824, INT32_MIN, 1073741824, 2093044991, -1026573056};

// The limit is in axis units after division by 64, summed over three axes. The hold counts calls
// of one second each, the second with the motion included.
enum { OXI_MOTION_LIMIT = 64, OXI_MOTION_HOLD = 5 };

// Starts one channel afresh. The CMSIS init calls also zero the filter states, and clearing primed
// makes the next sample a new reference instead of a step from the old last_raw.
static void clear_channel(oximetry_t* o, int c) {
  arm_biquad_cas_df1_32x64_init_q31(&o->dc[c], 1, kDcCoeffs, o->dc_state[c], 1);
  arm_biquad_cas_df1_32x64_init_q31(&o->ac[c], 3, kAcCoeffs, o->ac_state[c], 1);
  arm_biquad_cas_df1_32x64_init_q31(&o->resp[c], 2, kRespCoeffs, o->resp_state[c], 1);
  o->running[c] = 0;
  o->primed[c] = 0;
}

// Clears the signal path but leaves the state machine's fields alone, so the ON state can call it
// at any time. Old accel_prev and last_raw values may stay, because have_accel and primed keep
// them from being used.
void Txalg_oximetry_reset(oximetry_t* object) {
  for (int c = 0; c < OXI_CHANNELS; ++c) clear_channel(object, c);
  object->motion_hold = 0;
  object->driver_changed = 0;
  object->have_accel = 0;
  object->seconds = 0;
  memset(&object->out, 0, sizeof object->out);
}

// The state machine lives in the same structure as the filters, so its five fields are carried
// over the memset. Otherwise an init would forget the current state and a cooldown whose tick
// callback is still registered.
void Txalg_oximetry_init(oximetry_t* object) {
  const uint8_t state = object->state, previous = object->previous, active = object->active;
  const uint8_t cooldown_running = object->cooldown_running;
  const uint16_t cooldown = object->cooldown;
  memset(object, 0, sizeof *object);
  object->state = state;
  object->previous = previous;
  object->active = active;
  object->cooldown_running = cooldown_running;
  object->cooldown = cooldown;
  Txalg_oximetry_reset(object);
}

void Txalg_oximetry_push_samples(oximetry_t* o, const uint32_t* const ppg[OXI_CHANNELS],
                                 const int16_t* x, const int16_t* y, const int16_t* z,
                                 uint64_t time_ms, int driver_change) {
  oxi_output_t* out = &o->out;
  // This also leaves precomputed at 0, so a record produced here takes the moments path in
  // Txalg_dovrel_push_oximetry_data.
  memset(out, 0, sizeof *out);
  // Counting down before the motion test makes motion in one second flag that second and the next
  // four: the counter reads 5, 4, 3, 2, 1, then 0.
  if (o->motion_hold > 0) --o->motion_hold;
  // Motion: the summed axis changes (/ 64) of any sample above the limit.
  for (int i = 0; i < OXI_SECOND; ++i) {
    // Division truncates, so jitter below 64 counts around zero disappears. Example: x going from
    // 640 to 2560 and y from 0 to 2240 gives 30 + 35 = 65, just over the limit.
    const int16_t axes[3] = {(int16_t)(x[i] / 64), (int16_t)(y[i] / 64), (int16_t)(z[i] / 64)};
    int32_t motion = 0;
    for (int a = 0; a < 3; ++a) {
      // The first sample after a reset has no predecessor and counts as no motion.
      if (o->have_accel) motion += abs((int32_t)axes[a] - o->accel_prev[a]);
      o->accel_prev[a] = axes[a];
    }
    o->have_accel = 1;
    if (motion > OXI_MOTION_LIMIT) o->motion_hold = OXI_MOTION_HOLD;
  }
  q31_t ac[OXI_CHANNELS][OXI_SECOND];
  for (int c = 0; c < OXI_CHANNELS; ++c) {
    q31_t in[OXI_SECOND], dc[OXI_SECOND], resp[OXI_SECOND];
    for (int i = 0; i < OXI_SECOND; ++i) {
      // Only the low 20 bits of the word are used as the reading.
      const uint32_t raw = ppg[c][i] & 0xFFFFFu;
      if (!o->primed[c]) {
        o->primed[c] = 1;
      } else {
        // The signal is rebuilt by summing clipped differences, so a jump in level becomes a small
        // step. Example: 50000, 58000, 58010 adds 2000 and then 10. The result is relative to the
        // first sample, not an absolute level.
        int64_t d = (int64_t)raw - o->last_raw[c];
        if (d > 2000) d = 2000;
        if (d < -2000) d = -2000;
        o->running[c] += d;
        // The bound keeps the running sum well inside q31 for the cast below; passing it restarts
        // the channel from 0.
        if (o->running[c] > 1000000000 || o->running[c] < -1000000000) clear_channel(o, c);
      }
      o->last_raw[c] = raw;
      in[i] = (q31_t)o->running[c];
    }
    // The three filters work on the same input and keep their states between calls, so consecutive
    // seconds join without an edge.
    arm_biquad_cas_df1_32x64_q31(&o->dc[c], in, dc, OXI_SECOND);
    arm_biquad_cas_df1_32x64_q31(&o->ac[c], in, ac[c], OXI_SECOND);
    arm_biquad_cas_df1_32x64_q31(&o->resp[c], in, resp, OXI_SECOND);
    oxi_channel_acc_t* acc = &out->channel[c];
    for (int i = 0; i < OXI_SECOND; ++i) {
      acc->ac_sum += ac[c][i];
      acc->ac_square_sum += (int64_t)ac[c][i] * ac[c][i];
      acc->resp_square_sum += (int64_t)resp[i] * resp[i];
      // The level: the reconstruction's DC path offset by the first sample.
      acc->dc_sum += (int64_t)dc[i];
    }
  }
  // The order of these pairs fixes the meaning of cross[0..2]; kCross in pair_moments must agree
  // with it.
  static const int kPairs[3][2] = {{0, 1}, {0, 2}, {1, 2}};
  for (int k = 0; k < 3; ++k)
    for (int i = 0; i < OXI_SECOND; ++i)
      out->cross[k] += (int64_t)ac[kPairs[k][0]][i] * ac[kPairs[k][1]][i];
  // The derived values of the 1 Hz output.
  const uint32_t level = o->last_raw[1];
  out->dc_level = (int32_t)level;
  const int64_t n = OXI_SECOND;
  // Variance as the mean square minus the squared mean, in 64 bits. It is capped at 32 bits for
  // approxRoot, and a zero or negative result leaves sd at 0.
  const int64_t mean = out->channel[1].ac_sum / n;
  const int64_t variance = out->channel[1].ac_square_sum / n - mean * mean;
  uint32_t sd = 0;
  if (variance > 0) sd = approxRoot(variance > UINT32_MAX ? UINT32_MAX : (uint32_t)variance);
  // AC deviation in thousandths of the raw level: sd 150 at level 50000 gives 3. A zero level
  // gives 0 instead of a division by zero.
  const uint64_t quality = level ? (uint64_t)sd * 1000u / level : 0;
  out->quality = (uint16_t)(quality > 65535 ? 65535 : quality);
  out->hold = o->motion_hold > 0;
  // Must come before the next statement: it reports the change seen in the previous call, while
  // driver_changed then takes this call's. The Dovrel code relies on that delay when it marks the
  // second before the newest one.
  out->prev_unusable = o->driver_changed;
  o->driver_changed = (uint8_t)(driver_change != 0);
  out->time_ms = time_ms;
  ++o->seconds;
}

void Txalg_oximetry_get_1Hz_output(const oximetry_t* object, oxi_output_t* out) {
  *out = object->out;
}

int Txalg_oximetry_did_ppg_driver_change(const oximetry_t* object) {
  return object->driver_changed;
}

// --- Dovrel RR input --------------------------------------------------------------------------

static const int16_t kRrLowPassB[3] = {164, 329, 164}, kRrLowPassA[3] = {8192, -12787, 5253};

// Clears just what accumulates over one feature window. The sample rings, histogram, tracker and
// RR state carry on, so a new window does not start cold.
static void prv_reset_feature_buffers(dovrel_t* d) {
  d->pushes = 0;
  d->invalid_seconds = d->no_precomputed_seconds = d->hold_seconds = 0;
  d->best_trend = 0;
  d->coupling_sa = d->coupling_sb = d->coupling_saa = d->coupling_sbb = d->coupling_sab = 0;
  d->coupling_count = 0;
  d->quality_sum = 0;
  d->r2_sum_1 = d->r2_sum_2 = 0;
  d->rr_covered_ms = 0;
}

// The memset also wipes the ring descriptors, so each ring is set up again on its own storage
// afterwards. The configuration is the one field carried over.
void Txalg_dovrel_reset(dovrel_t* object) {
  const uint8_t config = object->config;
  memset(object, 0, sizeof *object);
  object->config = config;
  txalg_cbuf_init(&object->slopes, object->slope_storage, sizeof(int16_t), DOVREL_SAMPLES);
  txalg_cbuf_init(&object->dc_levels, object->dc_storage, sizeof(int32_t), DOVREL_SAMPLES);
  txalg_cbuf_init(&object->levels, object->level_storage, sizeof(int16_t), DOVREL_SAMPLES);
  prv_reset_feature_buffers(object);
  txalg_cbuf_init(&object->rr, object->rr_storage, sizeof(dovrel_rr_t), DOVREL_RR_RECORDS);
  txalg_cbuf_init(&object->rr_series, object->rr_series_storage, sizeof(int16_t), DOVREL_SAMPLES);
  // The coefficients are used with a shift of 13, so 8192 is 1.0. The b values sum to 657 and the
  // a values to 658, so the gain for steady input is close to 1 and the output stays in
  // milliseconds.
  txalg_biquad_init(&object->rr_filter, kRrLowPassB, kRrLowPassA);
}

void Txalg_dovrel_init(dovrel_t* object, uint8_t config) {
  memset(object, 0, sizeof *object);
  object->config = config;
  Txalg_dovrel_reset(object);
}

// True for a change of more than 32 % of the earlier interval. After 1000 ms, 680 and 1320 still
// pass, while 679 and 1321 are outliers.
static int is_outlier(uint16_t previous, uint16_t rr) {
  const int32_t delta = abs((int32_t)rr - previous);
  return 100 * delta > 32 * (int32_t)previous;
}

// Takes the four latest intervals, newest first. Successive calls may repeat records, so
// last_rr_ms decides which ones are new.
void Txalg_dovrel_push_1hz_rr_data(dovrel_t* d, const dovrel_rr_t records[4]) {
  // Records newer than the last stored one, oldest first.
  for (int i = 3; i >= 0; --i) {
    const dovrel_rr_t* r = &records[i];
    if (r->rr_ms == 0 || r->time_ms <= d->last_rr_ms) continue;
    // Moved on before the range test, so an interval out of range is counted as ignored once and
    // not again when the next call repeats it.
    d->last_rr_ms = r->time_ms;
    if (r->rr_ms < DOVREL_RR_MIN_MS || r->rr_ms > DOVREL_RR_MAX_MS) {
      ++d->ignored;
      continue;
    }
    // Outlier test against the newest stored intervals.
    int outlier = 0;
    // The newest stored interval may itself have been an outlier, as those are stored too.
    const dovrel_rr_t* prev = d->accepted ? (const dovrel_rr_t*)txalg_cbuf_get(&d->rr, -1) : NULL;
    if (prev && is_outlier(prev->rr_ms, r->rr_ms)) {
      const dovrel_rr_t* before =
          d->accepted > 1 ? (const dovrel_rr_t*)txalg_cbuf_get(&d->rr, -2) : NULL;
      // An interval is an outlier only if it departs from both of the last two, or if there is
      // just one to compare with. After 1000, 1000 a 600 is an outlier; a second 600 matches the
      // first and passes, and so does a return to 1000.
      outlier = before == NULL || is_outlier(before->rr_ms, r->rr_ms);
    }
    txalg_cbuf_push(&d->rr, r);
    ++d->accepted;
    // The part of the interval inside the feature window is covered.
    if (d->window_start_ms && r->time_ms > d->window_start_ms) {
      const uint64_t inside = r->time_ms - d->window_start_ms;
      // An interval that began before the window counts only for its part inside: one of 900 ms
      // ending 300 ms after the start adds 300. Outliers count as covered as well.
      d->rr_covered_ms += (uint32_t)(inside < r->rr_ms ? inside : r->rr_ms);
    }
    // Outliers stop here and reach neither the filter nor the one-second series.
    if (outlier) {
      ++d->outliers;
      continue;
    }
    // Low-passed and resampled one value a second; a gap of more than a
    // second moves the series time on.
    const int32_t y = txalg_biquad_filter(&d->rr_filter, r->rr_ms, 13);
    // series_time_ms is the next second due. When 3000 is due, a beat at 3900 fills it and makes
    // 4000 due, whereas a beat at 4500 moves the series to 4500 and adds a single value. Longer
    // gaps are thus skipped, not filled.
    if (d->series_time_ms == 0 || r->time_ms > d->series_time_ms + 1000)
      d->series_time_ms = r->time_ms;
    while (d->series_time_ms <= r->time_ms) {
      const int16_t v = (int16_t)(y > 32767 ? 32767 : y);
      txalg_cbuf_push(&d->rr_series, &v);
      d->series_time_ms += 1000;
    }
  }
}

// --- Dovrel oximetry features
// -----------------------------------------------------------------------

static int16_t clamp16(int64_t v) { return (int16_t)(v > 32767 ? 32767 : v < -32768 ? -32768 : v); }

// Index -1 is the newest second and -2 the one before it.
static int16_t level_at(dovrel_t* d, int32_t i) { return *(int16_t*)txalg_cbuf_get(&d->levels, i); }

// Moments of two channels' AC over the second's 25 samples (scaled by
// 1/16 so that the 32-bit sums hold).
static void pair_moments(const oxi_output_t* o, int x, int y, int32_t* sx, int32_t* sy,
                         int64_t* sxx, int64_t* syy, int64_t* sxy) {
  // Maps a channel pair to its place in cross[]. The diagonal is -1 because no such product is
  // stored, so x and y must differ. Sums are divided by 16 and products by 16 squared, which keeps
  // the moments consistent.
  static const int kCross[3][3] = {{-1, 0, 1}, {0, -1, 2}, {1, 2, -1}};
  *sx = (int32_t)(o->channel[x].ac_sum / 16);
  *sy = (int32_t)(o->channel[y].ac_sum / 16);
  *sxx = o->channel[x].ac_square_sum / 256;
  *syy = o->channel[y].ac_square_sum / 256;
  *sxy = o->cross[kCross[x][y]] / 256;
}

static int64_t pair_r2(const oxi_output_t* o, int x, int y) {
  int32_t sx, sy;
  int64_t sxx, syy, sxy;
  pair_moments(o, x, y, &sx, &sy, &sxx, &syy, &sxy);
  return r_squared_from_moments_32bit(sx, sy, sxx, syy, sxy, OXI_SECOND, 10);
}

// Bins 0 to 61 are 20 wide from 201 up, so 250 falls in bin 2. Levels above 1440 go to 62. Levels
// up to 200 go to 63, at the far end, so they weigh on the baseline from above.
static uint32_t level_bin(int32_t level) {
  if (level <= 200) return 63;
  if (level > 1440) return 62;
  return (uint32_t)((level - 201) / 20);
}

// Finds the first bin at which the running sum reaches an eighth of the total and returns its
// lower edge, so bin 2 gives 240. If the eighth is reached only in bin 63, the result is 4096,
// which is above any clamped level.
static int32_t baseline(const dovrel_t* d) {
  uint32_t total = 0;
  for (int b = 0; b < DOVREL_BINS; ++b) total += d->histogram[b];
  uint32_t sum = 0;
  for (int j = 0; j < DOVREL_BINS; ++j) {
    sum += d->histogram[j];
    if (sum * 8 >= total) return j >= 63 ? 4096 : 200 + 20 * j;
  }
  return 4096;
}

// Correlates the last 120 levels with the last 120 values of the RR series. Lag zero is at index
// 119 of the 239 outputs, so DOVREL_LAGS has to hold them. The return value is the power of the
// levels with their mean removed.
float Txalg_dovrel_correlate_rr(const dovrel_t* object, q15_t out[DOVREL_LAGS]) {
  enum { N = 120 };
  // The ring accessors take a non-const object; the rings are only read here.
  dovrel_t* d = (dovrel_t*)object;
  float a[N], b[N];
  int16_t last = 0;
  for (int i = 0; i < N; ++i) {
    a[i] = (float)level_at(d, i - N);
    const int16_t v = *(int16_t*)txalg_cbuf_get(&d->rr_series, i - N);
    if (v != 0) last = v;
    b[i] = (float)last;  // missing seconds keep the last value
  }
  float mean_a, mean_b, pa, pb;
  arm_mean_f32(a, N, &mean_a);
  arm_mean_f32(b, N, &mean_b);
  // Without the mean removed, the constant parts would dominate at every lag.
  arm_offset_f32(a, -mean_a, a, N);
  arm_offset_f32(b, -mean_b, b, N);
  arm_power_f32(a, N, &pa);
  arm_power_f32(b, N, &pb);
  float c[DOVREL_LAGS];
  arm_correlate_f32(a, N, b, N, c);
  // Dividing by the root of both powers bounds each lag to -1..1. If either series is constant
  // there is nothing to correlate, and the lags become 0.
  const float norm = pa > 0.0f && pb > 0.0f ? sqrtf(pa * pb) : 0.0f;
  for (int i = 0; i < DOVREL_LAGS; ++i) {
    const float r = norm > 0.0f ? c[i] / norm : 0.0f;
    // A correlation of -0.5 becomes -0.25, so weak lags shrink and valleys stay negative.
    c[i] = r * fabsf(r);  // squared, keeping the sign
  }
  arm_float_to_q15(c, out, DOVREL_LAGS);
  return pa;
}

// Adds up the local peaks, or the negated valleys, within about a minute either side of lag zero.
// The last step divides by 32: one peak of 8192, a squared correlation of 0.25, yields 256.
int32_t Txalg_dovrel_sum_of_peaks(const q15_t correlation[DOVREL_LAGS], int valleys) {
  int16_t storage[11];
  txalg_peak_detector p;
  Txalg_initializePeakDetector(&p, storage, 11);
  int32_t sum = 0;
  for (int i = 59; i < 59 + 120 && i < DOVREL_LAGS; ++i) {
    Txalg_pushPeakCounterSample(&p, correlation[i]);
    if (!valleys && Txalg_isCurrentTargetPeak(&p)) sum += Txalg_getCenterValue(&p);
    if (valleys && Txalg_isCurrentTargetValley(&p)) sum -= Txalg_getCenterValue(&p);
  }
  return (int32_t)((int64_t)sum * 2048 / 65536);
}

static uint8_t cap6(uint32_t v) { return (uint8_t)(v > 63 ? 63 : v); }
static uint32_t clamp_u(int64_t v, int64_t lo, int64_t hi) {
  return (uint32_t)(v < lo ? lo : v > hi ? hi : v);
}

static void build_features(dovrel_t* d) {
  dovrel_features_t* f = &d->features;
  memset(f, 0, sizeof *f);
  f->time_s = (uint32_t)(d->last_push_ms / 1000u);
  // More than 20 invalid seconds void the trend. Otherwise the best product is scaled down, so a
  // slope term of 5120 and an r2 term of 32768 give 160.
  f->trend = d->invalid_seconds > 20 ? 0 : (uint16_t)clamp_u(d->best_trend >> 20, 0, 65535);
  q15_t corr[DOVREL_LAGS];
  Txalg_dovrel_correlate_rr(d, corr);
  const uint32_t peaks = clamp_u((int64_t)Txalg_dovrel_sum_of_peaks(corr, 0) + 500, 0, 2048);
  const uint32_t valleys = clamp_u((int64_t)Txalg_dovrel_sum_of_peaks(corr, 1) + 500, 0, 2048);
  // A window sum of 19200 is 320 a second, 5 after the shift, and is stored as 21.
  const uint32_t quality = clamp_u(16 + (int64_t)((d->quality_sum / 60) >> 6), 0, 31);
  // The weaker of channel 0's agreements with channels 1 and 2 decides.
  const int64_t smaller = d->r2_sum_1 < d->r2_sum_2 ? d->r2_sum_1 : d->r2_sum_2;
  const uint32_t r2 = clamp_u(16 + ((smaller / 60) >> 6), 0, 31);
  // Packed from the low end: 11 bits of peaks, 5 of quality, 11 of valleys, 5 of r2.
  f->shape = (peaks & 0x7FFu) | (quality << 11) | ((valleys & 0x7FFu) << 16) | (r2 << 27);
  uint64_t span = d->last_rr_ms > d->window_start_ms ? d->last_rr_ms - d->window_start_ms : 0;
  // The RR stream stopped well before the last push (over 100/11 seconds).
  if (d->last_rr_ms + 100000 / 11 < d->last_push_ms || span == 0) span = 60000;
  // Covered time in seconds per minute of span: 45000 ms covered out of 60000 gives 45.
  const uint32_t coverage = (uint32_t)((uint64_t)d->rr_covered_ms * 60u / span);
  // Four 6-bit counts fill 24 bits, stored low byte first: hold, no precomputed value, invalid,
  // coverage.
  const uint32_t counts = cap6(d->hold_seconds) | (uint32_t)cap6(d->no_precomputed_seconds) << 6 |
                          (uint32_t)cap6(d->invalid_seconds) << 12 | (uint32_t)cap6(coverage) << 18;
  f->counts[0] = (uint8_t)counts;
  f->counts[1] = (uint8_t)(counts >> 8);
  f->counts[2] = (uint8_t)(counts >> 16);
  // With fewer than 31 pairs the coupling stays at the 0 set by the memset.
  if (d->coupling_count >= 31) {
    // The correlation of the slope 11 s before with the DC level.
    const double n = d->coupling_count;
    const double cxx = (double)d->coupling_saa - (double)d->coupling_sa * d->coupling_sa / n;
    const double cyy = (double)d->coupling_sbb - (double)d->coupling_sb * d->coupling_sb / n;
    const double cxy = (double)d->coupling_sab - (double)d->coupling_sa * d->coupling_sb / n;
    const double r2q16 = cxx > 0 && cyy > 0 ? cxy * cxy / (cxx * cyy) * 65536.0 : 0.0;
    // Q16 is reduced to 0..128 and then scaled by 26/32, so a perfect correlation gives 104. An r2
    // of 0.64 is 41943, then 81, then 65.
    f->coupling = (uint8_t)clamp_u((((int64_t)r2q16 >> 9) * 26) / 32, 0, 255);
  }
}

// Consumes one second and returns 1 when that second completes a window and new features are
// ready. The three rings are pushed once per call, so an index means the same second in each of
// them.
int Txalg_dovrel_push_oximetry_data(dovrel_t* d, const oxi_output_t* o) {
  // 1. Continuity.
  if ((d->pushes || d->window_start_ms) && o->time_ms >= d->last_push_ms + 10001) {
    // A gap of more than ten seconds discards the whole history, RR intervals and histogram
    // included; just the configuration survives.
    Txalg_dovrel_init(d, d->config);
  }
  // A record is stamped at the end of its second, so the window opens 1000 ms earlier. Zero means
  // no window yet, which is why the smallest start is 1.
  if (d->window_start_ms == 0) d->window_start_ms = o->time_ms > 1000 ? o->time_ms - 1000 : 1;
  d->last_push_ms = o->time_ms;
  ++d->pushes;
  // 2. Slope and level.
  int32_t slope;
  int32_t level;
  if (o->precomputed) {
    slope = o->precomputed_slope;
    level = o->precomputed_level;
  } else {
    int32_t sx, sy;
    int64_t sxx, syy, sxy;
    pair_moments(o, 2, 1, &sx, &sy, &sxx, &syy, &sxy);  // channel 1 on channel 2
    slope = (int32_t)txalg_math_saturate_int32(
        slope_from_moments_32bit(sx, sy, sxx, syy, sxy, OXI_SECOND, 10), INT32_MIN, INT32_MAX);
    // The slope relative to the DC level in Q16: 300 at 50000 gives 393. A zero DC level gives 0.
    level = o->dc_level ? (int16_t)((int64_t)slope * 65536 / o->dc_level) : 0;
  }
  if (level < 0) level = 0;
  if (level > 1536) level = 1536;
  // 3. Baseline histogram.
  for (int b = 0; b < DOVREL_BINS; ++b) d->histogram[b] = (uint16_t)(d->histogram[b] * 31u / 32u);
  const uint32_t bin = level_bin(level);
  // With a weight of 256 and a decay of 31/32, a bin hit every second settles near 8192, and a bin
  // no longer hit fades to 0. The baseline thus follows roughly the last half minute.
  d->histogram[bin] = (uint16_t)(d->histogram[bin] + 256 > 65535 ? 65535 : d->histogram[bin] + 256);
  const int16_t slope16 = clamp16(slope);
  txalg_cbuf_push(&d->slopes, &slope16);
  txalg_cbuf_push(&d->dc_levels, &o->dc_level);
  // The level is stored relative to the baseline, which already includes this second: 393 over 240
  // is 153.
  const int16_t above = clamp16(level - baseline(d));
  txalg_cbuf_push(&d->levels, &above);
  // 4. Spike repair on the last three values.
  const int16_t a = level_at(d, -3), c = level_at(d, -1);
  int16_t b = level_at(d, -2);
  // A single value that stands out while its neighbours agree becomes their mean: 100, 300, 120
  // turns into 100, 110, 120. The right neighbour is needed for this, so tracking runs one second
  // behind the input.
  if (abs(c - a) <= 74 && abs(b - (a + c) / 2) > 75) b = (int16_t)((a + c) / 2);
  // 5. Tracking.
  int32_t step = b - d->track;
  // The tracker may fall by 250 a second but rise by just 150.
  if (step < -250) step = -250;
  if (step > 150) step = 150;
  d->track += step;
  int invalid = 0;
  int32_t value;
  // During motion the last valid value is repeated, while the tracker itself keeps moving.
  if (o->hold) {
    value = d->last_valid_track;
    invalid = 1;
  } else if (d->track >= -100 && d->track <= 2000) {
    value = d->track;
    d->last_valid_track = d->track;
  } else {
    value = d->track < -100 ? -100 : 2000;
    // Pinning the tracker to the bound as well lets it return from there at once instead of from
    // far outside.
    d->track = value;
    invalid = 1;
  }
  const int16_t v16 = clamp16(value);
  // Overwrites the raw value of the second just tracked. The newest entry stays raw until the next
  // call, when this one serves as the left neighbour.
  txalg_cbuf_set(&d->levels, -2, &v16);
  // 6. Histories.
  d->usable_history = (d->usable_history << 1) | 1u;
  // Bit 0 is the newest second and bit 1 the one before, the one in which the driver changed.
  if (o->prev_unusable) d->usable_history &= ~(uint64_t)2u;
  if (invalid) ++d->invalid_seconds;
  d->precomputed_history = (d->precomputed_history << 1) | (o->precomputed ? 1u : 0u);
  if (!o->precomputed) ++d->no_precomputed_seconds;
  if (o->hold) ++d->hold_seconds;
  // 7. Trend over the last 25 values.
  {
    int32_t sx = 0, sy = 0, n = 0;
    int64_t sxx = 0, syy = 0, sxy = 0;
    for (int32_t k = 0; k < 25; ++k) {
      const int32_t age = 24 - k;  // x = 0 the oldest
      const int16_t y = level_at(d, -1 - age);
      // Values at or below the baseline and seconds with a driver change are left out of the fit;
      // k keeps its place, so gaps do not distort the slope.
      if (y <= 0 || !((d->usable_history >> age) & 1u)) continue;
      sx += k;
      sy += y;
      sxx += (int64_t)k * k;
      syy += (int64_t)y * y;
      sxy += (int64_t)k * y;
      ++n;
    }
    if (n >= 10) {
      const int64_t r2 = r_squared_from_moments_32bit(sx, sy, sxx, syy, sxy, n, 16);
      const int64_t s = slope_from_moments_32bit(sx, sy, sxx, syy, sxy, n, 10);
      // best_trend starts each window at 0, so falling trends never enter it. The product favours
      // a rise that is both steep and well fitted, and slopes above 20479 are rejected.
      if (r2 >= 1 && s <= 20479 && s * r2 > d->best_trend) d->best_trend = s * r2;
    }
  }
  // 8. Coupling of the slope 11 s before with the DC level.
  if (((d->precomputed_history >> 9) & 7u) == 7u) {
    // Bits 9 to 11 of the history cover the seconds 9 to 11 back. Index -12 is the slope 11
    // seconds old, so its own flag is bit 11, and the two seconds after it must be precomputed
    // too.
    const int64_t sa = *(int16_t*)txalg_cbuf_get(&d->slopes, -12);
    const int64_t sb = *(int32_t*)txalg_cbuf_get(&d->dc_levels, -1);
    d->coupling_sa += sa;
    d->coupling_sb += sb;
    d->coupling_saa += sa * sa;
    d->coupling_sbb += sb * sb;
    d->coupling_sab += sa * sb;
    ++d->coupling_count;
  }
  // 9. Quality and the channel agreement.
  d->quality_sum += o->quality;
  d->r2_sum_1 += pair_r2(o, 0, 1);
  d->r2_sum_2 += pair_r2(o, 0, 2);
  // 10. The window's features.
  if (d->pushes < DOVREL_WINDOW_PUSHES) return 0;
  // The features read the window's sums, so they are built before the reset, and the new window
  // begins where this one ended.
  build_features(d);
  d->window_start_ms = d->last_push_ms;
  prv_reset_feature_buffers(d);
  return 1;
}

// Points into the object: the next completed window or a reset overwrites the contents.
const dovrel_features_t* Txalg_dovrel_get_features(const dovrel_t* object) {
  return &object->features;
}

// --- Library side: the oximetry state machine
// ------------------------------------------------------

static oximetry_t* oxi(sAlgorithmContext* ctx) { return &ctx->oximetry; }

static int will_site_allow_hrm(const sAlgorithmContext* ctx) {
  return (ctx->site_flags >> 15) & 1u;
}

static int should_enable(const sAlgorithmContext* ctx) {
  return !ctx->offwrist && ctx->sleep_state == 1;
}

static void oxi_dispatch(sAlgorithmContext* ctx, uint8_t signal);

// Also run on entry to DISABLED, so settings that already allow the mode take effect without
// waiting for a notification.
static void prv_settings_cb(sAlgorithmContext* ctx) {
  if (will_site_allow_hrm(ctx) && get_algorithm_mode(ctx, 11) > 0 && !is_hip_mode_enabled(ctx)) {
    oxi_dispatch(ctx, OXI_SIG_ENABLE);
  } else {
    oxi_dispatch(ctx, OXI_SIG_DISABLE);
  }
}

static void prv_wrist_cb(sAlgorithmContext* ctx) {
  oxi_dispatch(ctx, ctx->offwrist ? OXI_SIG_OFF_WRIST : OXI_SIG_ON_WRIST);
  // Sent second, so the cooldown is already running when the modules are reset.
  if (ctx->offwrist && ctx->sustained_offwrist) oxi_dispatch(ctx, OXI_SIG_SUSTAINED_OFFWRIST);
}

static void prv_sleep_cb(sAlgorithmContext* ctx) {
  oxi_dispatch(ctx, ctx->sleep_state == 1 ? OXI_SIG_ASLEEP : OXI_SIG_AWAKE);
}

static void transition(sAlgorithmContext* ctx, uint8_t next);

// Counts ticks until the cooldown is over. The move to OFF goes through ON's exit, which
// deregisters this callback.
static void prv_cooldown_tick(sAlgorithmContext* ctx) {
  oximetry_t* o = oxi(ctx);
  if (!o->cooldown_running) return;
  if (++o->cooldown >= OXI_COOLDOWN_TICKS) transition(ctx, OXI_STATE_OFF);
}

static void stop_cooldown(sAlgorithmContext* ctx) {
  oximetry_t* o = oxi(ctx);
  o->cooldown_running = 0;
  o->cooldown = 0;
  deregister_notification(ctx, 4, prv_cooldown_tick);
}

static void start_cooldown(sAlgorithmContext* ctx) {
  oximetry_t* o = oxi(ctx);
  // A cooldown in progress is not restarted, so taking the watch off and then waking counts from
  // the first of the two.
  if (o->cooldown_running) return;
  o->cooldown_running = 1;
  o->cooldown = 0;
  register_notification(ctx, 4, prv_cooldown_tick);
}

static void reset_modules(sAlgorithmContext* ctx) {
  Txalg_oximetry_reset(oxi(ctx));
  if (ctx->dovrel_enabled) Txalg_dovrel_reset(&ctx->dovrel);
}

static void ppg_activate(sAlgorithmContext* ctx) {
  generic_client_register_algorithm(ctx, CLIENT_HR_PREPROCESSOR, ALGO_ID_OXIMETRY);
}
static void ppg_deactivate(sAlgorithmContext* ctx) {
  generic_client_deregister_algorithm(ctx, CLIENT_HR_PREPROCESSOR, ALGO_ID_OXIMETRY);
}

// One state's reaction to one signal; combinations not listed are ignored. It can call transition,
// which calls it again, so a single signal may pass through several states before returning.
static void oxi_state(sAlgorithmContext* ctx, uint8_t state, uint8_t signal) {
  oximetry_t* o = oxi(ctx);
  switch (state) {
    case OXI_STATE_COMMON_SETUP:
      if (signal == OXI_SIG_ENTER) {
        o->active = 0;
        // Each registration here has its counterpart in COMMON_TEARDOWN, and the two lists must be
        // changed together.
        register_notification(ctx, 18, prv_sleep_cb);
        register_notification(ctx, 1, prv_settings_cb);
        register_notification(ctx, 10, prv_settings_cb);
        register_notification(ctx, 2, prv_wrist_cb);
        register_notification(ctx, 3, prv_wrist_cb);
        register_notification(ctx, 8, prv_wrist_cb);
        transition(ctx, OXI_STATE_DISABLED);
      }
      break;
    case OXI_STATE_DISABLED:
      if (signal == OXI_SIG_ENTER) {
        o->active = 0;
        prv_settings_cb(ctx);
      } else if (signal == OXI_SIG_ENABLE) {
        transition(ctx, OXI_STATE_OFF);
      } else if (signal == OXI_SIG_TEARDOWN) {
        transition(ctx, OXI_STATE_COMMON_TEARDOWN);
      }
      break;
    case OXI_STATE_OFF:
      if (signal == OXI_SIG_ENTER) {
        o->active = 0;
        stop_cooldown(ctx);
        // Covers a user who is already asleep with the watch on when the mode becomes enabled, as
        // no new signal would come.
        if (should_enable(ctx)) transition(ctx, OXI_STATE_ON);
      } else if (signal == OXI_SIG_ON_WRIST || signal == OXI_SIG_ASLEEP) {
        if (should_enable(ctx)) transition(ctx, OXI_STATE_ON);
      } else if (signal == OXI_SIG_TEARDOWN) {
        transition(ctx, OXI_STATE_COMMON_TEARDOWN);
      } else if (signal == OXI_SIG_DISABLE) {
        transition(ctx, OXI_STATE_DISABLED);
      }
      break;
    case OXI_STATE_ON:
      if (signal == OXI_SIG_ENTER) {
        // Set before the event and the notification, so a listener that asks for the state gets
        // the new value. The reset comes before the PPG registration so that the first samples
        // meet cleared filters.
        o->active = 1;
        publish_event(ctx, ALGO_EVENT_OXIMETRY_ACTIVE, NULL, 0);
        broadcast_notification(ctx, 39);
        reset_modules(ctx);
        ppg_activate(ctx);
        stop_cooldown(ctx);
      } else if (signal == OXI_SIG_EXIT) {
        o->active = 0;
        publish_event(ctx, ALGO_EVENT_OXIMETRY_ACTIVE, NULL, 0);
        broadcast_notification(ctx, 39);
        ppg_deactivate(ctx);
        stop_cooldown(ctx);
      } else if (signal == OXI_SIG_TEARDOWN) {
        transition(ctx, OXI_STATE_COMMON_TEARDOWN);
      } else if (signal == OXI_SIG_DISABLE) {
        transition(ctx, OXI_STATE_DISABLED);
      } else if (signal == OXI_SIG_ON_WRIST || signal == OXI_SIG_ASLEEP) {
        if (should_enable(ctx)) {
          // The cooldown is cancelled without leaving ON, but the samples from before the
          // interruption are dropped.
          stop_cooldown(ctx);
          reset_modules(ctx);
          if (signal == OXI_SIG_ON_WRIST) ppg_activate(ctx);
        }
      } else if (signal == OXI_SIG_OFF_WRIST || signal == OXI_SIG_AWAKE) {
        // Waking keeps the PPG registration through the cooldown, while leaving the wrist gives it
        // up at once.
        start_cooldown(ctx);
        if (signal == OXI_SIG_OFF_WRIST) ppg_deactivate(ctx);
      } else if (signal == OXI_SIG_SUSTAINED_OFFWRIST) {
        reset_modules(ctx);
      }
      break;
    // An end state: it acts on entry alone, and further signals have no effect until processing is
    // enabled again.
    case OXI_STATE_COMMON_TEARDOWN:
      if (signal == OXI_SIG_ENTER) {
        o->active = 0;
        stop_cooldown(ctx);
        deregister_notification(ctx, 18, prv_sleep_cb);
        deregister_notification(ctx, 1, prv_settings_cb);
        deregister_notification(ctx, 10, prv_settings_cb);
        deregister_notification(ctx, 2, prv_wrist_cb);
        deregister_notification(ctx, 3, prv_wrist_cb);
        deregister_notification(ctx, 8, prv_wrist_cb);
      }
      break;
    default:
      break;
  }
}

// A transition runs the old state's exit before the new state's entry.
static void transition(sAlgorithmContext* ctx, uint8_t next) {
  oximetry_t* o = oxi(ctx);
  oxi_state(ctx, o->state, OXI_SIG_EXIT);
  o->previous = o->state;
  // Set before the entry runs, because an entry may transition again. After the call below, the
  // state can already be beyond next.
  o->state = next;
  oxi_state(ctx, next, OXI_SIG_ENTER);
}

static void oxi_dispatch(sAlgorithmContext* ctx, uint8_t signal) {
  oxi_state(ctx, oxi(ctx)->state, signal);
}

void dovrel_processing_cb(sAlgorithmContext* ctx) {
  // Both bits 22 and 23 have to be set; one alone leaves the Dovrel part off.
  ctx->dovrel_enabled = (ctx->site_value & 0xC00000u) == 0xC00000u;
  if (ctx->dovrel_enabled) Txalg_dovrel_init(&ctx->dovrel, 1);
}

void oximetry_processing_cb(sAlgorithmContext* ctx) {
  oximetry_t* o = oxi(ctx);
  if (algo_is_processing_enabled_unsafe(ctx, ALGO_ID_OXIMETRY)) {
    Txalg_oximetry_init(o);
    dovrel_processing_cb(ctx);
    o->previous = o->state;
    // Setup is entered directly instead of through transition, so no exit code of an earlier state
    // runs. On disabling, the teardown signal goes to the current state, and from ON that releases
    // the PPG first.
    o->state = OXI_STATE_COMMON_SETUP;
    oxi_state(ctx, OXI_STATE_COMMON_SETUP, OXI_SIG_ENTER);
  } else {
    oxi_dispatch(ctx, OXI_SIG_TEARDOWN);
  }
}

int is_oximetry_processing_state_active(const sAlgorithmContext* ctx) {
  return ctx->oximetry.active;
}

int oximetry_process_samples(sAlgorithmContext* ctx, const hrm_window_t* w) {
  oximetry_t* o = oxi(ctx);
  // Worked out before the activity test, as the caller gets the driver change even when the mode
  // is off.
  const int changed = w->signal[0]->changed || w->signal[1]->changed || w->signal[2]->changed;
  if (!o->active) return changed;
  const uint32_t* ppg[OXI_CHANNELS] = {w->signal[0]->values, w->signal[1]->values,
                                       w->signal[2]->values};
  Txalg_oximetry_push_samples(o, ppg, w->x, w->y, w->z, w->start_ms + 1000, changed);
  if (ctx->dovrel_enabled && Txalg_dovrel_push_oximetry_data(&ctx->dovrel, &o->out)) {
    // The respiration feature record (type 18, 14 bytes) in real seconds.
    dovrel_features_t f = *Txalg_dovrel_get_features(&ctx->dovrel);
    // Converted in a local copy, so the object's own features keep their monotonic time.
    f.time_s = priv_convert_monotnonic_sec_to_realtime_sec(ctx, f.time_s);
    if (ctx->site_data_cb != NULL) ctx->site_data_cb(ctx->cb_ctx, 18, &f, sizeof f);
  }
  return changed;
}

void oximetry_feed_dovrel_rr(sAlgorithmContext* ctx) {
  // The RR buffer belongs to the HRV algorithm, so nothing is fed unless that is enabled too.
  if (!ctx->dovrel_enabled || !algo_is_processing_enabled_unsafe(ctx, ALGO_ID_HRV)) return;
  hrv_rr_output_t rr[HRV_RR_OUTPUT];
  hrv_get_1hz_rr_buffer(ctx, rr);
  dovrel_rr_t records[4];
  // The order is kept, as the push reads the records from index 3 down to 0; empty slots with an
  // interval of 0 are skipped there.
  for (int i = 0; i < 4; ++i) {
    records[i].time_ms = rr[i].time_ms;
    records[i].rr_ms = rr[i].rr_ms;
  }
  Txalg_dovrel_push_1hz_rr_data(&ctx->dovrel, records);
}
