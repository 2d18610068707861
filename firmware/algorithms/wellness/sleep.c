// Sleep metrics, the sleep scorer, the detection window and the autosleep
// classifier.

#include "wellness/sleep.h"

#include <stddef.h>
#include <string.h>

// --- Motion extremes and level ------------------------------------------------------

void txalg_autoSleep_Reset(autosleep_extremes_t* e) {
  for (int a = 0; a < 3; ++a) {
    // The limits start crossed, so a first sample strictly between them sets both. If no sample
    // arrives, max stays below min, which marks the axis as empty.
    e->max[a] = -24000;
    e->min[a] = 24000;
  }
  // A new epoch starts from the present wrist state, not from the previous epoch's result.
  e->epoch_on_wrist = e->on_wrist;
}

void txalg_autoSleep_Init(autosleep_extremes_t* e, uint8_t on_wrist) {
  // Must be set before the reset, which copies it into the epoch flag.
  e->on_wrist = on_wrist ? 1 : 0;
  txalg_autoSleep_Reset(e);
}

void txalg_autoSleep_ProcessSample(autosleep_extremes_t* e, int16_t x, int16_t y, int16_t z) {
  const int16_t v[3] = {x, y, z};
  for (int a = 0; a < 3; ++a) {
    // Two separate tests, not an else, because the first sample of an epoch has to move both
    // extremes.
    if (v[a] > e->max[a]) e->max[a] = v[a];
    if (v[a] < e->min[a]) e->min[a] = v[a];
  }
}

void txalg_autoSleep_NotifyOnWrist(autosleep_extremes_t* e, uint8_t on_wrist) {
  e->on_wrist = on_wrist ? 1 : 0;
  // The epoch flag is only raised here: a device worn and then removed within an epoch still
  // counts as worn until the next reset.
  if (e->on_wrist) e->epoch_on_wrist = 1;
}

// Exclusive upper limits of the motion levels, in ascending order. The search stops before the
// last entry, so that one is never compared.
static const uint32_t kLevelLimits[SLEEP_LEVELS] = {1080,  1320,  1560,  1800,      2440,  3240,
                                                    4040,  6040,  8040,  16040,     24040, 32040,
                                                    40040, 48040, 64040, UINT32_MAX};

// The level is the number of limits the sum has reached: 1079 gives 0, 1080 gives 1, and 2000
// passes four limits and gives 4.
uint8_t txalg_autoSleep_LevelOfMotionSum(uint32_t sum) {
  uint8_t level = 0;
  while (level < SLEEP_LEVELS - 1 && sum >= kLevelLimits[level]) ++level;
  return level;
}

// Adds the three peak-to-peak ranges and packs the level above the wrist bit. Ranges 500, 600 and
// 100 sum to 1200, level 1, so a worn epoch returns 3. An axis without samples adds nothing.
uint8_t txalg_autoSleep_GetSleepMetricObject(const autosleep_extremes_t* e) {
  uint32_t sum = 0;
  for (int a = 0; a < 3; ++a)
    if (e->max[a] >= e->min[a]) sum += (uint32_t)(e->max[a] - e->min[a]);
  return (uint8_t)(txalg_autoSleep_LevelOfMotionSum(sum) << 1 | (e->epoch_on_wrist & 1u));
}

// --- Sleep scorer -------------------------------------------------------------------

static const uint32_t kScorerWeights[SLEEP_SCORER_MINUTES] = {10, 15, 85, 31, 28, 15, 10};

void txalg_sleep_scorer_initializeSleepScorer(sleep_scorer_t* s) {
  memset(s, 0, sizeof *s);
  // The weights sum to 194, so this seed scores 194 * 1630 = 316220, in the middle wake band,
  // until real minutes replace it.
  for (int i = 0; i < SLEEP_SCORER_MINUTES; ++i) s->activity[i] = 1630;
  // Middle band 2 plus 4 for a turn; reported until the first 60 s event.
  s->wake_magnitude = 6;
}

// Division by 1024 rounded half up in magnitude.
static int32_t div1024_round(int32_t v) {
  // Working on the magnitude keeps rounding symmetric: 512 gives 1 and -512 gives -1.
  const int32_t m = ((v < 0 ? -v : v) + 512) / 1024;
  return v < 0 ? -m : m;
}

