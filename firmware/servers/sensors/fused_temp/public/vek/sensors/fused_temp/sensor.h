#pragma once

// The three fused temperature sensors over the shared algorithm: "Fused
// ambient temperature" (75), "Fused skin temperature" (76) and "Heat flow
// metric" (77), on-change sensors of one value. Each registers a result
// callback with the algorithm while it samples and publishes its value with
// the result's accuracy and timestamp. The skin sensor carries the
// algorithm's coefficients: the built-in defaults, then its registry node
// ("/algo/fused_temp/skin"), then the factory node below "/fac_cal", key by
// key, and again whenever its node changes.

#include <cstdint>

#include "vek/sensors/fused_temp/algorithm.h"
#include "vek/sensors/fused_temp/client.h"
#include "vek/sensors/sensor_base.h"
#include "vud/vud_registry.h"

namespace vek::sensors::fused_temp {

class FusedTemperatureSensorBase : public OnChangeSensorBase {
 public:
  FusedTemperatureSensorBase(const char* name, vud::VudSensorType type, AlgorithmType algo_type,
                             FusedTemperatureAlgorithm& algorithm);

  vud::VudErr Init(vud::VudRegistryNode* node) override;
  uint32_t GetDataVectorSize() override { return 1; }
  vud::VudErr StartSampling() override;
  vud::VudErr StopSampling() override;
  bool IsAvailable() const override { return true; }

  virtual void OnAlgoResult(const Result& result) = 0;
  virtual bool HasConfig() const { return false; }
  virtual vud::VudErr LoadConfigFromNode(vud::VudRegistryNode& node, bool is_factory) {
    (void)node;
    (void)is_factory;
    return vud::kErrNone;
  }
  virtual vud::VudErr SendConfigToAlgo() { return vud::kErrNone; }

  vud::VudErr LoadConfig();
  vud::VudErr LoadFactoryConfig();

 protected:
  void OnConfigurationChange(const char* path) override;
  // Publishes one value; `what` names the sensor in the failure's log line.
  void Publish(float value, uint8_t accuracy, uint64_t timestamp, const char* what);
  FusedTemperatureAlgorithm& algorithm() { return algorithm_; }

 private:
  AlgorithmType algo_type_;
  FusedTemperatureAlgorithm& algorithm_;
};

class FusedAmbientTemperatureSensor final : public FusedTemperatureSensorBase {
 public:
  explicit FusedAmbientTemperatureSensor(
      FusedTemperatureAlgorithm& algorithm = FusedTemperatureAlgorithm::Instance())
      : FusedTemperatureSensorBase(kFusedAmbientTemperatureName, 75, kAmbient, algorithm) {}
  void OnAlgoResult(const Result& result) override;
};

class FusedSkinTemperatureSensor final : public FusedTemperatureSensorBase {
 public:
  static constexpr char kRegistryPath[] = "/algo/fused_temp/skin";

  explicit FusedSkinTemperatureSensor(
      FusedTemperatureAlgorithm& algorithm = FusedTemperatureAlgorithm::Instance())
      : FusedTemperatureSensorBase(kFusedSkinTemperatureName, 76, kSkin, algorithm) {}
  void OnAlgoResult(const Result& result) override;
  bool HasConfig() const override { return true; }
  vud::VudErr LoadConfigFromNode(vud::VudRegistryNode& node, bool is_factory) override;
  vud::VudErr SendConfigToAlgo() override;

  const FusedSkinTemperatureConfig& skin_config() const { return skin_; }
  const AmbientTemperatureConfig& ambient_config() const { return ambient_; }
  const AmbientCompensationConfig& compensation_config() const { return compensation_; }

 private:
  FusedSkinTemperatureConfig skin_;
  AmbientTemperatureConfig ambient_;
  AmbientCompensationConfig compensation_;
};

class HeatFlowMetricSensor final : public FusedTemperatureSensorBase {
 public:
  explicit HeatFlowMetricSensor(
      FusedTemperatureAlgorithm& algorithm = FusedTemperatureAlgorithm::Instance())
      : FusedTemperatureSensorBase(kHeatFlowMetricName, 77, kHeatFlowMetric, algorithm) {}
  void OnAlgoResult(const Result& result) override;
};

}  // namespace vek::sensors::fused_temp
