/*
 * Layers the clients: PbNanoappClient supplies numbering, serialising and the matching of received
 * messages, a protocol builder turns these into request functions, and the concrete client maps
 * operations such as StartWorkout or PushCalibration onto those functions. For a subscription,
 * NanoappSensorClient::UpdateSubscriptionForCounter picks streaming or batching by latency and
 * calls the virtual Subscribe functions, which each protocol overrides as it needs. The request
 * counter and the last flush id sit in that base, so a flush has to go out before its
 * acknowledgement can be recognised. Clients that take a CalibrationManager keep a reference to it
 * and must be destroyed before it is.
 */
#pragma once

// The clients that drive one health nanoapp each, and the request builders of
// their protocols. A builder turns a base operation into one protobuf-lite
// request (numbered from 1 per client, except the offload protocol, which
// has no request id) sent with the client's "out" message type; a client
// decodes its nanoapp's responses into SensorEvent records for the callback.
//
// Every operation runs with the global lock held, taken by the base or by the
// operation itself (see SensorClient); received messages arrive on the
// context-hub receive thread. The trajectory client's geoid callback runs on
// the altitude worker and takes only the client's MSL mutex.

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "distance_elevation.pb.h"
#include "health_service/altitude_service_client.h"
#include "health_service/calibration_manager.h"
#include "health_service/goals.h"
#include "health_service/nanoapp_connections_manager.h"
#include "health_service/timer.h"
#include "hsvq_hal_ar.pb.h"
#include "hsvq_hal_oem_nighttime_spo2.pb.h"
#include "hsvq_hal_oem_skin_temp.pb.h"
#include "hsvq_hal_oem_trajectory.pb.h"
#include "hsvq_hal_oem_udpa.pb.h"
#include "hsvq_hal_rts.pb.h"
#include "hsvq_hal_tarvix.pb.h"
#include "hsvq_hal_water_detection_exercise_type.pb.h"
#include "vek/shared/nanoapp_ids.h"

namespace vendor::norvale_hathwick::healthservices::implementation {

// The health nanoapps' app ids.
inline constexpr uint64_t kActivityRecognitionAppId = vek::nanoapp_ids::kExerciseTracking;
inline constexpr uint64_t kAutoPauseAppId = vek::nanoapp_ids::kAutopause;
inline constexpr uint64_t kHeartRateAppId = vek::nanoapp_ids::kHeartrate;
// Shared by every client built on TarvixAlgoLibPbBuilder, so one message from this nanoapp is
// delivered to each of those registered. The provider id in the response then decides which of
// them accept it.
inline constexpr uint64_t kTarvixAppId = vek::nanoapp_ids::kWellness;
inline constexpr uint64_t kNighttimeSpo2AppId = vek::nanoapp_ids::kSpO2;
inline constexpr uint64_t kSkinTempAppId = vek::nanoapp_ids::kSkinTemperature;
inline constexpr uint64_t kUdpaAppId = vek::nanoapp_ids::kVimmo;
inline constexpr uint64_t kTrajectoryAppId = vek::nanoapp_ids::kTrajectory;
inline constexpr uint64_t kOffloadingAppId = vek::nanoapp_ids::kOffloadDataProvider;
inline constexpr uint64_t kWaterDetectionAppId = vek::nanoapp_ids::kWaterDetection;

// Message types: most protocols send 1 and read 2; distance-elevation 4 and 5.
inline constexpr uint32_t kPbRequestMessageType = 1;
inline constexpr uint32_t kPbResponseMessageType = 2;
inline constexpr uint32_t kDistanceElevationRequestMessageType = 4;
inline constexpr uint32_t kDistanceElevationResponseMessageType = 5;

// Provider ids travel in both directions: a request names the provider it is meant for, and
// AcceptForProvider drops responses that carry a different one.
inline constexpr uint32_t kTarvixProviderDefault = 0;
inline constexpr uint32_t kTarvixProviderBodyResponse = 3;

// Counter type carried by the requests: 2 for workouts, 1 for always-on.
uint32_t CounterTypeOf(SensorCounterType counter);

// What every protocol's builder shares: numbering, serialising, sending, and
// reading a received message of the client's own app id and type.
class PbNanoappClient : public NanoappSensorClient {
 public:
  PbNanoappClient(std::string name, GlobalLock& lock, uint64_t app_id, uint32_t out_type,
                  std::optional<uint32_t> in_type)
      : NanoappSensorClient(std::move(name), lock, app_id),
        out_type_(out_type),
        in_type_(in_type) {}

  // Id of the latest numbered request, or 0 when none has been built yet.
  uint64_t request_counter() const { return request_counter_; }
  // A single slot: if flush 7 is followed by flush 9 before an answer arrives, an acknowledgement
  // carrying 7 no longer matches. The initial 0 is not an id that NextRequestId hands out first,
  // since numbering begins at 1.
  uint64_t last_flush_request_id() const { return last_flush_request_id_; }

