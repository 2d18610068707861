// The pedometer, its mimic and the calorie counter joined to the library:
// their processing callbacks and the pedometer's consumer of the 20 Hz
// accelerometer client.

#include <string.h>

#include "wellness_internal.h"

// Processing callbacks of the algorithms built here: enabling one joins
// the 20 Hz accelerometer client, disabling it leaves.
void pedometer_processing_cb(sAlgorithmContext* ctx) {
  if (algo_is_processing_enabled_unsafe(ctx, ALGO_ID_PEDOMETER)) {
    txalg_pedometer_init(&ctx->ped, 1);
    txalg_fft_pedometer_init(&ctx->fft_ped);
    ctx->fused_total = 0;
    generic_client_register_algorithm(ctx, CLIENT_ACCEL_20HZ, ALGO_ID_PEDOMETER);
  } else {
    generic_client_deregister_algorithm(ctx, CLIENT_ACCEL_20HZ, ALGO_ID_PEDOMETER);
  }
}

void pedometer_mimic_processing_cb(sAlgorithmContext* ctx) {
  if (algo_is_processing_enabled_unsafe(ctx, ALGO_ID_MIMIC_PEDOMETER)) {
    pedometer_mimic_init(&ctx->mimic);
    ctx->mimic.daily_total = ctx->steps_total;
  }
}

void calories_processing_cb(sAlgorithmContext* ctx) {
  if (algo_is_processing_enabled_unsafe(ctx, ALGO_ID_CALORIES)) {
    memset(&ctx->calories, 0, sizeof ctx->calories);
    ctx->calories.total_mets = algo_get_decimets_unsafe(ctx);
    generic_client_register_algorithm(ctx, CLIENT_ACCEL_20HZ, ALGO_ID_CALORIES);
  } else {
    generic_client_deregister_algorithm(ctx, CLIENT_ACCEL_20HZ, ALGO_ID_CALORIES);
  }
}

// The pedometer on every 20 Hz sample (scaled), and its FFT counter on the
// clamped z and x axes (zero while charging).
static void pedometer_accel_feed(sAlgorithmContext* ctx, const void* record, uint32_t count) {
  (void)count;
  const wellness_accel_20hz_record_t* r = (const wellness_accel_20hz_record_t*)record;
  txalg_pedometer_process(&ctx->ped, r->scaled[0], r->scaled[1], r->scaled[2], ctx->charging);
  txalg_fft_pedometer_add_z_and_x_axis_samples(&ctx->fft_ped,
                                               ctx->charging ? 0 : (int16_t)r->clamped[2],
                                               ctx->charging ? 0 : (int16_t)r->clamped[0]);
}
const wellness_consumer_t pedometer_consumer = {
    ALGO_ID_PEDOMETER,
    WELLNESS_CLIENT_BIT(CLIENT_ACCEL_20HZ),
    NULL,
    {[WELLNESS_FEED_ACCEL_20HZ] = pedometer_accel_feed}};
