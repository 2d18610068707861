// Feeds barometer, step and GNSS events to an elevation algorithm and passes what it reports to
// three metric consumers: gain, floors and absolute elevation. Initialize comes first, as it
// configures the sensors, makes this object the algorithm's listener and registers the consumers.
// HandleEvent then brings samples in, and the On...Event callbacks carry results out, filtered by
// the workout state that StartTracking and StopTracking keep. The pressure bias and the geoid
// height travel the other way too: they come back from outside and are set on the algorithm as
// configuration.
#define PW_LOG_MODULE_NAME "Elevation"

#include "elevation/elevation_app_manager.h"

#include <cmath>

#include "chre.h"
#include "fitness_common/chre_services.h"
#include "fitness_common/sensor_batch.h"
#include "fitness_common/stats_dump.h"
#include "fitness_common/workout_mode.h"
#include "pb_decode.h"
#include "pb_encode.h"
#include "pressure_bias_config.pb.h"
#include "pw_log/log.h"

namespace chre::elevation {
namespace {

using fitness::CanonicalType;

const char* StatusText(pw::Status status) { return status.str(); }

// Accuracy bins of GNSS statistics: the altitude accuracy in whole metres,
// capped at 5.
uint8_t GnssAccuracyBin(float altitude_accuracy) {
  // Written as a negated comparison so that NaN, which fails every comparison, lands in bin 0 with
  // the negatives instead of reaching the cast. An accuracy of 3.7 gives bin 3, and 12 gives bin
  // 5.
  if (!(altitude_accuracy >= 0.0f)) return 0;
  const auto bin = static_cast<uint32_t>(altitude_accuracy);
  return static_cast<uint8_t>(bin > 5 ? 5 : bin);
}

}  // namespace

// Asks nothing of the platform; sensors and registration wait for Initialize, which can report
// failure.
ElevationAppManager::ElevationAppManager(ElevationWrapper& algorithm, ElevationTelemetry& telemetry,
                                         fitness::MetricConsumer& gain,
                                         fitness::MetricConsumer& floors,
                                         fitness::MetricConsumer& absolute)
    : hmo::HealthMetricsProvider(Name("Elevation", 9)),
      algorithm_(algorithm),
      telemetry_(telemetry),
      gain_(gain),
      floors_(floors),
      absolute_(absolute) {}

// Works in a fixed order: sensors, event subscriptions, per-run state, consumer registration, then
// capabilities. The first failure is logged and returns false without trying the later steps.
bool ElevationAppManager::Initialize() {
  uint32_t handle = 0;
  if (!chreSensorFindDefault(CHRE_SENSOR_TYPE_PRESSURE, &handle)) {
    PW_LOG_ERROR("Barometer not found");
    return false;
  }
  // The latency lets readings arrive in batches, which is why the handlers loop over an event's
  // readings.
  if (!chreSensorConfigure(handle, CHRE_SENSOR_CONFIGURE_MODE_CONTINUOUS, kBarometerIntervalNs,
                           kBarometerLatencyNs)) {
    PW_LOG_ERROR("Barometer config failed");
    return false;
  }
  if (!chreSensorFindDefault(CHRE_SENSOR_TYPE_STEP_COUNTER, &handle)) {
    PW_LOG_ERROR("Step counter not found");
    return false;
  }
  if (!chreSensorConfigure(handle, CHRE_SENSOR_CONFIGURE_MODE_CONTINUOUS,
                           CHRE_SENSOR_INTERVAL_DEFAULT, kStepLatencyNs)) {
    PW_LOG_ERROR("Step counter config failed");
    return false;
  }
  chreConfigureHostSleepStateEvents(true);
  // Without these events HandleUserSettingChange would never run, and a session lost to the
  // location switch would not be asked for again.
  chreUserSettingConfigureEvents(fitness::kSettingLocation, true);
  chreConfigureDebugDumpEvent(true);
  chreConfigureNanoappInfoEvents(true);
  algorithm_.SetListener(this);

  // Starts with no workout, no wish for location and no absolute value published yet.
  workout_mode_ = fitness::kWorkoutUnspecified;
  gnss_ = false;
  published_ = false;
  const uint64_t now = chreGetTime();
  fitness::StartStats(barometer_stats_, now);
  fitness::StartStats(gnss_stats_, now);
  fitness::StartStats(step_stats_, now);

  if (pw::Status status = RegisterConsumer(gain_.consumer()); !status.ok()) {
    PW_LOG_ERROR("Failed to register elevation gain consumer: %s", StatusText(status));
    return false;
  }
  if (pw::Status status = RegisterConsumer(floors_.consumer()); !status.ok()) {
    PW_LOG_ERROR("Failed to register floors consumer: %s", StatusText(status));
    return false;
  }
  if (pw::Status status = RegisterConsumer(absolute_.consumer()); !status.ok()) {
    PW_LOG_ERROR("Failed to register absolute elevation consumer: %s", StatusText(status));
    return false;
  }
  if (pw::Status status = gain_.ReportCapabilities(fitness::AllExerciseTypes()); !status.ok()) {
    PW_LOG_ERROR("Failed to report elevation gain capabilities: %s", StatusText(status));
    return false;
  }
  if (pw::Status status = floors_.ReportCapabilities(fitness::AllExerciseTypes()); !status.ok()) {
    PW_LOG_ERROR("Failed to report floors capabilities: %s", StatusText(status));
    return false;
  }
  // Absolute elevation is offered for its own list of exercise types, unlike gain and floors,
  // which use the full list.
  if (pw::Status status = absolute_.ReportCapabilities(fitness::AbsoluteElevationExerciseTypes());
      !status.ok()) {
    PW_LOG_ERROR("Failed to report absolute elevation capabilities: %s", StatusText(status));
    return false;
  }
  return true;
}

void ElevationAppManager::HandleEvent(uint32_t sender, uint16_t type, const void* data) {
  switch (type) {
    case fitness::kEventDebugDump:
      DebugDump();
      break;
    case fitness::kEventPressure:
      HandlePressureData(data);
      break;
    case fitness::kEventStepCounter:
      HandleStepCounterEvent(data);
      break;
    case fitness::kEventGnssLocation:
      HandleGnssLocationEvent(data);
      break;
    case fitness::kEventUserSettingChanged:
      HandleUserSettingChange(data);
      break;
    default:
      break;
  }
  // Runs for every event, including those handled above, so the base class sees the complete
  // stream.
  HandleChreEvent(sender, type, data);
}

void ElevationAppManager::HandlePressureData(const void* data) {
  if (data == nullptr) return;
  const auto& batch = *static_cast<const chreSensorFloatData*>(data);
  const uint64_t now = chreGetTime();
  barometer_stats_.OnEvent(now, batch.header.accuracy);
  // Starts at the batch's base time, so that a batch without readings still gives the telemetry
  // call below a usable time.
  uint64_t last = batch.header.baseTimestamp;
  // The helper turns the readings' deltas into absolute times: a base of 1000 with deltas 0 and
  // 125 gives 1000 and 1125.
  fitness::ForEachReading(batch, [&](uint64_t timestamp, const auto& reading) {
    barometer_stats_.OnSample(timestamp, reading.value);
    algorithm_.AddBarometerSample(static_cast<int64_t>(timestamp), reading.value,
                                  static_cast<float>(batch.header.accuracy));
    last = timestamp;
  });
  // Tried once per batch, after its samples are in, with the time of the last one.
  if (telemetry_.TrySendTelemetryData(static_cast<int64_t>(last))) {
    PW_LOG_INFO("Telemetry data sent.");
  }
}

void ElevationAppManager::HandleStepCounterEvent(const void* data) {
  if (data == nullptr) return;
  const auto& batch = *static_cast<const chreSensorUint64Data*>(data);
  step_stats_.OnEvent(chreGetTime(), batch.header.accuracy);
  fitness::ForEachReading(batch, [&](uint64_t timestamp, const auto& reading) {
    step_stats_.OnSample(timestamp, static_cast<float>(reading.value));
    // The algorithm learns only when the counter reported; the count itself goes to the statistics
    // alone.
    algorithm_.AddStepCounterStepInfo(static_cast<int64_t>(timestamp), 0.0f);
  });
}

void ElevationAppManager::HandleGnssLocationEvent(const void* data) {
  if (data == nullptr) return;
  const auto& fix = *static_cast<const fitness::GnssLocationEvent*>(data);
  // The arrival time stands for the time of the fix, in the statistics and the algorithm alike.
  const uint64_t now = chreGetTime();
  gnss_stats_.OnEvent(now, GnssAccuracyBin(fix.altitude_accuracy));
  gnss_stats_.OnSample(now, fix.altitude);
  algorithm_.AddGNSSSample(static_cast<int64_t>(now), fix.latitude_deg_e7, fix.longitude_deg_e7,
                           fix.altitude, fix.accuracy, fix.altitude_accuracy);
}

void ElevationAppManager::HandleUserSettingChange(const void* data) {
  if (data == nullptr) return;
  const auto& change = *static_cast<const fitness::UserSettingChange*>(data);
  // gnss_ records that location is wanted, not that a session is running. When the user turns
  // location back on during such a period, the session is requested again; other changes need no
  // action here.
  if (change.setting == fitness::kSettingLocation && change.state == fitness::kSettingEnabled &&
      gnss_) {
    StartLocation();
  }
}

void ElevationAppManager::StartLocation() {
  PW_LOG_INFO("Modifying location update interval to %u msec", unsigned(kGnssIntervalMs));
  // Success means only that the request was accepted, as the call is asynchronous. The caller
  // keeps gnss_ up to date.
  if (chreGnssLocationSessionStartAsync(kGnssIntervalMs, 0, nullptr)) {
    PW_LOG_INFO("Location session start request sent");
  } else {
    PW_LOG_ERROR("Error sending location session start request");
  }
}

void ElevationAppManager::StopLocation() {
  PW_LOG_INFO("Modifying location update interval to %u msec", 0u);
  if (chreGnssLocationSessionStopAsync(nullptr)) {
    PW_LOG_INFO("Location session stop request sent");
  } else {
    PW_LOG_ERROR("Error sending location session stop request");
  }
}

// Can be called once per metric for the same exercise. Location follows the flag of the latest
// call, but only a change of the flag sends a request, and the workout starts on the first call
// alone: gain and then absolute elevation for one run give a single StartWorkout.
void ElevationAppManager::StartTracking(hmo::CanonicalType /*type*/,
                                        hmo::ExerciseType exercise_type, bool use_location) {
  const auto exercise = static_cast<uint8_t>(exercise_type);
  if (use_location && !gnss_) {
    gnss_ = true;
    StartLocation();
  } else if (!use_location && gnss_) {
    gnss_ = false;
    StopLocation();
  }
  if (exercise != fitness::kExerciseNone && workout_mode_ == fitness::kWorkoutUnspecified) {
    const fitness::WorkoutMode mode = fitness::ElevationWorkoutMode(exercise);
    algorithm_.StartWorkout(static_cast<distance_elevation_Request_WorkoutMode>(mode));
    workout_mode_ = mode;
    // Makes the new workout publish its first absolute elevation, even one equal to the last value
    // of the previous workout.
    published_ = false;
  }
}

// The first stop, for whichever metric, ends the workout for all three; the stops that follow find
// no workout and return.
void ElevationAppManager::StopTracking(hmo::CanonicalType /*type*/) {
  if (workout_mode_ == fitness::kWorkoutUnspecified) return;
  algorithm_.StopWorkout();
  StopLocation();
  gnss_ = false;
  // Must be read before the mode is reset below. It opens a period after a swim in which gain and
  // floors are dropped.
  if (workout_mode_ == fitness::kSwimming) {
    suppress_until_ns_ = static_cast<int64_t>(chreGetTime()) + kSwimSuppressNs;
  }
  workout_mode_ = fitness::kWorkoutUnspecified;
}

void ElevationAppManager::ReportGainOrFloors(fitness::MetricConsumer& consumer,
                                             int64_t timestamp_ns, float value) {
  // Compares the sample's own time, not the current time; a sample exactly at the end of the
  // period passes.
  if (timestamp_ns < suppress_until_ns_) return;
  // Samples count as passive outside a workout and in outdoor pedestrian ones; those of a swim,
  // for example, do not.
  const bool passive =
      workout_mode_ == fitness::kWorkoutUnspecified || workout_mode_ == fitness::kOutdoorPedestrian;
  (void)consumer.OnSample({timestamp_ns, fitness::kSampleValid, value}, passive);
}

void ElevationAppManager::OnElevationGainEvent(int64_t timestamp_ns, float metres) {
  ReportGainOrFloors(gain_, timestamp_ns, metres);
}

void ElevationAppManager::OnFlightsOfStairsEvent(int64_t timestamp_ns, int32_t floors) {
  ReportGainOrFloors(floors_, timestamp_ns, static_cast<float>(floors));
}

void ElevationAppManager::OnAbsoluteElevationEvent(int64_t timestamp_ns, float metres) {
  // Compares with the last published value, not the last received, so slow drift adds up until it
  // passes the threshold. After 0 m, a reading of 0.2 m is dropped and one of 0.4 m is published.
  // A move equal to the threshold is dropped.
  if (published_ && std::fabs(metres - last_absolute_m_) <= kMinAbsoluteElevationChangeM) return;
  last_absolute_m_ = metres;
  published_ = true;
  (void)absolute_.OnSample({timestamp_ns, fitness::kSampleValid, metres}, false);
}

void ElevationAppManager::OnElevationConfigurationEvent(
    const distance_elevation_ElevationConfiguration& configuration) {
  PW_LOG_INFO("Elevation configuration event");
  // Only the pressure bias is persisted; a configuration without one changes nothing here.
  if (!configuration.has_pressure_bias) return;
  pressure_bias_ = configuration.pressure_bias;
  chre_elevation_PressureBiasConfig config = chre_elevation_PressureBiasConfig_init_zero;
  config.has_pressure_bias = true;
  config.pressure_bias = *pressure_bias_;
  // Encodes into a member, so the span given to the consumer does not point at this call's stack.
  pb_ostream_t stream = pb_ostream_from_buffer(persisted_bias_, sizeof(persisted_bias_));
  std::span<const uint8_t> bytes;
  if (pb_encode(&stream, chre_elevation_PressureBiasConfig_fields, &config)) {
    bytes = {persisted_bias_, stream.bytes_written};
  } else {
    PW_LOG_ERROR("Failed to encode PressureBiasConfig");
  }
  if (pw::Status status = gain_.SetPersistentConfiguration(bytes); !status.ok()) {
    PW_LOG_ERROR("Failed to cache persistent configuration: %s", StatusText(status));
  }
}

void ElevationAppManager::OnPersistentConfiguration(hmo::CanonicalType type,
                                                    pw::ConstByteSpan bytes) {
  // The bias is stored through the gain consumer, so only data stored for that type is taken as a
  // bias.
  if (fitness::FromHmo(type) != CanonicalType::kElevationGain) return;
  chre_elevation_PressureBiasConfig config = chre_elevation_PressureBiasConfig_init_zero;
  pb_istream_t stream =
      pb_istream_from_buffer(reinterpret_cast<const pb_byte_t*>(bytes.data()), bytes.size());
  if (!pb_decode(&stream, chre_elevation_PressureBiasConfig_fields, &config)) {
    PW_LOG_ERROR("Failed to decode PressureBiasConfig: %s", PB_GET_ERROR(&stream));
    return;
  }
  // Empty input decodes successfully as a message with no fields, so it is stopped here rather
  // than by the decoder.
  if (!config.has_pressure_bias) {
    PW_LOG_ERROR("Missing required field in PressureBiasConfig");
    return;
  }
  // Everything but the bias stays marked absent, so this update carries no geoid height.
  distance_elevation_ElevationConfiguration configuration =
      distance_elevation_ElevationConfiguration_init_zero;
  configuration.has_pressure_bias = true;
  configuration.pressure_bias = config.pressure_bias;
  algorithm_.SetElevationEstimatorConfiguration(configuration);
}

// Passes the algorithm's question on through the gain consumer, provided both coordinates are
// there. The answer arrives later in OnSetGeoidHeight.
void ElevationAppManager::OnElevationConfigurationPollEvent(
    const distance_elevation_Response_ElevationConfigurationPoll& poll) {
  if (!poll.has_expiring_geoid_height_poll) return;
  const auto& position = poll.expiring_geoid_height_poll;
  if (!position.has_lat_deg_e7 || !position.has_lng_deg_e7) return;
  (void)gain_.SendPollGeoidHeight(position.lat_deg_e7, position.lng_deg_e7);
}

void ElevationAppManager::OnSetGeoidHeight(float height_m, float expiration_m, int latitude_e7,
                                           int longitude_e7) {
  // Carries the geoid height alone, with the bias marked absent, as the restored bias does in
  // reverse.
  distance_elevation_ElevationConfiguration configuration =
      distance_elevation_ElevationConfiguration_init_zero;
  configuration.has_expiring_geoid_height = true;
  auto& geoid = configuration.expiring_geoid_height;
  geoid.has_geoid_height_m = true;
  geoid.geoid_height_m = height_m;
  geoid.has_expiration_distance_m = true;
  geoid.expiration_distance_m = expiration_m;
  geoid.has_lat_deg_e7 = true;
  geoid.lat_deg_e7 = latitude_e7;
  geoid.has_lng_deg_e7 = true;
  geoid.lng_deg_e7 = longitude_e7;
  algorithm_.SetElevationEstimatorConfiguration(configuration);
}

void ElevationAppManager::DebugDump() {
  // One time for all three dumps, so their figures refer to the same moment.
  const uint64_t now = chreGetTime();
  chreDebugDumpLog("--- Elevation start ---");
  fitness::DumpStats("Barometer Stats", barometer_stats_, now);
  fitness::DumpStats("GNSS Stats", gnss_stats_, now);
  fitness::DumpStats("Step Counter Stats", step_stats_, now);
  algorithm_.DebugDump(chreDebugDumpLog);
  chreDebugDumpLog("--- Elevation end ---");
}

}  // namespace chre::elevation
