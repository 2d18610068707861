// SpO2 engine: synchronisation, oximetry front end, statistics
// accumulator, per-minute calculation, coalescing, post-processing and the
// session summary.

#include "wellness/spo2.h"

#include <math.h>
#include <string.h>

#include "wellness_internal.h"

// Rounding half away from zero.
static long round_half(float v) {
  // Negative input is mirrored because floorf rounds down: -2.5 gives -floorf(3.0) = -3, where
  // floorf(v + 0.5f) alone would give -2.
  return (long)(v >= 0.0f ? floorf(v + 0.5f) : -floorf(-v + 0.5f));
}

// --- Coefficients ---------------------------------------------------------------------------

// Biquads in the DSP library's order {b0, b1, b2, a1, a2} and feedback sign.
static const float dc_filt_coeffs[5] = {0.0674438477f, 0.134887695f, 0.0674438477f, 1.14294434f,
                                        -0.412780762f};
// Three sections of five. In each one b0 + b1 + b2 is zero, so a constant light level leaves
// nothing at the output. dc_filt_coeffs has a gain of about 1 for a constant level (0.26978 /
// 0.26984).
static const float ac_sos_coeffs[15] = {
    0.721801817f, -0.721801817f, 0.0f, 0.816743255f, 0.0f, 1.0f,        -2.0f,        1.0f,
    1.68712366f,  -0.721809387f, 1.0f, -2.0f,        1.0f, 1.84579885f, -0.883746862f};
// Two sections, run on the AC output of channel 1. The second has b terms that sum to zero, so a
// constant offset is removed here too.
static const float high_resp_sos_filt_coeffs[10] = {
    0.00182012876f, 0.00364025752f, 0.00182012876f, 1.90258527f, -0.923599184f,
    1.0f,           -2.0f,          1.0f,           1.94930005f, -0.956070662f};

// The three weight tables and x[] in txalg_spo2_calculation share this length and one order.
// Moving a feature means moving its weight in all three tables.
enum { NUM_CONFIDENCE_FEATURES = 18 };
// The weighted sum goes into 1 / (1 + exp(z)), so a positive weight lowers the confidence as its
// feature grows and a negative weight raises it.
static const float classification_coeffs[NUM_CONFIDENCE_FEATURES] = {
    -0.970000029f,    -0.405000001f, -0.869000018f,   -1.73800004f,    0.0579999983f,
    4.07499981f,      -3.79299998f,  8.72700024f,     -7.3130002f,     -0.0687755123f,
    0.137999997f,     0.86500001f,   0.000191388885f, 4.88888872e-05f, 1.27777776e-05f,
    -1.11111112e-05f, -22.7999992f,  10.5999994f};
static const float classification_coeffs_med[NUM_CONFIDENCE_FEATURES] = {
    -1.43400002f,    1.25399995f,     1.59800005f,    -3.40100002f,     0.433999985f, 3.42000008f,
    -3.25300002f,    1.85300004f,     -2.44400001f,   0.134591833f,     0.344000012f, 0.549000025f,
    5.69444455e-05f, 0.000370277761f, 0.00026500001f, -0.000279166678f, -34.0f,       51.0999985f};
static const float classification_coeffs_low[NUM_CONFIDENCE_FEATURES] = {
    -2.7750001f,      0.759000003f, 1.426f,          -5.26599979f,     0.936999977f,
    3.94400001f,      -2.86299992f, 3.12599993f,     -1.76100004f,     0.275510192f,
    0.574999988f,     0.263000011f, 7.27777733e-05f, -7.22222176e-05f, 0.000560833374f,
    -0.000732222223f, -48.0f,       100.5f};
// Indexed by the result of spo2_coefficient_set, in the same order as the three weight tables: set
// 0, 1, 2.
static const float kIntercepts[3] = {1.364f, 0.704f, 0.783f};
// Samples over which the reconstruction gives back what its clamp held back.
static const double kReconstructionReturnSamples = 50.0;

// --- Synchronisation --------------------------------------------------------------------------

void spo2_sync_init(spo2_sync_t* s) {
  // The logger outlives the wipe. Everything else goes to zero, so the streams are aligned again
  // on the next data, and a record stamped 0 ms is refused because times must exceed the last one
  // seen.
  const spo2_logger_t logger = s->logger;
  memset(s, 0, sizeof *s);
  s->logger = logger;
}

// Index 0 is the oldest queued record. There is no check against accel_len, so the caller keeps i
// inside the queue.
static const spo2_accel_record_t* accel_at(const spo2_sync_t* s, uint16_t i) {
  return &s->accel[(s->accel_head + i) % SPO2_QUEUE];
}
static const spo2_ppg_record_t* ppg_at(const spo2_sync_t* s, uint16_t i) {
  return &s->ppg[(s->ppg_head + i) % SPO2_QUEUE];
}
// Moves the head past the oldest record and leaves the slot's contents in place until a later
// batch overwrites them.
static void drop_accel(spo2_sync_t* s) {
  s->accel_head = (uint16_t)((s->accel_head + 1) % SPO2_QUEUE);
  --s->accel_len;
}
static void drop_ppg(spo2_sync_t* s) {
  s->ppg_head = (uint16_t)((s->ppg_head + 1) % SPO2_QUEUE);
  --s->ppg_len;
}

// Linear interpolation with the times as weights: 100 at 0 ms and 200 at 50 ms give 140 at 20 ms.
// It needs ta <= t <= tb, since t - ta is unsigned and would wrap to a huge value. Equal times
// return a and avoid a division by zero.
static int16_t prv_spo2_interpolate(int16_t a, int16_t b, uint64_t ta, uint64_t tb, uint64_t t) {
  if (ta == tb) return a;
  const double v = a + (double)(b - a) * (double)(t - ta) / (double)(tb - ta);
  return (int16_t)lrint(v);
}

