// The accelerometer swim lap counter inside the library: algorithm 8 on the
// 20 Hz client, fed the Sprenn records; its laps become type-1 records and,
// in a swim the user started without the stroke statistics, swim calories.

#include <string.h>

#include "wellness_internal.h"

// Runs the lap counter held in the context: starting and stopping it with the algorithm's enable
// state, feeding it samples through quistan_consumer, and packing each lap it reports into a
// nine-byte record for the site callback. quistan_running tells whether a session exists; Sprenn
// records and the user's tag are ignored without one.
enum { kSiteDataLap = 1, kLapRecordBytes = 9 };

static uint32_t monotonic_s(const sAlgorithmContext* ctx) {
  return (uint32_t)(get_monotone_context_ms(ctx) / 1000u);
}

static void priv_record_lap_record(void* user, const quistan_lap_t* lap) {
  sAlgorithmContext* ctx = (sAlgorithmContext*)user;
  if (Txalg_quistan_IsUserInitiated(&ctx->quistan) && !ctx->velmore_running) {
    // lap_swim carries both inputs of the pool length: eight bits from bit 9 up, and bit 8.
    const uint16_t pool_cm =
        velmore_pool_cm((uint8_t)(ctx->lap_swim >> 9), (uint8_t)((ctx->lap_swim >> 8) & 1u));
    increment_decimets(ctx, calculate_swim_mets(lap->duration_s, lap->strokes, pool_cm));
  }
  // The offset is added in signed 64-bit milliseconds; a result before the epoch is stored as 0.
  const int64_t real_ms = (int64_t)lap->start_s * 1000 + ctx->realtime_offset_ms;
  const uint32_t real_s = real_ms > 0 ? (uint32_t)(real_ms / 1000) : 0;
  uint8_t record[kLapRecordBytes];
  // Copied bytewise in the machine's own byte order, so the record needs no alignment or padding.
  memcpy(record, &real_s, 4);
  memcpy(record + 4, &lap->duration_s, 2);
  record[6] = lap->strokes;
  record[7] = 0;
  record[8] = lap->kind;
  if (ctx->site_data_cb != NULL)
    ctx->site_data_cb(ctx->cb_ctx, kSiteDataLap, record, sizeof record);
}

void quistan_processing_cb(sAlgorithmContext* ctx) {
  if (algo_is_processing_enabled_unsafe(ctx, ALGO_ID_QUISTAN)) {
    // A repeated enable leaves the running session and its log alone.
    if (ctx->quistan_running) return;
    // Initialised before registering, so the first sample delivered finds a valid state.
    Txalg_quistan_init(&ctx->quistan, monotonic_s(ctx), priv_record_lap_record, ctx);
    const int ret = generic_client_register_algorithm(ctx, CLIENT_ACCEL_20HZ, ALGO_ID_QUISTAN);
    ALGO_ASSERT(ret == ALGO_OK);
    ctx->quistan_running = 1;
  } else if (ctx->quistan_running) {
    generic_client_deregister_algorithm(ctx, CLIENT_ACCEL_20HZ, ALGO_ID_QUISTAN);
    ctx->quistan_running = 0;
  }
}

static void quistan_accel_sample(sAlgorithmContext* ctx, const algo_accel_sample_t* sample) {
  const int16_t xyz[3] = {sample->x, sample->y, sample->z};
  Txalg_quistan_process(&ctx->quistan, xyz, monotonic_s(ctx));
}

void quistan_sprenn_features(sAlgorithmContext* ctx, const uint8_t* features) {
  if (ctx->quistan_running) Txalg_quistan_pushSprennFeatures(&ctx->quistan, features);
}

void quistan_set_user_initiated(sAlgorithmContext* ctx, int on) {
  if (ctx->quistan_running) Txalg_quistan_setUserInitiated(&ctx->quistan, on);
}

static void quistan_accel_feed(sAlgorithmContext* ctx, const void* record, uint32_t count) {
  (void)count;
  quistan_accel_sample(ctx, ((const wellness_accel_20hz_record_t*)record)->sample);
}
const wellness_consumer_t quistan_consumer = {ALGO_ID_QUISTAN,
                                              WELLNESS_CLIENT_BIT(CLIENT_ACCEL_20HZ),
                                              NULL,
                                              {[WELLNESS_FEED_ACCEL_20HZ] = quistan_accel_feed}};
