/*
 * Keeps the statistics of one exercise and turns them into laps, intervals, goals and fixed-size
 * records. The caller passes running totals to the update functions; each adds the growth since
 * the last snapshot to the session and, when laps or intervals are tracked, to lap_stats, and then
 * checks the limits that apply to it. Crossing a limit leads to a mark function, which emits a
 * record, events and a notification and clears lap_stats. exercise_start must come first, because
 * it clears the session and sets the snapshot that later totals are measured against.
 */
#include "wellness_records/exercise_session.h"

#include <string.h>

#include "wellness/algo.h"

// The failure message shows the condition exactly as typed, because #e does not expand macros in
// its argument.
#define EXERCISE_ASSERT(e) ((e) ? (void)0 : __xrb_assert_func(__FILE__, __LINE__, #e))

// Library events and app notifications raised here.
enum {
  kEventStart = ALGO_EVENT_EXERCISE_START,
  kEventTime = ALGO_EVENT_EXERCISE_TIME,
  kEventLapUpdate = ALGO_EVENT_EXERCISE_LAP_UPDATE,
  kEventLapStats = ALGO_EVENT_EXERCISE_LAP_STATS,
  kEventInterval = ALGO_EVENT_EXERCISE_INTERVAL,
  kEventLap = ALGO_EVENT_EXERCISE_LAP,
  kEventGoal = ALGO_EVENT_EXERCISE_GOAL,
  kEventStarted = ALGO_EVENT_EXERCISE_STARTED,
  // Notifications have a number space of their own: 11 and 12 also occur among the event ids, so
  // event and notify must not be swapped.
  kNotifyInterval = 10,
  kNotifyLap = 11,
  kNotifyGoal = 12,
};

static void event(exercise_session_t* s, uint32_t id) {
  if (s->hooks.event != NULL) s->hooks.event(s->hooks.cb_ctx, id);
}

static void notify(exercise_session_t* s, uint32_t id) {
  if (s->hooks.notify_app != NULL) s->hooks.notify_app(s->hooks.cb_ctx, id);
}

// Kinds whose lap or goal amount is compared with millimetres.
static int is_distance_kind(uint8_t kind) { return (kind >= 1 && kind <= 4) || kind == 7; }

// memcpy because the payload offsets are often odd, as with r + 9 below, where a direct 16-bit
// store could be misaligned. Bytes go out in the machine's own order.
static void put16(uint8_t* p, uint16_t v) { memcpy(p, &v, sizeof v); }
static void put32(uint8_t* p, uint32_t v) { memcpy(p, &v, sizeof v); }

// Adds total - snapshot to the field; a counter that restarted adds its
// whole total.
static uint32_t increment_u32(uint32_t snapshot, uint32_t total) {
  // With a snapshot of 900, a total of 950 adds 50, while a total of 40 counts as a restart and
  // adds 40.
  return total >= snapshot ? total - snapshot : total;
}
static int32_t increment_i32(int32_t snapshot, int32_t total) {
  return total >= snapshot ? total - snapshot : total;
}

// Builds the 12-byte header and appends the payload. Nothing is sent when the settings turn
// records off or no publish hook is set, but callers still raise their events.
static void record(exercise_session_t* s, uint8_t kind, const uint8_t* payload, size_t length) {
  if (s->settings.tail[2] != 0 || s->hooks.publish == NULL) return;
  // Zeroed first, since every record is sent at full size and a short payload leaves the rest
  // unused.
  uint8_t r[EXERCISE_RECORD_BYTES] = {0};
  const uint64_t now = s->hooks.realtime_ms != NULL ? s->hooks.realtime_ms(s->hooks.cb_ctx) : 0;
  put32(r, (uint32_t)(now / 1000));
  put32(r + 4, EXERCISE_RECORD_CONSTANT);
  r[8] = kind;
  put16(r + 9, s->settings.exercise_id);
  r[11] = s->session_id;
  // 41 - 12 leaves 29 bytes, which the interval record fills completely, so that payload has no
  // room to grow.
  EXERCISE_ASSERT(length <= EXERCISE_RECORD_BYTES - 12);
  if (length > 0) memcpy(r + 12, payload, length);
  s->hooks.publish(s->hooks.cb_ctx, EXERCISE_RECORD_SITE_TYPE, r, sizeof r);
}

