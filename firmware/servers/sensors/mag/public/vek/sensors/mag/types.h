#pragma once

// The magnetometer's sample records, its typed clients, the battery
// current source its current compensation reads and the driver's metrics.

#include <cstdint>
#include <utility>

#include "pw_function/function.h"
#include "pw_metric/metric.h"
#include "pw_result/result.h"
#include "pw_status/status.h"
#include "vek/sensors/client_base.h"
#include "vek/sensors/sensor_names.h"

namespace vek::sensors {

// The battery's current as the board's power-management chip reports it.
class CurrentProvider {
 public:
  virtual ~CurrentProvider() = default;
  virtual pw::Result<float> GetInstantBattCurrentMa() = 0;
  virtual pw::Result<float> GetBattGaugeAveragedCurrentMa() = 0;
  virtual pw::Result<float> GetBattGaugeInstantCurrentMa() = 0;
  virtual pw::Status VerifyHardwareConfiguration() = 0;
};

namespace mag {

inline constexpr const auto& kMagSensorName = names::kMagnetometer;
inline constexpr const auto& kMagTempSensorName = names::kMagnetometerTemperature;

// The driver's record: x, y, z in uT and the chip temperature in degrees C.
struct Sample {
  uint64_t time = 0;
  float x = 0;
  float y = 0;
  float z = 0;
  float temperature = 0;
};
static_assert(sizeof(Sample) == 24);

// What clients receive.
struct MagSample {
  uint64_t timestamp;
  float x;
  float y;
  float z;
};
struct TempSample {
  uint64_t timestamp;
  float temperature;
};

class MagClient : public ClientBase<DefaultClientTraits<MagSample>> {
 public:
  explicit MagClient(SampleCallback callback)
      : ClientBase(kMagSensorName, std::move(callback), 0) {}
};

class MagTempClient : public TempClientBase<TempSample> {
 public:
  explicit MagTempClient(SampleCallback callback)
      : TempClientBase(kMagTempSensorName, std::move(callback)) {}
};

// The driver's waits (bus settling, measurement times); tests hand the
// time to the chip model instead.
using SleepHook = pw::Function<void(uint64_t ns)>;
void MagSleepNs(uint64_t ns);
void SetMagSleepHook(SleepHook* hook);

// A metric's value by name (0 when absent), for tests and the shell.
uint32_t MetricValue(const pw::metric::Group& group, const char* name);
float MetricFloat(const pw::metric::Group& group, const char* name);

}  // namespace mag
}  // namespace vek::sensors
