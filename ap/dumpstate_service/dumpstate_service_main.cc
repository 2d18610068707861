// dumpstate_service: serves the board's dump interface as a lazy service on
// its main thread alone (no pool threads), one request at a time.

#include <android/binder_manager.h>
#include <android/binder_process.h>

#include <cstdlib>
#include <string>

#include "android-base/logging.h"
#include "dumpstate.h"

using ::aidl::android::hardware::dumpstate::Dumpstate;

int main() {
  ABinderProcess_setThreadPoolMaxThreadCount(0);
  std::shared_ptr<Dumpstate> dumpstate = ::ndk::SharedRefBase::make<Dumpstate>();
  const std::string instance = std::string() + Dumpstate::descriptor + "/default";
  const binder_status_t status =
      AServiceManager_registerLazyService(dumpstate->asBinder().get(), instance.c_str());
  CHECK(status == STATUS_OK) << " (" << status << " vs. " << STATUS_OK << ")";
  ABinderProcess_joinThreadPool();
  return EXIT_FAILURE;
}
