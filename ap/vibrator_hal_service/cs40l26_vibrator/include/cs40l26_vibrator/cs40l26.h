#pragma once

// The CS40L26 chip driver: the chip interface of the vibrator core on the
// chip's kernel driver. Effects are encoded through the wavetable, uploaded
// to the force-feedback device and played; the chip's "default/vibe_state"
// attribute, watched on a monitor thread, tells when the one active effect
// starts and ends, and at its end the effect is erased and its completion
// handler run. From haptics driver 16.4 a second monitor logs the chip's
// "default/error_log".
//
// Locks: the core's vibrator lock (around every operation), then the
// driver's own lock (each operation whole; the monitor thread for one
// transition). Completion handlers run under the driver's lock and take only
// the core's state lock.

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "cs40l26_vibrator/config.h"
#include "cs40l26_vibrator/wavetable.h"
#include "pw_chrono_stl/time_source.h"
#include "sys_utils/inputff.h"
#include "sys_utils/sysfs.h"
#include "sys_utils/tinyalsa.h"
#include "vibhal/error.h"
#include "zandrel_vibrator/zandrel_vibrator.h"

namespace cs40l26_vibrator {

inline constexpr char kEventDeviceName[] = "cs40l26_input";

enum class VibeState : uint8_t { Idle = 0, Playing = 1, Asp = 2 };
std::string ToString(VibeState state);
// One character "0", "1" or "2" after trimming white space.
std::optional<VibeState> ParseVibeState(const std::string& text);

enum class ActiveEffectState : uint8_t {
  Prepared = 0,
  Triggered = 1,
  Playing = 2,
  Completed = 3,
  Cancelled = 4,
};
std::string ToString(ActiveEffectState state);

struct ActiveEffect {
  uint16_t id = 0;
  ActiveEffectState state = ActiveEffectState::Prepared;
  zandrel_vibrator::CompletionHandler on_complete;
};

struct CS40L26Synced {
  sys_utils::InputFFHandle ff_handle;
  sys_utils::AlsaController alsa;
  std::optional<ActiveEffect> active_effect;
  std::deque<uint16_t> pending_erase;
  VibeState vibe_state = VibeState::Idle;
};

struct CS40L26State {
  explicit CS40L26State(CS40L26Synced initial) : synced(std::move(initial)) {}
  std::mutex lock;
  CS40L26Synced synced;
  pw::chrono::stl::ConditionVariable vibe_state_cv;
};

class CS40L26 final : public zandrel_vibrator::ChipVibrator {
 public:
  static vibhal::Result<std::pair<CS40L26, zandrel_vibrator::ChipProperties>> create(
      const std::string& event_device_name);

  CS40L26(CS40L26&&) noexcept = default;
  CS40L26& operator=(CS40L26&&) noexcept = default;
  ~CS40L26() override = default;

  vibhal::Result<int32_t> prepare(const zandrel_vibrator::ZandrelVibratorEffect& effect,
                                  zandrel_vibrator::CompletionHandler on_complete) override;
  vibhal::Status trigger() override;
  vibhal::Status cancel() override;
  vibhal::Status set_external_control(bool enabled) override;
  vibhal::Status live_amplitude_update(float amplitude) override;

  // The listeners, as the monitor threads call them.
  static void vibe_state_handler(CS40L26State& state, const std::string& val);
  static void dep_log_handler(const std::string& error_content);
  static void sysfs_monitor_error_handler(const vibhal::Error& e);
  // With the driver's lock held: true when an active effect existed.
  static bool cleanup_effect(CS40L26Synced& synced);

 private:
  CS40L26(std::shared_ptr<CS40L26State> state, std::shared_ptr<const wavetable::Wavetable> shared)
      : state_(std::move(state)), shared_(std::move(shared)) {}

  std::shared_ptr<CS40L26State> state_;
  std::shared_ptr<const wavetable::Wavetable> shared_;
  std::optional<sys_utils::SysfsMonitorHandle> vibe_state_monitor_;
  std::optional<sys_utils::SysfsMonitorHandle> dep_monitor_;
};

// round(5 + 90 * scale), half away from zero, saturating; NaN gives 0.
int32_t GainOf(float scale);

}  // namespace cs40l26_vibrator
