#pragma once

// "PMIC State Monitor" (type 79): once a minute at most, reads 34 status
// registers of the power-management IC and publishes bits 1-0 of each,
// with a read-failure flag and the register's index, packed three to a
// word into 12 words (bit patterns in the sample's float slots). Runs on
// its worker.

#include <array>
#include <cstdint>

#include "pw_function/function.h"
#include "vek/hardware/pmic/pmx7300.h"
#include "vek/sensors/sensor_base.h"

namespace vek::sensors::pmic_monitor::pmx7300 {

inline constexpr char kRegistryPath[] = "/dev/pmx7300/0";
inline constexpr size_t kNumStateVars = 12;
inline constexpr size_t kNumRegisters = 34;
inline constexpr int64_t kMinDelayNs = 60'000'000'000;

// The registers, in their word order.
extern const std::array<uint16_t, kNumRegisters> kRegisters;

using StateWords = std::array<uint32_t, kNumStateVars>;

// The twelve words from a register reader (an empty result is a failed read).
StateWords PackPmicState(const pw::Function<pw::Result<uint8_t>(uint16_t)>& read);

class Pmx7300Sensor : public SensorBase {
 public:
  explicit Pmx7300Sensor(hardware::pmic::Pmx7300& pmic);

  vud::VudErr Init(vud::VudRegistryNode* node) override;
  vud::VudErr StartSampling() override;
  vud::VudErr StopSampling() override;
  void ProcessSamples(uint64_t timestamp_ns) override;
  bool IsAvailable() const override { return true; }
  uint32_t GetDataVectorSize() override { return kNumStateVars; }

  // Told of every published sample (tests and tools).
  void SetPublishObserver(pw::Function<void(const StateWords&)> observer) {
    observer_ = std::move(observer);
  }

 private:
  hardware::pmic::Pmx7300& pmic_;
  pw::Function<void(const StateWords&)> observer_;
};

}  // namespace vek::sensors::pmic_monitor::pmx7300
