// Sensor clients: the consumers of the samplers' streams.

#include "wellness/clients.h"

#include <string.h>

#include "wellness/hr_sync.h"
#include "wellness_internal.h"

// Console logging module of the heart-rate pre-processor and its
// synchroniser.
enum { kLogHrPreprocessor = 11 };

// Returns the context's own slot, not a copy, so changes made through the pointer take effect at
// once. The range is checked before the table is indexed.
wellness_client_t* algo_get_client(sAlgorithmContext* ctx, uint32_t number) {
  ALGO_ASSERT(number < ALGO_NUM_CLIENTS);
  wellness_client_t* c = &ctx->clients[number];
  ALGO_ASSERT(c->exists);
  return c;
}

const hr_preprocessor_state_t* algo_get_hr_preprocessor(sAlgorithmContext* ctx) {
  return &ctx->hrp;
}

// Hands `samples` to every consumer registered with `c` that takes `kind`.
static void feed_consumers(sAlgorithmContext* ctx, const wellness_client_t* c,
                           wellness_feed_kind_t kind, const void* samples, uint32_t count) {
  // A consumer is called only if it has a handler for this kind and its algorithm is registered
  // with this very client. Handlers run in list order, and `registered` is read again for each
  // one, so an algorithm that leaves during a handler is skipped from then on.
  for (uint32_t i = 0; i < ctx->num_consumers; ++i) {
    const wellness_consumer_t* consumer = ctx->consumers[i];
    if (consumer->feed[kind] != NULL && (c->registered & ALGO_ID_BIT(consumer->id)))
      consumer->feed[kind](ctx, samples, count);
  }
}

// Tells the consumer of algorithm `id` (if it asks) that it joined or left
// client `number`.
static void tell_activation(sAlgorithmContext* ctx, uint32_t number, uint32_t id, int joined) {
  // The search does not stop at the first match, so consumers sharing an id are all told.
  for (uint32_t i = 0; i < ctx->num_consumers; ++i) {
    const wellness_consumer_t* consumer = ctx->consumers[i];
    if (consumer->id == id && consumer->activation != NULL)
      consumer->activation(ctx, number, joined);
  }
}

// The heart-rate pre-processor's photocurrent channels follow the
// algorithms registered with it.
static void hrp_update_channels(sAlgorithmContext* ctx, wellness_client_t* c) {
  // Works from the complete `registered` mask, so callers must change the mask first. An unchanged
  // requirement returns early and leaves the sampler alone.
  const uint32_t req = hr_preprocessor_channel_requirement(c->registered);
  if (req == ctx->hrp.required_channels) return;
  ctx->hrp.required_channels = req;
  const int ret = sampler_select_channels(ctx, 3, &c->base, req);
  ALGO_ASSERT(0 == ret);
}

// The first algorithm to join switches the client on through its activate hook; later ones only
// add their bit. Registering twice is harmless and returns ALGO_OK without a second notice to the
// consumer.
int generic_client_register_algorithm(sAlgorithmContext* ctx, uint32_t number, uint32_t id) {
  ALGO_ASSERT(number < ALGO_NUM_CLIENTS);
  wellness_client_t* c = &ctx->clients[number];
  // An initialised and configured client.
  ALGO_ASSERT_TEXT(c->exists, "ret_ready");
  // The range test comes first so that ALGO_ID_BIT is not formed for an id of 64 or more.
  if (id >= 64 || (c->allowed & ALGO_ID_BIT(id)) == 0) return ALGO_ENOTSUP;
  if (c->registered & ALGO_ID_BIT(id)) return ALGO_OK;
  // Activation comes before the bit is set. If it fails, `registered` is still 0 and a later
  // attempt activates again.
  if (c->registered == 0 && c->activate != NULL) {
    int ret = c->activate(ctx, c);
    if (ret != ALGO_OK) return ret;
  }
  // The bit must be set before the two calls below: hrp_update_channels derives the channels from
  // it, and the consumer's callback then finds its algorithm already registered.
  c->registered |= ALGO_ID_BIT(id);
  tell_activation(ctx, number, id, 1);
  if (number == CLIENT_HR_PREPROCESSOR) hrp_update_channels(ctx, c);
  return ALGO_OK;
}

