#ifndef WELLNESS_CLIENTS_H_
#define WELLNESS_CLIENTS_H_

// Sensor clients: the last stage of the sampling framework. A client is
// switched on by the first algorithm that registers with it (it then
// registers with its samplers) and off by the last that leaves; it hands
// each sample to the algorithms registered with it.

#include <stdint.h>

#include "wellness/imu_preprocessor.h"
#include "wellness/sampling.h"

#ifdef __cplusplus
extern "C" {
#endif

enum {
  CLIENT_ACCEL_20HZ = 0,
  CLIENT_ACCEL_100HZ = 1,
  CLIENT_HR_PREPROCESSOR = 2,
  CLIENT_ALTIM_1HZ_POLLED = 4,
  CLIENT_IMU_PREPROCESSOR = 5,
  CLIENT_PPG_GENERIC = 7,
  CLIENT_THERM_WRIST_60S_POLLED = 9,
  CLIENT_EDA = 10,
  CLIENT_EDA_IMPEDANCE = 11,
  ALGO_NUM_CLIENTS = 12,
  ALGO_PPG_CHANNELS = 5,
};

// Optical front end's drive settings for the photocurrent channels (56 bytes).
typedef struct {
  uint64_t time_ms;
  struct {
    uint32_t drive;
    uint16_t gain, range;
  } channel[ALGO_PPG_CHANNELS];
  uint8_t enabled[ALGO_PPG_CHANNELS];
  uint8_t spare[3];
} algo_measurement_setting_t;

// A photocurrent sample (32 bytes): five currents, green and its ambient,
// two further LEDs and their ambient.
typedef struct {
  uint64_t word;
  int32_t p[ALGO_PPG_CHANNELS];
  uint32_t spare;
} algo_ppg_sample_t;

// A thermometer sample (16 bytes): temperature in 0.01 degC.
typedef struct {
  uint64_t word;
  int32_t value;
  uint32_t spare;
} algo_therm_sample_t;
// An EDA impedance sample (16 bytes): real and imaginary parts (ohm).
typedef struct {
  uint64_t word;
  float re, im;
} algo_eda_impedance_sample_t;

// What the continuous-EDA algorithm was last handed: the wrist temperature
// in 0.1 degC and the skin conductance (1e6 / |Z|), with their times.
typedef struct {
  uint64_t temperature_ms;
  int32_t temperature;
  uint32_t temperatures;
  uint64_t conductance_ms;
  float conductance;
  uint32_t conductances;
} eda_input_t;

// The kinds of samples a client hands to the algorithms registered with it.
typedef enum {
  WELLNESS_FEED_ACCEL_20HZ,         // one wellness_accel_20hz_record_t (20 Hz client)
  WELLNESS_FEED_ACCEL_100HZ,        // one algo_accel_sample_t (100 Hz client)
  WELLNESS_FEED_ALTIMETER,          // a batch of algo_accel_sample_t, pressure after the word
  WELLNESS_FEED_IMU,                // one imu_sample_t: the three IMU streams joined
  WELLNESS_FEED_HR_WINDOW,          // one hrm_window_t the synchroniser completed
  WELLNESS_FEED_WRIST_TEMPERATURE,  // a batch of algo_therm_sample_t
  WELLNESS_FEED_EDA_IMPEDANCE,      // a batch of algo_eda_impedance_sample_t
  WELLNESS_NUM_FEEDS,
} wellness_feed_kind_t;

// A 20 Hz accelerometer sample as its algorithms take it: the sample, its
// axes clamped to -24000..24000 and those divided by 234 (truncating).
typedef struct {
  const algo_accel_sample_t* sample;
  int32_t clamped[3];
  int8_t scaled[3];
} wellness_accel_20hz_record_t;

typedef void (*wellness_feed_t)(sAlgorithmContext* ctx, const void* samples, uint32_t count);

// A client's bit in a consumer's set of clients.
#define WELLNESS_CLIENT_BIT(number) ((uint16_t)(1u << (number)))

// One consumer of the clients' samples: its algorithm id, the clients it may
// join (their WELLNESS_CLIENT_BITs: the only algorithms a client takes are
// the consumers that name it), what runs when it joins (1) or leaves (0) a
// client (after its bit changed; may be null), and what takes each kind of
// sample (null: that kind is not for it). A client hands a sample to every
// consumer registered with it that takes its kind, in the order of the table
// given to clients_create.
typedef struct {
  algo_id_t id;
  uint16_t clients;
  void (*activation)(sAlgorithmContext* ctx, uint32_t client, int joined);
  wellness_feed_t feed[WELLNESS_NUM_FEEDS];
} wellness_consumer_t;

typedef struct wellness_client wellness_client_t;
struct wellness_client {
  algo_client_t base;  // first: samplers see the base
  uint8_t exists, number, started;
  uint64_t registered, allowed;
  int (*activate)(sAlgorithmContext* ctx, wellness_client_t* c);
  int (*deactivate)(sAlgorithmContext* ctx, wellness_client_t* c);
  uint32_t samples_seen;  // samples handed to this client's algorithms
};

// Heart-rate pre-processor's own state: the held setting, per-channel
// change flags for the next PPG batch and the photocurrent channels asked.
typedef struct {
  algo_measurement_setting_t setting;
  uint8_t changed[ALGO_PPG_CHANNELS];
  uint8_t have_received_setting;
  uint32_t required_channels;
  uint32_t ppg_batches, accel_batches, resets;
  uint8_t last_changed[ALGO_PPG_CHANNELS];  // flags that went with the last PPG batch
} hr_preprocessor_state_t;

// The heart-rate pre-processor's windows: hands every window that the
// synchroniser completed to the registered consumers, then releases it.
void hrm_process_sync_windows(sAlgorithmContext* ctx);

// Registers algorithm `id` with client `number`: -134 if the client does not
// serve it, 0 if already registered; the first algorithm activates it.
int generic_client_register_algorithm(sAlgorithmContext* ctx, uint32_t number, uint32_t id);
int generic_client_deregister_algorithm(sAlgorithmContext* ctx, uint32_t number, uint32_t id);
wellness_client_t* algo_get_client(sAlgorithmContext* ctx, uint32_t number);
const hr_preprocessor_state_t* algo_get_hr_preprocessor(sAlgorithmContext* ctx);

// Settings history of the photocurrent service (50 settings).
enum { ALGO_SETTINGS_RING = 50 };
typedef struct {
  algo_measurement_setting_t ring[ALGO_SETTINGS_RING];
  uint8_t read, write;
  uint64_t last_setting_ms, last_sample_ms;
  uint8_t have_settings, have_samples;
  uint8_t started, locked;
} settings_queue_t;
// Reset empties the history; start lets it run (the photocurrent service
// starts it); lock (fatal when already locked) empties it for a stream
// switched on, unlock (fatal when not locked) empties it again. Settings and
// samples are taken only while started and locked (fatal otherwise), and a
// sample only after a setting (fatal otherwise).
void settings_queue_reset(settings_queue_t* q);
void settings_queue_start(settings_queue_t* q);
void settings_queue_lock(settings_queue_t* q);
void settings_queue_unlock(settings_queue_t* q);
// 0, or -22 when the setting breaks the history (older than the last sample,
// not newer than the last setting, ring full): it then holds only this one.
int settings_queue_process_setting(settings_queue_t* q, const algo_measurement_setting_t* setting);
// 0 with *changed when a newer setting applies from this sample on; -22 for
// a sample not later than the previous one or than the active setting.
int settings_queue_process_sample_timestamp(settings_queue_t* q, uint64_t t, int* changed);

// A new measurement setting of the optical front end: it reaches the
// photocurrent samplers with the first sample taken under it. -16 while
// nothing consumes the photocurrent stream.
int algo_process_optical_settings_unsafe(sAlgorithmContext* ctx,
                                         const algo_measurement_setting_t* setting);
int algo_process_photocurrent_data_unsafe(sAlgorithmContext* ctx, const algo_ppg_sample_t* samples,
                                          uint32_t num_samps, uint8_t frequency);

// Per-channel change flags: a channel that was off takes its new enabled
// byte; one that was on is changed if now off or any drive value differs.
void hr_preprocessor_changed_channels(const algo_measurement_setting_t* old_setting,
                                      const algo_measurement_setting_t* new_setting,
                                      uint8_t changed[ALGO_PPG_CHANNELS]);

#ifdef __cplusplus
}
#endif

#endif  // WELLNESS_CLIENTS_H_
