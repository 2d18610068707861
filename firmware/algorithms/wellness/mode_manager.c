// Mode tables and the mode manager's state machine.

#include <string.h>

#include "wellness_internal.h"

#define T(...) {__VA_ARGS__}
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

static const uint8_t kAlgoToSignal[22] = {2,  3,  4,  9,  10, 11, 12, 13, 14, 15, 16,
                                          17, 18, 19, 5,  7,  39, 40, 44, 50, 51, 54};
static const uint8_t kAppToSignal[NUM_APP_SIGNALS] = {
    52, 53, 45, 46, 47, 41, 42, 43, 48, 49, 38, 8,  6,  20, 21, 22,
    23, 24, 25, 26, 27, 28, 32, 33, 35, 36, 37, 29, 30, 31, 34};

enum { DIST_STEPS = 0, DIST_BIKE = 1, DIST_SWIM = 2 };

void mode_manager_init(mode_manager_t* self) {
  memset(self, 0, sizeof *self);
  self->table = kModeTables[0];
  self->walk_confidence = 1;
  self->was_initialized = 1;
  self->state = MM_ALL_DAY;
}

static mode_manager_t* mm(sAlgorithmContext* ctx) { return &ctx->mode_manager; }

const mode_manager_t* algo_get_mode_manager(const sAlgorithmContext* ctx) {
  return &ctx->mode_manager;
}

int track_exercise(const sAlgorithmContext* ctx) { return ctx->mode_manager.session; }

static void publish_to_app(sAlgorithmContext* ctx, uint8_t byte) {
  ctx->app_byte = byte;
  publish_event(ctx, 9, &byte, 1);
}

uint8_t algo_get_last_app_byte(const sAlgorithmContext* ctx) { return ctx->app_byte; }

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

void mode_manager_process_request(sAlgorithmContext* ctx, uint8_t mode) {
  mode_manager_t* self = mm(ctx);
  ALGO_ASSERT(self->was_initialized);
  ALGO_ASSERT(mode < NUM_MODES);
  const uint8_t old_timebase = self->hrm_timebase, old_session = self->session;
  const uint8_t old_live_pace = self->live_pace, old_source = self->distance_source;
  const uint8_t previous = self->mode;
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
      self->autorun_detected = 0;
      break;
    case 3: case 4: case 17: case 18: case 19:
      self->distance_source = DIST_BIKE;
      break;
    case 9:
      self->distance_source = DIST_SWIM;
      self->live_pace = 0;
      break;
    case 10: case 20: case 30:
      self->hrm_timebase = 0;
      self->live_pace = 0;
      self->session = 0;
      break;
    case 11: case 12:
      self->autorun_detected = 1;
      break;
    case 21:
      self->live_pace = 0;
      self->session = 0;
      break;
    default:
      break;
  }
  if (self->hrm_timebase != old_timebase) algo_hrm_record_flush(ctx);
  broadcast_notification(ctx, 1);
  const uint32_t distance = get_distance_q7(ctx, self->distance_source);
  if (self->live_pace != old_live_pace || (self->live_pace && self->distance_source != old_source)) {
    if (old_live_pace) stop_recording_livepace(ctx, &self->livepace);
    if (self->live_pace) {
      start_recording_livepace(ctx, &self->livepace, ctx->steps_total, distance, 0);
    }
  }
  uint8_t kind = automatic_kind(mode, previous);
  if (kind != 0) {
    self->last_automatic_kind = kind;
    ++self->automatic_records;
  }
  self->mode = mode;
  publish_event(ctx, 11, &mode, 1);
  if (self->session && !old_session) ++self->sessions_started;
}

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

void mode_manager_process_sprenn(sAlgorithmContext* ctx, uint8_t signal, uint8_t value) {
  mode_manager_t* self = mm(ctx);
  if (value > 69) {
    self->walk_confidence = 3;
  } else if (signal != self->last_walk_signal) {
    self->walk_confidence = 1;
  } else if (self->walk_confidence < 3) {
    ++self->walk_confidence;
  }
  self->last_walk_signal = signal;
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
  self->state = state;
  if (with_entry) enter(ctx, state);
}

static void forward(sAlgorithmContext* ctx, uint8_t parent, int with_entry, uint8_t signal) {
  transition(ctx, parent, with_entry);
  dispatch(ctx, signal);
}

