/*
 * Runs the service process from thread-pool setup to exit, with the binder calls passed in as
 * functions so that a caller can replace them.
 */
#include "health_service/health_hal_main.h"

#include <android/binder_process.h>
#include <android/log.h>

namespace vendor::norvale_hathwick::healthservices::implementation {

BinderProcess BinderProcess::Platform() {
  return BinderProcess{
      [](uint32_t count) { return ABinderProcess_setThreadPoolMaxThreadCount(count); },
      [] { ABinderProcess_startThreadPool(); },
      [] { ABinderProcess_joinThreadPool(); },
  };
}

int HealthHalServiceMain(const HealthServices::ManagerFactory& factory,
                         const BinderProcess& process,
                         const std::function<std::shared_ptr<HealthServices>()>& make_service) {
  process.set_thread_pool_max_thread_count(1);
  std::shared_ptr<HealthServices> service = make_service();
  if (service == nullptr) return 1;
  // The pool starts only after this succeeds, so a failed start returns 1 with no pool threads
  // started here.
  if (!service->Initialize(MakeRegistrationAction(service), factory)) {
    __android_log_print(ANDROID_LOG_ERROR, "HSVQHAL", "Initialize failed");
    return 1;
  }
  process.start_thread_pool();
  // Blocks while this thread serves binder calls; 0 is returned only if the join ends.
  process.join_thread_pool();
  return 0;
}

}  // namespace vendor::norvale_hathwick::healthservices::implementation
