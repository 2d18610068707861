// Activity features and the small classifiers built on them.

#include "wellness/activity.h"

#include <math.h>
#include <string.h>

#include "wellness/algo_math.h"
#include "wellness/hr_algo.h"

// --- Sprenn feature processor -------------------------------------------------------

static const int32_t kSprennB[5] = {423, 0, -846, 0, 423};
// Coefficients are in units of a[0] = 2048, so 423 means about 0.207. The b taps sum to zero, so a
// constant input such as gravity on a resting wrist is filtered out.
static const int32_t kSprennA[5] = {2048, -4241, 3205, -1362, 401};
// 18918 / 32768 is about 0.577, or 1 / sqrt(3): a unit vector with equal parts on the three axes,
// used until the first direction update.
enum { kDirectionStart = 18918 };

// The last activity, read from other threads word by word.
static volatile uint32_t s_last_activity[2];

void Txalg_Sprenn_initProcessor(sprenn_processor_t* p) {
  memset(p, 0, sizeof *p);
  memcpy(p->b, kSprennB, sizeof p->b);
  memcpy(p->a, kSprennA, sizeof p->a);
  for (int i = 0; i < 3; ++i) p->w[i] = kDirectionStart;
  // -1 means that no upward crossing has been seen, so the first one starts the timing without
  // adding a period.
  p->run = -1;
}

static int sign_of(int32_t v) { return (v > 0) - (v < 0); }

// 2^k log2(v / 2^k) of a 64-bit value, 0 for 0.
static int32_t log_fix(uint64_t v, uint32_t k) {
  if (v == 0) return 0;
  int32_t extra = 0;
  // Each halving lowers the logarithm by one, which extra << k gives back. For v = 2^33 and k = 6
  // the value is halved twice to 2^31, giving 1600 + 128 = 1728 = 64 * (33 - 6).
  while (v > UINT32_MAX) {
    v >>= 1;
    ++extra;
  }
  return hr_log2fix((uint32_t)v, k) + (extra << k);
}

static uint32_t sat_u32(uint64_t v) { return v > UINT32_MAX ? UINT32_MAX : (uint32_t)v; }

