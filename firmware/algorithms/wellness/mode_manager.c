// Mode tables and the mode manager's state machine.

#include <string.h>

#include "wellness_internal.h"

// Runs a state machine per context that decides which activity mode is in force. Signals from the
// app and from other algorithms are mapped into one number space and reach dispatch, which picks a
// handler by the current state. Handlers move the state with transition or forward and change the
// mode through mode_manager_process_request, which installs a row of kModeTables, restarts live
// pace where needed and opens an exercise session. get_algorithm_mode answers queries from the
// installed row, and the tick feeds the open session and live pace with fresh totals.
// mode_manager_init has to come first; it clears the algorithms pointer, which must be set before
// a signal that ends an exercise or starts a swim or breathing.
#define T(...) \
  { __VA_ARGS__ }
// The row is the mode number and the column the query, so rows must keep the order that the switch
// in mode_manager_process_request and the signal-to-mode arrays rely on. An entry of -1 (rows 0
// and 20, column 6) means the answer is worked out from the walk signal in get_algorithm_mode,
// which accepts it for MODE_QUERY_HRM alone.
static const int8_t kModeTables[NUM_MODES][NUM_MODE_QUERIES] = {
    /* 0 all_day */ T(0, 0, 1, 0, 0, 1, -1, 1, 0, 0, 0, 1, 0, 0, 1, 2),
    /* 1 exercise_generic */ T(1, 0, 0, 0, 0, 1, 0, 1, 0, 0, 0, 0, 0, 0, 0, 9),
    /* 2 exercise_workout */ T(1, 0, 0, 0, 0, 1, 2, 1, 2, 0, 0, 0, 0, 0, 0, 9),
    /* 3 exercise_connected_bike */ T(1, 0, 0, 0, 0, 1, 3, 1, 3, 2, 0, 0, 4, 0, 0, 5),
    /* 4 exercise_bike */ T(1, 0, 0, 0, 0, 1, 3, 1, 4, 2, 0, 0, 0, 0, 0, 5),
    /* 5 exercise_connected_run */ T(1, 1, 0, 1, 0, 1, 1, 1, 1, 1, 0, 0, 4, 0, 0, 4),
    /* 6 exercise_run */ T(1, 1, 0, 1, 0, 1, 1, 1, 2, 1, 0, 0, 0, 0, 0, 4),
    /* 7 exercise_connected_walk */ T(1, 0, 0, 0, 0, 1, 6, 1, 1, 0, 0, 0, 4, 0, 0, 3),
    /* 8 exercise_walk */ T(1, 0, 0, 0, 0, 1, 6, 1, 2, 0, 0, 0, 0, 0, 0, 3),
    /* 9 exercise_swim */ T(0, 0, 0, 0, 1, 0, 2, 0, 0, 0, 1, 0, 0, 0, 0, 9),
    /* 10 breathe */ T(0, 0, 0, 0, 0, 1, 0, 1, 0, 0, 0, 1, 0, 0, 1, 9),
    /* 11 autodetect_connected_run */ T(1, 0, 1, 0, 0, 1, 1, 1, 1, 1, 0, 1, 2, 0, 0, 9),
    /* 12 autodetect_run */ T(1, 0, 1, 0, 0, 1, 1, 1, 2, 1, 0, 1, 2, 0, 0, 9),
    /* 13 ar_walk */ T(1, 0, 0, 0, 0, 1, 6, 1, 2, 0, 0, 1, 0, 0, 1, 1),
    /* 14 ar_connected_walk */ T(1, 0, 0, 0, 0, 1, 6, 1, 1, 0, 0, 1, 0, 0, 1, 1),
    /* 15 ar_run */ T(1, 0, 0, 0, 0, 1, 1, 1, 2, 1, 0, 1, 0, 0, 1, 1),
    /* 16 ar_connected_run */ T(1, 0, 0, 0, 0, 1, 1, 1, 1, 1, 0, 1, 4, 0, 1, 1),
    /* 17 ar_cycle */ T(1, 0, 0, 0, 0, 1, 3, 1, 4, 2, 0, 1, 0, 0, 1, 1),
    /* 18 ar_connected_cycle */ T(1, 0, 0, 0, 0, 1, 3, 1, 3, 2, 0, 1, 4, 0, 1, 1),
    /* 19 exercise_outdoor_workout */ T(1, 0, 0, 0, 0, 1, 2, 1, 3, 0, 0, 0, 4, 0, 0, 9),
    /* 20 connecting */ T(0, 0, 0, 0, 0, 1, -1, 1, 0, 0, 0, 1, 3, 0, 0, 1),
    /* 21 eda_spot */ T(0, 0, 0, 0, 0, 1, 0, 1, 0, 0, 0, 1, 0, 1, 0, 9),
    /* 22 exercise_interval_run */ T(1, 1, 0, 1, 0, 1, 5, 1, 2, 1, 0, 0, 0, 0, 0, 9),
    /* 23 exercise_connected_interval_run */ T(1, 1, 0, 1, 0, 1, 5, 1, 1, 1, 0, 0, 4, 0, 0, 9),
    /* 24 exercise_row */ T(0, 0, 0, 0, 0, 0, 2, 1, 0, 0, 0, 0, 0, 0, 0, 6),
    /* 25 ar_row */ T(0, 0, 0, 0, 0, 0, 2, 1, 0, 0, 0, 1, 0, 0, 1, 1),
    /* 26 exercise_elliptical */ T(0, 0, 0, 0, 0, 0, 2, 1, 0, 0, 0, 0, 0, 0, 0, 7),
    /* 27 ar_elliptical */ T(0, 0, 0, 0, 0, 0, 2, 1, 0, 0, 0, 1, 0, 0, 1, 1),
    /* 28 exercise_spinning */ T(0, 0, 0, 0, 0, 0, 2, 1, 0, 0, 0, 0, 0, 0, 0, 8),
    /* 29 ar_spinning */ T(0, 0, 0, 0, 0, 0, 2, 1, 0, 0, 0, 1, 0, 0, 1, 1),
    /* 30 ar_vehicle */ T(0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1),
};
#undef T

