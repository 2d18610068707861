// The activity modules inside the library: their processing callbacks,
// the 20 Hz accelerometer client's feed and the records they produce.

#include <string.h>

#include "wellness_internal.h"

// Connects the activity modules to the library context: a processing callback per module reads its
// enable flag, then either prepares the module's state and subscribes it to notifications or
// clients, or undoes that. Accelerometer samples arrive through the consumer tables at the end,
// and the feeds hand them to the modules. Finished records go out through ctx->site_data_cb when
// one is set. Modules also feed each other through the context: the stored feature record and
// sleep coefficient are inputs of the heart-rate alert. Setup and teardown must list the same
// notification numbers and handlers.
enum { kSiteDataSprennFeatures = 2 };

// Enabling starts the processor and the classifier afresh and registers with the accelerometer
// client last, so the state is ready before a sample can come through that registration. Disabling
// just deregisters; the old state stays until the next enable overwrites it.
void sprenn_processing_cb(sAlgorithmContext* ctx) {
  if (algo_is_processing_enabled_unsafe(ctx, ALGO_ID_SPRENN)) {
    Txalg_Sprenn_initProcessor(&ctx->sprenn_proc);
    txalg_SprennRunWalkClassifier_init(txalg_SprennRunWalkClassifier(),
                                       &kSprennRunWalkClassifierConfiguration);
    // Takes the pedometer's running total as the baseline, so steps counted before enabling are
    // not credited to the first sample. With 500 here and 503 at the first sample, that sample
    // carries 3 steps.
    ctx->sprenn_steps_seen = ctx->mimic.steps_since_reset;
    ALGO_ASSERT(generic_client_register_algorithm(ctx, CLIENT_ACCEL_20HZ, ALGO_ID_SPRENN) ==
                ALGO_OK);
  } else {
    generic_client_deregister_algorithm(ctx, CLIENT_ACCEL_20HZ, ALGO_ID_SPRENN);
  }
}

// The stored form differs from the reported one: the context gets a four-byte time in seconds
// followed by the features, while the callback gets the whole record unchanged. Storing happens
// even with no callback set, because the heart-rate alert reads the stored copy.
void algo_generate_sprenn_feature_records(sAlgorithmContext* ctx, const uint8_t* record) {
  algo_sprenn_features_t f;
  const uint32_t now_s = (uint32_t)(txalg_realtime_ms(ctx) / 1000u);
  memcpy(f.bytes, &now_s, sizeof now_s);
  // The features start at byte 5 of the record and at byte 4 of the stored copy. The alert
  // callbacks below index from that 4, so the offsets must change together.
  memcpy(f.bytes + 4, record + 5, SPRENN_FEATURES);
  set_sprenn_features(ctx, &f);
  if (ctx->site_data_cb != NULL)
    ctx->site_data_cb(ctx->cb_ctx, kSiteDataSprennFeatures, record, SPRENN_RECORD_BYTES);
}

// One sample of the 20 Hz client: the steps the mimic pedometer injected
// since the last sample count into the current bank; a feature record
// updates the run/walk classifier and the mode manager.
static void sprenn_process_accel_sample(sAlgorithmContext* ctx, int16_t x, int16_t y, int16_t z) {
  sprenn_processor_t* p = &ctx->sprenn_proc;
  const uint32_t steps = ctx->mimic.steps_since_reset - ctx->sprenn_steps_seen;
  ctx->sprenn_steps_seen = ctx->mimic.steps_since_reset;
  // The step count is capped before it is narrowed to 16 bits: 70000 would otherwise turn into
  // 4464, while the cap passes 65535.
  Txalg_Sprenn_PushAccelSample(p, x, y, z, (uint16_t)(steps > UINT16_MAX ? UINT16_MAX : steps));
  // Until a window is complete, a sample ends here, having only been pushed with its steps.
  if (!Txalg_Sprenn_WindowReady(p)) return;
  uint8_t record[SPRENN_RECORD_BYTES];
  const int produced =
      Txalg_Sprenn_CalculateFeatures(p, (uint32_t)(txalg_realtime_ms(ctx) / 1000u), record);
  // The flush comes before the check of the result, so the window is emptied even when it gave no
  // record. The features are read from the processor further down, so the flush has to leave
  // p->features intact.
  Txalg_Sprenn_FlushBuffer(p);
  if (!produced) return;
  algo_generate_sprenn_feature_records(ctx, record);
  quistan_sprenn_features(ctx, p->features);
  // The classifier is fetched without a context: it does not live in ctx, and the enable path
  // above initialises it through the same accessor.
  sprenn_run_walk_t* rw = txalg_SprennRunWalkClassifier();
  txalg_SprennRunWalkClassifier_updateClassification(rw, p->features[1], p->features[2]);
  uint8_t cls = 0, signal = 0, value = 0;
  txalg_SprennRunWalkClassifier_getClassification(rw, &cls);
  // Turns the class into a signal and value pair, the form in which the mode manager takes its
  // input.
  sprenn_run_walk_mode_signal(cls, &signal, &value);
  mode_manager_process_sprenn(ctx, signal, value);
}