 protected:
  // Increments before returning, so the counter equals the last id given out. The counter is a
  // plain integer, not an atomic, so two threads must not call this at once; the global lock
  // provides for that.
  uint64_t NextRequestId() { return ++request_counter_; }
  // Serialises into an exactly sized buffer and sends with the out type.
  bool SendPb(const google::protobuf::MessageLite& request);
  // The payload of a message for this client (app id, and type when the
  // client checks it), or none. Decoding is partial: what parsed is kept.
  template <typename Response>
  std::optional<Response> Accept(const void* message) const;
  // True when 'response' is exactly {request id = last flush id}.
  template <typename Response>
  bool IsFlushAckOf(const Response& response) const;

  // Also differs by protocol: a wrong value here still serialises and sends, but under another
  // message type than the nanoapp reads.
  uint32_t out_type_;
  // Empty switches the type check off, leaving the app id as the only filter. Activity recognition
  // and water detection are built that way.
  std::optional<uint32_t> in_type_;
};

// A client that serves exactly one always-on data type.
template <typename Base, SensorDataType kType>
class OneAlwaysOnType : public Base {
 public:
  using Base::Base;
  // The query and the list below both come from kType, so they cannot disagree. Because Base is a
  // template parameter, the overrides land in the single inheritance chain of the builder, and the
  // inherited constructors keep the builder's own signature.
  bool IsAlwaysOnDataTypeSupported(SensorDataType type) const override { return type == kType; }
  std::vector<SensorDataType> GetSupportedAlwaysOnDataTypes() const override { return {kType}; }
};

// A client that serves exactly one workout data type.
template <typename Base, SensorDataType kType>
class OneWorkoutType : public Base {
 public:
  using Base::Base;
  // Workout counterpart of the template above; it can also wrap a plain SensorClient, as
  // ZombieClient does, because it needs nothing from the nanoapp layer.
  bool IsWorkoutDataTypeSupported(SensorDataType type) const override { return type == kType; }
  std::vector<SensorDataType> GetSupportedWorkoutDataTypes() const override { return {kType}; }
};

// Host boot timestamp push shared by four clients.
class HostBootTimestamp {
 public:
  // The timestamp when it differs from the stored one (now stored), else none.
  std::optional<uint64_t> Changed();
  // Makes the next Changed() report the timestamp even if it is the same. With 500 stored, a
  // reading of 500 yields none; after Clear() it yields 500 again, which is what a nanoapp that
  // has lost the value needs.
  void Clear() { stored_.reset(); }
  void Dump(int fd, bool print_empty) const;
  const std::optional<uint64_t>& stored() const { return stored_; }

 private:
  // Empty means nothing has been reported since construction or the last Clear(), which is
  // different from a stored timestamp of 0.
  std::optional<uint64_t> stored_;
};

// --- activity recognition ------------------------------------------------

class ActivityRecognitionPbBuilder : public PbNanoappClient {
 public:
  ActivityRecognitionPbBuilder(std::string name, GlobalLock& lock)
      : PbNanoappClient(std::move(name), lock, kActivityRecognitionAppId, kPbRequestMessageType,
                        std::nullopt) {}
  static constexpr size_t kConfigurationsPerMessage = 10;

  bool SendArConfigToNanoApp(const std::vector<ArAutoStartConfiguration>& configs,
                             const hsvq_hal::NanoappCalibrations& calibrations);
  // Static and working on the passed request, so it needs no client and neither numbers nor sends
  // anything.
  static void AddUserParamsToRequest(hsvq_hal::ar::Request& request,
                                     const hsvq_hal::NanoappCalibrations& calibrations);
  // Not an override: NanoappSensorClient declares virtual requests for stop and pause but none for
  // start or resume, so the client has to forward StartWorkout and ResumeWorkout to these itself.
  bool RequestStartWorkoutTracking();
  bool RequestStopWorkoutTracking() override;
  bool RequestPauseWorkoutTracking() override;
  bool RequestResumeWorkoutTracking();

 protected:
  bool Send(hsvq_hal::ar::Request& request);
};

// Keeps the auto-start configurations in configs_ next to a reference to the calibrations, the two
// inputs SendArConfigToNanoApp takes. UpdateNanoAppArConfig can therefore run without arguments,
// for instance after the calibrations have changed.
class ActivityRecognitionClient : public ActivityRecognitionPbBuilder {
 public:
  ActivityRecognitionClient(SensorClientCallback* callback, GlobalLock& lock,
                            CalibrationManager& calibrations);

  bool ConfigAutoStartDetection(const std::vector<ArAutoStartConfiguration>& configs);
  void UpdateNanoAppArConfig();
  void HandlePossibleMcuCrash();

