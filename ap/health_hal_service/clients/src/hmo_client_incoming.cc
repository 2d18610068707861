// What an HmoClient's nanoapp sends: chunked data batches (tags 2 and 7),
// achieved goals, flush acknowledgements, persistent configurations and
// geoid-height requests. Runs on the context-hub receive thread with the
// global lock held (SensorClient::OnSensorData).

#include <android/log.h>

#include <algorithm>

#include "health_service/hmo_client.h"

namespace vendor::norvale_hathwick::healthservices::implementation {
namespace {

constexpr char kTag[] = "HSVQHAL";

// A payload may be split over several messages: the Chunk types carry leading parts, the Last
// types the final or only part. Numbers not listed here fall to the default case of
// HandleSensorData and are ignored.
enum MessageType : uint32_t {
  kDataUpdatesChunk = 5,
  kDataUpdatesLast = 6,
  kAchievedGoalChunk = 7,
  kAchievedGoalLast = 8,
  kFlushCompletedLast = 10,
  kPersistentConfigurationLast = 12,
  kPollGeoidHeightLast = 14,
  kFlatDataUpdatesChunk = 15,
  kFlatDataUpdatesLast = 16,
};

// Used for updates that carry no accuracy, and for statistics, where none is read.
constexpr int32_t kDefaultAccuracy = 5;
// PublishAvailability takes this accuracy to mean that the device is off the body.
constexpr int32_t kOffBodyAccuracy = 1;

hmo::msg::MetricValue IntValue(uint32_t v) {
  hmo::msg::MetricValue m;
  m.set_int_value(v);
  return m;
}
hmo::msg::MetricValue FloatValue(float v) {
  hmo::msg::MetricValue m;
  m.set_float_value(v);
  return m;
}
hmo::msg::MetricValue BytesValue(const std::string& v) {
  hmo::msg::MetricValue m;
  m.set_bytes_value(v);
  return m;
}

std::vector<uint8_t> GetByteValue(const std::string& bytes) {
  return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

// The overloads let the generic lambdas in SaveLastReceivedMetricValue handle int, float and bytes
// fields with one body.
hmo::msg::MetricValue MetricOf(uint32_t v) { return IntValue(v); }
hmo::msg::MetricValue MetricOf(float v) { return FloatValue(v); }
hmo::msg::MetricValue MetricOf(const std::string& v) { return BytesValue(v); }

// A flat update carries each value group (volatile_base,
// cumulative_passive_count, ...) as an int, float or bytes field. Hands the
// first of the three present to `take` and gives whether there was one.
#define TAKE_GROUP_VALUE(u, group, take)                                         \
  ((u).has_##group##_value_int()     ? ((take)((u).group##_value_int()), true)   \
   : (u).has_##group##_value_float() ? ((take)((u).group##_value_float()), true) \
   : (u).has_##group##_value_bytes() ? ((take)((u).group##_value_bytes()), true) \
                                     : false)

// A flat update names no derivation; it follows from which field is present. The order of the
// tests decides when several are: an update with workout stats and a passive count, for example,
// counts as workout stats. 0 means that nothing known was found.
int32_t DerivationOf(const hmo::msg::FlatDataUpdate& u) {
  // Only the presence of a value matters here, so the macro is given a function that does nothing
  // with it.
  auto ignore = [](const auto&) {};
  if (TAKE_GROUP_VALUE(u, volatile_base, ignore)) return kDerivationInstantaneous;
  if (u.has_workout_stats()) return kDerivationWorkoutStats;
  if (u.has_segment_stats()) return kDerivationSegmentStats;
  if (TAKE_GROUP_VALUE(u, cumulative_passive_count, ignore)) return kDerivationAllDayTotal;
  if (TAKE_GROUP_VALUE(u, cumulative_exercise_count, ignore)) return kDerivationWorkoutTotal;
  if (TAKE_GROUP_VALUE(u, cumulative_segment_count, ignore)) return kDerivationSegmentTotal;
  if (u.has_extra_enum_a()) return kDerivationEvents;
  if (u.has_opaque_value_bytes()) return kDerivationOpaque;
  return 0;
}

using EventValue = decltype(SensorEvent::value);

// Overloads again, so that the one lambda in ValueOf serves the three field types; bytes fields
// become a byte vector.
EventValue EventValueOf(uint32_t v) { return EventValue(v); }
EventValue EventValueOf(float v) { return EventValue(v); }
EventValue EventValueOf(const std::string& v) { return EventValue(GetByteValue(v)); }

// The first value present, in the order 5, 6, 7, 10 .. 18, 4.
std::optional<EventValue> ValueOf(const hmo::msg::FlatDataUpdate& u) {
  std::optional<EventValue> value;
  auto take = [&value](const auto& v) { value = EventValueOf(v); };
  // The || stops at the first group that has a value, so a later group cannot overwrite it.
  if (TAKE_GROUP_VALUE(u, volatile_base, take) ||
      TAKE_GROUP_VALUE(u, cumulative_passive_count, take) ||
      TAKE_GROUP_VALUE(u, cumulative_exercise_count, take) ||
      TAKE_GROUP_VALUE(u, cumulative_segment_count, take)) {
    return value;
  }
  if (u.has_opaque_value_bytes()) return EventValueOf(u.opaque_value_bytes());
  return std::nullopt;
}

bool HasValue(const hmo::msg::FlatDataUpdate& u) { return ValueOf(u).has_value(); }

// Gives the statistics as an event value, or nullopt if there are none. The sample count is not
// part of the event.
std::optional<EventValue> StatsValueOf(const hmo::msg::StatsData& stats) {
  if (!stats.has_stats_value()) return std::nullopt;
  const hmo::msg::StatsValue& v = stats.stats_value();
  if (v.has_int_stats()) {
    // The casts restore negative numbers sent as unsigned: 4294967291 becomes -5 again, the
    // reverse of CreateStatsOffset.
    return EventValue(Stats<int32_t>{static_cast<int32_t>(v.int_stats().min()),
                                     static_cast<int32_t>(v.int_stats().max()),
                                     static_cast<int32_t>(v.int_stats().average())});
  }
  if (v.has_float_stats()) {
    return EventValue(
        Stats<float>{v.float_stats().min(), v.float_stats().max(), v.float_stats().average()});
  }
  return std::nullopt;
}

}  // namespace

// Sorts messages by type. The pointer must refer to a NanoappMessageT, as the cast cannot check
// it, and messages of other nanoapps are dropped by their app id.
void HmoClient::HandleSensorData(const void* message) {
  if (message == nullptr) return;
  const auto& m = *static_cast<const ::chre::fbs::NanoappMessageT*>(message);
  if (m.app_id != app_id_) return;
  switch (m.message_type) {
    case kDataUpdatesChunk:
      AppendChunk(Chunked::kDataUpdates, m.message);
      break;
    case kDataUpdatesLast:
      HandleDataUpdatesEndMessage(m.message);
      break;
    case kAchievedGoalChunk:
      ++events_.goals_achieved;
      break;
    case kAchievedGoalLast:
      ++events_.goals_achieved;
      HandleAchievedGoalMessage(m.message);
      break;
    case kFlushCompletedLast:
      HandleFlushCompletedMessage(m.message);
      break;
    case kPersistentConfigurationLast:
      ++events_.persistent_configs_received;
      HandlePersistentConfigurationMessage(m.message);
      break;
    case kPollGeoidHeightLast:
      HandlePollGeoidHeightMessage(m.message);
      break;
    case kFlatDataUpdatesChunk:
      AppendChunk(Chunked::kFlatDataUpdates, m.message);
      break;
    case kFlatDataUpdatesLast:
      HandleFlatDataUpdatesEndMessage(m.message);
      break;
    default:
      break;
  }
}

// Collects the parts of a batch, separately for the two batch formats, up to kMaxBatchBytes in
// total. A batch of exactly that size is still accepted.
void HmoClient::AppendChunk(Chunked which, const std::vector<uint8_t>& payload) {
  Reassembly& r = reassembly_[static_cast<int>(which)];
  // After an overflow the rest of the batch is skipped, since a batch with a gap could not be
  // parsed properly. The mark stays until TakeBatch or a disconnect resets it.
  if (r.overflowed) return;
  if (r.bytes.size() + payload.size() > kMaxBatchBytes) {
    r.bytes.clear();
    // Clearing a string usually keeps its capacity; this asks for the memory to be given back as
    // well.
    r.bytes.shrink_to_fit();
    r.overflowed = true;
    return;
  }
  r.bytes.append(payload.begin(), payload.end());
}

// Adds the final part and hands over the whole batch, or nullopt if it grew too large.
std::optional<std::string> HmoClient::TakeBatch(Chunked which, const std::vector<uint8_t>& last) {
  AppendChunk(which, last);
  Reassembly& r = reassembly_[static_cast<int>(which)];
  std::optional<std::string> batch;
  if (r.overflowed) {
    ++events_.batches_dropped;
    __android_log_print(ANDROID_LOG_WARN, kTag, "%s: batch above %zu bytes dropped", name_.c_str(),
                        kMaxBatchBytes);
  } else {
    batch = std::move(r.bytes);
  }
  // Reset in both cases, so the next batch starts empty and without the overflow mark. A
  // moved-from string has no guaranteed content, so the move alone would not do.
  r = {};
  return batch;
}

// Joins and parses a batch of either format. An oversized or unparsable batch counts as dropped;
// one for another canonical type is ignored without being counted.
template <typename Batch>
std::optional<Batch> HmoClient::ParseBatch(Chunked which, const std::vector<uint8_t>& last) {
  std::optional<std::string> batch = TakeBatch(which, last);
  if (!batch.has_value()) return std::nullopt;
  Batch updates;
  if (!updates.ParseFromString(*batch)) {
    ++events_.batches_dropped;
    return std::nullopt;
  }
  if (updates.canonical_type() != canonical_type_) return std::nullopt;
  ++events_.data_updates_received;
  // Checked after the count, so a batch without a base time counts as received although none of
  // its updates can be dated.
  if (!updates.has_elapsed_time_since_boot_base_us()) return std::nullopt;
  return updates;
}

// Turns one flat batch into events and publishes them together. If the batch is abandoned midway,
// no event is published, but offsets already saved from its earlier updates remain.
void HmoClient::HandleFlatDataUpdatesEndMessage(const std::vector<uint8_t>& payload) {
  std::optional<hmo::msg::FlatDataUpdates> updates =
      ParseBatch<hmo::msg::FlatDataUpdates>(Chunked::kFlatDataUpdates, payload);
  if (!updates.has_value()) return;
  int64_t t = updates->elapsed_time_since_boot_base_us();
  std::vector<SensorEvent> events;
  for (const hmo::msg::FlatDataUpdate& u : updates->data_updates()) {
    // Each time builds on the one before: base 1000 with deltas 10 and 5 gives 1010 and 1015. With
    // one delta missing, the later times would be wrong too.
    if (!u.has_elapsed_time_since_boot_delta_us()) return;
    // A time past the 64-bit range is no time: the batch is dropped.
    if (__builtin_add_overflow(t, static_cast<int64_t>(u.elapsed_time_since_boot_delta_us()), &t)) {
      return;
    }
    std::optional<SensorEvent> event;
    if (HasValue(u)) {
      event = HandleMetricData(t, u);
    } else if (u.has_workout_stats() || u.has_segment_stats()) {
      event = HandleStatsData(t, u);
    } else {
      // An update with neither a value nor statistics ends the whole batch here, whereas
      // HandleDataUpdatesEndMessage skips only that update.
      return;
    }
    if (event.has_value()) events.push_back(std::move(*event));
  }
  Publish(std::move(events));
}

// Does the same for the other batch format, in which the updates name their derivation themselves.
void HmoClient::HandleDataUpdatesEndMessage(const std::vector<uint8_t>& payload) {
  std::optional<hmo::msg::DataUpdates> updates =
      ParseBatch<hmo::msg::DataUpdates>(Chunked::kDataUpdates, payload);
  if (!updates.has_value()) return;
  int64_t t = updates->elapsed_time_since_boot_base_us();
  std::vector<SensorEvent> events;
  for (const hmo::msg::DataUpdate& u : updates->data_updates()) {
    if (!u.has_elapsed_time_offset_us()) return;
    if (__builtin_add_overflow(t, static_cast<int64_t>(u.elapsed_time_offset_us()), &t)) return;
    std::optional<SensorEvent> event;
    if (u.has_int_value() || u.has_float_value() || u.has_byte_value()) {
      event = HandleMetricData(t, u);
    } else if (u.has_stats()) {
      event = HandleStatsData(t, u);
    }
    // An update without a value adds no event, but its offset has already moved t forward for
    // those that follow.
    if (event.has_value()) events.push_back(std::move(*event));
  }
  Publish(std::move(events));
}

void HmoClient::Publish(std::vector<SensorEvent> events) {
  if (callback_ == nullptr || events.empty()) return;
  // Availability goes out before the data, so the listener knows the state of a type before it
  // gets its values.
  PublishAvailability(events);
  callback_->OnSensorEvent(SensorEventType::kMetricDataEvent, events);
}

// Builds the event for a single value and saves that value as a possible offset. The type comes
// from DerivationOf and the value from ValueOf.
std::optional<SensorEvent> HmoClient::HandleMetricData(int64_t t_us,
                                                       const hmo::msg::FlatDataUpdate& u) {
  int32_t d = DerivationOf(u);
  std::optional<EventValue> value = ValueOf(u);
  if (!value.has_value()) return std::nullopt;
  SensorEvent event;
  event.sensor_data_type = MapCanonicalTypeToSensorDataType(canonical_type_, d);
  event.accuracy =
      u.has_accuracy() ? MapHmoMetricAccuracyToSensorAccuracy(u.accuracy()) : kDefaultAccuracy;
  // Batches count in microseconds, events in nanoseconds: 1015 becomes 1015000.
  event.time_stamp_ns = static_cast<uint64_t>(t_us) * 1000u;
  // A segment number may come with other updates too; it is passed on only where the derivation
  // refers to a segment.
  if (u.has_segment_number() && IsSegmentDerivation(d)) {
    event.aggregation_id = static_cast<int32_t>(u.segment_number());
  }
  event.value = std::move(*value);
  SaveLastReceivedMetricValue(u);
  return event;
}

std::optional<SensorEvent> HmoClient::HandleStatsData(int64_t t_us,
                                                      const hmo::msg::FlatDataUpdate& u) {
  // Workout stats take precedence over segment stats, in the same order as in DerivationOf, so the
  // type and the numbers of the event belong together.
  const hmo::msg::StatsData& stats = u.has_workout_stats() ? u.workout_stats() : u.segment_stats();
  std::optional<EventValue> value = StatsValueOf(stats);
  // Returning here also keeps statistics without values from replacing the saved offset.
  if (!value.has_value()) return std::nullopt;
  SensorEvent event;
  event.sensor_data_type = MapCanonicalTypeToSensorDataType(canonical_type_, DerivationOf(u));
  event.accuracy = kDefaultAccuracy;
  event.time_stamp_ns = static_cast<uint64_t>(t_us) * 1000u;
  if (u.has_segment_number() && u.has_segment_stats()) {
    event.aggregation_id = static_cast<int32_t>(u.segment_number());
  }
  event.value = std::move(*value);
  SaveLastReceivedStatsValue(u);
  return event;
}

std::optional<SensorEvent> HmoClient::HandleMetricData(int64_t t_us,
                                                       const hmo::msg::DataUpdate& u) {
  int32_t d = u.derivation();
  SensorEvent event;
  if (u.has_int_value()) {
    // Integers are held in the event as uint32_t, the type SetOffset and CreateMetricValueOffset
    // look for when a value comes back as an offset.
    event.value = static_cast<uint32_t>(u.int_value());
  } else if (u.has_float_value()) {
    event.value = u.float_value();
  } else if (u.has_byte_value()) {
    event.value = GetByteValue(u.byte_value());
  } else {
    return std::nullopt;
  }
  event.sensor_data_type = MapCanonicalTypeToSensorDataType(canonical_type_, d);
  event.accuracy =
      u.has_accuracy() ? MapHmoMetricAccuracyToSensorAccuracy(u.accuracy()) : kDefaultAccuracy;
  event.time_stamp_ns = static_cast<uint64_t>(t_us) * 1000u;
  if (u.has_aggregation_id() && IsSegmentDerivation(d)) event.aggregation_id = u.aggregation_id();
  // Keeps the value for a later push, so that PushWorkoutOffset or PushAlwaysOnOffset can continue
  // from it.
  SaveLastReceivedMetricValue(u);
  return event;
}

std::optional<SensorEvent> HmoClient::HandleStatsData(int64_t t_us, const hmo::msg::DataUpdate& u) {
  std::optional<EventValue> value = StatsValueOf(u.stats());
  if (!value.has_value()) return std::nullopt;
  // Unlike the flat format, the derivation is taken from the update as sent, so it alone decides
  // between workout and segment statistics.
  int32_t d = u.derivation();
  SensorEvent event;
  event.sensor_data_type = MapCanonicalTypeToSensorDataType(canonical_type_, d);
  event.accuracy = kDefaultAccuracy;
  event.time_stamp_ns = static_cast<uint64_t>(t_us) * 1000u;
  if (u.has_aggregation_id() && IsSegmentDerivation(d)) event.aggregation_id = u.aggregation_id();
  event.value = std::move(*value);
  SaveLastReceivedStatsValue(u);
  return event;
}

// Stores the value under the first cumulative group present, so one update refreshes at most one
// offset. Instantaneous and opaque values are not kept.
void HmoClient::SaveLastReceivedMetricValue(const hmo::msg::FlatDataUpdate& u) {
  // Passive totals go through UpdatePassiveOffset because they may have to be written to the file
  // as well.
  auto passive = [this](const auto& v) { UpdatePassiveOffset(MetricOf(v)); };
  auto workout = [this](const auto& v) { last_workout_value_ = MetricOf(v); };
  auto segment = [this](const auto& v) { last_segment_value_ = MetricOf(v); };
  if (TAKE_GROUP_VALUE(u, cumulative_passive_count, passive)) return;
  if (TAKE_GROUP_VALUE(u, cumulative_exercise_count, workout)) return;
  (void)TAKE_GROUP_VALUE(u, cumulative_segment_count, segment);
}

void HmoClient::SaveLastReceivedMetricValue(const hmo::msg::DataUpdate& u) {
  hmo::msg::MetricValue value;
  if (u.has_int_value()) {
    value = IntValue(static_cast<uint32_t>(u.int_value()));
  } else if (u.has_float_value()) {
    value = FloatValue(u.float_value());
  } else if (u.has_byte_value()) {
    value = BytesValue(u.byte_value());
  } else {
    return;
  }
  // Only running totals can serve as offsets; values of other derivations are not stored.
  switch (u.derivation()) {
    case kDerivationAllDayTotal:
      UpdatePassiveOffset(value);
      break;
    case kDerivationWorkoutTotal:
      last_workout_value_ = value;
      break;
    case kDerivationSegmentTotal:
      last_segment_value_ = value;
      break;
    default:
      break;
  }
}

void HmoClient::SaveLastReceivedStatsValue(const hmo::msg::FlatDataUpdate& u) {
  if (u.has_workout_stats()) {
    last_workout_stats_ = u.workout_stats();
  } else if (u.has_segment_stats()) {
    last_segment_stats_ = u.segment_stats();
  }
}

void HmoClient::SaveLastReceivedStatsValue(const hmo::msg::DataUpdate& u) {
  // Empty statistics must not replace an offset that holds real data.
  if (!u.stats().has_stats_value() && !u.stats().has_count()) return;
  if (u.derivation() == kDerivationWorkoutStats) last_workout_stats_ = u.stats();
  if (u.derivation() == kDerivationSegmentStats) last_segment_stats_ = u.stats();
}

// Reports availability event by event, in batch order. One clock reading, taken now and not from
// the events, serves the whole batch.
void HmoClient::PublishAvailability(const std::vector<SensorEvent>& events) {
  uint64_t now = GetElapsedRealtimeNano();
  std::vector<SensorDataType> available;
  for (const SensorEvent& e : events) {
    std::vector<Availability> updates;
    if (e.accuracy == kOffBodyAccuracy) {
      // Only the type of this event is reported as unavailable, not the others in the batch.
      updates = OnAvailabilityUnavailableDeviceOffBody({e.sensor_data_type}, now);
    } else {
      // Every type seen available so far in the batch is asked again (a
      // type listed twice reports no more than once, so each is kept once).
      if (std::find(available.begin(), available.end(), e.sensor_data_type) == available.end()) {
        available.push_back(e.sensor_data_type);
      }
      updates = OnAvailabilityAvailable(available, now);
    }
    if (callback_ != nullptr && !updates.empty()) callback_->OnAvailabilityUpdate(updates);
  }
}

// Reports an achieved goal once. An id that is not in the map, such as that of a goal removed in
// the meantime, is ignored.
void HmoClient::HandleAchievedGoalMessage(const std::vector<uint8_t>& payload) {
  hmo::msg::AchievedGoal achieved;
  if (!achieved.ParseFromArray(payload.data(), static_cast<int>(payload.size()))) return;
  auto it = goals_.find(static_cast<int32_t>(achieved.goal_id()));
  if (it == goals_.end()) return;
  // Moved out before the erase, which destroys the map's entry; the event below is built from this
  // copy.
  GoalConfig goal = std::move(it->second);
  // Erased even if there is no callback, so PushAllGoals will not set an achieved goal again on
  // the next connection.
  goals_.erase(it);
  if (callback_ == nullptr || goal.thresholds.empty()) return;
  const GoalThreshold& threshold = goal.thresholds.front();
  SensorEvent event;
  event.sensor_data_type = goal.data_type;
  // The segment comes from the stored goal, since the message is used only for the id and the
  // time.
  if (goal.is_segment_goal) event.aggregation_id = goal.segment_id;
  event.time_stamp_ns = achieved.achieved_time_ns();
  event.accuracy = 0;
  event.value = ThresholdEvent{threshold.id, static_cast<int32_t>(threshold.comparison_type),
                               static_cast<uint32_t>(threshold.value), 0};
  callback_->OnSensorEvent(SensorEventType::kGoalEvent, {event});
}

void HmoClient::HandleFlushCompletedMessage(const std::vector<uint8_t>& payload) {
  hmo::msg::FlushCompleted completed;
  if (!completed.ParseFromArray(payload.data(), static_cast<int>(payload.size()))) return;
  // A message that names no type is ignored, so it cannot acknowledge a flush by way of a default
  // value.
  if (!completed.has_canonical_type() || completed.canonical_type() != canonical_type_) return;
  HandleFlushAck();
}

void HmoClient::HandlePersistentConfigurationMessage(const std::vector<uint8_t>& payload) {
  hmo::msg::PersistentConfiguration configuration;
  if (!configuration.ParseFromArray(payload.data(), static_cast<int>(payload.size()))) return;
  if (configuration.canonical_type() != canonical_type_) return;
  // WriteStoredConfiguration needs a record to write, and this may be the first configuration
  // received.
  if (!stored_configuration_.has_value()) stored_configuration_.emplace();
  // Only the newest persistent configuration is kept. The other parts of the record, such as the
  // profile, stay and are written to the file along with it.
  stored_configuration_->clear_persistent_configuration();
  *stored_configuration_->add_persistent_configuration() = configuration;
  WriteStoredConfiguration();
}

void HmoClient::HandlePollGeoidHeightMessage(const std::vector<uint8_t>& payload) {
  hmo::msg::PollGeoidHeight poll;
  if (!poll.ParseFromArray(payload.data(), static_cast<int>(payload.size()))) return;
  // Clients without an altitude client cannot answer, so they drop the request.
  if (poll.canonical_type() != canonical_type_ || altitude_client_ == nullptr) return;
  // Undoes the 1e-7 scaling: 375000000 becomes 37.5 degrees. The result returns through
  // OnGeoidHeightReceivedCallback, which sends it to the nanoapp.
  altitude_client_->RequestMslConversion(poll.latitude() / 10000000.0,
                                         poll.longitude() / 10000000.0);
}

}  // namespace vendor::norvale_hathwick::healthservices::implementation
