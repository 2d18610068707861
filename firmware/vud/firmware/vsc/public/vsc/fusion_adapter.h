#pragma once

// The fusion algorithm's side of the six fusion sensors: their publishers
// (run by the VSC controller's module list), instance creation with the
// filter's mode and parameters, configuration of the physical sensors they
// need, and the routing of their samples into the orientation filter, whose
// outputs each sensor publishes.

#include <cstdint>

#include "calibration/fusion/fusion_sensor.h"
#include "vsc/vsc.h"

extern "C" {
void gameRotationVectorInit(void);
void geoMagneticRotationVectorInit(void);
void gravityInit(void);
void linearAccelInit(void);
void orientationInit(void);
void rotationVectorInit(void);
}

namespace vsc::fusion {

struct FusionInstance {
  uint32_t type;
  bool useGyro;
  bool useMag;
  uint32_t mode;
  float params[4];
  float attitude[4];
  float gyroBias[3];
  float secondState[4];
  float scale;
  uint32_t initCount;
  int64_t intervalNs;
  int64_t latencyNs;
  uint8_t magAccuracy;
  // What the filter was fed.
  uint32_t accelReadings;
  uint32_t gyroReadings;
  uint32_t magReadings;
  uint32_t published;
  FusionSensorInstance filter;
};

// Null (after a log) for types other than the six fusion outputs.
FusionInstance* newInstance(uint32_t vscType);
void initFusion(FusionInstance* instance, uint32_t mode);
bool configure(FusionInstance* instance, int64_t intervalNs, int64_t latencyNs);
bool disable(FusionInstance* instance);
void onSensorEvent(FusionInstance* instance, uint32_t vscType, const void* batch);
void onSensorBiasEvent(FusionInstance* instance, uint32_t vscType,
                       const chreSensorThreeAxisData* bias);
// "fusion_imu_period" from "/vsc"; 0 when it cannot be read.
uint32_t getFusionImuPeriodNs();

inline constexpr int64_t kDefaultMinGyroIntervalNs = 5'000'000;
inline constexpr int64_t kMaxGyroIntervalNs = 20'000'000;
inline constexpr int64_t kMagIntervalNs = 20'000'000;

}  // namespace vsc::fusion