// Indexed by the algorithm interaction: 0 gives signal 2, 14 gives 5, 16 gives 39. The values
// share one number space with kAppToSignal and do not overlap it, so a handler can tell the origin
// from the number.
static const uint8_t kAlgoToSignal[22] = {2,  3,  4,  9, 10, 11, 12, 13, 14, 15, 16,
                                          17, 18, 19, 5, 7,  39, 40, 44, 50, 51, 54};
// Indexed by the app interaction: 1 gives signal 53 (end), 7 gives 43 (pause), 14 gives 21 (start
// in mode 1). Reordering changes what an app request does without any build error.
static const uint8_t kAppToSignal[NUM_APP_SIGNALS] = {52, 53, 45, 46, 47, 41, 42, 43, 48, 49, 38,
                                                      8,  6,  20, 21, 22, 23, 24, 25, 26, 27, 28,
                                                      32, 33, 35, 36, 37, 29, 30, 31, 34};

enum { DIST_STEPS = 0, DIST_BIKE = 1, DIST_SWIM = 2 };

// Sets the all-day state directly, without its entry, so no mode request runs and no event is
// published. The table pointer is set because get_algorithm_mode reads through it at once. With
// the walk signal zeroed, the HRM query answers 0 until mode_manager_process_sprenn is called.
void mode_manager_init(mode_manager_t* self) {
  memset(self, 0, sizeof *self);
  self->table = kModeTables[0];
  self->walk_confidence = 1;
  self->was_initialized = 1;
  self->state = MM_ALL_DAY;
}

static mode_manager_t* mm(sAlgorithmContext* ctx) { return &ctx->mode_manager; }

static const mode_manager_algorithms_t* algorithms(sAlgorithmContext* ctx) {
  ALGO_ASSERT(ctx->mode_manager.algorithms != ((void*)0));
  return ctx->mode_manager.algorithms;
}

const mode_manager_t* algo_get_mode_manager(const sAlgorithmContext* ctx) {
  return &ctx->mode_manager;
}

// Tells whether the current mode keeps a session. The flag follows the mode, not the state: it is
// set or cleared in mode_manager_process_request.
int track_exercise(const sAlgorithmContext* ctx) { return ctx->mode_manager.session; }

static void publish_to_app(sAlgorithmContext* ctx, uint8_t byte) {
  // Stored before the event goes out, so a listener that calls algo_get_last_app_byte from within
  // the event reads the new byte.
  ctx->app_byte = byte;
  publish_event(ctx, ALGO_EVENT_APP_NOTIFICATION, &byte, 1);
}

uint8_t algo_get_last_app_byte(const sAlgorithmContext* ctx) { return ctx->app_byte; }

// --- Exercise session -----------------------------------------------------------

_Static_assert(sizeof(exercise_settings_t) == ALGO_EXERCISE_SETTINGS_BYTES,
               "exercise settings layout");

// The id is the low byte of the wall clock in ms, moved on by one if it equals the stored id, so
// two consecutive sessions differ. With 255 stored and 255 drawn, the cast wraps the sum to 0.
// Without persistent storage there is nothing to compare with and the id may repeat. Calling it
// has a side effect: the stored id is replaced.
uint8_t algo_get_incremented_persistent_exercise_id(sAlgorithmContext* ctx) {
  uint8_t id = (uint8_t)(get_realtime_context_ms(ctx) & 0xFFu);
  if (ctx->persistent == NULL) return id;
  if (id == ctx->persistent[ALGO_PERSISTENT_EXERCISE_ID_OFFSET]) id = (uint8_t)(id + 1u);
  ctx->persistent[ALGO_PERSISTENT_EXERCISE_ID_OFFSET] = id;
  return id;
}

// Drops the record when the settings byte is nonzero or no site-data callback is installed;
// neither case is reported to the caller.
void algo_generate_exercise_records(sAlgorithmContext* ctx, const void* record, size_t size) {
  if (get_exercise_settings(ctx)[ALGO_EXERCISE_RECORDS_OFF_OFFSET] != 0) return;
  if (ctx->site_data_cb != NULL) ctx->site_data_cb(ctx->cb_ctx, 11, record, size);
}

static void exercise_event(void* cb_ctx, uint32_t id) {
  publish_event((sAlgorithmContext*)cb_ctx, id, NULL, 0);
}
// Goes through publish_to_app so that notifications from the session also update the last app
// byte; the value is cut to its low 8 bits.
static void exercise_notify(void* cb_ctx, uint32_t notification) {
  publish_to_app((sAlgorithmContext*)cb_ctx, (uint8_t)notification);
}
// The type is dropped because algo_generate_exercise_records sends its records under the one
// site-data type 11.
static void exercise_publish(void* cb_ctx, uint32_t type, const void* record, size_t size) {
  (void)type;
  algo_generate_exercise_records((sAlgorithmContext*)cb_ctx, record, size);
}
static uint64_t exercise_realtime(void* cb_ctx) {
  return get_realtime_context_ms((const sAlgorithmContext*)cb_ctx);
}

static exercise_session_t* session(sAlgorithmContext* ctx) { return &ctx->mode_manager.exercise; }

static exercise_settings_t context_exercise_settings(const sAlgorithmContext* ctx) {
  exercise_settings_t settings;
  // The settings are kept as raw bytes; copying them into a struct avoids alignment trouble and
  // relies on the size assertion above.
  memcpy(&settings, get_exercise_settings(ctx), sizeof settings);
  return settings;
}

