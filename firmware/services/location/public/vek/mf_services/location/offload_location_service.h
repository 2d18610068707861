#pragma once

// The offload location service (ServiceId 20, "Offload Location Service",
// on "service_queue"): the location service's offload engine. It asks the
// companion phone over wear-comms to stream its locations and C/N0 values
// while the link is authenticated and the stream is opted in, and turns what
// arrives into GNSS events behind the same two provider interfaces as the
// watch's receiver.
//
// Each stream has an offload controller (start and stop requests, their
// acknowledgements, a start retry every 10 s). A stream counts as opted out
// while "DynamicGnssOptOut" is set or no workout of a supported exercise
// type (1, 2, 4, 47) is under way; workouts starting or ending and changes
// of the setting opt it in or out.
//
// Threads: Dispatch, the controllers and the endpoint run on
// "service_queue"; the listeners (setting, exercise type, wear-comms
// readiness), the timers and the provider operations only post messages,
// read the setting or swap the atomic flag. An event the pool cannot supply
// is dropped with a log and counted.

#include <array>
#include <atomic>
#include <cstdint>
#include <string_view>

#include "chre/target_platform/gnss_providers.h"
#include "vek/chrono/steady_timer.h"
#include "vek/gnss/location_message_types.h"
#include "vek/gnss/offload_controller.h"
#include "vek/gnss/offload_local_endpoint.h"
#include "vek/mf_services/event_publisher/event_publisher.h"
#include "vek/mf_services/location/offload_event_pool.h"
#include "vek/mf_services/wear_comms_offload/api.h"
#include "vek/msgframework/service.h"
#include "vek/rpc_services/settings/setting.h"

