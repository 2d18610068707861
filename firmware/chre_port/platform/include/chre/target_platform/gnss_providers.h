#pragma once

// The location service's GNSS sources as the context hub's GNSS platform
// sees them: one provider of position fixes, one of raw measurements.
//
// A provider calls its handlers on its own thread. An event handed to the
// data handler stays valid until the receiver gives it back through the
// provider's Release (the provider's own reference is the event's storage;
// the receiver's reference ends with Release).

#include <chrono>
#include <cstdint>

#include "chre/gnss.h"
#include "pw_function/function.h"

namespace vek::gnss {

enum class Subscription : uint8_t { kOff = 0, kOn = 1 };

// Subscription intervals: signed 64-bit counts of 1/32,768 s.
using Ticks = std::chrono::duration<int64_t, std::ratio<1, 32768>>;

// A measurement event and its measurements, as the allocator supplied them.
struct ChreGnssDataEventWrapper {
  chreGnssDataEvent* event = nullptr;
  chreGnssMeasurement* measurements = nullptr;
};

template <typename Event>
class Provider {
 public:
  using SubscriptionHandler = pw::Function<void(Subscription)>;
  using DataHandler = pw::Function<void(Event)>;

  virtual ~Provider() = default;
  // Empty handlers detach the receiver.
  virtual void SetHandlers(SubscriptionHandler&& subscription, DataHandler&& data) = 0;
  // The subscription changes when the provider says so through the
  // subscription handler.
  virtual void DoUpdateSubscription(Subscription subscription, Ticks interval) = 0;
  // Returns an event the data handler gave out.
  virtual void Release(Event event) = 0;
};

using LocationProvider = Provider<chreGnssLocationEvent*>;
using MeasurementProvider = Provider<ChreGnssDataEventWrapper>;

}  // namespace vek::gnss
