// The HRV algorithm (algorithm 12): state machine, subset feed, RR output,
// minute and five-minute bookkeeping with the HRV features and records, and
// the breathing session.

#include "wellness/hrv.h"

#include <string.h>

#include "wellness_internal.h"

enum { kSiteDataHrv = 3, HRV_RECORD_BYTES = 4 + RR_PACKET_BYTES };

// --- Object ---------------------------------------------------------------------------------

static void beat_sink(void* cb_ctx, uint64_t time_ms, uint16_t rr_ms, int gap) {
  // The detector calls this for a beat or a gap. Both reach the packetizer, while only beats are
  // kept for the minute's features.
  hrv_object_t* o = (hrv_object_t*)cb_ctx;
  if (gap) {
    rr_packetizer_process(&o->packetizer, time_ms, 1);
    return;
  }
  rr_packetizer_process(&o->packetizer, time_ms, 0);
  // Beats beyond the minute's capacity are left out of the features but have already gone to the
  // packetizer. The 60-second event empties the list.
  if (o->minute_count < HRV_FEATURES_MINUTE_ITEMS) {
    o->minute_items[o->minute_count].timestamp_ms = time_ms;
    o->minute_items[o->minute_count].rr_ms = rr_ms;
    ++o->minute_count;
  }
}

void TxAlg_Hrv_Init(hrv_object_t* object, rr_packet_callback_t record_writer, void* cb_ctx) {
  ALGO_ASSERT(object != ((void*)0));
  // The state machine calls this in the middle of a transition, so its two state fields must
  // survive the clearing. Everything else is lost, including the active flag, which the on-wrist
  // entry sets again.
  const uint8_t state = object->state, previous = object->previous;
  memset(object, 0, sizeof *object);
  object->state = state;
  object->previous = previous;
  object->calibration_value = HRV_DEFAULT_CALIBRATION;
  // The detector gets the object's address as its callback context, so the object must stay where
  // it is after this call.
  txalg_hrv_detector_init(&object->detector, beat_sink, object);
  txalg_hrv_features_init(&object->features, 0.0f);
  txalg_hrv_features_start_minute(&object->features);
  rr_packetizer_init(&object->packetizer, record_writer, cb_ctx);
  Txalg_Hrv_SmoothIhrBatch_Reset(&object->smoother);
}

void Txalg_Hrv_AddNewSamples(hrv_object_t* object, uint64_t time_ms, int32_t ppg,
                             int setting_changed, int16_t x, int16_t y, int16_t z) {
  txalg_hrv_detector_add_sample(&object->detector, time_ms, ppg, setting_changed, x, y, z);
}

// Fills the output newest first, walking back through the detector's ring and deriving earlier
// times by subtracting the stored intervals.
void Txalg_HRV_Get_1Hz_RR_Buffer(const hrv_object_t* object, hrv_rr_output_t out[HRV_RR_OUTPUT]) {
  ALGO_ASSERT(out != ((void*)0));
  const hrv_detector_t* d = &object->detector;
  uint64_t t = d->last_timestamp_ms;
  for (uint32_t i = 0; i < HRV_RR_OUTPUT; ++i) {
    const hrv_r2r_entry_t* e = &d->r2r[(d->r2r_ctr + HRV_R2R - 1 - i) % HRV_R2R];
    // Only the low 12 bits are the interval, so it can't exceed 4095 ms.
    const uint16_t rr = e->rr & 0xFFFu;
    out[i].time_ms = rr == 0 ? 0 : t;
    out[i].rr_ms = rr;
    // From a last beat at 10000 ms with values 800 and 850, the times are 10000, 9200 and 8350. An
    // entry with interval 0 reports time 0 but still moves the walk back by its val.
    t = t >= e->val ? t - e->val : 0;
  }
}

// --- Minute and five-minute bookkeeping ------------------------------------------------------

static uint32_t next_multiple(uint32_t now, uint32_t period) { return (now / period + 1) * period; }

