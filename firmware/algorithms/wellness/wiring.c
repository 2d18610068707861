// The library's internal graph: algorithm objects and their processing
// callbacks, the settings queue, the periodic work on the boundary
// notifications and the clients.

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "wellness_internal.h"

// --- Algorithm objects ------------------------------------------------------------

#define kNoObject UINT32_MAX

// Every algorithm of the library, in the order they are built. A row
// without a processing callback is an algorithm this build does not carry:
// it stays disallowed (enabling it answers -134). `object` is the offset of
// its state in the context.
static const struct {
  uint8_t id;
  algo_notification_cb_t processing_cb;
  uint32_t object;
} kAlgorithms[] = {
    {ALGO_ID_CALORIES, calories_processing_cb, kNoObject},
    {ALGO_ID_STAIRS, stair_tracker_processing_cb, offsetof(sAlgorithmContext, stair_tracker)},
    {ALGO_ID_SPRENN, sprenn_processing_cb, offsetof(sAlgorithmContext, sprenn_proc)},
    {ALGO_ID_QUISTAN, quistan_processing_cb, offsetof(sAlgorithmContext, quistan)},
    {ALGO_ID_HEART_RATE, heartrate_processing_cb, offsetof(sAlgorithmContext, hrm)},
    {ALGO_ID_HRV, hrv_processing_cb, offsetof(sAlgorithmContext, hrv_algo)},
    {ALGO_ID_PEDOMETER, pedometer_processing_cb, offsetof(sAlgorithmContext, ped)},
    {ALGO_ID_VELMORE, velmore_processing_cb, offsetof(sAlgorithmContext, velmore)},
    {ALGO_ID_SLEEP, sleep_processing_cb, offsetof(sAlgorithmContext, sleep)},
    {ALGO_ID_ZONE_MINUTES, zone_minutes_processing_cb, offsetof(sAlgorithmContext, zone_minutes)},
    {ALGO_ID_OXIMETRY, oximetry_processing_cb, offsetof(sAlgorithmContext, oximetry)},
    {ALGO_ID_DOVREL, NULL, offsetof(sAlgorithmContext, dovrel)},
    {ALGO_ID_SKELLIN, skellin_processing_cb, offsetof(sAlgorithmContext, skellin)},
    {ALGO_ID_MSA, msa_processing_cb, offsetof(sAlgorithmContext, msa)},
    {ALGO_ID_EDA_CONT, eda_cont_processing_cb, offsetof(sAlgorithmContext, eda_cont_state)},
    {ALGO_ID_MICRO_MOTION, micro_motion_processing_cb, offsetof(sAlgorithmContext, micro_motion)},
    {ALGO_ID_MIMIC_PEDOMETER, pedometer_mimic_processing_cb, kNoObject},
};

void algorithm_objects_init(sAlgorithmContext* ctx) {
  memset(ctx->objects, 0, sizeof ctx->objects);
  for (size_t i = 0; i < sizeof kAlgorithms / sizeof kAlgorithms[0]; ++i) {
    const uint32_t id = kAlgorithms[i].id;
    if (kAlgorithms[i].object != kNoObject)
      ctx->objects[id] = (uint8_t*)ctx + kAlgorithms[i].object;
    if (kAlgorithms[i].processing_cb == NULL) continue;
    ctx->allowed_mask |= 1ull << id;
    register_processing_callback(ctx, id, kAlgorithms[i].processing_cb);
  }
}

void* get_algorithm_object(sAlgorithmContext* ctx, uint32_t id) {
  ALGO_ASSERT(id < ALGO_NUM_PROCESSING);
  return ctx->objects[id];
}

// Processing callbacks live in the slots of notification 0.
void register_processing_callback(sAlgorithmContext* ctx, uint32_t id, algo_notification_cb_t cb) {
  ALGO_ASSERT(cb != ((void*)0));
  ALGO_ASSERT(id < ALGO_NUM_PROCESSING);
  ctx->slots[id] = cb;
}