// The distance of the current source in mm (Q7 metres × 1000 / 128).
static int32_t exercise_distance_mm(const sAlgorithmContext* ctx) {
  // The product is taken in 64 bits because 32 bits would overflow beyond about 33.5 km. Example:
  // 320 in Q7 is 2.5 m, and 320 * 1000 / 128 = 2500 mm.
  const uint64_t mm =
      (uint64_t)get_distance_q7(ctx, ctx->mode_manager.distance_source) * 1000u / 128u;
  // Beyond about 2147 km the value stays at INT32_MAX instead of turning negative in the cast.
  return mm > INT32_MAX ? INT32_MAX : (int32_t)mm;
}

// Fills in the context's running totals, not the amounts of this session. Start and tick both use
// it, so the session sees a baseline and later values on the same scale. The distance depends on
// distance_source, which must already be the one of the new mode.
static void exercise_totals(const sAlgorithmContext* ctx, exercise_snapshot_t* t) {
  memset(t, 0, sizeof *t);
  t->time_ms = get_monotone_context_ms(ctx);
  t->steps = ctx->steps_total;
  t->decimets = algo_get_decimets_unsafe(ctx);
  t->distance_mm = exercise_distance_mm(ctx);
  t->elevation_ft = algo_get_elevation_gain_ft_unsafe(ctx);
  t->zone_minutes = algo_get_zone_minutes_unsafe(ctx);
  t->cardio_load = 0.0f;  // no cardio load is kept by this library
}

// Modes an automatically detected activity runs in: their session writes
// no start record (the automatic start record follows when the user
// confirms).
static int is_automatic_mode(uint8_t mode) {
  // Mode 30 is left out: it is also chosen by recognition, but mode_manager_process_request keeps
  // no session for it, so the question does not come up.
  return (mode >= 11 && mode <= 18) || mode == 25 || mode == 27 || mode == 29;
}

// Takes a new persistent id, so it must run once per session. Its caller ensures this by calling
// it only when the session flag goes from 0 to 1, after the distance source has been chosen.
static void exercise_session_start(sAlgorithmContext* ctx, uint8_t mode) {
  const exercise_settings_t settings = context_exercise_settings(ctx);
  const exercise_hooks_t hooks = {exercise_event, exercise_notify, exercise_publish,
                                  exercise_realtime, ctx};
  exercise_snapshot_t totals;
  exercise_totals(ctx, &totals);
  exercise_start(session(ctx), &settings, &ctx->lap_swim, &hooks,
                 algo_get_incremented_persistent_exercise_id(ctx), get_monotone_context_ms(ctx),
                 get_realtime_context_ms(ctx), &totals, is_automatic_mode(mode));
}

// Once a second while a session is tracked: the totals of the moment.
static void exercise_session_tick(sAlgorithmContext* ctx) {
  exercise_session_t* s = session(ctx);
  exercise_snapshot_t t;
  exercise_totals(ctx, &t);
  exercise_update_time(s, t.time_ms);
  exercise_update_steps(s, t.steps);
  exercise_update_calories(s, t.decimets);
  // Read before the update, so that the comparison below is with the distance of the previous
  // tick. The distance and pace events are skipped while the total stands still.
  const int32_t old_distance = s->snapshot.distance_mm;
  exercise_update_distance(s, t.distance_mm);
  if (t.distance_mm != old_distance) {
    publish_event(ctx, ALGO_EVENT_EXERCISE_DISTANCE, NULL, 0);
    publish_event(ctx, ALGO_EVENT_EXERCISE_PACE, NULL, 0);
  }
  exercise_update_zone_minutes(s, t.zone_minutes);
  // The heart-rate output of the second, when it has a confidence.
  if (ctx->hr_confidence != 0 && ctx->hr_bpm != 0) {
    exercise_update_bpm(s, ctx->hr_bpm);
    publish_event(ctx, ALGO_EVENT_EXERCISE_HEART_RATE, NULL, 0);
    publish_event(ctx, ALGO_EVENT_EXERCISE_HEART_RATE_ZONE, NULL, 0);
  }
}

// Returns the activity number for the automatic start record when a user mode follows the matching
// automatic one, else 0. Examples: mode 6 after 15 gives 2, mode 8 after 13 gives 37, mode 4 after
// 17 gives 23, and mode 6 after 0 gives 0.
static uint8_t automatic_kind(uint8_t mode, uint8_t previous) {
  if ((mode == 5 || mode == 23) && previous == 11) return 2;
  if ((mode == 5 || mode == 6) && (previous == 15 || previous == 16)) return 2;
  if ((mode == 7 || mode == 8) && (previous == 13 || previous == 14)) return 37;
  if ((mode == 3 || mode == 4) && (previous == 17 || previous == 18)) return 23;
  if (mode == 24 && previous == 25) return 41;
  if (mode == 26 && previous == 27) return 24;
  if (mode == 28 && previous == 29) return 25;
  return 0;
}

