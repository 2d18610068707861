#ifndef WELLNESS_SAMPLING_H_
#define WELLNESS_SAMPLING_H_

// Sampling framework of the wellness library: a service per sensor stream
// takes the batches the API is handed, samplers convert each stream to the
// rate a consumer needs, clients receive the converted samples. A service
// asks the host for the lowest input rate that all its samplers accept.
//
// Every sample starts with a 64-bit word: bit 0 marks the last sample of a
// host batch, bits 1-63 hold the time in ms on the library's monotonic clock.

#include <stddef.h>
#include <stdint.h>

#include "wellness/algo.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef enum {
  HZ_0 = 0,
  HZ_ONCE = 1,
  HZ_1 = 2,
  HZ_8 = 3,
  HZ_10 = 4,
  HZ_12 = 5,
  HZ_16 = 6,
  HZ_20 = 7,
  HZ_25 = 8,
  HZ_50 = 9,
  HZ_62_5 = 10,
  HZ_100 = 11,
  HZ_200 = 12,
  HZ_400 = 13,
  NUM_FREQUENCIES = 14,
} eSamplingFrequency;

typedef enum {
  ACCELEROMETER = 0,
  ALTIMETER = 1,
  PHOTOCURRENT = 2,
  IMU_ACCELEROMETER = 3,
  IMU_GYROMETER = 4,
  IMU_QUATERNION = 5,
  THERMOMETER_WRIST = 9,
  EDA = 10,
  EDA_IMPEDANCE = 11,
  NUM_SENSORS = 13,
} eSensor;

enum { ALGO_NUM_SAMPLERS = 16, ALGO_SAMPLERS_PER_SERVICE = 4, ALGO_CLIENTS_PER_SAMPLER = 3 };
enum { SAMPLER_EVENT_RESET = 0 };

// An accelerometer sample (16 bytes).
typedef struct {
  uint64_t word;
  int16_t x, y, z;
  uint16_t spare;
} algo_accel_sample_t;

#define ALGO_SAMPLE_WORD(time_ms, last) (((uint64_t)(time_ms) << 1) | ((last) ? 1u : 0u))

float eSamplingFrequency_to_float(uint8_t hz);
uint32_t eSensor_to_eAlgorithmEventFrequencyChange(uint8_t sensor);

typedef struct algo_client algo_client_t;
struct algo_client {
  int (*process_samples)(sAlgorithmContext* ctx, algo_client_t* client, const void* samples,
                         uint32_t count, uint8_t data_type);
  void (*process_event)(sAlgorithmContext* ctx, algo_client_t* client, uint32_t event);
  void* user;
  // A new measurement setting (56 bytes) of the sensor `data_type`.
  int (*process_measurement_setting)(sAlgorithmContext* ctx, algo_client_t* client,
                                     const void* setting, uint8_t data_type);
  // The sampler's time line broke; called with (0, 0).
  void (*process_time_violation)(sAlgorithmContext* ctx, algo_client_t* client, uint32_t a,
                                 uint32_t b);
};

// Sampler and service operations; numbers are those of the wiring.
int sampler_register_client(sAlgorithmContext* ctx, uint32_t sampler, algo_client_t* client);
int sampler_deregister_client(sAlgorithmContext* ctx, uint32_t sampler, algo_client_t* client);
int sampler_select_channels(sAlgorithmContext* ctx, uint32_t sampler, algo_client_t* client,
                            uint32_t mask);
int sampler_poll(sAlgorithmContext* ctx, uint32_t sampler, algo_client_t* client);
// When the sampler's violation flag is set: clears it, drops the held
// samples and calls each registered client's violation operation.
void prv_handle_time_violation(sAlgorithmContext* ctx, uint32_t sampler);
// Registers sampler number `sampler` with the service of `sensor` directly
// (what a sampler's first client does).
int service_register_sampler(sAlgorithmContext* ctx, uint32_t sensor, uint32_t sampler);
int service_deregister_sampler(sAlgorithmContext* ctx, uint32_t sensor, uint32_t sampler);

// Sensor input of the API; frequency is an eSamplingFrequency.
int algo_process_accel_data_unsafe(sAlgorithmContext* ctx, const algo_accel_sample_t* samples,
                                   uint32_t num_samps, uint8_t frequency);
int algo_process_altim_data_unsafe(sAlgorithmContext* ctx, const void* samples, uint32_t num_samps,
                                   uint8_t frequency);
// IMU streams (accelerometer, gyrometer, quaternion) in 16-byte samples.
int algo_process_imu_accel_data_unsafe(sAlgorithmContext* ctx, const void* samples,
                                       uint32_t num_samps, uint8_t frequency);
int algo_process_imu_gyro_data_unsafe(sAlgorithmContext* ctx, const void* samples,
                                      uint32_t num_samps, uint8_t frequency);
int algo_process_imu_quaternion_data_unsafe(sAlgorithmContext* ctx, const void* samples,
                                            uint32_t num_samps, uint8_t frequency);
// Thermistor batches: `sensor` is THERM_INTERNAL (no service on this
// device: -19) or THERM_WRIST; any other value is a programming error.
enum { THERM_INTERNAL = 8, THERM_WRIST = THERMOMETER_WRIST };
int algo_process_temperature_unsafe(sAlgorithmContext* ctx, const void* samples, uint32_t num_samps,
                                    uint8_t frequency, uint8_t sensor);
// EDA impedance in 16-byte samples: the word, then two float components.
int algo_process_eda_impedance_unsafe(sAlgorithmContext* ctx, const void* samples,
                                      uint32_t num_samps, uint8_t frequency);
int algo_get_input_frequency_request_hz(sAlgorithmContext* ctx, uint32_t input, uint8_t* hz);
int algo_is_input_channel_requested(sAlgorithmContext* ctx, uint32_t input, uint32_t channel);
// Tick operations the input's service has run (0 for an input without one).
uint32_t algo_get_service_tick_count(const sAlgorithmContext* ctx, uint32_t input);

// Channel requirement of the heart-rate pre-processor for a registered
// algorithm mask: 31 with SpO2 (22), 3 with heart rate (11) or HRV (12).
uint32_t hr_preprocessor_channel_requirement(uint64_t registered);

#ifdef __cplusplus
}
#endif

#endif  // WELLNESS_SAMPLING_H_
