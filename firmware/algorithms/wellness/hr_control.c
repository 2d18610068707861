// Heart-rate algorithm control: the HRM state machine, the mode, the 20 Hz
// step, the persisted SRP table, the heart-rate subset and the window
// averaging of the heart-rate output.

#include "wellness/hr_control.h"

#include <string.h>

#include "wellness_internal.h"

// Turns windows of PPG and acceleration, plus a 20 Hz motion byte, into a published heart rate,
// and decides when that work may run. Settings and wrist notifications become signals to a state
// machine; entering the on-wrist state registers the two input clients, and leaving it deregisters
// them and publishes a zero rate. In between, windows pass through the consumer feeds to the
// algorithm, whose packed result is stored in the context and published. The algorithm state and
// the values below are file-wide, so every context shares them; they are reset on the way from
// sustained off-wrist to on-wrist, before the tables and the mode are loaded.
static hr_state_t hr_state;
static uint8_t current_mode;
static uint8_t hr_result;
// Zero means that the host supplies no rate; any other value makes the next window publish
// hr_result instead of the algorithm's rate.
static uint8_t external_confidence;
// The grade published with a host rate; the algorithm's own rate goes out with its own confidence.
static uint8_t current_confidence;
static uint8_t confidence_source;

// Hands out the shared state itself, not a copy, so a caller's writes take effect in the running
// algorithm.
hr_state_t* hralgo_get_state(void) { return &hr_state; }
uint8_t TxAlg_Hrm_GetMode(void) { return current_mode; }
uint8_t TxAlg_Hrm_GetConfidenceSource(void) { return confidence_source; }

static hrm_algo_t* hrm(sAlgorithmContext* ctx) { return &ctx->hrm; }

// The site's heart-rate permission: bit 15 of the site flags (set by
// default; its clearing is the library's event 41).
static int will_site_allow_hrm(const sAlgorithmContext* ctx) {
  return (ctx->site_flags >> 15) & 1u;
}

// --- Algorithm state ------------------------------------------------------------------

void TxAlg_Hrm_Init(void) {
  hr_algo_init(&hr_state);
  // The mode of an earlier start (or context) must not decide whether
  // this start's first running mode restarts the trackers.
  current_mode = 0;
  confidence_source = 0;
  external_confidence = 0;
  current_confidence = 0;
  hr_result = 0;
}

static void rdl_init_callback(sAlgorithmContext* ctx) {
  (void)ctx;
  // Clears the learned part in memory; the record held in the persistent state is not written
  // here.
  hr_algo_clear_persist(&hr_state);
}

// Must follow TxAlg_Hrm_Init, which would wipe the loaded tables again. If no record can be read,
// the tables stay as they were.
void TxAlg_Hrm_Init_User_Tables(sAlgorithmContext* ctx) {
  uint8_t record[HR_PERSIST_BYTES];
  if (get_persistent_state(ctx, 0, record, sizeof record) == ALGO_OK) {
    hr_algo_load_persist(&hr_state, record);
  }
  register_notification(ctx, 21, rdl_init_callback);
}

void TxAlg_Hrm_setMode(uint8_t mode) {
  // The mask drops bit 2, so modes 1 and 5 both count as running. Going from 1 to 5 therefore
  // leaves the trackers alone, while going from 0 to 5 restarts them.
  const int running = (mode & 0xFB) == 1, was_running = (current_mode & 0xFB) == 1;
  if (running && !was_running) hr_algo_restart_trackers(&hr_state);
  current_mode = mode;
}

void TxAlg_Hrm_SetBpm(uint8_t bpm) { hr_result = bpm; }
void TxAlg_Hrm_SetExternalConfidence(uint8_t confidence) { external_confidence = confidence; }

static void prv_set_mode(sAlgorithmContext* ctx) {
  // The result is signed: a negative value means there is no usable mode, and it must be caught
  // before the cast to unsigned.
  const int8_t mode = get_algorithm_mode(ctx, MODE_QUERY_HRM);
  // A disabled mode never reaches here (the settings callback disables
  // the algorithm first); should it, the previous mode is kept.
  if (mode < 0 || mode == HR_MODE_DISABLED) return;
  TxAlg_Hrm_setMode((uint8_t)mode);
}