// Applies a mode: works out the new flags, then acts on how they differ from the old ones. The old
// values must be saved before the defaults overwrite them. Asking for the current mode again is
// allowed; it neither restarts live pace nor opens a second session, but it still broadcasts and
// publishes.
void mode_manager_process_request(sAlgorithmContext* ctx, uint8_t mode) {
  mode_manager_t* self = mm(ctx);
  ALGO_ASSERT(self->was_initialized);
  ALGO_ASSERT(mode < NUM_MODES);
  const uint8_t old_timebase = self->hrm_timebase, old_session = self->session;
  const uint8_t old_live_pace = self->live_pace, old_source = self->distance_source;
  const uint8_t previous = self->mode;
  // Defaults for an exercise on foot; the switch lists only the deviations. Modes without a case,
  // such as 6 or 24, keep the step source, live pace and a session.
  self->hrm_timebase = 1;
  self->distance_source = DIST_STEPS;
  self->live_pace = 1;
  self->session = 1;
  self->table = kModeTables[mode];
  switch (mode) {
    case 0:
      self->hrm_timebase = 0;
      self->live_pace = 0;
      self->session = 0;
      // Set by modes 11 and 12 and cleared only here, so the mark outlives the confirmation: after
      // 11 then 5 it is still 1.
      self->autorun_detected = 0;
      break;
    case 3:
    case 4:
    case 17:
    case 18:
    case 19:
      self->distance_source = DIST_BIKE;
      break;
    case 9:
      self->distance_source = DIST_SWIM;
      self->live_pace = 0;
      break;
    case 10:
    case 20:
    case 30:
      self->hrm_timebase = 0;
      self->live_pace = 0;
      self->session = 0;
      break;
    case 11:
    case 12:
      self->autorun_detected = 1;
      break;
    // Unlike modes 10, 20 and 30, this one has no session yet keeps the exercise time base of 1.
    case 21:
      self->live_pace = 0;
      self->session = 0;
      break;
    default:
      break;
  }
  // Flushes only when the time base changes, as from mode 0 to 6 (0 to 1), not from 15 to 6. From
  // here until self->mode is assigned below, the flags and table are already new while the mode is
  // still the old one.
  if (self->hrm_timebase != old_timebase) algo_hrm_record_flush(ctx);
  // Must follow the installation of the table, so that a listener asking get_algorithm_mode gets
  // answers for the new mode.
  broadcast_notification(ctx, 1);
  // Read from the new source, because it becomes the starting point of a restarted live pace.
  // Going from mode 6 to 4 switches from steps to bike and needs a stop and a start, since
  // distances of two sources cannot be subtracted. Going from 15 to 6 leaves live pace running.
  const uint32_t distance = get_distance_q7(ctx, self->distance_source);
  if (self->live_pace != old_live_pace ||
      (self->live_pace && self->distance_source != old_source)) {
    if (old_live_pace) stop_recording_livepace(ctx, &self->livepace);
    if (self->live_pace) {
      start_recording_livepace(ctx, &self->livepace, ctx->steps_total, distance, 0);
    }
  }
  uint8_t kind = automatic_kind(mode, previous);
  // The record belongs to a session that is already open. Going from mode 15 to 6 gives kind 2 and
  // continues the session opened by 15, so what was done before the confirmation is kept.
  if (kind != 0 && old_session) {
    const exercise_settings_t settings = context_exercise_settings(ctx);
    exercise_record_auto_start(session(ctx), &settings, kind);
    self->last_automatic_kind = kind;
    ++self->automatic_records;
  }
  self->mode = mode;
  // Published for each request, including the return to mode 0; listeners have to look at the mode
  // in the payload.
  publish_event(ctx, ALGO_EVENT_EXERCISE_START, &mode, 1);
  // Acts on the 0 to 1 edge alone. A change between two modes with a session, such as 15 to 6,
  // continues the open one.
  if (self->session && !old_session) {
    exercise_session_start(ctx, mode);
    ++self->sessions_started;
  }
}

// Returns the table entry, or for -1 an answer derived from the last walk signal. Signal 1 gives
// 6, the same value as the walking rows, at any confidence. Signal 2 gives 1 and signals 3 to 7
// give 2, but only at confidence 3; below that, and for other signals, the answer is 0.
int8_t get_algorithm_mode(sAlgorithmContext* ctx, uint8_t query) {
  mode_manager_t* self = mm(ctx);
  ALGO_ASSERT(self->was_initialized);
  ALGO_ASSERT(query < NUM_MODE_QUERIES);
  int8_t mode = self->table[query];
  ALGO_ASSERT(mode != ((int8_t)-2));
  if (mode != -1) return mode;
  ALGO_ASSERT(query == MODE_QUERY_HRM);
  uint8_t s = self->last_walk_signal, c = self->walk_confidence;
  if (s >= 3 && s <= 7) return c > 2 ? 2 : 0;
  if (s == 1) return 6;
  if (s == 2) return c > 2 ? 1 : 0;
  return 0;
}

// Keeps a confidence from 1 to 3 for the latest signal. A value of 70 or more sets 3 at once;
// otherwise a changed signal restarts at 1 and a repeated one adds 1. Signal 2 arriving three
// times with value 50 gives 1, 2, 3, and the HRM query then changes from 0 to 1.
void mode_manager_process_sprenn(sAlgorithmContext* ctx, uint8_t signal, uint8_t value) {
  mode_manager_t* self = mm(ctx);
  if (value > 69) {
    self->walk_confidence = 3;
  } else if (signal != self->last_walk_signal) {
    self->walk_confidence = 1;
  } else if (self->walk_confidence < 3) {
    ++self->walk_confidence;
  }
  // Assigned after the comparison above; earlier, every signal would look like a repeat.
  self->last_walk_signal = signal;
  // Only a table with a -1 entry has an answer that depends on the walk signal, so other modes are
  // not disturbed. The break limits this to one broadcast.
  for (int q = 0; q < NUM_MODE_QUERIES; ++q) {
    if (self->table[q] == -1) {
      broadcast_notification(ctx, 1);
      break;
    }
  }
}

// --- State machine --------------------------------------------------------------

static void dispatch(sAlgorithmContext* ctx, uint8_t signal);

static void enter(sAlgorithmContext* ctx, uint8_t state);

// Leaves the current state (exit), installs `state` and runs its entry when
// asked to.
static void transition(sAlgorithmContext* ctx, uint8_t state, int with_entry) {
  mode_manager_t* self = mm(ctx);
  self->previous_state = self->state;
  // The state is installed before its entry runs because an entry can cause a further signal: the
  // HRV algorithm may answer from within the breathing entry, and dispatch must then find
  // MM_BREATHE_CALIBRATION.
  self->state = state;
  if (with_entry) enter(ctx, state);
}

