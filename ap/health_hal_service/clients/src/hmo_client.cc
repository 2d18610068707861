/*
 * Controls the tracking of one canonical type in a nanoapp: it starts and stops tracking, sets
 * goals, and pushes stored offsets and configurations. Requests become protobuf messages that
 * leave through SendHmoMessageToNanoApp under a host tag. The state they are built from is shared
 * with the receiving side, which refreshes the last values, removes achieved goals and stores
 * configurations. Passive totals and configurations are also kept in files, so they can be read
 * back and pushed later. Goals stay in a map and are sent again on each connection.
 */
#include "health_service/hmo_client.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <utility>

#include "pathroot/pathroot.h"

namespace vendor::norvale_hathwick::healthservices::implementation {
namespace {

// The constructor makes an altitude client for this canonical type only; for other types
// altitude_client_ stays null.
constexpr int32_t kCanonicalTypeElevationGain = 305;

// Converts a single-value offset to the message form. An offset that is empty or holds statistics
// gives nullopt, which callers store as no offset.
std::optional<hmo::msg::MetricValue> CreateMetricValueOffset(const SensorDataOffset& offset) {
  if (!offset.value.has_value()) return std::nullopt;
  hmo::msg::MetricValue value;
  if (const auto* f = std::get_if<float>(&*offset.value)) {
    value.set_float_value(*f);
  } else if (const auto* i = std::get_if<uint32_t>(&*offset.value)) {
    value.set_int_value(*i);
  } else if (const auto* b = std::get_if<std::vector<uint8_t>>(&*offset.value)) {
    value.set_bytes_value(std::string(b->begin(), b->end()));
  } else {
    return std::nullopt;
  }
  return value;
}

// The counterpart for statistics: only the two Stats types are accepted, and a plain number gives
// nullopt.
std::optional<hmo::msg::StatsData> CreateStatsOffset(const SensorDataOffset& offset) {
  if (!offset.value.has_value()) return std::nullopt;
  hmo::msg::StatsData stats;
  stats.set_count(offset.num_sample_data_points);
  if (const auto* i = std::get_if<Stats<int32_t>>(&*offset.value)) {
    auto* v = stats.mutable_stats_value()->mutable_int_stats();
    // The casts keep the bit pattern of negative values: -5 becomes 4294967291, and StatsValueOf
    // casts it back to int32_t on receipt.
    v->set_min(static_cast<uint32_t>(i->minimum));
    v->set_max(static_cast<uint32_t>(i->maximum));
    v->set_average(static_cast<uint32_t>(i->average));
  } else if (const auto* f = std::get_if<Stats<float>>(&*offset.value)) {
    auto* v = stats.mutable_stats_value()->mutable_float_stats();
    v->set_min(f->minimum);
    v->set_max(f->maximum);
    v->set_average(f->average);
  } else {
    return std::nullopt;
  }
  return stats;
}

// Writes the whole message; false when the file cannot be written.
bool WriteMessage(const std::string& path, const google::protobuf::MessageLite& message) {
  // O_CREAT makes the file but not its directories, so these have to exist first.
  vek::pathroot::MakeParentDirs(path);
  // O_TRUNC keeps the tail of a longer earlier message from staying behind a shorter new one.
  int fd = vek::pathroot::Open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  bool written = message.SerializeToFileDescriptor(fd);
  // The close stands first in the condition so that the descriptor is released even when
  // serializing failed; an error from close also counts as a failed write.
  return close(fd) == 0 && written;
}

}  // namespace

// Rounds down to whole seconds: 2500 ms gives 2, 999 ms gives 0. Negative latencies also give 0
// and so never wrap to a huge unsigned period.
uint32_t LatencyToBatchingPeriodS(int32_t max_report_latency_ms) {
  return max_report_latency_ms <= 0 ? 0u : static_cast<uint32_t>(max_report_latency_ms / 1000);
}

HmoClient::HmoClient(std::string name, hmo::msg::CanonicalType canonical_type,
                     std::vector<hmo::msg::DataTypeDerivation> derivations,
                     SensorClientCallback* callback, uint64_t app_id, GlobalLock& lock)
    : HmoClient(std::move(name), canonical_type, std::move(derivations), callback, app_id, lock,
                Options{}) {}

// Sorts the derivations into workout and always-on data types, picks the file paths, and loads a
// stored configuration if there is one. The two type lists decide later which derivations each
// tracking message names.
HmoClient::HmoClient(std::string name, hmo::msg::CanonicalType canonical_type,
                     std::vector<hmo::msg::DataTypeDerivation> derivations,
                     SensorClientCallback* callback, uint64_t app_id, GlobalLock& lock,
                     Options options)
    : NanoappSensorClient(std::move(name), lock, app_id),
      options_(std::move(options)),
      canonical_type_(canonical_type),
      derivations_(std::move(derivations)) {
  const std::string type_name = hmo::msg::CanonicalType_Name(canonical_type_);
  // The type name is part of the path, so clients of different canonical types keep separate
  // files.
  algo_config_path_ = std::string(kHsvqHalDataDirectory) + type_name + "_algo_config.data";
  for (hmo::msg::DataTypeDerivation d : derivations_) {
    SensorDataType type = MapCanonicalTypeToSensorDataType(canonical_type_, d);
    if (IsWorkoutDataType(type)) {
      // Two derivations can map to one workout type. It is listed once, so that AddDerivations
      // does not name it twice.
      if (std::find(workout_data_types_.begin(), workout_data_types_.end(), type) ==
          workout_data_types_.end()) {
        workout_data_types_.push_back(type);
      }
    } else {
      always_on_data_types_.push_back(type);
    }
    // Only an all-day total of types 401 to 498 gets a passive file. Elsewhere the path stays
    // empty, and that is what switches off reading and writing in the passive-offset methods.
    if (d == kDerivationAllDayTotal && canonical_type_ >= 401 && canonical_type_ <= 498) {
      last_passive_update_path_ =
          std::string(kHsvqHalDataDirectory) + type_name + "_last_passive_update.data";
    }
  }
  if (canonical_type_ == kCanonicalTypeElevationGain) {
    // The callback captures this, so the altitude client must not outlive the object; the
    // destructor takes care of the order.
    altitude_client_ = std::make_unique<AltitudeServiceClient>(
        [this](bool success, double height, double latitude, double longitude, float distance) {
          OnGeoidHeightReceivedCallback(success, height, latitude, longitude, distance);
        },
        options_.altitude);
  }
  ReadSetAlgoConfigFromFile();
  callback_ = callback;
}

// Destroyed ahead of the other members, while the state its callback reaches through this still
// exists.
HmoClient::~HmoClient() { altitude_client_.reset(); }

// A clock given in the options replaces the system's elapsed time, which lets a caller control the
// times used by ResumeWorkout.
uint64_t HmoClient::NowMs() const {
  return options_.clock_ms ? options_.clock_ms() : GetElapsedRealtimeMilli();
}

bool HmoClient::IsWorkoutDataTypeSupported(SensorDataType type) const {
  return std::find(workout_data_types_.begin(), workout_data_types_.end(), type) !=
         workout_data_types_.end();
}

bool HmoClient::IsAlwaysOnDataTypeSupported(SensorDataType type) const {
  return std::find(always_on_data_types_.begin(), always_on_data_types_.end(), type) !=
         always_on_data_types_.end();
}

// Not a pure query: for a supported type and a stop event it also marks the segment active.
// UpdateTracking then adds segment derivations, until StopWorkout, StopAggregation or
// SetAggregation clears the mark.
bool HmoClient::ShouldReceiveWorkoutEvents(SensorDataType type, WorkoutEvent event,
                                           const std::optional<SensorTrackingConfig>&) {
  if (!IsWorkoutDataTypeSupported(type) || event != WorkoutEvent::kStop) return false;
  segment_active_ = true;
  return true;
}

bool HmoClient::SetAggregation(const SensorClientConfig& config,
                               std::optional<SensorClientConfig> workout) {
  auto lock = Lock();
  if (!lock.owns_lock()) return false;
  if (!SensorClient::SetAggregation(config, std::move(workout))) return false;
  // The segment counts as active only if an offset of this client's canonical type is in the new
  // configuration. With several such offsets the id of the last one stays, and an offset without
  // an id gives 0.
  segment_active_ = false;
  for (const SensorDataOffset& offset : config.offsets) {
    if (MapSensorDataTypeToCanonicalType(offset.sensor_data_type) != canonical_type_) continue;
    segment_active_ = true;
    aggregation_id_ = static_cast<uint32_t>(offset.aggregation_id.value_or(0));
  }
  return true;
}

// Serializes into a buffer of exactly the message's size. The tag goes along as the message type,
// so it must match the kind of message passed in.
bool HmoClient::SendHmoMessageToNanoApp(ChreHostTag tag,
                                        const google::protobuf::MessageLite& message) {
  std::vector<uint8_t> buffer(message.ByteSizeLong(), 0);
  if (!message.SerializeToArray(buffer.data(), static_cast<int>(buffer.size()))) return false;
  return SendMessageToNanoApp(static_cast<uint32_t>(tag), buffer.data(),
                              static_cast<uint32_t>(buffer.size()));
}

// Names the derivation of each data type and, with a segment active, its segment form too.
void HmoClient::AddDerivations(hmo::msg::SetTracking& message,
                               const std::vector<SensorDataType>& types, bool with_segment) const {
  for (SensorDataType type : types) {
    int32_t plain = MapSensorDataTypeToDerivationType(type, false);
    message.add_derivations(static_cast<hmo::msg::DataTypeDerivation>(plain));
    if (!with_segment) continue;
    int32_t segment = MapSensorDataTypeToDerivationType(type, true);
    // Some types map to the same derivation either way; the check keeps that one from being listed
    // twice.
    if (segment != plain)
      message.add_derivations(static_cast<hmo::msg::DataTypeDerivation>(segment));
  }
}

// Sends one tracking command for the given types. It reads the segment mark, the aggregation id
// and the durations from the object, so callers must set these before the call and may clear them
// only afterwards.
bool HmoClient::UpdateTracking(hmo::msg::TrackingCommand command,
                               const SensorTrackingConfig& config,
                               const std::vector<SensorDataType>& types) {
  hmo::msg::SetTracking message;
  message.set_canonical_type(canonical_type_);
  AddDerivations(message, types, segment_active_);
  message.set_command(command);
  message.set_segment_number(static_cast<int32_t>(aggregation_id_));
  hmo::msg::TrackingConfig* tracking = message.mutable_tracking_config();
  // Start and resume send the full configuration, and only they carry a batching period. Stop
  // turns the exercise type and the flag off, while the remaining commands, such as pause, drop
  // the exercise type but keep the GPS flag.
  switch (command) {
    case hmo::msg::TRACKING_COMMAND_START:
    case hmo::msg::TRACKING_COMMAND_RESUME:
      tracking->set_exercise_type(static_cast<hmo::msg::ExerciseType>(config.hal_exercise_type));
      tracking->set_flag(config.gps_enabled);
      tracking->set_batching_period_s(LatencyToBatchingPeriodS(config.max_report_latency_ms));
      break;
    case hmo::msg::TRACKING_COMMAND_STOP:
      tracking->set_exercise_type(hmo::msg::EXERCISE_TYPE_NONE);
      tracking->set_flag(false);
      break;
    default:
      tracking->set_exercise_type(hmo::msg::EXERCISE_TYPE_NONE);
      tracking->set_flag(config.gps_enabled);
      break;
  }
  // Times that are not known stay absent from the message. The last_sent copies serve the debug
  // dump and keep the low 32 bits, while the message gets the full value.
  if (active_period_start_ms_.has_value()) {
    message.set_start_timestamp_ms(static_cast<int64_t>(*active_period_start_ms_));
    last_sent_start_timestamp_ms_ = static_cast<uint32_t>(*active_period_start_ms_);
  }
  if (workout_active_duration_ms_.has_value()) {
    message.set_workout_duration_ms(static_cast<int64_t>(*workout_active_duration_ms_));
    last_sent_workout_duration_ms_ = static_cast<uint32_t>(*workout_active_duration_ms_);
  }
  if (aggregation_active_duration_ms_.has_value()) {
    message.set_segment_duration_ms(static_cast<int64_t>(*aggregation_active_duration_ms_));
    last_sent_segment_duration_ms_ = static_cast<uint32_t>(*aggregation_active_duration_ms_);
  }
  return SendHmoMessageToNanoApp(ChreHostTag::kSetTracking, message);
}

bool HmoClient::StartAlwaysOn() {
  return UpdateTracking(hmo::msg::TRACKING_COMMAND_START, always_on_config_, always_on_data_types_);
}

bool HmoClient::StopAlwaysOn() {
  return UpdateTracking(hmo::msg::TRACKING_COMMAND_STOP, always_on_config_, always_on_data_types_);
}

bool HmoClient::StartWorkout() {
  ++events_.start_workout;
  // Reset before the update because UpdateTracking overwrites these only for values that are
  // present; otherwise the dump would show durations of an earlier workout.
  last_sent_start_timestamp_ms_ = static_cast<uint32_t>(active_period_start_ms_.value_or(0));
  last_sent_workout_duration_ms_ = 0;
  last_sent_segment_duration_ms_ = 0;
  return UpdateTracking(hmo::msg::TRACKING_COMMAND_START, workout_config_, workout_data_types_);
}

bool HmoClient::StopWorkout() {
  // Offsets belong to the workout that ends here. Without the reset, PushWorkoutOffset would give
  // them to the next one.
  last_workout_value_.reset();
  last_segment_value_.reset();
  last_workout_stats_.reset();
  last_segment_stats_.reset();
  // Set before the update, so the stop message carries segment number 0.
  aggregation_id_ = 0;
  ++events_.stop_workout;
  bool sent = UpdateTracking(hmo::msg::TRACKING_COMMAND_STOP, workout_config_, workout_data_types_);
  // Cleared after the update, because UpdateTracking reads it to include the segment derivations
  // in the stop message.
  segment_active_ = false;
  return sent;
}

bool HmoClient::PauseWorkout() {
  ++events_.pause_workout;
  return UpdateTracking(hmo::msg::TRACKING_COMMAND_PAUSE, workout_config_, workout_data_types_);
}

bool HmoClient::ResumeWorkout() {
  ++events_.resume_workout;
  // A resume without a pause before it is counted as a resume after a crash. The time so far is
  // settled first, while active_period_start_ms_ still holds the old start, and then a new active
  // period begins at the same clock reading.
  if (!workout_paused_) {
    uint64_t now = NowMs();
    RecalculateWorkoutDuration(now);
    active_period_start_ms_ = now;
    ++events_.post_crash_resume_workout;
  }
  return UpdateTracking(hmo::msg::TRACKING_COMMAND_RESUME, workout_config_, workout_data_types_);
}

bool HmoClient::StopAggregation() {
  bool sent = UpdateTracking(hmo::msg::TRACKING_COMMAND_STOP, workout_config_, workout_data_types_);
  // Must follow the send: the stop has to name the segment derivations that are being ended.
  segment_active_ = false;
  return sent;
}

// Changes only the batching period. No command, exercise type or segment derivation is set, so the
// message is not a start or a stop.
bool HmoClient::UpdateBatchRate(uint32_t value, const std::vector<SensorDataType>& types) {
  hmo::msg::SetTracking message;
  message.set_canonical_type(canonical_type_);
  AddDerivations(message, types, false);
  message.mutable_tracking_config()->set_batching_period_s(value);
  return SendHmoMessageToNanoApp(ChreHostTag::kSetTracking, message);
}

// The counter only chooses between the workout and the always-on type list.
bool HmoClient::SubscribeForBatchingData(SensorCounterType counter, unsigned int period_s) {
  return UpdateBatchRate(period_s, counter == SensorCounterType::kWorkout ? workout_data_types_
                                                                          : always_on_data_types_);
}

// Streaming is expressed as a batching period of 0 seconds.
bool HmoClient::SubscribeForStreamingData(SensorCounterType counter) {
  return UpdateBatchRate(
      0, counter == SensorCounterType::kWorkout ? workout_data_types_ : always_on_data_types_);
}

// The flush covers the whole canonical type, whichever counter was asked for. Its acknowledgement
// arrives later in HandleFlushCompletedMessage.
bool HmoClient::FlushBatchBuffer(SensorCounterType) {
  hmo::msg::Flush message;
  message.set_canonical_type(canonical_type_);
  return SendHmoMessageToNanoApp(ChreHostTag::kFlush, message);
}

// Files the offset under the derivation of its data type, for a later push. It sends nothing. True
// means that a value was given, not that it was stored: unknown derivations are passed over, and a
// value of the wrong kind clears the stored offset.
bool HmoClient::SetOffset(const SensorDataOffset& offset) {
  if (!offset.value.has_value()) return false;
  switch (MapSensorDataTypeToDerivationType(offset.sensor_data_type, false)) {
    case kDerivationWorkoutStats:
      last_workout_stats_ = CreateStatsOffset(offset);
      break;
    case kDerivationSegmentStats:
      last_segment_stats_ = CreateStatsOffset(offset);
      break;
    case kDerivationAllDayTotal:
      UpdatePassiveOffset(CreateMetricValueOffset(offset));
      break;
    case kDerivationWorkoutTotal:
      last_workout_value_ = CreateMetricValueOffset(offset);
      break;
    case kDerivationSegmentTotal:
      last_segment_value_ = CreateMetricValueOffset(offset);
      break;
    case kDerivationWorkoutDuration:
      // Only a uint32_t replaces the duration; another value type leaves the old one in place.
      if (const auto* v = std::get_if<uint32_t>(&*offset.value)) workout_active_duration_ms_ = *v;
      break;
    default:
      break;
  }
  return true;
}

// Keeps the latest passive total in memory and, where a path is set, in the file. An empty value
// clears only the memory, and PushAlwaysOnOffset may read the file's value back.
void HmoClient::UpdatePassiveOffset(const std::optional<hmo::msg::MetricValue>& value) {
  if (!value.has_value()) {
    last_passive_value_.reset();
    return;
  }
  last_passive_value_ = value;
  // The result is not used: the value in memory stands even if the file cannot be written.
  if (!last_passive_update_path_.empty()) WriteMessage(last_passive_update_path_, *value);
}

void HmoClient::ReadLastPassiveUpdateFromFile() {
  if (last_passive_update_path_.empty()) return;
  int fd = vek::pathroot::Open(last_passive_update_path_.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  hmo::msg::MetricValue value;
  // Parsed into a local value first, so an unreadable file leaves the value in memory as it was.
  if (value.ParseFromFileDescriptor(fd)) last_passive_value_ = value;
  close(fd);
}

void HmoClient::ReadSetAlgoConfigFromFile() {
  int fd = vek::pathroot::Open(algo_config_path_.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  // Once the file opens there is a record, even if the file is empty. A missing file leaves
  // stored_configuration_ untouched, which callers test for.
  if (!stored_configuration_.has_value()) stored_configuration_.emplace();
  stored_configuration_->ParseFromFileDescriptor(fd);
  close(fd);
}

// stored_configuration_ must hold a value, since it is dereferenced unchecked; both callers create
// it beforehand.
bool HmoClient::WriteStoredConfiguration() {
  return WriteMessage(algo_config_path_, *stored_configuration_);
}

// A total read from the file takes precedence over the one in memory. Having nothing to push
// counts as success.
bool HmoClient::PushAlwaysOnOffset() {
  ReadLastPassiveUpdateFromFile();
  if (!last_passive_value_.has_value()) return true;
  hmo::msg::SetTracking message;
  message.set_canonical_type(canonical_type_);
  AddDerivations(message, always_on_data_types_, false);
  if (!always_on_data_types_.empty()) *message.mutable_always_on_offset() = *last_passive_value_;
  return SendHmoMessageToNanoApp(ChreHostTag::kSetTracking, message);
}

// Sends whichever workout offsets are known. The message goes out even if none is, then with only
// the type and derivations.
bool HmoClient::PushWorkoutOffset() {
  hmo::msg::SetTracking message;
  message.set_canonical_type(canonical_type_);
  AddDerivations(message, workout_data_types_, false);
  if (last_workout_value_) *message.mutable_workout_offset() = *last_workout_value_;
  if (last_segment_value_) *message.mutable_segment_offset() = *last_segment_value_;
  if (last_workout_stats_) *message.mutable_workout_stats_offset() = *last_workout_stats_;
  if (last_segment_stats_) *message.mutable_segment_stats_offset() = *last_segment_stats_;
  return SendHmoMessageToNanoApp(ChreHostTag::kSetTracking, message);
}

bool HmoClient::PushCalibration() {
  ReadSetAlgoConfigFromFile();
  // No configuration, neither in memory nor on file, is a success with nothing to send.
  if (!stored_configuration_.has_value()) return true;
  return SendHmoMessageToNanoApp(ChreHostTag::kSetConfigurations, *stored_configuration_);
}

// The goal must have at least one threshold, and only the first is used. AddGoal checks this
// before it stores a goal, so the goals resent by PushAllGoals meet it too.
std::optional<hmo::msg::AddGoal> HmoClient::BuildAddGoal(const GoalConfig& goal) const {
  const GoalThreshold& threshold = goal.thresholds.front();
  int32_t comparison = static_cast<int32_t>(threshold.comparison_type);
  // Comparison 0 becomes at-or-above and 1 at-or-below; others have no form in the message, so no
  // goal is built.
  if (comparison != 0 && comparison != 1) return std::nullopt;
  hmo::msg::AddGoal message;
  message.set_canonical_type(
      static_cast<hmo::msg::CanonicalType>(MapSensorDataTypeToCanonicalType(goal.data_type)));
  message.set_derivation(static_cast<hmo::msg::DataTypeDerivation>(
      MapSensorDataTypeToDerivationType(goal.data_type, goal.is_segment_goal)));
  message.set_comparison_type(comparison == 0 ? hmo::msg::GOAL_COMPARISON_TYPE_AT_OR_ABOVE
                                              : hmo::msg::GOAL_COMPARISON_TYPE_AT_OR_BELOW);
  message.set_value(threshold.value);
  message.set_goal_id(static_cast<uint32_t>(threshold.id));
  message.set_initial_delay_s(static_cast<uint32_t>(threshold.repeat_count));
  // The nanoapp debounces in whole seconds: no longer than the period asked.
  message.set_debounce_s(threshold.period_ms <= 0 ? 0u
                                                  : static_cast<uint32_t>(std::min<int64_t>(
                                                        threshold.period_ms / 1000, UINT32_MAX)));
  return message;
}

bool HmoClient::AddGoal(const GoalConfig& goal) {
  auto lock = Lock();
  if (!lock.owns_lock()) return false;
  // Counted ahead of the checks, so refused goals are included in the number.
  ++events_.goals_added;
  if (goal.thresholds.empty()) return false;
  int32_t id = goal.thresholds.front().id;
  // This id is reserved for segment goals; an ordinary goal may not take it.
  if (id == kSegmentTransitionGoalId && !goal.is_segment_goal) return false;
  // A goal with the same id is replaced. The old entry goes first, so if the new goal cannot be
  // built the map holds none under that id.
  goals_.erase(id);
  std::optional<hmo::msg::AddGoal> message = BuildAddGoal(goal);
  if (!message.has_value()) return false;
  // Stored before the send, so that a goal whose send fails is tried again by PushAllGoals on the
  // next connection.
  goals_[id] = goal;
  return SendHmoMessageToNanoApp(ChreHostTag::kAddGoal, *message);
}

// The caller must hold the lock. An unknown id returns false and sends nothing, though it is
// counted.
bool HmoClient::RemoveGoalLocked(int32_t goal_id) {
  ++events_.goals_removed;
  if (goals_.erase(goal_id) == 0) return false;
  hmo::msg::RemoveGoal message;
  message.set_goal_id(static_cast<uint32_t>(goal_id));
  return SendHmoMessageToNanoApp(ChreHostTag::kRemoveGoal, message);
}

bool HmoClient::RemoveGoal(int32_t goal_id) {
  auto lock = Lock();
  if (!lock.owns_lock()) return false;
  return RemoveGoalLocked(goal_id);
}

bool HmoClient::RemoveGoalsOfDataTypes(const std::vector<SensorDataType>& types) {
  auto lock = Lock();
  if (!lock.owns_lock()) return false;
  // The ids are collected first because RemoveGoalLocked erases from goals_, which would
  // invalidate the iterator of a loop over the map.
  std::vector<int32_t> ids;
  for (SensorDataType type : types) {
    for (const auto& [id, goal] : goals_) {
      if (goal.data_type == type) ids.push_back(id);
    }
  }
  bool all = true;
  // The call stands left of the && so that the remaining goals are removed even after one has
  // failed.
  for (int32_t id : ids) all = RemoveGoalLocked(id) && all;
  return all;
}

void HmoClient::OnNanoappConnected() {
  OnConnected();
  PushAllGoals();
}

void HmoClient::OnNanoappDisconnected() {
  {
    auto lock = Lock();
    if (lock.owns_lock()) {
      // Chunks received before the break must not be joined to those of a new connection.
      for (Reassembly& r : reassembly_) r = {};
    }
  }
  OnDisconnected();
}

// Sends the stored goals again after a connect. A failed send does not stop the others, and the
// goals stay in the map.
void HmoClient::PushAllGoals() {
  auto lock = Lock();
  if (!lock.owns_lock()) return;
  ++counters_.connected_events;
  for (const auto& [id, goal] : goals_) {
    std::optional<hmo::msg::AddGoal> message = BuildAddGoal(goal);
    if (message.has_value()) SendHmoMessageToNanoApp(ChreHostTag::kAddGoal, *message);
  }
}

// Lets the caller edit the stored record, writes it to the file and sends the whole record, not
// just the changed part.
bool HmoClient::StoreAndSendConfiguration(
    const std::function<void(hmo::msg::SetConfigurations&)>& set) {
  // Under the lock the receive thread holds when it stores a persistent
  // configuration into the same record and file.
  auto lock = Lock();
  if (!lock.owns_lock()) return false;
  if (!stored_configuration_.has_value()) stored_configuration_.emplace();
  set(*stored_configuration_);
  // Nothing is sent if the file could not be written, so the nanoapp does not get settings that
  // would be missing after a restart.
  if (!WriteStoredConfiguration()) return false;
  // Read back so that what is sent is what the file holds.
  ReadSetAlgoConfigFromFile();
  if (!stored_configuration_.has_value()) return true;
  return SendHmoMessageToNanoApp(ChreHostTag::kSetConfigurations, *stored_configuration_);
}

bool HmoClient::UpdateHeartRateAlert(const hmo::msg::HeartRateAlertConfiguration& config) {
  // A client without this configuration reports success, as there is nothing for it to do.
  if (!platform_configs_.contains(PlatformConfig::kHeartRateAlert)) return true;
  return StoreAndSendConfiguration([&](hmo::msg::SetConfigurations& c) {
    // The field is repeated; clearing it first keeps a single entry instead of adding one with
    // each update.
    c.clear_heart_rate_alert_configuration();
    *c.add_heart_rate_alert_configuration() = config;
  });
}

bool HmoClient::UpdateProfile(const hmo::msg::Profile& profile) {
  if (!platform_configs_.contains(PlatformConfig::kProfile)) return true;
  return StoreAndSendConfiguration([&](hmo::msg::SetConfigurations& c) {
    c.clear_profile();
    *c.add_profile() = profile;
  });
}

bool HmoClient::UpdateSwimmingPoolLength(float meters) {
  if (!platform_configs_.contains(PlatformConfig::kSwimmingPoolLength)) return true;
  return StoreAndSendConfiguration([&](hmo::msg::SetConfigurations& c) {
    c.clear_swimming_pool_length();
    c.add_swimming_pool_length()->set_length_m(meters);
  });
}

bool HmoClient::UpdateOemCustomConfiguration(int32_t id, const std::vector<uint8_t>& bytes) {
  if (!oem_config_ids_.contains(static_cast<uint8_t>(id))) return true;
  return StoreAndSendConfiguration([&](hmo::msg::SetConfigurations& c) {
    std::string value(bytes.begin(), bytes.end());
    // Custom configurations are kept per id: a known id gets its value replaced, a new one is
    // appended. The return leaves only the lambda, so the write and the send still follow.
    for (auto& entry : *c.mutable_oem_custom_configuration()) {
      if (entry.config_id() == static_cast<uint32_t>(id)) {
        entry.set_config_value(value);
        return;
      }
    }
    auto* entry = c.add_oem_custom_configuration();
    entry->set_config_id(static_cast<uint32_t>(id));
    entry->set_config_value(value);
  });
}

void HmoClient::OnGeoidHeightReceivedCallback(bool /*success*/, double geoid_height_m,
                                              double latitude_deg, double longitude_deg,
                                              float expiration_distance_m) {
  hmo::msg::SetGeoidHeight message;
  message.set_geoid_value_1(static_cast<float>(geoid_height_m));
  message.set_geoid_value_2(expiration_distance_m);
  // Degrees travel as integers in units of 1e-7: 37.5 becomes 375000000. The largest longitude,
  // 180, gives 1800000000 and still fits an int32_t.
  message.set_latitude(static_cast<int32_t>(latitude_deg * 10000000.0));
  message.set_longitude(static_cast<int32_t>(longitude_deg * 10000000.0));
  SendHmoMessageToNanoApp(ChreHostTag::kSetGeoidHeight, message);
}

void HmoClient::HandleDebugDump(int fd, const char**, uint32_t) const {
  dprintf(fd, "---------------------\n");
  dprintf(fd, "HmoClient Debug Info:\n");
  dprintf(fd, "Start workout events: %d\n", events_.start_workout);
  dprintf(fd, "Stop workout events: %d\n", events_.stop_workout);
  dprintf(fd, "Pause workout events: %d\n", events_.pause_workout);
  dprintf(fd, "Resume workout events: %d\n", events_.resume_workout);
  dprintf(fd, "Post crash resume workout events: %d\n", events_.post_crash_resume_workout);
  // These three lines show the values last put into a tracking message, or the resets made by
  // StartWorkout, not the current state of the workout.
  dprintf(fd, "Last sent workout start timestamp ms: %d\n", last_sent_start_timestamp_ms_);
  dprintf(fd, "Last sent workout accumulated duration ms: %d\n", last_sent_workout_duration_ms_);
  dprintf(fd, "Last sent segment accumulated duration ms: %d\n", last_sent_segment_duration_ms_);
  dprintf(fd, "Data updates received: %d\n", events_.data_updates_received);
  dprintf(fd, "Goals added: %d\n", events_.goals_added);
  dprintf(fd, "Goals removed: %d\n", events_.goals_removed);
  dprintf(fd, "Goals achieved: %d\n", events_.goals_achieved);
  dprintf(fd, "Persistent configs received: %d\n", events_.persistent_configs_received);
}

}  // namespace vendor::norvale_hathwick::healthservices::implementation