static void prv_set_active_state(sAlgorithmContext* ctx, uint8_t flag) { hrm(ctx)->active = flag; }

void TxAlg_Hrm_Run20Hz(sAlgorithmContext* ctx, uint8_t motion) {
  // The feed stays quiet unless the state machine has set the flag, whoever calls this.
  if (hrm(ctx)->active != 1) return;
  hr_algo_process_samples_20Hz(&hr_state, motion);
}

// --- Output -----------------------------------------------------------------------------

// The library's heart-rate output: the heart-rate record, the values
// stored with event 28 on a change, notification 14.
static void hrm_publish(sAlgorithmContext* ctx, uint8_t bpm, uint8_t confidence, uint8_t source) {
  // Every output goes into the records, changed or not, so that they cover steady periods too; the
  // event below is limited to changes.
  algo_generate_hrm_records(ctx, get_realtime_context_ms(ctx), bpm, confidence);
  const int changed =
      bpm != ctx->hr_bpm || confidence != ctx->hr_confidence || source != ctx->hr_confidence_source;
  if (changed) {
    // The values are stored before the event goes out, so a handler that reads the context finds
    // the new rate and not the last one.
    ctx->hr_bpm = bpm;
    ctx->hr_confidence = confidence;
    ctx->hr_confidence_source = source;
    publish_event(ctx, ALGO_EVENT_HEART_RATE, NULL, 0);
  }
  broadcast_notification(ctx, 14);
}

// Publishes the zero rate without comparing it with the stored one, then flushes the record so
// that the rates before the gap do not share an open record with those after it.
void invalidate_hrm(sAlgorithmContext* ctx) {
  ctx->hr_bpm = 0;
  ctx->hr_confidence = 0;
  ctx->hr_confidence_source = 0;
  publish_event(ctx, ALGO_EVENT_HEART_RATE, NULL, 0);
  broadcast_notification(ctx, 14);
  algo_hrm_record_flush(ctx);
}

// Removes an offset, divides by 32 rounding down, and recentres on 32768: 436938 gives 32 >> 5 =
// 1, hence 32769. The subtraction is unsigned, so the mapping holds for inputs from 436906
// upwards.
uint32_t hrm_convert_signal_a(uint32_t value) { return ((value - 436906u) >> 5) + 32768u; }

