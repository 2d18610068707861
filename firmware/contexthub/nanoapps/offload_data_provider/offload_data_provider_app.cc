// Collects fitness values from other nanoapps' events, passes samples to the UI data service and,
// while streaming, also gives values to the upload helper. HandleEvent sorts events by number;
// user events are then routed by the sender's app id, and HMO updates by canonical type. A start
// request sets streaming_active_ only when Wear Comms is ready; otherwise streaming_pending_ keeps
// it until the ready event. Each timer tick then makes the helper send what its setters gathered,
// through SendWearCommsMessage. The app class at the end keeps one provider in a singleton and
// forwards events to it.
#define PW_LOG_MODULE_NAME "OffloadDataProvider"

#include "offload_data_provider/offload_data_provider_app.h"

#include <cstring>
#include <limits>

#include "chre.h"
#include "chre/util/singleton.h"
#include "fitness_common/distance_record.h"
#include "hmo/offload_update.h"
#include "offload_data_provider/metrics_manager_record.h"
#include "offload_data_provider/proto_helper.h"
#include "offload_data_provider/streaming_request.h"
#include "pw_log/log.h"

namespace chre::offload_data_provider {
namespace {

namespace ph = proto_helper;
namespace wc = vek::mf_services::wear_comms_offload;
namespace ui = vek::ui_data;
using hmo::CanonicalType;
using hmo::DataTypeDerivation;

// Events from this number up are sent by nanoapps and need the sender lookup in HandleUserEvent;
// lower ones go to the switch in HandleEvent.
constexpr uint16_t kFirstUserEvent = 0x8000;

// ph::Init gets a span over this buffer, so it must outlive the uploads, which static storage
// ensures. There is one buffer, which fits the one provider kept by the singleton.
std::array<uint8_t, kUploadBufferSize> gUploadBuffer;

// Workout derivations, segment derivations; everything else is all-day.
ui::MetricKind KindOf(DataTypeDerivation derivation) {
  // The duration derivations also end in the default case, so HandleHmoSessionState compares the
  // derivation itself and does not call this.
  switch (derivation) {
    case DataTypeDerivation::DATA_TYPE_DERIVATION_INSTANTANEOUS:
    case DataTypeDerivation::DATA_TYPE_DERIVATION_WORKOUT_AVERAGE:
    case DataTypeDerivation::DATA_TYPE_DERIVATION_WORKOUT_TOTAL:
      return ui::MetricKind::kWorkout;
    case DataTypeDerivation::DATA_TYPE_DERIVATION_SEGMENT_AVERAGE:
    case DataTypeDerivation::DATA_TYPE_DERIVATION_SEGMENT_TOTAL:
      return ui::MetricKind::kSegment;
    default:
      return ui::MetricKind::kAllDay;
  }
}

// The heart rate as the UI's one byte: the unsigned integer's low byte;
// values no unsigned integer holds (negative, NaN, too large) give 0.
uint8_t HeartRateByte(float bpm) {
  // Written as !(bpm >= 0) so that NaN, which fails every comparison, is caught too. The upper
  // bound is 2^32, because converting a float outside the integer's range is undefined. For
  // example 72.9 gives 72, while 300 gives 44, its low byte.
  if (!(bpm >= 0.0f) || bpm >= 4294967296.0f) return 0;
  return static_cast<uint8_t>(static_cast<uint32_t>(bpm));
}

// A float count or total as the unsigned integer a UI field holds: values
// the field cannot hold (negative, NaN, too large) are clamped to its range.
template <typename T>
T ClampToUnsigned(float value) {
  // For uint32_t the maximum rounds up to 2^32 as a float, so the test below must be >= to keep
  // that value away from the cast. With uint16_t, 70000 gives 65535, 12.9 gives 12 and -3 gives 0.
  constexpr auto kMax = static_cast<float>(std::numeric_limits<T>::max());
  if (!(value > 0.0f)) return 0;
  if (value >= kMax) return std::numeric_limits<T>::max();
  return static_cast<T>(value);
}

// A value of a metrics-manager record at `offset`.
template <typename T>
T At(const void* record, size_t offset) {
  // Copying the bytes avoids any demand on the record's alignment. The caller must choose an
  // offset at which the record really holds a T.
  T value;
  std::memcpy(&value, static_cast<const uint8_t*>(record) + offset, sizeof(value));
  return value;
}

// Takes every number other than kEventAllDay as a workout, so callers must have let through only
// the all-day and workout events, as HandleUserEvent does.
ui::MetricKind KindOfEvent(uint16_t event_type) {
  return event_type == kEventAllDay ? ui::MetricKind::kAllDay : ui::MetricKind::kWorkout;
}

template <typename Sample, typename T>
Sample Metric(ui::MetricKind kind, uint64_t timestamp_ns, T value) {
  // The empty braces initialize the members not set below, so a sample with an average does not
  // carry a leftover value until Averaged sets it.
  Sample sample{};
  sample.kind = kind;
  sample.timestamp_ns = timestamp_ns;
  sample.value = value;
  return sample;
}

// Value and average share the type T, so an integer value needs an average cast to the same type
// before the call.
template <typename Sample, typename T>
Sample Averaged(ui::MetricKind kind, uint64_t timestamp_ns, T value, T average) {
  Sample sample = Metric<Sample>(kind, timestamp_ns, value);
  sample.average = average;
  return sample;
}

// The workout setter for workout values, the segment setter for segment
// values; all-day values are not streamed.
template <typename T>
void SetByKind(ui::MetricKind kind, int32_t segment, T value, void (*workout)(T),
               void (*segment_setter)(T, uint32_t)) {
  // T is deduced from the value and from both setters, which must agree; that is why some callers
  // cast an average to int32_t first. An all-day value calls neither setter.
  if (kind == ui::MetricKind::kWorkout) {
    workout(value);
  } else if (kind == ui::MetricKind::kSegment) {
    segment_setter(value, static_cast<uint32_t>(segment));
  }
}

}  // namespace

// The endpoints start with instance id 0 and get the nanoapp's own id in Initialize(), before they
// are registered.
OffloadDataProvider::OffloadDataProvider(const Services& services)
    : services_(services),
      local_endpoint_{kLocalEndpointId, kLocalEndpointName, services.package_name,
                      services.certificate_digest, 0},
      remote_endpoint_{kRemoteEndpointId, kRemoteEndpointName, services.package_name,
                       services.certificate_digest, 0},
      timer_id_(CHRE_TIMER_INVALID) {}

// The timer is cancelled and the helper shut down before the object goes away, because the send
// callback given to ph::Init captures this. The two registrations are undone last, and their
// results ignored, as nothing is left to do about a failure.
OffloadDataProvider::~OffloadDataProvider() {
  if (streaming_active_) SetupRts(false);
  ph::DeInit();
  services_.wear_comms.UnregisterLocalEndpointClient(kLocalEndpointName).IgnoreError();
  services_.wear_comms.UnregisterRemoteEndpointListener(kRemoteEndpointId).IgnoreError();
}

bool OffloadDataProvider::Initialize() {
  // CHRE delivers CHRE_EVENT_DEBUG_DUMP only to nanoapps that asked for it, so HandleDebugDump
  // depends on this call.
  chreConfigureDebugDumpEvent(true);
  const auto instance_id = static_cast<uint16_t>(chreGetInstanceId());
  // Both ids must be in place before the registrations below, which pass these structs on.
  local_endpoint_.nanoapp_instance_id = instance_id;
  remote_endpoint_.nanoapp_instance_id = instance_id;
  if (const pw::Status status = services_.wear_comms.RegisterLocalEndpointClient(local_endpoint_);
      !status.ok()) {
    PW_LOG_ERROR("Failed to register local endpoint: %s", status.str());
  }
  if (const pw::Status status =
          services_.wear_comms.RegisterRemoteEndpointListener(remote_endpoint_);
      !status.ok()) {
    PW_LOG_ERROR("Failed to register remote endpoint listener: %s", status.str());
  }
  // A failed registration is logged but does not stop the nanoapp from starting, so the UI still
  // gets its samples.
  return true;
}

// The user range is tested first, so the switch below sees system numbers only. Numbers without a
// case are ignored.
void OffloadDataProvider::HandleEvent(uint32_t sender_instance_id, uint16_t event_type,
                                      const void* event_data) {
  if (event_type >= kFirstUserEvent) {
    HandleUserEvent(sender_instance_id, event_type, event_data);
    return;
  }
  switch (event_type) {
    case CHRE_EVENT_MESSAGE_FROM_HOST:
      HandleMessageFromHost(event_data);
      break;
    case CHRE_EVENT_TIMER:
      // A tick that arrives after streaming stopped sends nothing, since the helper has been shut
      // down by then.
      if (streaming_active_) ph::SendMessage();
      break;
    case CHRE_EVENT_DEBUG_DUMP:
      HandleDebugDump();
      break;
    case wc::kEventReady:
      HandleWearCommsOffloadReady();
      break;
    case wc::kEventUnavailable:
      HandleWearCommsOffloadUnavailable();
      break;
    case wc::kEventData:
      // Incoming Wear Comms data is only logged, by endpoint id; its contents are not read.
      if (event_data != nullptr) {
        PW_LOG_INFO(
            "Received data for endpoint %u",
            static_cast<unsigned>(static_cast<const wc::RxMessage*>(event_data)->endpoint_id));
      }
      break;
    default:
      break;
  }
}

// Looks up the sender's app id first, because it decides together with the event number how the
// data is laid out. The first matching branch takes the event, and an event that matches none is
// dropped without a log.
void OffloadDataProvider::HandleUserEvent(uint32_t sender_instance_id, uint16_t event_type,
                                          const void* data) {
  chreNanoappInfo info{};
  if (!chreGetNanoappInfoByInstanceId(sender_instance_id, &info)) {
    PW_LOG_ERROR("Failed to get nanoapp info from instance id: %u",
                 static_cast<unsigned>(sender_instance_id));
    return;
  }
  // The handlers below read data without testing it, so this check stands for all of them.
  if (data == nullptr) return;
  const bool all_day_or_workout = event_type == kEventAllDay || event_type == kEventWorkout;
  // Distance is taken from the all-day event alone; HandleDistanceData then finds out from the
  // record whether it holds a workout value.
  if (info.appId == kDistanceAppId && event_type == kEventAllDay) {
    HandleDistanceData(data);
  } else if (info.appId == kStepCountAppId && all_day_or_workout) {
    HandleStepCountData(event_type, data);
  } else if (info.appId == kElevationAppId && all_day_or_workout) {
    HandleElevationData(event_type, data);
  } else if (info.appId == kCardioLoadAppId && all_day_or_workout) {
    HandleCardioLoadData(event_type, data);
  } else if (info.appId == kTrajectoryAppId && event_type == kEventAllDay) {
    HandleTrajectoryData(data);
  } else if (info.appId == kMetricsManagerAppId) {
    // This branch takes whatever the metrics manager sends, so its events never reach the HMO
    // branch below.
    HandleDataFromMetricsManager(event_type, data);
  } else if (event_type == kEventHmoUpdate) {
    hmo::OffloadUpdate update;
    // Working on a local copy means the event's alignment does not matter and the handlers share
    // one typed struct.
    std::memcpy(&update, data, sizeof(update));
    HandleHmoData(update);
  }
}

void OffloadDataProvider::HandleMessageFromHost(const void* data) {
  if (data == nullptr) return;
  const auto* message = static_cast<const chreMessageFromHostData*>(data);
  // A message without a body becomes an empty span, whatever size it states, so the parser never
  // gets a length without data behind it.
  const pw::ConstByteSpan body(static_cast<const std::byte*>(message->message),
                               message->message == nullptr ? 0 : message->messageSize);
  switch (ParseStreamingRequest(body)) {
    case StreamingRequest::kStart:
      HandleStartStreaming();
      break;
    case StreamingRequest::kStop:
      HandleStopStreaming();
      break;
    case StreamingRequest::kNone:
      break;
  }
}

// Shared by a direct start and a resumed one. Both run inside an event handler, so the first tick
// is handled only after the helper has its buffer and its send callback.
void OffloadDataProvider::StartUploads() {
  SetupRts(true);
  ph::Init(pw::ByteSpan(reinterpret_cast<std::byte*>(gUploadBuffer.data()), gUploadBuffer.size()),
           [this](pw::ConstByteSpan bytes) { return SendWearCommsMessage(bytes); });
}

void OffloadDataProvider::HandleStartStreaming() {
  PW_LOG_INFO("HandleStartStreaming");
  // A repeated start is ignored. Starting again would set a second timer and overwrite the id of
  // the first, which could then no longer be cancelled.
  if (streaming_pending_ || streaming_active_) return;
  if (wear_comms_ready_) {
    StartUploads();
    PW_LOG_INFO("RTS started");
  } else {
    PW_LOG_INFO("RTS started but WearComms Offload is unavailable.");
    // The request is kept, and HandleWearCommsOffloadReady carries it out when the link comes up.
    streaming_pending_ = true;
  }
}

void OffloadDataProvider::HandleStopStreaming() {
  PW_LOG_INFO("HandleStopStreaming");
  // Also clears a start that is still waiting, so a later ready event does not begin an upload the
  // host has called off. The calls below are made even if nothing was streaming.
  streaming_pending_ = false;
  SetupRts(false);
  ph::DeInit();
}

// Starts or cancels the upload timer and keeps streaming_active_ in step. That flag decides in
// every handler whether values also go to the helper.
void OffloadDataProvider::SetupRts(bool enable) {
  if (enable) {
    // A periodic timer, so it is set once for the whole stream and not again on each tick.
    timer_id_ = chreTimerSet(kUploadPeriodNs, nullptr, /*oneShot=*/false);
    if (timer_id_ == CHRE_TIMER_INVALID) PW_LOG_ERROR("Failed to start the upload timer");
  } else {
    if (timer_id_ != CHRE_TIMER_INVALID) chreTimerCancel(timer_id_);
    // Forgetting the id lets a second call with false, such as a stop without a start, pass
    // without cancelling a timer that is gone.
    timer_id_ = CHRE_TIMER_INVALID;
  }
  streaming_active_ = enable;
}

void OffloadDataProvider::HandleWearCommsOffloadReady() {
  wear_comms_ready_ = true;
  // Only a remembered start begins uploads here; without one, the event just records that the link
  // is up.
  if (streaming_pending_) {
    PW_LOG_INFO("WearComms Offload is ready, resuming RTS");
    StartUploads();
    streaming_pending_ = false;
  }
  PW_LOG_INFO("Got Wear Comms ready");
}

void OffloadDataProvider::HandleWearCommsOffloadUnavailable() {
  wear_comms_ready_ = false;
  // Losing the link stops the timer and the helper but turns the stream back into a pending one,
  // so the next ready event resumes it without a new request from the host. A start that was
  // already pending stays so.
  if (streaming_active_) {
    PW_LOG_INFO("WearComms Offload becomes unavailable during RTS");
    SetupRts(false);
    ph::DeInit();
    streaming_pending_ = true;
  }
  PW_LOG_INFO("Got Wear Comms not available");
}

// The helper calls this with an encoded message. Sending goes from the local endpoint's id to the
// remote endpoint's name, and the status is returned so that the helper learns of a failure as
// well.
pw::Status OffloadDataProvider::SendWearCommsMessage(pw::ConstByteSpan bytes) {
  const pw::Status status =
      services_.wear_comms.SendMessage(kLocalEndpointId, kRemoteEndpointName, bytes);
  if (!status.ok()) {
    // The second's values were cleared when they were encoded: it is lost.
    ++failed_uploads_;
    // Both outcomes count as failed uploads; only the log tells an absent remote apart from other
    // errors.
    if (status.IsUnavailable()) {
      PW_LOG_WARN("Remote endpoint unavailable");
    } else {
      PW_LOG_WARN("Upload failed: %s", status.str());
    }
  }
  return status;
}

void OffloadDataProvider::HandleDebugDump() {
  // Prints the counters in two blocks. The casts match the %u conversions, and the order of the
  // arguments must follow the labels in the format strings.
  chreDebugDumpLog("### Offload Data Provider Stats ###\n");
  chreDebugDumpLog("[Always-on] Number of samples received:\n");
  chreDebugDumpLog(
      "  Steps: %u\n  Distance: %u\n  Elevation Gain: %u\n  Floors: %u\n  AZM: %u\n"
      "  Calories: %u\n  Cardio Load: %u\n",
      static_cast<unsigned>(all_day_[kAllDaySteps]),
      static_cast<unsigned>(all_day_[kAllDayDistance]),
      static_cast<unsigned>(all_day_[kAllDayElevationGain]),
      static_cast<unsigned>(all_day_[kAllDayFloors]), static_cast<unsigned>(all_day_[kAllDayAzm]),
      static_cast<unsigned>(all_day_[kAllDayCalories]),
      static_cast<unsigned>(all_day_[kAllDayCardioLoad]));
  // These counters are zeroed when a workout starts, not when it ends, so the last workout can
  // still be read here afterwards.
  chreDebugDumpLog("[Last Workout] Number of samples received:\n");
  chreDebugDumpLog(
      "  Steps: %u\n  Distance: %u\n  Elevation Gain: %u\n  Absolute Elevation: %u\n"
      "  Floors: %u\n  AZM: %u\n  Calories: %u\n  Pace: %u\n  Speed: %u\n"
      "  Steps Per Minute: %u\n  HR Zones: %u\n  Cardio Load: %u\n  Swim Lap Count: %u\n",
      static_cast<unsigned>(workout_[kWorkoutSteps]),
      static_cast<unsigned>(workout_[kWorkoutDistance]),
      static_cast<unsigned>(workout_[kWorkoutElevationGain]),
      static_cast<unsigned>(workout_[kWorkoutAbsoluteElevation]),
      static_cast<unsigned>(workout_[kWorkoutFloors]), static_cast<unsigned>(workout_[kWorkoutAzm]),
      static_cast<unsigned>(workout_[kWorkoutCalories]),
      static_cast<unsigned>(workout_[kWorkoutPace]), static_cast<unsigned>(workout_[kWorkoutSpeed]),
      static_cast<unsigned>(workout_[kWorkoutStepsPerMinute]),
      static_cast<unsigned>(workout_[kWorkoutHrZones]),
      static_cast<unsigned>(workout_[kWorkoutCardioLoad]),
      static_cast<unsigned>(workout_[kWorkoutSwimLaps]));
  chreDebugDumpLog("Failed uploads: %u\n", static_cast<unsigned>(failed_uploads_));
}

// Raises one counter by kind. Segment values raise neither, because they are parts of a workout
// and have no counters of their own.
void OffloadDataProvider::CountWorkoutOrAllDay(MetricKind kind, WorkoutCounter workout,
                                               AllDayCounter all_day) {
  if (kind == MetricKind::kWorkout) {
    ++workout_[workout];
  } else if (kind == MetricKind::kAllDay) {
    ++all_day_[all_day];
  }
}

// Limits a frequent log to one line per kLogIntervalNs. The caller passes in the time of its last
// line, so each kind of value is limited separately.
void OffloadDataProvider::LogHmoData(const char* label, float value, uint64_t& last_log_ns) {
  const uint64_t now = chreGetTime();
  // Zero means nothing was logged yet, so the first value is logged at once. The time is stored
  // only when a line is written, so skipped values do not push the next line back.
  if (last_log_ns != 0 && now - last_log_ns < kLogIntervalNs) return;
  PW_LOG_INFO("Received %s: %.2f", label, static_cast<double>(value));
  last_log_ns = now;
}

// Uses only the first reading of the batch. The count goes to the UI as 32 unsigned bits and to
// the upload as a signed integer.
void OffloadDataProvider::HandleStepCountData(uint16_t event_type, const void* data) {
  const auto* batch = static_cast<const chreSensorUint64Data*>(data);
  // An empty batch has no readings[0] to read, so it is dropped before that.
  if (batch->header.readingCount == 0) return;
  const MetricKind kind = KindOfEvent(event_type);
  // Reading times are offsets from the batch's base: a base of 1000 and a delta of 50 give 1050.
  const uint64_t time = batch->header.baseTimestamp + batch->readings[0].timestampDelta;
  const uint64_t steps = batch->readings[0].value;
  services_.ui_data.OnSensorSample(
      Metric<ui::StepCounterSample>(kind, time, static_cast<uint32_t>(steps)));
  // Only the workout total is uploaded; all-day steps end at the UI and the counter.
  if (streaming_active_ && kind == MetricKind::kWorkout) {
    ph::SetExerciseStepCount(static_cast<int32_t>(steps));
  }
  CountWorkoutOrAllDay(kind, kWorkoutSteps, kAllDaySteps);
}

// One three-axis reading carries three different values in its slots: elevation gain, absolute
// elevation and floors. They share a timestamp and go to the UI as three samples.
void OffloadDataProvider::HandleElevationData(uint16_t event_type, const void* data) {
  const auto* batch = static_cast<const chreSensorThreeAxisData*>(data);
  if (batch->header.readingCount == 0) return;
  const MetricKind kind = KindOfEvent(event_type);
  const uint64_t time = batch->header.baseTimestamp + batch->readings[0].timestampDelta;
  const float gain = batch->readings[0].values[0];
  const float absolute = batch->readings[0].values[1];
  const float floors = batch->readings[0].values[2];
  services_.ui_data.OnSensorSample(Metric<ui::ElevationGainSample>(kind, time, gain));
  services_.ui_data.OnSensorSample(Metric<ui::AbsoluteElevationSample>(kind, time, absolute));
  services_.ui_data.OnSensorSample(Metric<ui::FloorsSample>(kind, time, floors));
  if (kind == MetricKind::kWorkout) {
    if (streaming_active_) {
      ph::SetExerciseElevationGain(gain);
      ph::SetAbsoluteElevation(absolute);
      ph::SetExerciseFloors(floors);
    }
    ++workout_[kWorkoutElevationGain];
    ++workout_[kWorkoutAbsoluteElevation];
    ++workout_[kWorkoutFloors];
  } else {
    // Absolute elevation has no all-day counter here, so an all-day reading raises two counters
    // where a workout reading raises three.
    ++all_day_[kAllDayElevationGain];
    ++all_day_[kAllDayFloors];
  }
}

// The event data is read as bare floats filling load.values, so it must hold at least that many
// bytes.
void OffloadDataProvider::HandleCardioLoadData(uint16_t event_type, const void* data) {
  ph::CardioLoad load;
  std::memcpy(load.values, data, sizeof(load.values));
  const MetricKind kind = KindOfEvent(event_type);
  // The data has no time of its own, so the sample is stamped with the time of arrival.
  ui::CardioLoadSample sample{kind, chreGetTime(), {load.values[0], load.values[1]}};
  services_.ui_data.OnSensorSample(sample);
  if (streaming_active_ && kind == MetricKind::kWorkout) ph::SetCardioLoad(load);
  CountWorkoutOrAllDay(kind, kWorkoutCardioLoad, kAllDayCardioLoad);
}

void OffloadDataProvider::HandleDistanceData(const void* data) {
  fitness::DistanceNanoappData record;
  std::memcpy(&record, data, sizeof(record));
  // Nothing else in the record is looked at unless this flag says that it is filled.
  if (!record.has_data) return;
  const uint64_t time = static_cast<uint64_t>(record.data.timestamp_ns);
  MetricKind kind;
  float distance;
  // A workout distance takes precedence: if both values are present, the all-day one is not passed
  // on. A record with neither is dropped before anything is sent or counted.
  if (record.data.workout_distance_m.has) {
    kind = MetricKind::kWorkout;
    distance = record.data.workout_distance_m.value;
  } else if (record.data.offload_value.has) {
    kind = MetricKind::kAllDay;
    distance = record.data.offload_value.value;
  } else {
    return;
  }
  services_.ui_data.OnSensorSample(Metric<ui::DistanceSample>(kind, time, distance));
  if (streaming_active_ && kind == MetricKind::kWorkout) ph::SetExerciseDistance(distance);
  CountWorkoutOrAllDay(kind, kWorkoutDistance, kAllDayDistance);
}

// Sends one sample with the workout average and, if the record has a segment part, a second with
// the same value and the segment average. T must be the type stored at segment_average, since the
// bytes are read as such. Upload and counting are left to the caller.
template <typename Sample, typename T>
void OffloadDataProvider::SendAveraged(const void* record, size_t segment_marker,
                                       size_t segment_average, T value, T average) {
  const uint64_t time = At<uint64_t>(record, 0);
  services_.ui_data.OnSensorSample(Averaged<Sample>(MetricKind::kWorkout, time, value, average));
  // A marker of zero means that the record holds no segment, and its average is then not read.
  // Callers in this class pass 40 and 60.
  if (At<uint64_t>(record, segment_marker) != 0) {
    services_.ui_data.OnSensorSample(
        Averaged<Sample>(MetricKind::kSegment, time, value, At<T>(record, segment_average)));
  }
}

// Reads the metrics manager's records by fixed byte offsets, with the timestamp at 0. The event
// number alone tells which layout applies, so an offset has to be changed together with the code
// that writes the record.
void OffloadDataProvider::HandleDataFromMetricsManager(uint16_t event_type, const void* record) {
  const uint64_t time = At<uint64_t>(record, 0);
  auto& ui_data = services_.ui_data;
  const bool streaming = streaming_active_;
  switch (event_type) {
    case kEventMetricsPaceSpeed: {
      // Speed comes before pace in the record, but the averages come in the other order, pace at
      // 36 and speed at 60.
      const float speed = At<float>(record, 8);
      const float pace = At<float>(record, 12);
      const float average_pace = At<float>(record, 36);
      const float average_speed = At<float>(record, 60);
      ui_data.OnSensorSample(
          Averaged<ui::PaceSample>(MetricKind::kWorkout, time, pace, average_pace));
      ui_data.OnSensorSample(
          Averaged<ui::SpeedSample>(MetricKind::kWorkout, time, speed, average_speed));
      // Pace and speed each have a segment part, and both markers must be set before either is
      // used. Each average lies 20 bytes after its marker: 64 + 20 = 84 and 88 + 20 = 108.
      if (At<uint64_t>(record, 64) != 0 && At<uint64_t>(record, 88) != 0) {
        ui_data.OnSensorSample(
            Averaged<ui::PaceSample>(MetricKind::kSegment, time, pace, At<float>(record, 84)));
        ui_data.OnSensorSample(
            Averaged<ui::SpeedSample>(MetricKind::kSegment, time, speed, At<float>(record, 108)));
      }
      if (streaming) {
        ph::SetSpeed(speed);
        ph::SetAvgSpeed(average_speed);
      }
      // Counted once per record, even when the segment samples were sent as well.
      ++workout_[kWorkoutPace];
      ++workout_[kWorkoutSpeed];
      break;
    }
    case kEventMetricsStepsPerMinute: {
      const int32_t value = At<int32_t>(record, 8);
      const int32_t average = At<int32_t>(record, 36);
      // The segment average lies 20 bytes after its marker here too: 40 + 20 = 60.
      SendAveraged<ui::StepsPerMinuteSample>(record, 40, 60, value, average);
      if (streaming) {
        ph::SetStepsPerMinute(value);
        ph::SetAvgStepsPerMinute(average);
      }
      ++workout_[kWorkoutStepsPerMinute];
      break;
    }
    case kEventMetricsSegmentCardioLoad: {
      const float load = At<float>(record, 20);
      // The record has a single load, which fills both values of the sample.
      ui_data.OnSensorSample(ui::CardioLoadSample{MetricKind::kSegment, time, {load, load}});
      break;
    }
    case kEventMetricsSegmentDistance:
      ui_data.OnSensorSample(
          Metric<ui::DistanceSample>(MetricKind::kSegment, time, At<float>(record, 8)));
      break;
    case kEventMetricsSegmentElevationGain:
      ui_data.OnSensorSample(
          Metric<ui::ElevationGainSample>(MetricKind::kSegment, time, At<float>(record, 8)));
      break;
    case kEventMetricsSegmentSteps:
      ui_data.OnSensorSample(Metric<ui::StepCounterSample>(
          MetricKind::kSegment, time, ClampToUnsigned<uint32_t>(At<float>(record, 8))));
      break;
    case kEventMetricsHeartRateStats: {
      // The averages go only to the upload, so the message is not decoded when nothing is
      // streaming.
      if (!streaming) break;
      const auto* message = static_cast<const MetricsManagerMessage*>(record);
      // This event holds a pointer and a size instead of the values themselves, and the pointer
      // may be null.
      if (message->data == nullptr) break;
      const pw::ConstByteSpan bytes(reinterpret_cast<const std::byte*>(message->data),
                                    message->size);
      // SetAvgHeartRate runs during decoding, so after a failure the averages found before the
      // damage have already been set.
      if (!ReadHeartRateAverages(bytes, ph::SetAvgHeartRate).ok()) {
        PW_LOG_WARN("Failed to decode HeartRateStatsData");
      }
      break;
    }
    case kEventMetricsGroundContactTime: {
      const int32_t value = At<int32_t>(record, 8);
      const int32_t average = At<int32_t>(record, 36);
      // Ground contact time uses the same offsets as steps per minute, and both are integers, so T
      // is int32_t here.
      SendAveraged<ui::GroundContactTimeSample>(record, 40, 60, value, average);
      if (streaming) {
        ph::SetGroundContactTime(value);
        ph::SetAvgGroundContactTime(average);
      }
      break;
    }
    // These three records share one layout, so the fields are read once and the event number then
    // picks only the sample type and the setters.
    case kEventMetricsVerticalOscillation:
    case kEventMetricsVerticalRatio:
    case kEventMetricsStrideLength: {
      const float value = At<float>(record, 8);
      const float average = At<float>(record, 36);
      if (event_type == kEventMetricsVerticalOscillation) {
        SendAveraged<ui::VerticalOscillationSample>(record, 40, 60, value, average);
        if (streaming) {
          ph::SetVerticalOscillation(value);
          ph::SetAvgVerticalOscillation(average);
        }
      } else if (event_type == kEventMetricsVerticalRatio) {
        SendAveraged<ui::VerticalRatioSample>(record, 40, 60, value, average);
        if (streaming) {
          ph::SetVerticalRatio(value);
          ph::SetAvgVerticalRatio(average);
        }
      } else {
        SendAveraged<ui::StrideLengthSample>(record, 40, 60, value, average);
        if (streaming) {
          ph::SetStrideLength(value);
          ph::SetAvgStrideLength(average);
        }
      }
      break;
    }
    default:
      break;
  }
}

// Positions are only uploaded: they reach neither the UI nor a counter, so there is nothing to do
// when not streaming.
void OffloadDataProvider::HandleTrajectoryData(const void* data) {
  if (!streaming_active_) return;
  const auto* fix = static_cast<const chreGnssLocationEvent*>(data);
  ph::SetLocationDataPoint(fix->latitude_deg_e7, fix->longitude_deg_e7, fix->bearing,
                           fix->accuracy);
}

// The heart rate and what is measured from it: zones, zone minutes, cardio load.
bool OffloadDataProvider::HandleHmoHeartRate(const hmo::OffloadUpdate& update) {
  // Like the other HMO handlers, this returns true once it knows the type, even if nothing was
  // sent, and false to pass the update on to the next handler.
  const MetricKind kind = KindOf(update.derivation);
  const uint64_t time = update.timestamp;
  const int32_t segment = update.segment_number;
  const float value = update.float_value;
  const bool streaming = streaming_active_;
  auto& ui_data = services_.ui_data;
  switch (update.canonical_type) {
    case CanonicalType::CANONICAL_TYPE_HEART_RATE: {
      const float bpm = value;
      ui_data.OnSensorSample(
          ui::HeartRateSample{time, static_cast<uint8_t>(update.accuracy), HeartRateByte(bpm)});
      if (streaming) {
        // Without any samples the average means nothing, so it is set only when the count is above
        // zero. The current rate and its accuracy are uploaded regardless.
        if (update.float_stats.count > 0) {
          SetByKind(kind, segment, update.float_stats.average, ph::SetAvgHeartRate,
                    ph::SetSegmentAvgHeartRate);
        }
        ph::SetHeartRateAccuracy(update.accuracy);
        ph::SetHeartRate(bpm);
      }
      return true;
    }
    case CanonicalType::CANONICAL_TYPE_ACTIVE_ZONE_MINUTES: {
      const ui::ActiveZoneMinuteSample sample{
          kind, time, ClampToUnsigned<uint16_t>(value), {0, 0, 0}};
      ui_data.OnSensorSample(sample);
      if (streaming && kind == MetricKind::kWorkout) {
        ph::SetAzm(ph::ZoneMinutes{{sample.zones[0], sample.zones[1], sample.zones[2]}});
      }
      // A segment's zone minutes reach the UI but leave both counters alone.
      CountWorkoutOrAllDay(kind, kWorkoutAzm, kAllDayAzm);
      PW_LOG_INFO("Got AZM, total=%u", static_cast<unsigned>(sample.total));
      return true;
    }
    case CanonicalType::CANONICAL_TYPE_CARDIO_LOAD: {
      // The update has a single load, so it fills both values, for the UI as well as for the
      // upload.
      const ph::CardioLoad load{{value, value}};
      ui_data.OnSensorSample(ui::CardioLoadSample{kind, time, {value, value}});
      if (streaming) {
        if (kind == MetricKind::kWorkout) {
          ph::SetCardioLoad(load);
        } else if (kind == MetricKind::kSegment) {
          ph::SetSegmentCardioLoad(load, static_cast<uint32_t>(segment));
        }
      }
      return true;
    }
    case CanonicalType::CANONICAL_TYPE_HEART_RATE_ZONES: {
      ph::HeartRateZones zones{};
      // The zones travel as raw bytes in the update's reserved area, which must be at least as
      // large as zones.zones. The second copy is sized by the UI sample, so that array must not be
      // larger than the helper's.
      std::memcpy(zones.zones, update.reserved, sizeof(zones.zones));
      ui::HrZonesSample sample{kind, time, {}};
      std::memcpy(sample.zones, zones.zones, sizeof(sample.zones));
      ui_data.OnSensorSample(sample);
      if (streaming) {
        if (kind == MetricKind::kWorkout) {
          ph::SetHeartrateZones(zones);
        } else if (kind == MetricKind::kSegment) {
          ph::SetSegmentHeartrateZones(zones, static_cast<uint32_t>(segment));
        }
      }
      // Counted for whatever derivation the update has.
      ++workout_[kWorkoutHrZones];
      return true;
    }
    default:
      return false;
  }
}

// Speed, pace, cadence and the running form.
bool OffloadDataProvider::HandleHmoRunning(const hmo::OffloadUpdate& update) {
  // For most types below, the current value is uploaded as it comes, while the kind decides
  // whether the average belongs to the workout or to the segment.
  const MetricKind kind = KindOf(update.derivation);
  const uint64_t time = update.timestamp;
  const int32_t segment = update.segment_number;
  const float value = update.float_value;
  const bool streaming = streaming_active_;
  auto& ui_data = services_.ui_data;
  switch (update.canonical_type) {
    case CanonicalType::CANONICAL_TYPE_SPEED:
      ui_data.OnSensorSample(
          Averaged<ui::SpeedSample>(kind, time, value, update.float_stats.average));
      if (streaming) {
        ph::SetSpeed(value);
        // An all-day update sets no average here, though its current speed was still uploaded by
        // the line above.
        SetByKind(kind, segment, update.float_stats.average, ph::SetAvgSpeed,
                  ph::SetSegmentAvgSpeed);
      }
      ++workout_[kWorkoutSpeed];
      // Speed and pace each keep their own last log time, so one does not silence the other.
      LogHmoData("Speed", value, last_speed_log_ns_);
      return true;
    case CanonicalType::CANONICAL_TYPE_PACE:
      ui_data.OnSensorSample(
          Averaged<ui::PaceSample>(kind, time, value, update.float_stats.average));
      if (streaming) {
        ph::SetPace(value);
        SetByKind(kind, segment, update.float_stats.average, ph::SetAvgPace, ph::SetSegmentAvgPace);
      }
      ++workout_[kWorkoutPace];
      LogHmoData("Pace", value, last_pace_log_ns_);
      return true;
    case CanonicalType::CANONICAL_TYPE_STEPS_PER_MINUTE:
      ui_data.OnSensorSample(Averaged<ui::StepsPerMinuteSample>(
          kind, time, update.int_value, static_cast<int32_t>(update.int_stats.average)));
      // Steps per minute have no segment setter in use here, so both the upload and the counter
      // are limited to workout updates.
      if (kind == MetricKind::kWorkout) {
        if (streaming) {
          ph::SetStepsPerMinute(update.int_value);
          ph::SetAvgStepsPerMinute(update.int_stats.average);
        }
        ++workout_[kWorkoutStepsPerMinute];
      }
      return true;
    case CanonicalType::CANONICAL_TYPE_GROUND_CONTACT_TIME: {
      // The cast gives the average the type of int_value, which both Averaged and SetByKind need
      // to deduce a single T.
      const auto average = static_cast<int32_t>(update.int_stats.average);
      ui_data.OnSensorSample(
          Averaged<ui::GroundContactTimeSample>(kind, time, update.int_value, average));
      if (streaming) {
        ph::SetGroundContactTime(update.int_value);
        SetByKind(kind, segment, average, ph::SetAvgGroundContactTime,
                  ph::SetSegmentAvgGroundContactTime);
      }
      return true;
    }
    case CanonicalType::CANONICAL_TYPE_VERTICAL_OSCILLATION:
      ui_data.OnSensorSample(
          Averaged<ui::VerticalOscillationSample>(kind, time, value, update.float_stats.average));
      if (streaming) {
        ph::SetVerticalOscillation(value);
        SetByKind(kind, segment, update.float_stats.average, ph::SetAvgVerticalOscillation,
                  ph::SetSegmentAvgVerticalOscillation);
      }
      return true;
    case CanonicalType::CANONICAL_TYPE_VERTICAL_RATIO:
      ui_data.OnSensorSample(
          Averaged<ui::VerticalRatioSample>(kind, time, value, update.float_stats.average));
      if (streaming) {
        ph::SetVerticalRatio(value);
        SetByKind(kind, segment, update.float_stats.average, ph::SetAvgVerticalRatio,
                  ph::SetSegmentAvgVerticalRatio);
      }
      return true;
    // Step length is sent under the stride length sample and setters, the same ones the metrics
    // manager's stride length event uses.
    case CanonicalType::CANONICAL_TYPE_STEP_LENGTH:
      ui_data.OnSensorSample(
          Averaged<ui::StrideLengthSample>(kind, time, value, update.float_stats.average));
      if (streaming) {
        ph::SetStrideLength(value);
        SetByKind(kind, segment, update.float_stats.average, ph::SetAvgStrideLength,
                  ph::SetSegmentAvgStrideLength);
      }
      return true;
    default:
      return false;
  }
}

// The totals (steps, distance, calories, floors, elevation gain, move score) and the elevation.
bool OffloadDataProvider::HandleHmoTotals(const hmo::OffloadUpdate& update) {
  // Totals have no average: one value goes to the UI with its kind, and SetByKind uploads it if it
  // belongs to a workout or a segment.
  const MetricKind kind = KindOf(update.derivation);
  const uint64_t time = update.timestamp;
  const int32_t segment = update.segment_number;
  const float value = update.float_value;
  const bool streaming = streaming_active_;
  auto& ui_data = services_.ui_data;
  switch (update.canonical_type) {
    case CanonicalType::CANONICAL_TYPE_ABSOLUTE_ELEVATION:
      ui_data.OnSensorSample(
          Metric<ui::AbsoluteElevationSample>(MetricKind::kWorkout, time, value));
      if (streaming) ph::SetAbsoluteElevation(value);
      ++workout_[kWorkoutAbsoluteElevation];
      return true;
    case CanonicalType::CANONICAL_TYPE_STEPS:
      ui_data.OnSensorSample(
          Metric<ui::StepCounterSample>(kind, time, static_cast<uint32_t>(update.int_value)));
      if (streaming) {
        // Workout and segment steps have separate setters, and the segment one also gets the
        // segment number.
        SetByKind(kind, segment, update.int_value, ph::SetExerciseStepCount,
                  ph::SetSegmentStepCount);
      }
      CountWorkoutOrAllDay(kind, kWorkoutSteps, kAllDaySteps);
      return true;
    case CanonicalType::CANONICAL_TYPE_DISTANCE:
      ui_data.OnSensorSample(Metric<ui::DistanceSample>(kind, time, value));
      if (streaming) {
        SetByKind(kind, segment, value, ph::SetExerciseDistance, ph::SetSegmentDistance);
      }
      CountWorkoutOrAllDay(kind, kWorkoutDistance, kAllDayDistance);
      if (kind == MetricKind::kWorkout)
        LogHmoData("Workout Distance", value, last_distance_log_ns_);
      // Segments log against their own time. Sharing one with the workout would let whichever came
      // first suppress the other.
      if (kind == MetricKind::kSegment) {
        LogHmoData("Segment Distance", value, last_segment_distance_log_ns_);
      }
      return true;
    case CanonicalType::CANONICAL_TYPE_CALORIES:
      ui_data.OnSensorSample(Metric<ui::CaloriesSample>(kind, time, value));
      if (streaming) {
        SetByKind(kind, segment, value, ph::SetExerciseAllCalories, ph::SetSegmentAllCalories);
      }
      CountWorkoutOrAllDay(kind, kWorkoutCalories, kAllDayCalories);
      // This line is not rate limited, unlike the distance logs above, so it appears for each
      // calorie update.
      PW_LOG_INFO("Got Calories, total=%.2f", static_cast<double>(value));
      return true;
    case CanonicalType::CANONICAL_TYPE_FLOORS:
      ui_data.OnSensorSample(Metric<ui::FloorsSample>(kind, time, value));
      if (streaming) SetByKind(kind, segment, value, ph::SetExerciseFloors, ph::SetSegmentFloors);
      CountWorkoutOrAllDay(kind, kWorkoutFloors, kAllDayFloors);
      return true;
    case CanonicalType::CANONICAL_TYPE_ELEVATION_GAIN:
      ui_data.OnSensorSample(Metric<ui::ElevationGainSample>(kind, time, value));
      if (streaming) {
        SetByKind(kind, segment, value, ph::SetExerciseElevationGain, ph::SetSegmentElevationGain);
      }
      CountWorkoutOrAllDay(kind, kWorkoutElevationGain, kAllDayElevationGain);
      return true;
    case CanonicalType::CANONICAL_TYPE_MOVE_SCORE:
      // The move score has no kind: it goes to the UI, is counted as an all-day value and is not
      // uploaded.
      ui_data.OnSensorSample(ui::MoveScoreSample{time, value});
      ++all_day_[kAllDayMoveScore];
      return true;
    default:
      return false;
  }
}

// Swimming: its score, laps, lap time, strokes and their rate and type.
bool OffloadDataProvider::HandleHmoSwim(const hmo::OffloadUpdate& update) {
  // Apart from the lap count, the swimming values are used only for the upload. Their cases still
  // return true when not streaming, so that HandleHmoData does not report them as unsupported.
  const MetricKind kind = KindOf(update.derivation);
  const uint64_t time = update.timestamp;
  const int32_t segment = update.segment_number;
  const float value = update.float_value;
  const bool streaming = streaming_active_;
  auto& ui_data = services_.ui_data;
  switch (update.canonical_type) {
    case CanonicalType::CANONICAL_TYPE_SWOLF_SCORE:
      if (streaming) {
        ph::SetSwolfScore(update.int_value);
        // The average is cast to int32_t to match the type its two setters take.
        SetByKind(kind, segment, static_cast<int32_t>(update.int_stats.average),
                  ph::SetAvgSwolfScore, ph::SetSegmentAvgSwolfScore);
      }
      return true;
    case CanonicalType::CANONICAL_TYPE_LAP_TIME:
      if (streaming) {
        ph::SetLapTime(update.int_value);
        SetByKind(kind, segment, static_cast<int32_t>(update.int_stats.average), ph::SetAvgLapTime,
                  ph::SetSegmentAvgLapTime);
      }
      return true;
    case CanonicalType::CANONICAL_TYPE_SWIMMING_STROKE_RATE:
      if (streaming) {
        ph::SetSwimmingStrokeRate(value);
        SetByKind(kind, segment, update.float_stats.average, ph::SetAvgSwimmingStrokeRate,
                  ph::SetSegmentAvgSwimmingStrokeRate);
      }
      return true;
    case CanonicalType::CANONICAL_TYPE_SWIM_LAPS:
      // The lap count is the one swimming value that the UI also gets.
      ui_data.OnSensorSample(Metric<ui::SwimLapCountSample>(kind, time, update.int_value));
      if (streaming) {
        SetByKind(kind, segment, update.int_value, ph::SetSwimLapCount, ph::SetSegmentSwimLapCount);
      }
      ++workout_[kWorkoutSwimLaps];
      PW_LOG_INFO("Got Swim Laps, total=%d", static_cast<int>(update.int_value));
      return true;
    case CanonicalType::CANONICAL_TYPE_SWIM_STROKES:
      if (streaming) {
        SetByKind(kind, segment, update.int_value, ph::SetSwimmingStrokeCount,
                  ph::SetSegmentSwimmingStrokeCount);
      }
      return true;
    case CanonicalType::CANONICAL_TYPE_SWIMMING_STROKE_TYPE:
      // The stroke type is uploaded for workout updates only and has no segment counterpart here.
      if (streaming && kind == MetricKind::kWorkout) ph::SetSwimmingStrokeType(update.int_value);
      return true;
    default:
      return false;
  }
}

// The workout's and the segment's state and duration.
bool OffloadDataProvider::HandleHmoSessionState(const hmo::OffloadUpdate& update) {
  auto& ui_data = services_.ui_data;
  switch (update.canonical_type) {
    case CanonicalType::CANONICAL_TYPE_ACTIVE_DURATION: {
      // The same state record serves a workout and a segment; the derivation below decides which
      // sample type wraps it. Any other derivation is accepted but sends nothing.
      const ui::StateSample state{static_cast<uint8_t>(update.workout_state),
                                  update.start_timestamp, update.accumulated_duration};
      if (update.derivation == DataTypeDerivation::DATA_TYPE_DERIVATION_WORKOUT_DURATION) {
        ui_data.OnSensorSample(ui::WorkoutStateSample{state});
        // A new workout clears its counters, so the debug dump shows this workout alone. The
        // all-day counters are left to run on.
        if (update.workout_state == hmo::WorkoutState::kStart) workout_.fill(0);
      } else if (update.derivation == DataTypeDerivation::DATA_TYPE_DERIVATION_SEGMENT_DURATION) {
        ui_data.OnSensorSample(ui::SegmentStateSample{state});
      }
      return true;
    }
    default:
      return false;
  }
}

// Tries the handlers in turn and stops at the first that knows the type. Their switches have no
// type in common, so the order does not change the result. A new canonical type needs a case in
// one of them, or each such update ends in the warning below.
void OffloadDataProvider::HandleHmoData(const hmo::OffloadUpdate& update) {
  if (HandleHmoHeartRate(update) || HandleHmoRunning(update) || HandleHmoTotals(update) ||
      HandleHmoSwim(update) || HandleHmoSessionState(update)) {
    return;
  }
  PW_LOG_WARN("Unsupported or unmigrated HMO CanonicalType");
}

// --- The nanoapp ---

namespace {
using Provider = ::chre::Singleton<OffloadDataProvider>;
}  // namespace

// Only keeps the services; the provider is built from them in DoStart().
OffloadDataProviderApp::OffloadDataProviderApp(const Services& services)
    : StaticNanoapp("OffloadDataProviderApp", kAppId), services_(services) {}

bool OffloadDataProviderApp::DoStart() {
  // A provider left from an earlier start is destroyed first. That cancels its timer and undoes
  // its registrations, so the new one begins with fresh flags and counters.
  if (Provider::isInitialized()) Provider::deinit();
  Provider::init(services_);
  if (!Provider::get()->Initialize()) {
    PW_LOG_ERROR("nanoappStart: initialization failed");
    // Leaves no half-started provider behind, so provider() returns null after a failed start.
    Provider::deinit();
    return false;
  }
  PW_LOG_INFO("nanoappStart: initialized");
  return true;
}

// Uses the provider without a check, so events may be delivered only after DoStart() returned
// true.
void OffloadDataProviderApp::DoHandleEvent(uint32_t sender, uint16_t type, const void* data) {
  Provider::get()->HandleEvent(sender, type, data);
}

// Gives null while no provider exists, so callers must test the result. The pointer stops being
// valid at the next DoStart(), which replaces the provider.
OffloadDataProvider* OffloadDataProviderApp::provider() {
  return Provider::isInitialized() ? Provider::get() : nullptr;
}

}  // namespace chre::offload_data_provider