// Closes the minute: stores its heart rate, hands its beats to the features and, past a
// five-minute boundary, computes them. Returns 1 only when new features exist, and only then is
// out written.
int Txalg_Hrv_60sEvent(hrv_object_t* object, uint32_t now_s, uint8_t bpm, uint8_t confidence,
                       txalg_hrv_features* out) {
  hrv_object_t* o = object;
  int produced = 0;
  if (confidence > 0 && bpm > 0) {
    o->hr_sum += bpm;
    ++o->hr_count;
  }
  const int on_time =
      o->next_minute_s == 0 || (now_s + 20 >= o->next_minute_s && now_s <= o->next_minute_s + 20);
  if (on_time) {
    // The next minute is planned from the actual time, so small delays don't add up towards the 20
    // s tolerance.
    o->next_minute_s = now_s + 60;
    // The five-minute mark is still 0 on the first call, when no complete minute lies behind it.
    if (o->next_five_minute_s != 0) {
      // The ending minute's heart rate and beats.
      o->minute_hr_avg[o->minute_slot] =
          o->hr_count ? (uint16_t)((o->hr_sum + o->hr_count / 2) / o->hr_count) : 0;
      o->minute_hr_count[o->minute_slot] = (uint8_t)(o->hr_count > 255 ? 255 : o->hr_count);
      o->minute_slot = (uint8_t)((o->minute_slot + 1) % HRV_MINUTE_SLOTS);
    }
    if (o->minute_count > 0)
      txalg_hrv_features_add_rrs(&o->features, o->minute_items, o->minute_count);
    // The order matters here: the beats are added first, then the minute is finished, then the
    // window is computed, and only after that does a new minute start.
    txalg_hrv_features_finish_minute(&o->features);
    if (o->next_five_minute_s != 0 && now_s >= o->next_five_minute_s) {
      // The first value of the record: the window's mean heart rate.
      uint32_t sum = 0, n = 0;
      for (int i = 0; i < HRV_MINUTE_SLOTS; ++i) {
        // Minutes without a heart rate are left out rather than averaged in as zero.
        if (o->minute_hr_count[i]) {
          sum += o->minute_hr_avg[i];
          ++n;
        }
      }
      txalg_hrv_features f;
      if (txalg_hrv_features_compute(&o->features, &f, n ? (float)sum / (float)n : 0.0f) == 0) {
        o->last_features = f;
        o->have_features = 1;
        if (out) *out = f;
        produced = 1;
      }
    }
    txalg_hrv_features_start_minute(&o->features);
  } else {
    // Out of step (a time jump): the bookkeeping starts again.
    memset(o->minute_hr_avg, 0, sizeof o->minute_hr_avg);
    memset(o->minute_hr_count, 0, sizeof o->minute_hr_count);
    o->minute_slot = 0;
    o->next_minute_s = now_s + 60;
    // Re-initialising wipes the collected minutes, so the threshold is passed back in to keep it.
    txalg_hrv_features_init(&o->features, o->features.percent_good_threshold);
    txalg_hrv_features_start_minute(&o->features);
  }
  // Both paths end here, so after a time jump the beats and heart rates of the broken minute are
  // dropped.
  o->minute_count = 0;
  o->hr_sum = 0;
  o->hr_count = 0;
  if (o->next_five_minute_s == 0 || now_s >= o->next_five_minute_s)
    o->next_five_minute_s = next_multiple(now_s, 300);
  if (o->next_thirty_minute_s == 0 || now_s >= o->next_thirty_minute_s)
    o->next_thirty_minute_s = next_multiple(now_s, 1800);
  return produced;
}

// --- Breathing session -------------------------------------------------------------------------

uint32_t get_new_lag(uint32_t a, uint32_t b) {
  // The constant 240 keeps the divisor from ever being zero. With a = 50 and b = 10, c is 290 and
  // the lag is 41; a = 20 gives 18, raised to 24, and a = 100 gives 71, cut to 60.
  const uint64_t c = ((uint64_t)a * b + 5) / 10 + 240;
  const uint64_t lag = ((uint64_t)a * 240 + c / 2) / c;
  return lag < 24 ? 24 : lag > 60 ? 60 : (uint32_t)lag;
}

// Marks the session active, which makes hrv_process_samples feed the smoother and the breathing
// estimate from the next window on.
void Txalg_Hrv_StartCalibration(hrv_object_t* object, uint16_t value, uint32_t now_s) {
  Txalg_Hrv_Breathing_Reset(&object->breathing);
  object->session_value = value;
  object->calibration_steps = 0;
  object->session_start_s = now_s;
  object->session_active = 1;
  Txalg_Hrv_SmoothIhrBatch_Reset(&object->smoother);
}

void Txalg_Hrv_SessionStarted(hrv_object_t* object, uint32_t now_s) {
  // Repeated calls do nothing until Txalg_Hrv_GetScoreEndSession clears the flag, so a running
  // session's counters can't be reset by accident.
  if (object->session_started) return;
  object->session_started = 1;
  object->session_active = 1;
  object->session_value = HRV_DEFAULT_CALIBRATION;
  object->calibration_state = 2;
  object->session_start_s = now_s;
  // The seconds counted during calibration are removed, so the score covers only the time from
  // here on.
  object->smoother.seconds = 0;
  object->smoother.coherent_seconds = 0;
}

// The score: the share (0-100) of the session's seconds whose heart-rate
// swing reached HRV_COHERENT_SWING_BPM.
uint8_t Txalg_Hrv_GetScoreEndSession(hrv_object_t* object, uint32_t now_s) {
  (void)now_s;
  const hrv_ihr_smoother_t* s = &object->smoother;
  object->session_active = 0;
  object->session_started = 0;
  // A session ended before a full window was counted scores 0 and avoids the division.
  if (s->seconds == 0) return 0;
  // Rounded to the nearest whole number: 37 of 60 seconds give 62.
  return (uint8_t)((s->coherent_seconds * 100u + s->seconds / 2) / s->seconds);
}

