#pragma once

// What the one-handed gestures sensor's wrapper drives: an algorithm fed
// with accelerometer, gyroscope and (when it asks for them) gravity samples
// that reports gestures through its event callback and, optionally, a
// debug record of each through its debug callback.

#include <cstddef>
#include <cstdint>

#include "pw_function/function.h"
#include "pw_span/span.h"
#include "zandrel/algorithms/one_handed_gestures/one_handed_gestures_event.h"

namespace zandrel::algorithms::one_handed_gestures::algos {

class OneHandedGesturesAlgoBase {
 public:
  using EventCallback = pw::Function<void(OneHandedGesturesEvent)>;
  using DebugCallback = pw::Function<void(pw::span<const std::byte>)>;

  virtual ~OneHandedGesturesAlgoBase() = default;
  virtual void Reset() = 0;
  virtual bool NeedGravitySamples() = 0;
  virtual void ProcessAccelSample(uint64_t timestamp_ns, float x, float y, float z) = 0;
  virtual void ProcessGravitySample(uint64_t timestamp_ns, float x, float y, float z) = 0;
  virtual void ProcessGyroSample(uint64_t timestamp_ns, float x, float y, float z) = 0;
  virtual void SetDebugMode(bool debug) { (void)debug; }
  virtual void SetBypassLowMotion(bool bypass) { (void)bypass; }

  void SetEventCallback(EventCallback callback) { event_callback_ = std::move(callback); }
  void SetDebugCallback(DebugCallback callback) { debug_callback_ = std::move(callback); }

 protected:
  void Deliver(OneHandedGesturesEvent event) {
    if (event_callback_) event_callback_(event);
  }
  bool has_debug_callback() const { return static_cast<bool>(debug_callback_); }
  void DeliverDebug(pw::span<const std::byte> bytes) {
    if (debug_callback_) debug_callback_(bytes);
  }

 private:
  EventCallback event_callback_;
  DebugCallback debug_callback_;
};

}  // namespace zandrel::algorithms::one_handed_gestures::algos
