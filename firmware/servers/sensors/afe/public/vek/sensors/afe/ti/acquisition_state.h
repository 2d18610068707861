#pragma once

// Acquisition states: "ppg" (optical, with EDA) and "mixed" (optical with
// ECG, EMG or EI). A state fuses its sensors' sampling configurations into
// one sampling and batch period, runs the chip from one of five clock
// modes, and in the mixed state shares the chip's time slots between
// optical and electrical measurements.

#include <array>
#include <cstdint>
#include <string_view>

#include "vek/sensors/afe/ti/afe_types.h"
#include "vek/sensors/afe/ti/operation_manager.h"
#include "vek/sensors/afe/ti/phase_manager.h"
#include "vek/sensors/io.h"
#include "vud/vud_err.h"

namespace vek::sensors::afe::ti {

inline constexpr size_t kTimeSlotCount = 16;
inline constexpr uint64_t kTimeSlotNs = 250000;

char GetTimeSlotSymbol(AcquisitionTimeSlot slot);

// The time-slot layout of one sampling period.
class TimeSlotMuxer {
 public:
  TimeSlotMuxer(uint64_t sampling_period_ns, const std::array<uint8_t, kSensorTypeCount>& counts)
      : period_ns_(sampling_period_ns), counts_(counts) {}

  vud::VudErr Mux();
  const std::array<AcquisitionTimeSlot, kTimeSlotCount>& slots() const { return slots_; }
  uint8_t total() const { return total_; }
  uint8_t per_cycle() const { return per_cycle_; }
  uint8_t cycles() const { return cycles_; }

 private:
  uint64_t period_ns_;
  std::array<uint8_t, kSensorTypeCount> counts_;
  std::array<AcquisitionTimeSlot, kTimeSlotCount> slots_{};
  uint8_t total_ = 0;
  uint8_t per_cycle_ = 0;
  uint8_t cycles_ = 0;
};

namespace gen2::afe4510 {

enum class ClockModeId : uint8_t {
  kInternal = 0,
  kMix = 3,
  kSyncMix = 4,
  kPllInternal = 5,
  kPllExternal = 6,
};

class ClockMode {
 public:
  explicit ClockMode(Io& io) : io_(io) {}
  virtual ~ClockMode() = default;
  virtual uint32_t DoGetFrequency() const = 0;
  virtual uint32_t DoGetStepCount() const = 0;
  virtual vud::VudErr DoStart(AcquisitionMode mode) = 0;
  virtual vud::VudErr DoStop() = 0;
  virtual ClockModeId id() const = 0;

 protected:
  Io& io_;
};

class ClockModeInternalImpl final : public ClockMode {
 public:
  using ClockMode::ClockMode;
  uint32_t DoGetFrequency() const override { return 256000; }
  uint32_t DoGetStepCount() const override { return 1; }
  vud::VudErr DoStart(AcquisitionMode mode) override;
  vud::VudErr DoStop() override;
  ClockModeId id() const override { return ClockModeId::kInternal; }
};

class ClockModeMixImpl final : public ClockMode {
 public:
  using ClockMode::ClockMode;
  uint32_t DoGetFrequency() const override { return 32768; }
  uint32_t DoGetStepCount() const override { return 25; }
  vud::VudErr DoStart(AcquisitionMode mode) override { return Set(true, mode); }
  vud::VudErr DoStop() override { return Set(false, AcquisitionMode::kOptical); }
  ClockModeId id() const override { return ClockModeId::kMix; }

 private:
  vud::VudErr Set(bool enable, AcquisitionMode mode);
};

class ClockModeSyncMixImpl final : public ClockMode {
 public:
  using ClockMode::ClockMode;
  uint32_t DoGetFrequency() const override { return 256000; }
  uint32_t DoGetStepCount() const override { return 1; }
  vud::VudErr DoStart(AcquisitionMode) override { return Set(true); }
  vud::VudErr DoStop() override { return Set(false); }
  ClockModeId id() const override { return ClockModeId::kSyncMix; }

 private:
  vud::VudErr Set(bool enable);
};

class ClockModePllInternalImpl final : public ClockMode {
 public:
  using ClockMode::ClockMode;
  uint32_t DoGetFrequency() const override { return 256000; }
  uint32_t DoGetStepCount() const override { return 1; }
  vud::VudErr DoStart(AcquisitionMode) override { return Set(true); }
  vud::VudErr DoStop() override { return Set(false); }
  ClockModeId id() const override { return ClockModeId::kPllInternal; }