// Queues a batch and hands out at most one second of light samples, with the acceleration
// interpolated to their times. The checks for size, order and room all come before the first
// store, so a refused batch leaves both queues as they were. A backlog drains one second per call,
// and an empty batch can fetch the next one.
int spo2_sync(spo2_sync_t* s, const spo2_batch_t* batch, spo2_second_t* out) {
  if (batch->accel_count > SPO2_BATCH_MAX || batch->ppg_count > SPO2_BATCH_MAX)
    return SPO2_SYNC_BATCH_TOO_LARGE;
  uint64_t last = s->last_accel_ms;
  for (uint8_t i = 0; i < batch->accel_count; ++i) {
    // Times must rise strictly, also across batches, because the comparison starts from the last
    // stored time. A repeated time stamp refuses the whole batch.
    if (batch->accel[i].time_ms <= last) return SPO2_SYNC_OUT_OF_ORDER;
    last = batch->accel[i].time_ms;
  }
  last = s->last_ppg_ms;
  for (uint8_t i = 0; i < batch->ppg_count; ++i) {
    if (batch->ppg[i].time_ms <= last) return SPO2_SYNC_OUT_OF_ORDER;
    last = batch->ppg[i].time_ms;
  }
  // Room is tested for both streams before either is stored, so one stream cannot run ahead of the
  // other through a half-accepted batch.
  if (s->accel_len + batch->accel_count > SPO2_QUEUE) return SPO2_SYNC_ACCEL_FULL;
  if (s->ppg_len + batch->ppg_count > SPO2_QUEUE) return SPO2_SYNC_PPG_FULL;
  // Latched until a second goes out: a driver change in a batch that completes no second is
  // reported with the next second that is completed.
  if (batch->driver_change) s->reset_pending = 1;
  for (uint8_t i = 0; i < batch->accel_count; ++i) {
    s->accel[(s->accel_head + s->accel_len) % SPO2_QUEUE] = batch->accel[i];
    ++s->accel_len;
    s->last_accel_ms = batch->accel[i].time_ms;
  }
  for (uint8_t i = 0; i < batch->ppg_count; ++i) {
    s->ppg[(s->ppg_head + s->ppg_len) % SPO2_QUEUE] = batch->ppg[i];
    ++s->ppg_len;
    s->last_ppg_ms = batch->ppg[i].time_ms;
  }
  // The records stay queued on this return and on the ones below, so a later call carries on from
  // them.
  if (s->accel_len < SPO2_SYNC_MIN_QUEUED || s->ppg_len < SPO2_SYNC_MIN_QUEUED)
    return SPO2_SYNC_NOTHING;
  // Done once after spo2_sync_init. With acceleration starting at 1000 ms and light at 1100 ms,
  // the acceleration records before 1100 ms are dropped. Starts within 22 ms of each other are
  // left alone.
  if (!s->latency_removed) {
    // The stream that starts earlier by more than 22 ms waits for the other.
    const uint64_t a = accel_at(s, 0)->time_ms, p = ppg_at(s, 0)->time_ms;
    for (int n = 0; a + 22 < p && n < SPO2_BATCH_MAX && accel_at(s, 0)->time_ms < p; ++n)
      drop_accel(s);
    for (int n = 0; p + 22 < a && n < SPO2_BATCH_MAX && ppg_at(s, 0)->time_ms < a; ++n) drop_ppg(s);
    s->latency_removed = 1;
  }
  if (s->ppg_len < SPO2_SECOND) return SPO2_SYNC_FEW_PPG;
  const uint64_t last_ppg = ppg_at(s, SPO2_SECOND - 1)->time_ms;
  // The newest acceleration record must be at or after the last light sample of the second.
  // Otherwise the end of the second would have no later record to interpolate towards.
  if (s->accel_len == 0 || accel_at(s, (uint16_t)(s->accel_len - 1))->time_ms < last_ppg)
    return SPO2_SYNC_NO_ACCEL;
  // A start gap of up to 40 ms is accepted and bridged below by holding the first acceleration
  // record.
  if (accel_at(s, 0)->time_ms > ppg_at(s, 0)->time_ms + 40) return SPO2_SYNC_ACCEL_GAP;
  // Light times rise, so j moves forward through the queue and is not restarted for each sample.
  // It ends on the last record not later than the sample, or on record 0 if there is none.
  uint16_t j = 0;
  for (int i = 0; i < SPO2_SECOND; ++i) {
    const spo2_ppg_record_t* p = ppg_at(s, (uint16_t)i);
    out->time_ms[i] = p->time_ms;
    for (int c = 0; c < SPO2_PPG_SIGNALS; ++c) out->ppg[c][i] = p->ppg[c];
    while (j + 1 < s->accel_len && accel_at(s, (uint16_t)(j + 1))->time_ms <= p->time_ms) ++j;
    const spo2_accel_record_t* a = accel_at(s, j);
    // With no later record the value is held: b equals a, and the interpolation returns a.
    const spo2_accel_record_t* b = j + 1 < s->accel_len ? accel_at(s, (uint16_t)(j + 1)) : a;
    // This happens when the first record lies after the sample. Using it for both ends makes ta
    // equal tb, which avoids the unsigned wrap in t - ta.
    if (a->time_ms > p->time_ms) b = a;
    out->accel[0][i] = prv_spo2_interpolate(a->x, b->x, a->time_ms, b->time_ms, p->time_ms);
    out->accel[1][i] = prv_spo2_interpolate(a->y, b->y, a->time_ms, b->time_ms, p->time_ms);
    out->accel[2][i] = prv_spo2_interpolate(a->z, b->z, a->time_ms, b->time_ms, p->time_ms);
  }
  // The light samples are consumed after all of them are copied out, since ppg_at counts from the
  // head.
  for (int i = 0; i < SPO2_SECOND; ++i) drop_ppg(s);
  // Keep the accelerometer record just before the next second.
  while (s->accel_len > 1 && accel_at(s, 1)->time_ms <= last_ppg) drop_accel(s);
  out->reset = s->reset_pending;
  s->reset_pending = 0;
  return SPO2_SYNC_SECOND_READY;
}

// --- Oximetry front end -------------------------------------------------------------------------

static void clear_channel_filters(spo2_oximetry_t* o, int c) {
  // The library's init call also zeroes the filter state. Clearing primed makes the next sample
  // restart the reconstruction and set the filters to its level.
  arm_biquad_cascade_df2T_init_f32(&o->dc[c], 1, dc_filt_coeffs, o->dc_state[c]);
  arm_biquad_cascade_df2T_init_f32(&o->ac[c], 3, ac_sos_coeffs, o->ac_state[c]);
  // Channel 1 alone feeds the respiration filter, so the other channels leave its state untouched.
  if (c == 1)
    arm_biquad_cascade_df2T_init_f32(&o->resp, 2, high_resp_sos_filt_coeffs, o->resp_state);
  o->primed[c] = 0;
}