void TxAlg_Hrm_Update_HRMsubset(sAlgorithmContext* ctx, const hrm_window_t* w) {
  uint32_t ppg[HRM_SAMPLES];
  int any = 0;
  // The test for an empty window needs the raw values, since a converted zero is no longer zero.
  for (int i = 0; i < HRM_SAMPLES; ++i) {
    ppg[i] = w->signal[0]->values[i];
    any |= ppg[i] != 0;
  }
  // An all-zero window leaves the published rate, the confidence and the algorithm state as they
  // are.
  if (!any) return;
  for (int i = 0; i < HRM_SAMPLES; ++i) ppg[i] = hrm_convert_signal_a(ppg[i]);
  hr_input_t in;
  // Clears whatever input fields are not assigned below.
  memset(&in, 0, sizeof in);
  in.mode = current_mode;
  in.ppg = ppg;
  in.changed = w->signal[0]->changed;
  in.x = w->x;
  in.y = w->y;
  in.z = w->z;
  const uint32_t steps = pedometer_mimic_step_rate_last_10s(&ctx->mimic);
  // Clamped because a count above 32767 would not fit the signed 16-bit field.
  in.steps_10s = (int16_t)(steps > 32767 ? 32767 : steps);
  in.resting_hr = ctx->body.resting_hr;
  in.age = ctx->body.age;
  in.mass_dg = (int16_t)ctx->body.weight_dg;
  in.height_mm = (int16_t)ctx->body.height_mm;
  in.female = ctx->body.is_female;
  // The result is packed: rate in bits 0 to 7, confidence in 8 to 15, source in 16 to 23, and bit
  // 24 asks for the tables to be saved. For example 0x01010248 is 72 bpm, confidence 2, source 1,
  // with a save.
  const uint32_t r = hr_algo_process_samples_1Hz(&hr_state, &in, hralgo_get_config_constants());
  const uint8_t algo_bpm = (uint8_t)(r & 0xFF);
  const uint8_t algo_confidence = (uint8_t)((r >> 8) & 0xFF);
  confidence_source = (uint8_t)((r >> 16) & 0xFF);
  // Full algorithm confidence lifts a host rate to 3 whatever the host claimed; otherwise the
  // host's own value stands. With a host confidence of 1, an algorithm confidence of 3 gives 3 and
  // one of 2 gives 1.
  if (algo_confidence == 3) {
    current_confidence = external_confidence != 0 ? 3 : 0;
  } else {
    current_confidence = external_confidence;
  }
  if (r & (1u << 24)) {
    uint8_t record[HR_PERSIST_BYTES];
    hr_algo_save_persist(&hr_state, record);
    set_persistent_state(ctx, 0, record, sizeof record);
  }
  // Keeps the algorithm's own rate visible even while a host rate is the one published.
  ctx->hr_algo_bpm = algo_bpm;
  // A heart rate supplied by the host (with its confidence) is published
  // as it is, graded by the algorithm; without one the algorithm's own
  // rate and confidence are the output, not a zero rate.
  if (external_confidence != 0) {
    hrm_publish(ctx, hr_result, current_confidence, confidence_source);
  } else {
    hrm_publish(ctx, algo_bpm, algo_confidence, confidence_source);
  }
}

void TxAlg_Hrm_Update_HRVsubset(sAlgorithmContext* ctx, const hrm_window_t* w) {
  hrv_process_samples(ctx, w);
}

// A signal is valid with some non-zero value and a non-zero drive.
static int prv_is_ppg_channel_data_valid(const hrm_signal_t* s) {
  if (s == NULL || s->drive == 0) return 0;
  for (int i = 0; i < HRM_SAMPLES; ++i)
    if (s->values[i] != 0) return 1;
  return 0;
}

void TxAlg_Hrm_Update_Oximetrysubset(sAlgorithmContext* ctx, const hrm_window_t* w) {
  // One missing, undriven or all-zero signal drops the whole window: neither the oximetry step nor
  // the event below happens.
  for (int k = 0; k < HRM_SIGNALS; ++k)
    if (!prv_is_ppg_channel_data_valid(w->signal[k])) return;
  // A zero return is what raises the window event. The feed below runs whatever the return was, as
  // long as the device is worn.
  if (!oximetry_process_samples(ctx, w)) publish_event(ctx, ALGO_EVENT_OXIMETRY_WINDOW, NULL, 0);
  if (!ctx->offwrist) oximetry_feed_dovrel_rr(ctx);
}

// The heart-rate pre-processor's windows reach, in this order, the HRV,
// SpO2 and heart-rate subsets (the consumer table's order); the heart rate
// also runs its 20 Hz step on the motion byte of each 20 Hz sample.
static void hrv_window_feed(sAlgorithmContext* ctx, const void* window, uint32_t count) {
  (void)count;
  TxAlg_Hrm_Update_HRVsubset(ctx, (const hrm_window_t*)window);
}
static void oximetry_window_feed(sAlgorithmContext* ctx, const void* window, uint32_t count) {
  (void)count;
  TxAlg_Hrm_Update_Oximetrysubset(ctx, (const hrm_window_t*)window);
}
static void heart_rate_window_feed(sAlgorithmContext* ctx, const void* window, uint32_t count) {
  (void)count;
  TxAlg_Hrm_Update_HRMsubset(ctx, (const hrm_window_t*)window);
}
static void heart_rate_accel_feed(sAlgorithmContext* ctx, const void* record, uint32_t count) {
  (void)count;
  // The motion byte: the magnitude of the 8-bit acceleration vector (about
  // 17 at rest, 4096 counts per g).
  const int8_t* b = ((const wellness_accel_20hz_record_t*)record)->scaled;
  const int32_t m2 = b[0] * b[0] + b[1] * b[1] + b[2] * b[2];
  // Integer square root by counting up, rounded down: (10, 10, 10) gives 300, and 17 * 17 = 289
  // fits while 18 * 18 = 324 does not, so 17. The largest possible sum, 3 * 128 * 128 = 49152,
  // gives 221, which fits the byte.
  int32_t m = 0;
  while ((m + 1) * (m + 1) <= m2) ++m;
  TxAlg_Hrm_Run20Hz(ctx, (uint8_t)(m > 255 ? 255 : m));
}