// Mirrors registration: the last algorithm to leave switches the client off. Leaving a client that
// was not joined returns ALGO_OK.
int generic_client_deregister_algorithm(sAlgorithmContext* ctx, uint32_t number, uint32_t id) {
  wellness_client_t* c = algo_get_client(ctx, number);
  if (id >= 64 || (c->allowed & ALGO_ID_BIT(id)) == 0) return ALGO_ENOTSUP;
  if ((c->registered & ALGO_ID_BIT(id)) == 0) return ALGO_OK;
  c->registered &= ~ALGO_ID_BIT(id);
  tell_activation(ctx, number, id, 0);
  // The heart-rate channel update is skipped on this path because hrp_deactivate clears the
  // requirement itself. The bit is already gone, so an error from the hook does not put the
  // algorithm back.
  if (c->registered == 0) return c->deactivate != NULL ? c->deactivate(ctx, c) : ALGO_OK;
  if (number == CLIENT_HR_PREPROCESSOR) hrp_update_channels(ctx, c);
  return ALGO_OK;
}

// The cast holds only while `base` is the first member of wellness_client_t.
static wellness_client_t* as_client(algo_client_t* base) { return (wellness_client_t*)base; }

// Registers with (or leaves) each sampler in the list.
static int register_samplers(sAlgorithmContext* ctx, wellness_client_t* c, const uint8_t* list,
                             uint32_t n) {
  // A refused registration asserts instead of being reported, which is why some activate hooks
  // ignore this function's result.
  for (uint32_t i = 0; i < n; ++i) {
    int ret = sampler_register_client(ctx, list[i], &c->base);
    ALGO_ASSERT(0 == ret);
  }
  return ALGO_OK;
}
static int deregister_samplers(sAlgorithmContext* ctx, wellness_client_t* c, const uint8_t* list,
                               uint32_t n) {
  // An error does not end the loop, so the remaining samplers are still left. If several fail, the
  // last error is returned.
  int result = ALGO_OK;
  for (uint32_t i = 0; i < n; ++i) {
    int ret = sampler_deregister_client(ctx, list[i], &c->base);
    if (ret != ALGO_OK) result = ret;
  }
  return result;
}

// --- 20 Hz accelerometer ----------------------------------------------------------

static const uint8_t kAccel20Samplers[] = {0};

// Hands every sample, clamped and scaled, to its consumers (the calorie
// counter registers too but reads the pedometer's results each minute);
// altimeter batches go to the stair tracker's pressure side.
static int accel_20Hz_client_process_samples(sAlgorithmContext* ctx, algo_client_t* base,
                                             const void* samples, uint32_t count,
                                             uint8_t data_type) {
  // Samples arriving before clients_start has run are refused with ALGO_EBUSY; the other clients'
  // handlers follow the same rule.
  wellness_client_t* c = as_client(base);
  if (!c->started) return ALGO_EBUSY;
  if (data_type == ALTIMETER) {
    // Altimeter batches may have any length and do not add to `samples_seen`, which counts
    // accelerometer samples here.
    feed_consumers(ctx, c, WELLNESS_FEED_ALTIMETER, samples, count);
    return ALGO_OK;
  }
  ALGO_ASSERT(data_type == ACCELEROMETER);
  ALGO_ASSERT(count == 1);
  wellness_accel_20hz_record_t record;
  // The record lives on the stack and points at the caller's sample, so a consumer that needs
  // either after its handler returns must copy it.
  record.sample = (const algo_accel_sample_t*)samples;
  const int32_t axes[3] = {record.sample->x, record.sample->y, record.sample->z};
  for (int a = 0; a < 3; ++a) {
    int32_t v = axes[a];
    // The clamp keeps the scaled value within int8_t: 24000 / 234 gives 102, whereas 30000 / 234
    // would give 128 and not fit.
    if (v < -24000) v = -24000;
    if (v > 24000) v = 24000;
    record.clamped[a] = v;
    record.scaled[a] = (int8_t)(v / 234);
  }
  ++c->samples_seen;
  feed_consumers(ctx, c, WELLNESS_FEED_ACCEL_20HZ, &record, 1);
  // Cleared after the feed, not before, so that consumers handling this sample can still see it.
  ctx->mimic.peak_detected = 0;  // the step flag lasts one sample
  return ALGO_OK;
}
static int accel_20Hz_activate(sAlgorithmContext* ctx, wellness_client_t* c) {
  return register_samplers(ctx, c, kAccel20Samplers, 1);
}
static int accel_20Hz_deactivate(sAlgorithmContext* ctx, wellness_client_t* c) {
  return deregister_samplers(ctx, c, kAccel20Samplers, 1);
}

