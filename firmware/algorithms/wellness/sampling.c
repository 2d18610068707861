// Services, samplers and the rate negotiation between them.

#include <string.h>

#include "wellness/clients.h"
#include "wellness_internal.h"

// Turns the wishes of clients into one rate and channel set per sensor, and carries samples the
// other way, from service to samplers to clients. A frequency code is also a bit position in a
// sampler's accepted mask, so a service can AND the masks of its samplers and ask for the lowest
// rate left. Registration only updates the wanted values; services_tick announces changes by
// event. Samplers must be started before clients can register, and services before samples are
// accepted.
#define BIT(n) (1u << (n))

// Console logging module of the sampling framework.
enum { kLogSampling = 20 };

float eSamplingFrequency_to_float(uint8_t hz) {
  // Indexed by frequency code, in rising order of rate; comparisons between codes, such as
  // output_hz <= nominal_hz, rely on that order. Codes 0 and 1 both give 0, so the result cannot
  // be a divisor for them.
  static const float kHz[NUM_FREQUENCIES] = {0,  0,  1,  8,     10,  12,  16,
                                             20, 25, 50, 62.5f, 100, 200, 400};
  ALGO_ASSERT(hz < NUM_FREQUENCIES);
  return kHz[hz];
}

uint32_t eSensor_to_eAlgorithmEventFrequencyChange(uint8_t sensor) {
  // One entry per sensor, in the order of the sensor numbers, including sensors for which
  // services_init sets up no service. A new sensor needs its event at the matching position.
  static const uint8_t kEvents[NUM_SENSORS] = {
      ALGO_EVENT_FREQUENCY_ACCELEROMETER, ALGO_EVENT_FREQUENCY_ALTIMETER,
      ALGO_EVENT_FREQUENCY_PHOTOCURRENT,  ALGO_EVENT_FREQUENCY_IMU_ACCELEROMETER,
      ALGO_EVENT_FREQUENCY_IMU_GYROMETER, ALGO_EVENT_FREQUENCY_IMU_QUATERNION,
      ALGO_EVENT_FREQUENCY_SENSOR_6,      ALGO_EVENT_FREQUENCY_SENSOR_7,
      ALGO_EVENT_FREQUENCY_SENSOR_8,      ALGO_EVENT_FREQUENCY_THERMOMETER_WRIST,
      ALGO_EVENT_FREQUENCY_EDA,           ALGO_EVENT_FREQUENCY_EDA_IMPEDANCE,
      ALGO_EVENT_FREQUENCY_SENSOR_12};
  ALGO_ASSERT(sensor < NUM_SENSORS);
  return kEvents[sensor];
}

// ALGO_NUM_EVENTS stands for "no event", since real ids lie below it. Only the photocurrent stream
// announces channel changes.
static uint32_t channel_change_event(uint8_t sensor) {
  return sensor == PHOTOCURRENT ? (uint32_t)ALGO_EVENT_PHOTOCURRENT_CHANNELS : ALGO_NUM_EVENTS;
}

// Covers only the rates listed; any other asserts. The rate monitor tests for these four before
// calling, and the one SAMPLER_DSD sampler accepts 20, 100 and 200 Hz only.
static uint32_t prv_get_nominal_sampling_period_us(uint8_t hz) {
  switch (hz) {
    case HZ_20:
      return 50000;
    case HZ_100:
      return 10000;
    case HZ_200:
      return 5000;
    case HZ_400:
      return 2500;
    default:
      ALGO_ASSERT(0 && "nominal period");
  }
  return 0;
}

// A sample starts with a 64-bit word holding the time in milliseconds above a flag in bit 0: the
// word 4001 is 2000 ms with the flag set.
static uint64_t sample_time_ms(const void* sample) {
  uint64_t word;
  memcpy(&word, sample, sizeof word);
  return word >> 1;
}

// --- Wiring of the stream objects ---------------------------------------------

static void service_setup(sAlgorithmContext* ctx, uint8_t sensor, uint32_t stride) {
  algo_service_t* s = &ctx->services[sensor];
  memset(s, 0, sizeof *s);
  s->exists = 1;
  s->initialised = 1;
  s->configured = 1;
  s->sensor = sensor;
  s->stride = stride;
}

static void sampler_setup(sAlgorithmContext* ctx, uint8_t number, uint8_t kind, uint8_t sensor,
                          uint8_t output_hz, uint32_t accepted, uint32_t stride) {
  algo_sampler_t* p = &ctx->samplers[number];
  memset(p, 0, sizeof *p);
  p->exists = 1;
  p->initialised = 1;
  p->kind = kind;
  p->number = number;
  p->sensor = sensor;
  p->output_hz = output_hz;
  p->accepted = accepted;
  p->stride = stride;
  // One output every 50 ms, or 20 Hz; only the SAMPLER_DSD branch uses it.
  p->period_ms = 50;
}

// The last argument is the size of one sample in bytes and must match the sample type of the
// stream, because samples are stepped through as raw bytes. Sensors not named here are answered
// with ALGO_ENODEV.
void services_init(sAlgorithmContext* ctx) {
  service_setup(ctx, ACCELEROMETER, 16);
  service_setup(ctx, ALTIMETER, 16);
  service_setup(ctx, PHOTOCURRENT, 32);
  service_setup(ctx, IMU_ACCELEROMETER, 16);
  service_setup(ctx, IMU_GYROMETER, 16);
  service_setup(ctx, IMU_QUATERNION, 16);
  service_setup(ctx, THERMOMETER_WRIST, 16);
  service_setup(ctx, EDA_IMPEDANCE, 16);
}

