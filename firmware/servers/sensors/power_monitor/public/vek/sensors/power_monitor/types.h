#pragma once

// The power monitors' records and typed clients: a reading of one quad
// monitor (four channels' energies since the previous reading) and the
// clients of the monitors and of "Battery Monitor".

#include <array>
#include <cstdint>

#include "vek/sensors/client_base.h"
#include "vek/sensors/sensor_names.h"
#include "vud/vud_sample_event.h"

namespace vek::sensors::power_monitor {

inline constexpr char kQuadMonitor1Name[] = "Quad DC Power Monitor 1";
inline constexpr char kQuadMonitor2Name[] = "Quad DC Power Monitor 2";
inline constexpr const auto& kBatteryMonitorName = names::kBatteryMonitor;

// The device's reading: channels 1 to 4 (mJ).
struct ODPMSample {
  std::array<float, 4> channels;
};

// What clients of a power sensor receive: channels 1 to 4 (uJ). A plain
// record (the typed client copies it from the sample event).
struct ODPMVudSample {
  uint64_t timestamp;
  float channels[4];
};

class ODPMClient : public ClientBase<DefaultClientTraits<ODPMVudSample>> {
 public:
  ODPMClient(SampleCallback callback, const char* sensor_name)
      : ClientBase(sensor_name, std::move(callback), 0) {}
};

// The framework's own sample events of "Battery Monitor".
class BatteryMonitorClient : public ClientBase<DefaultClientTraits<vud::VudSampleEventNew>> {
 public:
  explicit BatteryMonitorClient(SampleCallback callback)
      : ClientBase(kBatteryMonitorName, std::move(callback), 0) {}
};

}  // namespace vek::sensors::power_monitor
