#pragma once

// Lookup of the firmware's globally available services by id. The image's
// composition root defines it over the services it builds; a test links a
// registry of its own.

#include <cstdint>

#include "vek/msgframework/service.h"

namespace vek::tasks {

// Services reached globally by identifier: their message-framework ids.
enum class GloballyAvailableServiceId : uint8_t {
  kDebugLog = mf_services::kDebugLogService,
  kEventPublisher = mf_services::kEventPublisherService,
  kMl = mf_services::kMlService,
  kShell = mf_services::kShellService,
  kSocketManager = mf_services::kSocketManagerService,
  kSocketManagerTestClient = mf_services::kSocketManagerTestClientService,
  kStats = mf_services::kStatsService,
  kUiData = mf_services::kUiDataService,
  kWearCommsOffload = mf_services::kWearCommsOffloadService,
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