void txalg_sleep_scorer_runSleepScorer(sleep_scorer_t* s, int16_t x, int16_t y, int16_t z) {
  // Holding freezes the filter history, orientation and activity together.
  if (s->hold_input) return;
  const int16_t a = (int16_t)(x / 8);
  // Each sample overwrites these, so the minute event compares the last orientation of one minute
  // with that of the minute before.
  s->orientation[0] = (uint8_t)(int8_t)(x / 234);
  s->orientation[1] = (uint8_t)(int8_t)(y / 234);
  s->orientation[2] = (uint8_t)(int8_t)(z / 234);
  s->input = a;
  // Second-order recursive filter on x alone. A constant input cancels in a - in2, so steady tilt
  // adds nothing while changes pass. From zero history, a = 1000 gives 140000 / 1024, rounded to
  // 137.
  int32_t out = div1024_round(140 * (a - s->in2) + 1266 * s->out1 - 744 * s->out2);
  if (out > INT16_MAX) out = INT16_MAX;
  if (out < INT16_MIN) out = INT16_MIN;
  // Older values must be shifted before the newer ones are overwritten. The clamped output is what
  // feeds back.
  s->in2 = s->in1;
  s->in1 = a;
  s->out2 = s->out1;
  s->out1 = (int16_t)out;
  int32_t mag = out < 0 ? -out : out;
  // A sample therefore adds either 0 or 5 to 15 to the current minute, whose total saturates
  // instead of wrapping.
  if (mag > 15) mag = 15;
  if (mag < 5) mag = 0;
  const uint32_t sum = (uint32_t)s->activity[SLEEP_SCORER_MINUTES - 1] + (uint32_t)mag;
  s->activity[SLEEP_SCORER_MINUTES - 1] = (uint16_t)(sum > UINT16_MAX ? UINT16_MAX : sum);
}

void txalg_sleep_scorer_runSleepScorer60sEvent(sleep_scorer_t* s) {
  uint32_t score = 0;
  for (int i = 0; i < SLEEP_SCORER_MINUTES; ++i) score += kScorerWeights[i] * s->activity[i];
  // Scores below 300000 give 1, up to 799999 give 2, and above that 3.
  uint8_t wake = score < 300000u ? 1 : score <= 799999u ? 2 : 3;
  uint32_t turn = 0;
  for (int a = 0; a < 3; ++a) {
    const int32_t d = (int8_t)s->orientation[a] - (int8_t)s->prev_orientation[a];
    turn += (uint32_t)(d < 0 ? -d : d);
  }
  // Orientation changes totalling 10 or more steps over the three axes add 4, so the result is 1
  // to 3 or 5 to 7 and fits the three bits the log gives it.
  if ((turn & ~1u) >= 10u) wake = (uint8_t)(wake + 4);
  s->wake_magnitude = wake;
  // Ages the minutes by one place, then opens an empty current minute at the end.
  memmove(s->activity, s->activity + 1, (SLEEP_SCORER_MINUTES - 1) * sizeof s->activity[0]);
  s->activity[SLEEP_SCORER_MINUTES - 1] = 0;
  memcpy(s->prev_orientation, s->orientation, sizeof s->orientation);
}

uint8_t txalg_sleep_scorer_GetWakeMagnitude(const sleep_scorer_t* s) { return s->wake_magnitude; }

// --- Detection window ---------------------------------------------------------------

static int entry_not_quiet(uint8_t e) { return !((e & 15u) <= 2 && (e & 16u)); }
// An epoch off the wrist is neither quiet nor high, so it works against quiet without supporting
// active.
static int entry_high(uint8_t e) { return (e & 15u) >= 3 && (e & 16u); }

void Txalg_SleepDetection_Init(sleep_detection_t* w) {
  memset(w, 0, sizeof *w);
  // Zeroed entries read as off the wrist and so count as not quiet. The count must start full to
  // match them, or removing old entries would take it below zero.
  w->not_quiet = SLEEP_WINDOW;
}

void Txalg_SleepDetection_UpdateBuffer(sleep_detection_t* w, uint8_t metric) {
  // Moves the wrist bit from bit 0 to bit 4 and the level to the low four bits: metric 3 becomes
  // 17.
  const uint8_t entry = (uint8_t)(((metric >> 1) & 15u) | ((metric & 1u) << 4));
  const uint8_t old = w->entries[w->index];
  // Running counts: the entry being overwritten leaves and the new one enters, so the window is
  // never rescanned.
  w->not_quiet = (uint8_t)(w->not_quiet - entry_not_quiet(old) + entry_not_quiet(entry));
  w->high = (uint8_t)(w->high - entry_high(old) + entry_high(entry));
  w->entries[w->index] = entry;
  w->index = (uint8_t)((w->index + 1) % SLEEP_WINDOW);
  w->quiet = w->not_quiet < 37;
  w->active = w->high > 84;
}

// --- Autosleep classifier -----------------------------------------------------------

void autosleep_classifier_init(autosleep_classifier_t* c) {
  memset(c, 0, sizeof *c);
  memset(c->predictions, 2, sizeof c->predictions);
  // These counts describe the zeroed level ring: 20 and 80 zero levels, and 10 low pairs. The
  // updates subtract departing entries, so seeds and ring must agree.
  c->c[0] = 20;
  c->c[1] = 80;
  c->c[7] = 10;
  c->state = SLEEP_OFF_WRIST;
}

