#pragma once

// Phases: the measurement steps of the front end's sampling frame (an LED
// pulse with its amplifiers, or an EDA step). The phase manager programs
// the active phases of the PPG configuration into page 1 (eight registers
// per phase), allocates the four noise-reduction filter sets and applies
// later LED current and amplifier changes phase by phase.

#include <array>
#include <bitset>
#include <cstdint>

#include "pw_containers/inline_queue.h"
#include "pw_span/span.h"
#include "vek/sensors/afe/ti/afe_types.h"
#include "vek/sensors/afe/ti/ppg_types.h"
#include "vek/sensors/io.h"
#include "vud/vud_err.h"
#include "vud/vud_registry.h"

namespace vek::sensors::afe::ti {

inline constexpr size_t kMaxPhases = 24;
inline constexpr size_t kFilterSets = 4;

struct TiaPhaseConfig {
  static constexpr std::array<uint32_t, 14> kTiaGainOhms = {3700,   5000,   10000,  25000,  33300,
                                                            50000,  71500,  100000, 142000, 166000,
                                                            200000, 250000, 500000, 1000000};
  static constexpr std::array<float, 8> kTiaCfPfs = {2.5f,  5.0f,  7.5f,  10.0f,
                                                     17.5f, 20.0f, 22.5f, 25.0f};
  uint32_t rf_ohms = 10000;
  float cf_pf = 10.0f;
  int32_t offset = 0;
  uint8_t pd_mask = 0;
  uint8_t digital_aacm_loop_index = 0;
  // The frame position of this amplifier's output at each phase step (-1:
  // no output), laid out by the PPG sensor.
  std::array<int16_t, 4> fifo_sample_ids = {-1, -1, -1, -1};
};

struct PhaseConfig {
  static constexpr uint16_t kTagLed = 1u << 0;
  static constexpr uint16_t kTagGsr = 1u << 4;

  bool led_current_changed = false;
  bool tia_changed = false;
  bool tia_update_forced = false;
  uint8_t led_id = 0;
  uint8_t tia_count = 1;
  std::array<TiaPhaseConfig, 4> tia{};
  uint8_t phase_filter = 0;
  uint8_t adc_averages = 1;
  float led_current_ma = 0.0f;
  float pulse_width_us = 62.5f;
  uint8_t fifo_data_control = 0;
  uint16_t tags = 0;
  uint8_t steps = 0b0010;
  int32_t target = 0;
  int32_t clc_low_threshold = 0;
  int32_t clc_high_threshold = 0;
  int32_t clc_raw_saturation_threshold = 0;
  float alpha = 0.0f;
  float step_size_min = 0.0f;
  float step_size_max = 0.0f;
  uint8_t mode = 0;

  bool IsGsr() const { return (tags & kTagGsr) != 0; }
  bool IsLed() const { return (tags & kTagLed) != 0; }
};

// One LED of the board: the two driver channels it is wired to (the TX pin
// and, on the AFE4510, the TX P pin), its largest current and the phase
// switch flag of phase register 8. The PPG sensor adds the LED's type, its
// enable flag, the current its supply allows and the photodiode gains of the
// optics calibration.
struct LedConfig {
  uint8_t first_channel = 1;
  uint8_t second_channel = 1;
  uint16_t max_current_ma = 100;
  bool flag = false;
  uint8_t led_type = 0;
  uint16_t effective_max_current_ma = 100;
  bool enabled = true;
  std::array<float, 5> pd_gains = {1.0f, 1.0f, 1.0f, 1.0f, 1.0f};

  uint8_t tx_pin() const { return first_channel; }
  uint8_t tx_p_pin() const { return second_channel; }
  bool phase_switch() const { return flag; }
};

// The PPG configuration as far as the device layer needs it (the PPG
// sensor owns the whole of it).
struct PpgConfig {
  static constexpr std::array<uint32_t, 32> kFilterBwHzs = {
      10000, 12500, 15000, 17500, 0,     2500,  5000,  7500,  30000, 32500, 35000,
      37500, 20000, 22500, 25000, 27500, 50000, 52500, 55000, 57500, 40000, 42500,
      45000, 47500, 70000, 72500, 75000, 77500, 60000, 62500, 65000, 67500};