const wellness_consumer_t hrv_consumer = {ALGO_ID_HRV,
                                          WELLNESS_CLIENT_BIT(CLIENT_HR_PREPROCESSOR),
                                          NULL,
                                          {[WELLNESS_FEED_HR_WINDOW] = hrv_window_feed}};
const wellness_consumer_t oximetry_consumer = {ALGO_ID_OXIMETRY,
                                               WELLNESS_CLIENT_BIT(CLIENT_HR_PREPROCESSOR),
                                               NULL,
                                               {[WELLNESS_FEED_HR_WINDOW] = oximetry_window_feed}};
// The two client bits match the two feeds and also the registrations made on entering the on-wrist
// state; change them together. Feed slots not named here are null.
const wellness_consumer_t heart_rate_consumer = {
    ALGO_ID_HEART_RATE,
    WELLNESS_CLIENT_BIT(CLIENT_HR_PREPROCESSOR) | WELLNESS_CLIENT_BIT(CLIENT_ACCEL_20HZ),
    NULL,
    {[WELLNESS_FEED_ACCEL_20HZ] = heart_rate_accel_feed,
     [WELLNESS_FEED_HR_WINDOW] = heart_rate_window_feed}};

// --- Window averaging ---------------------------------------------------------------------

void Txalg_HRM_WinAverage_Init(hrm_win_avg_t* s) {
  s->count = 0;
  s->sum = 0;
  // With a timebase of 1 each message passes straight through until one with another timebase
  // arrives.
  s->timebase = 1;
  s->min_confidence = 3;
}

// Returns 1 when a window is complete, with the message rewritten to the average and the lowest
// confidence; returns 0 while collecting and leaves the message untouched.
int Txalg_HRM_WinAverage_Update(hrm_win_avg_t* s, hrm_win_message_t* m) {
  ALGO_ASSERT(m->timebase <= 5);
  // A new timebase discards the partial window, and the current message becomes the first of the
  // new one.
  if (m->timebase != s->timebase) {
    s->timebase = m->timebase;
    s->count = 0;
    s->sum = 0;
    s->min_confidence = m->confidence;
  }
  if (m->timebase >= 2) {
    s->sum += m->bpm;
    if (m->confidence < s->min_confidence) s->min_confidence = m->confidence;
  }
  ++s->count;
  // A timebase of 0 never waits for a count, so such messages pass unchanged, as they do with 1.
  if (s->count != s->timebase && s->timebase != 0) return 0;
  if (s->timebase >= 2) {
    // The division rounds down: 60, 62 and 65 sum to 187 and give 62.
    m->bpm = (uint8_t)(s->sum / s->timebase);
    m->confidence = s->min_confidence;
  }
  s->count = 0;
  s->sum = 0;
  s->min_confidence = 3;
  return 1;
}

// --- State machine ---------------------------------------------------------------------------

static void prv_settings_cb(sAlgorithmContext* ctx);
static void prv_wrist_cb(sAlgorithmContext* ctx);
static void prv_persistent_state_cb(sAlgorithmContext* ctx) {
  // The persistent statistics were replaced: the learned tables follow.
  uint8_t record[HR_PERSIST_BYTES];
  if (get_persistent_state(ctx, 0, record, sizeof record) == ALGO_OK) {
    hr_algo_load_persist(&hr_state, record);
  }
}

static void transition(sAlgorithmContext* ctx, uint8_t next, int with_entry);

