#pragma once

// What every user of the IMU shares: the sample records (the published one
// is in samples.h, with the clients), the sampling configuration handed to
// the chip, the FIFO's sensor types, the driver's counters and the sleep the
// driver's waits go through.

#include <cstdint>

#include "pw_function/function.h"
#include "pw_metric/metric.h"
#include "vek/sensors/imu/samples.h"

namespace vek::sensors::imu {

// One sample as the chip gives it (temperature in x).
struct RawSample {
  int16_t x;
  int16_t y;
  int16_t z;
};

enum PowerMode : uint8_t {
  kPowerModeHighPerformance = 0,
  kPowerModeHighAccuracyOdr = 1,
  kPowerModeLowPower = 2,
};

struct SensorConfig {
  uint64_t sampling_period_ns = 0;  // 0 = off
  uint32_t unused[3] = {};
  PowerMode power_mode = kPowerModeHighPerformance;
  // Accelerometer full scale in g for chips that take it with the rate;
  // 0: the chip's widest.
  uint16_t full_scale = 0;
};

enum SensorType : uint8_t { kSensorAccel = 0, kSensorGyro = 1, kSensorTemp = 2 };
enum ExtendedSensorType : uint8_t { kExtendedSensorHighGAccel = 0 };

enum FifoSupportedSensorType : uint8_t {
  kFifoLowGAccel = 0,
  kFifoGyro = 1,
  kFifoHighGAccel = 2,
  kFifoNotSupported = 3,
};
inline constexpr uint8_t kFifoSensorCount = 3;

enum BatchingEvent : uint8_t { kBatchStart = 0, kBatchEnd = 1 };

// The driver's counters ("imu").
pw::metric::Group& ImuMetrics();
uint32_t ImuMetricValue(const char* name);

// A counter of the group, created with it on first use.
#define VEK_IMU_COUNTER(variable, name) \
  static ::pw::metric::TypedMetric<uint32_t> variable(name, 0u, ::vek::sensors::imu::ImuMetrics())

// The driver's waits (reset poll, self test). Tests install a hook in place
// of the real sleep; `hook` must outlive its installation, null restores
// the real sleep.
using SleepHook = pw::Function<void(uint64_t ns)>;
void ImuSleepNs(uint64_t ns);
void SetImuSleepHook(SleepHook* hook);

}  // namespace vek::sensors::imu