// --- 100 Hz accelerometer -------------------------------------------------------

static const uint8_t kAccel100Samplers[] = {1};

static int accel_100Hz_client_process_samples(sAlgorithmContext* ctx, algo_client_t* base,
                                              const void* samples, uint32_t count,
                                              uint8_t data_type) {
  wellness_client_t* c = as_client(base);
  if (!c->started) return ALGO_EBUSY;
  ALGO_ASSERT(data_type == ACCELEROMETER);
  ALGO_ASSERT(count == 1);
  // The time is in `word` above its lowest bit, in milliseconds. A word of 2001 shifts to 1000 ms
  // and is stored as 1,000,000,000 ns.
  const algo_accel_sample_t* s = (const algo_accel_sample_t*)samples;
  ++c->samples_seen;
  // The mimic pedometer keeps the stream's time for its "counting" state.
  ctx->mimic.last_sample_ns = (s->word >> 1) * 1000000ull;
  // Comes after the time is stored, so consumers see the clock of the sample they are given.
  feed_consumers(ctx, c, WELLNESS_FEED_ACCEL_100HZ, s, 1);
  return ALGO_OK;
}
static int accel_100Hz_activate(sAlgorithmContext* ctx, wellness_client_t* c) {
  return register_samplers(ctx, c, kAccel100Samplers, 1);
}
static int accel_100Hz_deactivate(sAlgorithmContext* ctx, wellness_client_t* c) {
  return deregister_samplers(ctx, c, kAccel100Samplers, 1);
}

// --- Heart-rate pre-processor ---------------------------------------------------

static const uint8_t kHrpSamplers[] = {2, 3};

// Fills one flag per channel for what differs between two settings. A channel that was off counts
// as changed only if it is now on, so drive, gain and range are ignored while it stays off. A
// channel that was on is flagged when it goes off or when one of those three differs, for example
// gain 1 to 2.
void hr_preprocessor_changed_channels(const algo_measurement_setting_t* old_setting,
                                      const algo_measurement_setting_t* new_setting,
                                      uint8_t changed[ALGO_PPG_CHANNELS]) {
  for (int i = 0; i < ALGO_PPG_CHANNELS; ++i) {
    if (!old_setting->enabled[i]) {
      changed[i] = new_setting->enabled[i];
    } else {
      changed[i] = (uint8_t)(!new_setting->enabled[i] ||
                             old_setting->channel[i].drive != new_setting->channel[i].drive ||
                             old_setting->channel[i].gain != new_setting->channel[i].gain ||
                             old_setting->channel[i].range != new_setting->channel[i].range);
    }
  }
}

// dev_Reset takes no context: the synchroniser keeps its state outside `ctx`, and only the reset
// count is stored here.
static void hrp_reset_synchroniser(sAlgorithmContext* ctx) {
  ++ctx->hrp.resets;
  dev_Reset();
}

// Photocurrent and acceleration arrive in separate batches and are queued into one synchroniser,
// which pairs them into windows. The windows go to the consumers from hrm_process_sync_windows at
// the end, not from the branches above it.
static int hr_preprocessor_client_process_samples(sAlgorithmContext* ctx, algo_client_t* base,
                                                  const void* samples, uint32_t count,
                                                  uint8_t data_type) {
  wellness_client_t* c = as_client(base);
  hr_preprocessor_state_t* h = &ctx->hrp;
  if (!c->started) return ALGO_EBUSY;
  if (data_type == PHOTOCURRENT) {
    // A measurement setting must come before the first photocurrent batch, and again after a
    // sampler reset, which drops the held one.
    ALGO_ASSERT(h->have_received_setting);
    // The batch goes to the synchroniser with the held setting and the
    // flags of the channels that changed since the last batch.
    memcpy(h->last_changed, h->changed, sizeof h->changed);
    // Cleared only after the copy into `last_changed`. From here on, new settings collect flags
    // for the next batch, while the copy stays readable for the current one.
    memset(h->changed, 0, sizeof h->changed);
    ++h->ppg_batches;
    if (count > 0) {
      hrm_queue_ppg((const algo_ppg_sample_t*)samples, count, &h->setting, h->last_changed);
    }
  } else if (data_type == ACCELEROMETER) {
    ++h->accel_batches;
    // A service without a period falls back to 10000 us, the spacing of a 100 Hz stream.
    const uint32_t period_us =
        ctx->services[ACCELEROMETER].period_us ? ctx->services[ACCELEROMETER].period_us : 10000u;
    if (count > 0) hrm_queue_acceleration((const algo_accel_sample_t*)samples, count, period_us);
  } else {
    ALGO_ASSERT(0);
  }
  c->samples_seen += count;
  // Runs after either kind of batch, since either stream may deliver the part that completes a
  // window.
  hrm_process_sync_windows(ctx);
  return ALGO_OK;
}