static uint8_t distance_units(const exercise_session_t* s) {
  // Pool swimming takes its unit from bit 8 of the swim settings; other exercises use the general
  // setting.
  if (s->settings.exercise_id == EXERCISE_POOL_SWIM) return (s->swim_settings >> 8) & 1u;
  return s->settings.distance_units;
}

uint8_t exercise_stats_bpm_avg(const exercise_stats_t* stats) {
  return stats->bpm_count == 0 ? 0 : (uint8_t)(stats->bpm_sum / stats->bpm_count);
}

// Average speed in mm/s, or 0 without time or forward distance. The product needs 64 bits:
// 5,000,000 mm times 1000 does not fit in 32.
uint32_t exercise_stats_velocity_avg(const exercise_stats_t* stats) {
  if (stats->time_ms == 0 || stats->distance_mm <= 0) return 0;
  return (uint32_t)((uint64_t)stats->distance_mm * 1000 / stats->time_ms);
}

// Time per unit of distance over the whole session, split into minutes and seconds. Without
// distance, or below 1 mm/s, it gives 0:00, which also keeps the divisions from dividing by zero.
void exercise_pace(const exercise_session_t* s, uint16_t* minutes, uint16_t* seconds) {
  const exercise_stats_t* st = &s->stats;
  const uint32_t velocity = exercise_stats_velocity_avg(st);
  uint64_t total_s = 0;
  if (st->distance_mm > 0 && velocity >= 1) {
    const int swim = s->settings.exercise_id == EXERCISE_POOL_SWIM;
    if (distance_units(s) != 0) {
      // Milliseconds times 1000 over millimetres is seconds per kilometre: 1,500,000 ms for
      // 5,000,000 mm gives 300, or 5:00. For swimming the tenth of that is the time per 100 m.
      total_s = (uint64_t)st->time_ms * 1000 / (uint64_t)st->distance_mm;
      if (swim) total_s /= 10;
    } else {
      total_s = (swim ? 91400u : 1609344u) / velocity;
    }
  }
  if (total_s / 60 > UINT16_MAX) total_s = (uint64_t)UINT16_MAX * 60;
  *minutes = (uint16_t)(total_s / 60);
  *seconds = (uint16_t)(total_s % 60);
}

// The 26 bytes that lap and interval records share, after the kind byte.
static void lap_payload(const exercise_session_t* s, uint8_t* p) {
  const exercise_stats_t* l = &s->lap_stats;
  uint16_t minutes = 0, seconds = 0;
  exercise_pace(s, &minutes, &seconds);
  put32(p, l->time_ms);
  put32(p + 4, (uint32_t)l->distance_mm);
  p[8] = distance_units(s);
  p[9] = exercise_stats_bpm_avg(l);
  put16(p + 10, (uint16_t)l->decimets);
  put16(p + 12, (uint16_t)l->steps);
  put16(p + 14, minutes);
  put16(p + 16, seconds);
  // Speeds are stored in 1/128 units, so 2500 mm/s becomes 320000.
  put32(p + 18, exercise_stats_velocity_avg(l) * 128u);
  put16(p + 22, (uint16_t)l->elevation_ft);
  put16(p + 24, 0);
}

