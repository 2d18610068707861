// The library's totals in the host's persistent statistics buffer: today's,
// the minute's and the previous minute's blocks, the weekly zone minutes,
// the modules' saved states, and the steps, distance and calories that
// feed them.

#include <string.h>

#include "wellness/algo_math.h"
#include "wellness_internal.h"

enum {
  kStatsToday = 4,
  kStatsMinute = 66,
  kStatsPrevMinute = 128,
  kStatsBlock = 62,
  kWeeklyZoneMinutes = 255,
  kPersistentState0 = 190,
  kPersistentState1 = 259,
};

static void put_u32(uint8_t* p, uint32_t v) { memcpy(p, &v, sizeof v); }
static void put_u64(uint8_t* p, uint64_t v) { memcpy(p, &v, sizeof v); }
static uint32_t get_u32(const uint8_t* p) {
  uint32_t v;
  memcpy(&v, p, sizeof v);
  return v;
}

// Offsets inside a statistics block: time, steps, step/bike/swim distance,
// decimets, elevation, zone minutes and three zone totals.
enum {
  kBlockSteps = ALGO_BLOCK_STEPS,
  kBlockStepDistance = ALGO_BLOCK_STEP_DISTANCE,
  kBlockDecimets = ALGO_BLOCK_DECIMETS,
};

void stats_add(sAlgorithmContext* ctx, uint32_t field, uint32_t n) {
  if (ctx->persistent == NULL) return;
  for (uint32_t block = kStatsToday; block <= kStatsMinute; block += kStatsMinute - kStatsToday) {
    uint32_t v = get_u32(ctx->persistent + block + field);
    put_u32(ctx->persistent + block + field, v > UINT32_MAX - n ? UINT32_MAX : v + n);
  }
}

uint32_t stats_today(const sAlgorithmContext* ctx, uint32_t field) {
  return ctx->persistent == NULL ? 0 : get_u32(ctx->persistent + kStatsToday + field);
}

void stats_set_today(sAlgorithmContext* ctx, uint32_t field, uint32_t v) {
  if (ctx->persistent != NULL) put_u32(ctx->persistent + kStatsToday + field, v);
}

uint32_t stats_weekly_zone_minutes(const sAlgorithmContext* ctx) {
  return ctx->persistent == NULL ? 0 : get_u32(ctx->persistent + kWeeklyZoneMinutes);
}

void increment_zone_minutes(sAlgorithmContext* ctx, uint32_t minutes, uint8_t zone) {
  if (minutes == 0) return;
  stats_add(ctx, ALGO_BLOCK_ZONE_MINUTES, minutes);
  if (zone >= 1 && zone <= 3) stats_add(ctx, ALGO_BLOCK_ZONE_TOTALS + 4u * (zone - 1u), minutes);
  uint32_t weekly = stats_weekly_zone_minutes(ctx);
  weekly = weekly > UINT32_MAX - minutes ? UINT32_MAX : weekly + minutes;
  if (ctx->persistent != NULL) put_u32(ctx->persistent + kWeeklyZoneMinutes, weekly);
  uint32_t daily = stats_today(ctx, ALGO_BLOCK_ZONE_MINUTES);
  publish_event(ctx, ALGO_EVENT_ZONE_MINUTES, &daily, sizeof daily);
  publish_event(ctx, ALGO_EVENT_ZONE_MINUTES_WEEKLY, &weekly, sizeof weekly);
}

int algo_set_persistent_stats_ptr_unsafe(sAlgorithmContext* ctx, uint8_t* buf) {
  ctx->persistent = buf;
  return ALGO_OK;
}

int algo_reset_persistent_stats_unsafe(sAlgorithmContext* ctx, int daily, int weekly) {
  if (ctx->persistent == NULL) return ALGO_EACCES;
  uint8_t* p = ctx->persistent;
  if (!daily) {
    memset(p, 0, ALGO_PERSISTENT_STATS_BYTES);
    put_u32(p, ALGO_PERSISTENT_MARKER);
  } else {
    memset(p + kStatsToday, 0, 3 * kStatsBlock);
    if (weekly) memset(p + kWeeklyZoneMinutes, 0, 4);
  }
  uint64_t now = get_realtime_context_ms(ctx);
  uint64_t minute = now - now % 60000;
  put_u64(p + kStatsToday, now);
  put_u64(p + kStatsMinute, minute);
  put_u64(p + kStatsPrevMinute, minute >= 60000 ? minute - 60000 : 0);
  ctx->steps_total = 0;
  ctx->mimic.daily_total = 0;
  ctx->calories.total_mets = 0;
  return ALGO_OK;
}

// Saved module state inside the statistics buffer: state 0 (22 bytes of
// heart-rate state) and state 1 (5 bytes). The caller's size must be the
// state's own: anything else is a programming error.
static uint8_t* persistent_state_area(sAlgorithmContext* ctx, uint32_t id, size_t num_bytes) {
  if (id > 1) return NULL;
  const size_t size_requirement =
      id == 0 ? ALGO_PERSISTENT_STATE0_BYTES : ALGO_PERSISTENT_STATE1_BYTES;
  ALGO_ASSERT(size_requirement == num_bytes);
  return ctx->persistent + (id == 0 ? kPersistentState0 : kPersistentState1);
}

int get_persistent_state(sAlgorithmContext* ctx, uint32_t id, void* buf, size_t num_bytes) {
  ALGO_ASSERT(buf != ((void*)0));
  if (ctx->persistent == NULL) return ALGO_EACCES;
  const uint8_t* area = persistent_state_area(ctx, id, num_bytes);
  if (area == NULL) return ALGO_EINVAL;
  memcpy(buf, area, num_bytes);
  return ALGO_OK;
}