namespace vek::mf_services::location {

class OffloadLocationService final : public msgframework::Service,
                                     private gnss::offload::OffloadLocalEndpoint::Client {
 public:
  static constexpr ServiceId kServiceId = kOffloadLocationService;
  static constexpr const char* kName = "Offload Location Service";
  static constexpr chrono::SteadyClock::duration kStartRetry = std::chrono::seconds(10);
  static constexpr uint32_t kMinIntervalMs = 1000;
  static constexpr size_t kPoolEvents = 4;
  static constexpr std::array<uint8_t, 4> kSupportedExerciseTypes = {1, 2, 4, 47};

  struct Counters {
    uint32_t dropped_locations = 0;     // the pool was spent
    uint32_t dropped_measurements = 0;  // the pool was spent
  };

  OffloadLocationService(wear_comms_offload::WearCommsOffloadApiInterface& wear_comms,
                         rpc_services::settings::ReadOnlySetting<bool> opt_out_setting,
                         event_publisher::Publisher& publisher, std::string_view package_digest);
  ~OffloadLocationService() override;

  void Dispatch(const msgframework::Message* message) override;
  void Setup() override;
  void Teardown() override {}

  gnss::LocationProvider& location_provider() { return location_provider_; }
  gnss::MeasurementProvider& measurement_provider() { return measurement_provider_; }

  // "DynamicGnssOptOut" set, or no supported workout under way.
  bool GetDynamicGnssOptOut();

  const gnss::offload::OffloadController& location_controller() const {
    return location_controller_;
  }
  const gnss::offload::OffloadController& measurement_controller() const {
    return measurement_controller_;
  }
  uint32_t request_counter() const { return request_counter_; }
  Counters counters() const { return counters_; }
  gnss::offload::OffloadLocalEndpoint& local_endpoint() { return local_endpoint_; }

 private:
  class LocationStateMachine;
  class MeasurementStateMachine;

  class OffloadLocationProvider final : public gnss::LocationProvider {
   public:
    explicit OffloadLocationProvider(OffloadLocationService& service) : service_(service) {}
    void SetHandlers(SubscriptionHandler&& subscription, DataHandler&& data) override;
    void DoUpdateSubscription(gnss::Subscription subscription, gnss::Ticks interval) override;
    void Release(chreGnssLocationEvent* event) override { service_.pool_.Free(event); }

   private:
    OffloadLocationService& service_;
  };

  class OffloadMeasurementProvider final : public gnss::MeasurementProvider {
   public:
    explicit OffloadMeasurementProvider(OffloadLocationService& service) : service_(service) {}
    void SetHandlers(SubscriptionHandler&& subscription, DataHandler&& data) override;
    void DoUpdateSubscription(gnss::Subscription subscription, gnss::Ticks interval) override;
    void Release(gnss::ChreGnssDataEventWrapper event) override { service_.pool_.Free(event); }

   private:
    OffloadLocationService& service_;
  };

  class ControllerClient : public gnss::offload::OffloadController::Client {
   public:
    ControllerClient(OffloadLocationService& service, bool location)
        : service_(service), location_(location) {}
    void SendRequest(uint8_t request_type) override;
    void StartTimer() override;
    void StopTimer() override;
    std::string_view ClientName() override { return location_ ? "Location" : "Measurement"; }
    bool OffloadOptOut() override { return service_.GetDynamicGnssOptOut(); }
    void NotifySubscriptionDropped() override;

   private:
    OffloadLocationService& service_;
    bool location_;
  };

  class RemoteListener final : public wear_comms_offload::RemoteEndpointListenerInterface {
   public:
    explicit RemoteListener(OffloadLocationService& service) : service_(service) {}
    void OnWearCommsOffloadReady() override { service_.OnOffloadConnected(); }
    void OnWearCommsOffloadUnavailable() override { service_.OnOffloadDisconnected(); }
    void OnWearCommsOffloadTxBlocked() override {}
    void OnWearCommsOffloadTxUnblocked() override {}

   private:
    OffloadLocationService& service_;
  };

  class OptOutListener final : public rpc_services::settings::SettingListener<bool> {
   public:
    explicit OptOutListener(OffloadLocationService& service) : service_(service) {}
    void OnSettingChanged(bool value) override;

   private:
    OffloadLocationService& service_;
  };

  void NotifyMessageReceived(uint16_t type) override { Post(type); }
  void OnOffloadConnected();
  void OnOffloadDisconnected();
  void Post(uint16_t type);
  void Post(gnss::LocationMessageType type) { Post(gnss::ToUint(type)); }
  void RegisterEndpoint();
  void OnExerciseType(const event_publisher::ExerciseTypeEvent& event);
  void SendRequest(uint8_t request_type, uint8_t data_type);
  void DeliverLocation();
  void DeliverMeasurement();
  void HandleResponse(bool location);
  void NotifyLocationSubscriptionDropped();
  void NotifyMeasurementSubscriptionDropped();

  gnss::LocationProvider::SubscriptionHandler location_status_handler_;
  gnss::MeasurementProvider::SubscriptionHandler measurement_status_handler_;
  gnss::LocationProvider::DataHandler location_handler_;
  gnss::MeasurementProvider::DataHandler measurement_handler_;
  chrono::SteadyTimer location_timer_;
  chrono::SteadyTimer measurement_timer_;
  ControllerClient location_client_;
  ControllerClient measurement_client_;
  gnss::offload::OffloadController location_controller_;
  gnss::offload::OffloadController measurement_controller_;
  wear_comms_offload::WearCommsOffloadApiInterface& wear_comms_;
  RemoteListener remote_listener_;
  gnss::offload::OffloadLocalEndpoint local_endpoint_;
  uint32_t request_counter_ = 0;
  event_publisher::Publisher& publisher_;
  event_publisher::Publisher::Listener<event_publisher::ExerciseTypeEvent> exercise_listener_;
  rpc_services::settings::ReadOnlySetting<bool> opt_out_setting_;
  OptOutListener opt_out_listener_;
  std::atomic<bool> offload_supported_{false};
  OffloadEventPool<kPoolEvents> pool_;
  OffloadLocationProvider location_provider_;
  OffloadMeasurementProvider measurement_provider_;
  Counters counters_;
};

}  // namespace vek::mf_services::location