// Drains the synchroniser: it takes windows until dev_GetSyncData returns nonzero, so one call may
// deliver none or several.
void hrm_process_sync_windows(sAlgorithmContext* ctx) {
  const wellness_client_t* c = &ctx->clients[CLIENT_HR_PREPROCESSOR];
  hrm_window_t w;
  while (dev_GetSyncData(&w) == 0) {
    // The window is released only after the consumers have run. They must finish with it inside
    // their handler, as `w` is reused on the next turn.
    feed_consumers(ctx, c, WELLNESS_FEED_HR_WINDOW, &w, 1);
    dev_FreeSyncData();
  }
}

// Compares the new setting with the held one, collects the differences, then replaces the held
// one. After creation or a reset the held setting is all zero, so each enabled channel of the next
// setting counts as changed.
static int hr_preprocessor_client_process_measurement_setting(sAlgorithmContext* ctx,
                                                              algo_client_t* base,
                                                              const void* setting,
                                                              uint8_t data_type) {
  (void)base;
  ALGO_ASSERT(data_type == PHOTOCURRENT);
  hr_preprocessor_state_t* h = &ctx->hrp;
  algo_measurement_setting_t next;
  memcpy(&next, setting, sizeof next);
  uint8_t changed[ALGO_PPG_CHANNELS];
  // Must run before h->setting is overwritten below. Because flags are ORed together, a gain going
  // 1, 2, 1 between two batches stays flagged although it ends where it began.
  hr_preprocessor_changed_channels(&h->setting, &next, changed);
  // Flags add up until a PPG batch takes them.
  for (int i = 0; i < ALGO_PPG_CHANNELS; ++i) h->changed[i] = (uint8_t)(h->changed[i] | changed[i]);
  h->setting = next;
  h->have_received_setting = 1;
  return ALGO_OK;
}

// Dumps the synchroniser's buffers and pointers without changing them. Some labels differ from the
// fields behind them: "missingData" prints accel_closed, "hrmDataValid" prints ppg_complete and
// "data_logging" prints have_received_setting.
void log_context(sAlgorithmContext* ctx) {
  const hrm_sync_t* s = dev_GetSyncState();
  const char* tag = "[HRM]";
  for (int i = 0; i < HRM_SYNC_BUFFERS; ++i) {
    const hrm_sync_buffer_t* b = &s->buffers[i];
    priv_console_log(ctx, kLogHrPreprocessor, 1, tag, "Sync Buffer ID: %d\n", i);
    // The cast makes the argument match %llu whatever the width of the field.
    priv_console_log(ctx, kLogHrPreprocessor, 1, tag, "\thrmLastTime: %llu\n",
                     (unsigned long long)b->ppg_ms);
    priv_console_log(ctx, kLogHrPreprocessor, 1, tag, "\taccelLastTime: %llu\n",
                     (unsigned long long)b->accel_ms);
    priv_console_log(ctx, kLogHrPreprocessor, 1, tag, "\thrmDataValid: %d\n", (int)b->ppg_complete);
    priv_console_log(ctx, kLogHrPreprocessor, 1, tag, "\taccelDataIdx: %d\n", (int)b->accel_count);
    priv_console_log(ctx, kLogHrPreprocessor, 1, tag, "\tmissingData: %d\n", (int)b->accel_closed);
  }
  priv_console_log(ctx, kLogHrPreprocessor, 1, tag, "hrmDataWrPtr points to Sync buffer #: %d\n",
                   (int)s->ppg_write);
  priv_console_log(ctx, kLogHrPreprocessor, 1, tag, "hrmDataWrPtrIdx: %d\n", (int)s->ppg_index);
  priv_console_log(ctx, kLogHrPreprocessor, 1, tag, "accelDataWrPtr points to Sync buffer #: %d\n",
                   (int)s->accel_write);
  priv_console_log(ctx, kLogHrPreprocessor, 1, tag, "nextAccelTime: %llu\n",
                   (unsigned long long)s->next_expected_ms);
  priv_console_log(ctx, kLogHrPreprocessor, 1, tag, "RdPtr points to Sync buffer #: %d\n",
                   (int)s->read);
  priv_console_log(ctx, kLogHrPreprocessor, 1, tag, "lastAccelPktTime: %llu\n",
                   (unsigned long long)s->accel_running_ms);
  priv_console_log(ctx, kLogHrPreprocessor, 1, tag, "data_logging: %d\n",
                   (int)ctx->hrp.have_received_setting);
}

