/*
 * Passes the host's start and stop requests on to the runtime's GNSS sessions, and forwards the
 * fixes and measurement reports that come back. Requests and events both arrive through
 * DoHandleEvent; what links them is requested_ and host_endpoint_, which a start request sets and
 * the report handlers read. A report is encoded into a heap block of worst-case size and handed to
 * the runtime, which releases it through FreeReport. If encoding fails, the block is released
 * here.
 */
#include "gnss_test/gnss_test_app.h"

#include "chre.h"
#include "gnss_test/gnss_report.h"
#include "pw_log/log.h"

namespace chre {
namespace {

namespace report = vek::nanoapps::gnss_test;

// Cookies of the session requests (their answers are only logged).
const uint32_t kLocationSessionCookie = 1;
// The session calls take the address of a cookie, not its value, so both need static storage.
const uint32_t kMeasurementSessionCookie = 2;

void FreeReport(void* message, size_t /*size*/) { chreHeapFree(message); }

// Accepted means only that the runtime took the request; how it ended comes later as
// CHRE_EVENT_GNSS_ASYNC_RESULT.
void LogRequest(bool accepted, const char* sent, const char* refused) {
  if (accepted) {
    PW_LOG_INFO("%s", sent);
  } else {
    PW_LOG_ERROR("%s", refused);
  }
}

// Sends `size` encoded bytes of `buffer` (from the heap) or, when nothing
// was encoded, releases it.
void SendReport(uint8_t* buffer, size_t size, uint32_t type, uint16_t endpoint,
                const char* failure) {
  if (size == 0) {
    PW_LOG_ERROR("Failed to encode GNSS report of type %u", static_cast<unsigned>(type));
    chreHeapFree(buffer);
    return;
  }
  // The block belongs to the runtime from here on, whatever the result: FreeReport is called even
  // when the send is refused. Freeing it again in the failure branch would be a double free.
  if (!chreSendMessageToHostEndpoint(buffer, size, type, endpoint, FreeReport)) {
    PW_LOG_ERROR("%s", failure);
  }
}

}  // namespace

GnssTestApp::GnssTestApp(bool location_at_start)
    : StaticNanoapp("GnssTestApp", kAppId, kVersion, CHRE_NANOAPP_PERMISSION_GNSS),
      location_at_start_(location_at_start) {}

bool GnssTestApp::DoStart() {
  PW_LOG_INFO("GNSS test app started");
  // This session does not set requested_, so its fixes are logged but not sent until a host asks.
  if (location_at_start_) {
    const bool requested =
        chreGnssLocationSessionStartAsync(kIntervalMs, 0, &kLocationSessionCookie);
    PW_LOG_INFO("GNSS test nanoapp: location session requested: %d", requested);
  }
  // A refused location session does not keep the nanoapp from starting.
  return true;
}

// Event data is valid only during this call, so the handlers encode what they need before they
// return.
void GnssTestApp::DoHandleEvent(uint32_t /*senderInstanceId*/, uint16_t eventType,
                                const void* eventData) {
  switch (eventType) {
    case CHRE_EVENT_MESSAGE_FROM_HOST:
      if (eventData != nullptr) {
        HandleHostMessage(*static_cast<const chreMessageFromHostData*>(eventData));
      }
      break;
    case CHRE_EVENT_GNSS_LOCATION:
      HandleLocation(*static_cast<const chreGnssLocationEvent*>(eventData));
      break;
    case CHRE_EVENT_GNSS_DATA:
      HandleData(*static_cast<const chreGnssDataEvent*>(eventData));
      break;
    case CHRE_EVENT_GNSS_ASYNC_RESULT: {
      const auto* result = static_cast<const chreAsyncResult*>(eventData);
      PW_LOG_INFO("GNSS test nanoapp: request %u success=%d error=%u",
                  static_cast<unsigned>(result->requestType), result->success,
                  static_cast<unsigned>(result->errorCode));
      break;
    }
    default:
      break;
  }
}

// Both kinds of report share one endpoint, and the latest start request wins. If 0x0042 starts
// location and 0x0099 then starts measurements, fixes go to 0x0099 as well. Stop requests and
// unknown types leave the endpoint alone.
void GnssTestApp::HandleHostMessage(const chreMessageFromHostData& message) {
  if (message.messageType == kStartLocation || message.messageType == kStartMeasurement) {
    host_endpoint_ = message.hostEndpoint;
    requested_ = true;
    if (host_endpoint_ == CHRE_HOST_ENDPOINT_UNSPECIFIED) {
      PW_LOG_INFO("Unspecified host endpoint. Responding on broadcast");
      // The unspecified value names no receiver to answer, so it is replaced before any report
      // uses it.
      host_endpoint_ = CHRE_HOST_ENDPOINT_BROADCAST;
    }
  }
  switch (message.messageType) {
    case kStartLocation:
      LogRequest(chreGnssLocationSessionStartAsync(kIntervalMs, 0, &kLocationSessionCookie),
                 "GNSS start request sent", "Error requesting GNSS session start");
      break;
    case kStopLocation:
      // Stopping leaves requested_ set, so a fix that still arrives afterwards is forwarded.
      LogRequest(chreGnssLocationSessionStopAsync(&kLocationSessionCookie),
                 "GNSS stop request sent", "Error requesting GNSS session stop");
      break;
    case kStartMeasurement:
      LogRequest(chreGnssMeasurementSessionStartAsync(kIntervalMs, &kMeasurementSessionCookie),
                 "GNSS measurement start request sent",
                 "Error requesting GNSS measurement session start");
      break;
    case kStopMeasurement:
      LogRequest(chreGnssMeasurementSessionStopAsync(&kMeasurementSessionCookie),
                 "GNSS measurement stop request sent",
                 "Error requesting GNSS measurement session stop");
      break;
    default:
      break;
  }
}

void GnssTestApp::HandleLocation(const chreGnssLocationEvent& fix) {
  PW_LOG_INFO("GNSS test nanoapp: location latitude_e7=%d longitude_e7=%d",
              static_cast<int>(fix.latitude_deg_e7), static_cast<int>(fix.longitude_deg_e7));
  if (!requested_) return;  // the session started with the nanoapp: nobody asked
  auto* buffer = static_cast<uint8_t*>(chreHeapAlloc(report::kLocationReportSize));
  if (buffer == nullptr) {
    PW_LOG_ERROR("Failed to allocate GNSS report");
    return;
  }
  // The offset is signed and may be negative, so the unsigned runtime clock is converted before
  // the addition.
  const int64_t host_time_ns =
      static_cast<int64_t>(chreGetTime()) + chreGetEstimatedHostTimeOffset();
  const size_t size =
      report::EncodeLocationReport(fix, host_time_ns, buffer, report::kLocationReportSize);
  SendReport(buffer, size, report::kLocationReportType, host_endpoint_, "Failed to report GNSS");
}

void GnssTestApp::HandleData(const chreGnssDataEvent& data) {
  if (!requested_) return;
  // Sized for the largest encoding of this many measurements. Only the bytes actually written are
  // sent.
  const size_t capacity = report::MeasurementReportSize(data.measurement_count);
  auto* buffer = static_cast<uint8_t*>(chreHeapAlloc(static_cast<uint32_t>(capacity)));
  if (buffer == nullptr) {
    PW_LOG_ERROR("Failed to allocate GNSS measurement report");
    return;
  }
  // The pointer may be null in a report without measurements; the encoder then writes no entries.
  const size_t size = report::EncodeMeasurementReport(data, data.measurements, buffer, capacity);
  SendReport(buffer, size, report::kMeasurementReportType, host_endpoint_,
             "Failed to report GNSS measurement");
}

}  // namespace chre
