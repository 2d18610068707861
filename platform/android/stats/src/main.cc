// vek_stats_service: the simulated watch's statistics service. Registers
// IStats under "android.frameworks.stats.IStats/default" and appends every
// atom to its file under the path root (VEK_SIM_ROOT).
#include <android/binder_manager.h>
#include <android/binder_process.h>

#include <cstdio>

#include "aidl/android/frameworks/stats/atom_log.h"

int main() {
  using aidl::android::frameworks::stats::AtomLogStats;
  ABinderProcess_setThreadPoolMaxThreadCount(1);
  std::shared_ptr<AtomLogStats> service = ndk::SharedRefBase::make<AtomLogStats>();
  if (AServiceManager_addService(service->asBinder().get(),
                                 aidl::android::frameworks::stats::kStatsInstance) != EX_NONE) {
    std::fprintf(stderr, "vek_stats_service: could not register the service\n");
    return 1;
  }
  ABinderProcess_startThreadPool();
  ABinderProcess_joinThreadPool();
  return 0;
}