  bool IsWorkoutDataTypeSupported(SensorDataType type) const override;
  std::vector<SensorDataType> GetSupportedWorkoutDataTypes() const override;
  bool StartWorkout() override { return RequestStartWorkoutTracking(); }
  bool StopWorkout() override { return RequestStopWorkoutTracking(); }
  // Ending an aggregation sends the same stop request as ending the workout, so the nanoapp cannot
  // tell the two apart.
  bool StopAggregation() override { return RequestStopWorkoutTracking(); }
  bool PauseWorkout() override { return RequestPauseWorkoutTracking(); }
  bool ResumeWorkout() override { return RequestResumeWorkoutTracking(); }
  void HandleSensorData(const void* message) override;
  void HandleDebugDump(int fd, const char** args, uint32_t count) const override;
  void OnNanoappConnected() override;
  void OnNanoappDisconnected() override;

  // This getter and the next return references to live members, which later operations and
  // messages may rewrite. Copy whatever has to outlast the call.
  const std::vector<ArAutoStartConfiguration>& configurations() const { return configs_; }
  const hsvq_hal::ar::ArEvent::AutoStartEvent& last_auto_start() const { return last_auto_start_; }

 private:
  // Not owned: the manager must outlive this client.
  CalibrationManager& calibrations_;
  std::vector<ArAutoStartConfiguration> configs_;
  hsvq_hal::ar::ArEvent::AutoStartEvent last_auto_start_;
};

// --- distance-elevation protocol: auto-pause, heart-rate configuration ----

class DistanceElevationPbBuilder : public PbNanoappClient {
 public:
  struct WorkoutConfig {
    uint32_t workout_mode = 0;
    uint32_t hal_exercise_type = 0;
    bool enable_gps_control = false;
    bool is_new_workout = false;
  };
  DistanceElevationPbBuilder(std::string name, GlobalLock& lock, uint64_t app_id,
                             std::optional<uint32_t> in_type)
      : PbNanoappClient(std::move(name), lock, app_id, kDistanceElevationRequestMessageType,
                        in_type) {}

  // All three parameters are uint32_t, so swapped arguments compile without complaint. The order
  // is delivery type, counter type (2 for workouts, 1 for always-on, from CounterTypeOf), then the
  // period in seconds.
  bool RequestDataDeliveryType(uint32_t delivery, uint32_t counter, uint32_t period_s);
  // Chosen by the base's latency rule: a latency of 1000 ms still streams through this function,
  // while 5000 ms goes to SubscribeForBatchingData with a period of 5.
  bool SubscribeForStreamingData(SensorCounterType counter) override;
  bool SubscribeForBatchingData(SensorCounterType counter, unsigned int period_s) override;
  bool FlushBatchBuffer(SensorCounterType counter) override;
  bool RequestStopAlwaysOnTracking() override;
  bool SendRequestStartWorkoutToNanoApp(const WorkoutConfig& config);
  // new_workout is what separates a start from a resume. Both clients of this protocol pass the
  // same workout_config_ for either, with true from StartWorkout and false from ResumeWorkout.
  bool RequestStartWorkoutTracking(const SensorTrackingConfig& config, bool new_workout);
  // Stop and pause share this function, and the flag tells them apart. It has no default argument,
  // so a call without arguments still resolves to the virtual override below.
  bool RequestStopWorkoutTracking(bool pause);
  bool RequestStopWorkoutTracking() override { return RequestStopWorkoutTracking(false); }
  bool RequestPauseWorkoutTracking() override { return RequestStopWorkoutTracking(true); }
  bool PushAutoPauseOffsetToNanoApp(bool is_auto_paused);
  // The match is exact, so a response that carries the last flush id together with data is not
  // taken for an acknowledgement and its data is not lost.
  bool IsFlushAck(const distance_elevation::Response& response) const {
    return IsFlushAckOf(response);
  }

