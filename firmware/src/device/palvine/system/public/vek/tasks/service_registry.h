#pragma once

#include <cstdint>

#include "vek/mf_services/msgframework/service.h"

namespace vek::tasks {

// Services reached globally by identifier.
enum class GloballyAvailableServiceId : uint8_t {
  kDebugLog = 8,
  kEventPublisher = 10,
  kMl = 18,
  kShell = 28,
  kSocketManager = 29,
  kSocketManagerTestClient = 30,
  kStats = 32,
  kUiData = 35,
  kWearCommsOffload = 36,
};

class ServiceRegistry {
 public:
  // The service of `id`; an id the firmware does not offer stops it with
  // "Crash: Invalid ServiceId: %hhu".
  static mf_services::msgframework::Service& GetServiceOrDie(GloballyAvailableServiceId id);

  template <typename T, GloballyAvailableServiceId kId>
  static T& GetServiceOrDie() {
    return static_cast<T&>(GetServiceOrDie(kId));
  }
};

}  // namespace vek::tasks