// Falls back to a parent state and lets it handle the same signal. Example: 21 in MM_RUN_DETECTION
// enters all day, which requests mode 0, and is then handled there as the start of mode 1. The
// recursion ends because the parents handle or ignore the signal after a few hops. Callers pass
// with_entry only for MM_ALL_DAY.
static void forward(sAlgorithmContext* ctx, uint8_t parent, int with_entry, uint8_t signal) {
  transition(ctx, parent, with_entry);
  dispatch(ctx, signal);
}

// Transient calibration states: settings query, the exercise mode, then the
// active state; leaving them tells the app the exercise started.
static void calibrate(sAlgorithmContext* ctx, uint8_t mode, uint8_t active) {
  publish_event(ctx, ALGO_EVENT_CALIBRATION, NULL, 0);
  mode_manager_process_request(ctx, mode);
  publish_to_app(ctx, 8);
  // Of the two active states passed in, only the swim state has an entry action.
  transition(ctx, active, active == MM_SWIM_ACTIVE);
}

// The session is closed before the transition, because entering all day requests mode 0, which
// clears both the session flag and the mode that the stride choice reads. A breathing session has
// no exercise session, so only the remaining steps run for it.
static void end_session(sAlgorithmContext* ctx) {
  if (track_exercise(ctx)) {
    // Connected runs, walks and interval runs also record the strides.
    const uint8_t mode = mm(ctx)->mode;
    const uint16_t strides[2] = {ctx->livepace_run_mm, ctx->livepace_walk_mm};
    exercise_end(session(ctx), (mode == 5 || mode == 7 || mode == 23) ? strides : NULL);
    ++mm(ctx)->sessions_ended;
  }
  algorithms(ctx)->quistan_set_user_initiated(ctx, 0);
  transition(ctx, MM_ALL_DAY, 1);
  publish_to_app(ctx, 20);
}

// States without a case have no entry action and leave the mode as it is. Waiting states depend on
// this: the detected mode must still be in force when the user confirms.
static void enter(sAlgorithmContext* ctx, uint8_t state) {
  switch (state) {
    case MM_ALL_DAY:
      mode_manager_process_request(ctx, 0);
      break;
    case MM_SWIM_ACTIVE:
      algorithms(ctx)->quistan_set_user_initiated(ctx, 1);
      break;
    case MM_RUN_DETECTION:
      mode_manager_process_request(ctx, 12);
      break;
    case MM_CONNECTED_RUN_DETECTION:
      mode_manager_process_request(ctx, 11);
      break;
    case MM_RUN_SUPPRESSION:
      mode_manager_process_request(ctx, 0);
      break;
    case MM_GET_GNSS_CONNECTION:
      mode_manager_process_request(ctx, 20);
      break;
    case MM_BREATHE_CALIBRATION:
      publish_event(ctx, ALGO_EVENT_CALIBRATION, NULL, 0);
      // Requested before the HRV algorithm is signalled: it may answer at once, and the session
      // then moves on to MM_BREATHE_ACTIVE with mode 10 already in force.
      mode_manager_process_request(ctx, 10);
      // The HRV algorithm calibrates (or answers with the default at once).
      algorithms(ctx)->hrv_breathing_signal(ctx, 8);
      break;
    default:
      break;
  }
}

// Exercise starts accepted from all day (and, for some, other states).
static int start_exercise(sAlgorithmContext* ctx, uint8_t signal) {
  // Indexed by signal minus 21, so the order is tied to kAppToSignal: signal 25 gives mode 5,
  // signal 29 gives mode 24.
  static const uint8_t kModes[] = {/*21*/ 1, 2, 3, 4, 5, 6, 7, 8, /*29*/ 24, 26, 28};
  if (signal >= 21 && signal <= 31) {
    calibrate(ctx, kModes[signal - 21], MM_GENERIC_ACTIVE);
  } else if (signal == 32) {
    calibrate(ctx, 9, MM_SWIM_ACTIVE);
  } else if (signal == 33) {
    // Breathing does not go through calibrate: it stays in its calibration state until signal 39,
    // and only then is byte 8 sent.
    transition(ctx, MM_BREATHE_CALIBRATION, 1);
  } else if (signal == 35) {
    calibrate(ctx, 19, MM_GENERIC_ACTIVE);
  } else if (signal == 36) {
    calibrate(ctx, 22, MM_GENERIC_ACTIVE);
  } else if (signal == 37) {
    calibrate(ctx, 23, MM_GENERIC_ACTIVE);
  } else {
    return 0;
  }
  return 1;
}

enum { kNoPause = 0, kPause = 1, kAutoPause = 2 };

// Through the flushing state to `paused`; the session pauses first when
// asked to (a pause signal in a paused state only flushes).
static void pause_to(sAlgorithmContext* ctx, uint8_t paused, int how) {
  // Without a session, or with kNoPause, nothing is paused or counted, but the state is still set
  // and byte 16 still sent.
  if (how != kNoPause && track_exercise(ctx)) {
    if (how == kAutoPause)
      exercise_auto_pause(session(ctx));
    else
      exercise_pause(session(ctx));
    ++mm(ctx)->pauses;
  }
  transition(ctx, paused, 0);
  publish_to_app(ctx, 16);  // leaving the flushing state
}

// Resumes the session only; the caller changes the state and decides whether the app gets a byte.
static void resume_session(sAlgorithmContext* ctx, int automatic) {
  if (!track_exercise(ctx)) return;
  if (automatic)
    exercise_auto_resume(session(ctx));
  else
    exercise_resume(session(ctx));
  ++mm(ctx)->resumes;
}

// Returns 1 for signals 48 and 49 even when the session tracks no laps or intervals. The signal
// then counts as consumed, which is why the branches calling this have empty bodies.
static int lap_or_interval(sAlgorithmContext* ctx, uint8_t signal) {
  exercise_session_t* s = session(ctx);
  if (signal == 48) {
    if (track_exercise(ctx) && exercise_tracking_laps(s)) {
      exercise_lap_mark(s, get_monotone_context_ms(ctx));
      ++mm(ctx)->laps;
    }
    return 1;
  }
  if (signal == 49) {
    if (track_exercise(ctx) && exercise_tracking_manual_intervals(s)) {
      exercise_interval_mark(s, get_monotone_context_ms(ctx));
      ++mm(ctx)->intervals;
    }
    return 1;
  }
  return 0;
}

