/*
 * Builds distance-elevation requests, sends them to a nanoapp, and turns its auto-pause responses
 * into sensor events. The builder methods fill a DeRequest and hand it to Send, which numbers it
 * and passes it on. Starting a workout takes two requests, the data delivery first and the workout
 * itself second. AutoPauseClient works through these methods and keeps the last known pause state,
 * so that its listener hears of changes and not of repeated states.
 */
#include "pb_nanoapp_client.h"

namespace vendor::norvale_hathwick::healthservices::implementation {

using DeRequest = distance_elevation::Request;

namespace {
constexpr uint32_t kStreaming = DeRequest::DATA_DELIVERY_STREAMING;
constexpr uint32_t kBatching = DeRequest::DATA_DELIVERY_BATCHING;
constexpr uint32_t kFlush = DeRequest::DATA_DELIVERY_FLUSH;
constexpr uint32_t kStopAlwaysOn = DeRequest::DATA_DELIVERY_STOP_ALWAYS_ON;
// The comparison in RequestStartWorkoutTracking is strict: 1000 ms still streams, 1001 ms is
// batched.
constexpr int32_t kStreamingLatencyLimitMs = 1000;
}  // namespace

// The requests built below go out through here, so each gets its id just before it is sent and
// callers need not set one.
bool DistanceElevationPbBuilder::Send(DeRequest& request) {
  request.set_request_id(NextRequestId());
  return SendPb(request);
}

bool DistanceElevationPbBuilder::RequestDataDeliveryType(uint32_t delivery, uint32_t counter,
                                                         uint32_t period_s) {
  DeRequest request;
  auto* data = request.mutable_request_data();
  data->set_data_delivery_type(static_cast<DeRequest::DataDeliveryType>(delivery));
  data->set_counter_type(static_cast<distance_elevation::CounterType>(counter));
  // A period of 0 leaves the batching configuration absent instead of sending an explicit zero.
  if (delivery == kBatching && period_s != 0) {
    data->mutable_batching_configuration()->set_batch_period_s(period_s);
  }
  return Send(request);
}

bool DistanceElevationPbBuilder::SubscribeForStreamingData(SensorCounterType counter) {
  return RequestDataDeliveryType(kStreaming, CounterTypeOf(counter), 0);
}

bool DistanceElevationPbBuilder::SubscribeForBatchingData(SensorCounterType counter,
                                                          unsigned int period_s) {
  return RequestDataDeliveryType(kBatching, CounterTypeOf(counter), period_s);
}

bool DistanceElevationPbBuilder::FlushBatchBuffer(SensorCounterType counter) {
  bool sent = RequestDataDeliveryType(kFlush, CounterTypeOf(counter), 0);
  // Read after the send, because Send is what asks for the request's id. It is stored even when
  // the send fails.
  last_flush_request_id_ = request_counter_;
  return sent;
}

bool DistanceElevationPbBuilder::RequestStopAlwaysOnTracking() {
  return RequestDataDeliveryType(kStopAlwaysOn, 1, 0);
}

bool DistanceElevationPbBuilder::SendRequestStartWorkoutToNanoApp(const WorkoutConfig& config) {
  DeRequest request;
  auto* start = request.mutable_start_workout();
  start->set_workout_mode(static_cast<DeRequest::WorkoutMode>(config.workout_mode));
  start->set_exercise_type(static_cast<exercise_type::ExerciseType>(config.hal_exercise_type));
  start->set_is_new_workout(config.is_new_workout);
  start->set_enable_gps_control(config.enable_gps_control);
  // Without GPS control the GNSS part stays absent; it is not sent as false.
  if (config.enable_gps_control) start->mutable_gnss_configuration()->set_gnss_enabled(true);
  return Send(request);
}

bool DistanceElevationPbBuilder::RequestStartWorkoutTracking(const SensorTrackingConfig& config,
                                                             bool new_workout) {
  int32_t latency_ms = config.max_report_latency_ms;
  // A latency of 5500 ms asks for batches of 5 s, since the division drops the rest; 800 ms asks
  // for streaming with no period.
  bool sent = latency_ms > kStreamingLatencyLimitMs
                  ? RequestDataDeliveryType(kBatching, 2, static_cast<uint32_t>(latency_ms / 1000))
                  : RequestDataDeliveryType(kStreaming, 2, 0);
  // Without a data delivery the workout is not started, so a failure here leaves only the first
  // request tried.
  if (!sent) return false;
  WorkoutConfig workout;
  workout.workout_mode = static_cast<uint32_t>(config.workout_mode);
  workout.hal_exercise_type = static_cast<uint32_t>(config.hal_exercise_type);
  workout.enable_gps_control = config.gps_enabled;
  workout.is_new_workout = new_workout;
  return SendRequestStartWorkoutToNanoApp(workout);
}

// A pause travels as a stop request as well; only the flag tells the two apart.
bool DistanceElevationPbBuilder::RequestStopWorkoutTracking(bool pause) {
  DeRequest request;
  request.mutable_stop_workout()->set_is_pause(pause);
  return Send(request);
}

bool DistanceElevationPbBuilder::PushAutoPauseOffsetToNanoApp(bool is_auto_paused) {
  DeRequest request;
  request.mutable_push_configuration()->mutable_auto_pause_configuration()->set_is_auto_paused(
      is_auto_paused);
  return Send(request);
}

AutoPauseClient::AutoPauseClient(SensorClientCallback* callback, GlobalLock& lock)
    : OneWorkoutType("AutoPause", lock, kAutoPauseAppId, kDistanceElevationResponseMessageType) {
  SetCallback(callback);
}

bool AutoPauseClient::StopWorkout() {
  // Cleared so that the first pause of the next workout counts as a change in HandleSensorData.
  is_auto_paused_ = false;
  return RequestStopWorkoutTracking(false);
}

// Auto-pause exists only for the workout counter, so other counters are refused without sending a
// request.
bool AutoPauseClient::UpdateSubscriptionForCounter(SensorCounterType counter) {
  if (counter != SensorCounterType::kWorkout) return false;
  return SubscribeForStreamingData(SensorCounterType::kWorkout);
}

// Restores the pause state from a stored offset. The value must be held as a uint32_t: 1 means
// paused, another number means not paused, and another value type is refused with the state
// unchanged.
bool AutoPauseClient::SetOffset(const SensorDataOffset& offset) {
  if (offset.sensor_data_type != SensorDataType::kAutoPause || !offset.value.has_value()) {
    return false;
  }
  const auto* value = std::get_if<uint32_t>(&*offset.value);
  if (value == nullptr) return false;
  is_auto_paused_ = *value == 1;
  return true;
}

void AutoPauseClient::HandleSensorData(const void* message) {
  std::optional<distance_elevation::Response> response =
      Accept<distance_elevation::Response>(message);
  if (!response.has_value()) return;
  // A response without records can still acknowledge a flush; it does not count as a batch.
  if (response->timestamped_data_size() == 0) {
    if (IsFlushAck(*response)) HandleFlushAck();
    return;
  }
  ++counters_.workout_batches;
  std::vector<SensorEvent> events;
  for (const auto& record : response->timestamped_data()) {
    if (!record.has_auto_pause_data() || !record.auto_pause_data().has_auto_pause_event()) continue;
    int state = record.auto_pause_data().auto_pause_event();
    // State 0 carries no pause or resume, so it is neither counted nor compared.
    if (state == 0) continue;
    ++counters_.workout_samples;
    bool paused = state == distance_elevation::Response::AutoPauseData::AUTO_PAUSE_EVENT_PAUSE;
    // Starting from not paused, the states pause, pause, resume count as three samples but give
    // two events, because the second pause changes nothing.
    if (paused == is_auto_paused_) continue;
    is_auto_paused_ = paused;
    // The record says whether the workout was paused (the service reports
    // 1 for a pause to the listener).
    events.push_back(
        MakeEvent(SensorDataType::kAutoPause, record.timestamp(), 0, SensorAutoPauseData{paused}));
  }
  PublishEvents(*this, callback_, SensorEventType::kAutoPauseDataEvent, events, false);
}

void AutoPauseClient::HandleDebugDump(int fd, const char**, uint32_t) const {
  dprintf(fd, "is_auto_paused_: %s\n", is_auto_paused_ ? "true" : "false");
}

HeartRateConfigurationClient::HeartRateConfigurationClient(SensorClientCallback* callback,
                                                           GlobalLock& lock)
    : DistanceElevationPbBuilder("HeartRateConfiguration", lock, kHeartRateAppId, std::nullopt) {
  SetCallback(callback);
}

}  // namespace vendor::norvale_hathwick::healthservices::implementation
