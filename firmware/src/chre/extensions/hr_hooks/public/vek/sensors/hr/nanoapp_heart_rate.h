#pragma once

// What the context hub's extensions use of the heart-rate sensor: injection
// of heart-rate values computed by nanoapps, and the algorithm's gating
// callback. Until the heart-rate sensor is part of this firmware these are
// served by a stand-in that keeps what it is given, for inspection.

#include <cstddef>
#include <cstdint>

namespace vek::sensors::hr {

// Feeds one heart-rate value into the heart-rate sensor's algorithm.
void injectHrData(uint64_t time_ns, int32_t heart_rate, uint8_t accuracy);

class NanoappHeartRateAlgorithmImpl {
 public:
  using GatingCallback = void (*)(bool gate);

  static NanoappHeartRateAlgorithmImpl& GetInstance();
  // The function the algorithm calls with true when it starts gating
  // heart-rate delivery and false when it stops.
  void SetChreGatingHeartRateCallback(GatingCallback callback) { gating_callback_ = callback; }
  GatingCallback gating_callback() const { return gating_callback_; }

 private:
  GatingCallback gating_callback_ = nullptr;
};

// The stand-in's record of the last injected values (oldest dropped first).
struct InjectedHrValue {
  uint64_t time_ns;
  int32_t heart_rate;
  uint8_t accuracy;
};
inline constexpr size_t kInjectedHrCapacity = 16;
size_t InjectedHrCount();
const InjectedHrValue& InjectedHr(size_t index);
void ClearInjectedHr();

}  // namespace vek::sensors::hr