int set_persistent_state(sAlgorithmContext* ctx, uint32_t id, const void* buf, size_t num_bytes) {
  ALGO_ASSERT(buf != ((void*)0));
  if (ctx->persistent == NULL) return ALGO_EACCES;
  uint8_t* area = persistent_state_area(ctx, id, num_bytes);
  if (area == NULL) return ALGO_EINVAL;
  memcpy(area, buf, num_bytes);
  return ALGO_OK;
}

// The current minute's block becomes the previous one; a new minute starts.
void algo_move_data_new_minute(sAlgorithmContext* ctx) {
  if (ctx->persistent == NULL) return;
  uint8_t* p = ctx->persistent;
  memcpy(p + kStatsPrevMinute, p + kStatsMinute, kStatsBlock);
  memset(p + kStatsMinute, 0, kStatsBlock);
  uint64_t now = get_realtime_context_ms(ctx);
  put_u64(p + kStatsMinute, now - now % 60000);
}

// Minute records handed to the site-data callback, built from the block of
// the minute that just ended (its counters hold that minute's increments):
//   type 6 (8 bytes): u32 minute start (real time, s), u8 steps (at most
//     240), u8 deci-MET minutes (low 8 bits), u16 step distance in dm
//     (bits 0-12, at most 8191) with hip mode in bit 15; published when the
//     minute had steps or more than 10 deci-MET minutes;
//   type 7 (6 bytes): u32 minute start, u16 elevation gain (ft); when above 0.
enum { kSiteDataMinuteActivity = 6, kSiteDataMinuteElevation = 7 };
enum { kBlockElevation = ALGO_BLOCK_ELEVATION };
void algo_generate_minute_records(sAlgorithmContext* ctx, int hip_mode) {
  if (ctx->site_data_cb == NULL || ctx->persistent == NULL) return;
  const uint8_t* prev = ctx->persistent + kStatsPrevMinute;
  uint64_t start_ms;
  memcpy(&start_ms, prev, sizeof start_ms);
  const uint32_t start_s = (uint32_t)(start_ms / 1000u);
  const uint32_t elevation = get_u32(prev + kBlockElevation);
  if (elevation > 0) {
    uint8_t rec[6];
    put_u32(rec, start_s);
    const uint16_t ft = (uint16_t)(elevation > 0xFFFFu ? 0xFFFFu : elevation);
    memcpy(rec + 4, &ft, sizeof ft);
    ctx->site_data_cb(ctx->cb_ctx, kSiteDataMinuteElevation, rec, sizeof rec);
  }
  const uint32_t steps = get_u32(prev + kBlockSteps);
  const uint32_t decimets = get_u32(prev + kBlockDecimets);
  if (steps != 0 || decimets > 10) {
    uint8_t rec[8];
    put_u32(rec, start_s);
    rec[4] = (uint8_t)(steps > 240 ? 240 : steps);
    rec[5] = (uint8_t)(decimets & 0xFFu);
    int32_t dm = q_mul((int32_t)(get_u32(prev + kBlockStepDistance) & 0x7FFFFFFFu), 10, 128);
    if (dm < 0) dm = 0;
    if (dm > 8191) dm = 8191;
    uint16_t word = (uint16_t)dm;
    if (hip_mode) word |= 0x8000u;
    memcpy(rec + 6, &word, sizeof word);
    ctx->site_data_cb(ctx->cb_ctx, kSiteDataMinuteActivity, rec, sizeof rec);
  }
}

uint32_t get_distance_q7(const sAlgorithmContext* ctx, uint8_t source) {
  ALGO_ASSERT(source <= 2);
  if (ctx->persistent == NULL) return 0;
  return get_u32(ctx->persistent + kStatsToday + kBlockStepDistance + 4u * source);
}

// Walked distance in metres with 7 fractional bits.
void increment_distance_steps_q7(sAlgorithmContext* ctx, uint32_t increment_q7) {
  stats_add(ctx, kBlockStepDistance, increment_q7);
}

void set_steps(sAlgorithmContext* ctx, uint32_t total) {
  if (total == ctx->steps_total) return;
  uint32_t delta = total > ctx->steps_total ? total - ctx->steps_total : 0;
  ctx->steps_total = total;
  stats_add(ctx, kBlockSteps, delta);
  if (ctx->persistent != NULL) put_u32(ctx->persistent + kStatsToday + kBlockSteps, total);
  publish_event(ctx, ALGO_EVENT_EXERCISE_STEPS, &total, sizeof total);
  publish_event(ctx, ALGO_EVENT_STEPS, &total, sizeof total);
  broadcast_notification(ctx, 35);
}

void increment_decimets(sAlgorithmContext* ctx, uint32_t n) {
  stats_add(ctx, kBlockDecimets, n);
  uint32_t total = algo_get_decimets_unsafe(ctx);
  publish_event(ctx, ALGO_EVENT_CALORIES, &total, sizeof total);
}

void stats_set_today_time(sAlgorithmContext* ctx, uint64_t realtime_ms) {
  if (ctx->persistent != NULL) put_u64(ctx->persistent + kStatsToday, realtime_ms);
}

uint32_t algo_get_decimets_unsafe(const sAlgorithmContext* ctx) {
  if (ctx->persistent == NULL) return ctx->calories.total_mets;
  return get_u32(ctx->persistent + kStatsToday + kBlockDecimets);
}
