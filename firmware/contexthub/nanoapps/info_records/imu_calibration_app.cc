// Registers the IMU calibration nanoapp around one singleton wrapper, created at start and given
// every later event. The log module name is defined ahead of the includes because pw_log picks it
// up from there.
#define PW_LOG_MODULE_NAME "ImuCal"

#include "chre.h"
#include "chre/util/singleton.h"
#include "info_records/info_record_apps.h"
#include "pw_log/log.h"

namespace info_records {
namespace {

using Wrapper = ::chre::Singleton<online_calibration::ImuCalWrapper>;

constexpr uint32_t kVersion = 1;

}  // namespace

ImuCalibrationApp::ImuCalibrationApp()
    : StaticNanoapp("ImuCalibrationApp", kImuCalibrationAppId, kVersion, 0) {}

bool ImuCalibrationApp::DoStart() {
  PW_LOG_INFO("Started on platform ID %llx", static_cast<unsigned long long>(chreGetPlatformId()));
  Wrapper::init();
  // The nanoapp stays loaded whatever the wrapper's set-up gives.
  (void)Wrapper::get()->Initialize();
  return true;
}

void ImuCalibrationApp::DoHandleEvent(uint32_t sender, uint16_t type, const void* data) {
  // DoStart must have run first, since the wrapper exists only from then on; manager() is the
  // accessor that checks.
  Wrapper::get()->HandleEvent(sender, type, data);
}

online_calibration::ImuCalWrapper* ImuCalibrationApp::manager() {
  return Wrapper::isInitialized() ? Wrapper::get() : nullptr;
}

}  // namespace info_records
