#pragma once

// The typed clients of the barometer's sensors: "Pressure Sensor" (hPa)
// and "Pressure Temperature Sensor" (degrees Celsius), both delivering
// BarometerSample records.

#include "vek/sensors/barometer/types.h"
#include "vek/sensors/client_base.h"
#include "vek/sensors/sensor_names.h"

namespace vek::sensors::barometer {

inline constexpr const auto& kPressureSensorName = names::kPressure;
inline constexpr const auto& kPressureTempSensorName = names::kPressureTemperature;

class PressureClient : public ClientBase<DefaultClientTraits<BarometerSample>> {
 public:
  explicit PressureClient(SampleCallback callback)
      : ClientBase(kPressureSensorName, std::move(callback), 0) {}
};

class BarometerTempClient : public TempClientBase<BarometerSample> {
 public:
  explicit BarometerTempClient(SampleCallback callback)
      : TempClientBase(kPressureTempSensorName, std::move(callback)) {}
};

}  // namespace vek::sensors::barometer