void samplers_init(sAlgorithmContext* ctx) {
  const uint32_t imu = BIT(HZ_25) | BIT(HZ_50) | BIT(HZ_100) | BIT(HZ_200) | BIT(HZ_400);
  // Samplers of one sensor can be registered together only if their masks share a rate. The three
  // accelerometer masks have 100 and 200 Hz in common.
  sampler_setup(ctx, 0, SAMPLER_DSD, ACCELEROMETER, HZ_20, BIT(HZ_20) | BIT(HZ_100) | BIT(HZ_200),
                16);
  sampler_setup(ctx, 1, SAMPLER_NVD, ACCELEROMETER, HZ_100, BIT(HZ_100) | BIT(HZ_200) | BIT(HZ_400),
                16);
  sampler_setup(ctx, 2, SAMPLER_PTB, ACCELEROMETER, HZ_100, BIT(HZ_100) | BIT(HZ_200), 16);
  sampler_setup(ctx, 3, SAMPLER_PTB, PHOTOCURRENT, HZ_25, BIT(HZ_25), 32);
  sampler_setup(ctx, 4, SAMPLER_NVD, PHOTOCURRENT, HZ_25,
                BIT(HZ_25) | BIT(HZ_100) | BIT(HZ_200) | BIT(HZ_400), 32);
  sampler_setup(ctx, 5, SAMPLER_POLLED, ALTIMETER, HZ_ONCE, BIT(HZ_ONCE), 16);
  sampler_setup(ctx, 9, SAMPLER_NVD, IMU_ACCELEROMETER, HZ_25, imu, 16);
  sampler_setup(ctx, 10, SAMPLER_NVD, IMU_GYROMETER, HZ_25, imu, 16);
  sampler_setup(ctx, 11, SAMPLER_NVD, IMU_QUATERNION, HZ_25, imu, 16);
  sampler_setup(ctx, 13, SAMPLER_POLLED, THERMOMETER_WRIST, HZ_ONCE, BIT(HZ_ONCE), 16);
  sampler_setup(ctx, 15, SAMPLER_PTB, EDA_IMPEDANCE, HZ_25, BIT(HZ_25), 16);
}

static void service_refresh(sAlgorithmContext* ctx, algo_service_t* s);
static void sampler_publish_setting(sAlgorithmContext* ctx, algo_sampler_t* p,
                                    const algo_measurement_setting_t* setting);

// sampler_is_ready tests this flag, so no client can register, deregister or select channels
// before this has run.
void samplers_start(sAlgorithmContext* ctx) {
  for (uint32_t i = 0; i < ALGO_NUM_SAMPLERS; ++i) {
    if (ctx->samplers[i].exists) ctx->samplers[i].started = 1;
  }
}

void services_start(sAlgorithmContext* ctx) {
  for (uint32_t i = 0; i < NUM_SENSORS; ++i) {
    algo_service_t* s = &ctx->services[i];
    if (!s->exists) continue;
    s->started = 1;
    // With nothing published, the next tick announces the current request again, even if it had
    // been announced before.
    s->published_hz = HZ_0;
    s->published_ch = 0;
    // A photocurrent stream switched on before the start locks its
    // settings history now.
    if (i == PHOTOCURRENT && s->num_samplers > 0 && !ctx->photo_settings.locked) {
      // Locking asserts on a queue that is already locked, hence the test above.
      settings_queue_lock(&ctx->photo_settings);
    }
    service_refresh(ctx, s);
  }
}

// A number out of range asserts, while a gap in the numbering gives NULL, which the callers in
// turn assert on.
static algo_sampler_t* get_sampler(sAlgorithmContext* ctx, uint32_t number) {
  ALGO_ASSERT(number < ALGO_NUM_SAMPLERS);
  algo_sampler_t* p = &ctx->samplers[number];
  return p->exists ? p : NULL;
}

static int sampler_is_ready(const algo_sampler_t* p) {
  return p->exists && p->initialised && p->started;
}

static uint32_t sampler_requested_channels(const algo_sampler_t* p) {
  uint32_t mask = 0;
  for (int i = 0; i < ALGO_CLIENTS_PER_SAMPLER; ++i) {
    if (p->used[i]) mask |= p->channels[i];
  }
  return mask;
}

// --- Services -----------------------------------------------------------------

static void service_refresh(sAlgorithmContext* ctx, algo_service_t* s) {
  // With nobody left the request drops to HZ_0, and the next tick announces that as a rate change.
  if (s->num_samplers == 0) {
    s->requested_hz = HZ_0;
    s->requested_ch = 0;
    return;
  }
  // Starts with all bits set so that the first mask passes unchanged. With all three accelerometer
  // samplers, {20, 100, 200} and {100, 200, 400} and {100, 200} leave {100, 200}, and the service
  // asks for 100 Hz; sampler 0 alone would give 20 Hz. Channels are OR-ed instead, since each
  // client needs its own.
  uint32_t accepted = 0xFFFFFFFFu, channels = 0;
  for (int i = 0; i < ALGO_SAMPLERS_PER_SERVICE; ++i) {
    if (!s->slot_used[i]) continue;
    const algo_sampler_t* p = &ctx->samplers[s->samplers[i]];
    accepted &= p->accepted;
    channels |= sampler_requested_channels(p);
  }
  // Finds the lowest set bit, which is the slowest rate that all registered samplers accept.
  uint32_t lsb = 0;
  while (lsb < 32 && (accepted & BIT(lsb)) == 0) ++lsb;
  ALGO_ASSERT(lsb <= NUM_FREQUENCIES);
  uint8_t request_hz = (uint8_t)lsb;
  ALGO_ASSERT(request_hz != HZ_0);
  s->requested_hz = request_hz;
  s->requested_ch = channels;
}

static void service_activate(sAlgorithmContext* ctx, algo_service_t* s) {
  // A stream switched on waits for a fresh measurement setting.
  s->have_setting = 0;
  // Locking also empties the settings history, so samples are dropped until a new setting arrives.
  // If the service has not started yet, services_start locks the queue instead.
  if (s->sensor == PHOTOCURRENT && s->started) settings_queue_lock(&ctx->photo_settings);
  if (s->sensor == ACCELEROMETER) {
    // Without this, the time the stream was off would be counted into the next measured sample
    // period.
    s->have_ref = 0;
    s->ref_ms = 0;
    s->since_ref = 0;
  }
}

