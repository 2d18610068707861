// Heart-rate tracking: the Kalman filter with its observation history, the
// SRP table and histogram, the zero-frequency variance, the signal-quality
// estimator and the PDA tracker of the running modes.

#include <math.h>
#include <string.h>

#include "wellness/algo_math.h"
#include "wellness/hr_algo.h"

// --- Kalman filter --------------------------------------------------------------------

void hralgo_kalmanfilter_init(hralgo_kalmanfilter_t* kf) {
  memset(kf, 0, sizeof *kf);
  // The track x is heart rate in 1/256 bpm, so it starts at 17920 / 256 = 70 bpm. P carries the
  // same 8 fraction bits.
  kf->x = 17920;
  kf->P = 2560000;
  kf->q = 1280;
}

// Observation and x are in 1/256 bpm, q has the scale of P, and R is a variance without fraction
// bits.
int32_t hralgo_kalmanfilter_run(hralgo_kalmanfilter_t* kf, int32_t observation, int32_t q,
                                int32_t R) {
  kf->q = q;
  const int64_t p1 = (int64_t)kf->P + q;
  // A zero sum of variances gives gain 0, which leaves the track where it is instead of dividing
  // by zero.
  const int64_t denominator = (int64_t)R + p1 / 256;
  // The gain has 16 fraction bits. From the initial state with q = 1280 and R = 10005, p1 / 256 is
  // 10005 and k is 32768, one half, so an observation of 80 bpm moves x from 70 to 75 bpm.
  const int64_t k = denominator != 0 ? (p1 * 256) / denominator : 0;
  kf->P = saturate_I32(p1 - (k * (p1 / 256)) / 256);
  kf->x = saturate_I32((int64_t)kf->x + (k * ((int64_t)observation - kf->x)) / 65536);
  return kf->x;
}

// The history holds ten observations, oldest first, and the newest goes in at index 9. Both arrays
// must shift together, because valid_entry reads them by the same index.
void hralgo_kalmanfilter_record_obs(hralgo_kalmanfilter_t* kf, int32_t observation, int trusted) {
  memmove(kf->history, kf->history + 1, 9 * sizeof kf->history[0]);
  memmove(kf->trusted, kf->trusted + 1, 9 * sizeof kf->trusted[0]);
  // Negative input is stored as 0, which valid_entry treats as an empty slot.
  if (observation < 0) observation = 0;
  kf->history[9] = (uint16_t)(observation > 65535 ? 65535 : observation);
  kf->trusted[9] = (uint8_t)(trusted ? 1 : 0);
}

static int valid_entry(const hralgo_kalmanfilter_t* kf, int i) {
  return kf->history[i] != 0 && kf->trusted[i];
}

// Returns 1 as long as there is no good evidence against the track: with fewer than six valid
// entries, or with all of them at 190 bpm or more, it doesn't judge.
int hralgo_kalmanfilter_check_close_to_track(const hralgo_kalmanfilter_t* kf) {
  int n = 0;
  int64_t sum = 0;
  int32_t smallest = INT32_MAX;
  for (int i = 0; i < 10; ++i) {
    if (!valid_entry(kf, i)) continue;
    ++n;
    const int32_t d = kf->x - kf->history[i];
    sum += d < 0 ? -d : d;
    if (kf->history[i] < smallest) smallest = kf->history[i];
  }
  if (n < 6 || smallest >= 190 * 256) return 1;
  // The mean absolute distance from the track must stay below 5120 / 256 = 20 bpm. The count test
  // above also keeps n from being zero here.
  return sum / n < 5120;
}

void hralgo_kalmanfilter_tracker_summary(hralgo_tracker_summary_t* s,
                                         const hralgo_kalmanfilter_t* kf) {
  memset(s, 0, sizeof *s);
  int64_t sum = 0;
  int32_t lo = INT32_MAX, hi = 0;
  for (int i = 0; i < 10; ++i) {
    if (!valid_entry(kf, i)) continue;
    const int32_t v = kf->history[i];
    ++s->count;
    if (v > kf->x) ++s->above;
    // Entries at or below 40 bpm still enter the count and the mean but don't count as below. An
    // entry equal to the track counts on neither side.
    if (v < kf->x && v > 40 * 256) ++s->below;
    sum += v;
    if (v < lo) lo = v;
    if (v > hi) hi = v;
  }
  // With no valid entry the summary stays all zero, so tight is 0 as well; a single entry has no
  // spread and is tight.
  if (s->count) {
    s->mean = (int32_t)(sum / s->count);
    s->tight = hi - lo < 20 * 256;
  }
}

