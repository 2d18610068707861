// Results the modules hand to the library (features, zones, alerts) and
// the settings that only the modules read: exercise settings, alert
// thresholds, site flags.

#include <string.h>

#include "wellness_internal.h"

// --- Exercise settings ----------------------------------------------------------

const uint8_t* get_exercise_settings(const sAlgorithmContext* ctx) {
  // Points into the context itself, so the caller sees later changes and must not keep the pointer
  // longer than the context.
  return ctx->exercise_settings;
}

void install_default_exercise_settings(sAlgorithmContext* ctx) {
  // Clearing comes first; the two nonzero defaults are written over it.
  memset(ctx->exercise_settings, 0, sizeof ctx->exercise_settings);
  ctx->exercise_settings[ALGO_EXERCISE_ID_OFFSET] = 2;
  ctx->exercise_settings[ALGO_EXERCISE_DISTANCE_UNITS_OFFSET + 1] = 0xFF;
  ctx->exercise_settings_set = 1;
}

// --- Site flags -----------------------------------------------------------------

enum { kSitePocketCorrectionBit = 9, kSiteHipModeBit = 10 };

int is_stair_tracker_pocket_correction_enabled(const sAlgorithmContext* ctx) {
  return (ctx->site_flags >> kSitePocketCorrectionBit) & 1u;
}
int is_hip_mode_enabled(const sAlgorithmContext* ctx) {
  return (ctx->site_flags >> kSiteHipModeBit) & 1u;
}

// Suppression on the object wins over the site flag. Without a current context the answer is 0.
int get_pocket_correction_state(const stair_tracker_t* object) {
  ALGO_ASSERT(object != ((void*)0));
  if (object->pocket_correction_suppressed) return 0;
  const sAlgorithmContext* ctx = get_context();
  return ctx != NULL && is_stair_tracker_pocket_correction_enabled(ctx);
}

// --- Heart-rate alert thresholds ---------------------------------------------------

algo_skellin_thresholds_t skellin_personalised_thresholds(const algo_body_data_t* body) {
  algo_skellin_thresholds_t t;
  algo_skellin_calc_thresholds(body->age, body->resting_hr, &t);
  return t;
}

// A null t asks for thresholds derived from the user's age and resting heart rate. They are stored
// as they stand at this call, so a later change of body data does not move them.
int algo_set_skellin_thresholds_unsafe(sAlgorithmContext* ctx, const algo_skellin_thresholds_t* t) {
  if (!ctx->initialised || !ctx->hooks_set) return ALGO_EACCES;
  update_time(ctx);
  algo_skellin_thresholds_t next = t != NULL ? *t : skellin_personalised_thresholds(&ctx->body);
  // Setting the same pair again is accepted without a notification; the first set notifies
  // whatever the values are.
  if (ctx->alert_thresholds_set && next.high_bpm == ctx->alert_thresholds.high_bpm &&
      next.low_bpm == ctx->alert_thresholds.low_bpm) {
    return ALGO_OK;
  }
  ctx->alert_thresholds = next;
  ctx->alert_thresholds_set = 1;
  broadcast_notification(ctx, 38);
  return ALGO_OK;
}

// Before anything is stored, a started context gets values computed from the current body data.
// They are not saved, so they follow that data until a set call fixes them.
int algo_get_skellin_thresholds_unsafe(const sAlgorithmContext* ctx,
                                       algo_skellin_thresholds_t* out) {
  if (out == NULL) return ALGO_EINVAL;
  if (ctx->alert_thresholds_set) {
    *out = ctx->alert_thresholds;
  } else if (ctx->started) {
    *out = skellin_personalised_thresholds(&ctx->body);
  } else {
    return ALGO_EACCES;
  }
  return ALGO_OK;
}

int algo_check_skellin_thresholds_valid_unsafe(const sAlgorithmContext* ctx,
                                               const algo_skellin_thresholds_t* t) {
  (void)ctx;
  // Written so that NaN fails every comparison and is refused.
  if (t == NULL) return -1;
  // Low must lie in 36 to 70 and high at 70 or more, with high strictly above: 70 and 70 is
  // refused, low 70 with high 71 passes.
  const int valid = t->high_bpm > t->low_bpm && t->low_bpm >= 36.0f && t->low_bpm <= 70.0f &&
                    t->high_bpm >= 70.0f;
  return valid ? 0 : -1;
}