void exercise_start(exercise_session_t* s, const exercise_settings_t* generic_settings,
                    const uint16_t* swim_settings, const exercise_hooks_t* hooks,
                    uint8_t session_id, uint64_t monotonic_ms, uint64_t realtime_ms,
                    const exercise_snapshot_t* totals, int automatic) {
  EXERCISE_ASSERT(generic_settings != ((void*)0));
  EXERCISE_ASSERT(swim_settings != ((void*)0));
  // The session is cleared before anything is copied in, and the hooks are set before the first
  // record and event, which go out through them.
  memset(s, 0, sizeof *s);
  s->settings = *generic_settings;
  s->swim_settings = *swim_settings;
  if (hooks != NULL) s->hooks = *hooks;
  s->session_id = session_id;
  s->start_monotonic_ms = monotonic_ms;
  s->start_realtime_ms = realtime_ms;
  s->lap_start_ms = monotonic_ms;
  s->lap_number = 1;
  s->interval_number = 1;
  // Totals the device had already reached are the baseline, so only later growth counts. Without
  // them the baseline is 0, and the first update adds the whole total.
  if (totals != NULL) s->snapshot = *totals;
  // Overrides the time in the given totals, because exercise_update_time measures from this
  // monotonic clock.
  s->snapshot.time_ms = monotonic_ms;
  // An automatic session writes no start record here; exercise_record_auto_start writes it if the
  // user carries on.
  if (!automatic) {
    const uint8_t zero[4] = {0};
    record(s, EXERCISE_RECORD_START, zero, sizeof zero);
  }
  event(s, kEventStart);
  for (uint32_t e = ALGO_EVENT_EXERCISE_FIELD_FIRST; e <= ALGO_EVENT_EXERCISE_FIELD_LAST; ++e)
    event(s, e);
  event(s, kEventStarted);
}

static void write_time_distance(exercise_session_t* s, uint8_t kind) {
  uint8_t p[8];
  put32(p, s->stats.time_ms);
  put32(p + 4, (uint32_t)s->stats.distance_mm);
  record(s, kind, p, sizeof p);
}

// Only exercise_update_time moves the session time, so call it first if the record is to include
// the time up to the pause. While paused, keep calling the updates: they add nothing but move the
// snapshots, which keeps the growth of the pause out of the statistics after resuming.
void exercise_pause(exercise_session_t* s) {
  s->paused = 1;
  write_time_distance(s, EXERCISE_RECORD_PAUSE);
}

void exercise_resume(exercise_session_t* s) {
  s->paused = 0;
  record(s, EXERCISE_RECORD_RESUME, NULL, 0);
}

void exercise_auto_pause(exercise_session_t* s) {
  s->paused = 1;
  write_time_distance(s, EXERCISE_RECORD_AUTO_PAUSE);
}

void exercise_auto_resume(exercise_session_t* s) {
  s->paused = 0;
  record(s, EXERCISE_RECORD_AUTO_RESUME, NULL, 0);
}

void exercise_record_auto_start(exercise_session_t* s, const exercise_settings_t* settings,
                                uint8_t kind) {
  EXERCISE_ASSERT(settings != ((void*)0));
  s->settings = *settings;
  // Must be set before the record is written, since the header takes the exercise id from the
  // settings.
  s->settings.exercise_id = kind;
  uint8_t p[4];
  put32(p, (uint32_t)(s->start_realtime_ms / 1000));
  record(s, EXERCISE_RECORD_START, p, sizeof p);
}