// Takes one sample through the band-pass, adds it to the sums of the current bank and closes the
// bank when it is full. The features are later computed from these sums alone, so no raw samples
// are kept beyond the five the filter needs.
void Txalg_Sprenn_PushAccelSample(sprenn_processor_t* p, int16_t x, int16_t y, int16_t z,
                                  uint16_t steps) {
  sprenn_bank_t* bank = &p->banks[p->bank];
  // A bank is cleared only when its first new sample arrives. Until then its old sums remain valid
  // for the direction update and the features.
  if (p->bank_count == 0) memset(bank, 0, sizeof *bank);

  // Band-pass of (x, -y, z); the output keeps the order (-y, x, z).
  const int16_t in[3] = {x, (int16_t)-y, z};
  memcpy(p->in[p->pos], in, sizeof in);
  static const uint8_t kOutAxis[3] = {1, 0, 2};
  int16_t filtered[3];
  for (int axis = 0; axis < 3; ++axis) {
    int64_t acc = 0;
    for (int k = 0; k < 5; ++k) {
      // Adding 5 keeps the index from going negative: with pos = 1 and k = 3 it is 3, the slot
      // written three samples ago.
      const int idx = (p->pos + 5 - k) % 5;
      acc += (int64_t)p->b[k] * p->in[idx][axis];
      // Feedback goes through the same axis map as the output, since in and out order their axes
      // differently. k = 0 is skipped because that slot still holds the output from five samples
      // ago.
      if (k > 0) acc -= (int64_t)p->a[k] * p->out[idx][kOutAxis[axis]];
    }
    // Clamping before the division guarantees that the quotient fits 16 bits, so a strong shock
    // saturates and does not change sign.
    const int64_t lo = -32768ll * p->a[0], hi = 32767ll * p->a[0];
    if (acc < lo) acc = lo;
    if (acc > hi) acc = hi;
    // Division rounds toward zero, where a shift would round down: -1000 / 2048 is 0, but -1000 >>
    // 11 is -1 and would leave a small negative bias.
    filtered[kOutAxis[axis]] = (int16_t)(acc / p->a[0]);
  }
  memcpy(p->out[p->pos], filtered, sizeof filtered);
  p->pos = (uint16_t)((p->pos + 1) % 5);

  bank->steps = (uint16_t)(bank->steps + steps);

  const int32_t fy = filtered[0], fx = filtered[1], fz = filtered[2];
  bank->syy += (uint64_t)(fy * fy);
  bank->sxx += (uint64_t)(fx * fx);
  bank->szz += (uint64_t)(fz * fz);
  bank->sxy += (int64_t)fx * fy;
  bank->szy += (int64_t)fz * fy;
  bank->szx += (int64_t)fz * fx;
  // From here on the raw axes are used, gravity included, not the filtered ones.
  const uint32_t yy = (uint32_t)((int32_t)y * y), zz = (uint32_t)((int32_t)z * z);
  const uint32_t xx = (uint32_t)((int32_t)x * x);
  bank->sr += approxRootG((yy + zz) / 2u);

  // The 4700 cancels in m - m_prev from the second sample on. It matters only for the first, where
  // m_prev is 0 and the full magnitude would otherwise enter h as a jump.
  const int64_t m = (int64_t)approxRootG((uint32_t)(((uint64_t)xx + yy + zz) / 3u)) - 4700;
  // A leaky high-pass on the magnitude: a step of 320 gives 310, then 300 and so on toward zero
  // while the magnitude stays constant.
  p->h = ((p->h + m - p->m_prev) * 31) >> 5;
  p->m_prev = m;
  const uint64_t h2 = (uint64_t)(p->h * p->h);
  bank->sh2 += h2;
  bank->sh4 += h2 * h2;

  // Projects the filtered sample on the main direction, with w in units of 1/32768 and in the
  // order (-y, x, z). Each product is shifted on its own because the sum of three full products
  // could exceed 32 bits.
  const int16_t q =
      (int16_t)(((p->w[0] * fy) >> 15) + ((p->w[1] * fx) >> 15) + ((p->w[2] * fz) >> 15));
  // d is the newest step of q and d1 the one before; the sum of their products shows whether
  // successive steps tend to go the same way.
  const int32_t d = q - p->q1, d1 = p->q1 - p->q2;
  bank->sq2 += (uint64_t)((int32_t)q * q);
  bank->sd2 += (uint64_t)((int64_t)d * d);
  bank->sdd += (int64_t)d * d1;

  // Counts upward crossings only, so the distance between two of them is a whole cycle. run is
  // kept across bank boundaries, so a cycle that spans two banks is measured in full.
  if (sign_of(q) > sign_of(p->q1)) {
    if (p->run >= 1) {
      // Periods are in sixteenths of a sample: 25 samples give 400. The cap of 4080 equals 255
      // samples and bounds the squares added below.
      const uint32_t period = p->run >= 256 ? 4080u : 16u * (uint32_t)p->run;
      bank->speriod += period;
      bank->speriod2 += period * period;
    }
    ++bank->crossings;
    p->run = 1;
  } else if (p->run >= 0) {
    ++p->run;
  }

  // A pressure value is used once, with the next accelerometer sample. If several arrive in
  // between, only the last one counts.
  if (p->pressure_pending) {
    p->pressure_pending = 0;
    ++bank->pressure_samples;
    // Stored as an offset from 100000 in steps of 16, so that it and its square stay small: 101600
    // becomes 100.
    const int16_t dp = (int16_t)((p->pressure - 100000) / 16);
    // The sums wrap as 32-bit words.
    bank->sp = (int32_t)((uint32_t)bank->sp + (uint32_t)(int32_t)dp);
    bank->sp2 = (int32_t)((uint32_t)bank->sp2 + (uint32_t)((int32_t)dp * dp));
  }

  // bank_count starts at 0, so this branch is taken on the last of SPRENN_BANK_SAMPLES samples.
  // The direction is updated before the next bank is cleared, so it still sees the oldest bank.
  if (p->bank_count > SPRENN_BANK_SAMPLES - 2) {
    p->bank_valid[p->bank] = 1;
    p->bank = (uint8_t)((p->bank + 1) % SPRENN_BANKS);
    Txalg_Sprenn_updateDirection(p);
    p->bank_count = 0;
  } else {
    ++p->bank_count;
  }
  // q2 must take the old q1 before q1 is overwritten; the next sample needs both for its two
  // steps.
  p->q2 = p->q1;
  p->q1 = q;
  p->q = q;
  p->write_index = (uint16_t)((p->write_index + 1) % SPRENN_RING);
}

