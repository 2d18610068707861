/*
 * Gives subscribers a client type per sensor, each fixing the sensor name and forwarding the
 * callback to ClientBase. Ambient and skin have their own classes, while the heat-flow metric is
 * reached by passing its name to FusedTemperatureClient.
 */
#pragma once

// Typed clients of the fused temperature sensors: each batch as the
// framework's sample events (time, one value, accuracy).

#include <cstdint>

#include "vek/sensors/client_base.h"
#include "vud/vud_sample_event.h"

namespace vek::sensors::fused_temp {

// The sensors register under these same constants, so a changed name moves both sides together.
inline constexpr char kFusedAmbientTemperatureName[] = "Fused ambient temperature";
inline constexpr char kFusedSkinTemperatureName[] = "Fused skin temperature";
inline constexpr char kHeatFlowMetricName[] = "Heat flow metric";

class FusedTemperatureClient : public ClientBase<DefaultClientTraits<vud::VudSampleEventNew>> {
 public:
  FusedTemperatureClient(const char* sensor_name, SampleCallback callback, uint32_t priority = 0)
      : ClientBase(sensor_name, std::move(callback), priority) {}
};

class FusedAmbientTemperatureClient : public FusedTemperatureClient {
 public:
  explicit FusedAmbientTemperatureClient(SampleCallback callback)
      : FusedTemperatureClient(kFusedAmbientTemperatureName, std::move(callback)) {}
};

class FusedSkinTemperatureClient : public FusedTemperatureClient {
 public:
  explicit FusedSkinTemperatureClient(SampleCallback callback)
      : FusedTemperatureClient(kFusedSkinTemperatureName, std::move(callback)) {}
};

}  // namespace vek::sensors::fused_temp