int service_register_sampler(sAlgorithmContext* ctx, uint32_t sensor, uint32_t sampler) {
  ALGO_ASSERT(sensor < NUM_SENSORS);
  algo_service_t* s = &ctx->services[sensor];
  if (!s->exists) return ALGO_ENODEV;
  if (!s->initialised) return ALGO_EBUSY;
  algo_sampler_t* p = get_sampler(ctx, sampler);
  ALGO_ASSERT_TEXT(p != ((void*)0), "sampler != ((void*)0)");
  for (int i = 0; i < ALGO_SAMPLERS_PER_SERVICE; ++i) {
    // Registering twice is harmless: the sampler keeps its one slot and the count does not rise.
    if (s->slot_used[i] && s->samplers[i] == sampler) return ALGO_OK;
  }
  int polled;
  // A mask with nothing but HZ_ONCE is polled and one without it is streamed. An empty or mixed
  // mask is refused.
  if (p->accepted == BIT(HZ_ONCE)) {
    polled = 1;
  } else if (p->accepted != 0 && (p->accepted & BIT(HZ_ONCE)) == 0) {
    polled = 0;
  } else {
    return ALGO_ENOTSUP;
  }
  // The first sampler fixes the mode of the service. A polled and a streamed mask share no bit, so
  // together they would leave no rate to request.
  if (s->num_samplers > 0 && s->polled != polled) return ALGO_ENOTSUP;
  int slot = -1;
  for (int i = 0; i < ALGO_SAMPLERS_PER_SERVICE; ++i) {
    if (!s->slot_used[i]) {
      slot = i;
      break;
    }
  }
  if (slot < 0) return ALGO_ENOMEM;
  s->slot_used[slot] = 1;
  s->samplers[slot] = (uint8_t)sampler;
  // Activation clears have_setting before the copy further down. The first sampler therefore never
  // inherits a setting from an earlier session, while later ones get the setting in force.
  if (++s->num_samplers == 1) {
    s->polled = (uint8_t)polled;
    s->poll_outstanding = 0;
    service_activate(ctx, s);
  }
  service_refresh(ctx, s);
  if (s->have_setting) {
    p->setting = s->setting;
    p->have_setting = 1;
  }
  return ALGO_OK;
}

int service_deregister_sampler(sAlgorithmContext* ctx, uint32_t sensor, uint32_t sampler) {
  ALGO_ASSERT(sensor < NUM_SENSORS);
  algo_service_t* s = &ctx->services[sensor];
  if (!s->exists) return ALGO_ENODEV;
  if (!s->initialised) return ALGO_EBUSY;
  for (int i = 0; i < ALGO_SAMPLERS_PER_SERVICE; ++i) {
    if (s->slot_used[i] && s->samplers[i] == sampler) {
      s->slot_used[i] = 0;
      --s->num_samplers;
      // The lock is tested because a sampler can leave before the service was started, when the
      // queue was never locked, and unlocking an unlocked queue asserts.
      if (s->num_samplers == 0 && sensor == PHOTOCURRENT && ctx->photo_settings.locked) {
        settings_queue_unlock(&ctx->photo_settings);
      }
      service_refresh(ctx, s);
      return ALGO_OK;
    }
  }
  return ALGO_EINVAL;
}

static void service_tick(sAlgorithmContext* ctx, algo_service_t* s) {
  ++s->ticks;
  if (!s->initialised || !s->started) return;
  uint32_t ch_event = channel_change_event(s->sensor);
  // While the flow is suspended the channels read as 0 and no event is sent. After it resumes, a
  // non-zero request differs from 0 and is announced again.
  if (ctx->sensor_flow_suspended) {
    s->published_ch = 0;
  } else if (ch_event != ALGO_NUM_EVENTS && s->requested_ch != s->published_ch) {
    s->published_ch = s->requested_ch;
    publish_event(ctx, ch_event, NULL, 0);
  }
  if (s->requested_hz != s->published_hz) {
    // Stored before the event goes out, so a callback that asks for the requested rate already
    // reads the new one.
    s->published_hz = s->requested_hz;
    publish_event(ctx, eSensor_to_eAlgorithmEventFrequencyChange(s->sensor), NULL, 0);
  }
}

void services_tick(sAlgorithmContext* ctx, uint32_t period_ms) {
  // A period of 1000 ms counts as ten ticks, any other as one. The repeats only advance the
  // counters unless a request changes in between.
  uint32_t steps = period_ms == 1000 ? 10 : 1;
  for (uint32_t n = 0; n < steps; ++n) {
    for (uint32_t i = 0; i < NUM_SENSORS; ++i) {
      if (ctx->services[i].exists) service_tick(ctx, &ctx->services[i]);
    }
  }
}

static int service_poll(sAlgorithmContext* ctx, algo_service_t* s, uint32_t sampler) {
  if (!s->started) return ALGO_EBUSY;
  if (!s->polled) return ALGO_ENOTSUP;
  // A poll already under way answers this one too, so no second event is sent.
  if (s->poll_outstanding) return ALGO_OK;
  int registered = 0;
  for (int i = 0; i < ALGO_SAMPLERS_PER_SERVICE; ++i) {
    if (s->slot_used[i] && s->samplers[i] == sampler) registered = 1;
  }
  if (!registered) return ALGO_EACCES;
  s->poll_outstanding = 1;
  s->published_hz = HZ_ONCE;
  const uint32_t evt = eSensor_to_eAlgorithmEventFrequencyChange(s->sensor);
  ALGO_ASSERT_TEXT(evt < ALGO_NUM_EVENTS, "evt != EVENT_INVALID");
  // Sent for every new poll, even though published_hz may already be HZ_ONCE; service_tick would
  // see no change there and stay silent.
  publish_event(ctx, evt, NULL, 0);
  return ALGO_OK;
}

