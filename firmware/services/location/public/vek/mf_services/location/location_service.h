#pragma once

// The location service (ServiceId 15, "Location Service", on
// "service_queue"): the one GNSS source the context hub sees. Behind its
// location and measurement providers it chooses, per stream, between the
// watch's receiver (the local engine, over the DSP link) and the phone (the
// offload engine, the offload location service). Two source multiplexers
// decide from the runtime mode ("LocationServiceMode") which engines run and
// whose events reach the consumer; the location store pairs both engines'
// events second by second and judges the offload stream. A telemetry atom
// goes out every five minutes.
//
// Events: a provider hands its event to the service; the service keeps only
// the latest of each engine, and on its own thread either passes it to the
// consumer (who gives it back through Release, which returns it to the
// engine that made it, named by the event's source byte) or gives it back
// at once. Measurement events stop at the store: their engine gets them
// back as soon as their time and C/N0 are read.
//
// Threads: Dispatch, the engine operations, the multiplexers and the store
// run on "service_queue". Provider callbacks (engines' threads) touch only
// the engine flags (flag lock) and the latest events (event lock) and post.
// The consumer's subscription updates (the context hub's thread) write the
// intervals and its subscription flags and post. No lock is held while a
// provider is called.

#include <atomic>
#include <cstdint>

#include "chre/target_platform/gnss_providers.h"
#include "pw_function/function.h"
#include "pw_sync/mutex.h"
#include "vek/chrono/steady_timer.h"
#include "vek/gnss/location_message_types.h"
#include "vek/gnss/location_multiplexer.h"
#include "vek/gnss/location_store.h"
#include "vek/msgframework/service.h"
#include "vek/rpc_services/settings/setting.h"

namespace vek::mf_services::location {

class LocationService final : public msgframework::Service {
 public:
  static constexpr ServiceId kServiceId = kLocationService;
  static constexpr const char* kName = "Location Service";
  static constexpr chrono::SteadyClock::duration kLinkTimeout = std::chrono::seconds(30);
  static constexpr chrono::SteadyClock::duration kTelemetryPeriod = std::chrono::minutes(5);
  static constexpr gnss::Ticks kDefaultInterval = std::chrono::seconds(1);
  static constexpr uint32_t kLogEveryNthEvent = 20;

  using TelemetryCallback = pw::Function<bool(const gnss::LocationTelemetry::Stats&)>;
  using Source = gnss::LocationMultiplexer::LocationSource;

  LocationService(gnss::LocationProvider& local_location,
                  gnss::MeasurementProvider& local_measurement,
                  gnss::LocationProvider& offload_location,
                  gnss::MeasurementProvider& offload_measurement,
                  rpc_services::settings::ReadOnlySetting<long long> mode_setting,
                  TelemetryCallback&& telemetry,
                  gnss::ClockFunction clock = &chrono::SteadyClock::now);
  ~LocationService() override;

  void Dispatch(const msgframework::Message* message) override;
  void Setup() override;
  void Teardown() override {}

  gnss::LocationProvider& location_provider() { return location_provider_; }
  gnss::MeasurementProvider& measurement_provider() { return measurement_provider_; }

  // For tests and diagnostics (service thread).
  const gnss::LocationMultiplexer& location_multiplexer() const { return location_mux_; }
  const gnss::LocationMultiplexer& measurement_multiplexer() const { return measurement_mux_; }
  Source location_source() const { return location_source_; }
  gnss::Ticks location_interval() const { return location_interval_; }
  gnss::Ticks measurement_interval() const { return measurement_interval_; }
  gnss::LocationTelemetry::Stats CollectTelemetry();

 private:
  class ConsumerLocationProvider final : public gnss::LocationProvider {
   public:
    explicit ConsumerLocationProvider(LocationService& service) : service_(service) {}
    void SetHandlers(SubscriptionHandler&& status, DataHandler&& data) override;
    void DoUpdateSubscription(gnss::Subscription subscription, gnss::Ticks interval) override;
    void Release(chreGnssLocationEvent* event) override { service_.ReleaseLocation(event); }

