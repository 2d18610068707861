// The floor of the wellness library, below every algorithm: the current
// context, its notification slots and the host's event callbacks, the
// processing flags and algorithm objects, the time line, the console log
// and the sleep state.

#include "wellness_internal.h"

// Keeps the single current-context pointer and the shared plumbing that works on a context:
// callback slots, event delivery, the processing bits, the clock and the sleep state.
// Notifications run through ctx->slots, one flat array that slot_range cuts into a range per id,
// while host events go through one callback pointer per event id. update_time reads the two clock
// hooks, and the time getters return what it last stored, so it has to run before they can give
// the current time. set_sleep_state shows the order of a state change: store, publish to the host,
// then broadcast internally.
const uint64_t algo_period_ms[ALGO_NUM_PERIODS] = {1000, 10000, 30000, 60000, 3600000};

static sAlgorithmContext* g_context;

sAlgorithmContext* get_context(void) { return g_context; }

void set_context(sAlgorithmContext* ctx) { g_context = ctx; }

// --- Notification registry --------------------------------------------------

// Slots per id: 0 has 39, 1-5 16, 6-11 7, 12-22 5, 23-36 and 38-41 one.
static int slot_range(uint32_t id, uint32_t* start, uint32_t* count) {
  // The ranges lie end to end from slot 0: ids 1-5 fill 39-118, 6-11 fill 119-160 and 12-22 fill
  // 161-215. Id 37 has no slot, so from 38 on the offset is one less, and id 38 lands on 230,
  // right after id 36 at 229.
  if (id == 37 || id >= ALGO_NUM_NOTIFICATIONS) return 0;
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
  // The whole range is searched for fn before a free slot is taken, because an earlier
  // deregistration may have left a hole in front of an existing entry.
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
      ctx->slots[i] = NULL;
      return ALGO_OK;
    }
  }
  return ALGO_ENODEV;
}

void broadcast_notification(sAlgorithmContext* ctx, uint32_t id) {
  uint32_t start, count;
  ALGO_ASSERT(slot_range(id, &start, &count));
  for (uint32_t i = start; i < start + count; ++i) {
    if (ctx->slots[i] != NULL) ctx->slots[i](ctx);
  }
}

void publish_event(sAlgorithmContext* ctx, uint32_t id, const void* payload, size_t size) {
  ALGO_ASSERT(id < ALGO_NUM_EVENTS);
  if (ctx->event_cb[id] != NULL) ctx->event_cb[id](ctx->cb_ctx, id, payload, size);
}

void publish_time_series(sAlgorithmContext* ctx, uint32_t series, const void* data, size_t size) {
  if (ctx->time_series_cb != NULL) ctx->time_series_cb(ctx->cb_ctx, series, data, size);
}

int algo_is_processing_enabled_unsafe(const sAlgorithmContext* ctx, uint32_t id) {
  if (id >= ALGO_NUM_PROCESSING) return 1;
  return (ctx->enabled_mask >> id) & 1u;
}

// An algorithm's state, as the wiring's table placed it at init.
void* get_algorithm_object(sAlgorithmContext* ctx, uint32_t id) {
  ALGO_ASSERT(id < ALGO_NUM_PROCESSING);
  return ctx->objects[id];
}

// --- Time line --------------------------------------------------------------

uint64_t get_realtime_context_ms(const sAlgorithmContext* ctx) {
  return (uint64_t)((int64_t)ctx->timeline_monotone_ms + ctx->realtime_offset_ms);
}
uint64_t get_monotone_context_ms(const sAlgorithmContext* ctx) { return ctx->timeline_monotone_ms; }

// The next boundary is strictly later than now: with a 10 s period, 61500 gives 70000 and 70000
// gives 80000.
void align_realtime_boundaries(sAlgorithmContext* ctx) {
  uint64_t now = get_realtime_context_ms(ctx);
  for (int k = 0; k < ALGO_NUM_PERIODS; ++k)
    ctx->rt_boundary[k] = now - now % algo_period_ms[k] + algo_period_ms[k];
}

void update_time(sAlgorithmContext* ctx) {
  uint64_t t_m = ctx->monotonic_hook();
  uint64_t t_r = ctx->realtime_hook();
  // A clock running backwards is held at the last value rather than trusted.
  if (t_m < ctx->timeline_monotone_ms) t_m = ctx->timeline_monotone_ms;
  // Real time is kept at or above monotonic time, so the offset computed below cannot be negative.
  if (t_r < t_m) t_r = t_m;
  ctx->timeline_monotone_ms = t_m;
  ctx->system_epoch_ms = t_r;
  ctx->system_monotonic_ms = t_m;
  int64_t offset = (int64_t)(t_r - t_m);
  if (offset != ctx->realtime_offset_ms) {
    int64_t moved = offset - ctx->realtime_offset_ms;
    ctx->realtime_offset_ms = offset;
    // A shift of up to 10 s keeps the boundaries. A larger one, such as the first reading of an
    // epoch clock after init, realigns them and flushes the heart-rate records.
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

// --- Console log and stack check ---------------------------------------------

void priv_console_log(sAlgorithmContext* ctx, uint32_t module, int level, const char* tag,
                      const char* format, ...) {
  // The module limit comes before the shift, since shifting a 64-bit value by 64 or more is
  // undefined.
  if (ctx->log_hook == NULL || module > 63 || ((ctx->logging_mask >> module) & 1u) == 0) return;
  va_list args;
  va_start(args, format);
  ctx->log_hook(level, tag, format, args);
  va_end(args);
}

void algo_debug_stack_check_assert(void) {
  if (g_context != NULL && g_context->stack_check_hook != NULL) g_context->stack_check_hook();
}

// --- Sleep state ---------------------------------------------------------------

void set_sleep_state(sAlgorithmContext* ctx, uint8_t state) {
  if (ctx->sleep_state_override || state == ctx->sleep_state) return;
  ctx->sleep_state = state;
  publish_event(ctx, ALGO_EVENT_SLEEP_STATE, &ctx->sleep_state, sizeof ctx->sleep_state);
  broadcast_notification(ctx, 18);
}
