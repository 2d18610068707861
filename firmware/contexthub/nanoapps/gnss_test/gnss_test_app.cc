#include "gnss_test/gnss_test_app.h"

#include "chre.h"
#include "pw_log/log.h"

namespace chre {

GnssTestApp::GnssTestApp()
    : StaticNanoapp("GnssTestApp", kAppId, /*version=*/1, CHRE_NANOAPP_PERMISSION_GNSS) {}

bool GnssTestApp::DoStart() {
  const bool requested = chreGnssLocationSessionStartAsync(kIntervalMs, 0, nullptr);
  PW_LOG_INFO("GNSS test nanoapp: location session requested: %d", requested);
  return true;
}

void GnssTestApp::DoHandleEvent(uint32_t /*senderInstanceId*/, uint16_t eventType,
                                const void* eventData) {
  if (eventType == CHRE_EVENT_GNSS_ASYNC_RESULT) {
    const auto* result = static_cast<const chreAsyncResult*>(eventData);
    PW_LOG_INFO("GNSS test nanoapp: request %u success=%d error=%u",
                static_cast<unsigned>(result->requestType), result->success,
                static_cast<unsigned>(result->errorCode));
  } else if (eventType == CHRE_EVENT_GNSS_LOCATION) {
    const auto* fix = static_cast<const chreGnssLocationEvent*>(eventData);
    PW_LOG_INFO("GNSS test nanoapp: location latitude_e7=%d longitude_e7=%d",
                static_cast<int>(fix->latitude_deg_e7), static_cast<int>(fix->longitude_deg_e7));
  }
}

}  // namespace chre
