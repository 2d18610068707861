// Context, time line, tick, events, notifications, persistent statistics and
// settings of the wellness library.

#include <string.h>

#include "wellness/algo_math.h"
#include "wellness_internal.h"

// Runs the library's life: a context is initialised, given clock hooks, optionally configured,
// started, and then ticked with a period of 100 ms or 1 s. A tick refreshes the time, works out
// which of five periods have ended and broadcasts a notification for each; the minute period also
// closes that minute's statistics and emits its records. Totals live in a host-supplied byte
// buffer with a day block, a current-minute block and a previous-minute block, and the step,
// calorie and zone code adds to it through stats_add. Inputs such as wrist or sleep state store
// the new value first and then notify, so listeners that read the context see the new state.
enum {
  // The buffer is laid out by byte offset: a marker in bytes 0-3, then three blocks of 62 bytes at
  // 4, 66 and 128. The last block ends at 189, directly before saved state 0 at 190. Changing a
  // constant changes how a buffer filled earlier is read.
  kStatsToday = 4,
  kStatsMinute = 66,
  kStatsPrevMinute = 128,
  kStatsBlock = 62,
  kWeeklyZoneMinutes = 255,
  kPersistentState0 = 190,
  kPersistentState1 = 259,
};

static const uint64_t kPeriods[ALGO_NUM_PERIODS] = {1000, 10000, 30000, 60000, 3600000};
// Runs parallel to kPeriods: 1 s, 10 s, 30 s, 60 s and 1 h broadcast ids 4, 15, 16, 5 and 17. Both
// tables must keep the same order.
static const uint32_t kPeriodNotification[ALGO_NUM_PERIODS] = {4, 15, 16, 5, 17};

static sAlgorithmContext* g_context;

sAlgorithmContext* get_context(void) { return g_context; }

size_t algo_get_context_byte_size(void) { return sizeof(sAlgorithmContext); }
size_t algo_get_persistent_stats_byte_size(void) { return ALGO_PERSISTENT_STATS_BYTES; }
uint32_t get_version(void) { return 0x00150014u; }
int algo_init_research_logging(void) { return ALGO_ENOTSUP; }

// --- Notification registry --------------------------------------------------

// Slots per id: 0 has 39, 1-5 16, 6-11 7, 12-22 5, 23-36 and 38-41 one.
static int slot_range(uint32_t id, uint32_t* start, uint32_t* count) {
  if (id == 37 || id >= ALGO_NUM_NOTIFICATIONS) return 0;
  // The range of id 0 has to start at slot 0, because algo_enable_processing_unsafe indexes the
  // slots directly with a processing id.
  if (id == 0) {
    *start = 0;
    *count = 39;
  } else if (id <= 5) {
    *start = 39 + (id - 1) * 16;
    *count = 16;
  } else if (id <= 11) {
    *start = 119 + (id - 6) * 7;
    *count = 7;
  } else if (id <= 22) {
    *start = 161 + (id - 12) * 5;
    *count = 5;
  } else {
    *start = 216 + (id < 37 ? id - 23 : id - 24);
    *count = 1;
  }
  return 1;
}

int register_notification(sAlgorithmContext* ctx, uint32_t id, algo_notification_cb_t fn) {
  uint32_t start, count;
  if (fn == NULL || !slot_range(id, &start, &count)) return ALGO_EINVAL;
  for (uint32_t i = start; i < start + count; ++i) {
    if (ctx->slots[i] == fn) return ALGO_OK;
  }
  for (uint32_t i = start; i < start + count; ++i) {
    if (ctx->slots[i] == NULL) {
      ctx->slots[i] = fn;
      return ALGO_OK;
    }
  }
  return ALGO_ENOMEM;
}

int deregister_notification(sAlgorithmContext* ctx, uint32_t id, algo_notification_cb_t fn) {
  uint32_t start, count;
  if (!slot_range(id, &start, &count)) return ALGO_EINVAL;
  for (uint32_t i = start; i < start + count; ++i) {
    if (ctx->slots[i] == fn) {
      // The slot is emptied without closing the gap, so the other callbacks keep their positions
      // and with them their call order.
      ctx->slots[i] = NULL;
      return ALGO_OK;
    }
  }
  return ALGO_ENODEV;
}

void broadcast_notification(sAlgorithmContext* ctx, uint32_t id) {
  uint32_t start, count;
  ALGO_ASSERT(slot_range(id, &start, &count));
  // Slots are read as the loop reaches them: a callback registered into a later slot during the
  // broadcast still runs in this pass, and one removed there does not.
  for (uint32_t i = start; i < start + count; ++i) {
    if (ctx->slots[i] != NULL) ctx->slots[i](ctx);
  }
}

void publish_event(sAlgorithmContext* ctx, uint32_t id, const void* payload, size_t size) {
  ALGO_ASSERT(id < ALGO_NUM_EVENTS);
  // The host receives its own cb_ctx, not the library context. Payloads are often locals of the
  // publisher, as in set_steps, so a callback must copy what it wants to keep.
  if (ctx->event_cb[id] != NULL) ctx->event_cb[id](ctx->cb_ctx, id, payload, size);
}

void publish_time_series(sAlgorithmContext* ctx, uint32_t series, const void* data, size_t size) {
  if (ctx->time_series_cb != NULL) ctx->time_series_cb(ctx->cb_ctx, series, data, size);
}

// --- Persistent statistics ---------------------------------------------------

static void put_u32(uint8_t* p, uint32_t v) { memcpy(p, &v, sizeof v); }
// memcpy works at any alignment, which matters because offsets such as 66 and 255 are not
// multiples of four. Values are stored in the machine's own byte order.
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
  // The step of 62 makes the loop visit 4 and 66, the day and current-minute blocks, and stop
  // before the previous minute at 128.
  for (uint32_t block = kStatsToday; block <= kStatsMinute; block += kStatsMinute - kStatsToday) {
    uint32_t v = get_u32(ctx->persistent + block + field);
    // The comparison is arranged so that it cannot overflow itself. With v = 0xFFFFFFF0 and n =
    // 0x20 the counter stays at UINT32_MAX instead of wrapping to 0x10.
    put_u32(ctx->persistent + block + field, v > UINT32_MAX - n ? UINT32_MAX : v + n);
  }
}