static void state_entry(sAlgorithmContext* ctx, uint8_t state) {
  switch (state) {
    case HRM_STATE_COMMON_SETUP:
      prv_set_active_state(ctx, 0);
      register_notification(ctx, 7, prv_persistent_state_cb);
      register_notification(ctx, 1, prv_settings_cb);
      register_notification(ctx, 10, prv_settings_cb);
      register_notification(ctx, 8, prv_wrist_cb);
      register_notification(ctx, 2, prv_wrist_cb);
      register_notification(ctx, 3, prv_wrist_cb);
      // The callbacks are registered first, because entering the disabled state reads the settings
      // at once and can run on through to the on-wrist state inside this call.
      transition(ctx, HRM_STATE_DISABLED, 1);
      break;
    case HRM_STATE_DISABLED:
      prv_set_active_state(ctx, 0);
      // Settings that already allow the heart rate move straight on from here; otherwise the
      // disable signal is ignored in this state, which ends the recursion.
      prv_settings_cb(ctx);
      break;
    case HRM_STATE_SUSTAINED_OFFWRIST:
      prv_set_active_state(ctx, 0);
      // Checks the present wrist state rather than waiting for a change. If still off the wrist,
      // both signals sent are ignored here and the machine waits.
      prv_wrist_cb(ctx);
      break;
    case HRM_STATE_ONWRIST: {
      prv_set_active_state(ctx, 1);
      const int a =
          generic_client_register_algorithm(ctx, CLIENT_HR_PREPROCESSOR, ALGO_ID_HEART_RATE);
      ALGO_ASSERT(a >= 0);
      const int b = generic_client_register_algorithm(ctx, CLIENT_ACCEL_20HZ, ALGO_ID_HEART_RATE);
      ALGO_ASSERT(b >= 0);
      break;
    }
    case HRM_STATE_OFFWRIST:
      prv_set_active_state(ctx, 0);
      break;
    case HRM_STATE_COMMON_TEARDOWN:
      prv_set_active_state(ctx, 0);
      deregister_notification(ctx, 7, prv_persistent_state_cb);
      deregister_notification(ctx, 1, prv_settings_cb);
      deregister_notification(ctx, 10, prv_settings_cb);
      deregister_notification(ctx, 8, prv_wrist_cb);
      deregister_notification(ctx, 2, prv_wrist_cb);
      deregister_notification(ctx, 3, prv_wrist_cb);
      // This one was registered by TxAlg_Hrm_Init_User_Tables, not by the setup state, and is
      // removed here with the rest.
      deregister_notification(ctx, 21, rdl_init_callback);
      break;
    default:
      break;
  }
}

static void state_exit(sAlgorithmContext* ctx, uint8_t state) {
  if (state == HRM_STATE_ONWRIST) {
    generic_client_deregister_algorithm(ctx, CLIENT_HR_PREPROCESSOR, ALGO_ID_HEART_RATE);
    generic_client_deregister_algorithm(ctx, CLIENT_ACCEL_20HZ, ALGO_ID_HEART_RATE);
    invalidate_hrm(ctx);
  }
}

static void transition(sAlgorithmContext* ctx, uint8_t next, int with_entry) {
  hrm_algo_t* h = hrm(ctx);
  state_exit(ctx, h->current);
  h->previous = h->current;
  // The new state must be stored before its entry runs, since an entry may send signals and nest
  // another transition.
  h->current = next;
  if (with_entry) state_entry(ctx, next);
}