static void hr_preprocessor_client_process_event(sAlgorithmContext* ctx, algo_client_t* base,
                                                 uint32_t event) {
  (void)base;
  // Other events leave the state as it is.
  if (event != SAMPLER_EVENT_RESET) return;
  priv_console_log(ctx, kLogHrPreprocessor, 1, "[HRM]", "Sampler reset. Resetting synchronizer.");
  hr_preprocessor_state_t* h = &ctx->hrp;
  // Forgets the setting along with its pending flags, so the next one is compared with zero and
  // flags its enabled channels afresh. `required_channels` is kept, because the registered
  // algorithms have not changed.
  memset(&h->setting, 0, sizeof h->setting);
  memset(h->changed, 0, sizeof h->changed);
  h->have_received_setting = 0;
  hrp_reset_synchroniser(ctx);
}

// Joins the samplers, then empties the synchroniser so that no data from an earlier activation is
// paired with new data. The channels are selected later, by hrp_update_channels, once the
// algorithm's bit is set.
static int hrp_activate(sAlgorithmContext* ctx, wellness_client_t* c) {
  register_samplers(ctx, c, kHrpSamplers, 2);
  hrp_reset_synchroniser(ctx);
  return ALGO_OK;
}
static int hrp_deactivate(sAlgorithmContext* ctx, wellness_client_t* c) {
  // With the requirement back at 0, the next activation finds a difference and selects its
  // channels on the sampler again.
  ctx->hrp.required_channels = 0;
  return deregister_samplers(ctx, c, kHrpSamplers, 2);
}

// --- Altimeter, polled once a second ----------------------------------------------

static const uint8_t kAltimSamplers[] = {5};

static int altim_1Hz_polled_client_process_samples(sAlgorithmContext* ctx, algo_client_t* base,
                                                   const void* samples, uint32_t count,
                                                   uint8_t data_type) {
  wellness_client_t* c = as_client(base);
  if (!c->started) return ALGO_EBUSY;
  ALGO_ASSERT(data_type == ALTIMETER);
  const algo_accel_sample_t* s = (const algo_accel_sample_t*)samples;
  // Only the newest sample of a batch is held, so a batch must contain at least one. It is stored
  // before the feed, which lets consumers read the held value as current.
  ctx->altim_held = s[count - 1];
  ctx->altim_has_held = 1;
  feed_consumers(ctx, c, WELLNESS_FEED_ALTIMETER, s, count);
  c->samples_seen += count;
  return ALGO_OK;
}
static int altim_activate(sAlgorithmContext* ctx, wellness_client_t* c) {
  // Dropped before joining, so a reading from an earlier activation cannot pass for a new one.
  ctx->altim_has_held = 0;
  return register_samplers(ctx, c, kAltimSamplers, 1);
}
static int altim_deactivate(sAlgorithmContext* ctx, wellness_client_t* c) {
  ctx->altim_has_held = 0;
  return deregister_samplers(ctx, c, kAltimSamplers, 1);
}

// --- IMU pre-processor --------------------------------------------------------------

static const uint8_t kImuSamplers[] = {9, 10, 11};

// Receives the pre-processor's output one sample at a time. `user` is the context that was given
// to imu_preprocessor_init.
static void imu_sink(void* user, const imu_sample_t* sample) {
  sAlgorithmContext* ctx = (sAlgorithmContext*)user;
  feed_consumers(ctx, &ctx->clients[CLIENT_IMU_PREPROCESSOR], WELLNESS_FEED_IMU, sample, 1);
}