 protected:
  bool Send(distance_elevation::Request& request);
};

// Follows one workout data type and remembers whether the workout is auto-paused, so that the
// state can be sent to the nanoapp again through PushWorkoutOffset.
class AutoPauseClient
    : public OneWorkoutType<DistanceElevationPbBuilder, SensorDataType::kAutoPause> {
 public:
  AutoPauseClient(SensorClientCallback* callback, GlobalLock& lock);

  bool StartWorkout() override { return RequestStartWorkoutTracking(workout_config_, true); }
  bool ResumeWorkout() override { return RequestStartWorkoutTracking(workout_config_, false); }
  bool PauseWorkout() override { return RequestPauseWorkoutTracking(); }
  bool StopWorkout() override;
  // Goes through StopWorkout instead of sending the stop request directly, so anything StopWorkout
  // does besides sending applies to aggregations as well.
  bool StopAggregation() override { return StopWorkout(); }
  bool UpdateSubscriptionForCounter(SensorCounterType counter) override;
  bool SetOffset(const SensorDataOffset& offset) override;
  // Takes no new state: it sends the current is_auto_paused_, so that flag has to be up to date
  // before the push.
  bool PushWorkoutOffset() override { return PushAutoPauseOffsetToNanoApp(is_auto_paused_); }
  void HandleSensorData(const void* message) override;
  void HandleDebugDump(int fd, const char** args, uint32_t count) const override;

  bool is_auto_paused() const { return is_auto_paused_; }

 private:
  // Starts as not paused, which is also what a push sends if nothing has changed the flag before.
  bool is_auto_paused_ = false;
};

// Exists for what it sends: it maps workout operations onto start, pause and stop requests and
// declares no handler for sensor data of its own.
class HeartRateConfigurationClient : public DistanceElevationPbBuilder {
 public:
  HeartRateConfigurationClient(SensorClientCallback* callback, GlobalLock& lock);

  // The event and the tracking configuration are ignored. Any workout data type is enough for this
  // client to follow the workout, even though the class lists no data type itself.
  bool ShouldReceiveWorkoutEvents(SensorDataType type, WorkoutEvent,
                                  const std::optional<SensorTrackingConfig>&) override {
    return IsWorkoutDataType(type);
  }
  bool StartWorkout() override { return RequestStartWorkoutTracking(workout_config_, true); }
  bool ResumeWorkout() override { return RequestStartWorkoutTracking(workout_config_, false); }
  bool PauseWorkout() override { return RequestPauseWorkoutTracking(); }
  bool StopWorkout() override { return RequestStopWorkoutTracking(); }
  bool StopAggregation() override { return RequestStopWorkoutTracking(); }
};

// --- wellness library ----------------------------------------------------

class TarvixAlgoLibPbBuilder : public PbNanoappClient {
 public:
  TarvixAlgoLibPbBuilder(std::string name, GlobalLock& lock, uint32_t provider_id)
      : PbNanoappClient(std::move(name), lock, kTarvixAppId, kPbRequestMessageType,
                        kPbResponseMessageType),
        provider_id_(provider_id) {}

  // The request is mutable because the provider id is written into it here. Sending a request of
  // this protocol around this function would leave that id out.
  bool AddProviderIdAndSend(hsvq_hal::tarvix::Request& request);
  // As in the distance-elevation builder, three uint32_t parameters in the order delivery,
  // counter, seconds; the compiler does not catch a mix-up.
  bool RequestDataDeliveryType(uint32_t delivery, uint32_t counter, uint32_t period_s);
  bool SubscribeForStreamingData(SensorCounterType counter) override;
  bool SubscribeForBatchingData(SensorCounterType counter, unsigned int period_s) override;
  bool SendUnspecifiedRequestDataMessage();
  bool FlushBatchBuffer(SensorCounterType counter) override;
  bool RequestStopAlwaysOnTracking() override;
  bool RequestStartWorkoutTracking(const SensorTrackingConfig& config);
  bool RequestResumeWorkoutTracking(const SensorTrackingConfig& config);
  bool RequestStopWorkoutTracking() override;
  bool RequestPauseWorkoutTracking() override;
  bool PushTarvixSiteDataCalibrationToNanoApp(uint64_t host_boot_timestamp_ns);
  bool PushMsaCalibrationToNanoapp(const hsvq_hal::oem::msa::MsaConfiguration& config);
  bool IsFlushAck(const hsvq_hal::tarvix::Response& response) const;

  uint32_t provider_id() const { return provider_id_; }

 protected:
  // The response for this client: its app id, type 2 and its provider id.
  std::optional<hsvq_hal::tarvix::Response> AcceptForProvider(const void* message) const;
  // Common path of start and resume: both carry the full tracking configuration, and resume marks
  // which of the two is meant.
  bool StartOrResume(const SensorTrackingConfig& config, bool resume);