// --- Settings queue -----------------------------------------------------------------

void settings_init(sAlgorithmContext* ctx) { settings_queue_reset(&ctx->photo_settings); }

// A start begins a fresh settings history.
void settings_start(sAlgorithmContext* ctx) { settings_queue_start(&ctx->photo_settings); }

settings_queue_t* get_settings_queue(sAlgorithmContext* ctx, uint32_t id) {
  return id == 0 ? &ctx->photo_settings : NULL;
}

// --- Periodic work ------------------------------------------------------------------

// Each module runs only while its object is enabled.
static void process_event_1s(sAlgorithmContext* ctx) {
  if (ctx->offwrist) ++ctx->offwrist_seconds_minute;
  pedometer_mimic_process_second(&ctx->mimic);
  clients_process_1s(ctx);
}

static void process_event_10s(sAlgorithmContext* ctx) {
  if (algo_is_processing_enabled_unsafe(ctx, ALGO_ID_PEDOMETER)) {
    txalg_pedometer_update_10s_metrics(&ctx->ped);
  }
  clients_process_10s(ctx);
}

// The sleep module's epoch; its metric feeds the calorie counter every 30 s.
static void process_event_30s(sAlgorithmContext* ctx) {
  if (algo_is_processing_enabled_unsafe(ctx, ALGO_ID_SLEEP)) sleep_process_30s(ctx);
  if (algo_is_processing_enabled_unsafe(ctx, ALGO_ID_SLEEP) &&
      algo_is_processing_enabled_unsafe(ctx, ALGO_ID_CALORIES)) {
    calories_sleep_30s(ctx, ctx->sleep_metric);
  }
}

static void process_event_60s(sAlgorithmContext* ctx) {
  pedometer_minute(ctx);
  stair_tracker_process_60s(ctx);
  if (algo_is_processing_enabled_unsafe(ctx, ALGO_ID_SLEEP)) sleep_process_60s(ctx);
  if (algo_is_processing_enabled_unsafe(ctx, ALGO_ID_CALORIES)) calories_minute(ctx);
  if (algo_is_processing_enabled_unsafe(ctx, ALGO_ID_HRV)) hrv_process_60sec_event(ctx);
  clients_process_60s(ctx);
}

// The hour's unreported FFT steps are annotated and the hourly counters
// start again (not in hip mode, where the FFT count is not used).
static void process_event_1hr(sAlgorithmContext* ctx) {
  if (!algo_is_processing_enabled_unsafe(ctx, ALGO_ID_PEDOMETER) || is_hip_mode_enabled(ctx))
    return;
  ctx->unreported_fft_hour = 0;
  ctx->unreported_fft_minutes_hour = 0;
}

// Algorithms that join clients but take no samples through them: the
// calorie counter (it reads the pedometer's results each minute), the skin
// temperature (the wrist thermometer's held sample) and the algorithms this
// device does not carry, which the host may still register.
#define JOINS_ONLY(algo, client_bits) \
  {                                   \
    algo, client_bits, NULL, { NULL } \
  }