void spo2_oximetry_init(spo2_oximetry_t* o) {
  memset(o, 0, sizeof *o);
  for (int c = 0; c < SPO2_PPG_SIGNALS; ++c) clear_channel_filters(o, c);
}

// A cascade of transposed direct form II sections at rest on a constant
// input `level`: each section's state is its steady state for the output of
// the one before (the feedback coefficients in the DSP library's sign).
static void prime_cascade(const float* k, float* state, int sections, float level) {
  // At rest a section's output is its input times (b0 + b1 + b2) / (1 - a1 - a2), and both state
  // words follow from that. For the AC cascade at level 100000 the first output is 0, its state[0]
  // is about -72180, and the later sections get zero states.
  float u = level;
  for (int n = 0; n < sections; ++n, k += 5, state += 2) {
    const float y = (k[0] + k[1] + k[2]) / (1.0f - k[3] - k[4]) * u;
    state[1] = k[2] * u + k[4] * y;
    state[0] = y - k[0] * u;
    u = y;
  }
}

// The reconstruction starts at the first sample's level, and both paths as
// if the light had been at that level before: the DC path's output is the
// level, the AC path's (and the respiration filter's after it) zero. An AC
// path left at zero would ring with the whole level as a step, for many
// seconds, and its first seconds would fill the five-minute averages.
static void prime_paths(spo2_oximetry_t* o, int c, float level) {
  prime_cascade(dc_filt_coeffs, o->dc_state[c], 1, level);
  prime_cascade(ac_sos_coeffs, o->ac_state[c], 3, level);
}

// Turns one synchronised second into sums, powers and cross products, which
// txalg_intermediate_update divides by SPO2_SECOND. Filter states and the reconstruction carry
// over between calls, so the seconds of a channel must come in order. The output is wiped first
// and holds this second alone.
void spo2_oximetry_push_samples(spo2_oximetry_t* o, const spo2_second_t* second) {
  spo2_oximetry_output_t* out = &o->out;
  memset(out, 0, sizeof *out);
  if (o->motion_hold > 0) --o->motion_hold;
  float variance = 0.0f;
  for (int a = 0; a < 3; ++a) {
    float sum = 0.0f, squares = 0.0f;
    for (int i = 0; i < SPO2_SECOND; ++i) {
      const float v = (float)second->accel[a][i];
      sum += v;
      squares += v * v;
    }
    // Mean and mean square go out separately, so the variance can be formed both for this second
    // and later from their five-minute averages.
    out->accel_mean[a] = sum / SPO2_SECOND;
    out->accel_mean_square[a] = squares / SPO2_SECOND;
    variance += out->accel_mean_square[a] - out->accel_mean[a] * out->accel_mean[a];
  }
  if (variance >= 6.4e6f) {
    if (o->motion_hold < 51) o->motion_hold = 51;
    out->motion = 1;
  } else if (variance >= 6.4e4f) {
    if (o->motion_hold < 6) o->motion_hold = 6;
    out->motion = 1;
  }
  // The filters are cleared before this second's samples go in, so its first sample sets the new
  // level instead of entering as a step.
  if (second->reset) {
    for (int c = 0; c < SPO2_PPG_SIGNALS; ++c) clear_channel_filters(o, c);
    out->reset = 1;
  }
  float ac[SPO2_PPG_SIGNALS][SPO2_SECOND], dc[SPO2_PPG_SIGNALS][SPO2_SECOND], x[SPO2_SECOND];
  for (int c = 0; c < SPO2_PPG_SIGNALS; ++c) {
    for (int i = 0; i < SPO2_SECOND; ++i) {
      const uint32_t raw = second->ppg[c][i];
      // One sample below the limit in any channel marks the whole second.
      if (raw < 34966u) out->low_signal = 1;
      if (!o->primed[c]) {
        // The reconstruction starts at the first sample's level.
        o->running[c] = (double)raw;
        o->primed[c] = 1;
        prime_paths(o, c, (float)raw);
      } else {
        // The subtraction is done in signed 64 bits because raw values are unsigned and a falling
        // signal would wrap.
        int64_t d = (int64_t)raw - (int64_t)o->last_raw[c];
        // For a step from 100000 to 110000 the first sample adds 2000, then a fiftieth of the
        // remaining 8000, and lands on 102160. With the light then steady, each further sample
        // closes 2% of the gap that is left.
        if (d > 2000) d = 2000;
        if (d < -2000) d = -2000;
        o->running[c] += (double)d;
        // The clamp keeps a sudden step of the light (an LED change no
        // driver change announced, a spike) out of the reconstruction, and
        // what it held back comes back over two seconds. Kept back for good,
        // a pulse whose fall is steeper than the clamp (the excess of every
        // beat held back and none of its rise) would carry the level off
        // without end, and a step would leave the level behind the light.
        o->running[c] += ((double)raw - o->running[c]) / kReconstructionReturnSamples;
        // clear_channel_filters has just cleared primed, so it is set again by hand. The
        // reconstruction goes on from 0, for which the zeroed filter states are already at rest.
        if (o->running[c] > 1e9 || o->running[c] < -1e9) {
          clear_channel_filters(o, c);
          o->running[c] = 0.0;
          o->primed[c] = 1;
        }
      }
      // The raw value is stored, not the clamped one, so the next difference is between two real
      // samples.
      o->last_raw[c] = raw;
      x[i] = (float)o->running[c];
    }
    arm_biquad_cascade_df2T_f32(&o->dc[c], x, dc[c], SPO2_SECOND);
    arm_biquad_cascade_df2T_f32(&o->ac[c], x, ac[c], SPO2_SECOND);
    if (c == 1) {
      float resp[SPO2_SECOND];
      // The filter takes the AC output, not the reconstruction, and arm_power_f32 then gives the
      // sum of squares over the second.
      arm_biquad_cascade_df2T_f32(&o->resp, ac[c], resp, SPO2_SECOND);
      arm_power_f32(resp, SPO2_SECOND, &out->resp_power);
    }
    for (int i = 0; i < SPO2_SECOND; ++i) {
      out->ac_sum[c] += ac[c][i];
      out->dc_sum[c] += dc[c][i];
      out->dc_square_sum[c] += dc[c][i] * dc[c][i];
    }
    float squares;
    arm_power_f32(ac[c], SPO2_SECOND, &squares);
    // Capped at 2 to the power 31, as the cross products below are in both directions.
    out->ac_square_sum[c] = squares > 2147483648.0f ? 2147483648.0f : squares;
  }
  // This order fixes the index of each cross product: 0 for channels 0 and 1, 1 for 0 and 2, 2 for
  // 1 and 2. The calls to corr_of pass the same numbers.
  static const int kPairs[3][2] = {{0, 1}, {0, 2}, {1, 2}};
  for (int k = 0; k < 3; ++k) {
    float sum;
    arm_dot_prod_f32(ac[kPairs[k][0]], ac[kPairs[k][1]], SPO2_SECOND, &sum);
    if (sum > 2147483648.0f) sum = 2147483648.0f;
    if (sum < -2147483648.0f) sum = -2147483648.0f;
    out->cross[k] = sum;
  }
  // The last sample's time stands for the whole second and decides which minute it is counted in.
  out->time_ms = second->time_ms[SPO2_SECOND - 1];
  out->complete = 1;
}