// --- Sleep ----------------------------------------------------------------------------

enum { kSiteDataSleep = 8 };

static void sleep_on_wrist_cb(sAlgorithmContext* ctx) {
  txalg_autoSleep_NotifyOnWrist(&ctx->sleep.extremes, 1);
}
static void sleep_off_wrist_cb(sAlgorithmContext* ctx) {
  txalg_autoSleep_NotifyOnWrist(&ctx->sleep.extremes, 0);
}

// The reset is given the present wrist state, since the two notifications registered next report
// only later changes. Notification 3 stands for on wrist and 2 for off wrist, as in the micro
// motion wiring.
void sleep_processing_cb(sAlgorithmContext* ctx) {
  if (algo_is_processing_enabled_unsafe(ctx, ALGO_ID_SLEEP)) {
    txalg_sleepMetrics_Reset(&ctx->sleep, (uint8_t)!is_device_offwrist(ctx));
    ALGO_ASSERT(register_notification(ctx, 3, sleep_on_wrist_cb) == ALGO_OK);
    ALGO_ASSERT(register_notification(ctx, 2, sleep_off_wrist_cb) == ALGO_OK);
    ALGO_ASSERT(generic_client_register_algorithm(ctx, CLIENT_ACCEL_20HZ, ALGO_ID_SLEEP) ==
                ALGO_OK);
  } else {
    deregister_notification(ctx, 3, sleep_on_wrist_cb);
    deregister_notification(ctx, 2, sleep_off_wrist_cb);
    generic_client_deregister_algorithm(ctx, CLIENT_ACCEL_20HZ, ALGO_ID_SLEEP);
  }
}

static void sleep_process_accel_sample(sAlgorithmContext* ctx, int16_t x, int16_t y, int16_t z) {
  txalg_sleepMetrics_ProcessSample(&ctx->sleep, x, y, z);
}

// When called from sleep_process_30s, the record lies in that function's stack buffer, so a
// callback that needs it after returning has to copy it.
void algo_generate_sleep_records(sAlgorithmContext* ctx, const uint8_t* record) {
  if (ctx->site_data_cb != NULL)
    ctx->site_data_cb(ctx->cb_ctx, kSiteDataSleep, record, SLEEP_RECORD_BYTES);
}

// Does nothing until logging is active, which sleep_process_60s asks for. The metric is taken
// first, because the state and buffer checks that follow read the same sleep object the event has
// just worked on.
void sleep_process_30s(sAlgorithmContext* ctx) {
  sleep_metrics_t* m = &ctx->sleep;
  if (!txalg_sleepMetrics_LoggingActive(m)) return;
  const uint8_t metric = txalg_sleepMetrics_30sEvent(m);
  ctx->sleep_metric = metric;
  // Bit 0 of the metric becomes the last field and the remaining bits the one before it: a metric
  // of 7 gives 3 and 1. The time here comes from the monotone context clock, unlike the record
  // below, which carries real time.
  const algo_sleep_coefficient_t coefficient = {(uint32_t)(get_monotone_context_ms(ctx) / 1000u),
                                                (uint8_t)(metric >> 1), metric & 1u};
  set_sleep_coefficient(ctx, &coefficient);
  set_sleep_state(ctx, m->classifier.state);
  if (txalg_sleepMetrics_BufferFull(m)) {
    uint8_t record[SLEEP_RECORD_BYTES];
    txalg_sleepMetrics_GetBuffer(m, record, (uint32_t)(txalg_realtime_ms(ctx) / 1000u));
    algo_generate_sleep_records(ctx, record);
  }
}

