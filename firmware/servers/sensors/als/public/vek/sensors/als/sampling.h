/*
 * Board constants sit apart from one mutable SamplingConfig, which the controller, the registry
 * loader and the chip driver reach by reference or pointer, so a change made through one is seen
 * by the others. For display updates, a brightness table lookup yields an integration time and a
 * filtering state, and the controller has next_ to hold such a pair apart from the running
 * configuration. The watchdog depends on none of this directly: its period and its reaction to a
 * bite are function objects, and its timer is attached separately through SetTimer.
 */
#pragma once

// The ambient-light sensor's sampling control: the board's fixed data, the
// display-dependent tables, the sampling configuration, the controller
// that turns display updates into integration time, filtering and the
// vsync or timer strategy, and the watchdog that restarts the chip when
// samples stop coming. Everything runs on the sensor's worker.

#include <array>
#include <cstdint>
#include <optional>

#include "pw_function/function.h"
#include "pw_metric/metric.h"
#include "pw_span/span.h"
#include "vud/vud_err.h"

namespace vek::sensors::als {

inline constexpr size_t kMaxBrightnessTableLength = 5;
inline constexpr uint64_t kMinSamplingPeriodNs = 5'555'555;
inline constexpr uint8_t kWatchdogBiteLimit = 5;
// 20 s in nanoseconds is beyond the 32-bit range of about 4.29 s, so this value and the timer
// periods need uint64_t.
inline constexpr uint64_t kWatchdogCooldownNs = 20'000'000'000;

// The sensor's counters ("als", with the FIFO's "fifo" sub-group).
struct AlsMetrics {
  // Both groups are constructed before this body runs, so adding fifo is valid although it is
  // declared after group.
  AlsMetrics() { group.Add(fifo); }
  pw::metric::Group group{"als"};
  PW_METRIC(group, enable_fails, "enable_fails", 0u);
  PW_METRIC(group, adata_read_errors, "adata_read_errors", 0u);
  PW_METRIC(group, invalid_gain_count, "invalid_gain_count", 0u);
  PW_METRIC(group, interrupt_enqueue_errors, "interrupt_enqueue_errors", 0u);
  PW_METRIC(group, i2c_rd_errors, "i2c_rd_errors", 0u);
  PW_METRIC(group, i2c_wr_errors, "i2c_wr_errors", 0u);
  PW_METRIC(group, i2c_rd_err_total, "i2c_rd_err_total", 0u);
  PW_METRIC(group, i2c_wr_err_total, "i2c_wr_err_total", 0u);
  PW_METRIC(group, watchdog_bites, "watchdog_bites", 0u);
  PW_METRIC(group, excessive_sample_skips, "excessive_sample_skips", 0u);
  pw::metric::Group fifo{"fifo"};
  PW_METRIC(fifo, overflow, "overflow", 0u);
  PW_METRIC(fifo, level_too_low, "level_too_low", 0u);
  PW_METRIC(fifo, level_too_high, "level_too_high", 0u);
};
AlsMetrics& GetAlsMetricGroup();

struct VsyncConfig {
  // Rates of display status 1, 2 and 3 (Hz).
  std::array<uint16_t, 3> rate_hz{180, 180, 60};
  // Maps status 1 to 3 onto index 0 to 2. With the defaults status 3 gives 60, while status 0 or 4
  // gives 0, so a caller that divides by the rate must check for zero first.
  uint16_t GetVsyncRate(uint8_t status) const {
    return status >= 1 && status <= 3 ? rate_hz[status - 1] : 0;
  }
};

// The board's constant data.
struct FixedConfig {
  // Slow and lux mean windows: normal display, then always-on display.
  uint8_t slow_window_normal = 12;
  uint8_t lux_window_normal = 6;
  uint8_t slow_window_aod = 9;
  uint8_t lux_window_aod = 6;
  VsyncConfig vsync;
  bool watchdog_enabled = true;
  uint8_t skip_count = 2;
  uint32_t hbm_extra_delay_ns = 5'555'556;
  bool factory_filter_bypass = false;
  // The calibrated range is given in gain codes. With these defaults, codes 4 to 12 are nine
  // gains, and leaving out unit gain 9 makes eight rows. A board with a wider range must still fit
  // into kMaxGainRatioRows.
  uint8_t gain_ratio_cal_max_gain = 12;
  uint8_t gain_ratio_cal_unit_gain = 9;
  uint8_t gain_ratio_cal_min_gain = 4;
};

struct BrightnessRangeConfig {
  int32_t brightness = 0;
  uint8_t filtering_state = 0;
  uint32_t itime_ns = 0;
};
// Adds a lux threshold to the common fields, so the table lookup can read the same members from
// either entry type.
struct NormalBrightnessRangeConfig : BrightnessRangeConfig {
  int32_t threshold_lux = 0;
};

// The spans own nothing: the arrays behind them must outlive every configuration built from them.
struct BrightnessConfigTables {
  pw::span<NormalBrightnessRangeConfig> normal;
  pw::span<BrightnessRangeConfig> aod;
  pw::span<BrightnessRangeConfig> hbm;
};

// Calibrated gains from the minimum to the maximum, without the unit gain.
inline constexpr size_t kMaxGainRatioRows = 12;

// Has no default constructor, so a configuration cannot exist without its tables being named, even
// if they are empty. Copying it copies the spans but not their entries: a write to a table entry
// through the copy also changes the original's table.
struct SamplingConfig {
  explicit SamplingConfig(const BrightnessConfigTables& t)
      : normal_brightness_config_table(t.normal),
        aod_brightness_config_table(t.aod),
        hbm_brightness_config_table(t.hbm) {}