int Txalg_Hrv_isSessionActive(const hrv_object_t* object) { return object->session_active; }

void Txalg_Hrv_SmoothIhrBatch_Reset(hrv_ihr_smoother_t* batch) {
  // The two session counters and the lag outlive the reset, because it runs at the start of each
  // window during a session while the score needs the whole session.
  const uint32_t seconds = batch->seconds, coherent = batch->coherent_seconds;
  const uint8_t lag = batch->lag ? batch->lag : 24;
  memset(batch->values, 0, sizeof batch->values);
  batch->write = batch->count = 0;
  batch->sum = 0;
  batch->lag = lag;
  batch->seconds = seconds;
  batch->coherent_seconds = coherent;
}

void Txalg_Hrv_SmoothIhrBatch_Proc25Hz(hrv_object_t* object, hrv_ihr_smoother_t* batch,
                                       uint32_t time_s, uint8_t vibing) {
  (void)time_s;
  const hrv_detector_t* d = &object->detector;
  // The lag follows the heart-rate swing and the breathing calibration.
  const uint32_t swing = d->env_high > d->env_low ? (uint32_t)(d->env_high - d->env_low) : 0;
  batch->lag = (uint8_t)get_new_lag(swing, object->session_value / 1000u);
  // While the device vibrates, the last smoothed value is repeated in place of the detector's
  // reading. Right after a reset there is none yet, so the reading is used.
  const uint8_t v = vibing && batch->count ? batch->smoothed : d->ihr;
  if (batch->count >= batch->lag) {
    // Drop the oldest values beyond the lag.
    while (batch->count >= batch->lag) {
      const uint8_t oldest =
          batch->values[(batch->write + HRV_SMOOTH_MAX_LAG - batch->count) % HRV_SMOOTH_MAX_LAG];
      // The running sum has to match the stored values exactly. The loop may drop several at once,
      // since the lag can shrink by more than one between samples.
      batch->sum = (uint16_t)(batch->sum - oldest);
      --batch->count;
    }
  }
  batch->values[batch->write] = v;
  batch->write = (uint8_t)((batch->write + 1) % HRV_SMOOTH_MAX_LAG);
  batch->sum = (uint16_t)(batch->sum + v);
  // The drop above left at most lag - 1 values, so the mean covers no more than lag values.
  ++batch->count;
  batch->smoothed = (uint8_t)((batch->sum + batch->count / 2) / batch->count);
}

// --- Breathing period -------------------------------------------------------------------------

void Txalg_Hrv_Breathing_Reset(hrv_breathing_t* b) { memset(b, 0, sizeof *b); }

static uint32_t lag_weight(uint32_t i) { return 5500u + 500u * i; }

// Picks the strongest local maximum among the lags, preferring short ones, and converts it to a
// period in ms. Returns 0 if there is no clear maximum; best is written in either case.
uint16_t txalg_hrv_breathing_period(
    const int32_t correlation[HRV_BREATH_LAG_MAX - HRV_BREATH_LAG_MIN + 1], int32_t* best) {
  enum { N = HRV_BREATH_LAG_MAX - HRV_BREATH_LAG_MIN + 1 };
  int chosen = -1;
  int32_t value = INT32_MIN;
  for (int i = 0; i < N; ++i) {
    // Stops well before twice the chosen lag, where a multiple of the same rhythm would peak
    // again. With index 4 chosen (weight 7500), the search ends at index 16 (weight 13500).
    if (chosen >= 0 && 4u * lag_weight((uint32_t)i) >= 7u * lag_weight((uint32_t)chosen)) break;
    const int32_t c = correlation[i];
    // The first and last lags are compared with their one neighbour. On a plateau, the strict test
    // on the left makes the first lag the peak.
    const int peak = (i == 0 || c > correlation[i - 1]) && (i == N - 1 || c >= correlation[i + 1]);
    if (peak && c > value) {
      value = c;
      chosen = i;
    }
  }
  *best = value;
  if (chosen < 0 || value < 171) return 0;
  // Indexes 0 to 4 all report 7500 ms. Index 8 gives 9000 ms, and from index 15 on the result
  // stays at 12500 ms.
  if (1000 * chosen + 10000 < 15000) return 7500;
  const uint32_t period = 5000u + 500u * (uint32_t)chosen;
  return (uint16_t)(period < 12500u ? period : 12500u);
}

