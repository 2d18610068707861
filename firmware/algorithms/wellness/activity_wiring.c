// The activity modules inside the library: their processing callbacks,
// the 20 Hz accelerometer client's feed and the records they produce.

#include <string.h>

#include "wellness_internal.h"

enum { kSiteDataSprennFeatures = 2, kAlgoSprenn = 10 };

void sprenn_processing_cb(sAlgorithmContext* ctx) {
  if (algo_is_processing_enabled_unsafe(ctx, kAlgoSprenn)) {
    Txalg_Sprenn_initProcessor(&ctx->sprenn_proc);
    txalg_SprennRunWalkClassifier_init(txalg_SprennRunWalkClassifier(),
                                       &kSprennRunWalkClassifierConfiguration);
    ctx->sprenn_steps_seen = ctx->mimic.steps_since_reset;
    ALGO_ASSERT(generic_client_register_algorithm(ctx, CLIENT_ACCEL_20HZ, kAlgoSprenn) == ALGO_OK);
  } else {
    generic_client_deregister_algorithm(ctx, CLIENT_ACCEL_20HZ, kAlgoSprenn);
  }
}

void algo_generate_sprenn_feature_records(sAlgorithmContext* ctx, const uint8_t* record) {
  algo_sprenn_features_t f;
  const uint32_t now_s = (uint32_t)(txalg_realtime_ms(ctx) / 1000u);
  memcpy(f.bytes, &now_s, sizeof now_s);
  memcpy(f.bytes + 4, record + 5, SPRENN_FEATURES);
  set_sprenn_features(ctx, &f);
  if (ctx->site_data_cb != NULL)
    ctx->site_data_cb(ctx->cb_ctx, kSiteDataSprennFeatures, record, SPRENN_RECORD_BYTES);
}

// One sample of the 20 Hz client: the steps the mimic pedometer injected
// since the last sample count into the current bank; a feature record
// updates the run/walk classifier and the mode manager.
void sprenn_process_accel_sample(sAlgorithmContext* ctx, int16_t x, int16_t y, int16_t z) {
  sprenn_processor_t* p = &ctx->sprenn_proc;
  const uint32_t steps = ctx->mimic.steps_since_reset - ctx->sprenn_steps_seen;
  ctx->sprenn_steps_seen = ctx->mimic.steps_since_reset;
  Txalg_Sprenn_PushAccelSample(p, x, y, z, (uint16_t)(steps > UINT16_MAX ? UINT16_MAX : steps));
  if (!Txalg_Sprenn_WindowReady(p)) return;
  uint8_t record[SPRENN_RECORD_BYTES];
  const int produced =
      Txalg_Sprenn_CalculateFeatures(p, (uint32_t)(txalg_realtime_ms(ctx) / 1000u), record);
  Txalg_Sprenn_FlushBuffer(p);
  if (!produced) return;
  algo_generate_sprenn_feature_records(ctx, record);
  sprenn_run_walk_t* rw = txalg_SprennRunWalkClassifier();
  txalg_SprennRunWalkClassifier_updateClassification(rw, p->features[1], p->features[2]);
  uint8_t cls = 0, signal = 0, value = 0;
  txalg_SprennRunWalkClassifier_getClassification(rw, &cls);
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

void sleep_processing_cb(sAlgorithmContext* ctx) {
  if (algo_is_processing_enabled_unsafe(ctx, ALGO_ID_SLEEP)) {
    txalg_sleepMetrics_Reset(&ctx->sleep, (uint8_t)!is_device_offwrist(ctx));
    ALGO_ASSERT(register_notification(ctx, 3, sleep_on_wrist_cb) == ALGO_OK);
    ALGO_ASSERT(register_notification(ctx, 2, sleep_off_wrist_cb) == ALGO_OK);
    ALGO_ASSERT(generic_client_register_algorithm(ctx, CLIENT_ACCEL_20HZ, ALGO_ID_SLEEP) == ALGO_OK);
  } else {
    deregister_notification(ctx, 3, sleep_on_wrist_cb);
    deregister_notification(ctx, 2, sleep_off_wrist_cb);
    generic_client_deregister_algorithm(ctx, CLIENT_ACCEL_20HZ, ALGO_ID_SLEEP);
  }
}

void sleep_process_accel_sample(sAlgorithmContext* ctx, int16_t x, int16_t y, int16_t z) {
  txalg_sleepMetrics_ProcessSample(&ctx->sleep, x, y, z);
}

void algo_generate_sleep_records(sAlgorithmContext* ctx, const uint8_t* record) {
  if (ctx->site_data_cb != NULL)
    ctx->site_data_cb(ctx->cb_ctx, kSiteDataSleep, record, SLEEP_RECORD_BYTES);
}

void sleep_process_30s(sAlgorithmContext* ctx) {
  sleep_metrics_t* m = &ctx->sleep;
  if (!txalg_sleepMetrics_LoggingActive(m)) return;
  const uint8_t metric = txalg_sleepMetrics_30sEvent(m);
  ctx->sleep_metric = metric;
  const algo_sleep_coefficient_t coefficient = {
      (uint32_t)(get_monotone_context_ms(ctx) / 1000u), (uint8_t)(metric >> 1), metric & 1u};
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
