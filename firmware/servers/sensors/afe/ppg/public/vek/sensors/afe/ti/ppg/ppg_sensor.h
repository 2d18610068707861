#pragma once

// The PPG sensor ("PPG Sensor", framework type 37, vendor "TI", node
// "ppg"): assembles the PPG words of each FIFO frame into one frame sample,
// hands it to the PPG controller (closed-loop LED control), and publishes
// it after DRE scaling, ambient cancellation and offsets: one float per FIFO
// sample id (at most 90), followed by the words' extra bits in the FIFO
// modes that carry them. It owns the PPG configuration shared with the
// controller, the operation loader and the phase manager, and programs the
// chip's PPG registers whenever the front end resumes.
//
// Class tree: PpgSensor (frame assembly, processing, FIFO layout, offsets,
// configuration, front-end notifications) -> gen2::Gen2PpgSensor (register
// programming, FIFO mode, ambient alerts, photodiode calibration) ->
// gen2::afe4510::PpgSensorImpl (the AACM calibration, golden data, the
// "tx_p_pin" key, wider phase predicates).
//
// Everything runs on the front end's worker; the sample path allocates
// nothing (frames come from the PPG sample cache, the published vector is a
// member array).

#include <array>
#include <atomic>
#include <cstdint>

#include "pw_function/function.h"
#include "pw_span/span.h"
#include "vek/sensors/afe/ti/clc/ppg_controller.h"
#include "vek/sensors/afe/ti/ops/operation_manager_impl.h"
#include "vek/sensors/afe/ti/ops/ppg_operation_loader.h"
#include "vek/sensors/afe/ti/ppg/aacm_calibration.h"
#include "vek/sensors/afe/ti/sample_cache.h"
#include "vek/sensors/afe/ti/sensor.h"
#include "vek/sensors/sensor_base.h"

namespace vek::sensors::afe::ti {

inline constexpr uint32_t kMaxPpgValues = cache::PpgInternalSample::kMaxValues;

class PpgSensor : public Sensor, public PpgSensorRequests, public AacmCalibrationEventListener {
 public:
  static constexpr vud::VudSensorType kFrameworkType = 37;
  static constexpr char kName[] = "PPG Sensor";
  static constexpr int64_t kLatencyLimitNs = 200000000;

  PpgSensor();

  // The device's operation manager (its execution context is loaded at
  // every restart) and the closed loop's factory; both outlive the sensor.
  void SetOperationManager(ops::OperationManagerImpl* manager) { operations_ = manager; }
  void SetAlgoFactory(clc::AlgorithmFactory* factory) { controller_.SetAlgoFactory(factory); }

  vud::VudErr Init(vud::VudRegistryNode* node) override;
  void Deinit() override;
  vud::VudErr ProcessReq(vud::VudServerReq* req) override;
  uint32_t GetDataVectorSize() override { return data_vector_size_; }
  uint32_t GetMaxDataVectorSize() override { return kMaxPpgValues; }
  vud::VudErr CreateContinuousSampleReporter(
      refcount::reffed_ptr<vud::VudSampleReporter>* out) override;
  vud::VudErr CreateSrcSampleReporter(refcount::reffed_ptr<vud::VudSampleReporter>* out) override;
  bool IsConfigLocked() const override;
  uint16_t GetMaxLedCurrentMilliamps() const override;
  vud::VudErr StartFifoBatch() override;
  vud::VudErr EndFifoBatch(uint64_t time_ns) override;
  vud::VudErr OnPauseAfe() override;
  vud::VudErr OnPreResetAfe() override;
  vud::VudErr OnResumeAfe() override;
  vud::VudErr OnLiveUpdateAfe() override;
  vud::VudErr LoadConfig() override;
  void OnFifoSample(const FifoSample& sample) override;

  void OnAacmCalibrationStart() override;
  void OnAacmCalibrationStageCompleted() override;
  void OnAacmCalibrationStop() override;

  // One FIFO word of the PPG type.
  virtual vud::VudErr HandleOnFifoSample(const FifoSample& sample);
  virtual bool ConfigureDeepSleep(bool disable) = 0;
  virtual gen2::aacm_calibration::ManagerImpl& GetAacmManager() = 0;
  virtual const gen2::aacm_calibration::ManagerImpl& GetAacmManager() const = 0;
  virtual vud::VudErr LoadConfig(vud::VudRegistryNode* node);
  virtual pw::span<const uint8_t> GetPhaseStepsInFifoOrder() const;
  virtual vud::VudErr ConfigureSensor() = 0;
  virtual bool HasPhaseStepFifoOutput(const PhaseConfig& phase, uint8_t step) const {
    (void)step;
    return phase.fifo_data_control != 0;
  }
  virtual bool IsAmbientCancellationRequiredByPhase(const PhaseConfig& phase) const {
    return phase.fifo_data_control == 1;
  }
  virtual int32_t GetPhaseTiaAmbientOffset(const TiaPhaseConfig& tia) const { return tia.offset; }

  vud::VudErr ConfigureFifoState();
  vud::VudErr ConfigurePhaseFifoSamples();
  vud::VudErr PublishSample(cache::PpgInternalSample& sample);
  vud::VudErr DispatchPpgConfigEvent();
  uint64_t GetFifoLatencyNs(uint64_t period_ns) const;