void exercise_end(exercise_session_t* s, const uint16_t* strides) {
  // Freezes the statistics, so the end record and the summary that follows agree.
  s->paused = 1;
  write_time_distance(s, EXERCISE_RECORD_END);
  if (strides != NULL) {
    uint8_t p[4];
    put16(p, strides[0]);
    put16(p + 2, strides[1]);
    record(s, EXERCISE_RECORD_AUTO_STRIDE, p, sizeof p);
  }
  if (s->settings.exercise_id == EXERCISE_POOL_SWIM) {
    uint8_t p[5] = {0};
    // Bit 8 is the unit, so the shift by 9 leaves only the bits above it.
    put16(p + 2, (uint16_t)(s->swim_settings >> 9));
    p[4] = distance_units(s);
    record(s, EXERCISE_RECORD_SWIM_SUMMARY, p, sizeof p);
    return;
  }
  uint8_t p[25] = {0};
  uint16_t minutes = 0, seconds = 0;
  exercise_pace(s, &minutes, &seconds);
  const uint64_t d = distance_units(s) != 0 ? 1000000u : 1609344u;
  // Turns mm/s into km/h or mph in 1/128 units, rounded to nearest by the added d / 2. In metric,
  // 2500 mm/s gives 1152, which is 9 km/h times 128.
  uint64_t speed = ((uint64_t)s->velocity_max * 3600u * 128u + d / 2) / d;
  if (speed > UINT32_MAX) speed = UINT32_MAX;
  p[0] = distance_units(s);
  put32(p + 1, (uint32_t)s->stats.distance_mm);
  p[5] = exercise_stats_bpm_avg(&s->stats);
  p[6] = s->bpm_max;
  put16(p + 7, (uint16_t)s->stats.elevation_ft);
  put16(p + 9, (uint16_t)s->stats.decimets);
  put16(p + 11, (uint16_t)s->stats.steps);
  put16(p + 13, minutes);
  put16(p + 15, seconds);
  put32(p + 17, exercise_stats_velocity_avg(&s->stats) * 128u);
  put32(p + 21, (uint32_t)speed);
  record(s, EXERCISE_RECORD_SUMMARY, p, sizeof p);
}

// Laps and intervals exclude each other, because both accumulate in lap_stats and are closed by
// different functions.
int exercise_tracking_laps(const exercise_session_t* s) {
  return s->settings.lap_kind != EXERCISE_KIND_NONE &&
         s->settings.lap_kind != EXERCISE_KIND_MANUAL_INTERVALS;
}

// Covers timed intervals (kind none) and manual ones; in both cases at least one interval must be
// defined.
int exercise_tracking_intervals(const exercise_session_t* s) {
  return (s->settings.lap_kind == EXERCISE_KIND_NONE ||
          s->settings.lap_kind == EXERCISE_KIND_MANUAL_INTERVALS) &&
         s->settings.num_intervals > 0;
}

int exercise_tracking_manual_intervals(const exercise_session_t* s) {
  return s->settings.lap_kind == EXERCISE_KIND_MANUAL_INTERVALS && s->settings.num_intervals > 0;
}

void exercise_lap_mark(exercise_session_t* s, uint64_t time_ms) {
  s->lap_start_ms = time_ms;
  ++s->lap_number;
  uint8_t p[27];
  p[0] = s->settings.lap_kind;
  lap_payload(s, p + 1);
  record(s, EXERCISE_RECORD_LAP, p, sizeof p);
  // The event and the notification go out before lap_stats is cleared, so a handler can still read
  // the finished lap. The two events after the clearing let it show the new one.
  event(s, kEventLap);
  notify(s, kNotifyLap);
  memset(&s->lap_stats, 0, sizeof s->lap_stats);
  event(s, kEventLapUpdate);
  event(s, kEventLapStats);
}

int exercise_interval_mark(exercise_session_t* s, uint64_t time_ms) {
  const uint8_t n = s->settings.num_intervals;
  if (n == 0) return 0;
  s->lap_start_ms = time_ms;
  ++s->interval_number;
  // Wraps to the first interval after the last. The cap keeps the index inside the array even if
  // the settings claim more than six.
  s->interval_index = (uint8_t)((s->interval_index + 1) %
                                (n > EXERCISE_MAX_INTERVALS ? EXERCISE_MAX_INTERVALS : n));
  uint8_t p[29];
  p[0] = s->settings.intervals[s->interval_index].id;
  lap_payload(s, p + 1);
  // The round that the new interval belongs to. With three intervals the third mark makes
  // interval_number 4 and the index 0, which gives round 2.
  put16(p + 27, (uint16_t)((s->interval_number - 1) / n + 1));
  record(s, EXERCISE_RECORD_INTERVAL, p, sizeof p);
  event(s, kEventInterval);
  notify(s, kNotifyInterval);
  memset(&s->lap_stats, 0, sizeof s->lap_stats);
  return 1;
}

