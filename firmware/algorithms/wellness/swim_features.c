// Stroke features of a swim lap and the lap check.

#include "wellness/swim_features.h"

#include <string.h>

#include "wellness/activity.h"
#include "wellness/algo_math.h"
#include "wellness/steps.h"

// Sums motion and pressure into one-second groups held in a ring, adds closed groups to the open
// lap's totals and turns these into the lap's features when it ends. The lap tracker finds laps
// from stroke times and sends the start, end or discard to the extractor. Lap limits are often
// known only afterwards, so the ring lets whole seconds be added or taken back late. The lap check
// then rejects laps on their barometer features and classifies the stroke. Both state structs must
// be initialized before use.
void init_stroke_feature_extractor(stroke_features_t* x, int32_t baseline_pa) {
  memset(x, 0, sizeof *x);
  x->baseline = baseline_pa;
}

static void group_add(stroke_features_t* x, stroke_group_t* g, int sign) {
  x->n = (uint32_t)((int64_t)x->n + sign * (int64_t)g->imu_count);
  x->sf += sign * g->sf;
  x->se += sign * g->se;
  x->sf2 += sign * (int64_t)g->sf2;
  x->se2 += sign * (int64_t)g->se2;
  x->m = (uint32_t)((int64_t)x->m + sign * (int64_t)g->baro_count);
  x->sy2 += sign * (int64_t)g->sy2;
  x->low += sign * g->low;
  // Remembers whether this group is counted, so it is neither added twice nor subtracted without
  // having been added.
  g->in_totals = sign > 0;
}

static void clear_totals(stroke_features_t* x) {
  x->n = x->m = 0;
  x->sf = x->se = x->low = 0;
  x->sf2 = x->se2 = x->sy2 = 0;
  // The flags must fall with the sums, or a later lap end would subtract groups these totals never
  // held.
  for (int i = 0; i < STROKE_GROUPS; ++i) x->groups[i].in_totals = 0;
}

static int is_current(const stroke_features_t* x, uint32_t i) {
  return i == x->imu_index || i == x->baro_index;
}

// A new second: the group at `index` restarts (its part of the totals, if
// any, stays counted).
static void group_start(stroke_group_t* g, uint32_t time_ms) {
  memset(g, 0, sizeof *g);
  // Rounds down to the whole second (12340 gives 12000), so both sensors name a shared group
  // alike.
  g->start_ms = time_ms / 1000u * 1000u;
}

void feed_stroke_feature_imu_sample(stroke_features_t* x, uint32_t time_ms, int16_t accel_y,
                                    int16_t gyro_y) {
  stroke_group_t* g = &x->groups[x->imu_index];
  // A gap of several seconds still advances by one slot, so neighbouring slots need not hold
  // neighbouring seconds.
  if (!x->imu_started || time_ms >= g->start_ms + 1000u) {
    if (x->imu_started) {
      if (x->lap_open && !g->in_totals) group_add(x, g, 1);
      x->imu_index = (uint8_t)((x->imu_index + 1) % STROKE_GROUPS);
      g = &x->groups[x->imu_index];
    }
    // If the barometer already opened this slot, clearing it would lose its pressure sums.
    if (x->imu_index != x->baro_index || !x->baro_started) group_start(g, time_ms);
    x->imu_started = 1;
  }
  // The shift keeps the squares small: 800 becomes 50, which adds 2500 instead of 640000.
  const int32_t e = accel_y >> 4, f = gyro_y;
  ++g->imu_count;
  g->sf += f;
  g->sf2 += f * f;
  g->se += e;
  g->se2 += e * e;
}