void Txalg_Hrv_Breathing_Proc25Hz(hrv_breathing_t* b, const hrv_detector_t* d, uint64_t time_ms) {
  if (b->next_sample_ms == 0 || time_ms >= b->next_sample_ms) {
    b->ring[b->write] = d->ihr;
    b->write = (uint8_t)((b->write + 1) % HRV_BREATH_RING);
    if (b->count < HRV_BREATH_RING) ++b->count;
    // The next time is counted from the planned one, so late calls don't stretch the 500 ms
    // spacing on which the conversion from lag to period depends.
    b->next_sample_ms = (b->next_sample_ms ? b->next_sample_ms : time_ms) + 500;
  }
  // The rest runs only when the detector has accepted a new beat since the last call.
  if (d->accepted == b->last_accepted) return;
  b->last_accepted = d->accepted;
  const int last = (d->extrema.write + HRV_EXTREMA - 2) % HRV_EXTREMA;
  b->amplitude_sum += (uint32_t)(d->extrema.peak[last] > 0 ? d->extrema.peak[last] : 0);
  // The correlation over all lags is costly, so it runs on every third beat, and only once the
  // ring holds the window plus the longest lag.
  if (++b->beats % 3 != 0) return;
  if (b->count < HRV_BREATH_WINDOW + HRV_BREATH_LAG_MAX) return;
  // The ring oldest first.
  uint8_t series[HRV_BREATH_RING];
  for (uint8_t i = 0; i < b->count; ++i)
    series[i] = b->ring[(b->write + HRV_BREATH_RING - b->count + i) % HRV_BREATH_RING];
  // The newest values of the series, just as many as the window and the longest lag need together.
  const uint8_t* recent = series + b->count - (HRV_BREATH_WINDOW + HRV_BREATH_LAG_MAX);
  int32_t correlation[HRV_BREATH_LAG_MAX - HRV_BREATH_LAG_MIN + 1];
  for (int lag = HRV_BREATH_LAG_MIN; lag <= HRV_BREATH_LAG_MAX; ++lag)
    correlation[lag - HRV_BREATH_LAG_MIN] = pearson_correlation(
        recent, (uint32_t)lag, HRV_BREATH_WINDOW, HRV_BREATH_WINDOW + HRV_BREATH_LAG_MAX);
  int32_t best;
  const uint16_t period = txalg_hrv_breathing_period(correlation, &best);
  // A result replaces the stored one only if its correlation is at least as high, so the best
  // match since the last reset is kept.
  if (period != 0 && best >= b->best_correlation) {
    b->best_correlation = best;
    b->period_ms = period;
    // Twice the period in seconds, which is the number of half-second samples in it: 7500 ms gives
    // 15.
    b->rate = (uint8_t)(2u * period / 1000u);
  }
}

// --- Library side
// ---------------------------------------------------------------------------------

static hrv_object_t* hrv(sAlgorithmContext* ctx) { return &ctx->hrv_algo; }

// Sleep stages are enabled by bit 7 of the site settings' byte 1 (flag bit
// 15, set by default). Chosen: the settings' flag word, not the 32-bit
// value, which defaults to 0 and which no host sets, so that reading it
// there would never let an RR record out.
static int is_sleep_stages_enabled(const sAlgorithmContext* ctx) {
  return (ctx->site_flags >> 15) & 1u;
}

static void write_hrv_record(void* cb_ctx, uint32_t packet_time_s,
                             const uint8_t data[RR_PACKET_BYTES]) {
  sAlgorithmContext* ctx = (sAlgorithmContext*)cb_ctx;
  // The RR records feed the sleep stages: without them the packet is dropped.
  if (!is_sleep_stages_enabled(ctx)) return;
  uint8_t record[HRV_RECORD_BYTES];
  // The packet carries monotonic time, while the record starts with real time in seconds, followed
  // by the unchanged packet.
  const uint32_t real_s = priv_convert_monotnonic_sec_to_realtime_sec(ctx, packet_time_s);
  memcpy(record, &real_s, 4);
  memcpy(record + 4, data, RR_PACKET_BYTES);
  // Counted even when no callback is installed to take the record.
  ++hrv(ctx)->records_written;
  if (ctx->site_data_cb != NULL)
    ctx->site_data_cb(ctx->cb_ctx, kSiteDataHrv, record, sizeof record);
}

// Site bit 14 carries the HRV permission (set by default).
static int will_site_allow_hrv(const sAlgorithmContext* ctx) {
  return (ctx->site_flags >> 14) & 1u;
}

static uint32_t now_s(const sAlgorithmContext* ctx) {
  return (uint32_t)(get_monotone_context_ms(ctx) / 1000u);
}

static uint8_t current_hr(const sAlgorithmContext* ctx) {
  // A heart rate without confidence is reported as 0, so it can't become a session's start or end
  // value.
  return ctx->hr_confidence ? ctx->hr_bpm : 0;
}

static void set_flags(hrv_object_t* o, uint8_t active, uint8_t in_session) {
  o->active = active;
  o->in_session = in_session;
}

static void prv_publish_rr_interval_data(sAlgorithmContext* ctx) {
  hrv_rr_output_t out[HRV_RR_OUTPUT];
  Txalg_HRV_Get_1Hz_RR_Buffer(hrv(ctx), out);
  // The copy in the context is refreshed in any state, but the series is published only on the
  // wrist outside a session.
  memcpy(ctx->hrv_rr_output, out, sizeof out);
  // Four beats, newest first, 10 bytes each.
  if (hrv(ctx)->state == HRV_STATE_ONWRIST)
    publish_time_series(ctx, ALGO_TIME_SERIES_RR, out, sizeof out);
}

