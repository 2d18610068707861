// Keeps subscribers for three wellness events and publishes one-byte values to them on request; a
// subscribe or unsubscribe event covers all three at once, whatever its data holds.
#define PW_LOG_MODULE_NAME "WellnessDouble"

#include "wellness_double/wellness_double_app.h"

#include "pw_log/log.h"

namespace chre {
namespace {

constexpr uint16_t kEventSubscribe = 0x8100;
constexpr uint16_t kEventUnsubscribe = 0x8101;

}  // namespace

WellnessDoubleApp::WellnessDoubleApp()
    : StaticNanoapp("TarvixAlgolibApp", kAppId, /*version=*/1, /*permissions=*/0) {}

bool WellnessDoubleApp::DoStart() { return true; }

void WellnessDoubleApp::DoHandleEvent(uint32_t sender, uint16_t type, const void*) {
  // Events of other types are ignored without a log line.
  if (type != kEventSubscribe && type != kEventUnsubscribe) return;
  for (uint16_t event : {kEventSleepCoefficient, kEventRestingHeartRate, kEventSleepState}) {
    if (type == kEventSubscribe) {
      subscriptions_.AddSubscriber(sender, event);
    } else {
      subscriptions_.RemoveSubscriber(sender, event);
    }
  }
  PW_LOG_INFO("%s from instance %u", type == kEventSubscribe ? "Subscription" : "Unsubscription",
              static_cast<unsigned>(sender));
}

bool WellnessDoubleApp::Publish(uint16_t event_type, uint8_t value) {
  return subscriptions_.PublishEvent(event_type, &value, sizeof(value));
}

bool WellnessDoubleApp::HasSubscribers() const {
  // Asking about one event is enough, since DoHandleEvent adds and removes a sender for all three
  // together.
  return subscriptions_.HasAnySubscribers(kEventSleepCoefficient);
}

}  // namespace chre
