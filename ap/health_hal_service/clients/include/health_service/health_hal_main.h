#pragma once

// The program entry of health_hal_service: one Binder thread, the service
// object, its initialisation with the registration action (the service is
// added to the service manager once the nanoapps were discovered), then the
// thread pool. The program's main passes the sensor clients manager's
// factory; tests pass doubles for it and for the Binder process calls.

#include <functional>

#include "health_service/health_services.h"

namespace vendor::norvale_hathwick::healthservices::implementation {

struct BinderProcess {
  std::function<bool(uint32_t)> set_thread_pool_max_thread_count;
  std::function<void()> start_thread_pool;
  std::function<void()> join_thread_pool;
  // The platform's calls.
  static BinderProcess Platform();
};

// 1 when the service cannot be made or initialised; 0 if the join returns.
int HealthHalServiceMain(
    const HealthServices::ManagerFactory& factory,
    const BinderProcess& process = BinderProcess::Platform(),
    const std::function<std::shared_ptr<HealthServices>()>& make_service = [] {
      return ndk::SharedRefBase::make<HealthServices>();
    });

}  // namespace vendor::norvale_hathwick::healthservices::implementation