// --- Samplers -----------------------------------------------------------------

static void sampler_send(sAlgorithmContext* ctx, algo_sampler_t* p, const uint8_t* samples,
                         uint32_t count) {
  for (int i = 0; i < ALGO_CLIENTS_PER_SAMPLER; ++i) {
    if (p->used[i] && p->clients[i]->process_samples != NULL) {
      p->clients[i]->process_samples(ctx, p->clients[i], samples, count, p->sensor);
    }
  }
}

static void sampler_send_event(sAlgorithmContext* ctx, algo_sampler_t* p, uint32_t event) {
  for (int i = 0; i < ALGO_CLIENTS_PER_SAMPLER; ++i) {
    if (p->used[i] && p->clients[i]->process_event != NULL) {
      p->clients[i]->process_event(ctx, p->clients[i], event);
    }
  }
}

// Delivers a flagged violation once to each client that has a handler. The flag is cleared before
// the handlers run, so a handler that leads back here does not trigger it again.
void prv_handle_time_violation(sAlgorithmContext* ctx, uint32_t sampler) {
  algo_sampler_t* p = get_sampler(ctx, sampler);
  ALGO_ASSERT_TEXT(p != ((void*)0), "smp != ((void*)0)");
  if (p->time_violation != 1) return;
  p->time_violation = 0;
  p->pending = NULL;
  for (int i = 0; i < ALGO_CLIENTS_PER_SAMPLER; ++i) {
    if (p->used[i] && p->clients[i]->process_time_violation != NULL) {
      p->clients[i]->process_time_violation(ctx, p->clients[i], 0, 0);
    }
  }
}

static int sampler_process_samples(sAlgorithmContext* ctx, algo_sampler_t* p, const uint8_t* samps,
                                   uint32_t num_samps, uint8_t nominal_hz) {
  ALGO_ASSERT(samps != ((void*)0));
  ALGO_ASSERT(num_samps > 0);
  ALGO_ASSERT(nominal_hz != HZ_0);
  // Holds because a sampler is registered with its service only while it has clients.
  ALGO_ASSERT_TEXT(p->num_clients > 0, "self->state.num_clients > 0");
  if (!p->started) return ALGO_EBUSY;
  // A violation flagged since the last batch reaches the clients before
  // the samples that follow it.
  prv_handle_time_violation(ctx, p->number);
  // The range is tested first because shifting by 32 or more is undefined. A rate outside the mask
  // refuses the batch, but a pending violation has been delivered by then.
  if (nominal_hz >= 32 || (p->accepted & BIT(nominal_hz)) == 0) return ALGO_EINVAL;
  switch (p->kind) {
    case SAMPLER_POLLED:
      p->poll_outstanding = 0;
      sampler_send(ctx, p, samps, num_samps);
      break;
    case SAMPLER_PTB:
      sampler_send(ctx, p, samps, num_samps);
      break;
    case SAMPLER_NVD: {
      // A new input rate recomputes the decimation, for example 200 Hz to 25 Hz gives a ratio of
      // 8. phase goes to 0 so that the first sample at the new rate is passed on. Clients get the
      // reset first and then the setting again, so the setting is not lost with the state they
      // drop.
      if (nominal_hz != p->input_hz) {
        ALGO_ASSERT(p->output_hz != HZ_0);
        ALGO_ASSERT(p->output_hz <= nominal_hz);
        p->input_hz = nominal_hz;
        p->ratio = nominal_hz == p->output_hz
                       ? 1u
                       : (uint32_t)(eSamplingFrequency_to_float(nominal_hz) /
                                        eSamplingFrequency_to_float(p->output_hz) +
                                    0.5f);
        p->phase = 0;
        sampler_send_event(ctx, p, SAMPLER_EVENT_RESET);
        if (p->have_setting) sampler_publish_setting(ctx, p, &p->setting);
      }
      for (uint32_t n = 0; n < num_samps; ++n) {
        // Passes on one sample in every ratio. phase carries over between batches: with a ratio of
        // 4, a batch of six sends samples 0 and 4 and leaves phase at 2, so the next batch sends
        // its sample 2, the ninth overall.
        if (p->phase % p->ratio == 0) {
          sampler_send(ctx, p, samps + n * p->stride, 1);
          p->phase = 0;
        }
        ++p->phase;
      }
      break;
    }
    case SAMPLER_DSD: {
      // The period measured by accel_rate_monitor is used if there is one, so output times follow
      // the sensor's real clock; 0 means none, and the nominal period takes over.
      uint64_t period_us = ctx->services[ACCELEROMETER].period_us;
      if (period_us == 0) period_us = prv_get_nominal_sampling_period_us(nominal_hz);
      uint64_t last = sample_time_ms(samps + (num_samps - 1) * p->stride);
      uint64_t half = (period_us / 2 + 500) / 1000;
      // The batch is taken to reach from half a period before its first sample to half a period
      // after its last. Ten samples at 100 Hz ending at 2090 ms give half 5 and span 95, so start
      // is 1995 and end is 2095.
      uint64_t span = (period_us * (num_samps - 1) + period_us / 2 + 500) / 1000;
      // Clamped because the subtraction is unsigned and would wrap for a time close to 0.
      uint64_t start = last >= span ? last - span : 0;
      uint64_t end = last + half;
      // The output time lies before this batch or too far beyond its start, as on the very first
      // batch or after a gap. The grid restarts from this batch and its first sample goes out at
      // once.
      if (p->next_out_ms < start || p->next_out_ms > start + p->period_ms + half + 1) {
        p->next_out_ms = start + p->period_ms;
        sampler_send(ctx, p, samps, 1);
      }
      while (p->next_out_ms <= end) {
        uint64_t index = (uint8_t)((p->next_out_ms - start) * 1000u / period_us);
        // An output time at the very end points past the last sample. In the batch above, with the
        // next output at 2045, the index is 50 x 1000 / 10000 = 5; the one at 2095 gives 10 and is
        // brought back to 9.
        if (index > num_samps - 1) index = num_samps - 1;
        sampler_send(ctx, p, samps + index * p->stride, 1);
        p->next_out_ms += p->period_ms;
      }
      break;
    }
    default:
      ALGO_ASSERT(0 && "sampler kind");
  }
  return ALGO_OK;
}

