// The library side of continuous EDA (algorithm 28) and stress (algorithm
// 27): when they run, what feeds them each second and minute, and the
// records and features they hand on.

#include <math.h>
#include <string.h>

#include "wellness_internal.h"

// Connects the skin conductance (EDA) and stress algorithms to the sensor clients, the
// notifications and the site data callback. EDA starts and stops as its conditions change, takes
// samples while active, and once a minute stores its result, hands on features and emits a record.
// Stress gathers beats, heart rate and activity every second and feeds them to its processor every
// minute. The two meet in ctx->eda_cont_minute, which a notification callback copies into the
// stress input. That copy is cleared after each stress minute, so it serves one minute only.
enum {
  kSiteDataEdaCont = 20,
  kSiteDataMsaMinute = 21,
  kSiteDataMsaWindow = 22,
  EDA_RECORD_BYTES = 17,
  MSA_EPISODE_BYTES = 11,
};

// --- Continuous EDA -------------------------------------------------------------------------

static eda_cont_state_t* eda(sAlgorithmContext* ctx) { return &ctx->eda_cont_state; }

// Runs while algorithm mode 14 allows it, on the wrist and outside sleep
// oximetry (which takes the optical front end).
static void prv_eda_cont_transition_processing_state(sAlgorithmContext* ctx) {
  // Compared with the current activity below, so that only a change acts. Repeated notifications
  // with unchanged conditions neither restart the algorithm nor register the client twice.
  const int run = get_algorithm_mode(ctx, 14) > 0 && !ctx->offwrist &&
                  !is_oximetry_processing_state_active(ctx);
  uint8_t active = 0;
  txalg_eda_cont_is_active(eda(ctx), &active);
  if (run && !active) {
    txalg_eda_cont_start(eda(ctx));
    generic_client_register_algorithm(ctx, CLIENT_EDA_IMPEDANCE, ALGO_ID_EDA_CONT);
  } else if (!run && active) {
    txalg_eda_cont_stop(eda(ctx));
    generic_client_deregister_algorithm(ctx, CLIENT_EDA_IMPEDANCE, ALGO_ID_EDA_CONT);
  }
}

static void prv_eda_cont_transition_request_cb(sAlgorithmContext* ctx) {
  prv_eda_cont_transition_processing_state(ctx);
}

// Wraps one value in a zeroed sample, with the four value bytes at offset 8. The temperature flag
// selects which argument is used; the other is ignored. Samples that arrive while the algorithm is
// inactive are dropped.
void eda_cont_feed(sAlgorithmContext* ctx, int temperature, float conductance, int32_t tenths) {
  uint8_t active = 0;
  txalg_eda_cont_is_active(eda(ctx), &active);
  if (!active) return;
  uint8_t sample[EDA_SAMPLE_BYTES];
  memset(sample, 0, sizeof sample);
  if (temperature) {
    memcpy(sample + 8, &tenths, 4);
    txalg_eda_cont_process_skin_temp_data(eda(ctx), sample, 1);
  } else {
    memcpy(sample + 8, &conductance, 4);
    txalg_eda_cont_process_conductance_data(eda(ctx), sample, 1);
  }
}

static void activity_inputs(const sAlgorithmContext* ctx, uint8_t out[ACTIVITY_LR_INPUTS]) {
  // The Sprenn features start at byte 4 of the buffer, the same offset the stress activity sum
  // uses.
  txalg_activity_logistic_regression_inputs(ctx->sleep_coefficient.level, ctx->sprenn.bytes + 4,
                                            out);
}

static void prv_eda_cont_process_1sec_cb(sAlgorithmContext* ctx) {
  uint8_t inputs[ACTIVITY_LR_INPUTS];
  activity_inputs(ctx, inputs);
  txalg_eda_cont_process_1sec(eda(ctx), ctx->hr_bpm, ctx->hr_confidence, inputs);
}