void sleep_process_60s(sAlgorithmContext* ctx) {
  txalg_sleepMetrics_ActivateLogging(&ctx->sleep, (uint32_t)(txalg_realtime_ms(ctx) / 1000u));
}

// --- Zone minutes -----------------------------------------------------------------------

static void zone_thresholds(const sAlgorithmContext* ctx, uint8_t out[3]) {
  // Either all three limits come from the configured zones or all three are defaults; the two sets
  // are never mixed. The order is fat burn, cardio, peak, which the callers rely on.
  if (ctx->zones_set) {
    out[0] = ctx->hr_zones.zone1;
    out[1] = ctx->hr_zones.zone2;
    out[2] = ctx->hr_zones.zone3;
  } else {
    out[0] = ZONE_FAT_BURN_DEFAULT;
    out[1] = ZONE_CARDIO_DEFAULT;
    out[2] = ZONE_PEAK_DEFAULT;
  }
}

static void zone_minutes_1s_cb(sAlgorithmContext* ctx) {
  algo_zone_minutes_process_1_sec(&ctx->zone_minutes, ctx->hr_bpm, ctx->hr_confidence);
}

static void zone_minutes_60s_cb(sAlgorithmContext* ctx) {
  zone_minutes_t* z = &ctx->zone_minutes;
  // Must run before the two lines below, which publish the zone and minutes it leaves in the
  // structure.
  algo_zone_minutes_process_60_sec(z, track_exercise(ctx));
  set_current_hr_zone(ctx, z->zone);
  // A minute that earned nothing is not reported, so the total is touched only when there is
  // something to add.
  if (z->minutes != 0) increment_zone_minutes(ctx, z->minutes, z->zone);
}

// Overwrites just the three limits instead of calling the init function, so a settings change
// leaves the module's other fields as they are. The new limits are then published as three bytes
// in ascending zone order.
static void zone_minutes_settings_cb(sAlgorithmContext* ctx) {
  uint8_t t[3];
  zone_thresholds(ctx, t);
  zone_minutes_t* z = &ctx->zone_minutes;
  z->fat_burn = t[0];
  z->cardio = t[1];
  z->peak = t[2];
  publish_event(ctx, ALGO_EVENT_ZONE_THRESHOLDS, t, sizeof t);
}

void zone_minutes_processing_cb(sAlgorithmContext* ctx) {
  if (algo_is_processing_enabled_unsafe(ctx, ALGO_ID_ZONE_MINUTES)) {
    uint8_t t[3];
    zone_thresholds(ctx, t);
    algo_zone_minutes_init(&ctx->zone_minutes, t[0], t[1], t[2]);
    ALGO_ASSERT(register_notification(ctx, 4, zone_minutes_1s_cb) == ALGO_OK);
    ALGO_ASSERT(register_notification(ctx, 5, zone_minutes_60s_cb) == ALGO_OK);
    // Two notifications, 11 and 34, share one handler, which works the limits out again from the
    // context whichever of them arrives.
    ALGO_ASSERT(register_notification(ctx, 11, zone_minutes_settings_cb) == ALGO_OK);
    ALGO_ASSERT(register_notification(ctx, 34, zone_minutes_settings_cb) == ALGO_OK);
  } else {
    ctx->zone_minutes.enabled = 0;
    deregister_notification(ctx, 4, zone_minutes_1s_cb);
    deregister_notification(ctx, 5, zone_minutes_60s_cb);
    deregister_notification(ctx, 11, zone_minutes_settings_cb);
    deregister_notification(ctx, 34, zone_minutes_settings_cb);
  }
}

// --- High/low heart-rate alert ----------------------------------------------------------

static void skellin_alert_cb(void* user, uint8_t kind, uint8_t delivered, uint8_t hold_clear,
                             uint8_t status) {
  // The user pointer is the context that skellin_processing_cb passed to algo_skellin_init.
  sAlgorithmContext* ctx = (sAlgorithmContext*)user;
  (void)hold_clear;
  (void)status;
  // An alert that was not delivered leaves no trace in the context. The stored kind is 1 for a
  // high alert and 2 for anything else.
  if (delivered)
    set_hr_alert(ctx, txalg_realtime_ms(ctx), ctx->skellin.alert.bpm,
                 kind == SKELLIN_ALERT_HIGH ? 1 : 2);
}

