/*
 * A host start request turns the gaze sensor on and sets a timer; whichever fires first, a gaze or
 * the time-out, ends the watch with one response. One request is watched at a time, and state_
 * decides which events count, so late or stray ones are ignored. If the time-out comes while the
 * host sleeps, its response is held until the host wakes. Sensor, timer, memory and sending all go
 * through env_.
 */
#include "gaze/gaze.h"

#include "gaze_msg.pb.h"
#include "pb_decode.h"
#include "pb_encode.h"
#include "pw_log/log.h"

namespace vek::nanoapps::gaze {
namespace {

constexpr uint64_t kNanosecondsPerMillisecond = 1'000'000;

}  // namespace

// Only forgets the timer id; it cancels nothing and leaves the sensor as it is. It therefore suits
// a fresh start, not the end of a running watch.
void Watcher::Reset() {
  request_id_ = 0;
  endpoint_ = kUnspecifiedEndpoint;
  timer_id_ = kNoTimer;
  state_ = State::kIdle;
}

void Watcher::StopTimer() {
  if (timer_id_ != kNoTimer) env_.CancelTimer(timer_id_);
  // Clearing the id makes a second call harmless and keeps an old id from being cancelled later.
  timer_id_ = kNoTimer;
}

void Watcher::StopSensor() { env_.SensorOff(); }

void Watcher::HandleHostMessage(uint16_t endpoint, const uint8_t* payload, size_t size) {
  endpoint_ = endpoint;
  gaze_msg_ToNanoapp request = gaze_msg_ToNanoapp_init_zero;
  pb_istream_t stream = pb_istream_from_buffer(payload, size);
  if (!pb_decode(&stream, gaze_msg_ToNanoapp_fields, &request)) {
    PW_LOG_WARN("Gaze Nanoapp: Failed to decode request");
    return;
  }
  if (request.which_request == gaze_msg_ToNanoapp_stop_tag) {
    if (state_ == State::kWaiting) {
      StopTimer();
      StopSensor();
      state_ = State::kIdle;
    }
    return;
  }
  if (request.which_request != gaze_msg_ToNanoapp_start_tag) return;
  const gaze_msg_GazeStartRequest& start = request.request.start;
  PW_LOG_INFO("Gaze Nanoapp: Start request 0x%08x, %llu", static_cast<unsigned>(start.request_id),
              static_cast<unsigned long long>(start.timeout_ms));
  // A new start replaces the running request without a response for the old one, and the sensor
  // stays on. From kTimeoutHeld the sensor is already off, so it is turned on again, and the new
  // request takes the place of the held one.
  if (state_ == State::kWaiting) {
    PW_LOG_INFO("Gaze Nanoapp: Canceling prior timer");
    StopTimer();
  } else {
    PW_LOG_INFO("Gaze Nanoapp: Registering for sensor");
    env_.SensorOn();
  }
  // A time-out beyond what nanoseconds hold waits as long as they can.
  const uint64_t timeout_ns = start.timeout_ms > UINT64_MAX / kNanosecondsPerMillisecond
                                  ? UINT64_MAX
                                  : start.timeout_ms * kNanosecondsPerMillisecond;
  // The request id doubles as the timer's cookie, which lets HandleTimer tell this timer from an
  // earlier one. A timeout of 5000 ms becomes 5,000,000,000 ns.
  timer_id_ = env_.SetTimer(timeout_ns, start.request_id);
  request_id_ = start.request_id;
  state_ = State::kWaiting;
}

void Watcher::HandleGazeReading(float value) {
  if (state_ != State::kWaiting) return;
  PW_LOG_DEBUG("Gaze Nanoapp: Got sensor data = %f", static_cast<double>(value));
  // Only exactly 1.0 counts as a gaze; a reading of 0.5 leaves the watch running.
  if (value != 1.0f) return;
  StopTimer();
  StopSensor();
  state_ = State::kIdle;
  PW_LOG_INFO("Gaze Nanoapp: Sending observed notification now");
  SendResponse(/*observed=*/true);
}

void Watcher::HandleTimer(uint32_t cookie) {
  // A replaced timer may already have fired with its event still queued. If request 2 replaced
  // request 1, cookie 1 no longer matches and the event is dropped.
  if (state_ != State::kWaiting || cookie != request_id_) return;
  // The one-shot timer has fired, so there is nothing left to cancel.
  timer_id_ = kNoTimer;
  StopSensor();
  if (env_.HostAwake()) {
    PW_LOG_INFO("Gaze Nanoapp: Sending timeout notification now");
    SendResponse(/*observed=*/false);
    state_ = State::kIdle;
  } else {
    PW_LOG_INFO("Gaze Nanoapp: Waiting to send notification");
    state_ = State::kTimeoutHeld;
  }
}

void Watcher::HandleHostAwake() {
  if (state_ != State::kTimeoutHeld) return;
  SendResponse(/*observed=*/false);
  state_ = State::kIdle;
}

void Watcher::SendResponse(bool observed) {
  // The buffer is released here only if encoding fails; once passed to Send, it belongs to the
  // environment, even when Send reports failure.
  auto* buffer = static_cast<uint8_t*>(env_.Allocate(kResponseBufferSize));
  if (buffer == nullptr) {
    if (observed) {
      PW_LOG_ERROR("Gaze Nanoapp: Failed to allocate observed response");
    } else {
      PW_LOG_ERROR("Gaze Nanoapp: Failed to allocate timeout response");
    }
    return;
  }
  gaze_msg_FromNanoapp response = gaze_msg_FromNanoapp_init_zero;
  if (observed) {
    response.which_response = gaze_msg_FromNanoapp_observed_tag;
    response.response.observed.request_id = request_id_;
  } else {
    response.which_response = gaze_msg_FromNanoapp_timeout_tag;
    response.response.timeout.request_id = request_id_;
  }
  pb_ostream_t stream = pb_ostream_from_buffer(buffer, kResponseBufferSize);
  if (!pb_encode(&stream, gaze_msg_FromNanoapp_fields, &response)) {
    if (observed) {
      PW_LOG_ERROR("Gaze Nanoapp: Failed to encode observed response");
    } else {
      PW_LOG_ERROR("Gaze Nanoapp: Failed to encode timeout response");
    }
    env_.Free(buffer);
    return;
  }
  const uint16_t endpoint = endpoint_ == kUnspecifiedEndpoint ? 0xFFFF : endpoint_;
  if (!env_.Send(endpoint, buffer, stream.bytes_written)) {
    PW_LOG_ERROR("Gaze Nanoapp: Failed to send response");
  }
}

}  // namespace vek::nanoapps::gaze