static void deactivate(sAlgorithmContext* ctx) {
  // Undoes the two registrations of the on-wrist entry. Calibration and breathing run on those
  // registrations, so it is called when the wrist states are left altogether, not when moving
  // between them.
  generic_client_deregister_algorithm(ctx, CLIENT_HR_PREPROCESSOR, ALGO_ID_HRV);
  deregister_notification(ctx, 4, prv_publish_rr_interval_data);
}

static void mm_calibration_done(sAlgorithmContext* ctx) {
  mode_manager_process_algo_interaction(ctx, 16);
}

// Answers a calibration request with the defaults. The fields are set before the event that
// reports them, and the mode manager is told last.
static void prv_dummy_calibrate(sAlgorithmContext* ctx) {
  hrv_object_t* o = hrv(ctx);
  o->calibration_result = 0;
  o->calibration_value = HRV_DEFAULT_CALIBRATION;
  publish_event(ctx, ALGO_EVENT_HRV_CALIBRATION, NULL, 0);
  o->calibration_state = 2;
  publish_event(ctx, ALGO_EVENT_HRV_PROGRESS, NULL, 0);
  o->end_hr = 0;
  o->score = 0;
  publish_event(ctx, ALGO_EVENT_HRV_SCORE, NULL, 0);
  mm_calibration_done(ctx);
}

static void prv_dummy_end_session(sAlgorithmContext* ctx) {
  hrv_object_t* o = hrv(ctx);
  o->score = 0;
  o->end_hr = 0;
  o->session_active = 0;
  o->session_started = 0;
  publish_event(ctx, ALGO_EVENT_HRV_SCORE, NULL, 0);
}

static void prv_set_session_score(sAlgorithmContext* ctx, int start, uint8_t score) {
  hrv_object_t* o = hrv(ctx);
  if (start) {
    o->start_hr = current_hr(ctx);
  } else {
    o->end_hr = current_hr(ctx);
  }
  o->score = score;
}

static void end_score(sAlgorithmContext* ctx) {
  // Getting the score also clears the session flags, so this must run only once the session is
  // really over.
  prv_set_session_score(ctx, 0, Txalg_Hrv_GetScoreEndSession(hrv(ctx), now_s(ctx)));
}

void prv_calibration_callback(sAlgorithmContext* ctx, uint16_t value, uint8_t result) {
  // The result is stored before the signal is sent, because the calibrating state publishes its
  // event while handling that signal.
  hrv(ctx)->calibration_result = result;
  hrv(ctx)->calibration_value = value;
  hrv_process_signal(ctx, HRV_SIG_CALIBRATION_DONE);
}

static void prv_settings_cb(sAlgorithmContext* ctx);
static void prv_wrist_cb(sAlgorithmContext* ctx);
static void prv_sustained_hook(sAlgorithmContext* ctx) { (void)ctx; }
static void prv_annotate_rmssd_baseline(sAlgorithmContext* ctx) {
  uint8_t baseline[5];
  // If the stored state can't be read, the previous baseline in the context is left alone.
  if (get_persistent_state(ctx, 1, baseline, sizeof baseline) == ALGO_OK)
    memcpy(ctx->hrv_rmssd_baseline, baseline, sizeof baseline);
}

static void state_entry(sAlgorithmContext* ctx, uint8_t state);

static void transition(sAlgorithmContext* ctx, uint8_t next) {
  hrv_object_t* o = hrv(ctx);
  o->previous = o->state;
  // The state is set before its entry code runs, because that code may dispatch signals itself.
  // Setup can pass through disabled and sustained off-wrist to on-wrist within a single call.
  o->state = next;
  state_entry(ctx, next);
}