static int16_t saturate_hundredths(float v) {
  // Only NaN differs from itself. It must be caught here because it would pass both range tests
  // below and reach the integer conversion.
  if (v != v) return 0;
  const float h = v * 100.0f;
  // The range is tested before the conversion, since a float outside the integer range has no
  // defined result. 1.236 becomes 124, and 400.0 saturates at 32767.
  return (int16_t)(h > 32767.0f ? 32767 : h < -32767.0f ? -32767 : (int32_t)lrintf(h));
}

static void prv_eda_cont_process_60sec_cb(sAlgorithmContext* ctx) {
  uint8_t active = 0;
  txalg_eda_cont_is_active(eda(ctx), &active);
  if (!active) return;
  const uint32_t mono = (uint32_t)(get_monotone_context_ms(ctx) / 1000u);
  const uint32_t real = (uint32_t)(get_realtime_context_ms(ctx) / 1000u);
  eda_cont_minute_t m;
  const int rc = txalg_eda_cont_process_60sec(eda(ctx), &m, mono, real);
  // Stored before the features are set below, so whatever runs from that call on finds this
  // minute's values in the context.
  ctx->eda_cont_minute = m;
  ctx->eda_cont_minute_valid = rc == EDA_OK;
  // The features for the library: level and slope (NaN when not computed).
  algo_eda_cont_features_t f;
  memset(&f, 0, sizeof f);
  // The floats are copied bit for bit into the words, which preserves a NaN level or slope; a
  // numeric assignment would not.
  memcpy(&f.words[0], &m.real_s, 4);
  memcpy(&f.words[1], &m.scl_level, 4);
  memcpy(&f.words[2], &m.scl_slope, 4);
  memcpy(&f.words[3], &m.temp_level, 4);
  memcpy(&f.words[4], &m.temp_slope, 4);
  f.words[5] = m.contact;
  set_eda_cont_features(ctx, &f);
  // The minute record: time, level, slope and temperatures in hundredths,
  // contact, activity score and the flags byte.
  uint8_t rec[EDA_RECORD_BYTES];
  // Bytes 15 and 16 are not written below, so this keeps them zero in the emitted record.
  memset(rec, 0, sizeof rec);
  memcpy(rec, &m.real_s, 4);
  // A NaN becomes 0 here, so in the record an uncomputed value looks the same as a true zero. The
  // features above keep the difference.
  const int16_t v[4] = {saturate_hundredths(m.scl_level), saturate_hundredths(m.scl_slope),
                        saturate_hundredths(m.temp_level), saturate_hundredths(m.temp_slope)};
  memcpy(rec + 4, v, sizeof v);
  rec[12] = m.contact;
  rec[13] = m.activity_score;
  // Five bits are kept, because a larger index would spill into the movement flag at 0x20.
  const uint8_t count = (uint8_t)(eda(ctx)->contact_index & 0x1Fu);
  // A count of 7 with movement, an activity score and a good result gives 0x07 + 0x20 + 0x40 +
  // 0x80 = 0xE7. A score of 255 means there is none. The record is also sent when the result is
  // not EDA_OK, and only the top bit tells the two apart.
  rec[14] = (uint8_t)(count | (m.movement ? 0x20u : 0u) | (m.activity_score != 255 ? 0x40u : 0u) |
                      (rc == EDA_OK ? 0x80u : 0u));
  if (ctx->site_data_cb != NULL) ctx->site_data_cb(ctx->cb_ctx, kSiteDataEdaCont, rec, sizeof rec);
}