static void goal_mark(exercise_session_t* s, int count_it) {
  if (count_it) ++s->goal_count;
  event(s, kEventGoal);
  notify(s, kNotifyGoal);
}

// Reports half of the goal once and then each whole multiple. For a goal of 1000, going from 400
// to 600 reports the half without counting it, 1000 is the first multiple and 2000 the second.
void exercise_check_goal(exercise_session_t* s, uint32_t new_value, uint32_t old_value) {
  const uint32_t g = s->settings.goal_amount;
  if (g == 0) return;
  if (new_value < g && s->goal_count == 0) {
    if (old_value < g / 2 && g / 2 <= new_value) goal_mark(s, 0);
    return;
  }
  // Marks at most one multiple per call. After a jump to 3500 the first three calls each mark one,
  // and the fourth stops because 3500 / 4 is below 1000.
  if (new_value / ((uint32_t)s->goal_count + 1) >= g) goal_mark(s, 1);
}

void exercise_update_time(exercise_session_t* s, uint64_t now_ms) {
  if (!s->paused) {
    const uint32_t dt =
        (uint32_t)(now_ms >= s->snapshot.time_ms ? now_ms - s->snapshot.time_ms : now_ms);
    const uint32_t old = s->stats.time_ms;
    s->stats.time_ms += dt;
    event(s, kEventTime);
    if (exercise_tracking_laps(s)) {
      s->lap_stats.time_ms += dt;
      if (s->settings.lap_kind == EXERCISE_KIND_TIME && s->settings.lap_amount != 0 &&
          s->lap_stats.time_ms >= s->settings.lap_amount) {
        // Splits the overshoot between the laps. With a 60000 ms lap and 60500 ms on the clock, e
        // is 500: the lap is recorded as 60000 and marked 500 ms ago. The 500 is put back only
        // after the mark, which clears lap_stats.
        const uint32_t e = s->lap_stats.time_ms - s->settings.lap_amount;
        s->lap_stats.time_ms -= e;
        exercise_lap_mark(s, now_ms - e);
        s->lap_stats.time_ms = e;
      }
    } else if (exercise_tracking_intervals(s)) {
      s->lap_stats.time_ms += dt;
      const uint32_t duration = s->settings.intervals[s->interval_index].duration_s * 1000u;
      // Manual intervals gather time here too, but end only when the caller marks them. A duration
      // of 0 never ends by itself.
      if (s->settings.lap_kind == EXERCISE_KIND_NONE && duration != 0 &&
          s->lap_stats.time_ms >= duration) {
        const uint32_t e = s->lap_stats.time_ms - duration;
        s->lap_stats.time_ms -= e;
        exercise_interval_mark(s, now_ms - e);
        s->lap_stats.time_ms = e;
      }
    }
    if (s->settings.goal_kind == EXERCISE_KIND_TIME) exercise_check_goal(s, s->stats.time_ms, old);
  }
  // Outside the pause check on purpose: the snapshot must follow the clock during a pause, or the
  // whole pause would be added on resuming.
  s->snapshot.time_ms = now_ms;
}

void exercise_update_steps(exercise_session_t* s, uint32_t total) {
  if (!s->paused) {
    const uint32_t inc = increment_u32(s->snapshot.steps, total);
    s->stats.steps += inc;
    if (exercise_tracking_laps(s)) {
      s->lap_stats.steps += inc;
      event(s, kEventLapStats);
    } else if (exercise_tracking_intervals(s)) {
      s->lap_stats.steps += inc;
    }
  }
  s->snapshot.steps = total;
}

