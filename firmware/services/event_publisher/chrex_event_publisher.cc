#define PW_LOG_MODULE_NAME "EVPUB"

#include <cstring>

#include "chre/extensions/chrex_publish.h"
#include "pw_log/log.h"
#include "vek/chrono/steady_clock.h"
#include "vek/mf_services/event_publisher/event_publisher.h"
#include "vek/msgframework/service_registry.h"

namespace {

using vek::mf_services::event_publisher::Service;

Service& Publisher() {
  return vek::tasks::ServiceRegistry::GetServiceOrDie<
      Service, vek::tasks::GloballyAvailableServiceId::kEventPublisher>();
}

uint64_t NowTicks() {
  return static_cast<uint64_t>(vek::chrono::SteadyClock::now().time_since_epoch().count());
}

}  // namespace

bool chrexPublishArEvent(const void* event_data, uint16_t event_type) {
  if (event_type != kChrexArLatencyEventType) return false;
  if (event_data == nullptr) {
    PW_LOG_ERROR("Latency event without data dropped");
    return true;
  }
  uint64_t time_ns;
  uint32_t activity;
  std::memcpy(&time_ns, event_data, sizeof(time_ns));
  std::memcpy(&activity, static_cast<const uint8_t*>(event_data) + sizeof(time_ns),
              sizeof(activity));
  // ns x 64 / 1953125 without overflow: split the division.
  const uint64_t ticks = time_ns / 1953125 * 64 + time_ns % 1953125 * 64 / 1953125;
  Publisher().PublishEvent(vek::mf_services::event_publisher::LatencyEvent{ticks, activity});
  return true;
}

bool chrexPublishExerciseTypeEvent(uint8_t exercise_type, uint8_t workout_state) {
  Publisher().PublishEvent(vek::mf_services::event_publisher::ExerciseTypeEvent{
      NowTicks(), exercise_type, workout_state});
  return true;
}