int algo_process_skellin_override_unsafe(sAlgorithmContext* ctx,
                                         const algo_skellin_override_t* override_flags) {
  if (!ctx->initialised) return ALGO_EACCES;
  if (override_flags == NULL) return ALGO_EINVAL;
  // Any nonzero flag is stored as 1. Both flags are replaced on each call, so a caller changing
  // one must pass the other as well.
  ctx->alert_override.ignore_cooldown = (uint8_t)(override_flags->ignore_cooldown != 0);
  ctx->alert_override.ignore_wrist = (uint8_t)(override_flags->ignore_wrist != 0);
  return ALGO_OK;
}

// The fields are stored before the event goes out, so a subscriber that calls
// algo_get_hr_alert_info_unsafe from its handler reads this alert. The event itself carries only
// the kind.
void set_hr_alert(sAlgorithmContext* ctx, uint64_t time_ms, uint8_t bpm, uint8_t kind) {
  ALGO_ASSERT(kind == 1 || kind == 2);
  ctx->alert_time_ms = time_ms;
  ctx->alert_bpm = bpm;
  ctx->alert_kind = kind;
  publish_event(ctx, ALGO_EVENT_HR_ALERT, &kind, sizeof kind);
}

// --- Result setters -----------------------------------------------------------------

// Stores a module's record; `notification` ALGO_NUM_NOTIFICATIONS for none.
static void store_and_publish(sAlgorithmContext* ctx, void* dst, const void* src, size_t size,
                              uint32_t event, uint32_t notification) {
  ALGO_ASSERT(src != ((void*)0));
  // Stored first, then published from the context's copy, so event handlers and getters see the
  // same record. size has to fit both sides, which the setters ensure by passing the type of the
  // matching field.
  memcpy(dst, src, size);
  publish_event(ctx, event, dst, size);
  if (notification < ALGO_NUM_NOTIFICATIONS) broadcast_notification(ctx, notification);
}

// Only stores the zone: no event or notification follows.
void set_current_hr_zone(sAlgorithmContext* ctx, uint8_t zone) { ctx->current_hr_zone = zone; }

void set_sprenn_features(sAlgorithmContext* ctx, const algo_sprenn_features_t* f) {
  store_and_publish(ctx, &ctx->sprenn, f, sizeof *f, ALGO_EVENT_SPRENN_FEATURES, 20);
}
void set_swim_laps_update(sAlgorithmContext* ctx, const algo_swim_lap_stats_t* laps) {
  store_and_publish(ctx, &ctx->swim_laps, laps, sizeof *laps, ALGO_EVENT_SWIM_LAP,
                    ALGO_NUM_NOTIFICATIONS);
}
void set_hr_at_rest_features(sAlgorithmContext* ctx, const algo_hr_at_rest_features_t* f) {
  store_and_publish(ctx, &ctx->hr_at_rest, f, sizeof *f, ALGO_EVENT_HR_AT_REST_FEATURES,
                    ALGO_NUM_NOTIFICATIONS);
}
void set_hrv_features(sAlgorithmContext* ctx, const algo_hrv_features_t* f) {
  store_and_publish(ctx, &ctx->hrv, f, sizeof *f, ALGO_EVENT_HRV_FEATURES, ALGO_NUM_NOTIFICATIONS);
}
void set_sleep_coefficient(sAlgorithmContext* ctx, const algo_sleep_coefficient_t* c) {
  store_and_publish(ctx, &ctx->sleep_coefficient, c, sizeof *c, ALGO_EVENT_SLEEP_COEFFICIENT, 19);
}
void set_eda_cont_features(sAlgorithmContext* ctx, const algo_eda_cont_features_t* f) {
  store_and_publish(ctx, &ctx->eda_cont, f, sizeof *f, ALGO_EVENT_EDA_CONT_FEATURES, 40);
}

