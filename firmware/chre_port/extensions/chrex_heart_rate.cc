// Heart-rate values from nanoapps into the heart-rate sensor, and the
// sensor's gating notifications as broadcast events.

#include <cmath>

#include "chre.h"
#include "chre/core/event_loop_manager.h"
#include "chre/extensions/chrex.h"
#include "chre/platform/log.h"
#include "vud/vud_heart_rate_hooks.h"

namespace {

constexpr uint8_t kHeartRateSensorType = 193;

// Set on the first registration, which comes from the context hub's thread.
bool g_gating_callback_installed = false;
// Readings dropped because no heart-rate sensor has started (context hub
// thread); logged on the first and then every 20th.
uint32_t g_dropped = 0;

}  // namespace

bool chrexPublishFloatSensorSample(uint8_t sensorType, const struct chreSensorFloatData* data) {
  if (sensorType != kHeartRateSensorType) return false;
  if (data == nullptr) return true;
  uint64_t time_ns = data->header.baseTimestamp;
  for (uint16_t i = 0; i < data->header.readingCount; ++i) {
    time_ns += data->readings[i].timestampDelta;
    const float value = data->readings[i].value;
    // Beyond i32 (or not a number) the value has no integer form.
    if (!(value > -2147483648.0f && value < 2147483648.0f)) {
      LOGE("Heart rate %f not injected", static_cast<double>(value));
      continue;
    }
    if (!vud::VudInjectHeartRate(time_ns, static_cast<int32_t>(value), data->header.accuracy) &&
        g_dropped++ % 20 == 0) {
      LOGW("No heart-rate sensor: %u readings dropped", static_cast<unsigned>(g_dropped));
    }
  }
  return true;
}

void chrexPostGatingHeartRateEvent(bool gate) {
  chre::EventLoopManagerSingleton::get()->postEventOrDie(
      gate ? CHREX_EVENT_HEART_RATE_GATING_ON : CHREX_EVENT_HEART_RATE_GATING_OFF, nullptr,
      nullptr);
}

bool chrexRegisterForHeartRateGatingEvents(bool enable) {
  chre::Nanoapp* nanoapp = chre::EventLoopManagerSingleton::get()->validateChreApiCall(__func__);
  if (!g_gating_callback_installed) {
    vud::VudSetHeartRateGatingCallback(&chrexPostGatingHeartRateEvent);
    g_gating_callback_installed = true;
  }
  if (enable) {
    nanoapp->registerForBroadcastEvent(CHREX_EVENT_HEART_RATE_GATING_ON);
    nanoapp->registerForBroadcastEvent(CHREX_EVENT_HEART_RATE_GATING_OFF);
    // The sensor may have asked to run before this nanoapp started: it
    // learns the state asked for last.
    const uint16_t instance = nanoapp->getInstanceId();
    vud::VudReplayHeartRateGating([instance](bool run) {
      chre::EventLoopManagerSingleton::get()->postEventOrDie(
          run ? CHREX_EVENT_HEART_RATE_GATING_ON : CHREX_EVENT_HEART_RATE_GATING_OFF, nullptr,
          nullptr, instance);
    });
  } else {
    nanoapp->unregisterForBroadcastEvent(CHREX_EVENT_HEART_RATE_GATING_ON);
    nanoapp->unregisterForBroadcastEvent(CHREX_EVENT_HEART_RATE_GATING_OFF);
  }
  return true;
}
