#pragma once

// The firmware's event publisher as the wellness nanoapp sees it: swim
// laps, continuous-EDA minute records and Sprenn features leave the context
// hub as typed events for the firmware's listeners (the raw-data loggers).
// Publishing is fire-and-forget; a nanoapp without a publisher publishes
// nothing.

#include <cstdint>

#include "vek/mf_services/event_publisher/events.h"

namespace chre::tarvix {

class FirmwareEvents {
 public:
  virtual ~FirmwareEvents() = default;
  // The steady clock now, in its ticks (32768 per second).
  virtual uint64_t NowTicks() = 0;
  virtual void PublishEvent(const vek::mf_services::event_publisher::Event& event) = 0;
};

// Steady-clock ticks of a time in whole seconds.
inline constexpr uint64_t kSteadyTicksPerSecond = 32768;

}  // namespace chre::tarvix
