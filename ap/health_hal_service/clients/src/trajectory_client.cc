/*
 * Controls location tracking on a nanoapp and publishes its fixes, both as plain locations and as
 * OEM locations whose altitude is corrected by a geoid height. Plain locations are published as
 * soon as a message is handled. OEM locations need a conversion from the altitude client that is
 * valid near the fix; until one arrives, fixes wait in pending_ and are drained, in order, by
 * OnGeoidHeightReceivedCallback. Both last_msl_ and pending_ are shared between these two paths
 * and guarded by msl_mutex_. A timer delays the notice that a location is being acquired, and a
 * usable fix cancels it.
 */
#include <android-base/properties.h>
#include <android/log.h>

#include <algorithm>
#include <sstream>
#include <thread>

#include "hsvq_hal_oem_location.pb.h"
#include "pb_nanoapp_client.h"

namespace vendor::norvale_hathwick::healthservices::implementation {

namespace trajectory = hsvq_hal::oem::trajectory;

namespace {
constexpr char kTag[] = "HSVQHAL";
constexpr int32_t kStreamingLatencyLimitMs = 1000;
// Converts between degrees and integer units of 1e-7 degree: 374220000 stands for 37.422 degrees.
constexpr double kDegE7 = 10000000.0;

// Fixes carry the user's position: they are written to the log only on
// builds other than "user".
bool FixLoggingAllowed() { return android::base::GetProperty("ro.build.type", "") != "user"; }

// Writes one column of a log line. An absent value still gets its comma, so later columns keep
// their position: 5, absent, 7 comes out as "5,,7".
template <typename T>
void Field(std::ostringstream& out, bool present, T value, bool comma = true) {
  if (present) out << value;
  if (comma) out << ',';
}
}  // namespace

// Sends a delivery request, except that streaming and batching are held back while the workout is
// paused, unless forced is set. Stop, pause and flush requests go out even during a pause.
bool TrajectoryPbBuilder::RequestDataDeliveryType(hsvq_hal::DataDeliveryType delivery,
                                                  uint32_t period_s, bool forced) {
  if (!forced && workout_paused_ &&
      (delivery == hsvq_hal::DATA_DELIVERY_TYPE_STREAMING ||
       delivery == hsvq_hal::DATA_DELIVERY_TYPE_BATCHING)) {
    // A held-back request reports success, and no request id is used up for it.
    return true;
  }
  trajectory::Request request;
  request.set_request_id(NextRequestId());
  auto* data = request.mutable_request_data();
  data->set_delivery_type(delivery);
  if (delivery == hsvq_hal::DATA_DELIVERY_TYPE_BATCHING && period_s != 0) {
    data->mutable_batching_configuration()->set_batch_period_s(period_s);
  }
  return SendPb(request);
}

bool TrajectoryPbBuilder::SubscribeForStreamingData(SensorCounterType) {
  return RequestDataDeliveryType(hsvq_hal::DATA_DELIVERY_TYPE_STREAMING, 0, false);
}

bool TrajectoryPbBuilder::SubscribeForBatchingData(SensorCounterType, unsigned int period_s) {
  return RequestDataDeliveryType(hsvq_hal::DATA_DELIVERY_TYPE_BATCHING, period_s, false);
}

bool TrajectoryPbBuilder::FlushBatchBuffer(SensorCounterType) {
  bool sent = RequestDataDeliveryType(hsvq_hal::DATA_DELIVERY_TYPE_FLUSH, 0, false);
  // Read after the call, because building the flush request is what takes the id.
  last_flush_request_id_ = request_counter_;
  return sent;
}

bool TrajectoryPbBuilder::RequestStopWorkoutTracking() {
  return RequestDataDeliveryType(hsvq_hal::DATA_DELIVERY_TYPE_STOP, 0, false);
}

bool TrajectoryPbBuilder::RequestPauseWorkoutTracking() {
  return RequestDataDeliveryType(hsvq_hal::DATA_DELIVERY_TYPE_PAUSE, 0, false);
}

// Passes forced as true so that a start gets through even while workout_paused_ is still set.
// Latency is cut to whole seconds: 1999 ms gives a batch period of 1 s, and 1000 ms or less is
// streamed.
bool TrajectoryPbBuilder::RequestStartWorkoutTracking(const SensorTrackingConfig& config) {
  int32_t latency_ms = config.max_report_latency_ms;
  if (latency_ms > kStreamingLatencyLimitMs) {
    return RequestDataDeliveryType(hsvq_hal::DATA_DELIVERY_TYPE_BATCHING,
                                   static_cast<uint32_t>(latency_ms / 1000), true);
  }
  return RequestDataDeliveryType(hsvq_hal::DATA_DELIVERY_TYPE_STREAMING, 0, true);
}

TrajectoryClient::TrajectoryClient(SensorClientCallback* callback, GlobalLock& lock)
    : TrajectoryClient(callback, lock, Options{}) {}

TrajectoryClient::TrajectoryClient(SensorClientCallback* callback, GlobalLock& lock,
                                   Options options)
    : TrajectoryPbBuilder("Trajectory", lock), options_(std::move(options)) {
  SetCallback(callback);
  log_fixes_ = options_.log_fixes.value_or(FixLoggingAllowed());
  // This callback and the altitude one below capture this, so neither object may go on calling
  // back once the client is gone.
  availability_timer_ = options_.timers->Create([this] { PublishLocationAvailabilityAcquiring(); });
  altitude_ = std::make_unique<AltitudeServiceClient>(
      [this](bool success, double geoid, double lat, double lng, float expiration) {
        OnGeoidHeightReceivedCallback(success, geoid, lat, lng, expiration);
      },
      options_.altitude);
}

// Drops the two objects that call back into this client while the mutex, the queue and the other
// members their callbacks use still exist.
TrajectoryClient::~TrajectoryClient() {
  altitude_.reset();
  availability_timer_.reset();
}

bool TrajectoryClient::IsWorkoutDataTypeSupported(SensorDataType type) const {
  return type == SensorDataType::kLocation || type == SensorDataType::kOemLocation;
}

bool TrajectoryClient::StartWorkoutTracking(const SensorTrackingConfig& config,
                                            const std::vector<SensorDataType>& types,
                                            uint64_t start_ms, uint64_t active_duration_ms,
                                            bool resume) {
  if (config.hal_exercise_type == kPreparingExerciseType) return false;
  auto has = [&](SensorDataType t) {
    return std::find(types.begin(), types.end(), t) != types.end();
  };
  // OEM locations are accepted only together with plain locations.
  if (has(SensorDataType::kOemLocation) && !has(SensorDataType::kLocation)) return false;
  {
    std::lock_guard msl(msl_mutex_);
    // A failed answer is not carried into the new workout, so the first fix asks for a fresh
    // conversion. A successful one is kept and can serve at once if the fix is within its range.
    if (last_msl_.has_value() && !last_msl_->success) last_msl_.reset();
  }
  return SensorClient::StartWorkoutTracking(config, types, start_ms, active_duration_ms, resume);
}

bool TrajectoryClient::StopWorkout() {
  // These two counters cover a single workout and restart here, whether or not the stop request
  // can be sent.
  num_location_messages_received_in_workout_ = 0;
  num_location_data_points_received_in_workout_ = 0;
  return RequestStopWorkoutTracking();
}

// Types other than location are announced at once. Location only starts the timer, so a fix that
// arrives within the delay prevents the notice.
void TrajectoryClient::PublishAvailabilityAcquiring(const std::vector<SensorDataType>& types) {
  bool location = false;
  for (SensorDataType type : types) {
    if (type == SensorDataType::kLocation) {
      location = true;
    } else {
      SensorClient::PublishAvailabilityAcquiring({type});
    }
  }
  if (location) availability_timer_->Start(kLocationAcquiringDelayNs);
}

void TrajectoryClient::PublishLocationAvailabilityAcquiring() {
  SensorClient::PublishAvailabilityAcquiring({SensorDataType::kLocation});
}

// Called before the completeness check in HandleLocations, so incomplete fixes are logged too,
// with empty columns for what they lack.
void TrajectoryClient::LogFix(const GnssLocation& fix) const {
  if (!log_fixes_) return;
  std::ostringstream out;
  out << "$GNSS,";
  Field(out, fix.has_utc_time_ns(), fix.utc_time_ns());
  Field(out, fix.has_host_time_ns(), fix.host_time_ns());
  Field(out, fix.has_latitude_deg_e7(), fix.latitude_deg_e7());
  Field(out, fix.has_longitude_deg_e7(), fix.longitude_deg_e7());
  Field(out, fix.has_horizontal_accuracy_m(), fix.horizontal_accuracy_m());
  Field(out, fix.has_fix_value_6(), fix.fix_value_6());
  Field(out, fix.has_fix_value_7(), fix.fix_value_7());
  Field(out, fix.has_bearing_deg(), fix.bearing_deg());
  Field(out, fix.has_fix_value_9(), fix.fix_value_9());
  Field(out, fix.has_altitude_m(), fix.altitude_m());
  Field(out, fix.has_fix_value_11(), fix.fix_value_11());
  Field(out, fix.has_fix_class(), static_cast<int>(fix.fix_class()), false);
  out << "\r\n";
  __android_log_print(ANDROID_LOG_INFO, kTag, "%s", out.str().c_str());
}

// Handles one response in a fixed order: locations, flush acknowledgement, signal loss. Fixes
// delivered with an acknowledgement are thus processed before the flush is reported as finished,
// and a loss has the last word on availability.
void TrajectoryClient::HandleSensorData(const void* message) {
  std::optional<trajectory::Response> response = Accept<trajectory::Response>(message);
  if (!response.has_value()) return;
  if (response->locations_size() > 0) {
    HandleLocations(*response, IsTrackingWorkoutDataType(SensorDataType::kOemLocation));
  }
  if (IsFlushAckOf(*response)) HandleFlushAck();
  if (response->has_gnss_loss()) {
    // A loss is announced immediately, so a delayed notice still waiting in the timer would only
    // repeat it.
    availability_timer_->Cancel();
    SensorClient::PublishAvailabilityAcquiring({SensorDataType::kLocation});
  }
}

void TrajectoryClient::HandleLocations(const trajectory::Response& response, bool oem) {
  ++counters_.workout_batches;
  ++num_location_messages_received_in_workout_;
  // Counts all fixes in the message, while workout_samples counts only complete ones: ten fixes of
  // which three are incomplete add 10 here and 7 there.
  num_location_data_points_received_in_workout_ += static_cast<uint32_t>(response.locations_size());
  // Turns false once the rest of this message has been queued, so that the remaining iterations
  // build plain locations without queueing the same fixes again.
  bool pending_check = true;
  std::vector<SensorEvent> locations;
  std::vector<SensorEvent> oem_events;
  for (int i = 0; i < response.locations_size(); ++i) {
    const GnssLocation& fix = response.locations(i);
    LogFix(fix);
    if (!fix.has_host_time_ns() || !fix.has_latitude_deg_e7() || !fix.has_longitude_deg_e7() ||
        !fix.has_horizontal_accuracy_m() || !fix.has_bearing_deg()) {
      continue;
    }
    ++counters_.workout_samples;
    hs::LocationData location;
    location.elapsedTimeSinceBootNanos = fix.host_time_ns();
    location.latitude = fix.latitude_deg_e7() / kDegE7;
    location.longitude = fix.longitude_deg_e7() / kDegE7;
    location.horizontalAccuracy = fix.horizontal_accuracy_m();
    location.bearing = fix.bearing_deg();
    location.altitude = fix.fix_value_9();
    location.speed = fix.fix_value_6();
    locations.push_back(
        MakeEvent(SensorDataType::kLocation, static_cast<uint64_t>(fix.host_time_ns()), 0,
                  hs::DataUpdate::make<hs::DataUpdate::Tag::locationData>(location)));
    if (!oem || !pending_check) continue;
    std::lock_guard msl(msl_mutex_);
    // A non-empty queue means earlier fixes are still waiting, so this one must line up behind
    // them even if it could be converted now; otherwise OEM events would go out of order. The
    // short circuit also avoids another conversion request.
    if (pending_.empty() && GenerateOemLocationData(fix, oem_events, false)) continue;
    // Queues this fix and everything after it in the message. If fixes 0 and 1 of five convert and
    // fix 2 does not, fixes 2 to 4 are queued and one conversion is requested, for fix 2.
    pending_.insert(pending_.end(), response.locations().begin() + i, response.locations().end());
    pending_check = false;
  }
  if (!locations.empty()) {
    // A usable location has arrived, so the delayed acquiring notice must not fire any more.
    availability_timer_->Cancel();
    PublishEvents(*this, callback_, SensorEventType::kLocationDataEvent, locations, true);
  }
  PublishEvents(*this, callback_, SensorEventType::kMetricDataEvent, oem_events, true);
}

// Converts one fix using last_msl_ and appends the event. The caller must hold msl_mutex_. A false
// result means that no conversion covers this fix and one has been requested, so the caller has to
// keep the fix and try again later.
bool TrajectoryClient::GenerateOemLocationData(const GnssLocation& fix,
                                               std::vector<SensorEvent>& events,
                                               bool from_callback) {
  // A conversion holds within its expiration distance from the point it was made for, the limit
  // itself included. With a limit of 500 m, a fix 500 m away reuses it and one 501 m away asks for
  // a new one.
  if (!last_msl_.has_value() ||
      AltitudeServiceClient::CalculateDistanceM(last_msl_->lat_deg_e7, last_msl_->lng_deg_e7,
                                                fix.latitude_deg_e7(), fix.longitude_deg_e7()) >
          last_msl_->expiration_distance_m) {
    RequestMslConversion(fix, from_callback);
    return false;
  }
  hsvq_hal::oem::location::LocationData data;
  data.set_latitude_deg_e7(fix.latitude_deg_e7());
  data.set_longitude_deg_e7(fix.longitude_deg_e7());
  data.set_horizontal_accuracy_m(fix.horizontal_accuracy_m());
  data.set_bearing_deg(fix.bearing_deg());
  // Subtracting the geoid height turns the altitude into one above mean sea level: 120 m with a
  // geoid height of -30 m gives 150 m.
  data.set_altitude_msl_m(fix.altitude_m() - last_msl_->geoid_height_m);
  data.set_fix_value_6(fix.fix_value_6());
  if (log_fixes_) {
    std::ostringstream out;
    out << "$OEM-Location," << data.latitude_deg_e7() << ',' << data.longitude_deg_e7() << ','
        << data.horizontal_accuracy_m() << ',' << data.bearing_deg() << ',' << data.altitude_msl_m()
        << ',' << data.fix_value_6() << "\r\n";
    __android_log_print(ANDROID_LOG_INFO, kTag, "%s", out.str().c_str());
  }
  std::string bytes;
  if (data.SerializeToString(&bytes)) {
    events.push_back(MakeEvent(SensorDataType::kOemLocation,
                               static_cast<uint64_t>(fix.host_time_ns()), 0, BytesOf(bytes)));
  }
  // True even if serialization failed, so such a fix is dropped instead of blocking the queue
  // behind it.
  return true;
}

void TrajectoryClient::RequestMslConversion(const GnssLocation& fix, bool from_callback) {
  double latitude = fix.latitude_deg_e7() / kDegE7;
  double longitude = fix.longitude_deg_e7() / kDegE7;
  // The helper thread captures the coordinates by reference, which works because join waits for it
  // before they go out of scope.
  if (from_callback) {
    // The callback runs on the altitude worker: ask from another thread.
    std::thread([&] { altitude_->RequestMslConversion(latitude, longitude); }).join();
  } else {
    altitude_->RequestMslConversion(latitude, longitude);
  }
  // Counts requests made, not answers received.
  ++num_msl_conversions_;
}

// Stores the answer, failed ones included, then converts waiting fixes from the front of the queue
// under the same lock, so HandleLocations cannot add to the queue halfway through.
void TrajectoryClient::OnGeoidHeightReceivedCallback(bool success, double geoid_height_m,
                                                     double latitude_deg, double longitude_deg,
                                                     float expiration_distance_m) {
  std::lock_guard msl(msl_mutex_);
  last_msl_ = MslConversion{success, static_cast<int32_t>(latitude_deg * kDegE7),
                            static_cast<int32_t>(longitude_deg * kDegE7), expiration_distance_m,
                            static_cast<float>(geoid_height_m)};
  std::vector<SensorEvent> events;
  // Counts the fixes converted before the first one out of range. If four of six are in range,
  // four are published and removed, and the attempt on the fifth has already requested the next
  // conversion. The last two wait for that answer, which brings control back here.
  size_t done = 0;
  while (done < pending_.size() && GenerateOemLocationData(pending_[done], events, true)) ++done;
  pending_.erase(pending_.begin(), pending_.begin() + static_cast<long>(done));
  PublishEvents(*this, callback_, SensorEventType::kMetricDataEvent, events, true);
}

std::optional<TrajectoryClient::MslConversion> TrajectoryClient::last_msl_conversion() const {
  std::lock_guard msl(msl_mutex_);
  return last_msl_;
}

size_t TrajectoryClient::pending_locations() const {
  std::lock_guard msl(msl_mutex_);
  return pending_.size();
}

void TrajectoryClient::HandleDebugDump(int fd, const char**, uint32_t) const {
  {
    std::lock_guard msl(msl_mutex_);
    // The conversion line is left out when no answer is stored; the counters below are printed
    // regardless.
    if (last_msl_.has_value()) {
      dprintf(fd,
              "last MSL conversion data: success: %s lat_deg_e7: %d, lng_deg_e7: %d, "
              "expiration_distance_m: %.1f, geoid_height_m: %.1f\n",
              last_msl_->success ? "true" : "false", last_msl_->lat_deg_e7, last_msl_->lng_deg_e7,
              last_msl_->expiration_distance_m, last_msl_->geoid_height_m);
    }
  }
  dprintf(fd, "num_location_messages_received_in_workout_: %u\n",
          num_location_messages_received_in_workout_);
  dprintf(fd, "num_location_data_points_received_in_workout_: %u\n",
          num_location_data_points_received_in_workout_);
  dprintf(fd, "num_msl_conversions_: %u\n", num_msl_conversions_);
}

}  // namespace vendor::norvale_hathwick::healthservices::implementation
