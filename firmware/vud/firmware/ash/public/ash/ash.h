#pragma once

// The calibration interface of the context hub's calibration algorithms:
// apply a calibration to a sensor, and keep calibration parameters.

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define ASH_CAL_STORAGE_ASH UINT8_C(0)

struct ashCalInfo {
  float bias[3];
  float compMatrix[9];  // row-major 3 x 3
  uint8_t accuracy;
};

// Kept and persisted as 72 opaque bytes.
struct ashCalParams {
  float offset[3];
  float offsetTempCelsius;
  float tempSensitivity[3];
  float tempIntercept[3];
  float scaleFactor[3];
  float crossAxis[3];
  uint8_t offsetSource;
  uint8_t offsetTempCelsiusSource;
  uint8_t tempSensitivitySource;
  uint8_t tempInterceptSource;
  uint8_t scaleFactorSource;
  uint8_t crossAxisSource;
  uint8_t reserved[2];
};

// For sensor index 0 of CHRE sensor types 1, 6 and 8; false on any error.
bool ashSetCalibration(uint8_t sensorType, const struct ashCalInfo* calInfo);
bool ashSaveCalibrationParams(uint8_t sensorType, const struct ashCalParams* calParams);
bool ashLoadCalibrationParams(uint8_t sensorType, uint8_t storage, struct ashCalParams* calParams);

#ifdef __cplusplus
}
#endif