int sampler_register_client(sAlgorithmContext* ctx, uint32_t sampler, algo_client_t* client) {
  algo_sampler_t* p = get_sampler(ctx, sampler);
  ALGO_ASSERT_TEXT(p != ((void*)0), "smp != ((void*)0)");
  if (!sampler_is_ready(p)) return ALGO_EBUSY;
  for (int i = 0; i < ALGO_CLIENTS_PER_SAMPLER; ++i) {
    if (p->used[i] && p->clients[i] == client) return ALGO_OK;
  }
  int slot = -1;
  for (int i = 0; i < ALGO_CLIENTS_PER_SAMPLER; ++i) {
    if (!p->used[i]) {
      slot = i;
      break;
    }
  }
  if (slot < 0) return ALGO_ENOMEM;
  // The slot is filled before the service is told, because service_refresh reads the channel masks
  // of the used slots. Channels start at 0, so a client has to select them after registering.
  p->used[slot] = 1;
  p->clients[slot] = client;
  p->channels[slot] = 0;
  if (++p->num_clients == 1) {
    int ret = service_register_sampler(ctx, p->sensor, sampler);
    if (ret != ALGO_OK) {
      // The service refused the sampler, so the slot is given back and the client is not
      // registered.
      p->used[slot] = 0;
      p->num_clients = 0;
      return ret;
    }
    p->poll_outstanding = 0;
  } else {
    service_refresh(ctx, &ctx->services[p->sensor]);
  }
  // A client that joins a running stream gets the setting in force at once; otherwise it would
  // have none until the next change.
  if (p->have_setting && client->process_measurement_setting != NULL) {
    int ret = client->process_measurement_setting(ctx, client, &p->setting, p->sensor);
    ALGO_ASSERT(0 == ret);
  }
  return ALGO_OK;
}

int sampler_deregister_client(sAlgorithmContext* ctx, uint32_t sampler, algo_client_t* client) {
  algo_sampler_t* p = get_sampler(ctx, sampler);
  ALGO_ASSERT_TEXT(p != ((void*)0), "smp != ((void*)0)");
  if (!sampler_is_ready(p)) return ALGO_EBUSY;
  for (int i = 0; i < ALGO_CLIENTS_PER_SAMPLER; ++i) {
    if (p->used[i] && p->clients[i] == client) {
      p->used[i] = 0;
      if (--p->num_clients == 0) {
        // The setting belongs to the stream that ends here. A later first client must not be
        // handed it.
        p->have_setting = 0;
        return service_deregister_sampler(ctx, p->sensor, sampler);
      }
      service_refresh(ctx, &ctx->services[p->sensor]);
      return ALGO_OK;
    }
  }
  return ALGO_EINVAL;
}

int sampler_select_channels(sAlgorithmContext* ctx, uint32_t sampler, algo_client_t* client,
                            uint32_t mask) {
  algo_sampler_t* p = get_sampler(ctx, sampler);
  ALGO_ASSERT_TEXT(p != ((void*)0), "smp != ((void*)0)");
  if (!sampler_is_ready(p)) return ALGO_EBUSY;
  for (int i = 0; i < ALGO_CLIENTS_PER_SAMPLER; ++i) {
    if (p->used[i] && p->clients[i] == client) {
      // Replaces the client's earlier mask instead of adding to it. The request of the service is
      // the OR over all clients, so a channel stays on while another client still wants it.
      p->channels[i] = mask;
      service_refresh(ctx, &ctx->services[p->sensor]);
      return ALGO_OK;
    }
  }
  return ALGO_EINVAL;
}

int sampler_poll(sAlgorithmContext* ctx, uint32_t sampler, algo_client_t* client) {
  algo_sampler_t* p = get_sampler(ctx, sampler);
  ALGO_ASSERT_TEXT(p != ((void*)0), "smp != ((void*)0)");
  if (!p->started) return ALGO_EBUSY;
  if (p->kind != SAMPLER_POLLED) return ALGO_ENOTSUP;
  // One result goes to every client of the sampler, so a second poll before it arrives succeeds
  // without asking again.
  if (p->poll_outstanding) return ALGO_OK;
  int registered = 0;
  for (int i = 0; i < ALGO_CLIENTS_PER_SAMPLER; ++i) {
    if (p->used[i] && p->clients[i] == client) registered = 1;
  }
  if (!registered) return ALGO_EACCES;
  int ret = service_poll(ctx, &ctx->services[p->sensor], sampler);
  if (ret == ALGO_OK) p->poll_outstanding = 1;
  return ret;
}

// --- Sample intake ------------------------------------------------------------

static int service_process_samples(sAlgorithmContext* ctx, algo_service_t* s, const uint8_t* samps,
                                   uint32_t count, uint8_t hz) {
  if (!s->initialised || !s->started) return ALGO_EBUSY;
  // Any batch that arrives counts as the answer to an outstanding poll, which lets the next poll
  // send its event.
  s->poll_outstanding = 0;
  for (int i = 0; i < ALGO_SAMPLERS_PER_SERVICE; ++i) {
    if (s->slot_used[i])
      sampler_process_samples(ctx, &ctx->samplers[s->samplers[i]], samps, count, hz);
  }
  return ALGO_OK;
}