// Takes the day's total, not an increment. Going from 120 to 150 adds 30 to the block and sets the
// day to 150; a lower value adds nothing but still replaces the total and is published.
void set_elevation_gain_ft(sAlgorithmContext* ctx, uint32_t feet) {
  if (feet > 65535u) feet = 65535u;
  const uint32_t before = stats_today(ctx, ALGO_BLOCK_ELEVATION);
  // An unchanged total causes no event, so callers may repeat it freely.
  if (feet == before) return;
  // The minute's block takes the gain since the last value.
  if (feet > before) stats_add(ctx, ALGO_BLOCK_ELEVATION, feet - before);
  stats_set_today(ctx, ALGO_BLOCK_ELEVATION, feet);
  publish_event(ctx, ALGO_EVENT_ELEVATION_GAIN, &feet, sizeof feet);
}

// --- Result getters -----------------------------------------------------------------

uint32_t algo_get_distance_steps_m_q7(const sAlgorithmContext* ctx) {
  // The second argument picks the distance: 0 for steps, 1 for bike, 2 for swim.
  return get_distance_q7(ctx, 0);
}
uint32_t algo_get_distance_bike_m_q7(const sAlgorithmContext* ctx) {
  return get_distance_q7(ctx, 1);
}
uint32_t algo_get_distance_swim_m_q7(const sAlgorithmContext* ctx) {
  return get_distance_q7(ctx, 2);
}
uint32_t algo_get_elevation_gain_ft_unsafe(const sAlgorithmContext* ctx) {
  return stats_today(ctx, ALGO_BLOCK_ELEVATION);
}
uint32_t algo_get_zone_minutes_unsafe(const sAlgorithmContext* ctx) {
  return stats_today(ctx, ALGO_BLOCK_ZONE_MINUTES);
}
uint32_t algo_get_zone_minutes_weekly_unsafe(const sAlgorithmContext* ctx) {
  return stats_weekly_zone_minutes(ctx);
}
int algo_get_zone_minutes_zone_totals_unsafe(const sAlgorithmContext* ctx, uint32_t out[3]) {
  if (out == NULL) return ALGO_EINVAL;
  // The three totals lie four apart from ALGO_BLOCK_ZONE_TOTALS; out needs room for all of them.
  for (uint32_t z = 0; z < 3; ++z) out[z] = stats_today(ctx, ALGO_BLOCK_ZONE_TOTALS + 4u * z);
  return ALGO_OK;
}
uint8_t algo_get_bpm_confidence_unsafe(const sAlgorithmContext* ctx) { return ctx->hr_confidence; }
uint8_t algo_get_current_hr_zone(const sAlgorithmContext* ctx) { return ctx->current_hr_zone; }

// Forms the whole body of a getter: it uses the caller's ctx and out by name and returns from the
// calling function, so nothing placed after it would run. out must have the type of the field,
// since its size sets the length of the copy. ALGO_OK says that the bytes were copied, not that a
// module has stored a record yet.
#define COPY_OUT(field)                    \
  do {                                     \
    if (out == NULL) return ALGO_EINVAL;   \
    memcpy(out, &ctx->field, sizeof *out); \
    return ALGO_OK;                        \
  } while (0)

int algo_get_sleep_coefficient_unsafe(const sAlgorithmContext* ctx, algo_sleep_coefficient_t* out) {
  COPY_OUT(sleep_coefficient);
}
int algo_get_sprenn_features_unsafe(const sAlgorithmContext* ctx, algo_sprenn_features_t* out) {
  COPY_OUT(sprenn);
}
int algo_get_eda_cont_features_unsafe(const sAlgorithmContext* ctx, algo_eda_cont_features_t* out) {
  COPY_OUT(eda_cont);
}
int algo_get_hr_at_rest_features_unsafe(const sAlgorithmContext* ctx,
                                        algo_hr_at_rest_features_t* out) {
  COPY_OUT(hr_at_rest);
}
int algo_get_hrv_features_unsafe(const sAlgorithmContext* ctx, algo_hrv_features_t* out) {
  COPY_OUT(hrv);
}
int algo_get_swim_lap_stats_unsafe(const sAlgorithmContext* ctx, algo_swim_lap_stats_t* out) {
  COPY_OUT(swim_laps);
}

