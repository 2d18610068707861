// The nanoapp API's GNSS sessions and passive listener, over the GNSS
// manager. Every entry point but the capabilities needs the GNSS permission.

#include "chre.h"
#include "chre/core/event_loop_manager.h"
#include "chre/core/gnss_manager.h"

using chre::EventLoopManagerSingleton;
using chre::GnssManagerSingleton;
using chre::Nanoapp;

namespace {

// The calling nanoapp when it holds the GNSS permission, else null.
Nanoapp* permittedCaller(const char* function) {
  Nanoapp* nanoapp = EventLoopManagerSingleton::get()->validateChreApiCall(function);
  return nanoapp->permitPermissionUse(CHRE_NANOAPP_PERMISSION_GNSS) ? nanoapp : nullptr;
}

}  // namespace

uint32_t chreGnssGetCapabilities(void) {
  return CHRE_GNSS_CAPABILITIES_LOCATION | CHRE_GNSS_CAPABILITIES_MEASUREMENTS;
}

bool chreGnssLocationSessionStartAsync(uint32_t minIntervalMs, uint32_t minTimeToNextFixMs,
                                       const void* cookie) {
  Nanoapp* nanoapp = permittedCaller(__func__);
  return nanoapp != nullptr && GnssManagerSingleton::get()->getLocationSession().addRequest(
                                   nanoapp, minIntervalMs, minTimeToNextFixMs, cookie);
}

bool chreGnssLocationSessionStopAsync(const void* cookie) {
  Nanoapp* nanoapp = permittedCaller(__func__);
  return nanoapp != nullptr &&
         GnssManagerSingleton::get()->getLocationSession().removeRequest(nanoapp, cookie);
}

bool chreGnssMeasurementSessionStartAsync(uint32_t minIntervalMs, const void* cookie) {
  Nanoapp* nanoapp = permittedCaller(__func__);
  return nanoapp != nullptr && GnssManagerSingleton::get()->getMeasurementSession().addRequest(
                                   nanoapp, minIntervalMs, 0, cookie);
}

bool chreGnssMeasurementSessionStopAsync(const void* cookie) {
  Nanoapp* nanoapp = permittedCaller(__func__);
  return nanoapp != nullptr &&
         GnssManagerSingleton::get()->getMeasurementSession().removeRequest(nanoapp, cookie);
}

bool chreGnssConfigurePassiveLocationListener(bool enable) {
  Nanoapp* nanoapp = permittedCaller(__func__);
  return nanoapp != nullptr &&
         GnssManagerSingleton::get()->configurePassiveLocationListener(nanoapp, enable);
}