 private:
  vud::VudErr Set(bool enable);
};

class ClockModePllExternalImpl final : public ClockMode {
 public:
  using ClockMode::ClockMode;
  uint32_t DoGetFrequency() const override { return 256000; }
  uint32_t DoGetStepCount() const override { return 1; }
  vud::VudErr DoStart(AcquisitionMode) override { return Set(true); }
  vud::VudErr DoStop() override { return Set(false); }
  ClockModeId id() const override { return ClockModeId::kPllExternal; }

 private:
  vud::VudErr Set(bool enable);
};

class ClockModeRegistry {
 public:
  explicit ClockModeRegistry(Io& io)
      : internal_(io), mix_(io), sync_mix_(io), pll_internal_(io), pll_external_(io) {}
  // Null (logged) for an unknown id.
  ClockMode* GetClockMode(ClockModeId id);

 private:
  ClockModeInternalImpl internal_;
  ClockModeMixImpl mix_;
  ClockModeSyncMixImpl sync_mix_;
  ClockModePllInternalImpl pll_internal_;
  ClockModePllExternalImpl pll_external_;
};

}  // namespace gen2::afe4510

class AcquisitionStateBase {
 public:
  static constexpr uint64_t kDefaultMinPeriodNs = 666666;
  static constexpr uint64_t kDefaultMaxPeriodNs = 200000000;
  static constexpr uint64_t kPrfCounterMax = 0xFFFF;  // the frame counter register's 16 bits

  AcquisitionStateBase(AcquisitionMode mode, std::string_view name, SensorMask configured, Io& io,
                       PhaseManager& phases, SamplingConfigRegistry& registry,
                       uint64_t min_period_ns = kDefaultMinPeriodNs)
      : mode_(mode),
        name_(name),
        configured_(configured),
        io_(io),
        phases_(phases),
        registry_(registry),
        min_period_ns_(min_period_ns) {}
  virtual ~AcquisitionStateBase() = default;

  virtual vud::VudErr Start() = 0;
  virtual vud::VudErr Stop() = 0;
  virtual vud::VudErr StartSampling() { return vud::kErrNone; }
  virtual vud::VudErr StopSampling();
  virtual vud::VudErr Configure();
  virtual vud::VudErr UpdateActivePpgPhaseCount() { return vud::kErrNone; }
  virtual SensorType GetSensorTypeByFrameSample(uint32_t frame, uint32_t sample) const = 0;
  virtual void UpdateEffectiveSensorMask(SensorMask mask) { effective_ = mask & configured_; }
  virtual uint8_t GetFifoDataTypeTagBitSize() const { return 1; }
  // The chip frame the sampling period runs as: the period within the
  // state's bounds, split into `GetFramesPerPeriod` equal frames.
  virtual uint64_t GetEffectiveSamplingPeriod() const;
  virtual uint32_t GetPrfCounter() const;
  // How many equal frames a period runs as on the active clock: one, or,
  // for a period longer than the frame counter holds, the fewest frames
  // that each fit in it.
  uint32_t GetFramesPerPeriod(int64_t period_ns) const;
  // The same for the configured sampling period (1 while idle).
  uint32_t frames_per_period() const { return GetFramesPerPeriod(sampling_period_ns_); }
  virtual bool IsSensorInActiveConfig(SensorType type) const;

  void SetEffectiveSensorMask(SensorMask mask);
  SensorMask effective_sensors() const { return effective_; }
  SensorMask configured_sensors() const { return configured_; }
  // The configured sensors that are in the active configuration.
  SensorMask active_sensors() const;
  AcquisitionMode mode() const { return mode_; }
  std::string_view name() const { return name_; }
  int64_t sampling_period_ns() const { return sampling_period_ns_; }
  int64_t batch_period_ns() const { return batch_period_ns_; }
  const SamplingConfigRegistry& sampling_registry() const { return registry_; }
  SensorType GetEffectiveEcgSensorType() const;
  SensorType GetEffectiveBiaSensorType() const;
  bool RequiresActiveTimingEngine() const;
  PhaseManager& phase_manager() { return phases_; }

 protected:
  virtual uint32_t TickRate() const { return 256000; }
  // A period within the state's bounds.
  uint64_t ClampPeriod(int64_t period_ns) const;
  // The longest frame the 16-bit frame counter holds on the active clock.
  uint64_t GetLongestFrameNs() const;