// Nodes {feature, threshold, next if <=, next if >}; 40 asleep, 41 awake.
static const uint8_t kTree[40][4] = {
    {2, 36, 1, 17},  {3, 13, 40, 2},  {2, 27, 3, 6},   {2, 26, 41, 4},  {1, 9, 41, 5},
    {0, 2, 41, 40},  {3, 27, 7, 15},  {3, 15, 8, 9},   {4, 5, 41, 40},  {2, 34, 41, 10},
    {3, 26, 11, 14}, {0, 10, 12, 41}, {1, 5, 40, 13},  {3, 24, 41, 40}, {4, 12, 40, 41},
    {4, 16, 40, 16}, {0, 11, 41, 40}, {2, 38, 18, 26}, {1, 6, 19, 23},  {4, 11, 20, 22},
    {3, 22, 40, 21}, {3, 24, 41, 40}, {4, 12, 41, 40}, {3, 26, 24, 40}, {3, 16, 40, 25},
    {1, 9, 41, 40},  {0, 4, 41, 27},  {2, 42, 28, 40}, {3, 26, 29, 38}, {3, 18, 40, 30},
    {4, 5, 31, 34},  {1, 5, 32, 41},  {3, 20, 33, 40}, {2, 41, 41, 40}, {0, 9, 35, 36},
    {0, 5, 41, 40},  {2, 40, 37, 40}, {3, 20, 40, 41}, {4, 15, 40, 39}, {1, 3, 40, 41},
};

// Returns 1 for asleep, 0 for awake and 3 for a null pointer. With features 20, 0, 80, 0, 0 the
// path is node 0, 17, 26, 27, then leaf 40, so 1.
uint8_t autosleep_predict(const uint8_t* features) {
  if (features == NULL) return 3;
  uint8_t node = 0;
  // A path visits each node at most once: 40 steps always reach a leaf.
  for (int steps = 0; steps < 40 && node < 40; ++steps) {
    const uint8_t* n = kTree[node];
    node = features[n[0]] <= n[1] ? n[2] : n[3];
  }
  return node == 40 ? 1 : 0;
}

// j = 1 is the newest stored level, since the index points at the next slot to write. Adding the
// ring size keeps the subtraction from going negative.
static uint8_t level_ago(const autosleep_classifier_t* c, uint32_t j) {
  return c->levels[(c->level_index + SLEEP_LEVEL_RING - j) % SLEEP_LEVEL_RING];
}

uint8_t autosleep_classifier_run(autosleep_classifier_t* c, uint8_t level, uint8_t on_wrist) {
  const uint8_t v = level, prev = level_ago(c, 1);
  uint8_t* k = c->c;
  // The windows slide before the new level is stored, so the level 20 back is the one leaving a
  // 20-epoch window. Storing first would shift all these lookups by one.
  k[0] = (uint8_t)(k[0] - (level_ago(c, 20) == 0) + (v == 0));
  k[1] = (uint8_t)(k[1] - (level_ago(c, 80) == 0) + (v == 0));
  k[2] = (uint8_t)(k[2] - (level_ago(c, 20) >= 2) + (v >= 2));
  k[3] = (uint8_t)(k[3] - (level_ago(c, 80) >= 2) + (v >= 2));
  const int high_pair = prev >= 3 && v >= 3;
  // Counts neighbouring epochs that are both high. The pair 81 and 80 back leaves as the newest
  // pair enters, which keeps 80 pairs; the next two counters keep 14 and 20.
  k[4] = (uint8_t)(k[4] - (level_ago(c, 81) >= 3 && level_ago(c, 80) >= 3) + high_pair);
  k[5] = (uint8_t)(k[5] - (level_ago(c, 15) >= 3 && level_ago(c, 14) >= 3) + high_pair);
  k[6] = (uint8_t)(k[6] - (level_ago(c, 21) >= 3 && level_ago(c, 20) >= 3) + high_pair);
  k[7] = (uint8_t)(k[7] - (level_ago(c, 11) <= 2 && level_ago(c, 10) <= 2) + (prev <= 2 && v <= 2));
  const uint8_t w = on_wrist ? 1 : 0;
  k[8] = (uint8_t)(k[8] - c->wrist[c->wrist_index] + w);
  c->levels[c->level_index] = v;
  c->level_index = (uint8_t)((c->level_index + 1) % SLEEP_LEVEL_RING);
  c->wrist[c->wrist_index] = w;
  c->wrist_index = (uint8_t)((c->wrist_index + 1) % SLEEP_WRIST_RING);

  // The tree's feature order differs from the counter order: k[2] comes before k[1]. Changing it
  // would send values to the wrong thresholds.
  const uint8_t features[5] = {k[0], k[2], k[1], k[3], k[4]};
  const uint8_t prediction = autosleep_predict(features);
  const uint8_t old = c->predictions[c->prediction_index];
  // Tracks how many asleep predictions the ring holds, without rescanning it.
  c->n1 = (uint8_t)(c->n1 - (old == 1) + (prediction == 1));
  c->predictions[c->prediction_index] = prediction;
  c->prediction_index = (uint8_t)((c->prediction_index + 1) % SLEEP_PREDICTIONS);

  // The first matching rule wins, so too few worn epochs override any motion. k[7] above 9 means
  // all 10 recent pairs were low. With 10 to 30 asleep votes no rule applies and the previous
  // state stands, which prevents flicker.
  if (prediction > 1)
    c->state = SLEEP_ERROR;
  else if (k[8] < 11)
    c->state = SLEEP_OFF_WRIST;
  else if (k[7] > 9)
    c->state = SLEEP_ASLEEP;
  else if (k[5] > 12 || k[6] > 17)
    c->state = SLEEP_AWAKE;
  else if (c->n1 > 30)
    c->state = SLEEP_ASLEEP;
  else if (c->n1 < 10)
    c->state = SLEEP_AWAKE;
  return c->state;
}