// Transient calibration states: settings query, the exercise mode, then the
// active state; leaving them tells the app the exercise started.
static void calibrate(sAlgorithmContext* ctx, uint8_t mode, uint8_t active) {
  publish_event(ctx, 10, NULL, 0);
  mode_manager_process_request(ctx, mode);
  publish_to_app(ctx, 8);
  transition(ctx, active, active == MM_SWIM_ACTIVE);
}

static void end_session(sAlgorithmContext* ctx) {
  if (track_exercise(ctx)) ++mm(ctx)->sessions_ended;
  quistan_set_user_initiated(ctx, 0);
  transition(ctx, MM_ALL_DAY, 1);
  publish_to_app(ctx, 20);
}

static void enter(sAlgorithmContext* ctx, uint8_t state) {
  switch (state) {
    case MM_ALL_DAY: mode_manager_process_request(ctx, 0); break;
    case MM_SWIM_ACTIVE: quistan_set_user_initiated(ctx, 1); break;
    case MM_RUN_DETECTION: mode_manager_process_request(ctx, 12); break;
    case MM_CONNECTED_RUN_DETECTION: mode_manager_process_request(ctx, 11); break;
    case MM_RUN_SUPPRESSION: mode_manager_process_request(ctx, 0); break;
    case MM_GET_GNSS_CONNECTION: mode_manager_process_request(ctx, 20); break;
    case MM_BREATHE_CALIBRATION:
      publish_event(ctx, 10, NULL, 0);
      mode_manager_process_request(ctx, 10);
      // The HRV algorithm calibrates (or answers with the default at once).
      hrv_breathing_signal(ctx, 8);
      break;
    default: break;
  }
}