static void state_entry(sAlgorithmContext* ctx, uint8_t state) {
  hrv_object_t* o = hrv(ctx);
  switch (state) {
    case HRV_STATE_COMMON_SETUP:
      set_flags(o, 0, 0);
      register_notification(ctx, 1, prv_settings_cb);
      register_notification(ctx, 10, prv_settings_cb);
      register_notification(ctx, 8, prv_wrist_cb);
      register_notification(ctx, 2, prv_wrist_cb);
      register_notification(ctx, 3, prv_wrist_cb);
      register_notification(ctx, 7, prv_sustained_hook);
      register_notification(ctx, 17, prv_annotate_rmssd_baseline);
      // Must follow the registrations: the transition may run through several states before it
      // returns.
      transition(ctx, HRV_STATE_DISABLED);
      break;
    case HRV_STATE_DISABLED:
      set_flags(o, 0, 0);
      // Checks the settings at once, since they may already allow HRV and no change would then be
      // notified. If they don't, the disable signal has no effect in this state.
      prv_settings_cb(ctx);
      break;
    case HRV_STATE_SUSTAINED_OFFWRIST:
      set_flags(o, 0, 0);
      // The device may already be on the wrist, so the wrist state is evaluated on entry instead
      // of waiting for a notification.
      prv_wrist_cb(ctx);
      break;
    case HRV_STATE_OFFWRIST:
      set_flags(o, 0, 0);
      break;
    case HRV_STATE_ONWRIST:
      o->active = 1;
      {
        const wellness_client_t* hr_preprocessor = &ctx->clients[CLIENT_HR_PREPROCESSOR];
        ALGO_ASSERT(hr_preprocessor != ((void*)0));
      }
      generic_client_register_algorithm(ctx, CLIENT_HR_PREPROCESSOR, ALGO_ID_HRV);
      register_notification(ctx, 4, prv_publish_rr_interval_data);
      break;
    case HRV_STATE_CALIBRATING:
      set_flags(o, 1, 1);
      // Results of an earlier calibration and session are cleared before the events, so that
      // listeners don't read old values.
      o->calibration_result = 0;
      o->calibration_value = 0;
      o->end_hr = 0;
      publish_event(ctx, ALGO_EVENT_HRV_CALIBRATION, NULL, 0);
      publish_event(ctx, ALGO_EVENT_HRV_PROGRESS, NULL, 0);
      publish_event(ctx, ALGO_EVENT_HRV_SCORE, NULL, 0);
      Txalg_Hrv_StartCalibration(o, HRV_DEFAULT_CALIBRATION, now_s(ctx));
      break;
    case HRV_STATE_BREATHING:
      set_flags(o, 1, 1);
      prv_set_session_score(ctx, 1, 0);
      break;
    case HRV_STATE_COMMON_TEARDOWN:
      set_flags(o, 0, 0);
      // This list mirrors the registrations of the setup state; a notification added there must be
      // removed here too.
      deregister_notification(ctx, 1, prv_settings_cb);
      deregister_notification(ctx, 10, prv_settings_cb);
      deregister_notification(ctx, 8, prv_wrist_cb);
      deregister_notification(ctx, 2, prv_wrist_cb);
      deregister_notification(ctx, 3, prv_wrist_cb);
      deregister_notification(ctx, 7, prv_sustained_hook);
      deregister_notification(ctx, 17, prv_annotate_rmssd_baseline);
      break;
    default:
      break;
  }
}

// Signals 8, 9 and 11 outside a session: the defaults answer at once.
static int default_session_signal(sAlgorithmContext* ctx, uint8_t signal) {
  if (signal == HRV_SIG_START_CALIBRATION || signal == HRV_SIG_CALIBRATION_PROGRESS) {
    prv_dummy_calibrate(ctx);
    return 1;
  }
  if (signal == HRV_SIG_END_SESSION) {
    prv_dummy_end_session(ctx);
    return 1;
  }
  return 0;
}