// The signals of the states before an exercise: all day, run detection
// and suppression, activity recognition and the wait for a GNSS connection;
// 0 when the current state is none of them.
static int dispatch_before_exercise(sAlgorithmContext* ctx, uint8_t s) {
  mode_manager_t* self = mm(ctx);
  switch (self->state) {
    case MM_ALL_DAY:
      // Signal 5 takes two steps: it is forwarded to the invisible recognition state, which moves
      // on to waiting for activation. Signals not listed here are offered to start_exercise, which
      // ignores those that are no start.
      if (s == 3)
        transition(ctx, MM_RUN_DETECTION, 1);
      else if (s == 4)
        transition(ctx, MM_CONNECTED_RUN_DETECTION, 1);
      else if (s == 5)
        forward(ctx, MM_ACTIVITY_RECOGNITION_ACTIVE_INVISIBLE, 0, 5);
      else if (s == 9)
        transition(ctx, MM_ACTIVITY_RECOGNITION_ACTIVE_INVISIBLE, 0);
      else if (s == 20)
        transition(ctx, MM_GET_GNSS_CONNECTION, 1);
      else
        start_exercise(ctx, s);
      break;
    case MM_RUN_DETECTION:
      // Any signal but 2 and 4 passes through all day, so mode 0 is requested even if the signal
      // then leads back here, as 3 does.
      if (s == 2)
        transition(ctx, MM_ALL_DAY, 1);
      else if (s == 4)
        transition(ctx, MM_CONNECTED_RUN_DETECTION, 1);
      else
        forward(ctx, MM_ALL_DAY, 1, s);
      break;
    case MM_CONNECTED_RUN_DETECTION:
      if (s == 2)
        transition(ctx, MM_ALL_DAY, 1);
      else if (s == 5)
        transition(ctx, MM_CONNECTED_RUN_WAITING_FOR_ACTIVATION, 0);
      else
        forward(ctx, MM_ALL_DAY, 1, s);
      break;
    case MM_CONNECTED_RUN_WAITING_FOR_ACTIVATION:
      // There is no forward here, so unlisted signals leave the wait untouched. Signal 25 requests
      // mode 5 while mode 11 is still in force, which yields automatic kind 2 and continues the
      // open session.
      if (s == 2)
        transition(ctx, MM_ALL_DAY, 1);
      else if (s == 6 || s == 53)
        transition(ctx, MM_RUN_SUPPRESSION, 1);
      else if (s == 25)
        calibrate(ctx, 5, MM_GENERIC_ACTIVE);
      break;
    case MM_RUN_SUPPRESSION:
      if (s == 2)
        transition(ctx, MM_ALL_DAY, 1);
      else
        forward(ctx, MM_ALL_DAY, 1, s);
      break;
    case MM_ACTIVITY_RECOGNITION_ACTIVE_INVISIBLE: {
      // Indexed by signal minus 10: 12 gives mode 15, 16 gives mode 25. The mode changes while the
      // state stays, so recognition can switch from one activity to another.
      static const uint8_t kRecognised[10] = {13, 14, 15, 16, 17, 18, 25, 27, 29, 30};
      // A repeated 9 must stop here. Forwarded, it would pass through all day and return to this
      // same state with the recognised mode replaced by 0.
      if (s == 9) break;
      if (s == 2)
        transition(ctx, MM_ALL_DAY, 1);
      else if (s == 5)
        transition(ctx, MM_ACTIVITY_RECOGNITION_WAITING_FOR_ACTIVATION, 0);
      else if (s >= 10 && s <= 19)
        mode_manager_process_request(ctx, kRecognised[s - 10]);
      else
        forward(ctx, MM_ALL_DAY, 1, s);
      break;
    }
    case MM_ACTIVITY_RECOGNITION_WAITING_FOR_ACTIVATION:
      // The recognised mode is still in force. After signals 12 and 5, the app's 26 requests mode
      // 6 with 15 as the previous mode, and automatic_kind returns 2. Signals 21 and 22 are not
      // accepted here.
      if (s == 2)
        transition(ctx, MM_ALL_DAY, 1);
      else if (s == 6 || s == 53)
        transition(ctx, MM_ALL_DAY, 1);  // via the suppression state
      else if (s >= 23 && s <= 31)
        start_exercise(ctx, s);
      break;
    case MM_GET_GNSS_CONNECTION:
      // The accepted starts lead to modes 3, 5, 7, 19 and 23. Signal 9 passes through all day so
      // that mode 20 is replaced by 0 before recognition begins.
      if (s == 5)
        forward(ctx, MM_ACTIVITY_RECOGNITION_ACTIVE_INVISIBLE, 0, 5);
      else if (s == 9)
        forward(ctx, MM_ALL_DAY, 1, 9);
      else if (s == 23 || s == 25 || s == 27 || s == 35 || s == 37)
        start_exercise(ctx, s);
      else if (s == 53)
        transition(ctx, MM_ALL_DAY, 1);
      break;
    default:
      return 0;
  }
  return 1;
}