// Exercise starts accepted from all day (and, for some, other states).
static int start_exercise(sAlgorithmContext* ctx, uint8_t signal) {
  static const uint8_t kModes[] = {/*21*/ 1, 2, 3, 4, 5, 6, 7, 8, /*29*/ 24, 26, 28};
  if (signal >= 21 && signal <= 31) {
    calibrate(ctx, kModes[signal - 21], MM_GENERIC_ACTIVE);
  } else if (signal == 32) {
    calibrate(ctx, 9, MM_SWIM_ACTIVE);
  } else if (signal == 33) {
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

static void pause_to(sAlgorithmContext* ctx, uint8_t paused) {
  if (track_exercise(ctx)) ++mm(ctx)->pauses;
  transition(ctx, paused, 0);
  publish_to_app(ctx, 16);  // leaving the flushing state
}

static int lap_or_interval(sAlgorithmContext* ctx, uint8_t signal) {
  if (signal == 48) {
    if (track_exercise(ctx)) ++mm(ctx)->laps;
    return 1;
  }
  if (signal == 49) {
    if (track_exercise(ctx)) ++mm(ctx)->intervals;
    return 1;
  }
  return 0;
}

// Signals a state does not list are ignored.
static void dispatch(sAlgorithmContext* ctx, uint8_t s) {
  mode_manager_t* self = mm(ctx);
  switch (self->state) {
    case MM_ALL_DAY:
      if (s == 3) transition(ctx, MM_RUN_DETECTION, 1);
      else if (s == 4) transition(ctx, MM_CONNECTED_RUN_DETECTION, 1);
      else if (s == 5) forward(ctx, MM_ACTIVITY_RECOGNITION_ACTIVE_INVISIBLE, 0, 5);
      else if (s == 9) transition(ctx, MM_ACTIVITY_RECOGNITION_ACTIVE_INVISIBLE, 0);
      else if (s == 20) transition(ctx, MM_GET_GNSS_CONNECTION, 1);
      else start_exercise(ctx, s);
      break;
    case MM_RUN_DETECTION:
      if (s == 2) transition(ctx, MM_ALL_DAY, 1);
      else if (s == 4) transition(ctx, MM_CONNECTED_RUN_DETECTION, 1);
      else forward(ctx, MM_ALL_DAY, 1, s);
      break;
    case MM_CONNECTED_RUN_DETECTION:
      if (s == 2) transition(ctx, MM_ALL_DAY, 1);
      else if (s == 5) transition(ctx, MM_CONNECTED_RUN_WAITING_FOR_ACTIVATION, 0);
      else forward(ctx, MM_ALL_DAY, 1, s);
      break;
    case MM_CONNECTED_RUN_WAITING_FOR_ACTIVATION:
      if (s == 2) transition(ctx, MM_ALL_DAY, 1);
      else if (s == 6 || s == 53) transition(ctx, MM_RUN_SUPPRESSION, 1);
      else if (s == 25) calibrate(ctx, 5, MM_GENERIC_ACTIVE);
      break;
    case MM_RUN_SUPPRESSION:
      if (s == 2) transition(ctx, MM_ALL_DAY, 1);
      else forward(ctx, MM_ALL_DAY, 1, s);
      break;
    case MM_ACTIVITY_RECOGNITION_ACTIVE_INVISIBLE: {
      static const uint8_t kRecognised[10] = {13, 14, 15, 16, 17, 18, 25, 27, 29, 30};
      if (s == 9) break;
      if (s == 2) transition(ctx, MM_ALL_DAY, 1);
      else if (s == 5) transition(ctx, MM_ACTIVITY_RECOGNITION_WAITING_FOR_ACTIVATION, 0);
      else if (s >= 10 && s <= 19) mode_manager_process_request(ctx, kRecognised[s - 10]);
      else forward(ctx, MM_ALL_DAY, 1, s);
      break;
    }
    case MM_ACTIVITY_RECOGNITION_WAITING_FOR_ACTIVATION:
      if (s == 2) transition(ctx, MM_ALL_DAY, 1);
      else if (s == 6 || s == 53) transition(ctx, MM_ALL_DAY, 1);  // via the suppression state
      else if (s >= 23 && s <= 31) start_exercise(ctx, s);
      break;
    case MM_GET_GNSS_CONNECTION:
      if (s == 5) forward(ctx, MM_ACTIVITY_RECOGNITION_ACTIVE_INVISIBLE, 0, 5);
      else if (s == 9) forward(ctx, MM_ALL_DAY, 1, 9);
      else if (s == 23 || s == 25 || s == 27 || s == 35 || s == 37) start_exercise(ctx, s);
      else if (s == 53) transition(ctx, MM_ALL_DAY, 1);
      break;
    case MM_GENERIC_ACTIVE:
      if (s == 40) {
        publish_to_app(ctx, 15);
        transition(ctx, MM_GENERIC_PAUSEABLE, 0);
      } else if (s == 43) {
        pause_to(ctx, MM_GENERIC_PAUSED);
      } else if (lap_or_interval(ctx, s)) {
      } else if (s == 50) {
        publish_to_app(ctx, 18);
        transition(ctx, MM_GENERIC_WAITING_TO_END_ACTIVE, 0);
      } else if (s == 53) {
        end_session(ctx);
      }
      break;
    case MM_GENERIC_PAUSEABLE:
      if (s == 40 || s == 44 || s == 51) break;
      if (s == 41) pause_to(ctx, MM_GENERIC_PAUSED);
      else if (s == 42) transition(ctx, MM_GENERIC_ACTIVE, 0);
      else if (s == 50) {
        publish_to_app(ctx, 18);
        transition(ctx, MM_GENERIC_WAITING_TO_END_PAUSEABLE, 0);
      } else forward(ctx, MM_GENERIC_ACTIVE, 0, s);
      break;
    case MM_GENERIC_PAUSED:
      if (s == 43) pause_to(ctx, MM_GENERIC_PAUSED);
      else if (s == 44) {
        publish_to_app(ctx, 17);
        transition(ctx, MM_GENERIC_RESUMEABLE, 0);
      } else if (s == 47) {
        if (track_exercise(ctx)) ++self->resumes;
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
      if (s == 40 || s == 44 || s == 51) break;
      if (s == 45) {
        if (track_exercise(ctx)) ++self->resumes;
        transition(ctx, MM_GENERIC_ACTIVE, 0);
      } else if (s == 46) transition(ctx, MM_GENERIC_PAUSED, 0);
      else if (s == 50) {
        publish_to_app(ctx, 18);
        transition(ctx, MM_GENERIC_WAITING_TO_END_RESUMEABLE, 0);
      } else forward(ctx, MM_GENERIC_PAUSED, 0, s);
      break;
    case MM_GENERIC_WAITING_TO_END_ACTIVE:
      if (s == 44 || s == 50) break;
      if (s == 40) {
        publish_to_app(ctx, 15);
        transition(ctx, MM_GENERIC_WAITING_TO_END_PAUSEABLE, 0);
      } else if (s == 51) {
        publish_to_app(ctx, 19);
        transition(ctx, MM_GENERIC_ACTIVE, 0);
      } else if (s == 52) transition(ctx, MM_GENERIC_ACTIVE, 0);
      else forward(ctx, MM_GENERIC_ACTIVE, 0, s);
      break;
    case MM_GENERIC_WAITING_TO_END_PAUSEABLE:
      if (s == 40 || s == 44 || s == 50) break;
      if (s == 41) pause_to(ctx, MM_GENERIC_WAITING_TO_END_PAUSED);
      else if (s == 42) transition(ctx, MM_GENERIC_WAITING_TO_END_ACTIVE, 0);
      else if (s == 51) {
        publish_to_app(ctx, 19);
        transition(ctx, MM_GENERIC_PAUSEABLE, 0);
      } else if (s == 52) transition(ctx, MM_GENERIC_PAUSEABLE, 0);
      else forward(ctx, MM_GENERIC_WAITING_TO_END_ACTIVE, 0, s);
      break;
    case MM_GENERIC_WAITING_TO_END_PAUSED:
      if (s == 40 || s == 50) break;
      if (s == 44) {
        publish_to_app(ctx, 17);
        transition(ctx, MM_GENERIC_WAITING_TO_END_RESUMEABLE, 0);
      } else if (s == 51) {
        publish_to_app(ctx, 19);
        transition(ctx, MM_GENERIC_PAUSED, 0);
      } else if (s == 52) transition(ctx, MM_GENERIC_PAUSED, 0);
      else forward(ctx, MM_GENERIC_PAUSED, 0, s);
      break;
    case MM_GENERIC_WAITING_TO_END_RESUMEABLE:
      if (s == 40 || s == 44 || s == 50) break;
      if (s == 45) {
        if (track_exercise(ctx)) ++self->resumes;
        transition(ctx, MM_GENERIC_WAITING_TO_END_ACTIVE, 0);
      } else if (s == 46) transition(ctx, MM_GENERIC_WAITING_TO_END_PAUSED, 0);
      else if (s == 51) {
        publish_to_app(ctx, 19);
        transition(ctx, MM_GENERIC_RESUMEABLE, 0);
      } else if (s == 52) transition(ctx, MM_GENERIC_RESUMEABLE, 0);
      else forward(ctx, MM_GENERIC_WAITING_TO_END_PAUSED, 0, s);
      break;
    case MM_SWIM_ACTIVE:
      if (s == 43) {
        // The stroke statistics close an open lap at the pause.
        if (ctx->velmore_running) velmore_process_pause_event(ctx);
        pause_to(ctx, MM_SWIM_PAUSED);
      }
      else if (lap_or_interval(ctx, s)) {
      } else if (s == 53) end_session(ctx);
      break;
    case MM_SWIM_PAUSED:
      if (s == 43) pause_to(ctx, MM_SWIM_PAUSED);
      else if (s == 47) {
        if (track_exercise(ctx)) ++self->resumes;
        if (ctx->velmore_running) velmore_process_resume_event(ctx);
        publish_to_app(ctx, 22);
        transition(ctx, MM_SWIM_ACTIVE, 0);
      } else if (lap_or_interval(ctx, s)) {
      } else if (s == 53) end_session(ctx);
      break;
    case MM_BREATHE_CALIBRATION:
      if (s == 39) {
        publish_to_app(ctx, 8);
        transition(ctx, MM_BREATHE_ACTIVE, 0);
      } else if (s == 53) {
        hrv_breathing_signal(ctx, 11);
        end_session(ctx);
      }
      break;
    case MM_BREATHE_ACTIVE:
      if (s == 53) {
        hrv_breathing_signal(ctx, 11);
        end_session(ctx);
      }
      break;
    default:
      break;
  }
}

void mode_manager_process_signal(sAlgorithmContext* ctx, uint8_t signal) {
  ALGO_ASSERT(mm(ctx)->was_initialized);
  dispatch(ctx, signal);
}

void mode_manager_process_algo_interaction(sAlgorithmContext* ctx, uint8_t interaction) {
  ALGO_ASSERT(interaction < sizeof kAlgoToSignal);
  dispatch(ctx, kAlgoToSignal[interaction]);
}

int algo_process_app_interaction(sAlgorithmContext* ctx, uint8_t interaction) {
  if (!ctx->started) return ALGO_EACCES;
  if (interaction >= NUM_APP_SIGNALS) return ALGO_EINVAL;
  update_time(ctx);
  dispatch(ctx, kAppToSignal[interaction]);
  return ALGO_OK;
}

void mode_manager_process_tick(sAlgorithmContext* ctx) {
  mode_manager_t* self = mm(ctx);
  if (!self->was_initialized || !self->live_pace) return;
  const uint64_t now_ns = get_monotone_context_ms(ctx) * 1000000ull;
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
