#pragma once

// The records of the wear sensors and their typed clients: the low-latency
// off-body decision (1.0 worn, 0.0 not worn) and the on-desk state (0.0 on
// a desk, 1.0 off the desk, -1.0 unknown). A consumer takes the last sample
// of a batch.

#include <cstdint>

#include "vek/sensors/client_base.h"
#include "vek/sensors/sensor_names.h"

namespace vek::sensors::obd {

inline constexpr const auto& kLowLatencyObdSensorName = names::kLowLatencyOffBody;
inline constexpr char kOnDeskSensorName[] = "On desk";

struct LowLatencyObdSample {
  uint64_t timestamp;
  float value;
};

struct OnDeskSample {
  uint64_t timestamp;
  float value;
};

class LowLatencyOffBodyDetectClient : public ClientBase<DefaultClientTraits<LowLatencyObdSample>> {
 public:
  explicit LowLatencyOffBodyDetectClient(SampleCallback callback, uint32_t priority = 0)
      : ClientBase(kLowLatencyObdSensorName, std::move(callback), priority) {}
};

class OnDeskClient : public ClientBase<DefaultClientTraits<OnDeskSample>> {
 public:
  explicit OnDeskClient(SampleCallback callback, uint32_t priority = 0)
      : ClientBase(kOnDeskSensorName, std::move(callback), priority) {}
};

// The last record of a batch; false for an empty batch.
template <typename Iterator, typename Sample>
bool LastSample(Iterator* it, Sample& out) {
  bool any = false;
  while (const Sample* s = it->GetNext()) {
    out = *s;
    any = true;
  }
  return any;
}

}  // namespace vek::sensors::obd
