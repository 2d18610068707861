// Heart rate at rest inside the library: it runs with the stress model
// (algorithm 27), fed each second with the heart-rate output, the wrist and
// the activity inputs, with every Sprenn record's log energy and every
// sleep coefficient; each minute's features are the library's
// heart-rate-at-rest features (event 80).

#include <string.h>

#include "wellness_internal.h"

_Static_assert(sizeof(hr_rest_features_t) == sizeof(algo_hr_at_rest_features_t),
               "the minute's features are the library's record");

static void hr_rest_1s_cb(sAlgorithmContext* ctx) {
  hr_at_rest_t* o = &ctx->hr_rest;
  txalg_hr_at_rest_process_heart_rate(o, ctx->hr_bpm, ctx->hr_confidence);
  txalg_hr_at_rest_process_is_onwrist(o, (uint8_t)!is_device_offwrist(ctx));
  uint8_t inputs[ACTIVITY_LR_INPUTS];
  txalg_activity_logistic_regression_inputs(ctx->sleep_coefficient.level, ctx->sprenn.bytes + 4,
                                            inputs);
  txalg_hr_at_rest_process_activity_input_1_sec(o, inputs);
}

// A feature record: its time (s) and its log energy (byte 2).
static void hr_rest_sprenn_cb(sAlgorithmContext* ctx) {
  uint32_t time_s;
  memcpy(&time_s, ctx->sprenn.bytes, sizeof time_s);
  txalg_hr_at_rest_process_sprenn_logen(&ctx->hr_rest, (float)ctx->sprenn.bytes[4 + 2], time_s);
}

static void hr_rest_sleep_cb(sAlgorithmContext* ctx) {
  txalg_hr_at_rest_process_sleep_coefficient(&ctx->hr_rest, (float)ctx->sleep_coefficient.level,
                                             ctx->sleep_coefficient.time_s);
}

static void hr_rest_60s_cb(sAlgorithmContext* ctx) {
  hr_rest_features_t out;
  const uint32_t t = (uint32_t)(get_monotone_context_ms(ctx) / 1000u);
  if (txalg_hr_at_rest_process_60_sec(&ctx->hr_rest, &out, t) != 0) return;
  algo_hr_at_rest_features_t f;
  memcpy(f.bytes, &out, sizeof f.bytes);
  set_hr_at_rest_features(ctx, &f);
}

void hr_rest_processing_cb(sAlgorithmContext* ctx) {
  if (algo_is_processing_enabled_unsafe(ctx, ALGO_ID_MSA)) {
    txalg_hr_at_rest_init(&ctx->hr_rest);
    ALGO_ASSERT(register_notification(ctx, 4, hr_rest_1s_cb) == ALGO_OK);
    ALGO_ASSERT(register_notification(ctx, 5, hr_rest_60s_cb) == ALGO_OK);
    ALGO_ASSERT(register_notification(ctx, 19, hr_rest_sleep_cb) == ALGO_OK);
    ALGO_ASSERT(register_notification(ctx, 20, hr_rest_sprenn_cb) == ALGO_OK);
  } else {
    ctx->hr_rest.initialised = 0;
    deregister_notification(ctx, 4, hr_rest_1s_cb);
    deregister_notification(ctx, 5, hr_rest_60s_cb);
    deregister_notification(ctx, 19, hr_rest_sleep_cb);
    deregister_notification(ctx, 20, hr_rest_sprenn_cb);
  }
}