  uint32_t provider_id_;
};

class TarvixSiteDataClient
    : public OneAlwaysOnType<TarvixAlgoLibPbBuilder, SensorDataType::kTarvixSiteData> {
 public:
  TarvixSiteDataClient(SensorClientCallback* callback, GlobalLock& lock);

  // Lets this client follow workouts of any workout data type, although the only type it offers to
  // subscribers is an always-on one.
  bool ShouldReceiveWorkoutEvents(SensorDataType type, WorkoutEvent,
                                  const std::optional<SensorTrackingConfig>&) override {
    return IsWorkoutDataType(type);
  }
  bool StartWorkout() override { return RequestStartWorkoutTracking(workout_config_); }
  bool ResumeWorkout() override { return RequestResumeWorkoutTracking(workout_config_); }
  bool PauseWorkout() override { return RequestPauseWorkoutTracking(); }
  bool StopWorkout() override { return RequestStopWorkoutTracking(); }
  bool StopAggregation() override { return RequestStopWorkoutTracking(); }
  // The qualified name skips virtual dispatch and runs the base's latency rule for the always-on
  // counter. The base in turn calls the virtual Subscribe functions, so the request is still built
  // for this protocol.
  bool StartAlwaysOn() override {
    return NanoappSensorClient::UpdateSubscriptionForCounter(SensorCounterType::kAlwaysOn);
  }
  bool StopAlwaysOn() override { return RequestStopAlwaysOnTracking(); }
  bool PushCalibration() override;
  void OnNanoappConnected() override;
  void HandleSensorData(const void* message) override;
  void HandleDebugDump(int fd, const char** args, uint32_t count) const override;

 private:
  // Kept per client, so one client having pushed the timestamp does not keep another from pushing
  // it.
  HostBootTimestamp boot_;
};

class SleepClient : public OneAlwaysOnType<TarvixAlgoLibPbBuilder, SensorDataType::kSleep> {
 public:
  SleepClient(SensorClientCallback* callback, GlobalLock& lock);

  bool StartAlwaysOn() override;
  // Overrides the base's choice between streaming and batching, so a change to the 1000 ms rule
  // there has to be checked against this version too.
  bool UpdateSubscriptionForCounter(SensorCounterType counter) override;
  void HandleSensorData(const void* message) override;

 private:
  uint32_t last_sleep_state_ = 0;
};

class BodyResponseClient
    : public OneAlwaysOnType<TarvixAlgoLibPbBuilder, SensorDataType::kMsaAlwaysOn> {
 public:
  BodyResponseClient(SensorClientCallback* callback, GlobalLock& lock,
                     CalibrationManager& calibrations);

  bool StartAlwaysOn() override {
    return NanoappSensorClient::UpdateSubscriptionForCounter(SensorCounterType::kAlwaysOn);
  }
  bool StopAlwaysOn() override { return RequestStopAlwaysOnTracking(); }
  bool PushCalibration() override;
  bool SetBodyResponseNotification(const GoalConfig& goal);
  bool RemoveBodyResponseNotification();
  // Compares with the one goal held in goal_; with no goal set there is no id that could match.
  bool HasBodyResponseNotificationGoal(int32_t goal_id) const;
  void HandleBodyResponseNotification(uint64_t timestamp_ns);
  void HandleSensorData(const void* message) override;

 private:
  CalibrationManager& calibrations_;
  // Room for one goal at a time; empty means that no notification is set.
  std::optional<GoalConfig> goal_;
};

class HeartRateNotificationClient : public TarvixAlgoLibPbBuilder {
 public:
  HeartRateNotificationClient(SensorClientCallback* callback, GlobalLock& lock,
                              CalibrationManager& calibrations);

  std::vector<SensorDataType> GetSupportedAlwaysOnDataTypes() const override {
    return {SensorDataType::kHeartRateNotification};
  }
  // Starting and updating a subscription are both refused with false and send nothing. What this
  // client has to tell the nanoapp goes through PushCalibration instead.
  bool StartAlwaysOn() override { return false; }
  bool UpdateSubscriptionForCounter(SensorCounterType) override { return false; }
  bool PushCalibration() override;
  void HandleSensorData(const void* message) override;

 private:
  CalibrationManager& calibrations_;
};

// --- always-on nanoapps with opaque payloads -----------------------------

class NighttimeSpo2PbBuilder : public PbNanoappClient {
 public:
  NighttimeSpo2PbBuilder(std::string name, GlobalLock& lock)
      : PbNanoappClient(std::move(name), lock, kNighttimeSpo2AppId, kPbRequestMessageType,
                        kPbResponseMessageType) {}
  bool RequestDataDeliveryType(hsvq_hal::DataDeliveryType delivery);
  // Counter and period are unnamed and thus ignored, since the delivery request of this protocol
  // takes nothing but a delivery type.
  bool SubscribeForBatchingData(SensorCounterType, unsigned int) override;
  bool FlushBatchBuffer(SensorCounterType counter) override;
  bool RequestStopAlwaysOnTracking() override;
  bool PushNighttimeSpo2CalibrationToNanoApp(uint64_t host_boot_timestamp_ns);
  // Start takes no configuration, so the workout's settings do not reach this nanoapp through the
  // request. Pause and resume have requests of their own, unlike in protocols where a resume
  // repeats the start.
  bool RequestStartWorkoutTracking();
  bool RequestStopWorkoutTracking() override;
  bool RequestPauseWorkoutTracking() override;
  bool RequestResumeWorkoutTracking();