// --- Sleep metrics ------------------------------------------------------------------

void txalg_sleepMetrics_Reset(sleep_metrics_t* m, uint8_t on_wrist) {
  // Clearing comes first because the calls below plant non-zero seeds. Logging ends up off, so
  // samples are ignored until it is activated.
  memset(m, 0, sizeof *m);
  txalg_autoSleep_Init(&m->extremes, on_wrist);
  txalg_sleep_scorer_initializeSleepScorer(&m->scorer);
  Txalg_SleepDetection_Init(&m->detection);
  autosleep_classifier_init(&m->classifier);
}

void txalg_sleepMetrics_ActivateLogging(sleep_metrics_t* m, uint32_t realtime_s) {
  // A repeated call leaves a running log and its start time untouched.
  if (m->logging) return;
  m->logging = 1;
  m->header = realtime_s;
  m->epoch = 0;
  memset(m->log, 0, sizeof m->log);
  // Restarts the motion extremes only; the scorer, detection window and classifier keep their
  // history.
  txalg_autoSleep_Reset(&m->extremes);
}

int txalg_sleepMetrics_LoggingActive(const sleep_metrics_t* m) { return m->logging; }

void txalg_sleepMetrics_ProcessSample(sleep_metrics_t* m, int16_t x, int16_t y, int16_t z) {
  if (!m->logging) return;
  txalg_autoSleep_ProcessSample(&m->extremes, x, y, z);
  txalg_sleep_scorer_runSleepScorer(&m->scorer, x, y, z);
}

uint8_t txalg_sleepMetrics_30sEvent(sleep_metrics_t* m) {
  // Must be read before the extremes are reset further down.
  const uint8_t metric = txalg_autoSleep_GetSleepMetricObject(&m->extremes);
  // Once the epoch count reaches the log size this wraps to slot 0, so a full buffer has to be
  // fetched before the next event.
  const uint32_t slot = m->epoch % SLEEP_LOG_EPOCHS;
  m->log[slot] = (uint8_t)(metric & 31u);
  Txalg_SleepDetection_UpdateBuffer(&m->detection, metric);
  autosleep_classifier_run(&m->classifier, (uint8_t)(metric >> 1), metric & 1u);
  txalg_autoSleep_Reset(&m->extremes);
  // Odd epochs close a minute, so only every second entry carries a wake magnitude in bits 5 to 7.
  // Metric 3 with magnitude 6 is stored as 3 + 192 = 195.
  if (m->epoch & 1u) {
    txalg_sleep_scorer_runSleepScorer60sEvent(&m->scorer);
    m->log[slot] = (uint8_t)(m->log[slot] | (m->scorer.wake_magnitude & 7u) << 5);
  }
  // Stops at the log size, which is the value the full check looks for.
  if (m->epoch < SLEEP_LOG_EPOCHS) ++m->epoch;
  return metric;
}

int txalg_sleepMetrics_BufferFull(const sleep_metrics_t* m) { return m->epoch == SLEEP_LOG_EPOCHS; }

void txalg_sleepMetrics_GetBuffer(sleep_metrics_t* m, uint8_t out[SLEEP_RECORD_BYTES],
                                  uint32_t realtime_s) {
  // The record is the log's start time in native byte order, then the epoch bytes. Slots not yet
  // filled are zero. The log restarts with the given time as its new header, and logging stays on
  // if it was on.
  memcpy(out, &m->header, sizeof m->header);
  memcpy(out + 4, m->log, sizeof m->log);
  memset(m->log, 0, sizeof m->log);
  m->epoch = 0;
  m->header = realtime_s;
}
