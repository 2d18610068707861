#pragma once

// The fused-temperature algorithm shared by the three fused sensors: from
// each heat-flux sample (bottom chip against the skin, top chip towards the
// case) a fused ambient temperature, a fused skin temperature and the
// heat-flow metric, which compares the top-minus-bottom difference with the
// application processor on (state 1) and suspended (state 2). A heart-beat
// publishes an unreliable result when input stops; the input stops 4 s
// after the last algorithm stops. Everything runs on the worker given at
// the first Init.

#include <bitset>
#include <cstdint>
#include <optional>

#include "pw_function/function.h"
#include "pw_metric/metric.h"
#include "vek/sensors/skintemp/client.h"
#include "vek/sensors/skintemp/types.h"
#include "vud/vud_err.h"
#include "vud/vud_power_mgr.h"
#include "vud/vud_time.h"
#include "vud/vud_work.h"

namespace vek::sensors::fused_temp {

enum AlgorithmType : uint8_t { kAmbient = 0, kSkin = 1, kHeatFlowMetric = 2 };

inline constexpr uint64_t kInputPeriodNs = 2'000'000'000;
inline constexpr uint64_t kHeartBeatNs = 2'400'000'000;
inline constexpr uint64_t kDelayedStopNs = 4'000'000'000;

struct Result {
  uint64_t timestamp = 0;
  float ambient_temperature = 0;
  float skin_temperature = 0;
  float heat_flow_metric = 0;
  uint8_t temperature_accuracy = 1;
  uint8_t heat_flow_accuracy = 1;
};

struct FusedSkinTemperatureConfig {
  float bottom_coeff = 1.0f;
  float heat_flow_coeff = -0.41f;
  float offset = -0.1f;
};
struct AmbientTemperatureConfig {
  float heat_flow_coeff = 0.39f;
  float top_coeff = 0.98f;
  float offset = 0.08f;
};
struct AmbientCompensationConfig {
  float skin_coeff = 1.0f;
  float ambient_coeff = 0.55f;
  float scale = 1.0f;
};

struct FusedTempMetrics {
  pw::metric::Group group{"fusedtemp"};
  PW_METRIC(group, empty_iter_count, "empty_iter_count", 0u);
  PW_METRIC(group, missed_input_count, "missed_input_count", 0u);
  PW_METRIC(group, empty_publish_count, "empty_publish_count", 0u);
};
FusedTempMetrics& GetFusedTempMetricGroup();

// Where the heat-flux samples come from (the heat-flux sensor's client on
// the board; a double in tests).
class HeatFluxSource {
 public:
  virtual ~HeatFluxSource() = default;
  virtual vud::VudErr Start(uint64_t period_ns) = 0;
  virtual vud::VudErr Stop() = 0;
};

class FusedTemperatureAlgorithm;

// The heat-flux sensor's typed client as the algorithm's input: each
// batch's first sample goes to the algorithm.
class HeatFluxClientSource final : public HeatFluxSource {
 public:
  explicit HeatFluxClientSource(FusedTemperatureAlgorithm& algorithm);
  vud::VudErr Init(vud::VudWorker* worker);
  vud::VudErr Start(uint64_t period_ns) override;
  vud::VudErr Stop() override;
  void Deinit() { client_.Deinit(); }

 private:
  FusedTemperatureAlgorithm& algorithm_;
  skintemp::HeatFluxClient client_;
};

class FusedTemperatureAlgorithm {
 public:
  using ResultCallback = pw::Function<void(const Result&)>;
  using ApStateFn = vud::VudApPowerState (*)();

  // The process's algorithm.
  static FusedTemperatureAlgorithm& Instance();

  FusedTemperatureAlgorithm() = default;
  ~FusedTemperatureAlgorithm();

  // Once only; later calls succeed at once. The first form takes the
  // heat-flux sensor's client on `worker` as the input.
  vud::VudErr Init(refcount::reffed_ptr<vud::VudWorker> worker);
  vud::VudErr Init(refcount::reffed_ptr<vud::VudWorker> worker, HeatFluxSource* source);
  void SetApStateSource(ApStateFn fn) { ap_state_ = fn; }
  void SetResultCallback(AlgorithmType type, ResultCallback cb) {
    callbacks_[type] = std::move(cb);
  }
  vud::VudErr Start(AlgorithmType type);
  vud::VudErr Stop(AlgorithmType type);
  void SetFusedSkinTemperatureConfig(const FusedSkinTemperatureConfig& c) { skin_config_ = c; }
  void SetAmbientTempConfig(const AmbientTemperatureConfig& c) { ambient_config_ = c; }
  void SetAmbientCompensationConfig(const AmbientCompensationConfig& c) {
    compensation_config_ = c;
  }
  void PrintFusedSkinTemperatureConfig() const;
  void PrintAmbientTemperatureConfig() const;
  void PrintAmbientCompensationConfig() const;

  // One heat-flux batch's first sample (null: an empty batch).
  void OnHeatFluxInput(const skintemp::HeatFluxSample* sample);
  void OnHeartBeat();
  void OnDelayedStop();
  float Smooth(uint32_t index, float input);

  bool initialized() const { return initialized_; }
  bool clients_started() const { return clients_started_; }
  const std::bitset<3>& started() const { return started_; }
  void Reset();
  // Tests: forget the first Init.
  void DeinitForTest();

 private:
  struct Filter {
    float value = 0;
    bool initialized = false;
  };
  void Run(uint64_t timestamp);
  void CalculateFusedTemperatures(Result& r);
  void CalculateHeatFlowMetric(Result& r) const;
  void PublishResult(const Result& r);
  static void OnHeartBeatTimer(void* ctx);
  static void OnDelayedStopTimer(void* ctx);

  ResultCallback callbacks_[3];
  std::bitset<3> started_;
  refcount::reffed_ptr<vud::VudWorker> worker_;
  HeatFluxSource* source_ = nullptr;
  bool initialized_ = false;
  bool clients_started_ = false;
  skintemp::HeatFluxSample last_{};
  vud::VudApPowerState ap_state_seen_ = vud::kVudApPowerUnknown;
  float diff_on_ = 0;
  bool diff_on_valid_ = false;
  float diff_suspend_ = 0;
  bool diff_suspend_valid_ = false;
  Filter filters_[2];
  FusedSkinTemperatureConfig skin_config_;
  AmbientTemperatureConfig ambient_config_;
  AmbientCompensationConfig compensation_config_;
  ApStateFn ap_state_ = nullptr;
  refcount::reffed_ptr<vud::VudTimer> heart_beat_;
  refcount::reffed_ptr<vud::VudTimer> delayed_stop_;
  std::optional<HeatFluxClientSource> client_source_;
};

}  // namespace vek::sensors::fused_temp
