// Swim statistics from the IMU orientation: strokes, laps and their
// barometer check, stroke type and METs.

#include "wellness/velmore.h"

#include <string.h>

// Clearing the whole engine first means a restart keeps no counts, angles or unwrap state from an
// earlier swim. expect_peak starts at 1 because the first valley opens a swing that has to end in
// a peak.
void initialize_swim_algorithms(swim_engine_t* e) {
  memset(e, 0, sizeof *e);
  Txalg_initializePeakDetector(&e->pitch_peaks, e->pitch_storage, SWIM_PITCH_WINDOW);
  init_stroke_feature_extractor(&e->features, 0);
  swim_lap_tracker_init(&e->laps, &e->features);
  e->expect_peak = 1;
}

// Takes the middle value so that one outlier cannot move the heading: 5, 900, 7 fails both tests
// and returns c, which is 7.
static int32_t median3(int32_t a, int32_t b, int32_t c) {
  if ((a <= b && b <= c) || (c <= b && b <= a)) return b;
  if ((b <= a && a <= c) || (c <= a && a <= b)) return a;
  return c;
}

// `next` is the slot to be written next, so ago 0 is the newest sample and ago SWIM_ANGLE_RING - 1
// the oldest. Adding twice the ring size keeps the unsigned sum from wrapping below zero.
static int32_t ring_at(const int32_t* ring, uint8_t next, uint32_t ago) {
  return ring[(next + 2u * SWIM_ANGLE_RING - 1u - ago) % SWIM_ANGLE_RING];
}

// A stroke is a full pitch swing, counted at its peak: the swing down into
// the valley and the swing up into the peak each exceed 45 degrees (the
// phase alternates, so both swings of a stroke are checked). Valleys only
// switch the expected phase. The stroke's time is the detector's centre.
static void on_stroke(swim_engine_t* e) {
  const uint32_t time = e->samples > SWIM_CENTRE_DELAY ? e->samples - SWIM_CENTRE_DELAY : 0;
  ++e->strokes;
  // The angles of the centre sample (30 back) and its neighbours.
  const int32_t h = median3(ring_at(e->heading, e->angle_index, SWIM_ANGLE_RING - 1),
                            ring_at(e->heading, e->angle_index, SWIM_ANGLE_RING - 2),
                            ring_at(e->heading, e->angle_index, SWIM_ANGLE_RING - 3));
  const int32_t roll = ring_at(e->roll, e->angle_index, SWIM_ANGLE_RING - 2);
  int32_t heading_diff = 0;
  uint8_t roll_turn = 0;
  // The first stroke has nothing to compare with, so it reports no heading change and no roll
  // turn.
  if (e->have_stroke) {
    heading_diff = h - e->stroke_heading;
    if (heading_diff < 0) heading_diff = -heading_diff;
    const int32_t dr = roll - e->stroke_roll;
    if (dr >= SWIM_ROLL_TURN) {
      ++e->roll_turns;
      e->last_positive_turn = time;
      roll_turn = 1;
    } else if (dr <= -(SWIM_ROLL_TURN - 1)) {
      --e->roll_turns;
      e->last_negative_turn = time;
      roll_turn = 1;
    }
  }
  // Kept for each stroke, so the next one is compared with its direct predecessor and not with the
  // start of the lap.
  e->stroke_heading = h;
  e->stroke_roll = roll;
  e->have_stroke = 1;
  swim_lap_tracker_push_stroke(&e->laps, time, heading_diff, roll_turn, 0);
}

// The angles must be in the ring before the peak detector runs, because on_stroke reads them back
// at the detector's centre. time_ms counts from the first sample of the session.
void push_swim_lap_counter_sample(swim_engine_t* e, uint32_t time_ms, const imu_sample_t* s) {
  ++e->samples;
  int16_t pitch;
  uint16_t heading, roll;
  swim_orientation_angles(s->quaternion, &pitch, &heading, &roll);
  e->heading[e->angle_index] = unwrap(&e->heading_unwrap, heading);
  // The sign is flipped, so a growing roll angle counts as a negative turn in on_stroke.
  e->roll[e->angle_index] = -unwrap(&e->roll_unwrap, roll);
  e->angle_index = (uint8_t)((e->angle_index + 1u) % SWIM_ANGLE_RING);
  feed_stroke_feature_imu_sample(&e->features, time_ms, s->accel[1], s->gyro[1]);

  txalg_peak_detector* d = &e->pitch_peaks;
  Txalg_pushPeakCounterSample(d, pitch);
  const int32_t c = Txalg_getCenterValue(d);
  const int peak = Txalg_isCurrentTargetPeak(d), valley = Txalg_isCurrentTargetValley(d);
  if (!e->have_extreme) {
    // The first valley opens the first swing.
    if (valley) {
      e->have_extreme = 1;
      e->last_valley = c;
    }
  } else if (e->expect_peak) {
    // Only a peak far enough above the lowest valley counts. Smaller ripples leave the phase as it
    // is.
    if (peak && c - e->last_valley > SWIM_MIN_SWING) {
      e->expect_peak = 0;
      e->last_peak = c;
      on_stroke(e);
    } else if (valley && c < e->last_valley) {
      e->last_valley = c;  // a deeper valley before the swing up
    }
  } else {
    if (valley && e->last_peak - c > SWIM_MIN_SWING) {
      e->expect_peak = 1;
      e->last_valley = c;
    } else if (peak && c > e->last_peak) {
      // A higher peak in the same swing raises the reference for the way down without counting a
      // second stroke.
      e->last_peak = c;
    }
  }
  // Runs on every sample, with or without a stroke, so the tracker's clock keeps moving while the
  // swimmer rests.
  swim_lap_tracker_tick(&e->laps, e->samples);
}