void TxAlg_Sprenn_PushPressureData(sprenn_processor_t* p, int32_t pressure_pa) {
  p->pressure = pressure_pa;
  p->pressure_pending = 1;
}

static int64_t sat_q31(int64_t v) {
  if (v > INT32_MAX) return INT32_MAX;
  if (v < INT32_MIN) return INT32_MIN;
  return v;
}

static int64_t abs64(int64_t v) { return v < 0 ? -v : v; }

// Position of the highest set bit, and 0 for both 0 and 1.
static uint32_t bit_floor_log2(uint64_t v) {
  uint32_t n = 0;
  while (v > 1) {
    v >>= 1;
    ++n;
  }
  return n;
}

// Finds the direction in which the filtered signal has the most energy by power iteration on its
// 3x3 matrix of mean products. It writes the direction to w, which the next samples are projected
// on, and the energy along it to eigenvalue.
void Txalg_Sprenn_updateDirection(sprenn_processor_t* p) {
  uint32_t valid = 0;
  uint64_t syy = 0, sxx = 0, szz = 0;
  int64_t sxy = 0, szy = 0, szx = 0;
  for (int b = 0; b < SPRENN_BANKS; ++b) {
    if (!p->bank_valid[b]) continue;
    ++valid;
    syy += p->banks[b].syy;
    sxx += p->banks[b].sxx;
    szz += p->banks[b].szz;
    sxy += p->banks[b].sxy;
    szy += p->banks[b].szy;
    szx += p->banks[b].szx;
  }
  if (valid == 0) return;
  int64_t c[3][3];
  int64_t v[3];
  // With all banks filled, the sums are divided by 2048 through the shift, and the search
  // continues from the last direction, which is usually close already. Multiplying by 65536 takes
  // w from 15 to 31 fractional bits without shifting a negative value left.
  if (valid == SPRENN_BANKS) {
    c[0][0] = (int64_t)(syy >> 11);
    c[1][1] = (int64_t)(sxx >> 11);
    c[2][2] = (int64_t)(szz >> 11);
    c[0][1] = c[1][0] = sxy >> 11;
    c[0][2] = c[2][0] = szy >> 11;
    c[1][2] = c[2][1] = szx >> 11;
    for (int i = 0; i < 3; ++i) v[i] = (int64_t)p->w[i] * 65536;
  } else {
    // With fewer banks the divisor is the number of samples actually summed. The search then
    // starts from the matrix row with the largest absolute sum.
    const int64_t n = (int64_t)SPRENN_BANK_SAMPLES * valid;
    c[0][0] = (int64_t)(syy / (uint64_t)n);
    c[1][1] = (int64_t)(sxx / (uint64_t)n);
    c[2][2] = (int64_t)(szz / (uint64_t)n);
    c[0][1] = c[1][0] = sxy / n;
    c[0][2] = c[2][0] = szy / n;
    c[1][2] = c[2][1] = szx / n;
    int64_t row_sum[3];
    for (int r = 0; r < 3; ++r) row_sum[r] = abs64(c[r][0]) + abs64(c[r][1]) + abs64(c[r][2]);
    int row = 2;
    if (row_sum[0] > row_sum[1] && row_sum[0] > row_sum[2])
      row = 0;
    else if (row_sum[1] > row_sum[0] && row_sum[1] > row_sum[2])
      row = 1;
    uint64_t norm2 = 0;
    for (int i = 0; i < 3; ++i) norm2 += (uint64_t)(c[row][i] * c[row][i]);
    uint32_t norm = approxRootG(sat_u32(norm2));
    // Keeps the division below defined when the row is all zeros.
    if (norm < 1) norm = 1;
    const int64_t scale = (int64_t)(2147483648ll / norm);
    // A row with one nonzero element would scale to 2^31, one more than 32 signed bits hold, hence
    // the saturation.
    for (int i = 0; i < 3; ++i) v[i] = sat_q31(c[row][i] * scale);
  }
  int64_t n = 0;
  // Each round multiplies v by the matrix and scales the result back to unit length. Since v had
  // unit length, the length n found on the way approaches the largest eigenvalue.
  for (int round = 0; round < 5; ++round) {
    int64_t w[3];
    int64_t top = 0;
    for (int i = 0; i < 3; ++i) {
      w[i] = 0;
      for (int j = 0; j < 3; ++j) w[i] += (c[i][j] * v[j]) >> 31;
      if (abs64(w[i]) > top) top = abs64(w[i]);
    }
    // floor(log2(2 top) / 2 at one fractional bit) is floor(log2 top).
    const int32_t s0 = top > 0 ? (int32_t)bit_floor_log2((uint64_t)top) - 13 : 0;
    // Scales the largest component to below 2^14, so that the sum of three squares fits the 32-bit
    // root. For top = 100000 the shift is 3 and the component becomes 12500; the root is shifted
    // back by the same 3 bits.
    const uint32_t s = s0 > 0 ? (uint32_t)s0 : 0u;
    uint64_t sum = 0;
    for (int i = 0; i < 3; ++i) {
      const int64_t ws = w[i] >> s;
      sum += (uint64_t)(ws * ws);
    }
    n = (int64_t)approxRootG(sat_u32(sum)) << s;
    // Without any energy there is nothing to scale by. When the search started from w, that
    // direction is kept as it was.
    if (n < 1) break;
    const int64_t k = 2147483648ll / n;
    for (int i = 0; i < 3; ++i) {
      const int64_t mag = abs64(w[i]);
      // Checks by division before multiplying, so that the product cannot overflow 64 bits; k can
      // be 0 for a very large n, so the divisor is kept at 1 or more.
      const int64_t scaled = mag > INT64_MAX / (k > 0 ? k : 1) ? INT64_MAX : mag * k;
      const int64_t q31 = scaled > INT32_MAX ? INT32_MAX : scaled;
      v[i] = w[i] < 0 ? -q31 : q31;
    }
  }
  p->eigenvalue = (int32_t)sat_q31(n);
  // Back from 31 to 15 fractional bits: the largest value, 2147483647, becomes 32767 and fits 16
  // bits.
  for (int i = 0; i < 3; ++i) p->w[i] = (int16_t)(v[i] >> 16);
}