// Only sorts the three sensor streams into the pre-processor by index: 0 accelerometer, 1
// gyrometer, 2 quaternion. Consumers are reached through imu_sink instead.
static int imu_preprocessor_client_process_samples(sAlgorithmContext* ctx, algo_client_t* base,
                                                   const void* samples, uint32_t count,
                                                   uint8_t data_type) {
  wellness_client_t* c = as_client(base);
  if (!c->started) return ALGO_EBUSY;
  uint32_t stream;
  switch (data_type) {
    case IMU_ACCELEROMETER:
      stream = 0;
      break;
    case IMU_GYROMETER:
      stream = 1;
      break;
    case IMU_QUATERNION:
      stream = 2;
      break;
    default:
      ALGO_ASSERT(0);
      // Keeps `stream` from being used without a value.
      return ALGO_EINVAL;
  }
  imu_preprocessor_push(&ctx->imu, stream, (const algo_accel_sample_t*)samples, count);
  c->samples_seen += count;
  return ALGO_OK;
}
static int imu_activate(sAlgorithmContext* ctx, wellness_client_t* c) {
  // Starts each activation with a fresh pre-processor, so samples from an earlier one are not
  // combined with new ones.
  imu_preprocessor_init(&ctx->imu, imu_sink, ctx);
  return register_samplers(ctx, c, kImuSamplers, 3);
}
static int imu_deactivate(sAlgorithmContext* ctx, wellness_client_t* c) {
  return deregister_samplers(ctx, c, kImuSamplers, 3);
}

// --- Generic PPG (25 Hz decimated photocurrent) --------------------------------------

static const uint8_t kPpgSamplers[] = {4};

// Counts samples without passing them on. Until a measurement setting has arrived, batches are
// refused with ALGO_ENOTSUP; the heart-rate client asserts in the same situation.
static int ppg_generic_client_process_samples(sAlgorithmContext* ctx, algo_client_t* base,
                                              const void* samples, uint32_t count,
                                              uint8_t data_type) {
  wellness_client_t* c = as_client(base);
  (void)samples;
  if (!c->started) return ALGO_EBUSY;
  ALGO_ASSERT(data_type == PHOTOCURRENT);
  if (!ctx->ppg_have_setting) return ALGO_ENOTSUP;
  c->samples_seen += count;
  return ALGO_OK;
}
static int ppg_generic_client_process_measurement_setting(sAlgorithmContext* ctx,
                                                          algo_client_t* base, const void* setting,
                                                          uint8_t data_type) {
  (void)base;
  (void)data_type;
  memcpy(&ctx->ppg_setting, setting, sizeof ctx->ppg_setting);
  ctx->ppg_have_setting = 1;
  return ALGO_OK;
}
static int ppg_activate(sAlgorithmContext* ctx, wellness_client_t* c) {
  register_samplers(ctx, c, kPpgSamplers, 1);
  // The mask 27 is 1 + 2 + 8 + 16, one bit per channel. The sampler is joined first, then told
  // which channels this client wants.
  int ret = sampler_select_channels(ctx, 4, &c->base, 27);  // channels 0, 1, 3, 4
  ALGO_ASSERT(0 == ret);
  return ALGO_OK;
}
static int ppg_deactivate(sAlgorithmContext* ctx, wellness_client_t* c) {
  return deregister_samplers(ctx, c, kPpgSamplers, 1);
}

// --- EDA (the sensor is absent on this device: the client only checks types) ------------

static int eda_client_process_samples(sAlgorithmContext* ctx, algo_client_t* base,
                                      const void* samples, uint32_t count, uint8_t data_type) {
  (void)ctx;
  (void)samples;
  (void)count;
  // Nothing is counted or fed; a batch of another type asserts.
  if (!as_client(base)->started) return ALGO_EBUSY;
  ALGO_ASSERT(data_type == EDA);
  return ALGO_OK;
}

// --- Wrist thermometer, polled once a minute ----------------------------------------------

static const uint8_t kThermWristSamplers[] = {13};