void feed_stroke_feature_altimeter_sample(stroke_features_t* x, uint32_t time_ms,
                                          int32_t pressure_pa) {
  // Taking the first reading as its own predecessor starts the filter at 0 instead of with a jump
  // of the full air pressure.
  if (!x->primed) {
    x->x_prev = pressure_pa;
    x->primed = 1;
  }
  // High-pass filter: a step of 600 Pa gives 581, then 562 while the pressure holds, fading
  // towards 0.
  x->y = (int32_t)(((int64_t)(pressure_pa - x->x_prev) + x->y) * 31 >> 5);
  x->x_prev = pressure_pa;
  stroke_group_t* g = &x->groups[x->baro_index];
  if (!x->baro_started || time_ms >= g->start_ms + 1000u) {
    if (x->baro_started) {
      // A closed second sets an unset baseline (0) or lowers it; nothing here raises it.
      if (g->baro_count != 0 && (x->baseline == 0 || g->baro_min < x->baseline))
        x->baseline = g->baro_min;
      x->baro_index = (uint8_t)((x->baro_index + 1) % STROKE_GROUPS);
      g = &x->groups[x->baro_index];
    }
    const uint32_t start = time_ms / 1000u * 1000u;
    // A slot the IMU opened for the same second is shared; one from another second is cleared for
    // both sensors.
    if (x->baro_index != x->imu_index || g->start_ms != start) group_start(g, time_ms);
    x->baro_started = 1;
  }
  const int32_t threshold =
      x->baseline != 0 ? x->baseline + STROKE_LOW_MARGIN_PA : STROKE_DEFAULT_THRESHOLD_PA;
  g->sy2 += x->y * x->y;
  // A restarted group has a minimum of 0, so its first reading must be taken without comparing.
  if (g->baro_count == 0 || pressure_pa < g->baro_min) g->baro_min = pressure_pa;
  ++g->baro_count;
  if (pressure_pa < threshold) ++g->low;
}

static int16_t sat16(int64_t v) {
  return (int16_t)(v > INT16_MAX ? INT16_MAX : v < INT16_MIN ? INT16_MIN : v);
}

static int16_t root_of(int64_t v) {
  // Stops negative values before the unsigned cast, which would make them huge.
  if (v <= 0) return 0;
  return sat16(approxRoot(v > UINT32_MAX ? UINT32_MAX : (uint32_t)v));
}

int feed_stroke_feature_lap_event(stroke_features_t* x, uint32_t time_ms, int kind) {
  if (kind == STROKE_LAP_START && !x->lap_open) {
    x->lap_open = 1;
    x->lap_start_ms = time_ms;
    clear_totals(x);
    for (uint32_t i = 0; i < STROKE_GROUPS; ++i) {
      stroke_group_t* g = &x->groups[i];
      // The start is reported late, so closed seconds beginning after it are added now. Groups
      // still filling join when the IMU leaves them.
      if (!is_current(x, i) && g->start_ms > time_ms && (g->imu_count || g->baro_count))
        group_add(x, g, 1);
    }
    return 0;
  }
  if (kind == STROKE_LAP_END && x->lap_open) {
    x->lap_open = 0;
    for (uint32_t i = 0; i < STROKE_GROUPS; ++i) {
      stroke_group_t* g = &x->groups[i];
      // The end may lie in the past. For an end at 25000 ms the group of 24000 stays and that of
      // 25000 is taken back.
      if (g->in_totals && g->start_ms + 1000u > time_ms) group_add(x, g, -1);
    }
    int16_t* f = x->features;
    const int16_t f3 = f[2];
    memset(f, 0, sizeof x->features);
    f[2] = f3;
    if (x->n != 0) {
      const int64_t n = x->n;
      const int64_t mean_f = x->sf / n, mean_e = x->se / n;
      f[0] = sat16(mean_f);
      // Standard deviation as the root of mean square minus squared mean: equal numbers of +1000
      // and -1000 give about 1000.
      f[1] = root_of(x->sf2 / n - mean_f * mean_f);
      f[3] = root_of(x->se2 / n - mean_e * mean_e);
    }
    if (x->m != 0) {
      // Share of low readings in 256ths: 3 of 8 give 96.
      f[4] = sat16((int64_t)x->low * 256 / x->m);
      f[5] = root_of(x->sy2 / x->m);
    }
    x->available = 1;
    clear_totals(x);
    return 1;
  }
  if (kind == STROKE_LAP_DISCARD) {
    x->lap_open = 0;
    clear_totals(x);
  }
  return 0;
}

// Returns 1 once per finished lap; the features are copied out either way.
int get_stroke_features(stroke_features_t* x, int16_t out[STROKE_FEATURES]) {
  memcpy(out, x->features, sizeof x->features);
  const int was = x->available;
  x->available = 0;
  return was;
}

