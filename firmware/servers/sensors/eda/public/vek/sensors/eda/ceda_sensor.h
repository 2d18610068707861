#pragma once

// The "Continuous EDA" sensor (framework type 65, registry node
// "/algo/ceda"): converts the front end's EDA samples with CEdaConverter
// and publishes {i, q} at the EDA rate (40 ms). With duty cycling enabled
// and a non-zero period it alternates one period measuring and one period
// paused, repeating the last good sample every 40 ms while paused.
//
// Everything runs on the sensor's worker: the EDA client's callbacks and
// both timers are created there. Registry keys: "subject_mapping",
// "enable_duty_cycling", "duty_cycling_period" (seconds), all u8.

#include <cstdint>

#include "pw_metric/metric.h"
#include "vek/sensors/afe/ti/gsr/gsr_client.h"
#include "vek/sensors/eda/ceda.h"
#include "vek/sensors/sensor_base.h"
#include "vek/sensors/sensor_names.h"
#include "vud/vud_time.h"

namespace vek::sensors::eda {

class CEdaSensor : public OnChangeSensorBase {
 public:
  static constexpr vud::VudSensorType kType = 65;
  static constexpr const auto& kName = names::kContinuousEda;
  static constexpr char kRegistryPath[] = "/algo/ceda";
  static constexpr uint64_t kGsrPeriodNs = 40000000;

  CEdaSensor(const SubjectCoefs& i_coefs = kZSubjICoefs,
             const SubjectCoefs& q_coefs = kZSubjQCoefs);

  vud::VudErr Init(vud::VudRegistryNode* node) override;
  void Deinit() override;
  uint32_t GetDataVectorSize() override { return 2; }
  vud::VudErr StartSampling() override;
  vud::VudErr StopSampling() override;
  bool IsAvailable() const override { return true; }

  // Reads the three keys (the first failure is logged and returned), then
  // applies the duty-cycling setting.
  vud::VudErr LoadConfig(vud::VudRegistryNode* node);

  // The EDA client's callbacks (public for tests that feed samples).
  void OnGsrConfig(const afe::ti::gsr::Config& config);
  void ProcessGsrSample(const afe::ti::gsr::Sample& sample);

  const CEdaConverter& converter() const { return converter_; }
  bool duty_cycling_running() const { return duty_timer_ != nullptr; }
  bool paused() const { return data_timer_ != nullptr; }
  uint64_t duty_cycling_period_ns() const { return period_ns_; }
  const pw::metric::Group& metrics() const { return metrics_; }

 protected:
  void OnConfigurationChange(const char* path) override;

 private:
  using GsrIterator = afe::ti::gsr::Client::Iterator;

  void OnGsrInput(GsrIterator* it);
  vud::VudErr HandleStartSampling();
  vud::VudErr HandleStopSampling();
  void ConfigureDutyCycling();
  void EnableDutyCycling();
  void DisableDutyCycling();
  void DoTopLevelDutyCycling();
  void DoDataDutyCycling();
  static void OnDutyTimer(void* ctx);
  static void OnDataTimer(void* ctx);
  void CancelTimer(refcount::reffed_ptr<vud::VudTimer>& timer);

  CEdaConverter converter_;
  afe::ti::gsr::Client gsr_client_;
  bool enable_duty_cycling_ = false;
  uint64_t period_ns_ = 0;
  refcount::reffed_ptr<vud::VudTimer> duty_timer_;
  refcount::reffed_ptr<vud::VudTimer> data_timer_;
  CEdaSample last_good_{};
  bool has_last_good_ = false;

  pw::metric::Group metrics_{"ceda"};
  pw::metric::TypedMetric<uint32_t> skipped_before_config_{"skipped_before_config", 0u, metrics_};
};

}  // namespace vek::sensors::eda