static const wellness_consumer_t kJoinsOnly[] = {
    JOINS_ONLY(ALGO_ID_CALORIES, WELLNESS_CLIENT_BIT(CLIENT_ACCEL_20HZ)),
    JOINS_ONLY(ALGO_ID_SKIN_TEMPERATURE, WELLNESS_CLIENT_BIT(CLIENT_THERM_WRIST_60S_POLLED)),
    JOINS_ONLY(ALGO_ID_UNCARRIED_1, WELLNESS_CLIENT_BIT(CLIENT_ALTIM_1HZ_POLLED)),
    JOINS_ONLY(ALGO_ID_UNCARRIED_7, WELLNESS_CLIENT_BIT(CLIENT_ACCEL_100HZ)),
    JOINS_ONLY(ALGO_ID_UNCARRIED_18, WELLNESS_CLIENT_BIT(CLIENT_ACCEL_100HZ)),
    JOINS_ONLY(ALGO_ID_UNCARRIED_19, WELLNESS_CLIENT_BIT(CLIENT_PPG_GENERIC)),
    JOINS_ONLY(ALGO_ID_UNCARRIED_25,
               WELLNESS_CLIENT_BIT(CLIENT_ACCEL_100HZ) | WELLNESS_CLIENT_BIT(CLIENT_EDA)),
    JOINS_ONLY(ALGO_ID_UNCARRIED_29, WELLNESS_CLIENT_BIT(CLIENT_ACCEL_100HZ)),
    JOINS_ONLY(ALGO_ID_UNCARRIED_30,
               WELLNESS_CLIENT_BIT(CLIENT_ACCEL_100HZ) | WELLNESS_CLIENT_BIT(CLIENT_PPG_GENERIC)),
    JOINS_ONLY(ALGO_ID_UNCARRIED_34, WELLNESS_CLIENT_BIT(CLIENT_PPG_GENERIC)),
    JOINS_ONLY(ALGO_ID_UNCARRIED_36, WELLNESS_CLIENT_BIT(CLIENT_ACCEL_100HZ)),
    JOINS_ONLY(ALGO_ID_UNCARRIED_38,
               WELLNESS_CLIENT_BIT(CLIENT_ACCEL_100HZ) | WELLNESS_CLIENT_BIT(CLIENT_PPG_GENERIC)),
};
#undef JOINS_ONLY

// The one table of the clients' consumers: the algorithms each client takes,
// in the order each sample reaches them: on the heart-rate pre-processor's
// windows the HRV, SpO2 and heart-rate subsets; on the 20 Hz samples the heart
// rate, activity features, sleep, pedometer, stair tracker (after the
// pedometer, whose step flag it reads) and swim laps; then the algorithms that
// only join.
static const wellness_consumer_t* const kConsumers[] = {
    &hrv_consumer,          &oximetry_consumer,  &heart_rate_consumer, &sprenn_consumer,
    &sleep_consumer,        &pedometer_consumer, &stairs_consumer,     &quistan_consumer,
    &micro_motion_consumer, &velmore_consumer,   &eda_cont_consumer,   &kJoinsOnly[0],
    &kJoinsOnly[1],         &kJoinsOnly[2],      &kJoinsOnly[3],       &kJoinsOnly[4],
    &kJoinsOnly[5],         &kJoinsOnly[6],      &kJoinsOnly[7],       &kJoinsOnly[8],
    &kJoinsOnly[9],         &kJoinsOnly[10],     &kJoinsOnly[11],
};
_Static_assert(sizeof kConsumers / sizeof kConsumers[0] ==
                   11 + sizeof kJoinsOnly / sizeof kJoinsOnly[0],
               "every algorithm that only joins is in the table");

void algo_wiring_init(sAlgorithmContext* ctx, wellness_client_t* clients) {
  ALGO_ASSERT(clients != ((void*)0));
  ctx->consumers = kConsumers;
  ctx->num_consumers = sizeof kConsumers / sizeof kConsumers[0];
  register_notification(ctx, 4, process_event_1s);
  register_notification(ctx, 15, process_event_10s);
  register_notification(ctx, 16, process_event_30s);
  register_notification(ctx, 5, process_event_60s);
  register_notification(ctx, 17, process_event_1hr);
  memset(clients, 0, sizeof(wellness_client_t) * ALGO_NUM_CLIENTS);
  clients_create(ctx, clients);
}

// --- Vibration history ----------------------------------------------------------------

void vibe_history_init(sAlgorithmContext* ctx) {
  memset(ctx->vibe_history, 0, sizeof ctx->vibe_history);
  ctx->vibe_history_valid = 1;
}