  std::array<PhaseConfig, kMaxPhases> phases{};
  uint32_t phase_count = 0;
  uint32_t active_phase_mask = 0;
  bool built = false;
  std::array<LedConfig, 16> leds{};
  float led_full_scale_ma = 100.0f;
  float dual_driver_threshold_ma = 1000.0f;
  float offset_full_scale = 1.0f;
  std::array<int8_t, 5> pd_map = {1, 2, 3, 4, 5};
  uint8_t decimation = 1;
  // What the PPG sensor, its operation loader and the closed loop add.
  uint8_t led_count = 0;
  OperationConfig op;
  PpgSettings settings;
  uint16_t fifo_samples_per_frame = 0;
};

class PhaseManager {
 public:
  explicit PhaseManager(Io& io) : io_(io) {}
  virtual ~PhaseManager() = default;

  virtual vud::VudErr Init() = 0;
  virtual vud::VudErr Start(SensorMask sensors) = 0;
  virtual vud::VudErr Update(pw::InlineQueue<uint8_t, kMaxPhases>& changed) = 0;
  virtual vud::VudErr Stop() = 0;
  virtual bool IsGsrPhase(uint32_t frame_position) const = 0;

  void SetPpgConfig(PpgConfig* config) { ppg_config_ = config; }
  // The built-in EDA phase, used when the PPG configuration has none (a copy
  // is kept).
  void SetGsrPhaseConfig(const PhaseConfig& phase) { gsr_phase_ = phase; }
  PpgConfig& ppg_config() const;
  bool has_ppg_config() const { return ppg_config_ != nullptr; }
  const PhaseConfig& GetPhaseConfig(size_t index) const;
  uint32_t GetActivePhaseCount() const;
  uint32_t active_phases() const { return active_phases_; }
  bool running() const { return active_phases_ > 0; }

  uint16_t GetEffectivePhaseLedCurrentMilliamps(const PhaseConfig& phase) const;
  uint8_t GetLedDriverCurrent(float ma) const;
  uint16_t GetLedDriverCurrents(const PhaseConfig& phase) const;
  static uint8_t GetPulseWidthTickCount(float us);

 protected:
  Io& io_;
  PpgConfig* ppg_config_ = nullptr;
  size_t current_phase_ = 0;
  // The phase of each chip slot, and its index in the PPG configuration
  // (kMaxPhases: the built-in EDA phase).
  std::array<const PhaseConfig*, kMaxPhases> phases_{};
  std::array<uint8_t, kMaxPhases> phase_ids_{};
  uint32_t active_phases_ = 0;
  PhaseConfig gsr_phase_{};
  std::array<uint8_t, kFilterSets> filters_{};
};

namespace gen2 {

class PhaseManagerImpl : public PhaseManager {
 public:
  static constexpr uint16_t kPhaseBase = 0x20;
  static constexpr uint16_t kFilterBase = 0x78;

  explicit PhaseManagerImpl(Io& io);

  vud::VudErr Init() override;
  vud::VudErr Start(SensorMask sensors) override;
  vud::VudErr Update(pw::InlineQueue<uint8_t, kMaxPhases>& changed) override;
  vud::VudErr Stop() override;
  bool IsGsrPhase(uint32_t) const override { return true; }

  const std::array<uint8_t, kFilterSets>& filters() const { return filters_; }

  // The registers of one phase, as they would be written.
  vud::VudErr BuildPhaseRegisters(const PhaseConfig& phase, size_t index,
                                  std::array<uint32_t, 8>& regs) const;

 private:
  vud::VudErr ProgramFilter(uint8_t set, uint8_t ticks);
  vud::VudErr InitPhase(size_t index);
  vud::VudErr WriteTiaRegisters(const PhaseConfig& phase, const std::array<uint32_t, 8>& regs,
                                size_t index);
  int FindFilterSet(uint8_t ticks) const;
};

}  // namespace gen2

// Loads one phase from its registry node (all keys optional).
vud::VudErr LoadPhaseConfigFromRegistry(vud::VudRegistryNode* node, PhaseConfig& phase);

}  // namespace vek::sensors::afe::ti