int algo_get_hr_alert_info_unsafe(const sAlgorithmContext* ctx, algo_hr_alert_info_t* out) {
  if (out == NULL) return ALGO_EINVAL;
  // Clears padding as well, so no old stack bytes of the caller remain in the struct.
  memset(out, 0, sizeof *out);
  out->alert_time_ms = ctx->alert_time_ms;
  out->bpm = ctx->alert_bpm;
  out->kind = ctx->alert_kind;
  // The current time is returned with the alert, so both come from one call.
  out->now_ms = get_realtime_context_ms(ctx);
  return ALGO_OK;
}

void algo_get_cardio_load_unsafe(const sAlgorithmContext* ctx) { (void)ctx; }

// --- Context accessors of the modules -------------------------------------------------

int is_charging(const sAlgorithmContext* ctx) { return ctx->charging; }
int is_device_charging(const sAlgorithmContext* ctx) { return is_charging(ctx); }
int is_device_offwrist(const sAlgorithmContext* ctx) { return ctx->offwrist; }
int is_processing_enabled(const sAlgorithmContext* ctx, uint32_t id) {
  return algo_is_processing_enabled_unsafe(ctx, id);
}
int is_console_available(const sAlgorithmContext* ctx, uint32_t channel) {
  // The channel is checked before the shift, because shifting a 64-bit value by 64 or more is
  // undefined.
  return ctx->logging_present && channel < 64 && ((ctx->logging_mask >> channel) & 1u);
}

// Body mass in kg with 7 fractional bits (the weight is kept in 0.1 kg).
uint32_t get_user_mass_kg(const sAlgorithmContext* ctx) {
  // 70.5 kg is kept as 705 and gives 705 * 128 / 10 = 9024, which is 70.5 * 128. Multiplying
  // before dividing keeps the fraction.
  return (uint32_t)ctx->body.weight_dg * 128u / 10u;
}
uint16_t get_user_run_stride_b_mm(const sAlgorithmContext* ctx) { return ctx->body.stride_run_2; }
uint16_t get_user_walk_stride_b_mm(const sAlgorithmContext* ctx) { return ctx->body.stride_walk_2; }
uint16_t get_user_bmr_times_10k(const sAlgorithmContext* ctx) { return ctx->body.bmr_times_10k; }
int is_user_female(const sAlgorithmContext* ctx) { return ctx->body.is_female != 0; }

uint64_t txalg_realtime_ms(const sAlgorithmContext* ctx) { return get_realtime_context_ms(ctx); }

uint32_t priv_convert_monotnonic_sec_to_realtime_sec(const sAlgorithmContext* ctx, uint32_t sec) {
  // Signed 64-bit, because the offset can pull the sum below zero; such times are reported as 0.
  const int64_t rt = (int64_t)sec * 1000 + ctx->realtime_offset_ms;
  return rt <= 0 ? 0u : (uint32_t)(rt / 1000);
}

// --- ADC sample correction ----------------------------------------------------------------

void sample_correction_set_trims(sAlgorithmContext* ctx, float gain, int32_t offset) {
  // sample_correction_apply reads the trims from the context get_context returns, so they take
  // effect only when set on that one.
  ctx->adc_gain_trim = gain;
  ctx->adc_offset_trim = offset;
}

// Corrects the low 20 bits and passes the upper 12 through unchanged. With 400000 in the low bits,
// a gain of 1.5 and an offset of 2, the result is 600000 - 2000 = 598000. When disabled, or
// without a context, raw comes back as it was.
uint32_t sample_correction_apply(uint32_t raw, int enabled) {
  const sAlgorithmContext* ctx = get_context();
  if (!enabled || ctx == NULL) return raw;
  const uint32_t low = raw & 0xFFFFFu;
  float v = (float)low * ctx->adc_gain_trim + (float)ctx->adc_offset_trim * -1000.0f;
  if (!(v > 0.0f)) v = 0.0f;  // also a NaN gain
  // Limited before rounding: the largest value plus 0.5 still truncates to 0xFFFFF, so no carry
  // reaches the upper bits.
  if (v > (float)0xFFFFFu) v = (float)0xFFFFFu;
  return (raw & 0xFFF00000u) | ((uint32_t)(v + 0.5f) & 0xFFFFFu);
}