// --- Statistics accumulator
// -----------------------------------------------------------------------

void txalg_intermediate_reset(spo2_intermediate_t* acc) {
  // Restarts the averages, counters and minimum but leaves intercept and gain alone. The minimum's
  // window is filled with the largest float, which txalg_spo2_calculation recognises as no value
  // yet.
  for (int i = 0; i < SPO2_EWMAS; ++i) txalg_ewma_5min_init(&acc->ewma[i]);
  txalg_min_detector_f32_init(&acc->minimum, acc->min_storage, SPO2_MIN_WINDOW);
  for (int i = 0; i < SPO2_MIN_WINDOW; ++i)
    txalg_min_detector_f32_push_sample(&acc->minimum, 3.4028235e38f);
  acc->motion_hold = 0;
  acc->seconds = 0;
  acc->running_count = 0.0f;
  acc->second_running_count = 0.0f;
}

void txalg_intermediate_init(spo2_intermediate_t* acc) {
  memset(acc, 0, sizeof *acc);
  // Defaults for a channel that has not been calibrated. channels_init puts calibrated values back
  // over them.
  acc->intercept = 98.49f;
  acc->gain = 0.1402f;
  txalg_intermediate_reset(acc);
}

// The variance is the mean square less the squared mean: mean 3 and mean square 13 give a
// deviation of 2. Rounding can push a tiny variance below zero, which would make sqrtf return NaN,
// so that case gives 0.
static float sd_of(float mean, float mean_square) {
  const float v = mean_square - mean * mean;
  return v > 0.0f ? sqrtf(v) : 0.0f;
}

// Feeds one second into the averages and returns 1 if its light data was used. Acceleration is
// averaged even for a rejected second, so the confidence still sees the movement.
int txalg_intermediate_update(spo2_intermediate_t* acc, const spo2_oximetry_output_t* out) {
  float* e = acc->ewma;
  float variance = 0.0f;
  for (int a = 0; a < 3; ++a) {
    variance += out->accel_mean_square[a] - out->accel_mean[a] * out->accel_mean[a];
    txalg_ewma_5min_update(&e[E_ACC_MEAN + a], out->accel_mean[a]);
    txalg_ewma_5min_update(&e[E_ACC_SQ + a], out->accel_mean_square[a]);
  }
  // The hold is read before it is counted down. After a second of strong motion sets it to 50, the
  // next 50 quiet seconds are rejected as well.
  int reject = acc->motion_hold > 0 || out->motion;
  if (variance >= 6.4e6f) {
    if (acc->motion_hold < 50) acc->motion_hold = 50;
    reject = 1;
  } else if (variance >= 64000.0f) {
    // Weaker motion raises the hold to at least 5 and does not cut a longer one short. Such a
    // second does not count the hold down either.
    if (acc->motion_hold < 5) acc->motion_hold = 5;
    reject = 1;
  } else if (acc->motion_hold > 0) {
    --acc->motion_hold;
  }
  // The DC level is a divisor further down, so a second with a zero level in any channel is
  // rejected here.
  for (int c = 0; c < SPO2_PPG_SIGNALS; ++c)
    if (out->dc_sum[c] == 0.0f) reject = 1;
  // Placed before the reject return, so a change is honoured even when its second is thrown away.
  // Entries below E_AC_MEAN, the minimum and the count of seconds are left as they are.
  if (out->reset) {
    // A changed channel starts its statistics again.
    for (int i = E_AC_MEAN; i < SPO2_EWMAS; ++i) txalg_ewma_5min_init(&e[i]);
    acc->running_count = 0.0f;
    acc->second_running_count = 0.0f;
  }
  if (reject) return 0;
  float m[SPO2_PPG_SIGNALS], sd[SPO2_PPG_SIGNALS], dc[SPO2_PPG_SIGNALS];
  for (int c = 0; c < SPO2_PPG_SIGNALS; ++c) {
    m[c] = out->ac_sum[c] / SPO2_SECOND;
    const float p = out->ac_square_sum[c] / SPO2_SECOND;
    dc[c] = out->dc_sum[c] / SPO2_SECOND;
    // The second's own mean is taken out, so a slow offset of the AC path does not count as pulse
    // amplitude.
    sd[c] = sd_of(m[c], p);
    txalg_ewma_5min_update(&e[E_AC_MEAN + c], m[c]);
    txalg_ewma_5min_update(&e[E_AC_POW + c], p);
    txalg_ewma_5min_update(&e[E_DC + c], dc[c]);
    txalg_ewma_5min_update(&e[E_DC_SQ + c], out->dc_square_sum[c] / SPO2_SECOND);
    txalg_ewma_5min_update(&e[E_CROSS + c], out->cross[c] / SPO2_SECOND);
  }
  acc->running_count += 1.0f;
  // The first nine accepted seconds after a restart update the plain averages above but none of
  // the ratios below.
  if (acc->running_count >= 10.0f) {
    for (int c = 0; c < SPO2_PPG_SIGNALS; ++c) {
      const float ratio = sd[c] / dc[c];
      txalg_ewma_5min_update(&e[E_RATIO + c], ratio);
      txalg_ewma_5min_update(&e[E_RATIO_SQ + c], ratio * ratio);
      // Since sd squared is the power less the squared mean, this sum is the AC power divided by
      // the squared DC level.
      txalg_ewma_5min_update(&e[E_N_AC_POW + c], ratio * ratio + (m[c] / dc[c]) * (m[c] / dc[c]));
      // The product is kept for channels 0 and 1, the two that cross_term is called for.
      if (c < 2) txalg_ewma_5min_update(&e[E_ACDC + c], m[c] * dc[c]);
    }
    txalg_ewma_5min_update(&e[E_RESP], out->resp_power / SPO2_SECOND);
    const float product = sd[0] * sd[1];
    const float corr =
        product > 0.0f ? (out->cross[0] / SPO2_SECOND - m[0] * m[1]) / product : 0.0f;
    // A second enters the ratio averages when channels 0 and 1 move together. The test on sd[1]
    // guards the division by ir.
    if (corr >= 0.2f && sd[1] > 0.0f) {
      // With sd / dc of 0.01 for channel 0 and 0.02 for channel 1, the ratio is 0.5 and the
      // perfusion 2.0 percent. That is above 1.8, so the flag average takes in a 0.
      const float red = sd[0] / dc[0], ir = sd[1] / dc[1];
      txalg_ewma_5min_update(&e[E_R], red / ir);
      const float perfusion = 100.0f * ir;
      txalg_ewma_5min_update(&e[E_PERFUSION], perfusion);
      const float clamped = txalg_math_saturate_float(perfusion, 0.0f, 3.0f);
      txalg_ewma_5min_update(&e[E_PERFUSION_CLAMPED], clamped);
      txalg_ewma_5min_update(&e[E_PERFUSION_FLAG], clamped <= 1.8f ? 1.0f : 0.0f);
      txalg_ewma_5min_update(&e[E_PERFUSION_RED], 100.0f * red);
      acc->second_running_count += 1.0f;
    }
  }
  // seconds restarts each minute, while running_count and second_running_count go on until the
  // channel is reset or started again.
  ++acc->seconds;
  txalg_min_detector_f32_push_sample(&acc->minimum, dc[1]);
  return 1;
}