// Limits a feature to one byte: -5 becomes 0 and 300 becomes 255. The value is reduced to 16 bits
// first, so the limits apply to what remains after that.
static uint8_t feature_byte(int32_t v) {
  const int16_t t = (int16_t)v;
  return (uint8_t)(t < 0 ? 0 : t > 255 ? 255 : t);
}

// True at a single position of the write index, so it has to be tested after each sample: one
// sample later it is false again until the ring has gone round.
int Txalg_Sprenn_WindowReady(const sprenn_processor_t* p) {
  return p->read_index == (p->write_index + 1) % SPRENN_RING;
}

// Turns the bank sums into the feature bytes and the output record. It returns 0 and leaves the
// record alone if no window is ready or the magnitude did not vary. It does not move the read
// index; the caller does that with Txalg_Sprenn_FlushBuffer.
int Txalg_Sprenn_CalculateFeatures(sprenn_processor_t* p, uint32_t realtime_s,
                                   uint8_t record[SPRENN_RECORD_BYTES]) {
  if (!Txalg_Sprenn_WindowReady(p)) return 0;
  sprenn_bank_t s;
  memset(&s, 0, sizeof s);
  for (int b = 0; b < SPRENN_BANKS; ++b) {
    const sprenn_bank_t* k = &p->banks[b];
    s.syy += k->syy;
    s.sxx += k->sxx;
    s.szz += k->szz;
    s.sh2 += k->sh2;
    s.sr += k->sr;
    s.sh4 += k->sh4;
    s.steps = (uint16_t)(s.steps + k->steps);
    s.sq2 += k->sq2;
    s.sd2 += k->sd2;
    s.sdd += k->sdd;
    s.crossings = (uint16_t)(s.crossings + k->crossings);
    s.speriod += k->speriod;
    s.speriod2 += k->speriod2;
    s.pressure_samples = (uint16_t)(s.pressure_samples + k->pressure_samples);
    s.sp = (int32_t)((uint32_t)s.sp + (uint32_t)k->sp);
    s.sp2 = (int32_t)((uint32_t)s.sp2 + (uint32_t)k->sp2);
  }
  const uint64_t h2_8 = s.sh2 >> 8;
  // h2_8 is also the basis of the divisor for f[9].
  if (h2_8 == 0) return 0;

  uint32_t mean = 1, spread = 0;
  const uint32_t c = s.crossings;
  if (c > 1) {
    mean = s.speriod / (c - 1);
    // The spread is scaled by 256 so that spread / mean keeps some precision: a mean of 400 with a
    // deviation of 50 gives 12800 / 400 = 32.
    if (s.speriod2 != 0) spread = approxRootG((s.speriod2 - (s.speriod * s.speriod) / c) / c) << 8;
  }
  if (mean == 0) mean = 1;
  uint32_t pressure_spread = 0;
  const int32_t k = s.pressure_samples;
  if (k >= 2 && s.sp2 != 0) {
    // Mean square minus squared mean, in integers: offsets 10 and 14 give sp = 24 and sp2 = 296,
    // so (296 - 288) / 2 = 4 and a spread of 2.
    const int32_t var = (s.sp2 - (int32_t)(((int64_t)s.sp * s.sp) / k)) / k;
    pressure_spread = var > 0 ? approxRootG((uint32_t)var) : 0;
    if (pressure_spread > 255) pressure_spread = 255;
  }

  // Uses the same division by 2048 as the full matrix in the direction update, so that the
  // eigenvalue can be subtracted from it. What is left is the energy across the main direction.
  const uint64_t total = (s.syy >> 11) + (s.sxx >> 11) + (s.szz >> 11);
  const int64_t lambda = p->eigenvalue;
  const int64_t rest = (int64_t)total - lambda;
  // Measures how peaky the magnitude is. Since h2_8 is sh2 / 256, the ratio is 65536 * sh4 /
  // sh2^2: 2048 samples of equal size give about 32, and a few strong peaks give far more.
  const uint64_t h4_ratio = s.sh4 / (h2_8 * h2_8 != 0 ? h2_8 * h2_8 : 1);
  uint8_t f[SPRENN_FEATURES];
  // Differences of logarithms stand for ratios, here with 64 steps per doubling. Equal sums give
  // 275, which is cut to 255, and a ratio of one half gives 211.
  f[0] = feature_byte(log_fix((uint64_t)abs64(s.sdd >> 6), 6) - log_fix(s.sd2 >> 6, 6) + 275);
  f[1] = (uint8_t)(s.steps / 2 > 255 ? 255 : s.steps / 2);
  f[2] = feature_byte(log_fix(s.sh2 >> 6, 4) - 200);
  // 16 steps per doubling around 40: equal energy along and across the main direction gives 40,
  // eight times as much along it gives 88.
  f[3] = feature_byte(log_fix(lambda > 0 ? (uint64_t)lambda : 0, 4) -
                      log_fix(rest > 0 ? (uint64_t)rest : 0, 4) + 40);
  f[4] = feature_byte(log_fix(s.sq2 >> 6, 4) - log_fix(s.sh2 >> 6, 4) + 20);
  f[5] = feature_byte((int32_t)(spread / mean));
  f[6] = feature_byte((int32_t)mean - 85);
  f[7] = feature_byte(log_fix(s.sr >> 11, 6) - 275);
  // Asks for more than four pressure samples, although two are enough to compute a spread.
  f[8] = (uint8_t)(s.pressure_samples > 4 ? pressure_spread : 0);
  f[9] = feature_byte(log_fix(h4_ratio, 6) / 2 + 10);

  // Record layout: four bytes of time in the processor's byte order, one version byte, then the
  // features.
  memcpy(record, &realtime_s, sizeof realtime_s);
  record[4] = SPRENN_RECORD_VERSION;
  memcpy(record + 5, f, sizeof f);
  memcpy(p->features, f, sizeof f);
  const float one = 1.0f;
  uint32_t bits;
  // Copies the bit pattern of the float into a word, so that the shared state can be written as
  // plain 32-bit words.
  memcpy(&bits, &one, sizeof bits);
  s_last_activity[0] = 8;
  s_last_activity[1] = bits;
  return 1;
}

