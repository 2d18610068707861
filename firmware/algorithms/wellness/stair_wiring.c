// The stair tracker inside the library: its processing and mode callbacks,
// the 20 Hz client's pressure polls and the minute step.

#include <string.h>

#include "wellness_internal.h"

// Connects the tracker to the library's notifications, its 20 Hz client and altimeter sampler 5.
// Enabling the algorithm sets up the mode callback, which enters or leaves tracking as the mode
// changes. Each accelerometer sample then drives one tick, which passes on a newly held pressure,
// runs the tracker, publishes a gain and polls for pressure when asked. Altimeter batches arrive
// separately and only replace the held sample, so the next tick picks it up.
enum { kModeQueryStairs = 5, kAltimSampler = 5 };

// All three fields must go together: a climb under way would rebuild reported from an old
// accumulated total, and an old base would raise the 25-unit limit.
static void stair_tracker_midnight_cb(sAlgorithmContext* ctx) {
  ctx->stair_tracker.accumulated = 0;
  ctx->stair_tracker.reported = 0;
  ctx->stair_tracker.reported_base = 0;
}

// New statistics: the gain continues from the library's.
static void stair_tracker_stats_cb(sAlgorithmContext* ctx) {
  stair_tracker_load_gain(&ctx->stair_tracker, algo_get_elevation_gain_ft_unsafe(ctx));
}

static void stair_tracker_enter(sAlgorithmContext* ctx) {
  stair_tracker_t* t = &ctx->stair_tracker;
  // The reset clears mode and the totals, so it has to come before both are set.
  stair_tracker_reset(t);
  t->mode = 1;
  stair_tracker_stats_cb(ctx);
  ALGO_ASSERT(register_notification(ctx, 6, stair_tracker_midnight_cb) == ALGO_OK);
  ALGO_ASSERT(register_notification(ctx, 7, stair_tracker_stats_cb) == ALGO_OK);
  ALGO_ASSERT(generic_client_register_algorithm(ctx, CLIENT_ACCEL_20HZ, ALGO_ID_STAIRS) == ALGO_OK);
}

static void stair_tracker_leave(sAlgorithmContext* ctx) {
  // The rest of the tracker's state stays as it was until the next enter resets it.
  ctx->stair_tracker.mode = 0;
  deregister_notification(ctx, 6, stair_tracker_midnight_cb);
  deregister_notification(ctx, 7, stair_tracker_stats_cb);
  generic_client_deregister_algorithm(ctx, CLIENT_ACCEL_20HZ, ALGO_ID_STAIRS);
}

static void stair_tracker_mode_cb(sAlgorithmContext* ctx) {
  const int want = algo_is_processing_enabled_unsafe(ctx, ALGO_ID_STAIRS) &&
                   get_algorithm_mode(ctx, kModeQueryStairs) == 1;
  // Acts only on a change, so a repeated notification neither wipes a running climb nor registers
  // the callbacks twice.
  if (want && ctx->stair_tracker.mode != 1) stair_tracker_enter(ctx);
  if (!want && ctx->stair_tracker.mode == 1) stair_tracker_leave(ctx);
}

void stair_tracker_processing_cb(sAlgorithmContext* ctx) {
  if (algo_is_processing_enabled_unsafe(ctx, ALGO_ID_STAIRS)) {
    // Zeroes mode, so the mode callback called next sees an inactive tracker and enters if the
    // mode allows it.
    TxalgStairTracker_Initialize(&ctx->stair_tracker);
    stair_tracker_mode_cb(ctx);
    ALGO_ASSERT(register_notification(ctx, 1, stair_tracker_mode_cb) == ALGO_OK);
  } else {
    if (ctx->stair_tracker.mode == 1) stair_tracker_leave(ctx);
    deregister_notification(ctx, 1, stair_tracker_mode_cb);
  }
}

// Algorithm 9 joining or leaving the 20 Hz client: the altimeter side
// starts clean and follows sampler 5.
static void stair_client_changed(sAlgorithmContext* ctx, int registered) {
  // Done on joining and on leaving, so an unanswered poll or an old sample does not carry over and
  // block the first poll of the next session.
  memset(&ctx->stair_client, 0, sizeof ctx->stair_client);
  algo_client_t* base = &ctx->clients[CLIENT_ACCEL_20HZ].base;
  if (registered) {
    const int ret_smp = sampler_register_client(ctx, kAltimSampler, base);
    ALGO_ASSERT(0 == ret_smp);
  } else {
    sampler_deregister_client(ctx, kAltimSampler, base);
  }
}