int swim_lap_barometer_valid(int16_t s, int16_t n) {
  // The more readings are low, the more pressure movement is required: s = 400 passes with n = 149
  // but not with 150.
  return s > 500 || (s >= 201 && n <= 9) || (s >= 301 && n <= 149);
}

// The stroke classifier: 4 features, 5 classes, shift 8.
static const int16_t kStrokeWeights[16] = {40,   -16, -18,  0,    6,   3,    -15, 29,
                                           -152, -6,  -270, -150, 152, -832, -2,  140};
static const int16_t kStrokeCoef[20] = {-1522, -255, 107,  0,    4767, -2716, -263,
                                        -3,    2581, 1643, 10,   3,    -3876, 1217,
                                        -3296, -19,  1689, 2585, 1575, -228};
// Same order as the classifier input: features 0, 1, 3 and 4.
static const int16_t kStrokeMean[4] = {-451, 2378, 315, 63};
static const int16_t kStrokeIntercept[5] = {-402, -4294, -1512, -4396, -2940};

int swim_check_lap(const int16_t f[STROKE_FEATURES], uint32_t duration_samples, uint8_t strokes,
                   uint16_t pool_cm, swim_lap_check_t* out) {
  memset(out, 0, sizeof *out);
  if (!swim_lap_barometer_valid(f[5], f[4])) return 0;
  if (f[1] == 0 && f[3] == 0) {
    out->stroke_type = SWIM_STROKE_UNKNOWN;
  } else {
    lda_model_t m;
    lda_initialize_classifier(&m, 4, 5, 8, kStrokeWeights, kStrokeCoef, kStrokeMean,
                              kStrokeIntercept);
    const int16_t in[4] = {f[0], f[1], f[3], f[4]};
    out->stroke_type = lda_classify(&m, in);
  }
  out->duration_s = (uint16_t)(duration_samples / 25u);
  out->strokes = strokes;
  // Rounds to the nearest second, while duration_s truncates: 740 samples give 30 here and 29
  // there.
  out->decimet_minutes = calculate_swim_mets((duration_samples + 12u) / 25u, strokes, pool_cm);
  return 1;
}

// --- Lap tracking -------------------------------------------------------------------

void swim_lap_tracker_init(swim_lap_tracker_t* t, stroke_features_t* extractor) {
  memset(t, 0, sizeof *t);
  t->extractor = extractor;
}

static uint32_t stroke_at(const swim_lap_tracker_t* t, uint32_t ago) {
  // head is the next slot to write, so ago = 0 is the newest stroke. The added ring lengths keep
  // the unsigned difference from wrapping.
  return t->time[(t->head + 2u * SWIM_STROKE_RING - 1u - ago) % SWIM_STROKE_RING];
}
static uint8_t flipped_at(const swim_lap_tracker_t* t, uint32_t ago) {
  return t->flipped[(t->head + 2u * SWIM_STROKE_RING - 1u - ago) % SWIM_STROKE_RING];
}

static void lap_event(swim_lap_tracker_t* t, uint32_t time, int kind) {
  // Tracker times count 25 Hz samples, 40 ms each; the extractor wants milliseconds.
  if (t->extractor != NULL) feed_stroke_feature_lap_event(t->extractor, time * 40u, kind);
}

// Ends the open lap at `end` with `strokes`; accepts or discards it.
static void close_lap(swim_lap_tracker_t* t, uint32_t end, uint32_t strokes) {
  const uint32_t duration = end > t->lap_start ? end - t->lap_start : 0;
  // Both limits are exclusive: 175 samples are discarded, 176 with 5 strokes are kept. An
  // unfetched lap is overwritten by the next kept one.
  if (duration > SWIM_MIN_LAP_SECONDS * SWIM_RATE && strokes > SWIM_MIN_LAP_STROKES) {
    lap_event(t, end, STROKE_LAP_END);
    t->available = 1;
    t->available_start = t->lap_start;
    t->available_duration = duration;
    t->available_strokes = strokes;
    t->last_lap_end = end;
    t->have_lap_end = 1;
  } else {
    lap_event(t, end, STROKE_LAP_DISCARD);
  }
  t->tracking = 0;
  t->lap_strokes = 0;
  t->count = 0;  // the stroke count restarts
}