static int therm_wrist_60s_polled_client_process_samples(sAlgorithmContext* ctx,
                                                         algo_client_t* base, const void* samples,
                                                         uint32_t count, uint8_t data_type) {
  wellness_client_t* c = as_client(base);
  if (!c->started) return ALGO_EBUSY;
  ALGO_ASSERT(data_type == THERMOMETER_WRIST);
  // Keeps the newest reading of the batch, which must hold at least one. It goes to no consumer
  // from here and stays in the context, with `therm_has_held` telling whether it is valid.
  memcpy(&ctx->therm_held, (const algo_therm_sample_t*)samples + (count - 1),
         sizeof ctx->therm_held);
  ctx->therm_has_held = 1;
  c->samples_seen += count;
  return ALGO_OK;
}
static int therm_activate(sAlgorithmContext* ctx, wellness_client_t* c) {
  // Cleared on joining and again on leaving, so the held value counts only while the client is
  // active.
  ctx->therm_has_held = 0;
  return register_samplers(ctx, c, kThermWristSamplers, 1);
}
static int therm_deactivate(sAlgorithmContext* ctx, wellness_client_t* c) {
  ctx->therm_has_held = 0;
  return deregister_samplers(ctx, c, kThermWristSamplers, 1);
}

// --- EDA impedance and the wrist temperature that goes with it ---------------------------

static const uint8_t kEdaImpedanceSamplers[] = {15, 13};

// Two samplers feed this client, and the data type decides which handler a consumer gets the batch
// through. Sampler 13 also serves the wrist-thermometer client, where the same type is held rather
// than fed.
static int eda_impedance_client_process_samples(sAlgorithmContext* ctx, algo_client_t* base,
                                                const void* samples, uint32_t count,
                                                uint8_t data_type) {
  wellness_client_t* c = as_client(base);
  if (!c->started) return ALGO_EBUSY;
  ALGO_ASSERT(data_type == THERMOMETER_WRIST || data_type == EDA_IMPEDANCE);
  feed_consumers(ctx, c,
                 data_type == THERMOMETER_WRIST ? WELLNESS_FEED_WRIST_TEMPERATURE
                                                : WELLNESS_FEED_EDA_IMPEDANCE,
                 samples, count);
  c->samples_seen += count;
  return ALGO_OK;
}
static int eda_impedance_activate(sAlgorithmContext* ctx, wellness_client_t* c) {
  // Zeroed before joining so that readings from an earlier activation do not mix with the new
  // ones.
  memset(&ctx->eda_input, 0, sizeof ctx->eda_input);
  return register_samplers(ctx, c, kEdaImpedanceSamplers, 2);
}
static int eda_impedance_deactivate(sAlgorithmContext* ctx, wellness_client_t* c) {
  return deregister_samplers(ctx, c, kEdaImpedanceSamplers, 2);
}

// --- Wiring -----------------------------------------------------------------------------

static void client_setup(wellness_client_t* clients, uint32_t number,
                         int (*process)(sAlgorithmContext*, algo_client_t*, const void*, uint32_t,
                                        uint8_t),
                         int (*activate)(sAlgorithmContext*, wellness_client_t*),
                         int (*deactivate)(sAlgorithmContext*, wellness_client_t*)) {
  ALGO_ASSERT(number < ALGO_NUM_CLIENTS);
  wellness_client_t* c = &clients[number];
  // Wipes `registered`, `allowed`, `started` and the optional callbacks. Setup must therefore come
  // before the extra callbacks are assigned, the allowed masks are filled or clients_start runs.
  memset(c, 0, sizeof *c);
  c->exists = 1;
  c->number = (uint8_t)number;
  c->base.process_samples = process;
  c->base.user = c;
  c->activate = activate;
  c->deactivate = deactivate;
}