 protected:
  bool Send(hsvq_hal::oem::nighttime_spo2::Request& request);
};

class NighttimeSpo2Client
    : public OneAlwaysOnType<NighttimeSpo2PbBuilder, SensorDataType::kNightTimeSpO2> {
 public:
  NighttimeSpo2Client(SensorClientCallback* callback, GlobalLock& lock);

  bool ShouldReceiveWorkoutEvents(SensorDataType type, WorkoutEvent,
                                  const std::optional<SensorTrackingConfig>&) override {
    return IsWorkoutDataType(type);
  }
  bool StartWorkout() override { return RequestStartWorkoutTracking(); }
  bool StopWorkout() override { return RequestStopWorkoutTracking(); }
  bool StopAggregation() override { return RequestStopWorkoutTracking(); }
  bool PauseWorkout() override { return RequestPauseWorkoutTracking(); }
  bool ResumeWorkout() override { return RequestResumeWorkoutTracking(); }
  // Goes straight to batching, past the latency rule. The 0 is no real period, merely a filler for
  // a parameter that is ignored.
  bool StartAlwaysOn() override {
    return SubscribeForBatchingData(SensorCounterType::kAlwaysOn, 0);
  }
  bool StopAlwaysOn() override { return RequestStopAlwaysOnTracking(); }
  bool UpdateSubscriptionForCounter(SensorCounterType counter) override;
  bool PushCalibration() override;
  void OnNanoappConnected() override;
  void HandleSensorData(const void* message) override;
  void HandleDebugDump(int fd, const char** args, uint32_t count) const override;

 private:
  HostBootTimestamp boot_;
};

// Skin temperature and loss of pulse: the same three requests on their own
// protocols (no flush, no workouts), and the same always-on start and stop.
template <typename Request>
class OpaqueAlwaysOnPbBuilder : public PbNanoappClient {
 public:
  using PbNanoappClient::PbNanoappClient;
  // Ignores counter and period just as the night-time SpO2 builder does; only the delivery type is
  // sent.
  bool SubscribeForBatchingData(SensorCounterType, unsigned int) override {
    return SendDelivery(hsvq_hal::DATA_DELIVERY_TYPE_BATCHING);
  }
  // Stopping is no separate message: it is the same data request with the delivery type set to
  // STOP.
  bool RequestStopAlwaysOnTracking() override {
    return SendDelivery(hsvq_hal::DATA_DELIVERY_TYPE_STOP);
  }
  bool StartAlwaysOn() override {
    return SubscribeForBatchingData(SensorCounterType::kAlwaysOn, 0);
  }
  bool StopAlwaysOn() override { return RequestStopAlwaysOnTracking(); }
  bool PushCalibrationToNanoApp(uint64_t host_boot_timestamp_ns) {
    // Request is bound at compile time only: a further protocol can reuse this template if its
    // message has request_data, push_configuration and request_id fields with these accessors.
    Request request;
    // The mutable accessor creates the submessage and marks it present, and that presence is what
    // makes this a configuration push and not a data request.
    request.mutable_push_configuration()->set_host_boot_timestamp_ns(host_boot_timestamp_ns);
    request.set_request_id(NextRequestId());
    return SendPb(request);
  }

 private:
  bool SendDelivery(hsvq_hal::DataDeliveryType delivery) {
    Request request;
    request.mutable_request_data()->set_delivery_type(delivery);
    // The id is used up before the send, so a failed send leaves a gap in the numbering. Ids can
    // be relied on to grow, not to be consecutive on the nanoapp's side.
    request.set_request_id(NextRequestId());
    return SendPb(request);
  }
};
using SkinTempPbBuilder = OpaqueAlwaysOnPbBuilder<hsvq_hal::oem::skin_temp::Request>;
using UdpaPbBuilder = OpaqueAlwaysOnPbBuilder<hsvq_hal::oem::udpa::Request>;

class SkinTempClient
    : public OneAlwaysOnType<SkinTempPbBuilder, SensorDataType::kSkinTempAlwaysOn> {
 public:
  // The builder template inherits PbNanoappClient's constructor and fixes nothing, so this
  // constructor has to supply the app id and both message types itself.
  SkinTempClient(SensorClientCallback* callback, GlobalLock& lock);

  bool PushCalibration() override;
  void OnNanoappConnected() override;
  void HandleSensorData(const void* message) override;
  void HandleDebugDump(int fd, const char** args, uint32_t count) const override;

 private:
  HostBootTimestamp boot_;
};

// Has the same shape as SkinTempClient but a different request type. The two builders are separate
// instantiations, so neither can send the other's message.
class UdpaClient : public OneAlwaysOnType<UdpaPbBuilder, SensorDataType::kUdpa> {
 public:
  UdpaClient(SensorClientCallback* callback, GlobalLock& lock);

  bool PushCalibration() override;
  void OnNanoappConnected() override;
  void HandleSensorData(const void* message) override;
  void HandleDebugDump(int fd, const char** args, uint32_t count) const override;