// The signals of a generic exercise: active, auto-pauseable, paused,
// resumeable; 0 when the current state is none of them.
static int dispatch_generic_exercise(sAlgorithmContext* ctx, uint8_t s) {
  mode_manager_t* self = mm(ctx);
  switch (self->state) {
    case MM_GENERIC_ACTIVE:
      // Signal 40 only makes an automatic pause possible and tells the app with byte 15; the
      // session runs on until 41 confirms it.
      if (s == 40) {
        publish_to_app(ctx, 15);
        transition(ctx, MM_GENERIC_PAUSEABLE, 0);
      } else if (s == 43) {
        pause_to(ctx, MM_GENERIC_PAUSED, kPause);
      } else if (lap_or_interval(ctx, s)) {
      } else if (s == 50) {
        publish_to_app(ctx, 18);
        transition(ctx, MM_GENERIC_WAITING_TO_END_ACTIVE, 0);
      } else if (s == 53) {
        end_session(ctx);
      }
      break;
    case MM_GENERIC_PAUSEABLE:
      // These three are swallowed so that they do not cancel the offer. Other unlisted signals, a
      // lap mark included, drop back to active and are handled there: 43 ends up in
      // MM_GENERIC_PAUSED, 53 ends the session.
      if (s == 40 || s == 44 || s == 51) break;
      if (s == 41)
        pause_to(ctx, MM_GENERIC_PAUSED, kAutoPause);
      else if (s == 42)
        transition(ctx, MM_GENERIC_ACTIVE, 0);
      else if (s == 50) {
        publish_to_app(ctx, 18);
        transition(ctx, MM_GENERIC_WAITING_TO_END_PAUSEABLE, 0);
      } else
        forward(ctx, MM_GENERIC_ACTIVE, 0, s);
      break;
    case MM_GENERIC_PAUSED:
      if (s == 43)
        pause_to(ctx, MM_GENERIC_PAUSED, kNoPause);
      else if (s == 44) {
        publish_to_app(ctx, 17);
        transition(ctx, MM_GENERIC_RESUMEABLE, 0);
      } else if (s == 47) {
        resume_session(ctx, 0);
        publish_to_app(ctx, 22);
        transition(ctx, MM_GENERIC_ACTIVE, 0);
      } else if (lap_or_interval(ctx, s)) {
      } else if (s == 50) {
        publish_to_app(ctx, 18);
        transition(ctx, MM_GENERIC_WAITING_TO_END_PAUSED, 0);
      } else if (s == 53) {
        end_session(ctx);
      }
      break;
    case MM_GENERIC_RESUMEABLE:
      // Mirrors the auto-pauseable state with paused as the parent. Signal 47 falls back to
      // MM_GENERIC_PAUSED, which resumes the session and sends byte 22; the automatic resume by 45
      // sends no byte.
      if (s == 40 || s == 44 || s == 51) break;
      if (s == 45) {
        resume_session(ctx, 1);
        transition(ctx, MM_GENERIC_ACTIVE, 0);
      } else if (s == 46)
        transition(ctx, MM_GENERIC_PAUSED, 0);
      else if (s == 50) {
        publish_to_app(ctx, 18);
        transition(ctx, MM_GENERIC_WAITING_TO_END_RESUMEABLE, 0);
      } else
        forward(ctx, MM_GENERIC_PAUSED, 0, s);
      break;
    default:
      return 0;
  }
  return 1;
}

// The signals of a generic exercise waiting for its end to be confirmed, in
// each of its four states; 0 when the current state is none of them.
static int dispatch_generic_ending(sAlgorithmContext* ctx, uint8_t s) {
  mode_manager_t* self = mm(ctx);
  switch (self->state) {
    case MM_GENERIC_WAITING_TO_END_ACTIVE:
      // The session keeps running during the wait. Both 51 and 52 cancel it, 51 with byte 19 and
      // 52 silently. Other signals drop the wait and are handled as in an active exercise: 53 ends
      // the session, 43 pauses it.
      if (s == 44 || s == 50) break;
      if (s == 40) {
        publish_to_app(ctx, 15);
        transition(ctx, MM_GENERIC_WAITING_TO_END_PAUSEABLE, 0);
      } else if (s == 51) {
        publish_to_app(ctx, 19);
        transition(ctx, MM_GENERIC_ACTIVE, 0);
      } else if (s == 52)
        transition(ctx, MM_GENERIC_ACTIVE, 0);
      else
        forward(ctx, MM_GENERIC_ACTIVE, 0, s);
      break;
    case MM_GENERIC_WAITING_TO_END_PAUSEABLE:
      // Pausing here stays within the waiting states, so the question of ending remains open. A
      // signal such as 53 takes two hops, through the active waiting state to MM_GENERIC_ACTIVE,
      // where the session ends.
      if (s == 40 || s == 44 || s == 50) break;
      if (s == 41)
        pause_to(ctx, MM_GENERIC_WAITING_TO_END_PAUSED, kAutoPause);
      else if (s == 42)
        transition(ctx, MM_GENERIC_WAITING_TO_END_ACTIVE, 0);
      else if (s == 51) {
        publish_to_app(ctx, 19);
        transition(ctx, MM_GENERIC_PAUSEABLE, 0);
      } else if (s == 52)
        transition(ctx, MM_GENERIC_PAUSEABLE, 0);
      else
        forward(ctx, MM_GENERIC_WAITING_TO_END_ACTIVE, 0, s);
      break;
    case MM_GENERIC_WAITING_TO_END_PAUSED:
      // Signal 44 is handled below, not ignored, because a paused session can be offered an
      // automatic resume even while its end is pending.
      if (s == 40 || s == 50) break;
      if (s == 44) {
        publish_to_app(ctx, 17);
        transition(ctx, MM_GENERIC_WAITING_TO_END_RESUMEABLE, 0);
      } else if (s == 51) {
        publish_to_app(ctx, 19);
        transition(ctx, MM_GENERIC_PAUSED, 0);
      } else if (s == 52)
        transition(ctx, MM_GENERIC_PAUSED, 0);
      else
        forward(ctx, MM_GENERIC_PAUSED, 0, s);
      break;
    case MM_GENERIC_WAITING_TO_END_RESUMEABLE:
      if (s == 40 || s == 44 || s == 50) break;
      if (s == 45) {
        resume_session(ctx, 1);
        transition(ctx, MM_GENERIC_WAITING_TO_END_ACTIVE, 0);
      } else if (s == 46)
        transition(ctx, MM_GENERIC_WAITING_TO_END_PAUSED, 0);
      else if (s == 51) {
        publish_to_app(ctx, 19);
        transition(ctx, MM_GENERIC_RESUMEABLE, 0);
      } else if (s == 52)
        transition(ctx, MM_GENERIC_RESUMEABLE, 0);
      else
        forward(ctx, MM_GENERIC_WAITING_TO_END_PAUSED, 0, s);
      break;
    default:
      return 0;
  }
  return 1;
}