// --- Calculation ---------------------------------------------------------------------------------

static float corr_of(const float* e, int a, int b, int cross) {
  const float sa = sd_of(e[E_AC_MEAN + a], e[E_AC_POW + a]);
  const float sb = sd_of(e[E_AC_MEAN + b], e[E_AC_POW + b]);
  const float product = sa * sb;
  if (product == 0.0f) return 0.0f;
  return (e[E_CROSS + cross] - e[E_AC_MEAN + a] * e[E_AC_MEAN + b]) / product;
}

static float perfusion_c(const spo2_intermediate_t* acc) {
  const float product = acc->ewma[E_DC + 1] * acc->gain;
  return product == 0.0f ? 0.0f : acc->ewma[E_PERFUSION] / product;
}

// Powers of the ratio are capped at their values for 2, so a larger ratio no longer moves the
// result. f[5] is the slope of channel 1 against channel 0, and f[6] does not fall below 1.
void spo2_regression_features(const spo2_intermediate_t* acc, float f[7]) {
  const float* e = acc->ewma;
  const float r = e[E_R];
  f[0] = r < 2.0f ? r : 2.0f;
  f[1] = r * r < 4.0f ? r * r : 4.0f;
  f[2] = r * r * r < 8.0f ? r * r * r : 8.0f;
  f[3] = corr_of(e, 0, 1, 0);
  f[4] = corr_of(e, 0, 2, 1);
  const float var_red = e[E_AC_POW] - e[E_AC_MEAN] * e[E_AC_MEAN];
  const float cov = e[E_CROSS] - e[E_AC_MEAN] * e[E_AC_MEAN + 1];
  f[5] = var_red != 0.0f ? cov / var_red : 0.0f;
  const float c = perfusion_c(acc);
  f[6] = c > 1.0f ? c : 1.0f;
}

float spo2_regression(float intercept, const float f[7]) {
  const float v = intercept + 28.75f * f[0] - 54.1f * f[1] + 17.96f * f[2] - 5.28f * f[3] -
                  1.99f * f[4] + 1.69f * f[5] + 0.27f * f[6];
  return v > 100.0f ? 100.0f : v;
}

// The limits belong to the upper band: 0.9 gives set 1 and 1.1 gives set 2.
int spo2_coefficient_set(float r) {
  const float m = r < 2.0f ? r : 2.0f;
  if (m < 0.9f) return 0;
  if (m < 1.1f) return 1;
  return 2;
}

// Tenths of a percent above 50: 97.3 becomes 473. The range 0 to 500 fits in nine bits, which
// deliver relies on when it packs the confidence above them.
uint16_t spo2_code(float spo2) {
  const float v = txalg_math_saturate_float(spo2, 50.0f, 100.0f);
  return (uint16_t)round_half((v - 50.0f) * 10.0f);
}

uint8_t spo2_confidence_code(float confidence) {
  return (uint8_t)round_half(txalg_math_saturate_float(confidence, 0.0f, 1.0f) * 100.0f);
}

// The a or b term of the confidence model for channel c: the covariance of
// the per-second AC offset with the DC level (cross term minus the product
// of the means), relative to the DC level.
static float cross_term(const float* e, int c) {
  const float dc = e[E_DC + c];
  if (dc == 0.0f) return 0.0f;
  return (e[E_ACDC + c] - e[E_AC_MEAN + c] * dc) / (dc * 0.001775f);
}