// Moves the window on by 1024 samples, which is how many more must arrive before the next one is
// ready. Call it once for each window that was handled.
void Txalg_Sprenn_FlushBuffer(sprenn_processor_t* p) {
  p->read_index = (uint16_t)((p->read_index + 1024) % SPRENN_RING);
}

// Gives the features of the last successful calculation; a refused window leaves them unchanged.
void Txalg_Sprenn_getLastFeatures(const sprenn_processor_t* p, uint8_t out[SPRENN_FEATURES]) {
  memcpy(out, p->features, SPRENN_FEATURES);
}

void Txalg_Sprenn_getLastActivity(uint32_t out[2]) {
  out[0] = s_last_activity[0];
  out[1] = s_last_activity[1];
}

// --- Run/walk classifier ------------------------------------------------------------

const sprenn_run_walk_config_t kSprennRunWalkClassifierConfiguration = {276, 325};
static sprenn_run_walk_t s_run_walk;

// All callers share this one instance. Its config pointer is null until the init function has run,
// so init must come before the first update.
sprenn_run_walk_t* txalg_SprennRunWalkClassifier(void) { return &s_run_walk; }

void txalg_SprennRunWalkClassifier_init(sprenn_run_walk_t* c, const sprenn_run_walk_config_t* cfg) {
  c->config = cfg;
  c->updates = 0;
  c->classification = 1;
}

