/*
 * Builds the requests of clients that mainly relay workout state to their nanoapps. The offloading
 * client turns workout starts, stops and configuration changes into start or stop streaming
 * requests, and water detection sends workout requests that carry a fresh request id. All of them
 * go out through SendPb.
 */
#include "pb_nanoapp_client.h"

namespace vendor::norvale_hathwick::healthservices::implementation {

OffloadingClient::OffloadingClient(SensorClientCallback* callback, GlobalLock& lock)
    : PbNanoappClient("Offloading", lock, kOffloadingAppId, kPbRequestMessageType, std::nullopt) {
  SetCallback(callback);
}

bool OffloadingClient::SendRequestToOffloadingNanoapp(const hsvq_hal::rts::Request& request) {
  return SendPb(request);
}

bool OffloadingClient::SendStreaming(bool start) {
  hsvq_hal::rts::Request request;
  if (start) {
    // Calling the mutable accessor is what sets the field; the submessage needs no content of its
    // own.
    request.mutable_start_streaming();
  } else {
    request.mutable_stop_streaming();
  }
  return SendRequestToOffloadingNanoapp(request);
}

bool OffloadingClient::StartWorkout() {
  // A workout without offloaded comms needs no request, so this counts as success. StopWorkout has
  // no such test and sends its stop either way.
  if (!workout_config_.offloaded_wear_comms) return true;
  return SendStreaming(true);
}

bool OffloadingClient::StopWorkout() { return SendStreaming(false); }

bool OffloadingClient::UpdateWorkoutTracking(const SensorTrackingConfig& config) {
  auto lock = Lock();
  if (!lock.owns_lock()) return false;
  // The base update runs first because the request below is chosen from workout_config_, not from
  // the argument.
  if (!SensorClient::UpdateWorkoutTracking(config)) return false;
  // While disconnected the update succeeds without sending anything.
  if (!connected_) return true;
  return SendStreaming(workout_config_.offloaded_wear_comms);
}

bool WaterDetectionPbBuilder::RequestStartWorkoutTracking() {
  hsvq_hal::water_detection_exercise_type::Request request;
  request.mutable_start_workout()->set_exercise_type(
      static_cast<exercise_type::ExerciseType>(workout_config_.hal_exercise_type));
  request.set_request_id(NextRequestId());
  return SendPb(request);
}

bool WaterDetectionPbBuilder::RequestStopWorkoutTracking() {
  hsvq_hal::water_detection_exercise_type::Request request;
  request.mutable_stop_workout();
  request.set_request_id(NextRequestId());
  return SendPb(request);
}

WaterDetectionClient::WaterDetectionClient(SensorClientCallback* callback, GlobalLock& lock)
    : WaterDetectionPbBuilder("WaterDetection", lock) {
  SetCallback(callback);
}

ZombieClient::ZombieClient(SensorClientCallback* callback, GlobalLock& lock)
    : OneWorkoutType("Zombie", lock) {
  SetCallback(callback);
  // Set at construction, so this client counts as connected without waiting for a nanoapp to be
  // announced.
  connected_ = true;
}

}  // namespace vendor::norvale_hathwick::healthservices::implementation