// Works from the running averages without changing them. A NaN in any average or in the minimum
// gives zeros and the invalid status, since it would otherwise spread into both results.
void txalg_spo2_calculation(const spo2_intermediate_t* acc, float* spo2, float* confidence,
                            uint8_t* status) {
  const float* e = acc->ewma;
  int invalid = 0;
  // A NaN is the one float that differs from itself, so this comparison finds it.
  for (int i = 0; i < SPO2_EWMAS; ++i) invalid |= e[i] != e[i];
  const float minimum = txalg_min_detector_f32_get_min(&acc->minimum);
  invalid |= minimum != minimum;
  if (invalid) {
    *spo2 = 0.0f;
    *confidence = 0.0f;
    *status = SPO2_STATUS_INVALID;
    return;
  }
  float f[7];
  spo2_regression_features(acc, f);
  *spo2 = spo2_regression(acc->intercept, f);

  float x[NUM_CONFIDENCE_FEATURES];
  // The share of the minute that was accepted: 45 seconds give 0.75.
  x[0] = (float)acc->seconds / 60.0f;
  x[1] = f[3];
  x[2] = corr_of(e, 1, 2, 2);
  x[3] = f[4];
  x[4] = perfusion_c(acc);
  x[5] = e[E_DC] != 0.0f ? sd_of(e[E_DC], e[E_DC_SQ]) / e[E_DC] : 0.0f;
  x[6] = e[E_DC + 1] != 0.0f ? sd_of(e[E_DC + 1], e[E_DC_SQ + 1]) / e[E_DC + 1] : 0.0f;
  x[7] = e[E_PERFUSION_FLAG];
  // The window minimum relative to the level: 1 while the level holds.
  x[8] = e[E_DC + 1] != 0.0f && minimum < 3.0e38f ? minimum / e[E_DC + 1] : 1.0f;
  float variance = 0.0f;
  for (int a = 0; a < 3; ++a) variance += e[E_ACC_SQ + a] - e[E_ACC_MEAN + a] * e[E_ACC_MEAN + a];
  x[9] = sqrtf(variance > 0.0f ? variance : 0.0f) * 0.001225f;
  // The pulse count starts at the tenth accepted second, so 60 accepted seconds after a restart
  // give at most 51 / 60 = 0.85.
  x[10] = acc->running_count > 0.0f ? acc->second_running_count / acc->running_count : 0.0f;
  x[11] = e[E_PERFUSION] != 0.0f ? e[E_PERFUSION_RED] / e[E_PERFUSION] : 0.0f;
  const float a = cross_term(e, 0), b = cross_term(e, 1);
  x[12] = fabsf(a);
  x[13] = fabsf(b);
  x[14] = a;
  x[15] = b;
  x[16] = e[E_RATIO];
  x[17] = e[E_RATIO + 1];
  // Picks weights and intercept together; a table used with another set's intercept would shift
  // the confidence.
  const int set = spo2_coefficient_set(e[E_R]);
  const float* w = set == 0   ? classification_coeffs
                   : set == 1 ? classification_coeffs_med
                              : classification_coeffs_low;
  // At z = 0 the confidence is 0.5, which codes as 50 and just counts as valid. Larger z means
  // lower confidence.
  float z = kIntercepts[set];
  for (int i = 0; i < NUM_CONFIDENCE_FEATURES; ++i) z += w[i] * x[i];
  *confidence = 1.0f / (1.0f + expf(z));
  *status = spo2_confidence_code(*confidence) >= 50 ? SPO2_STATUS_VALID : SPO2_STATUS_LOW;
}

// --- Coalescer, queues, post-processing
// -------------------------------------------------------------

static void spo2_coalescer_init(spo2_coalescer_t* c) {
  memset(c, 0, sizeof *c);
  c->first_record = 1;
}

// Pairs the two channels' records for one minute. Returns 0 while the other channel is awaited, 1
// when out is ready, and -1 for a record of another minute or a channel that is already filled.
static int spo2_coalescer_push(spo2_coalescer_t* c, const spo2_minute_t* r, uint32_t ch) {
  if (c->first_record) {
    c->expected_time_s = r->time_s;
    c->first_record = 0;
  }
  if (r->time_s != c->expected_time_s || c->filled[ch]) return -1;
  c->slot[ch] = *r;
  c->filled[ch] = 1;
  if (!(c->filled[0] && c->filled[1])) return 0;
  float spo2 = 0.0f, confidence = 0.0f;
  uint32_t seconds = 0, valid = 0;
  for (int i = 0; i < SPO2_CHANNELS; ++i) {
    // The top two bits of flags hold the status and the low six the accepted seconds. Above 191
    // both top bits are set, which marks a valid minute.
    if (c->slot[i].flags <= 191) continue;
    spo2 += c->slot[i].spo2;
    confidence += c->slot[i].confidence;
    seconds += c->slot[i].flags & 0x3Fu;
    ++valid;
  }
  // Two valid records, 96 at confidence 80 with 50 seconds and 98 at 91 with 41, give 97, 86 and
  // 45 seconds. If one is valid, its values are used alone.
  if (valid) {
    c->out = c->slot[0];
    c->out.spo2 = spo2 / (float)valid;
    c->out.confidence = (uint8_t)round_half(confidence / (float)valid);
    c->out.flags = (uint8_t)(192u | (seconds / valid));
  } else {
    // With neither channel valid, channel 0's record goes on with its own status and channel 1's
    // is dropped.
    c->out = c->slot[0];
  }
  c->filled[0] = c->filled[1] = 0;
  // The next push sets the expected minute afresh, so skipped minutes do not block the pairing.
  c->first_record = 1;
  c->new_record = 1;
  return 1;
}

static void pq_init(spo2_pq_t* q, uint8_t kind) {
  q->kind = kind;
  // The filler is the value that any real reading beats. Until enough readings arrive the edge
  // stays at 0 or 100, which deliver_summary allows for.
  for (int i = 0; i < SPO2_PQ; ++i) q->values[i] = kind == 0 ? 0.0f : 100.0f;
}

// The kept value furthest from the extreme: the 20th highest (kind 0) or
// 20th lowest (kind 1).
static int pq_edge(const spo2_pq_t* q) {
  int at = 0;
  for (int i = 1; i < SPO2_PQ; ++i) {
    if (q->kind == 0 ? q->values[i] < q->values[at] : q->values[i] > q->values[at]) at = i;
  }
  return at;
}

static void pq_push(spo2_pq_t* q, float v) {
  // The edge is the one entry that may give way, so the array keeps the most extreme values
  // without being sorted.
  const int at = pq_edge(q);
  if (q->kind == 0 ? v > q->values[at] : v < q->values[at]) q->values[at] = v;
}

static int minute_valid(const spo2_minute_t* m) { return m->flags > 191; }