   private:
    LocationService& service_;
  };

  class ConsumerMeasurementProvider final : public gnss::MeasurementProvider {
   public:
    explicit ConsumerMeasurementProvider(LocationService& service) : service_(service) {}
    void SetHandlers(SubscriptionHandler&& status, DataHandler&& data) override;
    void DoUpdateSubscription(gnss::Subscription subscription, gnss::Ticks interval) override;
    void Release(gnss::ChreGnssDataEventWrapper event) override;

   private:
    LocationService& service_;
  };

  // One multiplexer's client: the location stream's or the measurement
  // stream's engines, timers and names.
  class ClientAdapter final : public gnss::LocationMultiplexer::Client {
   public:
    ClientAdapter(LocationService& service, bool location)
        : service_(service), location_(location) {}
    void HandleLocalEngineFailure(bool enabling) override;
    void EnableLocalEngine() override;
    void DisableLocalEngine() override;
    void EnableOffloadEngine() override;
    void DisableOffloadEngine() override;
    void SetLocationSource(Source source) override;
    void StartStateTimer(chrono::SteadyClock::duration duration) override;
    void StopStateTimer() override;
    void StartLinkTimer() override;
    void StopLinkTimer() override;
    bool EvaluateOffloadStart() override { return service_.EvaluateOffloadStart(); }
    bool EvaluateOffloadContinuation() override { return service_.EvaluateOffloadContinuation(); }
    gnss::RuntimeMode GetRuntimeMode() override { return service_.GetRuntimeMode(); }
    std::string_view GetClientName() override { return location_ ? "Location" : "Measurement"; }
    gnss::LocationMultiplexer::EventType GetEventType() override {
      return location_ ? gnss::LocationMultiplexer::EventType::kLocation
                       : gnss::LocationMultiplexer::EventType::kMeasurement;
    }
    void NotifyEngineFallback() override { service_.HandlePeerFallback(GetEventType()); }

   private:
    LocationService& service_;
    bool location_;
  };

  class ModeListener final : public rpc_services::settings::SettingListener<long long> {
   public:
    explicit ModeListener(LocationService& service) : service_(service) {}
    void OnSettingChanged(long long value) override;

   private:
    LocationService& service_;
  };

  // One engine's subscription state.
  struct EngineFlags {
    bool pending = false;
    bool subscribed = false;
  };

  // The latest location of one engine: its copy for the store, and the
  // event itself until it is passed on or given back.
  struct LatestLocation {
    bool valid = false;
    chreGnssLocationEvent value{};
    chreGnssLocationEvent* event = nullptr;
  };

  struct LatestMeasurement {
    int64_t utc_time_ns = 0;
    float cn0_dbhz = 0.0f;
  };

  void Post(gnss::LocationMessageType type);
  gnss::RuntimeMode GetRuntimeMode() const {
    return static_cast<gnss::RuntimeMode>(mode_setting_.GetValue());
  }

  void OnLocalLocation(chreGnssLocationEvent* event);
  void OnOffloadLocation(chreGnssLocationEvent* event);
  void OnLocalData(gnss::ChreGnssDataEventWrapper event);
  void OnOffloadData(gnss::ChreGnssDataEventWrapper event);
  void OnLocationEvent(chreGnssLocationEvent* event, bool local);
  void OnLocalLocationStatus(gnss::Subscription subscription);
  void OnLocalMeasurementStatus(gnss::Subscription subscription);
  void OnOffloadStatus(gnss::Subscription subscription, bool location);