uint32_t stats_today(const sAlgorithmContext* ctx, uint32_t field) {
  return ctx->persistent == NULL ? 0 : get_u32(ctx->persistent + kStatsToday + field);
}

// Overwrites the day block alone; the running minute keeps its count, unlike with stats_add.
void stats_set_today(sAlgorithmContext* ctx, uint32_t field, uint32_t v) {
  if (ctx->persistent != NULL) put_u32(ctx->persistent + kStatsToday + field, v);
}

uint32_t stats_weekly_zone_minutes(const sAlgorithmContext* ctx) {
  return ctx->persistent == NULL ? 0 : get_u32(ctx->persistent + kWeeklyZoneMinutes);
}

void increment_zone_minutes(sAlgorithmContext* ctx, uint32_t minutes, uint8_t zone) {
  if (minutes == 0) return;
  stats_add(ctx, ALGO_BLOCK_ZONE_MINUTES, minutes);
  // Zones 1, 2 and 3 add to totals at offsets 0, 4 and 8 from the first. Another zone number
  // counts in the combined minutes but in no zone total.
  if (zone >= 1 && zone <= 3) stats_add(ctx, ALGO_BLOCK_ZONE_TOTALS + 4u * (zone - 1u), minutes);
  uint32_t weekly = stats_weekly_zone_minutes(ctx);
  weekly = weekly > UINT32_MAX - minutes ? UINT32_MAX : weekly + minutes;
  if (ctx->persistent != NULL) put_u32(ctx->persistent + kWeeklyZoneMinutes, weekly);
  uint32_t daily = stats_today(ctx, ALGO_BLOCK_ZONE_MINUTES);
  // Both totals are published even without a buffer; the daily figure is then 0 and the weekly one
  // equals this increment.
  publish_event(ctx, ALGO_EVENT_ZONE_MINUTES, &daily, sizeof daily);
  publish_event(ctx, ALGO_EVENT_ZONE_MINUTES_WEEKLY, &weekly, sizeof weekly);
}

int algo_set_persistent_stats_ptr_unsafe(sAlgorithmContext* ctx, uint8_t* buf) {
  // The pointer is kept, not the contents, so the buffer must outlive its use and hold
  // algo_get_persistent_stats_byte_size bytes. Existing contents are left as they are, and NULL
  // detaches the buffer.
  ctx->persistent = buf;
  return ALGO_OK;
}

int algo_reset_persistent_stats_unsafe(sAlgorithmContext* ctx, int daily, int weekly) {
  if (ctx->persistent == NULL) return ALGO_EACCES;
  uint8_t* p = ctx->persistent;
  // With daily at 0 the whole buffer is wiped, saved states included, and the marker is written
  // again; the weekly argument has no effect in that case.
  if (!daily) {
    memset(p, 0, ALGO_PERSISTENT_STATS_BYTES);
    put_u32(p, ALGO_PERSISTENT_MARKER);
  } else {
    // Clears bytes 4 to 189, the three blocks, and leaves the marker and both saved states alone.
    memset(p + kStatsToday, 0, 3 * kStatsBlock);
    if (weekly) memset(p + kWeeklyZoneMinutes, 0, 4);
  }
  uint64_t now = get_realtime_context_ms(ctx);
  uint64_t minute = now - now % 60000;
  put_u64(p + kStatsToday, now);
  put_u64(p + kStatsMinute, minute);
  // At a real time of 125000 the current minute starts at 120000 and the previous one at 60000.
  // The test stops the subtraction from wrapping within the first minute of the epoch.
  put_u64(p + kStatsPrevMinute, minute >= 60000 ? minute - 60000 : 0);
  // The counters held in the context must drop with the blocks; otherwise set_steps would take its
  // next difference from the old total.
  ctx->steps_total = 0;
  ctx->mimic.daily_total = 0;
  ctx->calories.total_mets = 0;
  return ALGO_OK;
}

// Saved module state inside the statistics buffer: state 0 (22 bytes of
// heart-rate state) and state 1 (5 bytes). The caller's size must be the
// state's own: anything else is a programming error.
static uint8_t* persistent_state_area(sAlgorithmContext* ctx, uint32_t id, size_t num_bytes) {
  // An unknown id is turned away before the size check, so the caller gets ALGO_EINVAL rather than
  // an assertion.
  if (id > 1) return NULL;
  const size_t size_requirement =
      id == 0 ? ALGO_PERSISTENT_STATE0_BYTES : ALGO_PERSISTENT_STATE1_BYTES;
  ALGO_ASSERT(size_requirement == num_bytes);
  return ctx->persistent + (id == 0 ? kPersistentState0 : kPersistentState1);
}