 private:
  HostBootTimestamp boot_;
};

// --- trajectory ----------------------------------------------------------

class TrajectoryPbBuilder : public PbNanoappClient {
 public:
  TrajectoryPbBuilder(std::string name, GlobalLock& lock)
      : PbNanoappClient(std::move(name), lock, kTrajectoryAppId, kPbRequestMessageType,
                        kPbResponseMessageType) {}
  bool RequestDataDeliveryType(hsvq_hal::DataDeliveryType delivery, uint32_t period_s, bool forced);
  // The counter is ignored here and in the next two functions: the types TrajectoryClient serves
  // are workout types, so there is no always-on subscription to tell apart.
  bool SubscribeForStreamingData(SensorCounterType) override;
  bool SubscribeForBatchingData(SensorCounterType, unsigned int period_s) override;
  bool FlushBatchBuffer(SensorCounterType) override;
  bool RequestStopWorkoutTracking() override;
  bool RequestPauseWorkoutTracking() override;
  bool RequestStartWorkoutTracking(const SensorTrackingConfig& config);
};

// Serves two location types, of which the OEM one needs a geoid height. Fixes arrive on the
// receive thread, are converted with the stored height if it covers them, and otherwise wait in
// pending_ until the altitude worker delivers a new one through OnGeoidHeightReceivedCallback.
class TrajectoryClient : public TrajectoryPbBuilder {
 public:
  // In nanoseconds: 10,000,000,000 ns is 10 seconds. The start_ms and active_duration_ms of
  // StartWorkoutTracking are in milliseconds, so the two must not be mixed without conversion.
  static constexpr uint64_t kLocationAcquiringDelayNs = 10000000000u;
  static constexpr int32_t kPreparingExerciseType = 95;

  // One geoid height with the place it was looked up for. It covers fixes near that place, up to
  // expiration_distance_m, which saves a lookup for each fix.
  struct MslConversion {
    bool success = false;
    // Degrees times ten million: 47.37 degrees is stored as 473700000. The largest longitude, 180
    // degrees, gives 1800000000 and still fits an int32_t. The geoid callback delivers plain
    // degrees as doubles, so they need scaling first.
    int32_t lat_deg_e7 = 0;
    int32_t lng_deg_e7 = 0;
    float expiration_distance_m = 0.0f;
    // Height of the geoid above the ellipsoid. Subtracting it turns an ellipsoidal height into one
    // above mean sea level: 450 m with a geoid height of 48 m gives 402 m.
    float geoid_height_m = 0.0f;
  };
  struct Options {
    // Not owned; a factory passed in its place has to outlive the client and its timer.
    TimerFactory* timers = &PosixTimers();
    AltitudeServiceClient::Options altitude;
    // Whether fixes are written to the log (never on a "user" build).
    std::optional<bool> log_fixes;
  };

  TrajectoryClient(SensorClientCallback* callback, GlobalLock& lock);
  TrajectoryClient(SensorClientCallback* callback, GlobalLock& lock, Options options);
  ~TrajectoryClient() override;

  bool IsWorkoutDataTypeSupported(SensorDataType type) const override;
  std::vector<SensorDataType> GetSupportedWorkoutDataTypes() const override {
    return {SensorDataType::kLocation, SensorDataType::kOemLocation};
  }
  bool StartWorkoutTracking(const SensorTrackingConfig& config,
                            const std::vector<SensorDataType>& types, uint64_t start_ms,
                            uint64_t active_duration_ms, bool resume) override;
  bool StartWorkout() override { return RequestStartWorkoutTracking(workout_config_); }
  // Resume repeats the start request with the stored configuration, as this builder has no resume
  // request.
  bool ResumeWorkout() override { return RequestStartWorkoutTracking(workout_config_); }
  bool PauseWorkout() override { return RequestPauseWorkoutTracking(); }
  bool StopWorkout() override;
  // Sends the stop request alone, bypassing StopWorkout; work added to StopWorkout will not run
  // for aggregations, unlike in AutoPauseClient.
  bool StopAggregation() override { return RequestStopWorkoutTracking(); }
  void PublishAvailabilityAcquiring(const std::vector<SensorDataType>& types) override;
  void HandleSensorData(const void* message) override;
  void HandleDebugDump(int fd, const char** args, uint32_t count) const override;
  // Runs on the altitude worker, not on the thread that asked for the conversion, so by then the
  // workout may have moved on or ended.
  void OnGeoidHeightReceivedCallback(bool success, double geoid_height_m, double latitude_deg,
                                     double longitude_deg, float expiration_distance_m);
  void PublishLocationAvailabilityAcquiring();