// --- SRP table --------------------------------------------------------------------------

void hralgo_srp_init(hralgo_srp_t* s) {
  memset(s, 0, sizeof *s);
  // Any count of 37 or more makes update_hr_table use its slow weight of 1/128.
  s->learning_count = 100;
}

// The range 66 to 120 maps to indexes 0 to 18 in steps of three: 66 to 68 give 0, 69 gives 1, 120
// gives 18.
int hralgo_srp_acc_in_table(int32_t c) { return c >= 66 && c <= 120; }

int hralgo_srp_acc_in_table_populated(const hralgo_srp_t* s, int32_t c) {
  return hralgo_srp_acc_in_table(c) && s->entries[(c - 66) / 3] != 0;
}

// Entries are in 1/256 bpm and 0 means empty. An empty entry is estimated from the nearest filled
// neighbour, the lower one on a tie, with a slope of 2 bpm per index. The index must already be in
// range.
int32_t get_hr_table(const hralgo_srp_t* s, int32_t index, int interpolate) {
  if (s->entries[index] != 0 || !interpolate) return s->entries[index];
  int32_t j = -1, k = -1;
  for (int32_t i = index - 1; i >= 0; --i) {
    if (s->entries[i] != 0) {
      j = i;
      break;
    }
  }
  for (int32_t i = index + 1; i < HR_SRP_ENTRIES; ++i) {
    // The upper neighbour only while it is nearer than the lower one.
    if (j >= 0 && !(i - index < index - j)) break;
    if (s->entries[i] != 0) {
      k = i;
      break;
    }
  }
  // With entry 10 at 150 bpm as the nearest, index 7 gets 150 - 3 * 2 = 144 bpm.
  if (k >= 0) return s->entries[k] - (k - index) * 512;
  if (j >= 0) return s->entries[j] + (index - j) * 512;
  // An empty table falls back to a line from 132 bpm at index 0, rising 6 bpm per index.
  return 33792 + 1536 * index;
}

int32_t hralgo_srp_tablehr_lookup(const hralgo_srp_t* s, int32_t c) {
  if (!hralgo_srp_acc_in_table(c)) return 0;
  return get_hr_table(s, (c - 66) / 3, 1);
}

void update_hr_table(hralgo_srp_t* s, int32_t index, int32_t hr) {
  if (s->lock) return;
  // Starting from the interpolated value lets an empty entry begin near its neighbours rather than
  // at zero.
  int64_t v = get_hr_table(s, index, 1);
  // An estimate of 144 bpm and a new value of 150 give about 144.05 with the slow weight and
  // 144.75 with the fast one.
  v = s->learning_count >= 37 ? (127 * v + hr) / 128 : (7 * v + hr) / 8;
  s->entries[index] = (uint16_t)(v < 0 ? 0 : v > 65535 ? 65535 : v);
}

void hralgo_srp_tablehr_learn(hralgo_srp_t* s, int32_t c, int32_t hr) {
  // Learning needs a full in_range counter, so a single out-of-range call to hralgo_srp_update
  // stops it until the counter has climbed back to 120.
  if (hr == 0 || hr > 65535 || !hralgo_srp_acc_in_table(c) || s->in_range != 120) return;
  const int32_t index = (c - 66) / 3;
  update_hr_table(s, index, hr);
  s->learned_mask |= 1u << index;
}

// The in_range counter climbs to 120 inside the table's range and falls outside it. Only when it
// has run down to zero does the call finish a learning period and report 1 if anything was
// learned.
int hralgo_srp_update(hralgo_srp_t* s, int32_t c, int allow) {
  if (hralgo_srp_acc_in_table(c)) {
    if (s->in_range < 120) ++s->in_range;
    return 0;
  }
  if (s->in_range > 0) {
    --s->in_range;
    if (s->in_range > 0) return 0;
  }
  // Without permission the learned bits stay set, so later calls keep returning 1 until an allowed
  // call clears them.
  if (!allow || s->learned_mask == 0) return s->learned_mask != 0;
  if (s->lock) return 1;
  int32_t m = -1;
  for (int32_t i = 0; i < HR_SRP_ENTRIES; ++i) {
    if (s->entries[i] != 0 && (m < 0 || s->entries[i] < s->entries[m])) m = i;
  }
  // If the smallest entry was learned in this period, the entries below its index are larger or
  // empty and take its value. With 140, 140, 140 and a learned 130 bpm, all four become 130.
  if (m >= 1 && (s->learned_mask & (1u << m))) {
    for (int32_t i = 0; i < m; ++i) s->entries[i] = s->entries[m];
  }
  s->learned_mask = 0;
  return 1;
}