int get_persistent_state(sAlgorithmContext* ctx, uint32_t id, void* buf, size_t num_bytes) {
  ALGO_ASSERT(buf != ((void*)0));
  // This must come before the area is looked up, because the lookup adds an offset to the buffer
  // pointer without testing it.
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
static void algo_move_data_new_minute(sAlgorithmContext* ctx) {
  if (ctx->persistent == NULL) return;
  uint8_t* p = ctx->persistent;
  // The copy has to precede the clearing. It carries the start time along, so the previous block
  // still says which minute it covers.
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
static void algo_generate_minute_records(sAlgorithmContext* ctx) {
  if (ctx->site_data_cb == NULL || ctx->persistent == NULL) return;
  // Reads the previous block, so algo_move_data_new_minute must already have run for the minute
  // being reported.
  const uint8_t* prev = ctx->persistent + kStatsPrevMinute;
  uint64_t start_ms;
  memcpy(&start_ms, prev, sizeof start_ms);
  const uint32_t start_s = (uint32_t)(start_ms / 1000u);
  const uint32_t elevation = get_u32(prev + kBlockElevation);
  if (elevation > 0) {
    uint8_t rec[6];
    put_u32(rec, start_s);
    // Elevation is capped rather than truncated, so 70000 is reported as 65535 and not as 4464.
    const uint16_t ft = (uint16_t)(elevation > 0xFFFFu ? 0xFFFFu : elevation);
    memcpy(rec + 4, &ft, sizeof ft);
    ctx->site_data_cb(ctx->cb_ctx, kSiteDataMinuteElevation, rec, sizeof rec);
  }
  const uint32_t steps = get_u32(prev + kBlockSteps);
  const uint32_t decimets = get_u32(prev + kBlockDecimets);
  // Ten deci-MET minutes are one MET for one minute, the resting rate, so a minute without steps
  // at or below that yields no activity record.
  if (steps != 0 || decimets > 10) {
    uint8_t rec[8];
    put_u32(rec, start_s);
    rec[4] = (uint8_t)(steps > 240 ? 240 : steps);
    // This field wraps instead of saturating: 300 deci-MET minutes are stored as 44.
    rec[5] = (uint8_t)(decimets & 0xFFu);
    // Metres with 7 fractional bits times 10 over 128 give decimetres: 1280 stands for 10 m, or
    // 100 dm. Masking the top bit keeps the value non-negative when it is cast to a signed type.
    int32_t dm = q_mul((int32_t)(get_u32(prev + kBlockStepDistance) & 0x7FFFFFFFu), 10, 128);
    if (dm < 0) dm = 0;
    if (dm > 8191) dm = 8191;
    uint16_t word = (uint16_t)dm;
    // The cap of 8191 keeps the distance within bits 0-12, so setting bit 15 cannot collide with
    // it.
    if (is_hip_mode_enabled(ctx)) word |= 0x8000u;
    memcpy(rec + 6, &word, sizeof word);
    ctx->site_data_cb(ctx->cb_ctx, kSiteDataMinuteActivity, rec, sizeof rec);
  }
}

uint32_t get_distance_q7(const sAlgorithmContext* ctx, uint8_t source) {
  ALGO_ASSERT(source <= 2);
  if (ctx->persistent == NULL) return 0;
  // The three distances sit next to each other, four bytes apart: source 0 is steps, 1 is bike and
  // 2 is swim.
  return get_u32(ctx->persistent + kStatsToday + kBlockStepDistance + 4u * source);
}

// Walked distance in metres with 7 fractional bits.
void increment_distance_steps_q7(sAlgorithmContext* ctx, uint32_t increment_q7) {
  stats_add(ctx, kBlockStepDistance, increment_q7);
}

void set_steps(sAlgorithmContext* ctx, uint32_t total) {
  if (total == ctx->steps_total) return;
  // A lower total counts as a correction, not as walking. Going from 100 to 130 adds 30 to the
  // minute; going on from 130 to 50 adds nothing to it.
  uint32_t delta = total > ctx->steps_total ? total - ctx->steps_total : 0;
  ctx->steps_total = total;
  stats_add(ctx, kBlockSteps, delta);
  // stats_add has already raised the day block by the difference. Writing the absolute total keeps
  // that block equal to steps_total even when the total went down.
  if (ctx->persistent != NULL) put_u32(ctx->persistent + kStatsToday + kBlockSteps, total);
  publish_event(ctx, ALGO_EVENT_EXERCISE_STEPS, &total, sizeof total);
  publish_event(ctx, ALGO_EVENT_STEPS, &total, sizeof total);
  broadcast_notification(ctx, 35);
}

void increment_decimets(sAlgorithmContext* ctx, uint32_t n) {
  stats_add(ctx, kBlockDecimets, n);
  // Read back after the addition, so the event carries the day's total and not the increment.
  // Without a buffer it is the total kept in ctx->calories.
  uint32_t total = algo_get_decimets_unsafe(ctx);
  publish_event(ctx, ALGO_EVENT_CALORIES, &total, sizeof total);
}

// --- Time line --------------------------------------------------------------

uint64_t get_realtime_context_ms(const sAlgorithmContext* ctx) {
  return (uint64_t)((int64_t)ctx->timeline_monotone_ms + ctx->realtime_offset_ms);
}
uint32_t algo_get_hrm_flush_count(const sAlgorithmContext* ctx) { return ctx->hrm_flushes; }
uint64_t get_monotone_context_ms(const sAlgorithmContext* ctx) { return ctx->timeline_monotone_ms; }

static void align_realtime_boundaries(sAlgorithmContext* ctx) {
  uint64_t now = get_realtime_context_ms(ctx);
  for (int k = 0; k < ALGO_NUM_PERIODS; ++k)
    ctx->rt_boundary[k] = now - now % kPeriods[k] + kPeriods[k];
}

// Calls both hooks without testing them, so entry points that get here check hooks_set first or,
// like algo_set_time_hooks_unsafe, have just stored the hooks.
void update_time(sAlgorithmContext* ctx) {
  uint64_t t_m = ctx->monotonic_hook();
  uint64_t t_r = ctx->realtime_hook();
  // A clock running backwards is held at the last value rather than trusted.
  if (t_m < ctx->timeline_monotone_ms) t_m = ctx->timeline_monotone_ms;
  if (t_r < t_m) t_r = t_m;
  ctx->timeline_monotone_ms = t_m;
  ctx->system_epoch_ms = t_r;
  ctx->system_monotonic_ms = t_m;
  int64_t offset = (int64_t)(t_r - t_m);
  if (offset != ctx->realtime_offset_ms) {
    int64_t moved = offset - ctx->realtime_offset_ms;
    ctx->realtime_offset_ms = offset;
    // Realigning here keeps a large clock change from being taken for elapsed periods in the tick
    // that follows. A move of exactly 10000 ms does not count as large.
    if (moved > 10000 || moved < -10000) {
      align_realtime_boundaries(ctx);
      algo_hrm_record_flush(ctx);
    }
  }
}

uint64_t systemcontext_getEpochTime(void) {
  return g_context != NULL ? g_context->system_epoch_ms : 0;
}
uint64_t systemcontext_getMonotonicTime(void) {
  return g_context != NULL ? g_context->system_monotonic_ms : 0;
}

int algo_set_hrm_timebase(sAlgorithmContext* ctx, uint64_t base) {
  ctx->hrm_timebase = base;
  // The flush comes before the timebase changes, so values gathered under the old one are not
  // carried over. hrm_timebase keeps the caller's number: a base of 60 reads back as 60 although
  // the record runs at 1 s.
  algo_hrm_record_flush(ctx);
  // The record's own timebase is 1 s or 5 s; any other base keeps 1 s.
  (void)hrm_record_set_timebase(&ctx->hrm_record, base == 5 ? 5 : 1);
  return ALGO_OK;
}

// --- Heart-rate records ------------------------------------------------------------

static void hrm_record_publish(void* cb_ctx, uint32_t type, const void* record, size_t size) {
  // The record code was given the library context as its callback argument in
  // algo_hrm_record_info_init. This adapter turns it back and passes on the host's own cb_ctx.
  sAlgorithmContext* ctx = (sAlgorithmContext*)cb_ctx;
  if (ctx->site_data_cb != NULL) ctx->site_data_cb(ctx->cb_ctx, type, record, size);
}

void algo_hrm_record_info_init(sAlgorithmContext* ctx) {
  hrm_record_init(&ctx->hrm_record, hrm_record_publish, ctx);
  Txalg_HRM_WinAverage_Init(&ctx->hrm_win_avg);
}

int algo_hrm_record_flush(sAlgorithmContext* ctx) {
  ++ctx->hrm_flushes;
  hrm_record_flush(&ctx->hrm_record);
  // The averaging window restarts together with the record, so samples from before the flush
  // cannot enter the next average.
  Txalg_HRM_WinAverage_Init(&ctx->hrm_win_avg);
  return ALGO_OK;
}

void algo_generate_hrm_records(sAlgorithmContext* ctx, uint64_t realtime_ms, uint8_t bpm,
                               uint8_t confidence) {
  // The message goes in by pointer and is read again afterwards. A zero result adds nothing to the
  // record, and the time is cut down to whole seconds.
  hrm_win_message_t m = {bpm, confidence, ctx->hrm_record.timebase_s};
  if (!Txalg_HRM_WinAverage_Update(&ctx->hrm_win_avg, &m)) return;
  hrm_record_add(&ctx->hrm_record, (uint32_t)(realtime_ms / 1000u), m.bpm, m.confidence);
}
uint64_t algo_get_hrm_timebase(const sAlgorithmContext* ctx) { return ctx->hrm_timebase; }

int algo_set_stack_check_hook_unsafe(sAlgorithmContext* ctx, algo_stack_check_hook_t hook) {
  ctx->stack_check_hook = hook;
  return ALGO_OK;
}

void algo_debug_stack_check_assert(void) {
  if (g_context != NULL && g_context->stack_check_hook != NULL) g_context->stack_check_hook();
}

// --- Lifecycle --------------------------------------------------------------

// Processing callbacks of the algorithms built here: enabling one joins
// the 20 Hz accelerometer client, disabling it leaves.
void pedometer_processing_cb(sAlgorithmContext* ctx) {
  if (algo_is_processing_enabled_unsafe(ctx, ALGO_ID_PEDOMETER)) {
    // Both counters are reset before the client is joined, so the first sample delivered meets
    // fresh state. Re-enabling therefore starts step detection anew, while steps_total is
    // untouched.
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
    // The reset is followed by reloading the current total, so that the mimic pedometer counts on
    // from the day's steps.
    ctx->mimic.daily_total = ctx->steps_total;
  }
}

void calories_processing_cb(sAlgorithmContext* ctx) {
  if (algo_is_processing_enabled_unsafe(ctx, ALGO_ID_CALORIES)) {
    memset(&ctx->calories, 0, sizeof ctx->calories);
    // The memset wipes the running total, and it is then reloaded from the day block. Without a
    // buffer the getter reads the field just cleared, and the count starts at 0.
    ctx->calories.total_mets = algo_get_decimets_unsafe(ctx);
    generic_client_register_algorithm(ctx, CLIENT_ACCEL_20HZ, ALGO_ID_CALORIES);
  } else {
    generic_client_deregister_algorithm(ctx, CLIENT_ACCEL_20HZ, ALGO_ID_CALORIES);
  }
}

int algo_init_unsafe(sAlgorithmContext* ctx) {
  ALGO_ASSERT(ctx != NULL);
  g_context = ctx;
  // This drops everything set earlier: hooks, callbacks, settings and the statistics pointer. The
  // host has to supply them after init.
  memset(ctx, 0, sizeof *ctx);
  // The micro-motion detector is one static instance: a context dropped
  // while it ran must not leave it processing (its half block, its
  // request and its client) for this one.
  micro_motion_reset();
  pedometer_mimic_init(&ctx->mimic);
  vibe_history_init(ctx);
  mode_manager_init(&ctx->mode_manager);
  algorithm_objects_init(ctx);
  settings_init(ctx);
  services_init(ctx);
  samplers_init(ctx);
  algo_wiring_init(ctx, ctx->clients);
  algo_hrm_record_info_init(ctx);
  ctx->adc_gain_trim = 1.0f;
  // Set after the sub-modules are initialised. Many setters test this flag and return ALGO_EACCES
  // while it is 0.
  ctx->initialised = 1;
  return ALGO_OK;
}

int algo_set_time_hooks_unsafe(sAlgorithmContext* ctx, algo_time_hook_t monotonic_ms,
                               algo_time_hook_t realtime_ms) {
  if (monotonic_ms == NULL || realtime_ms == NULL) return ALGO_EINVAL;
  ctx->monotonic_hook = monotonic_ms;
  ctx->realtime_hook = realtime_ms;
  ctx->hooks_set = 1;
  // The first reading fixes the real-time offset at once, so the time getters work before
  // algo_start_unsafe.
  update_time(ctx);
  return ALGO_OK;
}

int algo_set_console_logging_hook_unsafe(sAlgorithmContext* ctx, algo_log_hook_t hook) {
  ctx->log_hook = hook;
  // Passing NULL turns logging off, but the module bits stay in logging_mask and apply again when
  // a hook is set.
  ctx->logging_present = hook != NULL;
  return ALGO_OK;
}

int algo_enable_console_logging_unsafe(sAlgorithmContext* ctx, uint32_t module, int enable) {
  // The hook has to be installed before a module can be enabled.
  if (!ctx->logging_present) return ALGO_ENOTSUP;
  if (module > 44) return ALGO_EINVAL;
  if (enable) {
    ctx->logging_mask |= 1ull << module;
  } else {
    ctx->logging_mask &= ~(1ull << module);
  }
  return ALGO_OK;
}

void priv_console_log(sAlgorithmContext* ctx, uint32_t module, int level, const char* tag,
                      const char* format, ...) {
  if (ctx->log_hook == NULL || module > 63 || ((ctx->logging_mask >> module) & 1u) == 0) return;
  va_list args;
  va_start(args, format);
  // No text is formatted here. The hook gets the format and the argument list, and must use the
  // list before it returns.
  ctx->log_hook(level, tag, format, args);
  va_end(args);
}

int algo_set_callback_context_unsafe(sAlgorithmContext* ctx, void* cb_ctx) {
  ctx->cb_ctx = cb_ctx;
  return ALGO_OK;
}

int algo_set_event_callback_unsafe(sAlgorithmContext* ctx, uint32_t id, algo_event_callback_t fn) {
  if (id >= ALGO_NUM_EVENTS) return ALGO_EINVAL;
  // There is one callback per event: a new one replaces the old, and NULL silences the event.
  ctx->event_cb[id] = fn;
  return ALGO_OK;
}

int algo_set_site_data_callback_unsafe(sAlgorithmContext* ctx, algo_site_data_callback_t fn) {
  ctx->site_data_cb = fn;
  return ALGO_OK;
}

int algo_set_time_series_callback_unsafe(sAlgorithmContext* ctx, algo_time_series_callback_t fn) {
  ctx->time_series_cb = fn;
  return ALGO_OK;
}

static const algo_hr_zone_settings_t kDefaultZones = {108, 137, 173, 0, 195, 0};
enum { kDefaultAutorun = 7, kDefaultLapSwim = 0x3301 };  // 25 m pool, metres
// The 670 and 1090 match the live-pace values that algo_start_unsafe and algo_set_body_data_unsafe
// write beside these defaults, and 9060 is also the fallback in algo_get_calories; change them
// together.
static const algo_body_data_t kDefaultBody = {670, 1090, 9060, 35,  1700, 0,
                                              670, 1090, 0,    700, 50,   {0, 0, 0, 0}};

int algo_start_unsafe(sAlgorithmContext* ctx) {
  if (!ctx->initialised || !ctx->hooks_set) return ALGO_EACCES;
  update_time(ctx);
  // Each of these flags records whether the host has already supplied the setting. Defaults fill
  // only the gaps, so settings made before the start survive it.
  if (!ctx->body_set) {
    ctx->body = kDefaultBody;
    ctx->livepace_walk_mm = 670;
    ctx->livepace_run_mm = 1090;
    ctx->body_set = 1;
  }
  if (!ctx->site_set) {
    ctx->site_flags = 0xC000;
    ctx->site_value = 0;
    ctx->site_set = 1;
  }
  if (!ctx->zones_set) {
    ctx->hr_zones = kDefaultZones;
    ctx->zones_set = 1;
  }
  if (!ctx->autorun_set) {
    ctx->autorun = kDefaultAutorun;
    ctx->autorun_set = 1;
  }
  if (!ctx->lap_swim_set) {
    ctx->lap_swim = kDefaultLapSwim;
    ctx->lap_swim_set = 1;
  }
  if (!ctx->exercise_settings_set) install_default_exercise_settings(ctx);
  align_realtime_boundaries(ctx);
  for (int k = 0; k < ALGO_NUM_PERIODS; ++k) {
    // The real-time boundaries sit on round clock times, while these are simply one full period
    // from now: started at 12:00:45, the minute is due at 12:01:00 by one and 12:01:45 by the
    // other.
    ctx->mono_boundary[k] = ctx->timeline_monotone_ms + kPeriods[k];
  }
  settings_start(ctx);
  clients_start(ctx);
  samplers_start(ctx);
  services_start(ctx);
  // Set before the event goes out, so a callback can already use calls that require a started
  // context.
  ctx->started = 1;
  publish_event(ctx, ALGO_EVENT_EXERCISE_START, NULL, 0);
  return ALGO_OK;
}

int algo_process_tick_unsafe(sAlgorithmContext* ctx, uint32_t period_ms) {
  if (!ctx->started) return ALGO_EACCES;
  ALGO_ASSERT_TEXT((period_ms == (1000 / 10)) || (period_ms == (1000)),
                   "(tick_period_ms == (1000/10)) || (tick_period_ms == (1000))");
  update_time(ctx);
  services_tick(ctx, period_ms);
  uint64_t rt = get_realtime_context_ms(ctx);
  uint64_t mt = ctx->timeline_monotone_ms;
  if (ctx->persistent != NULL) put_u64(ctx->persistent + kStatsToday, rt);
  int crossed[ALGO_NUM_PERIODS];
  for (int k = 0; k < ALGO_NUM_PERIODS; ++k) {
    // Either clock can end a period. With steady clocks the aligned real-time boundary comes
    // first; the monotonic one keeps periods going when real time has been moved back a little.
    crossed[k] = rt >= ctx->rt_boundary[k] || mt >= ctx->mono_boundary[k];
  }
  // A 1 s tick always does the one-second work, even if it arrives a few milliseconds before the
  // boundary.
  if (period_ms == 1000) crossed[0] = 1;
  for (int k = 0; k < ALGO_NUM_PERIODS; ++k) {
    if (!crossed[k]) continue;
    if (k == 0) {
      mode_manager_process_tick(ctx);
      if (ctx->offwrist) {
        // The count stops at 255, so a long time off the wrist cannot wrap it round to a small
        // number.
        if (ctx->offwrist_seconds < 255) ++ctx->offwrist_seconds;
      } else {
        ctx->offwrist_seconds = 0;
      }
    }
    // Periods go out from shortest to longest, and once per tick however late it is: after a gap
    // of 35 s the 10 s notification is sent once, not three times.
    broadcast_notification(ctx, kPeriodNotification[k]);
    if (k == 3) {
      // The broadcast above comes first, so what its listeners add still belongs to the minute
      // that is ending. The block then moves, and the records are built from the moved copy.
      algo_move_data_new_minute(ctx);
      algo_generate_minute_records(ctx);
    }
    // Rearmed from the current time rather than from the old boundary: a minute handled at 61500
    // is next due at 120000.
    ctx->rt_boundary[k] = rt - rt % kPeriods[k] + kPeriods[k];
    ctx->mono_boundary[k] = mt + kPeriods[k];
  }
  return ALGO_OK;
}

int algo_enable_processing_unsafe(sAlgorithmContext* ctx, uint32_t id, int enable) {
  if (!ctx->initialised || !ctx->hooks_set) return ALGO_EACCES;
  if (id >= ALGO_NUM_PROCESSING) return ALGO_EINVAL;
  // A bit missing from allowed_mask gives ALGO_ENOTSUP, both for enabling and for disabling.
  if ((ctx->allowed_mask & (1ull << id)) == 0) return ALGO_ENOTSUP;
  update_time(ctx);
  uint64_t before = ctx->enabled_mask;
  if (enable) {
    ctx->enabled_mask |= 1ull << id;
  } else {
    ctx->enabled_mask &= ~(1ull << id);
  }
  // The flag is changed before the callback runs, because callbacks such as
  // pedometer_processing_cb read it to decide whether to join or leave. Setting the same state
  // again calls nothing.
  if (before != ctx->enabled_mask) {
    ALGO_ASSERT_TEXT(ctx->slots[id] != ((void*)0), "ctx->processing_cb[id] != ((void*)0)");
    ctx->slots[id](ctx);
  }
  return ALGO_OK;
}

int algo_is_processing_enabled_unsafe(const sAlgorithmContext* ctx, uint32_t id) {
  if (id >= ALGO_NUM_PROCESSING) return 1;
  return (ctx->enabled_mask >> id) & 1u;
}

// --- State inputs -----------------------------------------------------------

static void apply_offwrist(sAlgorithmContext* ctx, int off) {
  ctx->offwrist = (uint8_t)(off != 0);
  if (off) {
    publish_event(ctx, ALGO_EVENT_OFFWRIST, NULL, 0);
    broadcast_notification(ctx, 2);
  } else {
    publish_event(ctx, ALGO_EVENT_ONWRIST, NULL, 0);
    ctx->offwrist_seconds = 0;
    // Returning to the wrist also ends the sustained state, before notification 3, so its
    // listeners find both flags cleared.
    ctx->sustained_offwrist = 0;
    broadcast_notification(ctx, 3);
  }
}

void set_offwrist_suggestion(sAlgorithmContext* ctx, int off) {
  // The suggestion is stored even when an override is active or nothing changes; in both cases it
  // has no further effect.
  ctx->offwrist_suggestion = (uint8_t)(off != 0);
  if ((off != 0) == ctx->offwrist || ctx->offwrist_override) return;
  apply_offwrist(ctx, off);
  // A sustained suggestion that arrived on the wrist was only stored. It is replayed once the
  // wrist state changes, so sustained = 1 followed by off = 1 sends notification 2 and then 8.
  if (ctx->sustained_suggestion_pending) {
    set_sustained_offwrist_suggestion(ctx, ctx->sustained_offwrist_suggestion);
  }
}

// Off wrist long enough for the algorithms to drop what they learnt about
// the wearer; back on wrist ends it like any return to the wrist.
void set_sustained_offwrist_suggestion(sAlgorithmContext* ctx, int sustained) {
  ctx->sustained_offwrist_suggestion = (uint8_t)(sustained != 0);
  ctx->sustained_suggestion_pending = 1;
  if (!ctx->offwrist || ctx->offwrist_override) return;
  if (sustained) {
    // Notification 8 marks the transition, so repeating the suggestion does not send it again.
    if (!ctx->sustained_offwrist) {
      ctx->sustained_offwrist = 1;
      broadcast_notification(ctx, 8);
    }
  } else {
    ctx->sustained_offwrist = 0;
    ctx->sustained_suggestion_pending = 0;
    apply_offwrist(ctx, 0);
  }
}

int algo_is_sustained_offwrist(const sAlgorithmContext* ctx) { return ctx->sustained_offwrist; }

int algo_set_offwrist_unsafe(sAlgorithmContext* ctx, int off) {
  if (!ctx->initialised || !ctx->hooks_set) return ALGO_EACCES;
  update_time(ctx);
  set_offwrist_suggestion(ctx, off);
  return ALGO_OK;
}

void set_sleep_state(sAlgorithmContext* ctx, uint8_t state) {
  // A repeated state is dropped without an event, and an active override blocks any change.
  if (ctx->sleep_state_override || state == ctx->sleep_state) return;
  ctx->sleep_state = state;
  publish_event(ctx, ALGO_EVENT_SLEEP_STATE, &ctx->sleep_state, sizeof ctx->sleep_state);
  broadcast_notification(ctx, 18);
}

int algo_override_sleep_state_unsafe(sAlgorithmContext* ctx, uint8_t state, int enable) {
  if (!ctx->initialised) return ALGO_EACCES;
  if (enable) {
    // The override is lifted for a moment because set_sleep_state ignores every request while it
    // is set. Listeners are told only if the forced state differs from the current one.
    ctx->sleep_state_override = 0;
    set_sleep_state(ctx, state);
    ctx->sleep_state_override = 1;
  } else {
    // The forced state remains until the next set_sleep_state call changes it.
    ctx->sleep_state_override = 0;
  }
  return ALGO_OK;
}

uint8_t algo_get_sleep_state_unsafe(const sAlgorithmContext* ctx) { return ctx->sleep_state; }

int algo_get_msa_user_normalization_params_unsafe(const sAlgorithmContext* ctx,
                                                  algo_msa_norm_t* out, uint32_t n) {
  if (!ctx->initialised) return ALGO_EACCES;
  if (out == NULL) return ALGO_EINVAL;
  // A larger request is cut to the table size, and the return value does not tell the caller that
  // fewer entries were written.
  if (n > ALGO_MSA_NORM_ENTRIES) n = ALGO_MSA_NORM_ENTRIES;
  memcpy(out, ctx->msa_norm, n * sizeof *out);
  return ALGO_OK;
}

int algo_set_msa_user_normalization_params_unsafe(sAlgorithmContext* ctx,
                                                  const algo_msa_norm_t* params) {
  if (!ctx->initialised) return ALGO_EACCES;
  if (params == NULL) return ALGO_EINVAL;
  // Always copies the full table, so params must point to as many entries as the context holds.
  memcpy(ctx->msa_norm, params, sizeof ctx->msa_norm);
  return ALGO_OK;
}

int algo_set_msa_skin_temperature_filter_unsafe(sAlgorithmContext* ctx, int on) {
  if (!ctx->initialised) return ALGO_EACCES;
  ctx->msa_skin_filter = (uint8_t)(on != 0);
  return ALGO_OK;
}

int algo_process_set_msa_minute_override_unsafe(sAlgorithmContext* ctx, uint8_t value) {
  if (!ctx->initialised) return ALGO_EACCES;
  ctx->msa_minute_override = value;
  return ALGO_OK;
}

uint8_t algo_get_msa_minute_override(const sAlgorithmContext* ctx) {
  return ctx->msa_minute_override;
}

int algo_override_offwrist_unsafe(sAlgorithmContext* ctx, int off) {
  if (!ctx->initialised || !ctx->hooks_set) return ALGO_EACCES;
  update_time(ctx);
  // From here on set_offwrist_suggestion merely records what it is given. The state is applied
  // even if it is unchanged, so the event and notification go out on each call.
  ctx->offwrist_override = 1;
  apply_offwrist(ctx, off);
  broadcast_notification(ctx, 9);
  return ALGO_OK;
}

int algo_set_charging_unsafe(sAlgorithmContext* ctx, int charging) {
  if (!ctx->initialised || !ctx->hooks_set) return ALGO_EACCES;
  update_time(ctx);
  ctx->charging = (uint8_t)(charging != 0);
  broadcast_notification(ctx, 22);
  return ALGO_OK;
}

int algo_set_heartrate_bpm_unsafe(sAlgorithmContext* ctx, uint8_t bpm, uint8_t confidence) {
  // Confidence runs from 0 to 3; a higher value is refused before anything is stored.
  if (confidence > 3) return ALGO_EINVAL;
  ctx->hr_bpm = bpm;
  ctx->hr_confidence = confidence;
  // The heart-rate algorithm publishes the supplied rate from now on.
  TxAlg_Hrm_SetBpm(bpm);
  TxAlg_Hrm_SetExternalConfidence(confidence);
  return ALGO_OK;
}

int algo_increment_step_override_unsafe(sAlgorithmContext* ctx, uint64_t timestamp_ns) {
  if (!ctx->started) return ALGO_EACCES;
  uint32_t before = ctx->mimic.daily_total;
  pedometer_mimic_process_step(&ctx->mimic, timestamp_ns);
  // The mimic decides how many steps a timestamp is worth, and its gain is added to the shared
  // total: if it goes from 500 to 502 while the total is 510, the total becomes 512. set_steps
  // then updates the blocks and sends the events.
  set_steps(ctx, ctx->steps_total + (ctx->mimic.daily_total - before));
  return ALGO_OK;
}

int algo_set_body_data_unsafe(sAlgorithmContext* ctx, const algo_body_data_t* body) {
  if (!ctx->initialised || !ctx->hooks_set) return ALGO_EACCES;
  update_time(ctx);
  algo_body_data_t next = body != NULL ? *body : kDefaultBody;
  // The live-pace values are restored before the comparison below, so passing NULL resets them
  // even when the body data already equals the defaults.
  if (body == NULL) {
    ctx->livepace_walk_mm = 670;
    ctx->livepace_run_mm = 1090;
  }
  if (ctx->body_set && memcmp(&next, &ctx->body, sizeof next) == 0) return ALGO_OK;
  ctx->body = next;
  ctx->body_set = 1;
  broadcast_notification(ctx, 11);
  return ALGO_OK;
}

int algo_get_body_data_unsafe(const sAlgorithmContext* ctx, algo_body_data_t* out) {
  // Readable as soon as the host has set the data, even before the start, since the start would
  // otherwise fill in the defaults.
  if (!ctx->started && !ctx->body_set) return ALGO_EACCES;
  if (out == NULL) return ALGO_EINVAL;
  *out = ctx->body;
  return ALGO_OK;
}

static int settings_ready(const sAlgorithmContext* ctx) {
  return ctx->initialised && ctx->hooks_set;
}

int algo_set_hr_zone_settings_unsafe(sAlgorithmContext* ctx, const algo_hr_zone_settings_t* z) {
  if (!settings_ready(ctx)) return ALGO_EACCES;
  update_time(ctx);
  static const algo_hr_zone_settings_t kZero = {0, 0, 0, 0, 0, 0};
  // A structure of all zeros means the same as NULL and selects the default zones. An unchanged
  // result returns early, without notification 34.
  algo_hr_zone_settings_t next =
      (z == NULL || memcmp(z, &kZero, sizeof kZero) == 0) ? kDefaultZones : *z;
  if (ctx->zones_set && memcmp(&next, &ctx->hr_zones, sizeof next) == 0) return ALGO_OK;
  ctx->hr_zones = next;
  ctx->zones_set = 1;
  broadcast_notification(ctx, 34);
  return ALGO_OK;
}

int algo_get_hr_zone_settings_unsafe(const sAlgorithmContext* ctx, algo_hr_zone_settings_t* out) {
  if (out == NULL) return ALGO_EINVAL;
  if (!ctx->started && !ctx->zones_set) return ALGO_EACCES;
  *out = ctx->hr_zones;
  return ALGO_OK;
}

int algo_set_autorun_settings_unsafe(sAlgorithmContext* ctx, const uint8_t* autorun) {
  if (!settings_ready(ctx)) return ALGO_EACCES;
  update_time(ctx);
  uint8_t next = autorun != NULL ? *autorun : (uint8_t)kDefaultAutorun;
  if (ctx->autorun_set && next == ctx->autorun) return ALGO_OK;
  ctx->autorun = next;
  ctx->autorun_set = 1;
  broadcast_notification(ctx, 25);
  return ALGO_OK;
}

int algo_set_site_settings_unsafe(sAlgorithmContext* ctx, const algo_site_settings_t* site) {
  if (!settings_ready(ctx)) return ALGO_EACCES;
  update_time(ctx);
  algo_site_settings_t next = {0xC000, 0};
  if (site != NULL) next = *site;
  if (ctx->site_set) {
    // A lower value keeps the stored one and its bits 13-14.
    if (next.value < ctx->site_value) {
      // The stored value can rise but not fall. With value 5 and flags 0x2000 stored, a request of
      // value 3 and flags 0xC000 results in value 5 and flags 0xA000: bit 15 follows the request,
      // bits 13-14 stay.
      next.value = ctx->site_value;
      next.flags = (uint16_t)((next.flags & ~0x6000u) | (ctx->site_flags & 0x6000u));
    }
    // The event marks bit 15 going from set to clear. It is published before the new flags are
    // stored, so a callback reading the settings still gets the old ones.
    if ((ctx->site_flags & 0x8000u) && !(next.flags & 0x8000u))
      publish_event(ctx, ALGO_EVENT_SITE_HRM_REVOKED, NULL, 0);
  }
  ctx->site_flags = next.flags;
  ctx->site_value = next.value;
  ctx->site_set = 1;
  broadcast_notification(ctx, 10);
  return ALGO_OK;
}

int algo_get_site_settings_unsafe(const sAlgorithmContext* ctx, algo_site_settings_t* out) {
  if (out == NULL) return ALGO_EINVAL;
  if (!ctx->started && !ctx->site_set) return ALGO_EACCES;
  out->flags = ctx->site_flags;
  out->value = ctx->site_value;
  return ALGO_OK;
}

int algo_set_lap_swim_settings_unsafe(sAlgorithmContext* ctx, const uint16_t* settings) {
  if (!settings_ready(ctx)) return ALGO_EACCES;
  update_time(ctx);
  // Unlike the other setters here, this one sends no notification.
  ctx->lap_swim = settings != NULL ? *settings : (uint16_t)kDefaultLapSwim;
  ctx->lap_swim_set = 1;
  return ALGO_OK;
}

int algo_get_lap_swim_settings_unsafe(const sAlgorithmContext* ctx, uint16_t* out) {
  if (out == NULL) return ALGO_EINVAL;
  if (!ctx->started && !ctx->lap_swim_set) return ALGO_EACCES;
  *out = ctx->lap_swim;
  return ALGO_OK;
}

// --- Getters ----------------------------------------------------------------

uint32_t algo_get_steps(const sAlgorithmContext* ctx) { return ctx->steps_total; }
uint32_t algo_get_steps_unsafe(const sAlgorithmContext* ctx) { return ctx->steps_total; }

uint32_t algo_get_decimets_unsafe(const sAlgorithmContext* ctx) {
  // The day block is the reference when a buffer is attached; otherwise the count in the context
  // stands in for it.
  if (ctx->persistent == NULL) return ctx->calories.total_mets;
  return get_u32(ctx->persistent + kStatsToday + kBlockDecimets);
}

uint32_t algo_get_calories(const sAlgorithmContext* ctx) {
  uint64_t bmr = ctx->body.bmr_times_10k != 0 ? ctx->body.bmr_times_10k : 9060;
  // Dividing by 100000 undoes the factor 10 of the deci-METs and the 10000 of the rate: 6000 at
  // 9060 gives 543. The 64-bit product is needed because at that rate 32 bits overflow above
  // 474058.
  return (uint32_t)((uint64_t)algo_get_decimets_unsafe(ctx) * bmr / 100000u);
}

uint8_t algo_get_hr_bpm_unsafe(const sAlgorithmContext* ctx) { return ctx->hr_bpm; }

// The pedometer on every 20 Hz sample (scaled), and its FFT counter on the
// clamped z and x axes (zero while charging).
static void pedometer_accel_feed(sAlgorithmContext* ctx, const void* record, uint32_t count) {
  (void)count;
  const wellness_accel_20hz_record_t* r = (const wellness_accel_20hz_record_t*)record;
  txalg_pedometer_process(&ctx->ped, r->scaled[0], r->scaled[1], r->scaled[2], ctx->charging);
  // While charging, zeros are passed instead of skipping the call, so the FFT counter still gets
  // one sample pair per record. The order is z, then x.
  txalg_fft_pedometer_add_z_and_x_axis_samples(&ctx->fft_ped,
                                               ctx->charging ? 0 : (int16_t)r->clamped[2],
                                               ctx->charging ? 0 : (int16_t)r->clamped[0]);
}
// The client bit and the feed entry must name the same 20 Hz stream that pedometer_processing_cb
// joins and leaves.
const wellness_consumer_t pedometer_consumer = {
    ALGO_ID_PEDOMETER,
    WELLNESS_CLIENT_BIT(CLIENT_ACCEL_20HZ),
    NULL,
    {[WELLNESS_FEED_ACCEL_20HZ] = pedometer_accel_feed}};
