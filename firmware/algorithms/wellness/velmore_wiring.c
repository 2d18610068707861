// The swim statistics inside the library: algorithm 16 in swim mode on the
// IMU pre-processor and the altimeter clients, its laps as the swim-lap
// update (event 29), a lap record and the calorie counter's decimets.

#include <string.h>

#include "wellness_internal.h"

// A lap record is 9 bytes: 4 for the start second, 2 for the duration, then one each for strokes,
// stroke type and kind.
enum { kModeQuerySwim = 10, kSiteDataLap = 1, kLapRecordBytes = 9 };

// Type-1 record: real time (s) of the lap start, duration (s), strokes,
// stroke-type byte, kind (1: from the stroke statistics).
static void priv_update_log_callback(void* user, const velmore_lap_stats_t* lap) {
  sAlgorithmContext* ctx = (sAlgorithmContext*)user;
  algo_swim_lap_stats_t update;
  // Clearing the struct first means any byte of the update not packed below goes out as zero.
  memset(&update, 0, sizeof update);
  uint8_t* b = (uint8_t*)update.values;
  // The update is packed by byte offset: speed at 0, total distance at 4, lap number at 8,
  // duration at 10, lap distance at 12, strokes at 14 and stroke type at 15. Moving one field
  // shifts what receivers of the event read.
  memcpy(b, &lap->speed, 4);
  memcpy(b + 4, &lap->total_distance, 4);
  memcpy(b + 8, &lap->lap_number, 2);
  memcpy(b + 10, &lap->duration_s, 2);
  memcpy(b + 12, &lap->lap_distance, 2);
  b[14] = lap->strokes;
  // Stroke types outside 1 to 4 are sent as 0, and the lap record below reuses this checked byte,
  // so both outputs agree.
  b[15] = lap->stroke_type >= 1 && lap->stroke_type <= 4 ? lap->stroke_type : 0;
  set_swim_laps_update(ctx, &update);
  increment_decimets(ctx, lap->decimet_minutes);
  // The lap's monotonic start in real time.
  const int64_t real_ms = (int64_t)lap->start_s * 1000 + ctx->realtime_offset_ms;
  // A start that falls at or before real time zero is stored as 0 instead of wrapping to a huge
  // unsigned value. Otherwise the division drops the milliseconds: 1999 ms gives 1 s.
  const uint32_t real_s = real_ms > 0 ? (uint32_t)(real_ms / 1000) : 0;
  uint8_t record[kLapRecordBytes];
  memcpy(record, &real_s, 4);
  memcpy(record + 4, &lap->duration_s, 2);
  record[6] = lap->strokes;
  record[7] = b[15];
  record[8] = 1;
  if (ctx->site_data_cb != NULL)
    ctx->site_data_cb(ctx->cb_ctx, kSiteDataLap, record, sizeof record);
}

// Compares the wanted state with velmore_running and acts on a difference alone, so repeated calls
// neither register the clients twice nor restart a swim in progress.
static void priv_velmore_mode_change_cb(sAlgorithmContext* ctx) {
  const int want = algo_is_processing_enabled_unsafe(ctx, ALGO_ID_VELMORE) &&
                   get_algorithm_mode(ctx, kModeQuerySwim) == 1;
  if (want && !ctx->velmore_running) {
    const int imu =
        generic_client_register_algorithm(ctx, CLIENT_IMU_PREPROCESSOR, ALGO_ID_VELMORE);
    ALGO_ASSERT(imu == ALGO_OK);
    const int altim =
        generic_client_register_algorithm(ctx, CLIENT_ALTIM_1HZ_POLLED, ALGO_ID_VELMORE);
    ALGO_ASSERT(altim == ALGO_OK);
    // Bits 9 and up of lap_swim give the first setting and bit 8 the second: 0x3300 gives 25 and
    // 1.
    txalg_velmore_initialize(&ctx->velmore, (uint8_t)(ctx->lap_swim >> 9),
                             (uint8_t)((ctx->lap_swim >> 8) & 1u), priv_update_log_callback, ctx,
                             NULL, NULL);
    // Set last, because the sample handlers drop their input until it is 1 and so cannot reach the
    // statistics before they are initialized.
    ctx->velmore_running = 1;
  } else if (!want && ctx->velmore_running) {
    generic_client_deregister_algorithm(ctx, CLIENT_IMU_PREPROCESSOR, ALGO_ID_VELMORE);
    generic_client_deregister_algorithm(ctx, CLIENT_ALTIM_1HZ_POLLED, ALGO_ID_VELMORE);
    ctx->velmore_running = 0;
  }
}

