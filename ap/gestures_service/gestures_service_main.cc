// gestures_service: serves "vendor.norvale_hathwick.gestures.IGestures/default",
// the MCU's one-handed gestures for the platform. Takes no arguments. It
// registers at once; until it has reached the MCU's sensor framework every
// call answers "HAL is not initialized.".

#include <android/binder_manager.h>
#include <android/binder_process.h>
#include <android/binder_stability.h>

#include <memory>
#include <string>

#define LOG_TAG "GestureHal"
#include <android-base/logging.h>

#include "gesture_hal.h"

using aidl::vendor::norvale_hathwick::gestures::GestureHal;

int main() {
  std::shared_ptr<GestureHal> hal = ndk::SharedRefBase::make<GestureHal>();
  const std::string instance = std::string(GestureHal::descriptor) + "/default";
  ndk::SpAIBinder binder = hal->asBinder();
  AIBinder_markVintfStability(binder.get());
  const binder_exception_t status = AServiceManager_addService(binder.get(), instance.c_str());
  CHECK(status == STATUS_OK);
  ABinderProcess_startThreadPool();
  ABinderProcess_joinThreadPool();
  return 0;
}
