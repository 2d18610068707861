#define PW_LOG_MODULE_NAME "Trajectory"

#include "trajectory/trajectory_app_manager.h"

#include <cstring>

#include "algorithms/common/latlngutils.h"
#include "chre.h"
#include "fitness_common/app_ids.h"
#include "fitness_common/chre_services.h"
#include "fitness_common/proto_enum.h"
#include "hsvq_hal_oem_trajectory.pb.h"
#include "nanoapps/common/helpers.h"
#include "pb_decode.h"
#include "pb_encode.h"
#include "pw_log/log.h"

namespace chre::trajectory {
namespace {

constexpr uint32_t kNoTimer = 0xFFFFFFFF;
constexpr uint32_t kMessageType = 2;

const char* DeliveryName(bool present, uint32_t delivery) {
  static constexpr const char* kNames[] = {"Unspecified", "Stream", "Batch",
                                           "Flush",       "Stop",   "Pause"};
  if (!present) return "Missing";
  return delivery < 6 ? kNames[delivery] : "Unknown";
}

}  // namespace

const char* OperatingStateName(OperatingState state) {
  switch (state) {
    case OperatingState::kUndefined:
      return "Undefined";
    case OperatingState::kStarting:
      return "Starting";
    case OperatingState::kActive:
      return "Active";
    case OperatingState::kPaused:
      return "Paused";
    case OperatingState::kStopping:
      return "Stopping";
    case OperatingState::kStopped:
      return "Stopped";
  }
  return "Unknown";
}

void GnssLockMonitor::Arm() {
  if (timer_id_ != kNoTimer) chreTimerCancel(timer_id_);
  timer_id_ = chreTimerSet(kTimeoutNs, &timer_id_, /*oneShot=*/true);
}

void GnssLockMonitor::Start() {
  PW_LOG_INFO("Start");
  state_ = kAcquiring;
  state_since_ns_ = chreGetTime();
  Arm();
}

void GnssLockMonitor::OnGnss() {
  if (state_ != kLocked) {
    PW_LOG_INFO("GNSS signal lock (after %.1f s)",
                static_cast<double>(chreGetTime() - state_since_ns_) / 1e9);
    state_ = kLocked;
    state_since_ns_ = chreGetTime();
  }
  Arm();
}

bool GnssLockMonitor::HandleTimer(const void* cookie) {
  if (cookie != &timer_id_) return false;
  timer_id_ = kNoTimer;
  if (state_ == kAcquiring) {
    PW_LOG_WARN("GNSS signal acquisition timeout (%.1f s)", static_cast<double>(kTimeoutNs) / 1e9);
  } else {
    PW_LOG_WARN("GNSS signal lock lost (%.1f s)", static_cast<double>(kTimeoutNs) / 1e9);
  }
  state_ = kLost;
  state_since_ns_ = chreGetTime();
  PW_LOG_INFO("Send GnssLoss message");
  hsvq_hal_oem_trajectory_Response response = hsvq_hal_oem_trajectory_Response_init_zero;
  response.has_gnss_loss = true;
  pb_ostream_t stream = pb_ostream_from_buffer(loss_message_, sizeof(loss_message_));
  if (!pb_encode(&stream, hsvq_hal_oem_trajectory_Response_fields, &response)) {
    PW_LOG_ERROR("Failed to encode GnssLoss message: %s", PB_GET_ERROR(&stream));
    return true;
  }
  // The buffer is the monitor's own and outlives the send.
  if (!chreSendMessageToHostEndpoint(loss_message_, stream.bytes_written, kMessageType, endpoint_,
                                     nullptr)) {
    PW_LOG_ERROR("Failed to send GnssLoss message");
    return true;
  }
  ++loss_notices_;
  return true;
}

void GnssLockMonitor::Stop() {
  state_ = kStopped;
  PW_LOG_INFO("Stop");
  if (timer_id_ != kNoTimer) chreTimerCancel(timer_id_);
  timer_id_ = kNoTimer;
}

TrajectoryAppManager::TrajectoryAppManager(
    morvel::sensors::trajectory::TrajectoryProcessor& processor)
    : processor_(processor) {}

void TrajectoryAppManager::InitializeApp() {
  PW_LOG_INFO("Init");
  chreConfigureHostSleepStateEvents(true);
  chreConfigureDebugDumpEvent(true);
  chreUserSettingConfigureEvents(fitness::kSettingLocation, true);
}

void TrajectoryAppManager::HandleEvent(uint32_t /*sender*/, uint16_t type, const void* data) {
  switch (type) {
    case fitness::kEventHostMessage:
      HandleEventMessageFromHost(data);
      break;
    case fitness::kEventTimer:
      HandleEventTimer(data);
      break;
    case fitness::kEventHostAwake:
      batch_.Flush(gnssbatch::kHostAwake);
      break;
    case fitness::kEventHostAsleep:
      break;
    case fitness::kEventDebugDump:
      HandleEventDebugDump();
      break;
    case fitness::kEventGnssAsyncResult:
      HandleEventGnssAsyncResult(data);
      break;
    case fitness::kEventGnssLocation:
      HandleEventGnssLocation(data);
      break;
    case fitness::kEventUserSettingChanged:
      HandleEventUserSettingChange(data);
      break;
    default:
      PW_LOG_WARN("Unhandled CHRE event: 0x%04X", static_cast<unsigned>(type));
      break;
  }
}

void TrajectoryAppManager::SetOperatingState(OperatingState state) {
  PW_LOG_INFO("State: %s -> %s", OperatingStateName(state_), OperatingStateName(state));
  if (state == state_) {
    PW_LOG_WARN("State: Invalid state transition, %s -> %s", OperatingStateName(state),
                OperatingStateName(state));
  }
  state_ = state;
}

void TrajectoryAppManager::HandleEventMessageFromHost(const void* data) {
  if (data == nullptr) return;
  const auto& message = *static_cast<const chreMessageFromHostData*>(data);
  hsvq_hal_oem_trajectory_Request request = hsvq_hal_oem_trajectory_Request_init_default;
  pb_istream_t stream =
      pb_istream_from_buffer(static_cast<const uint8_t*>(message.message), message.messageSize);
  if (!pb_decode(&stream, hsvq_hal_oem_trajectory_Request_fields, &request)) {
    PW_LOG_ERROR("Failed to decode request_msg: %s", PB_GET_ERROR(&stream));
    return;
  }
  if (request.has_request_id && request.request_id == 0) {
    PW_LOG_WARN("HAL request Id 0 - Dropping!");
    return;
  }
  if (!request.has_request_data || !request.request_data.has_delivery_type) return;
  const uint32_t delivery = fitness::EnumValue(request.request_data.delivery_type);
  PW_LOG_INFO("Host command: %s", DeliveryName(true, delivery));
  switch (delivery) {
    case hsvq_hal_DataDeliveryType_DATA_DELIVERY_TYPE_STREAMING:
    case hsvq_hal_DataDeliveryType_DATA_DELIVERY_TYPE_BATCHING:
      streaming_ = delivery == hsvq_hal_DataDeliveryType_DATA_DELIVERY_TYPE_STREAMING;
      host_endpoint_ = message.hostEndpoint;
      monitor_.SetEndpoint(host_endpoint_);
      if (state_ == OperatingState::kPaused) {
        SetOperatingState(OperatingState::kActive);
        processor_.Reset();
        batch_.Start(host_endpoint_, gnssbatch::GnssBatch::kDefaultWindowMs, 0.0f);
      }
      if (state_ != OperatingState::kActive) {
        SetOperatingState(OperatingState::kStarting);
        retry_count_ = 0;
        workout_start_ns_ = chreGetTime();
        raw_distance_m_ = 0;
        smoothed_distance_m_ = 0;
        has_last_ = false;
        LogDistanceMetrics(true);
        GnssLocationEventsRequest(true);
      }
      break;
    case hsvq_hal_DataDeliveryType_DATA_DELIVERY_TYPE_FLUSH:
      batch_.Flush(gnssbatch::kRequestDataDeliveryFlush);
      if (request.has_request_id) {
        SendAckResponse(request.request_id, message.hostEndpoint);
      } else {
        PW_LOG_WARN("No request id");
      }
      break;
    case hsvq_hal_DataDeliveryType_DATA_DELIVERY_TYPE_STOP:
      SetOperatingState(OperatingState::kStopping);
      GnssLocationEventsRequest(false);
      monitor_.Stop();
      batch_.Stop();
      LogDistanceMetrics(true);
      break;
    case hsvq_hal_DataDeliveryType_DATA_DELIVERY_TYPE_PAUSE:
      if (state_ != OperatingState::kActive) break;
      SetOperatingState(OperatingState::kPaused);
      batch_.Pause();
      LogDistanceMetrics(true);
      break;
    default:
      PW_LOG_WARN("Received invalid command type: %d", static_cast<int>(delivery));
      break;
  }
}

void TrajectoryAppManager::SendAckResponse(uint64_t request_id, uint16_t endpoint) {
  hsvq_hal_oem_trajectory_Response response = hsvq_hal_oem_trajectory_Response_init_zero;
  response.has_request_id = true;
  response.request_id = request_id;
  pb_ostream_t stream = pb_ostream_from_buffer(ack_buffer_, sizeof(ack_buffer_));
  if (!pb_encode(&stream, hsvq_hal_oem_trajectory_Response_fields, &response)) {
    PW_LOG_ERROR("Ack encode failed");
    return;
  }
  if (chreSendMessageToHostEndpoint(ack_buffer_, stream.bytes_written, kMessageType, endpoint,
                                    nullptr)) {
    PW_LOG_INFO("Response: Ack");
  } else {
    PW_LOG_ERROR("Ack send failed");
  }
}

void TrajectoryAppManager::GnssLocationEventsRequest(bool enable) {
  bool accepted;
  if (enable) {
    accepted = chreGnssLocationSessionStartAsync(kGnssIntervalMs, 0, nullptr);
    PW_LOG_INFO("GNSS Location Session: Request Start (Accepted: %s)", accepted ? "true" : "false");
  } else {
    accepted = chreGnssLocationSessionStopAsync(nullptr);
    PW_LOG_INFO("GNSS Location Session: Request Stop (Accepted: %s)", accepted ? "true" : "false");
  }
  if (!accepted) SetOperatingState(OperatingState::kUndefined);
}

void TrajectoryAppManager::HandleEventGnssAsyncResult(const void* data) {
  if (data == nullptr) return;
  const auto& result = *static_cast<const fitness::GnssAsyncResult*>(data);
  if (result.request_type == fitness::kGnssRequestLocationSessionStop) {
    if (result.success) {
      SetOperatingState(OperatingState::kStopped);
      PW_LOG_INFO("GNSS Location Session: Stopped");
    } else {
      SetOperatingState(OperatingState::kUndefined);
      PW_LOG_ERROR("GNSS Location Session: Error stopping session");
    }
    return;
  }
  if (result.request_type != fitness::kGnssRequestLocationSessionStart) return;
  if (result.success) {
    SetOperatingState(OperatingState::kActive);
    PW_LOG_INFO("GNSS Location Session: Started");
    processor_.Reset();
    monitor_.Start();
    batch_.Start(host_endpoint_, gnssbatch::GnssBatch::kDefaultWindowMs, 0.0f);
    return;
  }
  PW_LOG_ERROR("GNSS Location Session: Error starting session");
  if (state_ != OperatingState::kStarting) {
    PW_LOG_ERROR("GNSS Location Session: Retry not valid for state: %s",
                 OperatingStateName(state_));
    SetOperatingState(OperatingState::kUndefined);
    return;
  }
  retry_timer_id_ = chreTimerSet(kRetryNs, &retry_timer_id_, /*oneShot=*/true);
  if (retry_timer_id_ == CHRE_TIMER_INVALID) {
    retry_timer_id_ = kNoTimer;
    PW_LOG_ERROR("GNSS Location Session: Error setting timer");
    SetOperatingState(OperatingState::kUndefined);
    return;
  }
  ++retry_count_;
  PW_LOG_INFO("GNSS Location Session: Session start retry scheduled (%d)",
              static_cast<int>(retry_count_));
}

void TrajectoryAppManager::HandleEventTimer(const void* data) {
  if (data == nullptr || *static_cast<const uint32_t*>(data) == kNoTimer) {
    PW_LOG_WARN("Invalid timer id");
    return;
  }
  if (data == &retry_timer_id_) {
    retry_timer_id_ = kNoTimer;
    if (state_ == OperatingState::kStarting) {
      PW_LOG_INFO("GNSS Location Session: Session start retry (%d)",
                  static_cast<int>(retry_count_));
      GnssLocationEventsRequest(true);
    }
    return;
  }
  if (monitor_.HandleTimer(data)) {
    batch_.Flush(gnssbatch::kHandleTimerEvent);
    return;
  }
  PW_LOG_WARN("Invalid timer id");
}

void TrajectoryAppManager::HandleEventUserSettingChange(const void* data) {
  if (data == nullptr) return;
  const auto& change = *static_cast<const fitness::UserSettingChange*>(data);
  if (change.setting == fitness::kSettingLocation && change.state == fitness::kSettingEnabled &&
      state_ == OperatingState::kActive) {
    GnssLocationEventsRequest(true);
  }
}

void TrajectoryAppManager::HandleEventGnssLocation(const void* data) {
  if (data == nullptr) return;
  const auto& fix = *static_cast<const fitness::GnssLocationEvent*>(data);
  const uint64_t now = chreGetTime();
  if (workout_start_ns_ != 0) {
    PW_LOG_INFO("TTFF after Workout Start Request: %.1f s",
                static_cast<double>(now - workout_start_ns_) / 1e9);
    workout_start_ns_ = 0;
  }
  monitor_.OnGnss();
  if (state_ != OperatingState::kActive) return;
  processor_.OnGnss(static_cast<int64_t>(now), fix.timestamp_ms, fix.latitude_deg_e7,
                    fix.longitude_deg_e7, fix.speed, fix.bearing,
                    static_cast<int32_t>(fix.accuracy));
  (void)chre::common::helpers::SendChreMessageToNanoapp(fitness::kOffloadDataProviderAppId,
                                                        fitness::kEventNanoappData, fix);
  const morvel::sensors::trajectory::Position smoothed = processor_.Output();
  fitness::GnssLocationEvent copy = fix;
  copy.timestamp_ms = smoothed.time_ms;
  copy.latitude_deg_e7 = smoothed.latitude_e7;
  copy.longitude_deg_e7 = smoothed.longitude_e7;
  batch_.OnGnss(now, copy);
  if (streaming_) batch_.Flush(gnssbatch::kNanoappStreaming);

  using nanoapps::common::latlngutils::CalculateDistanceM;
  if (has_last_) {
    raw_distance_m_ +=
        CalculateDistanceM(last_raw_[0], last_raw_[1], fix.latitude_deg_e7, fix.longitude_deg_e7);
    smoothed_distance_m_ += CalculateDistanceM(last_smoothed_[0], last_smoothed_[1],
                                               smoothed.latitude_e7, smoothed.longitude_e7);
  }
  has_last_ = true;
  last_raw_[0] = fix.latitude_deg_e7;
  last_raw_[1] = fix.longitude_deg_e7;
  last_smoothed_[0] = smoothed.latitude_e7;
  last_smoothed_[1] = smoothed.longitude_e7;
  LogDistanceMetrics(false);
}

void TrajectoryAppManager::LogDistanceMetrics(bool forced) {
  const uint64_t now = chreGetTime();
  if (!forced && now - last_metrics_log_ns_ < kMetricsLogPeriodNs) return;
  last_metrics_log_ns_ = now;
  const float delta = raw_distance_m_ - smoothed_distance_m_;
  const float percent = raw_distance_m_ > 0 ? 100.0f * delta / raw_distance_m_ : 0.0f;
  PW_LOG_INFO(
      "Cumulative Distance: Raw %.1f m, Filtered %.1f m, Delta: Absolute %.1f m, "
      "Percent %.1f%%",
      static_cast<double>(raw_distance_m_), static_cast<double>(smoothed_distance_m_),
      static_cast<double>(delta), static_cast<double>(percent));
}

void TrajectoryAppManager::HandleEventDebugDump() {
  chreDebugDumpLog("--- Trajectory start ---\n");
  chreDebugDumpLog("Operating State %s\n", OperatingStateName(state_));
  chreDebugDumpLog("\n--- Trajectory end ---\n\n");
  batch_.DebugDump();
}

}  // namespace chre::trajectory