static void breakout(swim_lap_tracker_t* t) {
  // From five strokes on, the last one is dropped and the lap ends at the stroke before it, also
  // when a tick found the pause.
  if (t->lap_strokes >= 5)
    close_lap(t, t->previous_stroke, t->lap_strokes - 1);
  else
    close_lap(t, t->last_stroke, t->lap_strokes);
}

void swim_lap_tracker_push_stroke(swim_lap_tracker_t* t, uint32_t time, int32_t heading_diff,
                                  uint8_t roll_turn, uint8_t flipped) {
  if (t->tracking) {
    // Must be taken before last_stroke is overwritten.
    const uint32_t interval = time - t->last_stroke;
    t->previous_stroke = t->last_stroke;
    t->last_stroke = time;
    ++t->lap_strokes;
    if (heading_diff >= SWIM_YAW_BREAKOUT || heading_diff <= -SWIM_YAW_BREAKOUT || roll_turn ||
        flipped || interval < SWIM_MIN_INTERVAL || interval > SWIM_MAX_INTERVAL)
      breakout(t);
    return;
  }
  // Strokes older than 230 samples leave the ring.
  while (t->count > 0 && time - stroke_at(t, t->count - 1u) > SWIM_STROKE_MAX_AGE) --t->count;
  t->time[t->head] = time;
  t->flipped[t->head] = flipped ? 1 : 0;
  t->head = (uint8_t)((t->head + 1) % SWIM_STROKE_RING);
  if (t->count < SWIM_STROKE_RING) ++t->count;
  if (t->count < 3) return;
  // The two intervals may differ by at most half the shorter: 35 and 52 pass, 35 and 53 do not.
  const uint32_t i2 = stroke_at(t, 0) - stroke_at(t, 1), i1 = stroke_at(t, 1) - stroke_at(t, 2);
  const uint32_t shorter = i1 < i2 ? i1 : i2, diff = i1 > i2 ? i1 - i2 : i2 - i1;
  if (i1 > SWIM_START_INTERVAL || i2 > SWIM_START_INTERVAL || diff > shorter / 2 ||
      flipped_at(t, 0) || flipped_at(t, 1) || flipped_at(t, 2))
    return;
  uint32_t start = stroke_at(t, 2);
  if (t->have_lap_end) {
    const uint32_t rollback =
        (uint32_t)(t->rollback_s > SWIM_MAX_ROLLBACK_S ? SWIM_MAX_ROLLBACK_S : t->rollback_s);
    // Without this test an early start would wrap below zero.
    if (start > rollback * SWIM_RATE) start -= rollback * SWIM_RATE;
    // Keeps laps from overlapping: after an end at 2000 the earliest start is 2001.
    if (start < t->last_lap_end + 1) start = t->last_lap_end + 1;
  }
  t->tracking = 1;
  t->lap_start = start;
  t->lap_strokes = 3;
  t->previous_stroke = stroke_at(t, 1);
  t->last_stroke = time;
  lap_event(t, start, STROKE_LAP_START);
}

void swim_lap_tracker_tick(swim_lap_tracker_t* t, uint32_t now) {
  // Closes a lap when strokes simply stop, since the interval test in push needs another stroke to
  // run.
  if (t->tracking && now - t->last_stroke > SWIM_MAX_INTERVAL) breakout(t);
}

void finalize_swim_lap_counter(swim_lap_tracker_t* t, uint32_t now) {
  // Ends at now and keeps every stroke, with no counting back.
  if (t->tracking) close_lap(t, now, t->lap_strokes);
}

int lap_counter_get_available_laps(swim_lap_tracker_t* t, uint32_t* start, uint32_t* duration,
                                   uint32_t* strokes) {
  // The outputs stay untouched when no lap is waiting.
  if (!t->available) return 0;
  t->available = 0;
  *start = t->available_start;
  *duration = t->available_duration;
  *strokes = t->available_strokes;
  return 1;
}