  void ProcessLocationEvent(gnss::LocationMessageType type);
  void LocationSourceMultiplexer(bool local, chreGnssLocationEvent* event);
  void ReleaseLocation(chreGnssLocationEvent* event);
  void ReleaseToEngine(chreGnssLocationEvent* event, bool local);
  void DumpStore();
  void LogPercentages();
  void Reset(bool clear_engine_flags);
  void InspectTelemetry();
  bool SendTelemetry();

  // True when the subscribe request is to go out (pending is then set).
  bool BeginSubscribe(EngineFlags& flags, const char* pending_text, const char* duplicate_text);
  // True when the remote engine is subscribed and is to be told to stop.
  bool BeginRemoteUnsubscribe(EngineFlags& flags);
  void SubscribeToLocalLocation();
  void SubscribeToRemoteLocation();
  void SubscribeToLocalMeasurement();
  void SubscribeToRemoteMeasurement();
  void UnsubscribeToLocalLocation();
  void UnsubscribeToLocalMeasurement();
  void UnsubscribeToRemoteLocation();
  void UnsubscribeToRemoteMeasurement();
  void SetLocationSource(Source source);
  void HandleLocalSubscriptionFailure(bool enabling, bool is_measurement);
  void HandlePeerFallback(gnss::LocationMultiplexer::EventType type);
  bool EvaluateOffloadStart();
  bool EvaluateOffloadContinuation();

  void DoUpdateLocationSubscription(gnss::Subscription subscription, gnss::Ticks interval);
  void DoUpdateMeasurementSubscription(gnss::Subscription subscription, gnss::Ticks interval);

  chrono::SteadyTimer location_state_timer_;
  chrono::SteadyTimer measurement_state_timer_;
  chrono::SteadyTimer location_offload_stream_timer_;
  chrono::SteadyTimer measurement_offload_stream_timer_;
  pw::sync::Mutex flag_mutex_;
  gnss::LocationProvider& local_location_;
  gnss::MeasurementProvider& local_measurement_;
  gnss::LocationProvider& offload_location_;
  gnss::MeasurementProvider& offload_measurement_;
  gnss::LocationProvider::SubscriptionHandler location_status_handler_;
  gnss::LocationProvider::DataHandler location_handler_;
  gnss::MeasurementProvider::SubscriptionHandler measurement_status_handler_;
  gnss::MeasurementProvider::DataHandler measurement_handler_;
  EngineFlags local_location_flags_;
  EngineFlags local_measurement_flags_;
  EngineFlags offload_location_flags_;
  EngineFlags offload_measurement_flags_;
  pw::sync::Mutex event_mutex_;
  LatestLocation latest_local_location_;
  LatestLocation latest_offload_location_;
  LatestMeasurement latest_local_measurement_;
  LatestMeasurement latest_offload_measurement_;
  gnss::GnssOffloadConfig config_;
  pw::sync::Mutex store_mutex_;
  gnss::LocationStore store_;
  gnss::TimingStats local_timing_;
  gnss::TimingStats offload_timing_;
  ClientAdapter location_adapter_;
  ClientAdapter measurement_adapter_;
  gnss::LocationMultiplexer location_mux_;
  gnss::LocationMultiplexer measurement_mux_;
  std::atomic<uint32_t> local_location_count_{0};
  std::atomic<uint32_t> offload_location_count_{0};
  std::atomic<uint32_t> local_data_count_{0};
  std::atomic<uint32_t> offload_data_count_{0};
  gnss::Ticks location_interval_ = kDefaultInterval;
  gnss::Ticks measurement_interval_ = kDefaultInterval;
  bool location_subscribed_ = false;
  bool measurement_subscribed_ = false;
  Source location_source_ = Source::kLocal;
  rpc_services::settings::ReadOnlySetting<long long> mode_setting_;
  ModeListener mode_listener_;
  TelemetryCallback telemetry_;
  chrono::SteadyTimer telemetry_timer_;
  ConsumerLocationProvider location_provider_;
  ConsumerMeasurementProvider measurement_provider_;
};

}  // namespace vek::mf_services::location