// --- Velmore object ---------------------------------------------------------------

uint16_t velmore_pool_cm(uint8_t pool_length, uint8_t yards) {
  // Multiplies before dividing to keep the tenths: 25 yards give 22850 / 10 = 2285 cm, 25 metres
  // give 2500.
  return pool_length == 0 ? (uint16_t)VELMORE_DEFAULT_POOL_CM
                          : (uint16_t)(yards ? pool_length * 914u / 10u : pool_length * 100u);
}

void txalg_velmore_initialize(velmore_t* v, uint8_t pool_length, uint8_t yards,
                              velmore_lap_stats_cb stats_cb, void* stats_user,
                              void (*found_cb)(void*), void* found_user) {
  memset(v, 0, sizeof *v);
  initialize_swim_algorithms(&v->engine);
  v->raw_length = pool_length != 0 ? pool_length : 25;
  v->yards = yards ? 1 : 0;
  v->pool_cm = velmore_pool_cm(pool_length, yards);
  v->lap_stats_cb = stats_cb;
  v->lap_stats_user = stats_user;
  v->lap_found_cb = found_cb;
  v->lap_found_user = found_user;
}

// Returns 1 only when a finished lap also passes swim_check_lap. A refused lap leaves the lap
// number, the total distance and the last statistics unchanged.
static int check_for_lap(velmore_t* v) {
  uint32_t start, duration, strokes;
  if (!lap_counter_get_available_laps(&v->engine.laps, &start, &duration, &strokes)) return 0;
  int16_t f[STROKE_FEATURES] = {0};
  get_stroke_features(&v->engine.features, f);
  swim_lap_check_t check;
  if (!swim_check_lap(f, duration, (uint8_t)(strokes > 255 ? 255 : strokes), v->pool_cm, &check))
    return 0;
  velmore_lap_stats_t* lap = &v->last;
  ++v->lap_number;
  v->total_cm += v->pool_cm;
  lap->lap_number = v->lap_number;
  // The lap start is in samples of 40 ms: start_ms 1000 and start 250 give 11000 / 1000 = 11 s on
  // the caller's clock.
  lap->start_s = (v->start_ms + start * 40u) / 1000u;
  lap->duration_s = check.duration_s;
  lap->strokes = check.strokes;
  lap->stroke_type =
      check.stroke_type == SWIM_STROKE_UNKNOWN ? 0 : (uint8_t)(check.stroke_type + 1);
  lap->decimet_minutes = check.decimet_minutes;
  lap->lap_distance = (uint16_t)(v->pool_cm / 100u);
  // The total is summed in centimetres and cut to metres only here, so two laps of 2285 cm give 45
  // m and not 2 * 22.
  lap->total_distance = v->total_cm / 100u;
  // Millimetres a second: 2500 cm in 25 s give 1000.
  lap->speed = check.duration_s == 0 ? 0 : (uint32_t)v->pool_cm * 10u / check.duration_s;
  // Both callbacks run after the lap is filled in. The pointer they can reach is to v->last, which
  // the next lap overwrites.
  if (v->lap_found_cb != NULL) v->lap_found_cb(v->lap_found_user);
  if (v->lap_stats_cb != NULL) v->lap_stats_cb(v->lap_stats_user, lap);
  return 1;
}

int txalg_velmore_handle_imu_sample(velmore_t* v, uint32_t time_ms, const imu_sample_t* s) {
  if (v->paused) return 0;
  if (!v->started) {
    v->started = 1;
    v->start_ms = time_ms;
  }
  ++v->sample_counter;
  push_swim_lap_counter_sample(&v->engine, time_ms - v->start_ms, s);
  return check_for_lap(v);
}

// Readings before the first IMU sample are dropped because start_ms is not set yet; earlier times
// would wrap the unsigned difference.
void txalg_velmore_handle_altim_sample(velmore_t* v, uint32_t time_ms, int32_t pressure_pa) {
  if (v->paused || !v->started || time_ms < v->start_ms) return;
  feed_stroke_feature_altimeter_sample(&v->engine.features, time_ms - v->start_ms, pressure_pa);
}

void txalg_velmore_pause(velmore_t* v, uint32_t time_ms) {
  if (v->paused) return;
  if (v->started) {
    const uint32_t now = (time_ms - v->start_ms) / 40u;
    // The lap ends at the later of the pause time and the samples already fed, so it cannot end
    // before its own data.
    finalize_swim_lap_counter(&v->engine.laps, now > v->engine.samples ? now : v->engine.samples);
    check_for_lap(v);
  }
  v->paused = 1;
}

// Only lifts the gate: the time origin, lap number and total distance carry on.
void txalg_velmore_resume(velmore_t* v) { v->paused = 0; }

const velmore_lap_stats_t* txalg_velmore_get_swim_lap_stats(const velmore_t* v) { return &v->last; }