static void stair_client_hold(sAlgorithmContext* ctx, const algo_accel_sample_t* sample) {
  ctx->stair_client.held = *sample;
  ctx->stair_client.has_held = 1;
}

static int32_t held_pressure(const stair_client_t* c) {
  int32_t p;
  // The pressure lies in the bytes right after the time word; memcpy reads it without alignment or
  // aliasing trouble.
  memcpy(&p, (const uint8_t*)&c->held + sizeof c->held.word, sizeof p);
  return p;
}

// One tick per 20 Hz sample (its time `sample_ms`): a pressure answered since the last poll goes
// in once; a tracker that asks for pressure gets one poll.
static void stair_tracker_tick(sAlgorithmContext* ctx, uint64_t sample_ms) {
  stair_client_t* c = &ctx->stair_client;
  stair_tracker_t* t = &ctx->stair_tracker;
  const uint64_t now_ns = sample_ms * 1000000ull;
  // sample_unusable and pressure_hi stay 0 on this path, so a pressure of 0 is what marks a sample
  // as invalid.
  stair_tracker_input_t in = {0};
  in.step_detected = ctx->mimic.peak_detected;
  in.steps_counting = (uint8_t)pedometer_mimic_are_steps_counting(&ctx->mimic, now_ns);
  in.pedometer_restarted = (uint8_t)(ctx->mimic.peak_detected && ctx->mimic.first_after_pause);
  const uint64_t held_ms = c->held.word >> 1;
  // The held sample must be strictly later than the last one used, so one reading cannot answer
  // two polls.
  if (c->poll_outstanding && c->has_held && held_ms > c->last_pushed_ms) {
    c->poll_outstanding = 0;
    c->last_pushed_ms = held_ms;
    in.pressure_present = 1;
    in.pressure = held_pressure(c);
  }
  t->pocket_correction = (uint8_t)is_stair_tracker_pocket_correction_enabled(ctx);
  // Cleared before the run, so that only a gain credited in this tick is published.
  t->gain_updated = 0;
  const int wants = TxalgStairTracker_Run(t, &in);
  if (t->gain_updated) set_elevation_gain_ft(ctx, t->gain_ft);
  // Run keeps returning 1 while it waits, and poll_outstanding turns that into a single poll.
  if (wants && !c->poll_outstanding) {
    // Marks what is already held as used: with a sample held from 5000 ms, only one stamped later
    // than that answers this poll.
    if (c->has_held) c->last_pushed_ms = held_ms;
    c->poll_outstanding = 1;
    sampler_poll(ctx, kAltimSampler, &ctx->clients[CLIENT_ACCEL_20HZ].base);
  }
}

void stair_tracker_process_60s(sAlgorithmContext* ctx) {
  if (!algo_is_processing_enabled_unsafe(ctx, ALGO_ID_STAIRS)) return;
  // The average has to be read before the minute event clears its sum and count. It is 0 with
  // fewer than 20 updates.
  ctx->calories.ave_change_per_step_mm =
      TxalgStairTracker_CalculateAveChangePerStep(&ctx->stair_tracker);
  TxalgStairTracker_Run60sEvent(&ctx->stair_tracker);
}

// The stair tracker on the 20 Hz client: joining starts the pressure side,
// each sample ticks the tracker, each altimeter batch leaves its last sample.
static void stairs_activation(sAlgorithmContext* ctx, uint32_t client, int joined) {
  if (client == CLIENT_ACCEL_20HZ) stair_client_changed(ctx, joined);
}
static void stairs_accel_feed(sAlgorithmContext* ctx, const void* record, uint32_t count) {
  (void)count;
  // Only the sample's time is used, the word without its lowest bit; steps come from the mimic's
  // state.
  stair_tracker_tick(ctx, ((const wellness_accel_20hz_record_t*)record)->sample->word >> 1);
}
static void stairs_altimeter_feed(sAlgorithmContext* ctx, const void* samples, uint32_t count) {
  // Earlier samples of the batch are dropped. count must be at least 1, or the index would point
  // before the array.
  stair_client_hold(ctx, (const algo_accel_sample_t*)samples + (count - 1));
}
const wellness_consumer_t stairs_consumer = {ALGO_ID_STAIRS,
                                             WELLNESS_CLIENT_BIT(CLIENT_ACCEL_20HZ),
                                             stairs_activation,
                                             {[WELLNESS_FEED_ACCEL_20HZ] = stairs_accel_feed,
                                              [WELLNESS_FEED_ALTIMETER] = stairs_altimeter_feed}};