// Rate monitor: measures the stream's real sample period between batch ends
// at least 5 s apart.
static void accel_rate_monitor(sAlgorithmContext* ctx, algo_service_t* s,
                               const algo_accel_sample_t* samps, uint32_t count, uint8_t hz) {
  // A period measured at the old rate says nothing about the new one, so the measurement restarts
  // and the nominal period is used meanwhile. Rates without a nominal period get 0.
  if (hz != s->stream_hz) {
    s->have_ref = 0;
    s->since_ref = 0;
    s->stream_hz = hz;
    s->period_us = (hz == HZ_20 || hz == HZ_100 || hz == HZ_200 || hz == HZ_400)
                       ? prv_get_nominal_sampling_period_us(hz)
                       : 0;
  }
  int32_t flagged = -1;
  // Only samples with the flag bit are used as time marks. Searching from the end finds the latest
  // one, which gives the longest interval.
  for (int32_t i = (int32_t)count - 1; i >= 0; --i) {
    if (samps[i].word & 1u) {
      flagged = i;
      break;
    }
  }
  // Samples behind the mark belong to the next interval. They are added at the end, after
  // since_ref may have been set back to 0.
  uint32_t after = flagged < 0 ? count : count - (uint32_t)flagged - 1;
  if (flagged < 0) {
    s->since_ref += count;
    return;
  }
  uint64_t t = samps[flagged].word >> 1;
  if (!s->have_ref) {
    s->have_ref = 1;
    s->ref_ms = t;
    s->since_ref = 0;
  } else if (t < s->ref_ms) {
    priv_console_log(ctx, kLogSampling, 1, "[Accel]",
                     "batch end %llu ms before the rate reference %llu ms: restarting",
                     (unsigned long long)t, (unsigned long long)s->ref_ms);
    s->ref_ms = t;
    s->since_ref = 0;
  } else {
    s->since_ref += (uint32_t)flagged + 1;
    if (t - s->ref_ms >= 5000 && s->since_ref > 0) {
      // Elapsed time over samples taken: 5000 ms over 500 samples gives 10000 us. The 5 s minimum
      // keeps the millisecond resolution of the marks from distorting the result.
      s->period_us = (uint32_t)((t - s->ref_ms) * 1000u / s->since_ref);
      if (hz == HZ_20 || hz == HZ_100 || hz == HZ_200 || hz == HZ_400) {
        uint32_t nominal = prv_get_nominal_sampling_period_us(hz);
        // Only logs. The measured period stays in use even when it is off; with a nominal 10000
        // us, values from 9000 to 11000 cause no message.
        if (s->period_us > nominal + nominal / 10 || s->period_us < nominal - nominal / 10) {
          priv_console_log(ctx, kLogSampling, 2, "[Accel]",
                           "measured sample period %u us, nominal %u us", (unsigned)s->period_us,
                           (unsigned)nominal);
        }
      }
      s->since_ref = 0;
      s->ref_ms = t;
    }
  }
  s->since_ref += after;
}

enum { kMaxBatch = 32 };

int algo_process_accel_data_unsafe(sAlgorithmContext* ctx, const algo_accel_sample_t* samples,
                                   uint32_t num_samps, uint8_t frequency) {
  if (!ctx->initialised) return ALGO_EACCES;
  ALGO_ASSERT(samples != ((void*)0));
  ALGO_ASSERT(num_samps > 0);
  update_time(ctx);
  algo_service_t* s = &ctx->services[ACCELEROMETER];
  if (!s->started) return ALGO_EBUSY;
  // Runs once on the caller's whole batch, before it is cut into pieces, so that its count and its
  // last time mark cover all samples.
  accel_rate_monitor(ctx, s, samples, num_samps, frequency);
  // Smoothing works on a copy: the caller's batch is left as it was.
  algo_accel_sample_t buf[kMaxBatch];
  uint32_t done = 0;
  while (done < num_samps) {
    // Batches larger than the buffer on the stack go through in pieces of up to 32; 70 samples are
    // sent as 32, 32 and 6.
    uint32_t n = num_samps - done < kMaxBatch ? num_samps - done : kMaxBatch;
    for (uint32_t i = 0; i < n; ++i) {
      buf[i] = samples[done + i];
      // The three axes are walked from x on as one array, so they must stay next to each other in
      // the sample type.
      int16_t* v = &buf[i].x;
      for (int a = 0; a < 3; ++a) {
        // prev holds the smoothed value, not the raw one, so earlier samples fade out gradually:
        // after 100, two samples of 200 become 150 and 175. It carries over between batches, and
        // the very first sample passes unchanged.
        if (s->primed) v[a] = (int16_t)(((int32_t)v[a] + s->prev[a]) / 2);
        s->prev[a] = v[a];
      }
      s->primed = 1;
    }
    int ret = service_process_samples(ctx, s, (const uint8_t*)buf, n, frequency);
    if (ret != ALGO_OK) return ret;
    done += n;
  }
  return ALGO_OK;
}

static int process_plain(sAlgorithmContext* ctx, uint8_t sensor, const void* samples,
                         uint32_t num_samps, uint8_t frequency);

int algo_process_altim_data_unsafe(sAlgorithmContext* ctx, const void* samples, uint32_t num_samps,
                                   uint8_t frequency) {
  return process_plain(ctx, ALTIMETER, samples, num_samps, frequency);
}

// Intake shared by the streams that need neither smoothing nor a settings history. Null or empty
// input asserts, a sensor without a service gives ALGO_ENODEV, and one not yet started gives
// ALGO_EBUSY.
static int process_plain(sAlgorithmContext* ctx, uint8_t sensor, const void* samples,
                         uint32_t num_samps, uint8_t frequency) {
  if (!ctx->initialised) return ALGO_EACCES;
  ALGO_ASSERT(samples != ((void*)0));
  ALGO_ASSERT(num_samps > 0);
  update_time(ctx);
  if (sensor >= NUM_SENSORS || !ctx->services[sensor].exists) return ALGO_ENODEV;
  return service_process_samples(ctx, &ctx->services[sensor], (const uint8_t*)samples, num_samps,
                                 frequency);
}