  uint64_t sampling_period_ns = 0;
  uint32_t itime_ns = 0;
  uint32_t astep_ns = 0;
  uint32_t effective_itime_ns = 0;
  uint32_t itime_off_ns = 0;
  uint8_t default_gain = 9;
  uint32_t delay_ns = 0;
  uint32_t aod_delay_ns = 0;
  uint32_t hbm_delay_ns = 0;
  bool hbm_delay_from_registry = false;
  uint32_t delay_offset_ns = 0;
  uint32_t effective_delay_ns = 0;
  float lux_scale = 1.0f;
  float darkening_threshold = 0.1f;
  float brightening_threshold = 0.1f;
  float change_threshold_lux = 0.0f;
  // Starts at a status with a valid rate, so GetVsyncRate gives a nonzero result with the default
  // board data even before the first display update.
  uint8_t display_status = 1;
  uint16_t display_brightness = 50;
  bool enable_vsync = false;
  bool enable_streaming = true;
  bool enable_autogain = true;
  bool enable_factory_mode = false;
  bool timer_sampling = false;
  bool enable_aod_antialias = false;
  bool rising_trigger = true;
  bool shutdown_mode = false;
  std::array<std::array<float, 4>, kMaxGainRatioRows> gain_ratios{};
  float c_coeff = 1.0f;
  float r_coeff = 0.0f;
  float g_coeff = 0.0f;
  float b_coeff = 0.0f;
  bool fifo_enabled = false;
  uint8_t skip_budget = 0;
  uint8_t consecutive_skips = 0;
  uint8_t filtering_state = 0;
  uint8_t min_filt_size = 6;
  uint8_t avg_filt_size = 10;
  // Empty means that no period is stored, which differs from a stored zero; check it before
  // reading the value.
  std::optional<uint64_t> watchdog_period_ns;
  pw::span<NormalBrightnessRangeConfig> normal_brightness_config_table;
  pw::span<BrightnessRangeConfig> aod_brightness_config_table;
  pw::span<BrightnessRangeConfig> hbm_brightness_config_table;
};

// The two values are compared and carried as a pair, so a change of either one counts as a change.
// Both are integers, so exact comparison needs no tolerance.
struct DisplayDependentParameters {
  uint32_t itime_ns = 0;
  uint8_t filtering_state = 0;
  bool operator==(const DisplayDependentParameters& o) const {
    return itime_ns == o.itime_ns && filtering_state == o.filtering_state;
  }
  bool operator!=(const DisplayDependentParameters& o) const { return !(*this == o); }
};

struct DisplayUpdateProcessResult {
  bool parameters_changed = false;
  bool status_changed = false;
};

// The first entry whose bound is at least `brightness`; above every bound
// the last entry.
template <typename Entry>
void LoadParamsFromConfigTable(pw::span<Entry> table, uint16_t brightness,
                               DisplayDependentParameters& out) {
  // An empty table leaves out untouched, so the caller must have put usable values there
  // beforehand.
  if (table.empty()) return;
  // Starting from the last entry covers brightness above every bound without a separate case after
  // the loop.
  const Entry* e = &table[table.size() - 1];
  for (const Entry& t : table) {
    // The first match wins, so entries must be in ascending order of brightness. With bounds 10,
    // 50 and 100, brightness 50 picks the second entry, 51 the third, and 200 matches none and
    // keeps the third.
    if (t.brightness >= static_cast<int32_t>(brightness)) {
      e = &t;
      break;
    }
  }
  out.itime_ns = e->itime_ns;
  out.filtering_state = e->filtering_state;
}

// Keeps plain pointers to the configuration and the board data, so both must outlive it. Other
// holders of the same configuration see its changes without being told.
class SamplingController {
 public:
  SamplingController(SamplingConfig& config, const FixedConfig& fixed)
      : config_(&config), fixed_(&fixed) {}