// Builds the client table and then works out which algorithms may join which client. The consumer
// list in `ctx` must be filled in beforehand, since `allowed` is derived from it and registration
// refuses an algorithm without its bit.
void clients_create(sAlgorithmContext* ctx, wellness_client_t* clients) {
  ALGO_ASSERT(clients != ((void*)0));
  client_setup(clients, CLIENT_ACCEL_20HZ, accel_20Hz_client_process_samples, accel_20Hz_activate,
               accel_20Hz_deactivate);
  client_setup(clients, CLIENT_ACCEL_100HZ, accel_100Hz_client_process_samples,
               accel_100Hz_activate, accel_100Hz_deactivate);
  client_setup(clients, CLIENT_HR_PREPROCESSOR, hr_preprocessor_client_process_samples,
               hrp_activate, hrp_deactivate);
  // Set after client_setup, which would otherwise clear it.
  clients[CLIENT_HR_PREPROCESSOR].base.process_measurement_setting =
      hr_preprocessor_client_process_measurement_setting;
  clients[CLIENT_HR_PREPROCESSOR].base.process_event = hr_preprocessor_client_process_event;
  memset(&ctx->hrp, 0, sizeof ctx->hrp);
  client_setup(clients, CLIENT_IMU_PREPROCESSOR, imu_preprocessor_client_process_samples,
               imu_activate, imu_deactivate);
  // Makes the pre-processor valid before the first activation, which initialises it again.
  imu_preprocessor_init(&ctx->imu, imu_sink, ctx);
  client_setup(clients, CLIENT_ALTIM_1HZ_POLLED, altim_1Hz_polled_client_process_samples,
               altim_activate, altim_deactivate);
  client_setup(clients, CLIENT_PPG_GENERIC, ppg_generic_client_process_samples, ppg_activate,
               ppg_deactivate);
  clients[CLIENT_PPG_GENERIC].base.process_measurement_setting =
      ppg_generic_client_process_measurement_setting;
  client_setup(clients, CLIENT_THERM_WRIST_60S_POLLED,
               therm_wrist_60s_polled_client_process_samples, therm_activate, therm_deactivate);
  // The EDA sampler is not fitted: the client has no sampler to join.
  client_setup(clients, CLIENT_EDA, eda_client_process_samples, NULL, NULL);
  client_setup(clients, CLIENT_EDA_IMPEDANCE, eda_impedance_client_process_samples,
               eda_impedance_activate, eda_impedance_deactivate);
  // Each client takes the algorithms of the consumers that name it.
  for (uint32_t i = 0; i < ctx->num_consumers; ++i) {
    // `clients` is a bit mask, so one consumer may name several clients, and a client gathers the
    // ids of all consumers that name it. Naming a client that was not set up above asserts.
    const wellness_consumer_t* consumer = ctx->consumers[i];
    for (uint32_t number = 0; number < ALGO_NUM_CLIENTS; ++number) {
      if ((consumer->clients & WELLNESS_CLIENT_BIT(number)) == 0) continue;
      ALGO_ASSERT(clients[number].exists);
      clients[number].allowed |= ALGO_ID_BIT(consumer->id);
    }
  }
}

// Opens the gate that the sample handlers check. Registration does not need it, so algorithms may
// join before the start, but their samples are refused until then.
void clients_start(sAlgorithmContext* ctx) {
  for (uint32_t i = 0; i < ALGO_NUM_CLIENTS; ++i) {
    if (ctx->clients[i].exists) ctx->clients[i].started = 1;
  }
}

// The altimeter client polls its sampler each second while algorithm 1 or
// the swim statistics are registered.
void clients_process_1s(sAlgorithmContext* ctx) {
  wellness_client_t* c = &ctx->clients[CLIENT_ALTIM_1HZ_POLLED];
  // Other algorithms on this client do not cause a poll by themselves; they receive altimeter
  // samples when one of these two keeps the polling going.
  if (c->exists &&
      (c->registered & (ALGO_ID_BIT(ALGO_ID_UNCARRIED_1) | ALGO_ID_BIT(ALGO_ID_VELMORE))))
    sampler_poll(ctx, 5, &c->base);
}

// The wrist-thermometer client polls its sampler each minute while
// registered; the EDA impedance client polls the wrist thermometer every
// 10 s for the temperature that goes with the impedance.
void clients_process_60s(sAlgorithmContext* ctx) {
  wellness_client_t* c = &ctx->clients[CLIENT_THERM_WRIST_60S_POLLED];
  // Any registered algorithm is enough here. Passing this client's own base names it as the one
  // polling.
  if (c->exists && c->registered != 0) sampler_poll(ctx, 13, &c->base);
}
void clients_process_10s(sAlgorithmContext* ctx) {
  // Polls the same sampler as the minute routine but for a different client, so the two rates are
  // independent and either may run without the other.
  wellness_client_t* c = &ctx->clients[CLIENT_EDA_IMPEDANCE];
  if (c->exists && c->registered != 0) sampler_poll(ctx, 13, &c->base);
}