// Explicitly set thresholds win; without them they are derived from the body data. Used both at
// start and on a change, so the two paths cannot disagree.
static algo_skellin_thresholds_t skellin_thresholds(const sAlgorithmContext* ctx) {
  return ctx->alert_thresholds_set ? ctx->alert_thresholds
                                   : skellin_personalised_thresholds(&ctx->body);
}

static void skellin_1s_cb(sAlgorithmContext* ctx) {
  // The activity value is the log energy of the last feature record.
  algo_skellin_process_1_sec(&ctx->skellin, ctx->hr_bpm, ctx->hr_confidence,
                             (uint8_t)!is_device_offwrist(ctx), ctx->sprenn.bytes[4 + 2]);
}

static void skellin_60s_cb(sAlgorithmContext* ctx) {
  skellin_t* s = &ctx->skellin;
  // The overrides are copied in every minute, just before the check, so a change made in the
  // context takes effect at the next check without a restart.
  algo_skellin_validation_override(s, ctx->alert_override.ignore_cooldown,
                                   ctx->alert_override.ignore_wrist);
  algo_skellin_check_alerts(s, track_exercise(ctx), (uint32_t)(txalg_realtime_ms(ctx) / 1000u));
}

static void skellin_thresholds_cb(sAlgorithmContext* ctx) {
  const algo_skellin_thresholds_t t = skellin_thresholds(ctx);
  algo_skellin_set_hr_thresholds(&ctx->skellin, &t);
  publish_event(ctx, ALGO_EVENT_HR_ALERT_THRESHOLDS, &t, sizeof t);
}

static void skellin_sleep_cb(sAlgorithmContext* ctx) {
  algo_skellin_process_sleep_coefficient(&ctx->skellin, ctx->sleep_coefficient.level);
}

static void skellin_sprenn_cb(sAlgorithmContext* ctx) {
  // Skips the four time bytes at the front of the stored record and passes the features alone.
  algo_skellin_process_additional_sprenn(&ctx->skellin, ctx->sprenn.bytes + 4);
}

// The thresholds are resolved before the init because the module takes them as its starting
// values. The context goes along as the user pointer, so it must outlive the module's use of the
// callback.
void skellin_processing_cb(sAlgorithmContext* ctx) {
  if (algo_is_processing_enabled_unsafe(ctx, ALGO_ID_SKELLIN)) {
    const algo_skellin_thresholds_t t = skellin_thresholds(ctx);
    algo_skellin_init(&ctx->skellin, &t, skellin_alert_cb, ctx);
    ALGO_ASSERT(register_notification(ctx, 4, skellin_1s_cb) == ALGO_OK);
    ALGO_ASSERT(register_notification(ctx, 5, skellin_60s_cb) == ALGO_OK);
    ALGO_ASSERT(register_notification(ctx, 38, skellin_thresholds_cb) == ALGO_OK);
    ALGO_ASSERT(register_notification(ctx, 19, skellin_sleep_cb) == ALGO_OK);
    ALGO_ASSERT(register_notification(ctx, 20, skellin_sprenn_cb) == ALGO_OK);
  } else {
    ctx->skellin.initialised = 0;
    deregister_notification(ctx, 4, skellin_1s_cb);
    deregister_notification(ctx, 5, skellin_60s_cb);
    deregister_notification(ctx, 38, skellin_thresholds_cb);
    deregister_notification(ctx, 19, skellin_sleep_cb);
    deregister_notification(ctx, 20, skellin_sprenn_cb);
  }
}

// --- Micro motion ---------------------------------------------------------------------

enum { kSiteDataMicroMotion = 23 };

static void micro_motion_set_on_wrist(sAlgorithmContext* ctx, uint8_t on_wrist) {
  // The flag is stored before the signal is sent, so the state machine finds the new wrist state
  // if it looks at it while handling the request.
  ctx->micro_motion.on_wrist = on_wrist;
  micro_motion_signal(ctx, on_wrist ? MICRO_MOTION_RAISE_REQUEST : MICRO_MOTION_DROP_REQUEST);
}
static void micro_motion_on_wrist_cb(sAlgorithmContext* ctx) { micro_motion_set_on_wrist(ctx, 1); }
static void micro_motion_off_wrist_cb(sAlgorithmContext* ctx) { micro_motion_set_on_wrist(ctx, 0); }