void eda_cont_processing_cb(sAlgorithmContext* ctx) {
  if (algo_is_processing_enabled_unsafe(ctx, ALGO_ID_EDA_CONT)) {
    const wellness_client_t* client = &ctx->clients[CLIENT_EDA_IMPEDANCE];
    ALGO_ASSERT(client != ((void*)0));
    // The state is initialised before any callback is registered, since the callbacks and the
    // transition below work on it.
    txalg_eda_cont_init(eda(ctx));
    register_notification(ctx, 1, prv_eda_cont_transition_request_cb);
    register_notification(ctx, 18, prv_eda_cont_transition_request_cb);
    register_notification(ctx, 2, prv_eda_cont_transition_request_cb);
    register_notification(ctx, 3, prv_eda_cont_transition_request_cb);
    register_notification(ctx, 39, prv_eda_cont_transition_request_cb);
    register_notification(ctx, 4, prv_eda_cont_process_1sec_cb);
    register_notification(ctx, 5, prv_eda_cont_process_60sec_cb);
    // Checks the conditions at once, so that EDA can start without waiting for one of the
    // notifications.
    prv_eda_cont_transition_processing_state(ctx);
  } else {
    // These calls mirror the registrations above. A number or callback added there needs its
    // counterpart here, or it would still be called after disabling.
    deregister_notification(ctx, 1, prv_eda_cont_transition_request_cb);
    deregister_notification(ctx, 18, prv_eda_cont_transition_request_cb);
    deregister_notification(ctx, 2, prv_eda_cont_transition_request_cb);
    deregister_notification(ctx, 3, prv_eda_cont_transition_request_cb);
    deregister_notification(ctx, 39, prv_eda_cont_transition_request_cb);
    deregister_notification(ctx, 4, prv_eda_cont_process_1sec_cb);
    deregister_notification(ctx, 5, prv_eda_cont_process_60sec_cb);
    // Stops and leaves the client without asking whether EDA was active, because the transition
    // callback that normally does this is already deregistered.
    txalg_eda_cont_stop(eda(ctx));
    generic_client_deregister_algorithm(ctx, CLIENT_EDA_IMPEDANCE, ALGO_ID_EDA_CONT);
  }
}

// --- Stress ------------------------------------------------------------------------------------

static msa_state_t* msa(sAlgorithmContext* ctx) { return &ctx->msa; }

msa_state_t* txalg_msa_get_state(sAlgorithmContext* ctx) { return msa(ctx); }

// The newest beats of the HRV algorithm's 1 Hz output enter the minute.
static void txalg_msa_process_rr_intervals_1_sec(sAlgorithmContext* ctx) {
  msa_state_t* s = msa(ctx);
  if (!algo_is_processing_enabled_unsafe(ctx, ALGO_ID_HRV)) return;
  hrv_rr_output_t rr[HRV_RR_OUTPUT];
  hrv_get_1hz_rr_buffer(ctx, rr);
  // Goes from the highest index down so that, with the newest beat at index 0, older beats are
  // taken first. In the other direction the newest would raise last_rr_ms and the older new ones
  // would be skipped.
  for (int i = HRV_RR_OUTPUT - 1; i >= 0; --i) {
    // The buffer still holds beats seen in earlier seconds; the time check admits each only once.
    // With last_rr_ms at 4100, beats at 3200 and 4100 are skipped and one at 5000 is taken.
    if (rr[i].rr_ms == 0 || rr[i].time_ms <= s->last_rr_ms) continue;
    // Advances even when the minute is full, so beats dropped for lack of room do not slip into
    // the next minute.
    s->last_rr_ms = rr[i].time_ms;
    if (s->minute_count < HRV_FEATURES_MINUTE_ITEMS) {
      s->minute_items[s->minute_count].timestamp_ms = rr[i].time_ms;
      s->minute_items[s->minute_count].rr_ms = rr[i].rr_ms;
      ++s->minute_count;
    }
  }
}

static void prv_msa_process_1_sec_cb(sAlgorithmContext* ctx) {
  msa_state_t* s = msa(ctx);
  txalg_msa_process_rr_intervals_1_sec(ctx);
  // Only seconds with a trusted, non-zero heart rate enter the mean, so it has its own count. The
  // activity mean is divided by all seconds instead.
  if (ctx->hr_confidence > 0 && ctx->hr_bpm > 0) {
    s->hr_sum += ctx->hr_bpm;
    ++s->hr_count;
  }
  // The activity value: the Sprenn feature byte 2 (movement intensity) / 64.
  s->activity_sum += (float)ctx->sprenn.bytes[4 + 2] / 64.0f;
  ++s->seconds;
}

static void prv_msa_eda_cont_features_cb(sAlgorithmContext* ctx) {
  prv_msa_append_eda_cont_and_skin_temp_features_to_inputs(ctx);
}