// Each state handles its own signals and ignores or answers the rest with defaults. A transition
// comes last in its branch, because nested entry code may already have changed the state again
// when it returns.
static void dispatch(sAlgorithmContext* ctx, uint8_t signal) {
  hrv_object_t* o = hrv(ctx);
  switch (o->state) {
    case HRV_STATE_DISABLED:
      if (signal == HRV_SIG_TEARDOWN)
        transition(ctx, HRV_STATE_COMMON_TEARDOWN);
      else if (signal == HRV_SIG_ENABLE)
        transition(ctx, HRV_STATE_SUSTAINED_OFFWRIST);
      else
        default_session_signal(ctx, signal);
      break;
    case HRV_STATE_SUSTAINED_OFFWRIST:
      if (signal == HRV_SIG_TEARDOWN)
        transition(ctx, HRV_STATE_COMMON_TEARDOWN);
      else if (signal == HRV_SIG_DISABLE)
        transition(ctx, HRV_STATE_DISABLED);
      else if (signal == HRV_SIG_ON_WRIST) {
        o->active = 1;
        priv_console_log(ctx, 12, 2, "HRV", "HRV Initialization.");
        // Only the way from sustained off-wrist clears the algorithm's data. After a short
        // off-wrist spell the object is kept, and the beats and minutes collected so far carry on.
        TxAlg_Hrv_Init(o, write_hrv_record, ctx);
        transition(ctx, HRV_STATE_ONWRIST);
      } else
        default_session_signal(ctx, signal);
      break;
    case HRV_STATE_OFFWRIST:
      if (signal == HRV_SIG_TEARDOWN)
        transition(ctx, HRV_STATE_COMMON_TEARDOWN);
      else if (signal == HRV_SIG_DISABLE)
        transition(ctx, HRV_STATE_DISABLED);
      else if (signal == HRV_SIG_ON_WRIST)
        transition(ctx, HRV_STATE_ONWRIST);
      else if (signal == HRV_SIG_SUSTAINED_OFFWRIST)
        transition(ctx, HRV_STATE_SUSTAINED_OFFWRIST);
      else
        default_session_signal(ctx, signal);
      break;
    case HRV_STATE_ONWRIST:
      if (signal == HRV_SIG_TEARDOWN) {
        // Must come before the transition, since the states entered next don't undo the on-wrist
        // registrations themselves.
        deactivate(ctx);
        transition(ctx, HRV_STATE_COMMON_TEARDOWN);
      } else if (signal == HRV_SIG_DISABLE) {
        deactivate(ctx);
        transition(ctx, HRV_STATE_DISABLED);
      } else if (signal == HRV_SIG_OFF_WRIST) {
        deactivate(ctx);
        transition(ctx, HRV_STATE_OFFWRIST);
      } else if (signal == HRV_SIG_START_CALIBRATION) {
        transition(ctx, HRV_STATE_CALIBRATING);
      } else {
        default_session_signal(ctx, signal);
      }
      break;
    case HRV_STATE_CALIBRATING:
      if (signal == HRV_SIG_TEARDOWN || signal == HRV_SIG_DISABLE) {
        // The default answer goes out even when calibration is cut off, so the mode manager still
        // hears that it has ended.
        prv_dummy_calibrate(ctx);
        deactivate(ctx);
        transition(ctx,
                   signal == HRV_SIG_TEARDOWN ? HRV_STATE_COMMON_TEARDOWN : HRV_STATE_DISABLED);
      } else if (signal == HRV_SIG_OFF_WRIST) {
        // Starting the session zeroes its counters, so the score taken right after it is 0.
        Txalg_Hrv_SessionStarted(o, now_s(ctx));
        end_score(ctx);
        prv_dummy_calibrate(ctx);
        deactivate(ctx);
        transition(ctx, HRV_STATE_OFFWRIST);
      } else if (signal == HRV_SIG_CALIBRATION_PROGRESS) {
        Txalg_Hrv_SessionStarted(o, now_s(ctx));
        // A progress signal ends the calibration early with the default value, and breathing
        // begins.
        prv_dummy_calibrate(ctx);
        transition(ctx, HRV_STATE_BREATHING);
      } else if (signal == HRV_SIG_CALIBRATION_DONE) {
        Txalg_Hrv_SessionStarted(o, now_s(ctx));
        // Reports the value and result that prv_calibration_callback stored just before sending
        // this signal.
        publish_event(ctx, ALGO_EVENT_HRV_CALIBRATION, NULL, 0);
        mm_calibration_done(ctx);
        transition(ctx, HRV_STATE_BREATHING);
      } else if (signal == HRV_SIG_END_SESSION) {
        Txalg_Hrv_SessionStarted(o, now_s(ctx));
        end_score(ctx);
        transition(ctx, HRV_STATE_ONWRIST);
      }
      break;
    case HRV_STATE_BREATHING:
      if (signal == HRV_SIG_TEARDOWN || signal == HRV_SIG_DISABLE) {
        prv_dummy_end_session(ctx);
        deactivate(ctx);
        transition(ctx,
                   signal == HRV_SIG_TEARDOWN ? HRV_STATE_COMMON_TEARDOWN : HRV_STATE_DISABLED);
      } else if (signal == HRV_SIG_OFF_WRIST) {
        end_score(ctx);
        // Overwrites the score and the end heart rate with 0 before publishing, so a session
        // broken off by taking the device off doesn't report a partial score.
        prv_dummy_end_session(ctx);
        deactivate(ctx);
        transition(ctx, HRV_STATE_OFFWRIST);
      } else if (signal == HRV_SIG_END_SESSION) {
        end_score(ctx);
        // The regular end is the case in which the computed score is published.
        publish_event(ctx, ALGO_EVENT_HRV_SCORE, NULL, 0);
        transition(ctx, HRV_STATE_ONWRIST);
      }
      break;
    default:
      break;
  }
}

void hrv_process_signal(sAlgorithmContext* ctx, uint8_t signal) {
  // Callers must have checked that the algorithm is enabled; hrv_breathing_signal is the entry
  // that copes with a disabled one.
  ALGO_ASSERT(is_processing_enabled(ctx, ALGO_ID_HRV));
  dispatch(ctx, signal);
}

void hrv_breathing_signal(sAlgorithmContext* ctx, uint8_t signal) {
  if (is_processing_enabled(ctx, ALGO_ID_HRV) && hrv(ctx)->state != HRV_STATE_NONE &&
      hrv(ctx)->state != HRV_STATE_COMMON_TEARDOWN) {
    dispatch(ctx, signal);
  } else {
    // Without the HRV algorithm the defaults answer at once.
    default_session_signal(ctx, signal);
  }
}

static void prv_settings_cb(sAlgorithmContext* ctx) {
  const int8_t mode = get_algorithm_mode(ctx, 7);
  // Three conditions must hold together: the site permits HRV, the mode is positive and hip mode
  // is off. Repeating the enable signal in a running state has no effect.
  if (will_site_allow_hrv(ctx) && mode > 0 && !is_hip_mode_enabled(ctx)) {
    dispatch(ctx, HRV_SIG_ENABLE);
  } else {
    dispatch(ctx, HRV_SIG_DISABLE);
  }
}

