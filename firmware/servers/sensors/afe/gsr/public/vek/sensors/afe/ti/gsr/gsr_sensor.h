#pragma once

// The front end's electrodermal activity: the EDA sensor ("Galvanic Skin
// Response", framework type 59) asks the phase manager for its EDA phase,
// groups the EDA words of the FIFO into samples of eight readings (one a
// FIFO period: of a period the front end runs as several shorter frames it
// keeps the first frame's word) and publishes them, and broadcasts its configuration to EDA clients
// at every resume. The chip part programs the EDA amplifier, its input matrices and the electrode
// bias.
//
// Everything runs on the front end's worker, except the publisher, which
// runs where the device's end-of-batch flush runs. The sample path
// allocates nothing: readings go straight into the records of the EDA
// sample cache (capacity 5).

#include <array>
#include <cstdint>

#include "vek/sensors/afe/ti/config_types.h"
#include "vek/sensors/afe/ti/fifo.h"
#include "vek/sensors/afe/ti/sample_cache.h"
#include "vek/sensors/afe/ti/sensor.h"

namespace vek::sensors::afe::ti {
namespace gsr {

// The record of the EDA sample cache and of the EDA clients.
using Sample = cache::GsrSample;

// Bias resistance in ohms by its 4-bit register code.
inline constexpr std::array<uint32_t, 16> kRBiasesOhm = {
    100000000, 50000000, 75000000, 25000000, 87500000, 37500000, 62500000, 12500000,
    93750000,  43750000, 68750000, 18750000, 81250000, 31250000, 56250000, 6250000};

class Sensor : public ti::Sensor {
 public:
  static constexpr vud::VudSensorType kFrameworkType = 59;
  static constexpr char kName[] = "Galvanic Skin Response";
  static constexpr int64_t kLatencyLimitNs = 200000000;
  static constexpr uint8_t kValuesPerSample = Sample::kValues;

  Sensor();

  vud::VudErr Init(vud::VudRegistryNode* node) override;
  uint32_t GetDataVectorSize() override { return kValuesPerSample; }
  uint32_t GetMaxDataVectorSize() override { return kValuesPerSample; }
  vud::VudErr OnResumeAfe() override;
  vud::VudErr LoadConfig() override { return InitConfig(); }
  void OnFifoSample(const FifoSample& sample) override;

  // Reads the keys of "gsr" in order; the first failure is logged with its
  // key and returned (keys read before it keep their new values).
  virtual vud::VudErr InitConfig();

  vud::VudErr DispatchConfigEvent();
  vud::VudErr PublishSample(Sample& sample);
  // For tests without a device: the EDA sample cache to use.
  void SetSampleCache(cache::SampleCache<Sample>* samples);

  const Config& config() const { return config_; }
  Config& mutable_config() { return config_; }
  uint8_t next_position() const { return next_position_; }
  // The EDA phase given to the phase manager at the last resume.
  const PhaseConfig& phase_config() const { return phase_; }

 protected:
  vud::VudErr HandleFifoSample(const FifoSample& sample);

  Config config_;

 private:
  uint8_t next_position_ = 0;
  cache::SampleCache<Sample>* samples_ = nullptr;
  Sample* record_ = nullptr;
  PhaseConfig phase_{};
};

}  // namespace gsr

namespace gen2::afe4510::gsr {

class SensorImpl : public ti::gsr::Sensor {
 public:
  vud::VudErr OnResumeAfe() override;
  // Sets the receive lead impedance bit (21) of the mode register.
  vud::VudErr EnableEcgRxLeadImpedance();
  // The bias switches and the bias resistance with its switch rate.
  vud::VudErr ConfigureElectrodeBias();
};

}  // namespace gen2::afe4510::gsr

}  // namespace vek::sensors::afe::ti
