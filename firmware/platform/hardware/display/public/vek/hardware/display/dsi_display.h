#pragma once

// The panel-independent display driver over the DSI host: display and panel
// modes with the panel's power sequences, brightness in DBV units with
// ramps, the panel's low-brightness mode (LBM), high brightness mode (HBM),
// fake AOD (the panel held in normal mode while the display is idle, within
// a daily time budget), reference-counted host power, a frame latency
// monitor and the checkerboard hooks.
//
// Panel sequences are DSI command streams, records of:
//   0x40 lo hi        delay of hi * 256 + lo ms
//   0x05 cmd pad      DCS short write without parameter (1 byte sent)
//   0x15 cmd param    DCS short write with one parameter
//   0x39 n bytes...   DCS long write of n bytes
//
// Events to the owner: 0 after a display- or panel-mode change, 1 after
// every brightness change, 2 when fake AOD has to end.

#include <bitset>
#include <cstdint>
#include <optional>

#include "pw_bytes/span.h"
#include "pw_function/function.h"
#include "pw_status/status.h"
#include "vek/chrono/steady_clock.h"
#include "vek/chrono/steady_timer.h"
#include "vek/hardware/display/dsi_host.h"

namespace vek::hardware::display {

using ambiq::apollo5::DsiHost;

enum class DisplayMode : uint8_t {
  kNone = 0,
  kInit = 1,
  kOff = 2,
  kIdle = 3,
  kOn = 4,
  kHbm = 5,
};
const char* DisplayModeToString(DisplayMode mode);
// (from << 8) | to.
using DisplayModeTransition = uint16_t;
constexpr DisplayModeTransition Transition(DisplayMode from, DisplayMode to) {
  return static_cast<DisplayModeTransition>((static_cast<uint16_t>(from) << 8) |
                                            static_cast<uint16_t>(to));
}

enum class DsiHostPoweredUpReason : uint8_t {
  kFrameTransfer = 0,
  kDsiCommands = 1,
  kBrightnessChange = 2,
};

enum class DisplayEvent : uint8_t {
  kModeChanged = 0,
  kBrightnessChanged = 1,
  kFakeAodEnd = 2,
};

struct BrightnessConfig {
  struct Lbm {
    uint8_t command;
    pw::ConstByteSpan masks;  // its size is the highest brightness in LBM
    uint8_t alpha_command;
    pw::ConstByteSpan alpha_masks;
  };
  struct FakeAod {
    uint16_t idle_dbv_threshold;
    uint32_t daily_limit_s;
  };
  struct Ramp {
    uint8_t slope_up_command;
    uint8_t slope_down_command;
    uint8_t fixed_time_command;
  };
  uint16_t lbm_dbv_normal = 0;
  uint16_t lbm_dbv_idle = 0;
  std::optional<Lbm> lbm;
  std::optional<FakeAod> fake_aod;
  std::optional<Ramp> ramp;
};

// The daily budget of fake AOD: days are 86400-second windows of the steady
// clock.
class FakeAodTimer {
 public:
  static constexpr int64_t kDaySeconds = 86400;
  FakeAodTimer(uint32_t limit_s, pw::Function<void()>&& on_expiry);

  // OK when running or armed; UNAVAILABLE when today's budget is used up.
  pw::Status Enable();
  void Disable();
  bool running() const { return running_; }
  int64_t used_s() const { return used_s_; }

 private:
  void Refresh(int64_t now_s);

  const uint32_t limit_s_;
  pw::Function<void()> on_expiry_;
  chrono::SteadyTimer timer_;
  bool running_ = false;
  int64_t used_s_ = 0;
  int64_t window_end_s_ = 0;
  chrono::SteadyClock::time_point start_;
};

// Time from a frame request to the start of its transfer.
class LatencyMonitor {
 public:
  void RecordStart() { start_ = chrono::SteadyClock::now(); }
  // The latency in ms since the last start (none recorded: empty).
  std::optional<int64_t> RecordEnd(bool verbose);

 private:
  std::optional<chrono::SteadyClock::time_point> start_;
};

class DsiDisplay {
 public:
  // DBV of one scale -> DBV of the other (to_idle: normal -> idle).
  using DbvConverter = pw::Function<uint16_t(uint16_t dbv, bool to_idle)>;
  struct NitsConverter {
    pw::Function<bool(uint16_t dbv, bool is_aod)> can_convert;
    pw::Function<float(uint16_t dbv, bool is_aod)> convert;
  };
  using Delay = pw::Function<void(uint32_t ms)>;
  using EventCallback = pw::Function<void(DisplayEvent)>;

  struct Config {
    DsiHost* host;
    const BrightnessConfig* brightness;
    DbvConverter dbv_converter;
    std::optional<NitsConverter> nits_converter;
    uint8_t normal_brightness_command = 0x51;
    uint8_t idle_brightness_command = 0x69;
    uint8_t hbm_command = 0x63;
    // Sleeps; empty: the calling thread sleeps.
    Delay delay;
  };

  struct Sequences {
    pw::ConstByteSpan off_to_on, on_to_off, on_to_hbm, hbm_to_on, on_to_idle, idle_to_on,
        off_to_idle_intermediate;
    pw::ConstByteSpan dimming_on, dimming_off, ramp_pre, fixed_slope, fixed_time, ramp_post;
  };