int algo_process_imu_accel_data_unsafe(sAlgorithmContext* ctx, const void* samples,
                                       uint32_t num_samps, uint8_t frequency) {
  return process_plain(ctx, IMU_ACCELEROMETER, samples, num_samps, frequency);
}
int algo_process_imu_gyro_data_unsafe(sAlgorithmContext* ctx, const void* samples,
                                      uint32_t num_samps, uint8_t frequency) {
  return process_plain(ctx, IMU_GYROMETER, samples, num_samps, frequency);
}
int algo_process_imu_quaternion_data_unsafe(sAlgorithmContext* ctx, const void* samples,
                                            uint32_t num_samps, uint8_t frequency) {
  return process_plain(ctx, IMU_QUATERNION, samples, num_samps, frequency);
}

int algo_process_temperature_unsafe(sAlgorithmContext* ctx, const void* samples, uint32_t num_samps,
                                    uint8_t frequency, uint8_t sensor) {
  // The value is used directly as the index of the service, so the two thermistor constants have
  // to match the sensor numbers.
  ALGO_ASSERT(sensor == THERM_INTERNAL || sensor == THERM_WRIST);
  return process_plain(ctx, sensor, samples, num_samps, frequency);
}
int algo_process_eda_impedance_unsafe(sAlgorithmContext* ctx, const void* samples,
                                      uint32_t num_samps, uint8_t frequency) {
  return process_plain(ctx, EDA_IMPEDANCE, samples, num_samps, frequency);
}

// Gives the rate last announced, not the one currently wanted: after a registration it changes
// with the next tick, or with a poll. An unknown sensor asserts.
int algo_get_input_frequency_request_hz(sAlgorithmContext* ctx, uint32_t input, uint8_t* hz) {
  ALGO_ASSERT(input < NUM_SENSORS);
  algo_service_t* svc = ctx->services[input].exists ? &ctx->services[input] : NULL;
  ALGO_ASSERT(svc != ((void*)0));
  *hz = svc->published_hz;
  return ALGO_OK;
}

// Ticks are counted before the started test in service_tick, so the number also grows while the
// service is idle. Unlike the getters around it, an unknown sensor gives 0 here.
uint32_t algo_get_service_tick_count(const sAlgorithmContext* ctx, uint32_t input) {
  if (input >= NUM_SENSORS || !ctx->services[input].exists) return 0;
  return ctx->services[input].ticks;
}

int algo_is_input_channel_requested(sAlgorithmContext* ctx, uint32_t input, uint32_t channel) {
  ALGO_ASSERT(input < NUM_SENSORS);
  algo_service_t* svc = ctx->services[input].exists ? &ctx->services[input] : NULL;
  ALGO_ASSERT(svc != ((void*)0));
  // The range test keeps the shift defined. service_tick copies channels only for the photocurrent
  // stream, so for other sensors the answer is 0.
  return channel < 32 && ((svc->published_ch >> channel) & 1u);
}

// Gives a channel mask: 31 is channels 0 to 4 and 3 is channels 0 and 1. Oximetry is tested first
// because its set includes the smaller one.
uint32_t hr_preprocessor_channel_requirement(uint64_t registered) {
  const int hr = (registered & ALGO_ID_BIT(ALGO_ID_HEART_RATE)) != 0;
  const int hrv = (registered & ALGO_ID_BIT(ALGO_ID_HRV)) != 0;
  const int spo2 = (registered & ALGO_ID_BIT(ALGO_ID_OXIMETRY)) != 0;
  if (spo2) return 31;
  if (hr || hrv) return 3;
  return 0;
}

// --- Photocurrent ---------------------------------------------------------------

// Settings history of the optical front end: the settings in force, oldest
// first, so that each sample is read with the setting it was taken under.
void settings_queue_reset(settings_queue_t* q) {
  // Leaves started and locked as they are, so the lock and unlock functions can set their flag and
  // then empty the history.
  q->read = 0;
  q->write = 0;
  q->last_setting_ms = 0;
  q->last_sample_ms = 0;
  q->have_settings = 0;
  q->have_samples = 0;
}

void settings_queue_start(settings_queue_t* q) {
  settings_queue_reset(q);
  q->started = 1;
  q->locked = 0;
}

void settings_queue_lock(settings_queue_t* q) {
  ALGO_ASSERT_TEXT(!q->locked, "!self->state.is_locked");
  q->locked = 1;
  settings_queue_reset(q);
}

void settings_queue_unlock(settings_queue_t* q) {
  ALGO_ASSERT_TEXT(q->locked, "self->state.is_locked");
  q->locked = 0;
  settings_queue_reset(q);
}

int settings_queue_process_setting(settings_queue_t* q, const algo_measurement_setting_t* setting) {
  ALGO_ASSERT_TEXT(q->started && q->locked, "self->state.was_started && self->state.is_locked");
  const uint64_t t = setting->time_ms;
  // Equal indices mean either empty or full; have_settings tells the two apart.
  const int full = q->have_settings && q->read == q->write;
  // A setting with the same time as the last sample is accepted, because a setting applies only to
  // samples taken after it. Settings themselves must have strictly rising times.
  if ((q->have_samples && t < q->last_sample_ms) || (q->have_settings && t <= q->last_setting_ms) ||
      full) {
    // The history no longer holds together: start again from this setting.
    q->ring[0] = *setting;
    q->read = 0;
    q->write = 1;
    q->last_setting_ms = t;
    q->have_settings = 1;
    q->have_samples = 0;
    // The error reports the lost history; the new setting itself has been kept and applies to
    // later samples.
    return ALGO_EINVAL;
  }
  q->ring[q->write] = *setting;
  q->write = (uint8_t)((q->write + 1) % ALGO_SETTINGS_RING);
  q->last_setting_ms = t;
  q->have_settings = 1;
  return ALGO_OK;
}

