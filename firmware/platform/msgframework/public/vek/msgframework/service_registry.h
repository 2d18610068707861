#pragma once

// Lookup of the firmware's globally available services by id. The image's
// composition root defines it over the services it builds; a test links a
// registry of its own.

#include <cstdint>

#include "vek/msgframework/service.h"

namespace vek::tasks {

// Services reached globally by identifier: their message-framework ids.
enum class GloballyAvailableServiceId : uint8_t {
  kDebugLog = msgframework::kDebugLogService,
  kEventPublisher = msgframework::kEventPublisherService,
  kMl = msgframework::kMlService,
  kShell = msgframework::kShellService,
  kSocketManager = msgframework::kSocketManagerService,
  kSocketManagerTestClient = msgframework::kSocketManagerTestClientService,
  kStats = msgframework::kStatsService,
  kUiData = msgframework::kUiDataService,
  kWearCommsOffload = msgframework::kWearCommsOffloadService,
};

class ServiceRegistry {
 public:
  // The service of `id`; an id the firmware does not offer stops it with
  // "Crash: Invalid ServiceId: %hhu".
  static msgframework::Service& GetServiceOrDie(GloballyAvailableServiceId id);

  template <typename T, GloballyAvailableServiceId kId>
  static T& GetServiceOrDie() {
    return static_cast<T&>(GetServiceOrDie(kId));
  }
};

}  // namespace vek::tasks