  PpgConfig& ppg_config() { return config_; }
  const PpgConfig& ppg_config() const { return config_; }
  PpgController& controller() { return controller_; }
  ops::PpgOperationLoader& loader() { return loader_; }
  uint64_t effective_period_ns() const { return effective_period_ns_; }
  bool ambient_cancellation_active() const { return ambient_active_; }
  const std::array<int32_t, kMaxPpgValues>& offsets() const { return offsets_; }
  uint32_t frame_index() const { return frame_index_.load(); }
  // For tests without a device: the frame cache to use.
  void SetSampleCache(cache::SampleCache<cache::PpgInternalSample>* samples);

 protected:
  enum class Processing : uint8_t { kProcess, kCalibration };
  // Requests 1012 and 1013 of the PPG clients.
  vud::VudErr SetLedChannels(
      uint32_t client_id,
      const flatbuffers::Vector<flatbuffers::Offset<vud::VudPpgLedChannel>>* channels) override;
  vud::VudErr SetGsrEnforce(uint32_t client_id, bool enforce) override;
  virtual vud::VudErr InitializeLedConfigFromRegistry(vud::VudRegistryNode* node, LedConfig& led);
  vud::VudErr InitializeLeds(vud::VudRegistryNode* node);
  vud::VudErr ProcessFrame(cache::PpgInternalSample& sample);
  void ApplySampleDreScaling(cache::PpgInternalSample& sample) const;
  void ApplyAmbientCancellation(cache::PpgInternalSample& sample);
  bool IsAmbientCancellationRequired() const;
  void UpdateSampleOffsets();
  uint8_t fifo_mode() const { return config_.settings.fifo_mode; }
  ops::OperationManagerImpl* operation_manager() const { return operations_; }
  Processing processing() const { return processing_; }

 private:
  PpgConfig config_;
  PpgController controller_;
  ops::PpgOperationLoader loader_;
  ops::OperationManagerImpl* operations_ = nullptr;
  cache::SampleCache<cache::PpgInternalSample>* samples_ = nullptr;
  Processing processing_ = Processing::kProcess;
  std::atomic<cache::PpgInternalSample*> current_{nullptr};
  std::atomic<uint32_t> frame_index_{0};
  uint32_t data_vector_size_ = 0;
  uint64_t effective_period_ns_ = 0;
  std::array<int32_t, kMaxPpgValues> offsets_{};
  bool offsets_active_ = false;
  bool ambient_active_ = false;
  std::array<float, kMaxPpgValues> published_{};
  uint32_t ambient_log_count_ = 0;
  // A GSR enforcement change while sampling reconfigures after the answer.
  bool reconfigure_after_answer_ = false;
};

namespace gen2 {

class Gen2PpgSensor : public PpgSensor {
 public:
  vud::VudErr Init(vud::VudRegistryNode* node) override;
  vud::VudErr OnPauseAfe() override;
  vud::VudErr OnPreResetAfe() override;
  bool ConfigureDeepSleep(bool disable) override;
  using PpgSensor::LoadConfig;
  vud::VudErr LoadConfig(vud::VudRegistryNode* node) override;
  vud::VudErr HandleOnFifoSample(const FifoSample& sample) override;
  pw::span<const uint8_t> GetPhaseStepsInFifoOrder() const override;
  vud::VudErr ConfigureSensor() override;
  int32_t GetPhaseTiaAmbientOffset(const TiaPhaseConfig& tia) const override;
  virtual pw::span<const float> GetRlpGoldenData(OpticsVendor vendor) = 0;

  const std::array<uint32_t, kMaxPpgValues>& ambient_alerts() const { return ambient_alerts_; }
  PpgCalibrationAdapter& calibration_adapter() { return adapter_; }
  vud::VudErr InitCalibration();

 private:
  vud::VudErr ConfigureAnalogAacm();
  vud::VudErr ConfigurePhaseTiming();

  PpgCalibrationAdapter adapter_;
  std::array<uint32_t, kMaxPpgValues> ambient_alerts_{};
};

namespace afe4510 {

class PpgSensorImpl : public Gen2PpgSensor {
 public:
  using GoldenData = pw::span<const float> (*)(OpticsVendor vendor);

  explicit PpgSensorImpl(GoldenData golden = nullptr);

  gen2::aacm_calibration::ManagerImpl& GetAacmManager() override { return aacm_; }
  const gen2::aacm_calibration::ManagerImpl& GetAacmManager() const override { return aacm_; }
  bool HasPhaseStepFifoOutput(const PhaseConfig& phase, uint8_t step) const override;
  bool IsAmbientCancellationRequiredByPhase(const PhaseConfig& phase) const override;
  pw::span<const float> GetRlpGoldenData(OpticsVendor vendor) override;

 protected:
  vud::VudErr InitializeLedConfigFromRegistry(vud::VudRegistryNode* node, LedConfig& led) override;

 private:
  GoldenData golden_;
  gen2::aacm_calibration::ManagerImpl aacm_;
};

}  // namespace afe4510
}  // namespace gen2
}  // namespace vek::sensors::afe::ti
