#pragma once

// One rotation-vector style sensor on the fusion filter: which inputs it
// uses, the time steps between samples, and the output derived from the
// attitude after each accelerometer sample.

#include <cstdint>

#include "calibration/fusion/fusion.h"

// Input and output identifiers: 0x10000 plus the platform sensor type.
inline constexpr uint32_t kFusionInputAccel = 0x10001;
inline constexpr uint32_t kFusionInputMag = 0x10002;
inline constexpr uint32_t kFusionInputGyro = 0x10004;
inline constexpr uint32_t kFusionOrientation = 0x10003;
inline constexpr uint32_t kFusionGravity = 0x10009;
inline constexpr uint32_t kFusionLinearAccel = 0x1000A;
inline constexpr uint32_t kFusionRotationVector = 0x1000B;
inline constexpr uint32_t kFusionGameRotationVector = 0x1000F;
inline constexpr uint32_t kFusionGeomagneticRotationVector = 0x10014;

struct FusionSensorInstance {
  Fusion fusion;
  uint64_t last_acc_time;
  uint64_t last_gyro_time;
  uint64_t last_mag_time;
  uint64_t last_publish_time;
  uint64_t publish_interval;
  uint32_t sensor_id;
  bool use_gyro;
  bool use_mag;
};

struct FusionSensorOutput {
  uint64_t time;
  // Three axes (gravity, linear acceleration, orientation in degrees:
  // azimuth, pitch, roll), or a quaternion (x, y, z, w) followed, for the
  // rotation vectors with a magnetometer, by the heading accuracy (rad).
  float values[5];
  uint32_t value_count;
};

// False for an identifier that is none of the six outputs.
bool fusionSensorInit(FusionSensorInstance* instance, uint32_t sensor_id);
// Feeds one input sample. True, with `out` filled, when the sensor has an
// output to publish: after an accelerometer sample, once the filter has an
// estimate and the publication interval has passed. `mag_accuracy` is the
// magnetometer calibration's accuracy (1..4, 0 unknown).
bool fusionSensorOnSample(FusionSensorInstance* instance, uint32_t input_id, uint64_t time, float x,
                          float y, float z, uint8_t mag_accuracy, FusionSensorOutput* out);
// The heading accuracy (rad) of a magnetometer calibration accuracy.
float fusionHeadingAccuracy(uint8_t mag_accuracy);
