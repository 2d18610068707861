#define PW_LOG_MODULE_NAME "ImuCal"

#include "calibration/manager/imu_cal_app.h"

#include <new>

#include "calibration/manager/calibration_manager.h"

namespace online_calibration {
namespace {

constexpr uint32_t kVersion = 0;

ChreContextHubApi g_api;
alignas(ImuCalWrapper) unsigned char g_wrapper_storage[sizeof(ImuCalWrapper)];
ImuCalWrapper* g_wrapper = nullptr;

}  // namespace

ImuCalApp::ImuCalApp() : StaticNanoapp("ImuCalApp", kImuCalAppId, kVersion, 0) {}

bool ImuCalApp::DoStart() {
  if (g_wrapper == nullptr) g_wrapper = new (g_wrapper_storage) ImuCalWrapper(g_api);
  // The nanoapp stays loaded whatever the set-up gives; without the sensors
  // it needs it stays idle.
  (void)g_wrapper->Initialize();
  return true;
}

void ImuCalApp::DoHandleEvent(uint32_t sender, uint16_t type, const void* data) {
  if (g_wrapper != nullptr) g_wrapper->HandleEvent(sender, type, data);
}

ImuCalWrapper* ImuCalApp::wrapper() { return g_wrapper; }

}  // namespace online_calibration

namespace chre {

UniquePtr<Nanoapp> initializeStaticNanoappImuCalApp() {
  static online_calibration::ImuCalApp app;
  return vek::chre::Load(app);
}

}  // namespace chre