void hralgo_srp_save_persist(const hralgo_srp_t* s, uint8_t bytes[HR_SRP_PERSIST_BYTES]) {
  bytes[0] = s->lock;
  // Only the whole bpm are kept: 36876 is saved as 144 and loads as 36864. An entry below 1 bpm
  // comes back as empty.
  for (int i = 0; i < HR_SRP_ENTRIES; ++i) bytes[1 + i] = (uint8_t)(s->entries[i] >> 8);
}

void hralgo_srp_load_persist(hralgo_srp_t* s, const uint8_t bytes[HR_SRP_PERSIST_BYTES]) {
  s->lock = bytes[0];
  for (int i = 0; i < HR_SRP_ENTRIES; ++i) s->entries[i] = (uint16_t)(bytes[1 + i] * 256);
}

// --- SRP histogram, zero-frequency variance ----------------------------------------------

void hralgo_srp_histogram_init(hralgo_srp_histogram_t* h) {
  memset(h->bins, 0, sizeof h->bins);
  // The value 255 means that no bin has been updated since the last init or decay.
  h->last = 255;
}

void hralgo_srp_histogram_decay(hralgo_srp_histogram_t* h) {
  // Truncation takes at least 1 from a small positive count, so an unused bin does reach zero: 100
  // becomes 99, and 1 becomes 0.
  for (int i = 0; i < 23; ++i) h->bins[i] = (int32_t)((int64_t)h->bins[i] * 127 / 128);
  h->last = 255;
}

void hralgo_srp_histogram_update(hralgo_srp_histogram_t* h, int32_t bin, int32_t amount) {
  if (bin < 18 || bin > 40) return;
  // The limit is tested before the addition, so a bin can end above 7680. A full bin doesn't
  // become last either.
  if (h->bins[bin - 18] >= 7680) return;
  h->bins[bin - 18] += amount;
  h->last = (uint8_t)(bin - 18);
}

uint32_t hralgo_srp_histogram_getmax(const hralgo_srp_histogram_t* h) {
  int best = 0;
  for (int i = 1; i < 23; ++i) {
    if (h->bins[i] > h->bins[best]) best = i;
  }
  // Ties go to the lower bin. A result of 0 means no bin has reached 2561, and it can't be
  // confused with a bin number, since those start at 18.
  return h->bins[best] >= 2561 ? (uint32_t)(best + 18) : 0;
}

int32_t hralgo_srp_update_zf_variance(hralgo_zf_variance_t* z, int32_t value) {
  // A zero value isn't stored, but the variance over all ten slots is still returned.
  if (value != 0) {
    z->ring[z->index] = value / 8;
    z->index = (uint8_t)((z->index + 1) % 10);
  }
  z->variance = ComputeVariance(z->ring, 10);
  return z->variance;
}

// --- Signal quality -------------------------------------------------------------------------

const hralgo_sqe_coef_t sqe_walk_coef = {0, {0, 0, 3378, -12806113, 0, -7422, 11759296}};
// The first number selects the model's extra test. The weights apply, in order, to fast_a, p,
// fast_b, q, slow_a and slow_b, and the last is a constant.
const hralgo_sqe_coef_t sqe_run_coef = {1, {-1137, 0, -892, -8177871, 0, 0, 24214213}};
const hralgo_sqe_coef_t sqe_biking_coef = {2, {-2627, 142, 0, 0, 0, 0, 18881873}};
const hralgo_sqe_coef_t sqe_workout_coef = {4, {-2464, 299, 2193, -6663010, 0, 0, 17822904}};

void hralgo_signal_quality_est_init(hralgo_sqe_t* s) { memset(s, 0, sizeof *s); }

static uint16_t clamp_u16(int64_t v) { return (uint16_t)(v < 0 ? 0 : v > 65535 ? 65535 : v); }

