#pragma once

// The UI data service (ServiceId 35, "UiData", on "service_queue"): keeps the
// newest live values of the low-power face (health and workout figures from
// the offload data provider, the time reference from the render service,
// tilt-to-bright outputs, the rotation vector) and lets readers copy them.
//
// Threads: `OnSensorSample` runs on the nanoapp's thread and only posts;
// `Dispatch` runs on "service_queue" and holds the mutex for each message;
// the rotation callback takes it on the sensor framework's worker;
// `Snapshot` and `HealthData` take it on the reader's thread (the render
// thread).

#include <cstdint>

#include "display_offload/render_session_manager/render_session.h"
#include "pw_function/function.h"
#include "pw_sync/mutex.h"
#include "vek/mf_services/uidata/data_bindings.h"
#include "vek/mf_services/uidata/sensor_samples.h"
#include "vek/msgframework/message_types.h"
#include "vek/msgframework/service.h"
#include "vek/sensors/imu/clients.h"

namespace vek::mf_services::uidata {

// The service's message types (ServiceId 35's block).
using messages::ui_data::UiDataMessageType;

// The rotation-vector subscription of the low-power apps.
class SensorSubscription : public sensors::rotation::RotationClient {
 public:
  using Callback = pw::Function<void(const RotationData&)>;
  using sensors::rotation::RotationClient::Init;
  SensorSubscription();

  // Stores the callback and initialises the client on the framework's
  // default worker.
  bool Init(Callback callback);
  bool InitRotationVectorSensor();
  bool StartRotationVectorSensor(uint64_t period_ns);
  void StopRotationVectorSensor();
  void OnRotationInput(Iterator* batch);

 private:
  Callback callback_;
};

class UiDataService final : public msgframework::Service, public SensorSampleConsumer {
 public:
  static constexpr ServiceId kServiceId = kUiDataService;

  explicit UiDataService(DataBindings::Clock clock = nullptr);

  void Dispatch(const msgframework::Message* message) override;
  // Initialises the rotation client; sampling starts only on kStartRotationVector.
  void Setup() override;
  void Teardown() override {}
  // Copies the sample into a shared payload and posts it to this service.
  void OnSensorSample(const SensorSample& sample) override;

  // Copies under the lock.
  DataBindingSnapshot Snapshot();
  display_offload::render_session_manager::HealthDataPayload HealthData();

  // The image's service (found through the service registry).
  static DataBindingSnapshot GetSnapshot();
  static display_offload::render_session_manager::HealthDataPayload GetRsmHealthDataPayload();

  SensorSubscription& subscription() { return subscription_; }

 private:
  pw::sync::Mutex mutex_;
  DataBindings bindings_;
  SensorSubscription subscription_;
};

}  // namespace vek::mf_services::uidata
