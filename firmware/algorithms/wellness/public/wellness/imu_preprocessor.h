#ifndef WELLNESS_IMU_PREPROCESSOR_H_
#define WELLNESS_IMU_PREPROCESSOR_H_

// Joins the IMU accelerometer, gyrometer and quaternion streams (25 Hz, 16-
// byte samples) into one sample per instant: the earliest heads of the
// three rings form a triple unless another head lies more than 39 ms later,
// in which case the earliest sample is dropped.

#include <stdint.h>

#include "wellness/sampling.h"

#ifdef __cplusplus
extern "C" {
#endif

enum { IMU_RING = 25, IMU_STREAMS = 3, IMU_MAX_SKEW_MS = 39 };

typedef struct {
  uint64_t time_ms;
  int16_t accel[3];
  int16_t gyro[3];
  int32_t quaternion[4];
} imu_sample_t;

typedef struct {
  algo_accel_sample_t ring[IMU_STREAMS][IMU_RING];
  uint8_t head[IMU_STREAMS], count[IMU_STREAMS];
  void (*sink)(void* user, const imu_sample_t* sample);
  void* user;
  uint32_t dropped;
} imu_preprocessor_t;

void imu_preprocessor_init(imu_preprocessor_t* p, void (*sink)(void*, const imu_sample_t*),
                           void* user);
// stream: 0 accelerometer, 1 gyrometer, 2 quaternion; at most 25 samples.
void imu_preprocessor_push(imu_preprocessor_t* p, uint32_t stream,
                           const algo_accel_sample_t* samples, uint32_t num_samps);

#ifdef __cplusplus
}
#endif

#endif  // WELLNESS_IMU_PREPROCESSOR_H_