// Averages are stored times 100 in 16 bits, so inputs above 655 saturate. The first call only
// seeds them; starting from zero would bias the slow pair for many calls.
void hralgo_signal_quality_est_process(hralgo_sqe_t* s, int32_t a, int32_t b) {
  if (!s->primed) {
    s->fast_a = s->slow_a = clamp_u16(100 * (int64_t)a);
    s->fast_b = s->slow_b = clamp_u16(100 * (int64_t)b);
    s->primed = 1;
    return;
  }
  s->fast_a = clamp_u16((9 * (int64_t)s->fast_a + 100 * (int64_t)a) / 10);
  // From 10 to an input of 20, the slow average goes to 10.10 and the fast one to 11.00.
  // Truncation stops a rising slow average up to 0.99 below its input.
  s->slow_a = clamp_u16((99 * (int64_t)s->slow_a + 100 * (int64_t)a) / 100);
  s->fast_b = clamp_u16((9 * (int64_t)s->fast_b + 100 * (int64_t)b) / 10);
  s->slow_b = clamp_u16((99 * (int64_t)s->slow_b + 100 * (int64_t)b) / 100);
}

int hralgo_signal_quality_est_calculate(const hralgo_sqe_t* s, const hralgo_sqe_coef_t* c,
                                        int32_t p, int32_t q) {
  if (c->model != 0 && c->model != 1 && c->model != 2 && c->model != 4) return 2;
  // The kit's 32-bit sum: wrapping arithmetic done in unsigned.
  const uint32_t sum = (uint32_t)c->w[0] * s->fast_a + (uint32_t)c->w[1] * (uint32_t)p +
                       (uint32_t)c->w[2] * s->fast_b + (uint32_t)c->w[3] * (uint32_t)q +
                       (uint32_t)c->w[4] * s->slow_a + (uint32_t)c->w[5] * s->slow_b +
                       (uint32_t)c->w[6];
  // With the walk weights, fast_b and q at 0 and slow_b at 1000, the sum is 4337296 and passes;
  // slow_b at 2000 makes it negative and gives 1.
  if ((int32_t)sum < 0) return 1;
  if (c->model == 1 && s->fast_b < 10) return 1;
  if (c->model == 2 && p < 32000) return 1;
  return 0;
}

// --- PDA tracker ------------------------------------------------------------------------------
// Bookkeeping chosen here within the filter's structure: a PDA peak needs a
// persistence of 6 (a listed bin counts up by 2 to 20, any other bin down
// by 1); the two extra hypotheses sit at the caller's position (the
// spectral observation or the Kalman track) with k = 1; the gate's floor is the caller's (the SLB
// bound, at least 40 bpm); a measurement moves the estimate by at most 8 bpm up and 6 bpm down.

enum { PDA_FIRST_BIN = 7, PDA_LAST_BIN = 37, PDA_BINS = PDA_LAST_BIN - PDA_FIRST_BIN + 1 };
// The two limits bound, in bpm, how far one measurement update may move the estimate.
static const float kPdaMaxRise = 30.0f, kPdaMaxFall = 20.0f, kPdaK = 1.0f;

void hralgo_pdatracker_init(hralgo_pdatracker_t* t, float bpm) {
  memset(t, 0, sizeof *t);
  t->estimate = bpm;
  t->variance = 2500.0f;
  t->innovation_variance = 2503.0f;
  t->detection_probability = 0.9f;
  t->process_variance = 0.25f;
  t->measurement_variance = 3.0f;
  t->gate_low = 40.0f;
  t->gate_high = 220.0f;
}

static float clampf(float v, float lo, float hi) { return v < lo ? lo : v > hi ? hi : v; }

// Carries the estimate along with the change in the model's position since the last call, then
// widens the variance and sets the gate for this second.
static void pda_time_update(hralgo_pdatracker_t* t, const hralgo_dynamic_model_t* model) {
  float d = t->has_last_model ? model->x - t->last_model : 0.0f;
  t->last_model = model->x;
  t->has_last_model = 1;
  if (t->estimate > 190.0f) {
    d = 0.0f;
  } else if (t->estimate > 140.0f) {
    // The change is damped linearly between 140 and 190 bpm: at 165 half of it is applied, above
    // 190 nothing.
    d *= (190.0f - t->estimate) / 50.0f;
  }
  t->estimate += d;
  // The larger the change, the less the estimate is trusted: a change of 4 bpm gives a factor of 2
  // and so multiplies the variance by 4.
  const float spread = fabsf(d) / 4.0f + 1.0f;
  t->variance = t->variance * spread * spread + t->process_variance;
  t->innovation_variance = t->variance + t->measurement_variance;
  const float root = sqrtf(t->innovation_variance);
  t->gate_low = t->estimate - 3.0f * root;
  if (t->gate_low < 40.0f) t->gate_low = 40.0f;
  t->gate_high = t->estimate + 2.0f * root;
  if (t->gate_high > 220.0f) t->gate_high = 220.0f;
}