  void SetSamplingPeriodNs(uint64_t period_ns);
  void UpdateSamplingStrategy();
  void ProcessDisplayUpdate(uint8_t status, uint16_t brightness,
                            DisplayUpdateProcessResult& result);
  void SetDisplayStatus(uint8_t status);
  void SetDisplayBrightness(uint16_t brightness);
  void UpdateNextDisplayDependentParameters();
  void ApplyDisplayDependentParameters();
  bool DidDisplayDependentParametersChange() const;
  bool ShouldSkipSample();
  void ResetSkipSamples();
  uint64_t GetFramePeriodNs() const;
  uint64_t GetWatchdogPeriodNs(uint32_t window);
  void SetEffectiveDelayNs(uint64_t ns);
  void SetEffectiveIntegrationTimeNs(uint32_t ns);
  // Drops the stored period. Call it after changing a value the period depends on, or the old
  // period may stay in use.
  void InvalidateWatchdogPeriod() { config_->watchdog_period_ns.reset(); }

  const SamplingConfig& config() const { return *config_; }

 private:
  SamplingConfig* config_;
  const FixedConfig* fixed_;
  DisplayDependentParameters next_;
  bool pending_ = false;
};

// One timer at a time on the sensor's worker (the watchdog's or the
// cooldown's).
class WatchdogTimer {
 public:
  virtual ~WatchdogTimer() = default;
  virtual vud::VudErr Arm(uint64_t period_ns, pw::Function<void()> expiry) = 0;
  virtual void Cancel() = 0;
};

class Watchdog {
 public:
  enum State : uint8_t { kDisabled = 0, kArmed = 1, kRunning = 2, kCoolingDown = 3 };
  using PeriodProvider = pw::Function<uint64_t()>;
  using BiteCallback = pw::Function<vud::VudErr()>;

  // A watchdog built with enabled false starts in kDisabled, otherwise in kArmed. The callbacks
  // are moved in because pw::Function cannot be copied.
  Watchdog(bool enabled, PeriodProvider period, BiteCallback bite)
      : state_(enabled ? kArmed : kDisabled), period_(std::move(period)), bite_(std::move(bite)) {}

  void SetTimer(WatchdogTimer* timer) { timer_ = timer; }
  vud::VudErr Start();
  void Stop(bool cancel_cooldown);
  void OnWatchdogTimer();
  vud::VudErr StartCooldownTimer();
  void OnCooldownTimer();

  State state() const { return state_; }
  uint8_t bite_count() const { return bites_; }

 private:
  State state_;
  PeriodProvider period_;
  BiteCallback bite_;
  // Not owned and null until SetTimer; the attached timer must outlive its use here.
  WatchdogTimer* timer_ = nullptr;
  uint8_t bites_ = 0;
};

}  // namespace vek::sensors::als