void txalg_SprennRunWalkClassifier_updateClassification(sprenn_run_walk_t* c, uint8_t a,
                                                        uint8_t b) {
  // Added in 32 bits, as two bytes can reach 510. With limits of 276 and 325, a sum of 276 gives
  // class 1, 300 gives class 2 and 325 gives class 3.
  const uint32_t s = (uint32_t)a + b;
  if (s <= c->config->walk_limit)
    c->classification = 1;
  else if (s >= c->config->run_limit)
    c->classification = 3;
  else
    c->classification = 2;
  ++c->updates;
}

// The returned number of updates lets a caller tell a fresh classification from one it has already
// read.
uint32_t txalg_SprennRunWalkClassifier_getClassification(const sprenn_run_walk_t* c, uint8_t* out) {
  *out = c->classification;
  return c->updates;
}

void sprenn_run_walk_mode_signal(uint8_t classification, uint8_t* signal, uint8_t* value) {
  switch (classification) {
    case 3:
      *signal = 2;
      *value = 70;
      break;
    case 2:
      *signal = 2;
      *value = 35;
      break;
    // Class 1 and any unknown value end up here.
    default:
      *signal = 8;
      *value = 0;
      break;
  }
}

// --- Activity logistic regression ---------------------------------------------------

static const float kActivityWeights[ACTIVITY_LR_INPUTS] = {
    0.181410074f,   0.016793346f,  -0.0205932837f,  0.0413627215f,  -0.0327811912f, 0.0354538523f,
    0.00438185083f, 0.0122067239f, -0.00086953619f, 0.00671251863f, 0.00516781025f};
// With all inputs at zero this alone gives a probability of about 0.066.
static const float kActivityIntercept = -2.6466777f;

int txalg_activity_logistic_regression_init(activity_lr_t* o) {
  if (o == NULL) return ACTIVITY_LR_NULL;
  memset(o, 0, sizeof *o);
  o->initialised = 1;
  return ACTIVITY_LR_OK;
}

