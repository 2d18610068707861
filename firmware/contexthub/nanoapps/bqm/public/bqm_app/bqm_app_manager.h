#pragma once

// The breathing-quality nanoapp (health-metrics provider "BQM"): while the
// breathing AFE control nanoapp says the wearer sleeps (event 0x8300), or
// the utility's switch is on, it runs the breathing-quality algorithm on
// three-wavelength PPG, the PPG controller's LED currents and the
// accelerometer, and reports each output as the opaque metric 907 while the
// health service tracks it. At each stop it prints the session's debug
// data and flushes the telemetry atoms.
//
// The manager and the algorithm (about 6 and 15 KB) are built in the
// nanoapp heap once at start. Event thread only.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "bqm/bqm_algorithm.h"
#include "bqm_app/debug_request.h"
#include "bqm_app/ppg_handler.h"
#include "chre/extensions/chrex.h"
#include "chre/extensions/ppg_client.h"
#include "chre/target_platform/static_nanoapp.h"
#include "hmo/batching_parameters.h"
#include "hmo/health_metrics_provider.h"
#include "hmo/opaque_consumer.h"
#include "hmo/proto/breathing_quality_metrics.pwpb.h"
#include "nanoapps/common/heap_object.h"
#include "vek/shared/nanoapp_ids.h"

namespace chre::bqm {

namespace algo = ::tarvix::device::algorithms::bqm;

inline constexpr uint64_t kBqmAppId = vek::nanoapp_ids::kBqm;
inline constexpr uint64_t kBqmAfeControlAppId = vek::nanoapp_ids::kBqmAfeControl;
inline constexpr uint16_t kEventBqmAfeState = 0x8300;
inline constexpr uint16_t kEventSubscribe = 0x8100;
inline constexpr uint16_t kEventUnsubscribe = 0x8101;
inline constexpr uint16_t kEventPpgData = 0x01C9;
inline constexpr uint16_t kEventPpgControllerData = 0x01CA;
inline constexpr uint16_t kEventAfeOperationSwitch = 0x01D4;
inline constexpr uint16_t kEventInferenceResult = 0x7000;
inline constexpr uint16_t kUtilityEndpoint = 0x9027;
inline constexpr uint32_t kBreathingQualityMetrics = 907;
inline constexpr uint64_t kAccelIntervalNs = 40'000'000;
inline constexpr uint64_t kPpgIntervalNs = 40'000'000;
inline constexpr uint64_t kPpgLatencyNs = 1'000'000'000;
// The inference extension's selector of the sleep-apnoea model (the ML
// service's model 12), which takes the algorithm's 5360-byte window; the
// algorithm's own model variant (3) only chooses its quantisation.
inline constexpr uint8_t kModelId = CHREX_TFLM_MODEL_SLEEP_APNEA;

namespace BqmMessage = hsvq_hal::oem::breathing_quality_metrics::pwpb::BreathingQualityMetricsData;
using Handler = PpgHandler<::chre::extensions::sensors::ppg::ChrePpgClient>;
using Algorithm = algo::BqmAlgorithmWithDependencies<algo::ModelId::kModel3>;

// Serialises one output as BreathingQualityMetricsData (every field
// written); the bytes written.
size_t EncodeBreathingQuality(const algo::ApneaAlgorithmOutputs& outputs, pw::ByteSpan out);

// The model's requests, remembering when the last one was sent.
class TimedInference final : public ::tarvix::inference::AsynchronousInference {
 public:
  TimedInference() : AsynchronousInference(kModelId) {}
  bool RequestInference(std::span<const uint8_t> input, const void* cookie) override;
  uint64_t last_request_ns() const { return last_request_ns_; }

 private:
  uint64_t last_request_ns_ = 0;
};

struct SessionDebugData {
  uint64_t first_sample_ns = 0;
  uint64_t last_sample_ns = 0;
  uint32_t samples = 0;
  uint32_t valid_signal_quality = 0;
  uint32_t valid_movement = 0;
  uint32_t valid = 0;
  uint64_t score_sum = 0;
  uint64_t valid_score_sum = 0;
  std::array<uint16_t, algo::kNumErrorEventTypes> events{};
};

class BqmAppManager final : public hmo::HealthMetricsProvider {
 public:
  using Consumer =
      hmo::OpaqueHealthMetricsConsumer<hmo::CanonicalType::CANONICAL_TYPE_BREATHING_QUALITY_METRICS,
                                       hmo::BreathingQualityMetricsBatchingParameters,
                                       BqmMessage::Message, true>;

  BqmAppManager();
  ~BqmAppManager() override;

  bool Initialize();
  void HandleEvent(uint32_t sender, uint16_t type, const void* data);
  void Stop();
  // Frees the algorithm's heap block (on the event loop).
  void ReleaseAlgorithm();

  void StartTracking(hmo::CanonicalType type, hmo::ExerciseType exercise) override;
  void StopTracking(hmo::CanonicalType type) override;

  void AlgorithmOutputCallback(const algo::ApneaAlgorithmOutputs& outputs);

  bool running() const { return running_; }
  bool tracking() const { return tracking_; }
  Algorithm* algorithm() { return algorithm_.get(); }
  const SessionDebugData& session() const { return session_; }
  const Handler& ppg_handler() const { return ppg_handler_; }

 private:
  void HandleNewApneaAfeState(uint8_t state);
  void CheckAndUpdateAlgorithmState();
  bool StartAlgorithm();
  void StopAlgorithm();
  void HandleDebugMessage(const void* data);
  void HandleAccelerometer(const void* data);
  void HandleInferenceResult(const void* data);
  void PpgDataCallback(std::span<const PpgData> data);
  void PpgControllerDataCallback(std::span<const Handler::Controller> data);
  void PrintBqmSessionDebugData() const;
  bool Subscribe(bool subscribe);

  bool running_ = false;
  bool tracking_ = false;
  bool debug_enable_ = false;
  bool logging_enable_ = false;
  uint8_t afe_state_ = 0;
  uint64_t session_start_ns_ = 0;
  std::optional<uint32_t> accel_handle_;
  ::chre::extensions::sensors::ppg::ChrePpgClient ppg_client_;
  Handler ppg_handler_{ppg_client_};
  TimedInference inference_;
  chre::common::HeapObject<Algorithm> algorithm_;
  Consumer consumer_;
  algo::BqmTelemetry telemetry_;
  algo::DebugEventLogger event_logger_{telemetry_};
  std::array<std::byte, 10> encode_buffer_{};
  SessionDebugData session_;
  // The latest LED currents, by position: green, second, third wavelength.
  algo::PpgControllerData currents_{0, 0, 0, 0};
};

}  // namespace chre::bqm

namespace chre {

class BqmApp : public vek::chre::StaticNanoapp {
 public:
  BqmApp();
  ~BqmApp() override;
  bool DoStart() override;
  void DoHandleEvent(uint32_t sender, uint16_t type, const void* data) override;
  static bqm::BqmAppManager* manager();
  // Frees the manager and its algorithm; on the event loop, in this
  // nanoapp's context (a start does it first; tests end with it).
  void ReleaseManager();

 private:
  chre::common::HeapObject<bqm::BqmAppManager> manager_;
};

}  // namespace chre