void prv_msa_append_eda_cont_and_skin_temp_features_to_inputs(sAlgorithmContext* ctx) {
  msa_state_t* s = msa(ctx);
  const eda_cont_minute_t* m = &ctx->eda_cont_minute;
  // Copies the last EDA minute into the pending stress input. Another call before the stress
  // minute overwrites it, so the latest values win.
  s->input.eda.present = ctx->eda_cont_minute_valid;
  s->input.eda.level = m->scl_level;
  s->input.eda.slope = m->scl_slope;
  s->input.eda.contact = m->contact;
  s->input.eda.unusable = m->movement;
  // A level of exactly zero is taken to mean that there is no temperature.
  s->input.temp.present = m->temp_level != 0.0f;
  s->input.temp.a = m->temp_level;
  s->input.temp.b = m->temp_slope;
}

static void publish_msa_records(sAlgorithmContext* ctx, const uint8_t record[MSA_RECORD_BYTES]) {
  if (ctx->site_data_cb != NULL)
    ctx->site_data_cb(ctx->cb_ctx, kSiteDataMsaMinute, record, MSA_RECORD_BYTES);
  msa_episode_t e;
  // Post-processing runs even without a callback, since it is tested first, so its history
  // receives every record. An episode is sent only when the call returns MSA_OK.
  if (txalg_msa_post_processing_append_stress(&msa(ctx)->post, record, &e) == MSA_OK &&
      ctx->site_data_cb != NULL)
    ctx->site_data_cb(ctx->cb_ctx, kSiteDataMsaWindow, &e, MSA_EPISODE_BYTES);
}

int txalg_msa_process_60_sec(sAlgorithmContext* ctx) {
  msa_state_t* s = msa(ctx);
  msa_input_t* in = &s->input;
  in->real_s = (uint32_t)(get_realtime_context_ms(ctx) / 1000u);
  in->hr.count = s->hr_count;
  // Without a usable heart rate the mean is NaN rather than zero, and the division by zero is
  // avoided.
  in->hr.mean = s->hr_count ? (float)s->hr_sum / (float)s->hr_count : NAN;
  in->hr.activity = s->seconds ? s->activity_sum / (float)s->seconds : 0.0f;
  // This minute's HRV features from the module's own intervals.
  if (s->minute_count > 0)
    txalg_hrv_features_add_rrs(&s->features, s->minute_items, s->minute_count);
  // The minute is closed after its intervals are added and before the features are computed. The
  // next one is opened only after that.
  txalg_hrv_features_finish_minute(&s->features);
  txalg_hrv_features f;
  if (txalg_hrv_features_compute(&s->features, &f, 1.0f) == 0) {
    in->hrv.count = s->minute_count;
    memcpy(in->hrv.record, &f, sizeof in->hrv.record);
  } else {
    // A zero count marks the HRV part as absent; the record bytes keep their earlier content.
    in->hrv.count = 0;
  }
  txalg_hrv_features_start_minute(&s->features);
  int rc = txalg_msa_processor_buffer_input_features(&s->processor, in);
  uint8_t record[MSA_RECORD_BYTES];
  // Each stage runs only if the one before succeeded. A failure means nothing is published, but
  // the code carries on to the resets below.
  if (rc == MSA_OK) rc = txalg_msa_processor_generate_stress_probability(&s->processor, record);
  if (rc == MSA_OK) publish_msa_records(ctx, record);
  // Reset on success and failure alike, so a failed minute does not leak into the next.
  s->minute_count = 0;
  s->hr_sum = 0;
  s->hr_count = 0;
  s->activity_sum = 0.0f;
  s->seconds = 0;
  // Without this, a minute with no new EDA features would reuse the previous ones as if they were
  // current.
  memset(&in->eda, 0, sizeof in->eda);
  memset(&in->temp, 0, sizeof in->temp);
  return rc;
}

static void prv_msa_process_60_sec_cb(sAlgorithmContext* ctx) { txalg_msa_process_60_sec(ctx); }

static void prv_msa_sleep_coefficient_cb(sAlgorithmContext* ctx) { (void)ctx; }