int txalg_activity_logistic_regression_process_1_sec(activity_lr_t* o,
                                                     const uint8_t features[ACTIVITY_LR_INPUTS]) {
  if (o == NULL || features == NULL) return ACTIVITY_LR_NULL;
  if (!o->initialised) return ACTIVITY_LR_NOT_INITIALISED;
  // The limit also protects the 16-bit sums: 255 seconds of 255 add up to 65025, just below 65535.
  if (o->seconds == UINT8_MAX) return ACTIVITY_LR_OK;  // a stalled minute keeps its sums
  for (int i = 0; i < ACTIVITY_LR_INPUTS; ++i) o->sums[i] = (uint16_t)(o->sums[i] + features[i]);
  ++o->seconds;
  return ACTIVITY_LR_OK;
}

// Closes a minute: the sums become means in the ring and start again from zero. A call without any
// second in between returns an error and stores nothing.
int txalg_activity_logistic_regression_process_60_sec(activity_lr_t* o) {
  if (o == NULL) return ACTIVITY_LR_NULL;
  if (!o->initialised) return ACTIVITY_LR_NOT_INITIALISED;
  if (o->seconds == 0) return ACTIVITY_LR_NO_SECOND;
  for (int i = 0; i < ACTIVITY_LR_INPUTS; ++i) {
    // Divides by the seconds actually received, so a minute with gaps is not pulled down: a sum of
    // 4500 over 45 seconds still gives 100.
    o->series[i][o->index] = (float)o->sums[i] / (float)o->seconds;
    o->sums[i] = 0;
  }
  o->seconds = 0;
  o->index = (uint8_t)((o->index + 1) % ACTIVITY_LR_MINUTES);
  if (o->valid < ACTIVITY_LR_MINUTES) ++o->valid;
  return ACTIVITY_LR_OK;
}

// Sorts a copy, because the ring must keep its order in time. n must be between 1 and
// ACTIVITY_LR_MINUTES. An even count averages the middle two: 1, 3, 5, 9 gives 4.
static float median_of(const float* v, uint32_t n) {
  float s[ACTIVITY_LR_MINUTES];
  memcpy(s, v, n * sizeof *v);
  for (uint32_t i = 1; i < n; ++i) {
    const float x = s[i];
    uint32_t j = i;
    for (; j > 0 && s[j - 1] > x; --j) s[j] = s[j - 1];
    s[j] = x;
  }
  return (n & 1u) ? s[n / 2] : 0.5f * (s[n / 2 - 1] + s[n / 2]);
}

int txalg_activity_logistic_regression_process_activity_probability(const activity_lr_t* o,
                                                                    float* out) {
  if (o == NULL || out == NULL) return ACTIVITY_LR_NULL;
  if (!o->initialised) return ACTIVITY_LR_NOT_INITIALISED;
  if (o->valid == 0) return ACTIVITY_LR_NO_MINUTE;
  // The median of each input over the stored minutes keeps a single odd minute from deciding the
  // result. The form 1 - 1 / (e^z + 1) also holds for a large z: if expf overflows to infinity the
  // result is 1, where e^z / (e^z + 1) would be NaN.
  float z = kActivityIntercept;
  // Until the ring is full the stored minutes are its first `valid` entries.
  for (int i = 0; i < ACTIVITY_LR_INPUTS; ++i)
    z += kActivityWeights[i] * median_of(o->series[i], o->valid);
  *out = 1.0f - 1.0f / (expf(z) + 1.0f);
  return ACTIVITY_LR_OK;
}

void txalg_activity_logistic_regression_inputs(uint8_t sleep_coefficient,
                                               const uint8_t features[SPRENN_FEATURES],
                                               uint8_t out[ACTIVITY_LR_INPUTS]) {
  // Must match the order of kActivityWeights, whose first weight belongs to the sleep coefficient:
  // input 1 is feature 2, input 2 is feature 5 and so on.
  static const uint8_t kOrder[ACTIVITY_LR_INPUTS - 1] = {2, 5, 1, 4, 3, 7, 6, 0, 9, 8};
  out[0] = sleep_coefficient;
  for (int i = 0; i < ACTIVITY_LR_INPUTS - 1; ++i) out[i + 1] = features[kOrder[i]];
}

// --- Generic logistic regression ----------------------------------------------------