void hrm_send_signal(sAlgorithmContext* ctx, uint8_t signal) {
  hrm_algo_t* h = hrm(ctx);
  const uint8_t state = h->current;
  // Signals have no effect before setup and after teardown, so a second teardown does nothing.
  if (state == HRM_STATE_NONE || state == HRM_STATE_COMMON_SETUP ||
      state == HRM_STATE_COMMON_TEARDOWN) {
    return;
  }
  if (signal == HRM_SIG_TEARDOWN) {
    transition(ctx, HRM_STATE_COMMON_TEARDOWN, 1);
    return;
  }
  switch (state) {
    case HRM_STATE_DISABLED:
      if (signal == HRM_SIG_ENABLE) transition(ctx, HRM_STATE_SUSTAINED_OFFWRIST, 1);
      break;
    case HRM_STATE_SUSTAINED_OFFWRIST:
      if (signal == HRM_SIG_DISABLE) {
        transition(ctx, HRM_STATE_DISABLED, 1);
      } else if (signal == HRM_SIG_ON_WRIST) {
        prv_set_active_state(ctx, 1);
        // The order matters: the reset zeroes the mode and the tables, the tables are then loaded,
        // and setting a running mode restarts the trackers because the previous mode is now 0.
        TxAlg_Hrm_Init();
        TxAlg_Hrm_Init_User_Tables(ctx);
        prv_set_mode(ctx);
        transition(ctx, HRM_STATE_ONWRIST, 1);
      }
      break;
    case HRM_STATE_ONWRIST:
      // Sustained off-wrist cannot arrive on the wrist; it is ignored.
      if (signal == HRM_SIG_DISABLE) {
        transition(ctx, HRM_STATE_DISABLED, 1);
      } else if (signal == HRM_SIG_MODE_CHANGED) {
        prv_set_mode(ctx);
      } else if (signal == HRM_SIG_OFF_WRIST) {
        // The entry step is skipped, so the active flag is cleared by hand on the next line; the
        // exit step still deregisters the clients.
        transition(ctx, HRM_STATE_OFFWRIST, 0);
        prv_set_active_state(ctx, 0);
      }
      break;
    case HRM_STATE_OFFWRIST:
      if (signal == HRM_SIG_DISABLE) {
        transition(ctx, HRM_STATE_DISABLED, 1);
      } else if (signal == HRM_SIG_MODE_CHANGED) {
        // Mode changes are followed off the wrist too, so that the mode is current on return.
        prv_set_mode(ctx);
      } else if (signal == HRM_SIG_ON_WRIST) {
        // No reset on this path: after a short absence the algorithm continues from the state it
        // had.
        transition(ctx, HRM_STATE_ONWRIST, 1);
      } else if (signal == HRM_SIG_SUSTAINED_OFFWRIST) {
        transition(ctx, HRM_STATE_SUSTAINED_OFFWRIST, 1);
      }
      break;
    default:
      break;
  }
}

static void prv_settings_cb(sAlgorithmContext* ctx) {
  const int8_t mode = get_algorithm_mode(ctx, MODE_QUERY_HRM);
  if (!will_site_allow_hrm(ctx) || mode == HR_MODE_DISABLED || is_hip_mode_enabled(ctx)) {
    hrm_send_signal(ctx, HRM_SIG_DISABLE);
  } else {
    // Both signals are sent without looking at the state: enable acts when disabled, and the mode
    // change acts in the on-wrist and off-wrist states.
    hrm_send_signal(ctx, HRM_SIG_ENABLE);
    hrm_send_signal(ctx, HRM_SIG_MODE_CHANGED);
  }
}

static void prv_wrist_cb(sAlgorithmContext* ctx) {
  hrm_send_signal(ctx, ctx->offwrist ? HRM_SIG_OFF_WRIST : HRM_SIG_ON_WRIST);
  // Sent second because the on-wrist state ignores it; with both flags set, one call moves from
  // on-wrist through off-wrist to sustained off-wrist.
  if (ctx->offwrist && ctx->sustained_offwrist) hrm_send_signal(ctx, HRM_SIG_SUSTAINED_OFFWRIST);
}

void heartrate_processing_cb(sAlgorithmContext* ctx) {
  hrm_algo_t* h = hrm(ctx);
  if (algo_is_processing_enabled_unsafe(ctx, ALGO_ID_HEART_RATE)) {
    // Setup is entered directly, without transition, so no exit step runs for the state before it.
    h->previous = h->current;
    h->current = HRM_STATE_COMMON_SETUP;
    state_entry(ctx, HRM_STATE_COMMON_SETUP);
  } else {
    hrm_send_signal(ctx, HRM_SIG_TEARDOWN);
  }
}