void exercise_update_calories(exercise_session_t* s, uint32_t total) {
  if (!s->paused) {
    const uint32_t inc = increment_u32(s->snapshot.decimets, total);
    const uint32_t old = s->stats.decimets;
    s->stats.decimets += inc;
    if (s->settings.goal_kind == EXERCISE_KIND_DECIMETS)
      exercise_check_goal(s, s->stats.decimets, old);
    if (exercise_tracking_laps(s)) {
      s->lap_stats.decimets += inc;
      event(s, kEventLapStats);
      if (s->settings.lap_kind == EXERCISE_KIND_DECIMETS) {
        event(s, kEventLapUpdate);
        if (s->settings.lap_amount != 0 && s->lap_stats.decimets >= s->settings.lap_amount) {
          // No time is passed in, so the lap ends at the last time update. Unlike with a time lap,
          // the overshoot stays in the finished lap and the next one starts at zero.
          exercise_lap_mark(s, s->snapshot.time_ms);
        }
      }
    } else if (exercise_tracking_intervals(s)) {
      s->lap_stats.decimets += inc;
    }
  }
  s->snapshot.decimets = total;
}

void exercise_update_distance(exercise_session_t* s, int32_t total_mm) {
  if (!s->paused) {
    const int32_t inc = increment_i32(s->snapshot.distance_mm, total_mm);
    // Goals compare unsigned values, so a negative distance is taken as 0; cast directly it would
    // look like a huge one.
    const uint32_t old = (uint32_t)(s->stats.distance_mm > 0 ? s->stats.distance_mm : 0);
    s->stats.distance_mm += inc;
    if (is_distance_kind(s->settings.goal_kind)) {
      exercise_check_goal(s, (uint32_t)(s->stats.distance_mm > 0 ? s->stats.distance_mm : 0), old);
    }
    if (exercise_tracking_laps(s)) {
      s->lap_stats.distance_mm += inc;
      event(s, kEventLapStats);
      if (is_distance_kind(s->settings.lap_kind)) {
        event(s, kEventLapUpdate);
        if (s->settings.lap_amount != 0 && s->lap_stats.distance_mm > 0 &&
            (uint32_t)s->lap_stats.distance_mm >= s->settings.lap_amount) {
          exercise_lap_mark(s, s->snapshot.time_ms);
        }
      }
    } else if (exercise_tracking_intervals(s)) {
      s->lap_stats.distance_mm += inc;
    }
  }
  s->snapshot.distance_mm = total_mm;
}

void exercise_update_zone_minutes(exercise_session_t* s, uint32_t total) {
  if (!s->paused) {
    const uint32_t inc = increment_u32(s->snapshot.zone_minutes, total);
    const uint32_t old = s->stats.zone_minutes;
    s->stats.zone_minutes += inc;
    if (s->settings.goal_kind == EXERCISE_KIND_ZONE_MINUTES) {
      exercise_check_goal(s, s->stats.zone_minutes, old);
    }
    // Zone minutes are added to the lap and can reach a goal, but they never close a lap here.
    if (exercise_tracking_laps(s)) {
      s->lap_stats.zone_minutes += inc;
      event(s, kEventLapStats);
    } else if (exercise_tracking_intervals(s)) {
      s->lap_stats.zone_minutes += inc;
    }
  }
  s->snapshot.zone_minutes = total;
}

static void accumulate_bpm(exercise_stats_t* st, uint8_t bpm) {
  st->bpm_sum += bpm;
  ++st->bpm_count;
  if (bpm > st->bpm_max) st->bpm_max = bpm;
}

// Takes a single reading, not a running total, so there is no snapshot to move and a pause can
// return at once.
void exercise_update_bpm(exercise_session_t* s, uint8_t bpm) {
  if (s->paused) return;
  accumulate_bpm(&s->stats, bpm);
  if (bpm > s->bpm_max) s->bpm_max = bpm;
  if (exercise_tracking_laps(s)) {
    accumulate_bpm(&s->lap_stats, bpm);
    event(s, kEventLapStats);
  } else if (exercise_tracking_intervals(s)) {
    accumulate_bpm(&s->lap_stats, bpm);
  }
}