// Works on bins of 5.859375 bpm, about 41 to 217 bpm. The first and last bins serve only as
// neighbours and can't be peaks.
static void pda_find_peaks(hralgo_pdatracker_t* t, const int32_t* psd) {
  float sum = 0.0f;
  for (int i = 0; i < PDA_BINS; ++i) {
    const int k = PDA_FIRST_BIN + i;
    t->compensated[i] = sqrtf((float)(psd[k] > 0 ? psd[k] : 0)) * (float)k;
    sum += t->compensated[i];
  }
  // Scaling to a fixed sum makes peak heights comparable between spectra. In an empty spectrum all
  // bins end at the floor of 1, and the strict comparison below finds no peak.
  const float scale = sum > 0.0f ? 38.4f / sum : 0.0f;
  for (int i = 0; i < PDA_BINS; ++i) {
    t->compensated[i] *= scale;
    if (t->compensated[i] < 1.0f) t->compensated[i] = 1.0f;
  }
  t->peaks = 0;
  uint8_t listed[PDA_BINS] = {0};
  for (int i = 1; i + 1 < PDA_BINS; ++i) {
    const float a = t->compensated[i - 1], b = t->compensated[i], c = t->compensated[i + 1];
    if (!(b > a && b > c)) continue;
    // Marked before the tests that follow, so that a peak not yet reported still gains
    // persistence. Starting from 0, a peak is reported on its fourth call in a row at the
    // earliest.
    listed[i] = 1;
    if (t->persistence[i] < 6) continue;
    const float curvature = a + c - 2.0f * b;
    // The vertex of the parabola through the three bins: heights 2, 4 and 3 give about 4.04.
    const float h = curvature != 0.0f ? b - (c - a) * (c - a) / (8.0f * curvature) : b;
    if (h <= 1.1f || t->peaks >= HR_PDA_MAX_PEAKS) continue;
    const int k = PDA_FIRST_BIN + i;
    // Heights 2, 4 and 3 at bin 12 shift the peak by 0.114 bins towards the higher neighbour,
    // giving about 71 bpm.
    t->peak_frequency[t->peaks] = ((float)k + 1.2f * b * (c - a) / ((c + b) * (b + a))) * 5.859375f;
    t->peak_height[t->peaks] = h;
    ++t->peaks;
  }
  for (int i = 0; i < PDA_BINS; ++i) {
    if (listed[i]) {
      t->persistence[i] = (uint8_t)(t->persistence[i] + 2 > 20 ? 20 : t->persistence[i] + 2);
    } else if (t->persistence[i] > 0) {
      --t->persistence[i];
    }
  }
}