// The state machine starts and stops the 100 Hz client itself (it runs
// exactly while the detector processes).
void micro_motion_processing_cb(sAlgorithmContext* ctx) {
  micro_motion_t* m = &ctx->micro_motion;
  if (algo_is_processing_enabled_unsafe(ctx, ALGO_ID_MICRO_MOTION)) {
    // A fresh start: whatever an earlier context left is dropped first.
    micro_motion_signal(ctx, MICRO_MOTION_DISABLE);
    m->enabled = 1;
    // The wrist state is delivered before the enable signal, so the state machine already knows it
    // when it is switched on. The notifications come afterwards and take care of later changes.
    micro_motion_set_on_wrist(ctx, (uint8_t)!is_device_offwrist(ctx));
    micro_motion_signal(ctx, MICRO_MOTION_ENABLE);
    ALGO_ASSERT(register_notification(ctx, 3, micro_motion_on_wrist_cb) == ALGO_OK);
    ALGO_ASSERT(register_notification(ctx, 2, micro_motion_off_wrist_cb) == ALGO_OK);
  } else {
    // The flag is cleared before the signal, mirroring the enable path, where it is set before the
    // enable signal.
    m->enabled = 0;
    micro_motion_signal(ctx, MICRO_MOTION_DISABLE);
    deregister_notification(ctx, 3, micro_motion_on_wrist_cb);
    deregister_notification(ctx, 2, micro_motion_off_wrist_cb);
  }
}

void algo_generate_micro_motion_records(sAlgorithmContext* ctx, const uint8_t* record) {
  if (ctx->site_data_cb != NULL)
    ctx->site_data_cb(ctx->cb_ctx, kSiteDataMicroMotion, record, MICRO_MOTION_FEATURE_BYTES);
}

static void sprenn_accel_feed(sAlgorithmContext* ctx, const void* record, uint32_t count) {
  (void)count;
  // The 20 Hz feed delivers a record that contains the sample, so it is unpacked here; the first
  // entry of sample is the one used.
  const algo_accel_sample_t* s = ((const wellness_accel_20hz_record_t*)record)->sample;
  sprenn_process_accel_sample(ctx, s->x, s->y, s->z);
}
// Ties the algorithm to its client bit and feed. The designated initialiser fills just the 20 Hz
// slot and C sets the other feed slots to NULL.
const wellness_consumer_t sprenn_consumer = {ALGO_ID_SPRENN,
                                             WELLNESS_CLIENT_BIT(CLIENT_ACCEL_20HZ),
                                             NULL,
                                             {[WELLNESS_FEED_ACCEL_20HZ] = sprenn_accel_feed}};

static void sleep_accel_feed(sAlgorithmContext* ctx, const void* record, uint32_t count) {
  (void)count;
  const algo_accel_sample_t* s = ((const wellness_accel_20hz_record_t*)record)->sample;
  sleep_process_accel_sample(ctx, s->x, s->y, s->z);
}
const wellness_consumer_t sleep_consumer = {ALGO_ID_SLEEP,
                                            WELLNESS_CLIENT_BIT(CLIENT_ACCEL_20HZ),
                                            NULL,
                                            {[WELLNESS_FEED_ACCEL_20HZ] = sleep_accel_feed}};

// The 100 Hz samples, with the time the client gave the mimic pedometer.
static void micro_motion_accel_feed(sAlgorithmContext* ctx, const void* sample, uint32_t count) {
  (void)count;
  // Unlike the 20 Hz feeds, the pointer is the sample itself, not a record around it; casting it
  // to the record type would misread the data.
  const algo_accel_sample_t* s = (const algo_accel_sample_t*)sample;
  micro_motion_accel_sample(ctx, ctx->mimic.last_sample_ns, s->x, s->y, s->z);
}
const wellness_consumer_t micro_motion_consumer = {
    ALGO_ID_MICRO_MOTION,
    WELLNESS_CLIENT_BIT(CLIENT_ACCEL_100HZ),
    NULL,
    {[WELLNESS_FEED_ACCEL_100HZ] = micro_motion_accel_feed}};
