#pragma once

// A stand-in for the wellness-library nanoapp until it lands: it takes
// subscriptions (0x8100 / 0x8101) to its sleep-coefficient, resting heart
// rate and sleep-state events (0x8500-0x8502) and keeps them, so nanoapps
// that subscribe at start-up run as on the device. It computes nothing; a
// test publishes through Publish().

#include <cstdint>

#include "chre/target_platform/static_nanoapp.h"
#include "nanoapps/common/subscription_manager.h"
#include "vek/shared/nanoapp_ids.h"

namespace chre {

class WellnessDoubleApp : public vek::chre::StaticNanoapp {
 public:
  static constexpr uint64_t kAppId = vek::nanoapp_ids::kWellness;
  static constexpr uint16_t kEventSleepCoefficient = 0x8500;
  static constexpr uint16_t kEventRestingHeartRate = 0x8501;
  static constexpr uint16_t kEventSleepState = 0x8502;

  WellnessDoubleApp();
  bool DoStart() override;
  void DoHandleEvent(uint32_t sender, uint16_t type, const void* data) override;

  // Sends the one-byte value to the subscribers of `event_type` (on the
  // nanoapp's thread).
  bool Publish(uint16_t event_type, uint8_t value);
  bool HasSubscribers() const;

 private:
  chre::common::SubscriptionManager<3> subscriptions_{
      {kEventSleepCoefficient, kEventRestingHeartRate, kEventSleepState}};
};

}  // namespace chre
