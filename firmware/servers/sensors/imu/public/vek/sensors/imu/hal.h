#pragma once

// The IMU chip's hardware abstraction as the FIFO and the sensors use it.
// Every operation runs on the IMU device worker and returns a vud::VudErr
// (0 on success) unless noted.

#include <cstdint>

#include "vek/sensors/imu/imu_types.h"
#include "vud/vud_err.h"

namespace vek::sensors::imu {

struct FifoConfig {
  // Which sensors go into the FIFO, for chips that take the choice with
  // the watermark (the ST chip batches per sensor and keeps both 0).
  uint8_t accel = 0;
  uint8_t gyro = 0;
  uint16_t watermark = 0;  // FIFO words (frames on chips with frames)
};

class Hal {
 public:
  virtual ~Hal() = default;

  virtual vud::VudErr Init() = 0;
  virtual bool CheckChipId() = 0;
  virtual bool SoftReset() = 0;
  virtual vud::VudErr SetSamplingConfig(SensorType type, const SensorConfig& config) = 0;
  virtual vud::VudErr GetSamplingConfig(SensorType type, SensorConfig& config) = 0;
  // Low-power (true) or low-noise operation of the accelerometer or the
  // gyroscope; chips without the choice answer kErrNotSupported.
  virtual vud::VudErr SetSensorLowPowerMode(SensorType type, bool low_power) {
    (void)type;
    (void)low_power;
    return vud::kErrNotSupported;
  }
  virtual vud::VudErr ReadSample(SensorType type, RawSample& sample) = 0;
  virtual vud::VudErr SyncSensorsSettings() = 0;
  virtual vud::VudErr SelfTest(bool accel, bool gyro) = 0;
  // Bit 1: wake-up, bit 2: sleep state (interrupt id 1 only).
  virtual vud::VudErr ReadInterruptMask(uint8_t interrupt_id, uint8_t& mask) = 0;
  virtual vud::VudErr ConfigureMotionDetection(bool enable) = 0;
  virtual vud::VudErr EnableFifo(const FifoConfig& config) = 0;
  virtual vud::VudErr DisableFifo() = 0;
  // Reads `count` words (all available when 0) into `buffer`, which holds
  // `capacity` words; `read` is what was read.
  virtual vud::VudErr ReadFifo(uint8_t* buffer, uint16_t capacity, uint16_t& read,
                               uint16_t count) = 0;
  virtual vud::VudErr GetAvailableFifoSamples(uint16_t& count) = 0;
  virtual vud::VudErr SetSamplingConfigExtended(ExtendedSensorType type,
                                                const SensorConfig& config) = 0;
  virtual vud::VudErr GetSamplingConfigExtended(ExtendedSensorType type, SensorConfig& config) = 0;
  virtual vud::VudErr ReadSampleExtended(ExtendedSensorType type, RawSample& sample) = 0;
  // Whether a high-accuracy rate is in force for the whole chip.
  virtual bool high_accuracy() const = 0;
};

}  // namespace vek::sensors::imu
