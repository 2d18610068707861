// The top of the wellness library: its start-up, tick and processing
// switches, the host's state inputs, settings and callbacks, and the
// getters of its totals. Everything here calls down into the algorithms
// and the floor (context.c, totals.c); nothing below calls back.

#include <string.h>

#include "wellness_internal.h"

static const uint32_t kPeriodNotification[ALGO_NUM_PERIODS] = {4, 15, 16, 5, 17};

size_t algo_get_context_byte_size(void) { return sizeof(sAlgorithmContext); }
size_t algo_get_persistent_stats_byte_size(void) { return ALGO_PERSISTENT_STATS_BYTES; }
uint32_t get_version(void) { return 0x00150014u; }
int algo_init_research_logging(void) { return ALGO_ENOTSUP; }

int algo_set_stack_check_hook_unsafe(sAlgorithmContext* ctx, algo_stack_check_hook_t hook) {
  ctx->stack_check_hook = hook;
  return ALGO_OK;
}

// --- Lifecycle --------------------------------------------------------------

int algo_init_unsafe(sAlgorithmContext* ctx) {
  ALGO_ASSERT(ctx != NULL);
  set_context(ctx);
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
  ctx->initialised = 1;
  return ALGO_OK;
}

int algo_set_time_hooks_unsafe(sAlgorithmContext* ctx, algo_time_hook_t monotonic_ms,
                               algo_time_hook_t realtime_ms) {
  if (monotonic_ms == NULL || realtime_ms == NULL) return ALGO_EINVAL;
  ctx->monotonic_hook = monotonic_ms;
  ctx->realtime_hook = realtime_ms;
  ctx->hooks_set = 1;
  update_time(ctx);
  return ALGO_OK;
}

int algo_set_console_logging_hook_unsafe(sAlgorithmContext* ctx, algo_log_hook_t hook) {
  ctx->log_hook = hook;
  ctx->logging_present = hook != NULL;
  return ALGO_OK;
}

int algo_enable_console_logging_unsafe(sAlgorithmContext* ctx, uint32_t module, int enable) {
  if (!ctx->logging_present) return ALGO_ENOTSUP;
  if (module > 44) return ALGO_EINVAL;
  if (enable) {
    ctx->logging_mask |= 1ull << module;
  } else {
    ctx->logging_mask &= ~(1ull << module);
  }
  return ALGO_OK;
}

int algo_set_callback_context_unsafe(sAlgorithmContext* ctx, void* cb_ctx) {
  ctx->cb_ctx = cb_ctx;
  return ALGO_OK;
}

int algo_set_event_callback_unsafe(sAlgorithmContext* ctx, uint32_t id, algo_event_callback_t fn) {
  if (id >= ALGO_NUM_EVENTS) return ALGO_EINVAL;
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
static const algo_body_data_t kDefaultBody = {670, 1090, 9060, 35,  1700, 0,
                                              670, 1090, 0,    700, 50,   {0, 0, 0, 0}};

int algo_start_unsafe(sAlgorithmContext* ctx) {
  if (!ctx->initialised || !ctx->hooks_set) return ALGO_EACCES;
  update_time(ctx);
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
    ctx->mono_boundary[k] = ctx->timeline_monotone_ms + algo_period_ms[k];
  }
  settings_start(ctx);
  clients_start(ctx);
  samplers_start(ctx);
  services_start(ctx);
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
  stats_set_today_time(ctx, rt);
  int crossed[ALGO_NUM_PERIODS];
  for (int k = 0; k < ALGO_NUM_PERIODS; ++k) {
    crossed[k] = rt >= ctx->rt_boundary[k] || mt >= ctx->mono_boundary[k];
  }
  if (period_ms == 1000) crossed[0] = 1;
  for (int k = 0; k < ALGO_NUM_PERIODS; ++k) {
    if (!crossed[k]) continue;
    if (k == 0) {
      mode_manager_process_tick(ctx);
      if (ctx->offwrist) {
        if (ctx->offwrist_seconds < 255) ++ctx->offwrist_seconds;
      } else {
        ctx->offwrist_seconds = 0;
      }
    }
    broadcast_notification(ctx, kPeriodNotification[k]);
    if (k == 3) {
      algo_move_data_new_minute(ctx);
      algo_generate_minute_records(ctx, is_hip_mode_enabled(ctx));
    }
    ctx->rt_boundary[k] = rt - rt % algo_period_ms[k] + algo_period_ms[k];
    ctx->mono_boundary[k] = mt + algo_period_ms[k];
  }
  return ALGO_OK;
}