static void deliver(spo2_context_t* ctx, const spo2_minute_t* m) {
  // A time of zero marks a ring slot that was not yet filled or has been flushed; it is neither
  // sent nor counted.
  if (m->time_s == 0) return;
  spo2_minute_record_t r;
  r.time_s = ctx->realtime_cb ? ctx->realtime_cb(ctx->cb_ctx, m->time_s) : m->time_s;
  // The value takes the low nine bits and the confidence the seven above: 97.3 at confidence 86 is
  // 473 + 86 * 512 = 44505.
  r.code = (uint16_t)(spo2_code(m->spo2) | ((uint16_t)(m->confidence & 0x7Fu) << 9));
  // Bit 0 is validity and bits 2 to 7 are the seconds, so a valid minute of 45 seconds gives 181.
  r.flags = (uint8_t)((minute_valid(m) ? 1u : 0u) | ((m->flags & 0x3Fu) << 2));
  ++ctx->post.written;
  if (ctx->minute_cb) ctx->minute_cb(ctx->cb_ctx, &r);
  // The delay is measured on the engine's own time, not on the time converted by the callback.
  // Earlier minutes are sent but stay out of the summary.
  if (minute_valid(m) && m->time_s >= ctx->session_start_s + SPO2_SUMMARY_DELAY_S) {
    pq_push(&ctx->high, m->spo2);
    pq_push(&ctx->low, m->spo2);
    ctx->sum += m->spo2;
    ++ctx->count;
  }
}

static void spo2_post_processing_init(spo2_post_t* p) { memset(p, 0, sizeof *p); }

// The ring holds each minute back for SPO2_RING minutes so that a later one can still withdraw its
// status. The record is passed by value because its own status may be cleared here.
static void spo2_post_processing_process(spo2_context_t* ctx, spo2_minute_t record) {
  spo2_post_t* p = &ctx->post;
  const uint8_t status = record.flags >> 6;
  if (status == SPO2_STATUS_LOW) {
    // A doubtful minute casts doubt on the valid run before it.
    const uint32_t n = (p->run >= 4 && p->run <= 6) ? p->run : 3;
    // Counts back from the newest stored minute, keeping the seconds and clearing the status. A
    // run of 5 withdraws five minutes; a run below 4 or above 6 withdraws three.
    for (uint32_t k = 1; k <= n; ++k)
      p->ring[(p->index + SPO2_RING - k) % SPO2_RING].flags &= 0x3Fu;
    p->run = 0;
    // The next three minutes lose their status too, whatever it was. Another low minute is tested
    // first and starts the hold again.
    p->hold = 3;
  } else if (p->hold > 0) {
    --p->hold;
    record.flags &= 0x3Fu;
    p->run = 0;
  } else if (status == SPO2_STATUS_VALID) {
    ++p->run;
  } else {
    p->run = 0;
  }
  // The slot at index is the oldest, so it must be sent before the new record overwrites it.
  deliver(ctx, &p->ring[p->index]);
  p->ring[p->index] = record;
  p->index = (uint8_t)((p->index + 1) % SPO2_RING);
}

static void spo2_post_processing_flush_records(spo2_context_t* ctx) {
  spo2_post_t* p = &ctx->post;
  // Runs from oldest to newest so minutes leave in time order. Clearing each slot keeps a second
  // flush from sending it again.
  for (int i = 0; i < SPO2_RING; ++i) {
    spo2_minute_t* m = &p->ring[(p->index + i) % SPO2_RING];
    deliver(ctx, m);
    memset(m, 0, sizeof *m);
  }
}

static void deliver_summary(spo2_context_t* ctx) {
  spo2_summary_t s;
  memset(&s, 0, sizeof s);
  // minute_end_s is the last second inside the minute, so one more gives the exclusive end.
  const uint32_t end = ctx->minute_end_s + 1;
  s.start_s =
      ctx->realtime_cb ? ctx->realtime_cb(ctx->cb_ctx, ctx->session_start_s) : ctx->session_start_s;
  s.end_s = ctx->realtime_cb ? ctx->realtime_cb(ctx->cb_ctx, end) : end;
  const uint16_t average =
      ctx->count ? (uint16_t)round_half(10.0f * ctx->sum / (float)ctx->count) : 0;
  const uint16_t low = (uint16_t)round_half(10.0f * ctx->low.values[pq_edge(&ctx->low)]);
  const uint16_t high = (uint16_t)round_half(10.0f * ctx->high.values[pq_edge(&ctx->high)]);
  s.average = average;
  // The average bounds the edges. With five valid minutes averaging 96.5, the untouched fillers
  // are 1000 and 0, so lower and upper both become 965. Without any valid minute all three are 0.
  s.lower = average < low ? average : low;
  s.upper = average > high ? average : high;
  s.records = ctx->post.written;
  s.valid_minutes = ctx->count;
  if (ctx->summary_cb) ctx->summary_cb(ctx->cb_ctx, &s);
}

// --- Engine
// -------------------------------------------------------------------------------------------

static void channels_init(spo2_context_t* ctx) {
  for (int c = 0; c < SPO2_CHANNELS; ++c) {
    spo2_channel_t* ch = &ctx->channel[c];
    // Calibration is saved around the init that would replace it with the defaults. An intercept
    // of exactly 0 counts as not set.
    const float intercept = ch->stats.intercept, gain = ch->stats.gain;
    const int calibrated = ch->stats.intercept != 0.0f;
    txalg_intermediate_init(&ch->stats);
    if (calibrated) {
      ch->stats.intercept = intercept;
      ch->stats.gain = gain;
    }
    spo2_oximetry_init(&ch->oximetry);
    spo2_sync_init(&ch->sync);
  }
}

size_t txalg_spo2_init(spo2_context_t* context) {
  if (context == NULL) return 0;
  // This wipes calibration, callbacks and loggers along with the state, so they have to be set
  // after this call. A later start keeps them.
  memset(context, 0, sizeof *context);
  channels_init(context);
  spo2_coalescer_init(&context->coalescer);
  pq_init(&context->high, 0);
  pq_init(&context->low, 1);
  spo2_post_processing_init(&context->post);
  context->initialised = 1;
  return sizeof *context;
}

// Clears the queues and filters of both channels while averages, the open minute and the delayed
// minutes carry on.
void txalg_spo2_reset_transient_state(spo2_context_t* context) {
  for (int c = 0; c < SPO2_CHANNELS; ++c) {
    spo2_oximetry_init(&context->channel[c].oximetry);
    spo2_sync_init(&context->channel[c].sync);
  }
}