// The signals of a swim, active or paused; 0 when the current state is
// none of them.
static int dispatch_swim(sAlgorithmContext* ctx, uint8_t s) {
  mode_manager_t* self = mm(ctx);
  switch (self->state) {
    case MM_SWIM_ACTIVE:
      if (s == 43) {
        // The stroke statistics close an open lap at the pause.
        if (ctx->velmore_running) algorithms(ctx)->velmore_pause(ctx);
        // A swim has no auto-pause and no wait for its end: signals 40 and 50 are ignored, and 53
        // ends it directly.
        pause_to(ctx, MM_SWIM_PAUSED, kPause);
      } else if (lap_or_interval(ctx, s)) {
      } else if (s == 53)
        end_session(ctx);
      break;
    case MM_SWIM_PAUSED:
      if (s == 43)
        pause_to(ctx, MM_SWIM_PAUSED, kNoPause);
      else if (s == 47) {
        // The session resumes before the stroke statistics, the reverse of the pause.
        resume_session(ctx, 0);
        if (ctx->velmore_running) algorithms(ctx)->velmore_resume(ctx);
        publish_to_app(ctx, 22);
        transition(ctx, MM_SWIM_ACTIVE, 0);
      } else if (lap_or_interval(ctx, s)) {
      } else if (s == 53)
        end_session(ctx);
      break;
    default:
      return 0;
  }
  return 1;
}

// The signals of a breathing session, its calibration and the session; 0
// when the current state is none of them.
static int dispatch_breathe(sAlgorithmContext* ctx, uint8_t s) {
  mode_manager_t* self = mm(ctx);
  switch (self->state) {
    case MM_BREATHE_CALIBRATION:
      // The app's calibration progress goes to the HRV algorithm, which
      // answers with calibration done (39) once it has a value.
      if (s == 38) {
        algorithms(ctx)->hrv_breathing_signal(ctx, 9);
      } else if (s == 39) {
        publish_to_app(ctx, 8);
        transition(ctx, MM_BREATHE_ACTIVE, 0);
      } else if (s == 53) {
        // The HRV algorithm is told before end_session, which replaces mode 10 with 0 and reports
        // the end to the app.
        algorithms(ctx)->hrv_breathing_signal(ctx, 11);
        end_session(ctx);
      }
      break;
    case MM_BREATHE_ACTIVE:
      if (s == 53) {
        algorithms(ctx)->hrv_breathing_signal(ctx, 11);
        end_session(ctx);
      }
      break;
    default:
      return 0;
  }
  return 1;
}

// Signals a state does not list are ignored.
static void dispatch(sAlgorithmContext* ctx, uint8_t s) {
  // A handler returns 1 when the state was its own, even if it ignored the signal. The chain stops
  // there, so a signal that changed the state is not handled a second time by the group of the new
  // state.
  if (dispatch_before_exercise(ctx, s) || dispatch_generic_exercise(ctx, s) ||
      dispatch_generic_ending(ctx, s) || dispatch_swim(ctx, s) || dispatch_breathe(ctx, s)) {
    return;
  }
  // Any other state ignores every signal.
}

// Takes a signal number as the handlers use it; the two entry points below take an interaction and
// map it first.
void mode_manager_process_signal(sAlgorithmContext* ctx, uint8_t signal) {
  ALGO_ASSERT(mm(ctx)->was_initialized);
  dispatch(ctx, signal);
}

void mode_manager_process_algo_interaction(sAlgorithmContext* ctx, uint8_t interaction) {
  ALGO_ASSERT(interaction < sizeof kAlgoToSignal);
  dispatch(ctx, kAlgoToSignal[interaction]);
}

// The started check comes first, so an invalid interaction before the start returns ALGO_EACCES.
// ALGO_OK means that the signal was delivered, not that the current state acted on it.
int algo_process_app_interaction(sAlgorithmContext* ctx, uint8_t interaction) {
  if (!ctx->started) return ALGO_EACCES;
  if (interaction >= NUM_APP_SIGNALS) return ALGO_EINVAL;
  // Brings the time up to date before the signal, since session starts, lap marks and interval
  // marks take their times from the context.
  update_time(ctx);
  dispatch(ctx, kAppToSignal[interaction]);
  return ALGO_OK;
}

// Returns quietly before initialisation, where the other entry points assert. Session and live
// pace are checked separately because a swim has a session but no live pace.
void mode_manager_process_tick(sAlgorithmContext* ctx) {
  mode_manager_t* self = mm(ctx);
  if (!self->was_initialized) return;
  if (self->session) exercise_session_tick(ctx);
  if (!self->live_pace) return;
  const uint64_t now_ns = get_monotone_context_ms(ctx) * 1000000ull;
  // The distance comes from the same source that live pace was started with, since a change of
  // source restarts it in mode_manager_process_request.
  livepace_sample_t sample = {
      (uint32_t)(get_realtime_context_ms(ctx) / 1000u),
      get_distance_q7(ctx, self->distance_source),
      ctx->steps_total,
      0,  // relative altitude: no barometric elevation on this build
      0,  // still flag
      (uint8_t)(pedometer_mimic_are_steps_counting(&ctx->mimic, now_ns) || ctx->ped.counting),
      (uint8_t)(self->distance_source == DIST_BIKE)};
  generate_livepace_records(ctx, &self->livepace, &sample);
}