int algo_enable_processing_unsafe(sAlgorithmContext* ctx, uint32_t id, int enable) {
  if (!ctx->initialised || !ctx->hooks_set) return ALGO_EACCES;
  if (id >= ALGO_NUM_PROCESSING) return ALGO_EINVAL;
  if ((ctx->allowed_mask & (1ull << id)) == 0) return ALGO_ENOTSUP;
  update_time(ctx);
  uint64_t before = ctx->enabled_mask;
  if (enable) {
    ctx->enabled_mask |= 1ull << id;
  } else {
    ctx->enabled_mask &= ~(1ull << id);
  }
  if (before != ctx->enabled_mask) {
    ALGO_ASSERT_TEXT(ctx->slots[id] != ((void*)0), "ctx->processing_cb[id] != ((void*)0)");
    ctx->slots[id](ctx);
  }
  return ALGO_OK;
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
    ctx->sustained_offwrist = 0;
    broadcast_notification(ctx, 3);
  }
}

void set_offwrist_suggestion(sAlgorithmContext* ctx, int off) {
  ctx->offwrist_suggestion = (uint8_t)(off != 0);
  if ((off != 0) == ctx->offwrist || ctx->offwrist_override) return;
  apply_offwrist(ctx, off);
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

int algo_override_sleep_state_unsafe(sAlgorithmContext* ctx, uint8_t state, int enable) {
  if (!ctx->initialised) return ALGO_EACCES;
  if (enable) {
    ctx->sleep_state_override = 0;
    set_sleep_state(ctx, state);
    ctx->sleep_state_override = 1;
  } else {
    ctx->sleep_state_override = 0;
  }
  return ALGO_OK;
}

uint8_t algo_get_sleep_state_unsafe(const sAlgorithmContext* ctx) { return ctx->sleep_state; }

int algo_get_msa_user_normalization_params_unsafe(const sAlgorithmContext* ctx,
                                                  algo_msa_norm_t* out, uint32_t n) {
  if (!ctx->initialised) return ALGO_EACCES;
  if (out == NULL) return ALGO_EINVAL;
  if (n > ALGO_MSA_NORM_ENTRIES) n = ALGO_MSA_NORM_ENTRIES;
  memcpy(out, ctx->msa_norm, n * sizeof *out);
  return ALGO_OK;
}

int algo_set_msa_user_normalization_params_unsafe(sAlgorithmContext* ctx,
                                                  const algo_msa_norm_t* params) {
  if (!ctx->initialised) return ALGO_EACCES;
  if (params == NULL) return ALGO_EINVAL;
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
  set_steps(ctx, ctx->steps_total + (ctx->mimic.daily_total - before));
  return ALGO_OK;
}

int algo_set_body_data_unsafe(sAlgorithmContext* ctx, const algo_body_data_t* body) {
  if (!ctx->initialised || !ctx->hooks_set) return ALGO_EACCES;
  update_time(ctx);
  algo_body_data_t next = body != NULL ? *body : kDefaultBody;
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
      next.value = ctx->site_value;
      next.flags = (uint16_t)((next.flags & ~0x6000u) | (ctx->site_flags & 0x6000u));
    }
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

uint32_t algo_get_calories(const sAlgorithmContext* ctx) {
  uint64_t bmr = ctx->body.bmr_times_10k != 0 ? ctx->body.bmr_times_10k : 9060;
  return (uint32_t)((uint64_t)algo_get_decimets_unsafe(ctx) * bmr / 100000u);
}

uint8_t algo_get_hr_bpm_unsafe(const sAlgorithmContext* ctx) { return ctx->hr_bpm; }
