#pragma once

// The typed client of "Ambient Light Sensor": published samples with their
// accuracy, and the display updates it sends to the sensor (request 1001).

#include <cstdint>

#include "vek/sensors/als/client_types.h"
#include "vek/sensors/client_base.h"
#include "vek/sensors/display_info.h"

namespace vek::sensors::als {

// The client's record: the sample's time, its 15 values and the accuracy.
struct ClientSample {
  uint64_t time;
  float values[kAlsValueCount];
  uint8_t accuracy;
};

// The display information request (status, brightness, refresh rate).
using DisplayInfoReq = vek::sensors::DisplayInfoReq;

class AlsClient
    : public ClientBase<
          DefaultClientTraits<ClientSample, SampleEventsWithAccuracyIteratorImpl<ClientSample>>> {
 public:
  explicit AlsClient(SampleCallback callback, uint32_t priority = 0)
      : ClientBase(kAlsSensorName, std::move(callback), priority) {}

  vud::VudErr SendDisplayInfoMsg(uint8_t status, uint8_t brightness, uint8_t refresh_rate);
};

}  // namespace vek::sensors::als