// Enabling subscribes to notification 1 and then evaluates the mode at once, since swim mode may
// already be on. Disabling evaluates first, which finds processing off and releases the clients,
// and then unsubscribes.
void velmore_processing_cb(sAlgorithmContext* ctx) {
  if (algo_is_processing_enabled_unsafe(ctx, ALGO_ID_VELMORE)) {
    ALGO_ASSERT(register_notification(ctx, 1, priv_velmore_mode_change_cb) == ALGO_OK);
    priv_velmore_mode_change_cb(ctx);
  } else {
    priv_velmore_mode_change_cb(ctx);
    deregister_notification(ctx, 1, priv_velmore_mode_change_cb);
  }
}

static void velmore_imu_sample(sAlgorithmContext* ctx, const imu_sample_t* sample) {
  if (ctx->velmore_running)
    txalg_velmore_handle_imu_sample(&ctx->velmore, (uint32_t)sample->time_ms, sample);
}

static void velmore_altim_sample(sAlgorithmContext* ctx, const algo_accel_sample_t* sample) {
  if (!ctx->velmore_running) return;
  int32_t pa;
  // The pressure is the four bytes right after the time word of the shared sample struct; memcpy
  // reads them without alignment or aliasing trouble.
  memcpy(&pa, (const uint8_t*)sample + sizeof sample->word, sizeof pa);
  txalg_velmore_handle_altim_sample(&ctx->velmore, (uint32_t)(sample->word >> 1), pa);
}

void velmore_process_pause_event(sAlgorithmContext* ctx) {
  ALGO_ASSERT(algo_is_processing_enabled_unsafe(ctx, ALGO_ID_VELMORE));
  txalg_velmore_pause(&ctx->velmore, (uint32_t)get_monotone_context_ms(ctx));
}

void velmore_process_resume_event(sAlgorithmContext* ctx) {
  ALGO_ASSERT(algo_is_processing_enabled_unsafe(ctx, ALGO_ID_VELMORE));
  txalg_velmore_resume(&ctx->velmore);
}

// The swim statistics take the joined IMU samples and every altimeter sample.
static void velmore_imu_feed(sAlgorithmContext* ctx, const void* sample, uint32_t count) {
  (void)count;
  // Counts the call even while swim mode is off; the running check comes afterwards.
  ++ctx->imu_samples;
  velmore_imu_sample(ctx, (const imu_sample_t*)sample);
}
static void velmore_altimeter_feed(sAlgorithmContext* ctx, const void* samples, uint32_t count) {
  const algo_accel_sample_t* s = (const algo_accel_sample_t*)samples;
  for (uint32_t i = 0; i < count; ++i) velmore_altim_sample(ctx, &s[i]);
}
// The client bits must name the same two clients that the mode change registers. Feeds without an
// initializer here are null.
const wellness_consumer_t velmore_consumer = {
    ALGO_ID_VELMORE,
    WELLNESS_CLIENT_BIT(CLIENT_IMU_PREPROCESSOR) | WELLNESS_CLIENT_BIT(CLIENT_ALTIM_1HZ_POLLED),
    NULL,
    {[WELLNESS_FEED_IMU] = velmore_imu_feed, [WELLNESS_FEED_ALTIMETER] = velmore_altimeter_feed}};