  DsiDisplay(Config&& config, const Sequences& sequences);
  virtual ~DsiDisplay() = default;

  virtual pw::Status Reset() = 0;
  virtual const Config& GetConfig() const = 0;
  // Ends a running fake-AOD period and clears the checkerboard flags.
  virtual void Restore();
  virtual uint32_t CheckerboardStepFrames() { return 0; }

  void SetEventCallback(EventCallback&& callback) { event_callback_ = std::move(callback); }

  pw::Status SetDisplayMode(DisplayMode target);
  DisplayMode GetDisplayMode() const { return display_mode_; }
  DisplayMode GetPanelMode() const { return panel_mode_; }
  pw::Status Enable() { return SetDisplayMode(DisplayMode::kOff); }
  void SyncDisplayModeFromAp(DisplayMode display_mode, DisplayMode panel_mode);

  pw::Status SetBrightness(uint16_t value, bool is_aod);
  uint16_t GetBrightness(bool is_aod) const { return is_aod ? idle_dbv_ : normal_dbv_; }
  void SyncBrightnessFromAp(uint16_t value, bool is_aod);
  void SetBrightnessRampDuration(uint32_t ms) { ramp_duration_ms_ = ms; }
  pw::Status EnableBrightnessRamp();
  pw::Status DisableBrightnessRamp();
  pw::Status SetHbmBrightness(uint8_t value);
  pw::Status SetLbmBrightness(uint16_t level);
  std::optional<float> ConvertDbvToNits(uint16_t dbv, bool is_aod);
  bool AcceptingBrightnessUpdates() const { return !checkerboard_pending_; }
  bool IsFakeAodEnabled() const { return display_mode_ == DisplayMode::kIdle && fake_aod_active_; }
  bool lbm_enabled() const { return lbm_enabled_; }
  bool ramp_enabled() const { return ramp_enabled_; }

  pw::Status WriteDcsCommand(pw::ConstByteSpan bytes);
  pw::Status SendDsiCmds(pw::ConstByteSpan stream);
  pw::Status DsiReadReg(uint8_t command, pw::ByteSpan buffer);
  pw::Status SendFrame(const void* framebuffer,
                       const mf_services::display::StaticFramebufferInfo& info);
  void CleanFramebufferDataCache() { host_.CleanFramebufferDataCache(); }
  pw::Status EnableVsync() { return host_.EnableVsync(); }
  pw::Status DisableVsync() { return host_.DisableVsync(); }
  void DsiCheckerboardEnable();
  void DsiCheckerboardDisable();
  void DsiCheckerboardSetConfig(uint32_t config) { host_.SetCheckerboardConfig(config); }
  bool IsCheckerboardDisabled() { return host_.IsCheckerboardDisabled(); }
  void SetDsiLogging(uint8_t mask);
  void SetFrameOffsets(uint16_t x, uint16_t y) {
    offset_x_ = x;
    offset_y_ = y;
  }

  // Host events.
  void VsyncReceived();
  void TxStartCallback();
  void TxCompleteCallback();
  void TxCompleteReceived();

  // Held power-up reasons (bit = reason).
  uint8_t power_up_reasons() const { return static_cast<uint8_t>(power_up_reasons_.to_ulong()); }
  void RequestDsiPowerUp(DsiHostPoweredUpReason reason);
  void RequestDsiPowerCollapse(DsiHostPoweredUpReason reason);

 protected:
  void Sleep(uint32_t ms);
  const Config& display_config() const { return config_; }

 private:
  using power_reason_t = size_t;

  std::optional<DisplayModeTransition> GetPanelModeTransition(DisplayMode target);
  pw::Status HandlePanelModeTransition(DisplayModeTransition transition);
  void Notify(DisplayEvent event) {
    if (event_callback_) event_callback_(event);
  }
  pw::Status SetBrightnessInternal(uint16_t value, bool is_aod);
  pw::Status SetFakeAodBrightness(uint16_t idle_dbv);
  pw::Status ApplyBrightnessRampDuration(uint16_t from, uint16_t to);
  pw::Status ApplyBrightnessRampFrame(uint32_t frames, int32_t distance);
  pw::Status ApplyLbmRampFrame(uint32_t frames);
  void StartFakeAodTimer();

  Config config_;
  DsiHost& host_;
  BrightnessConfig brightness_;
  Sequences sequences_;
  DisplayMode display_mode_ = DisplayMode::kInit;
  DisplayMode panel_mode_ = DisplayMode::kInit;
  uint16_t normal_dbv_ = 0;
  uint16_t idle_dbv_ = 0;
  bool lbm_enabled_ = false;
  bool fake_aod_active_ = false;
  std::bitset<3> power_up_reasons_;
  uint32_t ramp_duration_ms_ = 0;
  bool ramp_enabled_ = false;
  uint16_t offset_x_ = 0;
  uint16_t offset_y_ = 0;
  EventCallback event_callback_;
  std::optional<FakeAodTimer> fake_aod_timer_;
  LatencyMonitor latency_monitor_;
  uint8_t vsync_count_ = 0;
  bool checkerboard_pending_ = false;
  bool awaiting_frame_ = false;
  std::optional<uint8_t> checkerboard_target_vsync_;
  uint8_t dsi_logging_ = 0;
};

}  // namespace vek::hardware::display