int settings_queue_process_sample_timestamp(settings_queue_t* q, uint64_t t, int* changed) {
  ALGO_ASSERT_TEXT(q->started && q->locked, "self->state.was_started && self->state.is_locked");
  ALGO_ASSERT_TEXT(q->have_settings, "self->state.have_received_settings");
  *changed = 0;
  // Sample times must rise strictly. Clearing have_samples makes the next good sample count as the
  // first, which reports a change and so publishes the setting again.
  if (q->have_samples && t <= q->last_sample_ms) {
    q->have_samples = 0;
    return ALGO_EINVAL;
  }
  q->last_sample_ms = t;
  const int first = !q->have_samples;
  q->have_samples = 1;
  // The sample is not later than the oldest setting held, so the setting it was taken under is
  // unknown.
  if (q->ring[q->read].time_ms >= t) {
    q->have_samples = 0;
    return ALGO_EINVAL;
  }
  *changed = first;
  // Moves on to the newest setting that is older than the sample. With settings at 1000 and 2000,
  // samples at 1990 and 2000 still use the first, and one at 2010 moves to the second. Settings
  // passed over this way free their place in the ring.
  for (;;) {
    const uint8_t next = (uint8_t)((q->read + 1) % ALGO_SETTINGS_RING);
    if (next == q->write || q->ring[next].time_ms >= t) break;
    q->read = next;
    *changed = 1;
  }
  return ALGO_OK;
}

// The setting is kept as well as sent, so that sampler_register_client can give it to clients that
// join later.
static void sampler_publish_setting(sAlgorithmContext* ctx, algo_sampler_t* p,
                                    const algo_measurement_setting_t* setting) {
  ALGO_ASSERT_TEXT(p->started, "self->state.has_started");
  p->setting = *setting;
  p->have_setting = 1;
  for (int c = 0; c < ALGO_CLIENTS_PER_SAMPLER; ++c) {
    if (p->used[c] && p->clients[c]->process_measurement_setting != NULL) {
      p->clients[c]->process_measurement_setting(ctx, p->clients[c], setting, p->sensor);
    }
  }
}

static void sampler_reset(sAlgorithmContext* ctx, algo_sampler_t* p) {
  p->have_setting = 0;
  sampler_send_event(ctx, p, SAMPLER_EVENT_RESET);
}

// A setting enters the history; it reaches the samplers with the first
// sample taken under it. While no consumer has the stream on, the queue is
// not running and the setting is refused (-16).
int algo_process_optical_settings_unsafe(sAlgorithmContext* ctx,
                                         const algo_measurement_setting_t* setting) {
  if (!ctx->initialised) return ALGO_EACCES;
  ALGO_ASSERT(setting != ((void*)0));
  update_time(ctx);
  algo_service_t* s = &ctx->services[PHOTOCURRENT];
  // Tested before the queue is touched, because the queue asserts when it is not locked.
  if (!s->started || s->num_samplers == 0) return ALGO_EBUSY;
  return settings_queue_process_setting(&ctx->photo_settings, setting);
}

static void photocurrent_send_run(sAlgorithmContext* ctx, algo_service_t* s, const uint8_t* run,
                                  uint32_t n, uint8_t hz) {
  if (n == 0) return;
  for (int i = 0; i < ALGO_SAMPLERS_PER_SERVICE; ++i) {
    if (s->slot_used[i]) sampler_process_samples(ctx, &ctx->samplers[s->samplers[i]], run, n, hz);
  }
}

static int photocurrent_process_samples(sAlgorithmContext* ctx, algo_service_t* s,
                                        const uint8_t* samps, uint32_t count, uint8_t hz) {
  settings_queue_t* q = &ctx->photo_settings;
  if (!s->initialised || !s->started) return ALGO_EBUSY;
  s->poll_outstanding = 0;
  // No setting yet (or the stream is off): the batch is dropped.
  if (!q->locked || !q->have_settings) return ALGO_OK;
  // Samples taken under the same setting are collected into a run and sent together; the run
  // always starts at run and holds n samples.
  const uint8_t* run = samps;
  uint32_t n = 0;
  for (uint32_t i = 0; i < count; ++i) {
    const uint8_t* sample = samps + i * s->stride;
    int changed = 0;
    if (settings_queue_process_sample_timestamp(q, sample_time_ms(sample), &changed) != ALGO_OK) {
      // The samples before the bad one are still good and go out first, under the old setting. The
      // bad sample itself is skipped, and the next run starts behind it.
      photocurrent_send_run(ctx, s, run, n, hz);
      if (s->have_setting) {
        // Out of order: forget the setting and make every consumer restart.
        s->have_setting = 0;
        for (int k = 0; k < ALGO_SAMPLERS_PER_SERVICE; ++k) {
          if (s->slot_used[k]) sampler_reset(ctx, &ctx->samplers[s->samplers[k]]);
        }
      }
      run = sample + s->stride;
      n = 0;
      continue;
    }
    if (changed) {
      // The order matters: the finished run goes out before the new setting is published, so
      // clients never read old samples with the new setting. The current sample then opens the
      // next run.
      photocurrent_send_run(ctx, s, run, n, hz);
      s->have_setting = 1;
      s->setting = q->ring[q->read];
      for (int k = 0; k < ALGO_SAMPLERS_PER_SERVICE; ++k) {
        if (s->slot_used[k])
          sampler_publish_setting(ctx, &ctx->samplers[s->samplers[k]], &s->setting);
      }
      run = sample;
      n = 0;
    }
    ++n;
  }
  // Sends what is left, since a run ends with its batch even when the setting stays in force.
  photocurrent_send_run(ctx, s, run, n, hz);
  return ALGO_OK;
}

int algo_process_photocurrent_data_unsafe(sAlgorithmContext* ctx, const algo_ppg_sample_t* samples,
                                          uint32_t num_samps, uint8_t frequency) {
  if (!ctx->initialised) return ALGO_EACCES;
  ALGO_ASSERT(samples != ((void*)0));
  ALGO_ASSERT(num_samps > 0);
  update_time(ctx);
  return photocurrent_process_samples(ctx, &ctx->services[PHOTOCURRENT], (const uint8_t*)samples,
                                      num_samps, frequency);
}
