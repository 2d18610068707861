#pragma once

// "Glanceable State Sensor" (framework type 89, registry node "/algo/gss"):
// an on-change sensor that publishes whether the display can be seen by the
// wearer: 2.0 glanceable, 3.0 not, 0.0 when detection stops, or the forced
// state of its configuration. It runs the glanceability algorithm on the
// game-rotation quaternion only while the watch is on the wrist and off the
// charger: it follows the low-latency off-body sensor and "charger_online"
// of "/settings" and starts or stops its rotation subscription, the
// algorithm and the telemetry accordingly. Its clients (the side-button and
// touch services) use GssEventDetectionClient.
//
// Everything runs on the sensor's worker; an inference blocks it for up to
// 1 s.

#include <cstdint>

#include "vek/sensors/client_base.h"
#include "vek/sensors/gss/gss_algo.h"
#include "vek/sensors/imu/clients.h"
#include "vek/sensors/obd/obd_clients.h"
#include "vek/sensors/sensor_base.h"
#include "vud/vud_err.h"

namespace vek::sensors::gss {

inline constexpr char kGssSensorName[] = "Glanceable State Sensor";

// What GssEventDetectionClient delivers.
struct GssEventSample {
  uint64_t timestamp;
  float event;  // a GlanceabilityStatusDetectionEvent
};

class GssEventDetectionClient : public ClientBase<DefaultClientTraits<GssEventSample>> {
 public:
  explicit GssEventDetectionClient(SampleCallback callback, uint32_t priority = 0)
      : ClientBase(kGssSensorName, std::move(callback), priority) {}
};

class GssSensor : public OnChangeSensorBase {
 public:
  static constexpr vud::VudSensorType kType = 89;
  static constexpr char kVendor[] = "Norvale";
  static constexpr char kRegistryPath[] = "/algo/gss";
  static constexpr uint64_t kDefaultFrequencyHz = 10;

  struct Config {
    vek::ml::BlockingInferenceInterface& inference;
  };

  // `clock` and `atoms` stand in for the framework's clock and atom 100344
  // (tests); empty ones use those.
  explicit GssSensor(const Config& config, Clock clock = nullptr,
                     telemetry::GssTelemetryHandler::AtomSink atoms = {});
  ~GssSensor() override = default;

  vud::VudErr Init(vud::VudRegistryNode* node) override;
  uint32_t GetDataVectorSize() override { return 1; }
  vud::VudErr StartSampling() override;
  vud::VudErr StopSampling() override;
  bool IsAvailable() const override { return true; }

  // The clients' batches, on the worker (public for the tests).
  void OnLlobInput(obd::LowLatencyOffBodyDetectClient::Iterator* it);
  void OnRotationInput(game_rotation::GameRotationClient::Iterator* it);
  void OnLlobValue(float value);
  void OnRotationSample(const game_rotation::GameRotationSample& s);

  void OnGlanceabilityStatusDetectionEventCallback(GlanceabilityStatusDetectionEvent event);
  void PublishEvent(GlanceabilityStatusDetectionEvent event);
  void RunAlgoOnGatingConditionsPass();
  bool ShouldRunAlgo() const;
  vud::VudErr StartAllSamplingClients();
  vud::VudErr StopAllSamplingClients();
  vud::VudErr StopAllClients();
  vud::VudErr StartLlobClient();
  vud::VudErr StopLlobClient();
  vud::VudErr StartRotationClient();
  vud::VudErr StopRotationClient();

  GlanceabilityStatusSensorWrapper& wrapper() { return wrapper_; }
  telemetry::GssTelemetryHandler& telemetry() { return telemetry_; }
  bool sampling() const { return sampling_; }
  bool llob_client_started() const { return llob_client_started_; }
  bool rotation_client_started() const { return rotation_client_started_; }
  bool on_wrist() const { return on_wrist_; }
  bool charger_online() const { return charger_online_; }
  bool debug() const { return debug_; }
  uint64_t rotation_sample_frequency_hz() const { return rotation_sample_frequency_hz_; }
  // The period and latency of the rotation subscription last started.
  int64_t rotation_period_ns() const { return rotation_period_ns_; }
  int64_t rotation_latency_ns() const { return rotation_latency_ns_; }

 protected:
  void OnConfigurationChange(const char* path) override;
  void OnSettingsChange(vud::VudRegistryEvent* event) override;

 private:
  uint64_t rotation_sample_frequency_hz_ = kDefaultFrequencyHz;
  uint64_t inference_frequency_hz_ = kDefaultFrequencyHz;
  bool debug_ = false;
  bool bypass_low_motion_ = false;
  bool on_wrist_ = false;
  bool charger_online_ = false;
  bool rotation_client_started_ = false;
  bool llob_client_started_ = false;
  bool sampling_ = false;
  int64_t rotation_period_ns_ = 0;
  int64_t rotation_latency_ns_ = 0;
  game_rotation::GameRotationClient rotation_client_;
  obd::LowLatencyOffBodyDetectClient llob_client_;
  telemetry::GssTelemetryHandler telemetry_;
  GlanceabilityStatusSensorWrapper wrapper_;
};

}  // namespace vek::sensors::gss