// Clears everything first, because the calls below set up parts of the same state. The feature
// minute is opened here so that the first stress minute finds it open, as later ones do.
int txalg_msa_init(msa_state_t* s) {
  if (s == NULL) return MSA_NULL;
  memset(s, 0, sizeof *s);
  txalg_msa_processor_init(&s->processor);
  txalg_msa_post_processing_init(&s->post);
  txalg_hrv_features_init(&s->features, 0.0f);
  txalg_hrv_features_start_minute(&s->features);
  return MSA_OK;
}

void msa_processing_cb(sAlgorithmContext* ctx) {
  // Called on enabling and disabling alike, before the stress state is touched.
  hr_rest_processing_cb(ctx);
  if (algo_is_processing_enabled_unsafe(ctx, ALGO_ID_MSA)) {
    // Every enable starts from an empty state. Disabling only removes the callbacks and leaves the
    // old state in place until then.
    txalg_msa_init(msa(ctx));
    register_notification(ctx, 4, prv_msa_process_1_sec_cb);
    register_notification(ctx, 5, prv_msa_process_60_sec_cb);
    register_notification(ctx, 19, prv_msa_sleep_coefficient_cb);
    register_notification(ctx, 40, prv_msa_eda_cont_features_cb);
  } else {
    deregister_notification(ctx, 4, prv_msa_process_1_sec_cb);
    deregister_notification(ctx, 5, prv_msa_process_60_sec_cb);
    deregister_notification(ctx, 19, prv_msa_sleep_coefficient_cb);
    deregister_notification(ctx, 40, prv_msa_eda_cont_features_cb);
  }
}

// The EDA impedance client's samples: wrist temperatures go to cEDA in
// 0.1 degC, impedances as the skin conductance 1e6 / |Z| (none for a zero
// or unreadable magnitude); the last of each is kept with its time.
static void eda_cont_temperature_feed(sAlgorithmContext* ctx, const void* samples, uint32_t count) {
  eda_input_t* in = &ctx->eda_input;
  for (uint32_t i = 0; i < count; ++i) {
    algo_therm_sample_t t;
    // Copying the sample out avoids relying on the alignment of the untyped buffer.
    memcpy(&t, (const algo_therm_sample_t*)samples + i, sizeof t);
    // The time is in the bits above the lowest one, which the shift drops.
    in->temperature_ms = t.word >> 1;
    // Scales to tenths of a degree: 3276 is passed on as 327.
    in->temperature = t.value / 10;
    ++in->temperatures;
    eda_cont_feed(ctx, 1, 0.0f, in->temperature);
  }
}
static void eda_cont_impedance_feed(sAlgorithmContext* ctx, const void* samples, uint32_t count) {
  eda_input_t* in = &ctx->eda_input;
  for (uint32_t i = 0; i < count; ++i) {
    algo_eda_impedance_sample_t z;
    memcpy(&z, (const algo_eda_impedance_sample_t*)samples + i, sizeof z);
    const float magnitude = sqrtf(z.re * z.re + z.im * z.im);
    // Written as a negated comparison so that NaN is rejected along with zero, before the
    // division. A skipped sample leaves the last conductance and its time unchanged.
    if (!(magnitude > 0.0f)) continue;
    in->conductance_ms = z.word >> 1;
    // Real and imaginary parts of 300000 and 400000 have a magnitude of 500000, which gives 2.0.
    in->conductance = 1000000.0f / magnitude;
    ++in->conductances;
    eda_cont_feed(ctx, 0, in->conductance, 0);
  }
}
const wellness_consumer_t eda_cont_consumer = {
    ALGO_ID_EDA_CONT,
    WELLNESS_CLIENT_BIT(CLIENT_EDA) | WELLNESS_CLIENT_BIT(CLIENT_EDA_IMPEDANCE),
    NULL,
    {[WELLNESS_FEED_WRIST_TEMPERATURE] = eda_cont_temperature_feed,
     [WELLNESS_FEED_EDA_IMPEDANCE] = eda_cont_impedance_feed}};