// Weighs the peaks inside the gate by distance from the estimate, height and closeness to the
// model, and moves the estimate by their weighted mean together with the caller's hypothesis.
static void pda_measurement_update(hralgo_pdatracker_t* t, const hralgo_dynamic_model_t* model,
                                   float floor_bpm, float hypothesis_bpm) {
  const float y = model->x, r = model->r > 1.0f ? model->r : 1.0f;
  float high = t->gate_high, low = t->gate_low;
  if (high < y + 0.525f * r) high = y + 0.525f * r;
  if (low > y - r) low = y - r;
  high = clampf(high, 40.0f, 220.0f);
  low = clampf(low, 40.0f, 220.0f);
  // The floor wins over the gate: a floor of 100 bpm excludes peaks below 105, even if that leaves
  // the gate empty.
  if (low < floor_bpm * 1.05f) low = floor_bpm * 1.05f;
  const float S = t->innovation_variance;
  float m = 10.0f;
  for (int i = 0; i < t->peaks; ++i) {
    if (t->peak_height[i] < m) m = t->peak_height[i];
  }
  float beta[HR_PDA_MAX_PEAKS] = {0}, nu[HR_PDA_MAX_PEAKS] = {0};
  float sum_beta = 0.0f;
  int n = 0;
  for (int i = 0; i < t->peaks; ++i) {
    const float z = t->peak_frequency[i];
    // Skipped peaks keep zero in beta and nu, so the sums further down can run over the whole
    // list.
    if (z < low || z > high) continue;
    const float u = (z - y) / r;
    const float prior = expf(-u * u / 2.0f);
    nu[i] = z - t->estimate;
    const float h = t->peak_height[i];
    float b = 0.5f * expf(-nu[i] * nu[i] / (2.0f * S) + (h * h - m * m) / 4.0f) * prior;
    if (prior < 0.0f || !(b >= 0.0f)) b = 0.0f;
    // The height term can overflow the exponential to infinity; the cap keeps the normalised
    // weights from becoming NaN.
    if (b > 1e30f) b = 1e30f;
    beta[i] = b;
    sum_beta += b;
    ++n;
  }
  // The two further hypotheses sit at the caller's position (the spectral
  // track), so that a tracker whose gate holds no peak falls back to it.
  const float extra = 0.02f + 0.005f * kPdaK * kPdaK;
  const float pd = t->detection_probability;
  float a = 0.0f;
  if (n > 0 && pd > 0.1f) a = (float)n * 0.41777137f * (1.0f / pd - 0.997f);
  // The extra weight keeps the total above zero. With no peak in the gate it is the whole total,
  // so beta0 is 0 and the hypothesis alone drives the step.
  const float total = extra + sum_beta + a;
  const float beta0 = n > 0 && pd <= 0.1f ? 1.0f : a / total;
  const float nu_extra = hypothesis_bpm - t->estimate;
  float mean_nu = 0.0f, spread = 0.0f;
  if (beta0 < 1.0f) {
    for (int i = 0; i < t->peaks; ++i) {
      mean_nu += beta[i] / total * nu[i];
      spread += beta[i] / total * nu[i] * nu[i];
    }
    mean_nu += extra / total * nu_extra;
    spread += extra / total * nu_extra * nu_extra;
    spread -= mean_nu * mean_nu;
    if (spread < 0.0f) spread = 0.0f;
  }
  const float K = t->variance / S;
  // With the estimate at 100, a lone hypothesis at 70 and K near 1, the step of about -30 is cut
  // to -20.
  const float step = clampf(K * mean_nu, -kPdaMaxFall, kPdaMaxRise);
  t->estimate = clampf(t->estimate + step, 40.0f, 220.0f);
  const float updated = t->variance - K * t->variance;
  // Mixes the unreduced variance (no peak is right) with the reduced one, and adds the
  // disagreement between the hypotheses.
  t->variance = beta0 * t->variance + (1.0f - beta0) * updated + K * K * spread;
  t->beta0 = beta0;
}

static void pda_confidence(hralgo_pdatracker_t* t) {
  float ratio = 0.0f;
  if (t->peaks > 1) {
    int nearest = 0;
    for (int i = 1; i < t->peaks; ++i) {
      if (fabsf(t->peak_frequency[i] - t->estimate) <
          fabsf(t->peak_frequency[nearest] - t->estimate)) {
        nearest = i;
      }
    }
    if (fabsf(t->peak_frequency[nearest] - t->estimate) <= 8.0f) {
      float below = 0.0f;
      for (int i = 0; i < t->peaks; ++i) {
        if (i != nearest && t->peak_height[i] < t->peak_height[nearest] &&
            t->peak_height[i] > below) {
          below = t->peak_height[i];
        }
      }
      ratio = below > 0.0f ? t->peak_height[nearest] / below : 0.0f;
    }
  }
  // The ratio compares the peak nearest the estimate with the next lower one. A ratio of 0 gives
  // confidence 2, a ratio of 1.5 gives 3.
  float u = 3.254061f - 0.99685574f * ratio;
  if (t->variance < 0.0f) u -= 0.9624176f;
  t->confidence = u < 2.0f ? 3 : u < 4.0f ? 2 : u < 7.0f ? 1 : 0;
}

void hralgo_pdatracker_process(hralgo_pdatracker_t* t, const hralgo_dynamic_model_t* model,
                               const int32_t* psd, float floor_bpm, float hypothesis_bpm) {
  pda_time_update(t, model);
  pda_find_peaks(t, psd);
  // Between measurement updates, one call in five, the estimate follows only the model's changes.
  // Peaks must still be searched on the other calls, because persistence counts calls.
  if (++t->calls % 5 == 0) {
    pda_measurement_update(t, model, floor_bpm, hypothesis_bpm);
    pda_confidence(t);
  }
}