static void prv_wrist_cb(sAlgorithmContext* ctx) {
  dispatch(ctx, ctx->offwrist ? HRV_SIG_OFF_WRIST : HRV_SIG_ON_WRIST);
  // The off-wrist signal goes first, because the on-wrist state reacts only to that one; the
  // second signal then leads on from off-wrist to sustained off-wrist.
  if (ctx->offwrist && ctx->sustained_offwrist) dispatch(ctx, HRV_SIG_SUSTAINED_OFFWRIST);
}

void hrv_processing_cb(sAlgorithmContext* ctx) {
  hrv_object_t* o = hrv(ctx);
  if (algo_is_processing_enabled_unsafe(ctx, ALGO_ID_HRV)) {
    // Setup is entered directly, whatever the old state was, so the previous state is recorded by
    // hand as transition would do.
    o->previous = o->state;
    o->state = HRV_STATE_COMMON_SETUP;
    state_entry(ctx, HRV_STATE_COMMON_SETUP);
    prv_annotate_rmssd_baseline(ctx);
  } else {
    dispatch(ctx, HRV_SIG_TEARDOWN);
  }
}

int was_device_vibing(sAlgorithmContext* ctx, uint64_t time_ms) {
  // Four entries of {u64 time, u8 flag, pad}.
  enum { ENTRIES = 4, ENTRY_BYTES = 10 };
  uint64_t t[ENTRIES];
  // The times are copied out bytewise, because 10-byte entries leave them unaligned.
  for (int i = 0; i < ENTRIES; ++i) memcpy(&t[i], ctx->vibe_history + i * ENTRY_BYTES, 8);
  uint8_t* index = &ctx->vibe_history_index;
  // The index is remembered between calls and only moves forward, which suits rising sample times.
  // A time before the current entry starts the search again from the first one.
  if (time_ms < t[*index]) {
    ctx->vibe_history_valid = 1;
    *index = 0;
  }
  while (*index + 1 < ENTRIES && t[*index + 1] != 0 && t[*index + 1] <= time_ms) ++*index;
  // Returns the flag of the last entry at or before the time: with entries at 100, 200 and 300, a
  // time of 250 reads the second. A time before the first entry reads the first.
  return ctx->vibe_history[*index * ENTRY_BYTES + 8];
}

void hrv_process_samples(sAlgorithmContext* ctx, const hrm_window_t* w) {
  hrv_object_t* o = hrv(ctx);
  if (!o->active) return;
  const int session = Txalg_Hrv_isSessionActive(o);
  // Smoothing starts afresh with each window, so no value is carried over from an earlier one.
  if (session) Txalg_Hrv_SmoothIhrBatch_Reset(&o->smoother);
  for (int i = 0; i < HRM_SAMPLES; ++i) {
    // Samples are 40 ms apart, which is 25 Hz, and the window carries only its start time.
    const uint64_t t = w->start_ms + 40u * (uint32_t)i;
    const int32_t ppg = (int32_t)(w->signal[0]->values[i] & 0xFFFFFu);
    const int changed = (w->signal[0]->changed >> i) & 1u;
    // The detector must take the sample first, because the smoother and the breathing estimate
    // below read its heart rate and beat count.
    Txalg_Hrv_AddNewSamples(o, t, ppg, changed, w->x[i], w->y[i], w->z[i]);
    if (session) {
      o->vibing = (uint8_t)was_device_vibing(ctx, t);
      Txalg_Hrv_SmoothIhrBatch_Proc25Hz(o, &o->smoother, (uint32_t)(t / 1000u), o->vibing);
      Txalg_Hrv_Breathing_Proc25Hz(&o->breathing, &o->detector, t);
    }
  }
  if (session) {
    hrv_ihr_smoother_t* s = &o->smoother;
    ++s->seconds;
    // Judged once per window, after its last sample, from the detector's envelope at that moment.
    if (o->detector.env_high - o->detector.env_low >= HRV_COHERENT_SWING_BPM) ++s->coherent_seconds;
    publish_event(ctx, ALGO_EVENT_HRV_PROGRESS, NULL, 0);
  }
}

void hrv_process_60sec_event(sAlgorithmContext* ctx) {
  hrv_object_t* o = hrv(ctx);
  if (!o->active) return;
  txalg_hrv_features f;
  // The features in f are filled in only when the call returns 1, so they must not be read
  // otherwise.
  if (Txalg_Hrv_60sEvent(o, now_s(ctx), ctx->hr_bpm, ctx->hr_confidence, &f)) {
    algo_hrv_features_t record;
    memcpy(record.bytes, &f, sizeof record.bytes);
    set_hrv_features(ctx, &record);
  }
}

void hrv_get_1hz_rr_buffer(sAlgorithmContext* ctx, hrv_rr_output_t out[HRV_RR_OUTPUT]) {
  Txalg_HRV_Get_1Hz_RR_Buffer((const hrv_object_t*)get_algorithm_object(ctx, ALGO_ID_HRV), out);
}
