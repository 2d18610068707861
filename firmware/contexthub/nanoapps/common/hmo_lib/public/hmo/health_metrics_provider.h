#pragma once

// The health metrics library's end inside one nanoapp. The nanoapp's manager
// derives from it, registers one consumer per canonical type it reports and
// hands it every CHRE event; the provider decodes the health service's
// messages, drives the consumers and calls the manager's hooks (base hooks do
// nothing). A malformed message is logged and dropped, never answered.
//
// The host endpoint is taken only from the health service's own endpoint
// (0x9026): a SetHostId from any other client is logged and ignored, so no
// other client can redirect the metrics. CHRE event loop thread only.

#include <cstdint>

#include "hmo/health_metrics_consumer.h"
#include "hmo/protocol.h"
#include "pw_bytes/span.h"
#include "pw_containers/vector.h"
#include "pw_status/status.h"
#include "pw_string/string.h"

namespace hmo {

struct Profile {
  float height_cm;
  float weight_kg;
  uint32_t age;
  int32_t sex;
};

struct HeartRateAlertConfiguration {
  int32_t alert_type;
  uint32_t alert_param_1;
  uint32_t alert_param_2;
};

class HealthMetricsProvider {
 public:
  static constexpr size_t kMaxConsumers = 8;
  using Name = pw::InlineBasicString<char, 16>;

  HealthMetricsProvider();
  explicit HealthMetricsProvider(const Name& name);
  virtual ~HealthMetricsProvider() = default;
  HealthMetricsProvider(const HealthMetricsProvider&) = delete;
  HealthMetricsProvider& operator=(const HealthMetricsProvider&) = delete;

  // RESOURCE_EXHAUSTED with 8 registered, ALREADY_EXISTS for a canonical type
  // already registered. Not owned; registered for good.
  pw::Status RegisterConsumer(HealthMetricsConsumer& consumer);

  // Host messages, timer and host-awake events; false for any other event.
  bool HandleChreEvent(uint32_t sender_instance_id, uint16_t event_type, const void* event_data);

  const char* name() const { return name_; }

  // Hooks of the nanoapp.
  virtual void StartTracking(CanonicalType, ExerciseType) {}
  virtual void StartTracking(CanonicalType, ExerciseType, bool /*flag*/) {}
  virtual void StopTracking(CanonicalType);
  virtual void OnLastCall() {}
  virtual void OnPersistentConfiguration(CanonicalType, pw::ConstByteSpan) {}
  virtual void OnOemCustomConfiguration(int /*config_id*/, pw::ConstByteSpan) {}
  virtual void OnProfile(Profile) {}
  virtual void OnHeartRateAlert(HeartRateAlertConfiguration) {}
  virtual void OnSwimmingPoolLength(float) {}
  virtual void OnSetGeoidHeight(float, float, int /*latitude*/, int /*longitude*/) {}

 private:
  void HandleMessageFromHost(const void* event_data);
  void HandleSetHostId(uint16_t endpoint);
  void HandleSetTracking(pw::ConstByteSpan payload);
  void HandleAddGoalMessage(pw::ConstByteSpan payload);
  void HandleRemoveGoalMessage(pw::ConstByteSpan payload);
  void HandleFlush(pw::ConstByteSpan payload);
  void HandleSetConfigurations(pw::ConstByteSpan payload);
  void HandlePersistentConfiguration(pw::ConstByteSpan payload);
  void HandleOemCustomConfiguration(pw::ConstByteSpan payload);
  void HandleProfile(pw::ConstByteSpan payload);
  void HandleHeartRateAlertConfiguration(pw::ConstByteSpan payload);
  void HandleSwimmingPoolLength(pw::ConstByteSpan payload);
  void HandleSetGeoidHeight(pw::ConstByteSpan payload);
  void HandleTimerEvent(const void* cookie);
  void HandleHostAwakeEvent();

  pw::Vector<HealthMetricsConsumer*, kMaxConsumers> consumers_;
  char name_[Name::capacity() + 1] = {};
};

}  // namespace hmo