  AcquisitionMode mode_;
  std::string_view name_;
  SensorMask configured_;
  SensorMask effective_ = 0;
  Io& io_;
  PhaseManager& phases_;
  SamplingConfigRegistry& registry_;
  int64_t sampling_period_ns_ = 0;
  int64_t batch_period_ns_ = 0;
  uint64_t min_period_ns_;
  uint64_t max_period_ns_ = kDefaultMaxPeriodNs;
};

namespace gen2::afe4510 {

class AcquisitionState : public AcquisitionStateBase {
 public:
  static constexpr uint16_t kModeRegister = 0x0A;

  AcquisitionState(AcquisitionMode mode, std::string_view name, SensorMask configured, Io& io,
                   PhaseManager& phases, SamplingConfigRegistry& registry,
                   ClockModeRegistry& clocks, uint64_t min_period_ns = kDefaultMinPeriodNs)
      : AcquisitionStateBase(mode, name, configured, io, phases, registry, min_period_ns),
        clocks_(clocks) {}

  static constexpr uint16_t kPhaseSawRegister = 0xC5;

  vud::VudErr Start() override;
  vud::VudErr Stop() override;
  const ClockMode* clock_mode() const { return clock_mode_; }
  // The frames between two runs of the optical phases: the PPG period over
  // the state's (a faster sensor beside PPG sets the frame), 1 to 64.
  uint8_t decimation() const { return decimation_; }

 protected:
  uint32_t TickRate() const override;
  void SelectClockMode(ClockModeId id) { clock_mode_ = clocks_.GetClockMode(id); }
  // Sets `decimation_` from the configured PPG and state periods.
  void UpdatePpgDecimation();

  ClockModeRegistry& clocks_;
  ClockMode* clock_mode_ = nullptr;
  uint8_t decimation_ = 1;
};

class PpgAcquisitionState final : public AcquisitionState {
 public:
  static constexpr SensorMask kConfigured = 0x11;
  static constexpr uint16_t kPrfRegister = 0xC1;
  static constexpr uint16_t kPhaseCountRegister = 0x88;

  PpgAcquisitionState(Io& io, PhaseManager& phases, SamplingConfigRegistry& registry,
                      ClockModeRegistry& clocks)
      : AcquisitionState(AcquisitionMode::kOptical, "ppg", kConfigured, io, phases, registry,
                         clocks) {}

  vud::VudErr Start() override;
  vud::VudErr Configure() override;
  vud::VudErr StartSampling() override;
  vud::VudErr UpdateActivePpgPhaseCount() override;
  SensorType GetSensorTypeByFrameSample(uint32_t frame, uint32_t sample) const override;
};

class MixedAcquisitionState final : public AcquisitionState {
 public:
  // PPG, ECG, EMG and EI, and the ECG lead detector beside the ECG: without
  // it in the set its pause and resume hooks never run, so its detector is
  // never armed and it reads the FIFO-only interrupts as contact losses.
  static constexpr SensorMask kConfigured = 0xCD;
  static constexpr uint64_t kMinPeriodNs = 500000;
  static constexpr uint16_t kPrfRegister = 0xC1;
  static constexpr uint16_t kSlotsLowRegister = 0xC2;
  static constexpr uint16_t kSlotsHighRegister = 0xC3;
  static constexpr uint16_t kSlotCountsRegister = 0xC4;
  static constexpr uint16_t kPostDividerRegister = 0xC0;

  MixedAcquisitionState(Io& io, PhaseManager& phases, SamplingConfigRegistry& registry,
                        ClockModeRegistry& clocks, ops::OperationManager& operations)
      : AcquisitionState(AcquisitionMode::kMixed, "mixed", kConfigured, io, phases, registry,
                         clocks, kMinPeriodNs),
        operations_(operations) {}

  vud::VudErr Start() override;
  vud::VudErr Stop() override;
  vud::VudErr Configure() override;
  vud::VudErr StartSampling() override;
  SensorType GetSensorTypeByFrameSample(uint32_t, uint32_t) const override {
    return SensorType::kEcg;
  }
  uint8_t GetFifoDataTypeTagBitSize() const override { return 2; }
  bool IsSensorInActiveConfig(SensorType type) const override;

  const std::array<uint8_t, kSensorTypeCount>& time_slots() const { return time_slots_; }

 private:
  vud::VudErr WriteTimeSlots(const TimeSlotConfig& config);

  std::array<uint8_t, kSensorTypeCount> time_slots_{};
  ops::OperationManager& operations_;
  std::optional<TimeSlotConfig> op_time_slots_;
  std::array<AcquisitionTimeSlot, kTimeSlotCount> muxed_{};
};

}  // namespace gen2::afe4510
}  // namespace vek::sensors::afe::ti
