/*
 * CHRE events come in through DoHandleEvent and are unpacked into plain calls on the watcher,
 * which holds all the request logic. The watcher calls back through the environment methods below,
 * each a thin layer over one CHRE function. DoStart must find the sensor first, since SensorOn and
 * SensorOff use its handle.
 */
#include "gaze/gaze_app.h"

#include "chre.h"
#include "pw_log/log.h"

namespace chre {
namespace {

// Pairs with Allocate, which takes the response buffer from the CHRE heap.
void FreeMessage(void* message, size_t /*size*/) { chreHeapFree(message); }

}  // namespace

GazeApp::GazeApp()
    : StaticNanoapp("GazeApp", kAppId, /*version=*/1, /*permissions=*/0), watcher_(*this) {}

bool GazeApp::DoStart() {
  watcher_.Reset();
  if (!chreSensorFindDefault(kGazeSensorType, &sensor_handle_)) {
    PW_LOG_WARN("Gaze Nanoapp: Couldn't find sensor");
    return false;
  }
  // CHRE sends host sleep and awake events only to nanoapps that ask for them; without this a held
  // time-out would never be sent.
  chreConfigureHostSleepStateEvents(true);
  PW_LOG_INFO("Gaze Nanoapp: Started");
  return true;
}

void GazeApp::DoHandleEvent(uint32_t /*senderInstanceId*/, uint16_t eventType,
                            const void* eventData) {
  if (eventType == CHRE_EVENT_MESSAGE_FROM_HOST) {
    const auto* message = static_cast<const chreMessageFromHostData*>(eventData);
    watcher_.HandleHostMessage(message->hostEndpoint, static_cast<const uint8_t*>(message->message),
                               message->messageSize);
  } else if (eventType == CHRE_EVENT_SENSOR_DATA_EVENT_BASE + kGazeSensorType) {
    const auto* data = static_cast<const chreSensorFloatData*>(eventData);
    // Only the first reading of a batch is looked at, and an empty batch is skipped.
    if (data->header.readingCount > 0) watcher_.HandleGazeReading(data->readings[0].value);
  } else if (eventType == CHRE_EVENT_TIMER) {
    // CHRE hands the timer's cookie back as the event data, so this is a number in pointer form
    // and must not be dereferenced. SetTimer does the opposite conversion.
    watcher_.HandleTimer(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(eventData)));
  } else if (eventType == CHRE_EVENT_HOST_AWAKE) {
    watcher_.HandleHostAwake();
  }
}

bool GazeApp::SensorOn() {
  return chreSensorConfigure(sensor_handle_, CHRE_SENSOR_CONFIGURE_MODE_CONTINUOUS, UINT64_MAX,
                             UINT64_MAX);
}

void GazeApp::SensorOff() {
  chreSensorConfigure(sensor_handle_, CHRE_SENSOR_CONFIGURE_MODE_DONE, UINT64_MAX, UINT64_MAX);
}

uint32_t GazeApp::SetTimer(uint64_t duration_ns, uint32_t cookie) {
  return chreTimerSet(duration_ns, reinterpret_cast<const void*>(static_cast<uintptr_t>(cookie)),
                      /*oneShot=*/true);
}

void GazeApp::CancelTimer(uint32_t timer_id) { chreTimerCancel(timer_id); }

bool GazeApp::HostAwake() { return chreIsHostAwake(); }

void* GazeApp::Allocate(size_t size) { return chreHeapAlloc(static_cast<uint32_t>(size)); }

void GazeApp::Free(void* data) { chreHeapFree(data); }

bool GazeApp::Send(uint16_t endpoint, void* data, size_t size) {
  // CHRE calls FreeMessage when it is done with the buffer, also if it refuses the message, so the
  // caller must not free it again.
  return chreSendMessageToHostEndpoint(data, size, vek::nanoapps::gaze::kMessageType, endpoint,
                                       FreeMessage);
}

}  // namespace chre