void txalg_logistic_regression_decision_function(const float* features,
                                                 const logistic_model_t* model, float* out) {
  // Weights are stored class by class: with 10 features, feature 2 of class 1 is at index 12.
  for (uint32_t c = 0; c < model->classes; ++c) {
    float v = model->intercepts[c];
    for (uint32_t i = 0; i < model->features; ++i)
      v += model->weights[c * model->features + i] * features[i];
    out[c] = v;
  }
}

void txalg_softmax(float* values, uint32_t count) {
  if (count == 0) return;
  float top = values[0];
  for (uint32_t i = 1; i < count; ++i)
    if (values[i] > top) top = values[i];
  float sum = 0.0f;
  // With the maximum taken out no exponent is above 0, so expf cannot overflow, and the sum is at
  // least 1. Two values of 1000 give 1 + 1 and end as 0.5 each.
  for (uint32_t i = 0; i < count; ++i) sum += expf(values[i] - top);
  // exp(v - (max + log sum)), with the maximum taken out first so that
  // large values keep their precision.
  const float log_sum = logf(sum);
  for (uint32_t i = 0; i < count; ++i) values[i] = expf((values[i] - top) - log_sum);
}

void txalg_logistic_regression_probability(const float* features, const logistic_model_t* model,
                                           float* out) {
  txalg_logistic_regression_decision_function(features, model, out);
  // A single score is read as log odds; softmax over one value would give 1 whatever the score.
  if (model->classes == 1)
    out[0] = 1.0f / (1.0f + expf(-out[0]));
  else
    txalg_softmax(out, model->classes);
}

// --- LDA classifier -----------------------------------------------------------------

void lda_initialize_classifier(lda_model_t* m, uint8_t features, uint8_t classes, uint8_t shift,
                               const int16_t* projection, const int16_t* class_means,
                               const int16_t* feature_offsets, const int16_t* class_offsets) {
  // Only the pointers are stored, so the four arrays must stay in place as long as the model is
  // used.
  m->features = features;
  m->classes = classes > LDA_MAX_AXES + 1 ? LDA_MAX_AXES + 1 : classes;  // fixed score buffers
  // Shifting a 32-bit value by 32 or more is undefined.
  m->shift = shift > 31 ? 31 : shift;
  m->projection = projection;
  m->class_means = class_means;
  m->feature_offsets = feature_offsets;
  m->class_offsets = class_offsets;
}

void lda_decision_function(const lda_model_t* m, const int16_t* features, int16_t* out) {
  // One axis fewer than there are classes; this is also the row length of projection and
  // class_means.
  const uint32_t axes = m->classes > 1 ? (uint32_t)m->classes - 1 : 0;
  int32_t y[LDA_MAX_AXES] = {0};
  for (uint32_t k = 0; k < axes && k < LDA_MAX_AXES; ++k) {
    int32_t acc = 0;
    for (uint32_t i = 0; i < m->features; ++i) {
      // Widened first, since the difference of two 16-bit values can need 17 bits.
      const int32_t centred = (int32_t)features[i] - m->feature_offsets[i];
      // Each term is shifted before it is added, and the rounding is part of the result: with a
      // shift of 4, two products of 24 give 1 + 1 = 2, while their sum shifted once would give 3.
      acc += (centred * m->projection[i * axes + k]) >> m->shift;
    }
    y[k] = acc;
  }
  for (uint32_t c = 0; c < m->classes; ++c) {
    int32_t score = m->class_offsets[c];
    for (uint32_t k = 0; k < axes && k < LDA_MAX_AXES; ++k)
      score += (m->class_means[c * axes + k] * y[k]) >> m->shift;
    // The score is cut to 16 bits without saturation, so the model's tables have to be scaled to
    // stay within that range.
    out[c] = (int16_t)score;
  }
}

// Picks the class with the highest score. On a tie the lower index wins, because only a strictly
// higher score replaces the best.
uint8_t lda_classify(const lda_model_t* m, const int16_t* features) {
  int16_t scores[LDA_MAX_AXES + 1];
  lda_decision_function(m, features, scores);
  uint8_t best = 0;
  for (uint8_t c = 1; c < m->classes && c <= LDA_MAX_AXES; ++c)
    if (scores[c] > scores[best]) best = c;
  return best;
}