  // Returns a copy, because the worker can replace the stored conversion as soon as the mutex is
  // released.
  std::optional<MslConversion> last_msl_conversion() const;
  size_t pending_locations() const;
  uint32_t num_msl_conversions() const { return num_msl_conversions_; }
  uint32_t num_location_messages() const { return num_location_messages_received_in_workout_; }
  uint32_t num_location_points() const { return num_location_data_points_received_in_workout_; }

 private:
  using GnssLocation = hsvq_hal::oem::trajectory::Response::GnssLocation;
  void HandleLocations(const hsvq_hal::oem::trajectory::Response& response, bool oem);
  // Converts when the stored conversion covers the fix (true), otherwise asks
  // for a new one (false). MSL mutex held.
  bool GenerateOemLocationData(const GnssLocation& fix, std::vector<SensorEvent>& events,
                               bool from_callback);
  void RequestMslConversion(const GnssLocation& fix, bool from_callback);
  void LogFix(const GnssLocation& fix) const;

  Options options_;
  bool log_fixes_ = false;
  std::unique_ptr<Timer> availability_timer_;
  // Mutable so that const getters can lock it. Do not take the global lock while holding it:
  // operations may already hold the global lock when they come to this mutex, and the reverse
  // order can deadlock.
  mutable std::mutex msl_mutex_;
  // Empty until a conversion has been stored. A stored one still needs its success flag checked
  // before its height is used.
  std::optional<MslConversion> last_msl_;
  // Fixes waiting for a geoid height. Both the receive thread and the altitude worker touch the
  // list, so it is guarded by msl_mutex_.
  std::vector<GnssLocation> pending_;
  uint32_t num_location_messages_received_in_workout_ = 0;
  // Counts fixes, where the counter above counts messages: three batches of ten fixes add 30 here
  // and 3 there.
  uint32_t num_location_data_points_received_in_workout_ = 0;
  uint32_t num_msl_conversions_ = 0;
  // Members are destroyed in reverse order, so this one goes while the mutex, the stored
  // conversion and the pending fixes its callback uses still exist. A member the callback needs
  // must not be declared after it.
  std::unique_ptr<AltitudeServiceClient> altitude_;  // last: its worker calls back
};

// --- workout relays and the placeholder -----------------------------------

class OffloadingClient : public PbNanoappClient {
 public:
  OffloadingClient(SensorClientCallback* callback, GlobalLock& lock);

  // Takes the request as const, since there is no request id to fill in. For the same reason an
  // answer could not be matched to a particular request.
  bool SendRequestToOffloadingNanoapp(const hsvq_hal::rts::Request& request);
  bool ShouldReceiveWorkoutEvents(SensorDataType type, WorkoutEvent,
                                  const std::optional<SensorTrackingConfig>&) override {
    return IsWorkoutDataType(type);
  }
  bool StartWorkout() override;
  // Resume is a plain start for this nanoapp, and the virtual call keeps both on one path.
  bool ResumeWorkout() override { return StartWorkout(); }
  bool StopWorkout() override;
  bool UpdateWorkoutTracking(const SensorTrackingConfig& config) override;

 private:
  bool SendStreaming(bool start);
};

class WaterDetectionPbBuilder : public PbNanoappClient {
 public:
  WaterDetectionPbBuilder(std::string name, GlobalLock& lock)
      : PbNanoappClient(std::move(name), lock, kWaterDetectionAppId, kPbRequestMessageType,
                        std::nullopt) {}
  bool RequestStartWorkoutTracking();
  bool RequestStopWorkoutTracking() override;
};

class WaterDetectionClient : public WaterDetectionPbBuilder {
 public:
  WaterDetectionClient(SensorClientCallback* callback, GlobalLock& lock);
  bool ShouldReceiveWorkoutEvents(SensorDataType type, WorkoutEvent,
                                  const std::optional<SensorTrackingConfig>&) override {
    return IsWorkoutDataType(type);
  }
  bool StartWorkout() override { return RequestStartWorkoutTracking(); }
  bool ResumeWorkout() override { return RequestStartWorkoutTracking(); }
  bool StopWorkout() override { return RequestStopWorkoutTracking(); }
  // There is no pause request here: a pause stops detection and a resume starts it afresh, so the
  // nanoapp cannot know that both belong to one workout.
  bool PauseWorkout() override { return RequestStopWorkoutTracking(); }
};

// Accepts workout tracking of kAveragePace and sends nothing: connected from
// its creation.
class ZombieClient : public OneWorkoutType<SensorClient, SensorDataType::kAveragePace> {
 public:
  // Derives from SensorClient directly and so has no app id and cannot be registered with
  // NanoappConnectionsManager. No connection event would ever reach it, which is why it has to
  // count as connected from the start.
  ZombieClient(SensorClientCallback* callback, GlobalLock& lock);
};

}  // namespace vendor::norvale_hathwick::healthservices::implementation