void txalg_spo2_process_state_change(spo2_context_t* context, int start) {
  if (context == NULL || !context->initialised) return;
  if (start) {
    // A repeated start is ignored, so it cannot wipe a session in progress.
    if (context->running) return;
    channels_init(context);
    spo2_coalescer_init(&context->coalescer);
    pq_init(&context->high, 0);
    pq_init(&context->low, 1);
    spo2_post_processing_init(&context->post);
    context->session_started = 0;
    context->session_start_s = context->minute_start_s = context->minute_end_s = 0;
    context->sum = 0.0f;
    context->count = 0;
    txalg_spo2_reset_transient_state(context);
    context->running = 1;
  } else if (context->running) {
    // The flush comes first because deliver adds the held-back minutes to the sum, the count and
    // the extremes that the summary reads.
    spo2_post_processing_flush_records(context);
    deliver_summary(context);
    context->running = 0;
  }
}

void txalg_spo2_set_device_specific_configs(spo2_context_t* context, float intercept, float gain,
                                            uint32_t channel) {
  if (context == NULL || channel >= SPO2_CHANNELS) return;
  context->channel[channel].stats.intercept = intercept;
  context->channel[channel].stats.gain = gain;
}

void txalg_spo2_register_minute_callback(spo2_context_t* context, spo2_minute_cb_t cb,
                                         void* cb_ctx) {
  context->minute_cb = cb;
  // This one pointer is handed to the summary and realtime callbacks too; their own register
  // functions do not set it.
  context->cb_ctx = cb_ctx;
}
void txalg_spo2_register_summary_callback(spo2_context_t* context, spo2_summary_cb_t cb) {
  context->summary_cb = cb;
}
void txalg_spo2_register_realtime_callback(spo2_context_t* context, spo2_realtime_cb_t cb) {
  context->realtime_cb = cb;
}
void txalg_spo2_set_logger(spo2_context_t* context, spo2_logger_t logger) {
  for (int c = 0; c < SPO2_CHANNELS; ++c) context->channel[c].sync.logger = logger;
}

// Both channels are closed with the same start time, as the coalescer requires, even if one had no
// accepted seconds. The results rest on running averages, so a minute is not computed from its own
// seconds alone.
static void close_minute(spo2_context_t* ctx) {
  for (uint32_t c = 0; c < SPO2_CHANNELS; ++c) {
    spo2_intermediate_t* acc = &ctx->channel[c].stats;
    float spo2, confidence;
    uint8_t status;
    txalg_spo2_calculation(acc, &spo2, &confidence, &status);
    spo2_minute_t m;
    memset(&m, 0, sizeof m);
    m.time_s = ctx->minute_start_s;
    m.spo2 = spo2;
    m.confidence = spo2_confidence_code(confidence);
    // Status goes into the top two bits and the seconds into the low six, the layout the coalescer
    // and post-processing test.
    m.flags = (uint8_t)((status << 6) | (acc->seconds & 0x3Fu));
    spo2_coalescer_push(&ctx->coalescer, &m, c);
  }
  if (ctx->coalescer.new_record) {
    ctx->coalescer.new_record = 0;
    spo2_post_processing_process(ctx, ctx->coalescer.out);
  }
}

static void priv_spo2_process_1sec_oximetry_data(spo2_context_t* ctx,
                                                 const spo2_oximetry_output_t* out,
                                                 uint32_t channel) {
  const uint32_t t = (uint32_t)(out->time_ms / 1000u);
  // The first second from either channel opens the session, so minutes are counted from there and
  // not from the clock.
  if (!ctx->session_started) {
    ctx->session_started = 1;
    ctx->session_start_s = t;
    ctx->minute_start_s = t;
    ctx->minute_end_s = t + 59;
  }
  if (t > ctx->minute_end_s) {
    // Either channel can pass the end of the minute, and it closes the minute for both. A late
    // second of the other channel then counts towards the new minute.
    close_minute(ctx);
    // Whole minutes without input are posted as "no data".
    const uint32_t skipped = (t - ctx->minute_end_s - 1) / 60;
    // With a minute from 100 to 159 and a second at 290, skipped is 130 / 60 = 2. Minutes 160 and
    // 220 are posted, and the current minute becomes 280 to 339.
    for (uint32_t k = 1; k <= skipped; ++k) {
      spo2_minute_t m;
      memset(&m, 0, sizeof m);
      m.time_s = ctx->minute_start_s + 60 * k;
      m.flags = SPO2_STATUS_NO_DATA << 6;
      spo2_post_processing_process(ctx, m);
    }
    ctx->minute_start_s += 60 * (skipped + 1);
    ctx->minute_end_s += 60 * (skipped + 1);
    // Only the per-minute count restarts; averages and running counts carry over.
    for (int c = 0; c < SPO2_CHANNELS; ++c) ctx->channel[c].stats.seconds = 0;
  }
  // Comes after the closing, so the second that crosses the boundary belongs to the new minute.
  txalg_intermediate_update(&ctx->channel[channel].stats, out);
}

void txalg_spo2_process_1sec_oximetry_input_data(spo2_context_t* context,
                                                 const spo2_second_t* second, uint32_t channel) {
  // Seconds that arrive while no session is running are dropped before they touch the filters.
  if (!context->initialised || !context->running || channel >= SPO2_CHANNELS) return;
  spo2_oximetry_t* o = &context->channel[channel].oximetry;
  spo2_oximetry_push_samples(o, second);
  if (o->out.complete) priv_spo2_process_1sec_oximetry_data(context, &o->out, channel);
}

// Returns 0 when a second was assembled, even if it was dropped because no session is running. 2
// means a null argument, and 1 a bad channel or a refused batch. Other results become 3, except
// the two waiting codes, which pass through unchanged.
int txalg_spo2_process_unsynchronized_data(spo2_context_t* context, const spo2_batch_t* batch,
                                           uint32_t channel) {
  if (context == NULL || batch == NULL) return 2;
  if (channel > 1) return 1;
  spo2_second_t second;
  const int r = spo2_sync(&context->channel[channel].sync, batch, &second);
  if (r == SPO2_SYNC_NOTHING || r == SPO2_SYNC_WAITING) return r;
  if (r == SPO2_SYNC_SECOND_READY) {
    txalg_spo2_process_1sec_oximetry_input_data(context, &second, channel);
    return 0;
  }
  // This depends on the numeric order of the sync codes; inserting or moving one changes what
  // callers are told.
  if (r >= SPO2_SYNC_ACCEL_FULL && r <= SPO2_SYNC_OUT_OF_ORDER) return 1;
  return 3;
}
