// Drives a DSI panel through its host: modes, brightness, command streams and frames.
// display_mode_ holds the mode asked for and panel_mode_ the one the panel runs; they differ while
// fake AOD keeps the panel on for an idle display. Packets and frames go out under a power reason,
// and the host is powered off when the last reason is dropped. Vsync events finish the brightness
// correction that a checkerboard change starts.
#define PW_LOG_MODULE_NAME "DISP"

#include "vek/hardware/display/dsi_display.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>

#include "pw_assert/check.h"
#include "pw_log/log.h"
#include "pw_status/try.h"
#include "pw_thread/sleep.h"

namespace vek::hardware::display {
namespace {

using ambiq::apollo5::DsiDataType;
using ambiq::apollo5::DsiHostEvent;

// Marks a delay in a command stream; SendDsiCmds() handles it itself and never passes it on as a
// packet type.
constexpr uint8_t kDelayRecord = 0x40;
constexpr uint8_t kLogCheckerboard = 1u << 0;
constexpr uint8_t kLogVsync = 1u << 1;
constexpr uint8_t kLogTx = 1u << 3;
constexpr uint8_t kLogLatency = 1u << 4;
constexpr uint8_t kLoggingMask = 0x1F;

int64_t NowSeconds() { return chrono::SteadyClock::now().time_since_epoch().count() / 32768; }

uint32_t FloorLog2(uint32_t value) {
  uint32_t k = 0;
  while (value >= 2) {
    value >>= 1;
    ++k;
  }
  return k;
}

}  // namespace

const char* DisplayModeToString(DisplayMode mode) {
  switch (mode) {
    case DisplayMode::kNone:
      return "NONE";
    case DisplayMode::kInit:
      return "INIT";
    case DisplayMode::kOff:
      return "OFF";
    case DisplayMode::kIdle:
      return "IDLE";
    case DisplayMode::kOn:
      return "ON";
    case DisplayMode::kHbm:
      return "HBM";
  }
  return "UNKNOWN";
}

// --- FakeAodTimer -------------------------------------------------------------

FakeAodTimer::FakeAodTimer(uint32_t limit_s, pw::Function<void()>&& on_expiry)
    : limit_s_(limit_s),
      on_expiry_(std::move(on_expiry)),
      timer_([this](chrono::SteadyClock::time_point) {
        // Expiry only reports. running_ stays set, and the time is booked when Disable() is
        // called.
        if (on_expiry_) on_expiry_();
      }) {}

// Starts a new budget once the window has passed. The end is the next multiple of kDaySeconds
// after now_s, so days count from the steady clock's zero, not from midnight.
void FakeAodTimer::Refresh(int64_t now_s) {
  if (now_s >= window_end_s_) {
    used_s_ = 0;
    window_end_s_ = (now_s / kDaySeconds + 1) * kDaySeconds;
  }
}

pw::Status FakeAodTimer::Enable() {
  // A second call must not move start_, or the time used so far would be lost.
  if (running_) return pw::OkStatus();
  const int64_t now_s = NowSeconds();
  Refresh(now_s);
  if (used_s_ >= limit_s_) return pw::Status::Unavailable();
  const int64_t left = limit_s_ - used_s_;
  // Runs for what is left plus one second, unless the window ends first: then for the rest of the
  // window plus a whole new limit. With limit 100 and 40 used, 500 s before the window's end gives
  // 61 s, and 30 s before it gives 30 + 100 + 1 = 131 s.
  const int64_t seconds =
      now_s + left + 1 < window_end_s_ ? left + 1 : (window_end_s_ - now_s) + limit_s_ + 1;
  start_ = chrono::SteadyClock::now();
  timer_.InvokeAt(start_ + chrono::SteadyClock::duration(seconds * 32768));
  running_ = true;
  return pw::OkStatus();
}

void FakeAodTimer::Disable() {
  timer_.Cancel();
  if (!running_) return;
  running_ = false;
  const int64_t elapsed_s = (chrono::SteadyClock::now() - start_).count() / 32768;
  used_s_ += elapsed_s;
  PW_LOG_INFO("Fake AoD has been enabled for %lld secs, time left %d secs",
              static_cast<long long>(elapsed_s),
              static_cast<int>(std::max<int64_t>(0, limit_s_ - used_s_)));
}

// --- LatencyMonitor -----------------------------------------------------------

std::optional<int64_t> LatencyMonitor::RecordEnd(bool verbose) {
  if (!start_.has_value()) {
    PW_LOG_WARN("LatencyMonitor: Metric %s has no start time", "DsiDisplay::SendFrame");
    return std::nullopt;
  }
  // 125 / 4096 is 1000 / 32768 reduced, so 32768 ticks give 1000 ms.
  const int64_t ms = (chrono::SteadyClock::now() - *start_).count() * 125 / 4096;
  if (verbose) {
    PW_LOG_INFO("LatencyMonitor: Time between %s & %s took %llims", "DsiDisplay::SendFrame",
                "DsiDisplay::TxStartRecieved", static_cast<long long>(ms));
  }
  return ms;
}

// --- DsiDisplay ---------------------------------------------------------------

DsiDisplay::DsiDisplay(Config&& config, const Sequences& sequences)
    : config_(std::move(config)),
      host_(*config_.host),
      brightness_(config_.brightness != nullptr ? *config_.brightness : BrightnessConfig{}),
      sequences_(sequences) {
  if (brightness_.fake_aod.has_value()) {
    fake_aod_timer_.emplace(brightness_.fake_aod->daily_limit_s,
                            [this] { Notify(DisplayEvent::kFakeAodEnd); });
  }
  // The callback keeps `this`, so the display must stay at its address for as long as the host can
  // raise events.
  host_.SetCallback([this](DsiHostEvent event) {
    switch (event) {
      case DsiHostEvent::kVsync:
        VsyncReceived();
        break;
      case DsiHostEvent::kTransferStart:
        TxStartCallback();
        break;
      case DsiHostEvent::kTransferComplete:
        TxCompleteCallback();
        TxCompleteReceived();
        break;
    }
  });
}

void DsiDisplay::Sleep(uint32_t ms) {
  if (config_.delay) {
    config_.delay(ms);
  } else {
    pw::this_thread::sleep_for(std::chrono::milliseconds(ms));
  }
}

// The first reason switches the host on; later ones only join the set. SetBrightness() thus keeps
// it on with kBrightnessChange while the commands inside take and drop kDsiCommands. A reason
// cannot nest with itself: asking twice fails the check.
void DsiDisplay::RequestDsiPowerUp(DsiHostPoweredUpReason reason) {
  PW_CHECK(!power_up_reasons_.test(static_cast<power_reason_t>(reason)),
           "RequestDsiPowerUp with already active reason: %d", static_cast<int>(reason));
  const bool was_empty = power_up_reasons_.none();
  power_up_reasons_.set(static_cast<power_reason_t>(reason));
  if (was_empty) {
    // A failed power-on is only logged and the reason stays set, so the caller's matching collapse
    // still passes its check.
    const pw::Status status = host_.PowerOn(reason != DsiHostPoweredUpReason::kFrameTransfer);
    if (!status.ok()) PW_LOG_ERROR("DSI host power on failed: %d", static_cast<int>(status.code()));
  }
}

void DsiDisplay::RequestDsiPowerCollapse(DsiHostPoweredUpReason reason) {
  PW_CHECK(power_up_reasons_.test(static_cast<power_reason_t>(reason)),
           "RequestDsiPowerCollapse with inactive reason: %d", static_cast<int>(reason));
  power_up_reasons_.reset(static_cast<power_reason_t>(reason));
  if (power_up_reasons_.none()) host_.PowerOff();
}

// The length picks the packet type. Must not be called with kDsiCommands already held, which would
// fail the check in RequestDsiPowerUp().
pw::Status DsiDisplay::WriteDcsCommand(pw::ConstByteSpan bytes) {
  if (bytes.empty()) {
    PW_LOG_WARN("Buffer size is 0, nothing to send.");
    return pw::OkStatus();
  }
  const DsiDataType type = bytes.size() == 1   ? DsiDataType::kDcsShortWriteNoParam
                           : bytes.size() == 2 ? DsiDataType::kDcsShortWrite1Param
                                               : DsiDataType::kDcsLongWrite;
  RequestDsiPowerUp(DsiHostPoweredUpReason::kDsiCommands);
  const pw::Status status = host_.DsiWritePacket(type, bytes);
  RequestDsiPowerCollapse(DsiHostPoweredUpReason::kDsiCommands);
  return status;
}

// Plays a stream of records. 0x05 and 0x15 records take three bytes, the last ignored for 0x05;
// 0x39 is followed by a length byte and that many payload bytes; 0x40 by a delay in ms, low byte
// first. The first error ends the stream, with the packets before it already sent.
pw::Status DsiDisplay::SendDsiCmds(pw::ConstByteSpan stream) {
  const auto* s = reinterpret_cast<const uint8_t*>(stream.data());
  const size_t n = stream.size();
  bool powered = false;
  pw::Status result;
  size_t i = 0;
  while (i < n) {
    const size_t left = n - i;
    if (left < 3) {
      PW_LOG_ERROR("Incomplete DSI packet found.");
      result = pw::Status::OutOfRange();
      break;
    }
    const uint8_t type = s[i];
    if (type == kDelayRecord) {
      // Drops this method's power reason for the wait, so the host can be off meanwhile; the next
      // packet takes it again.
      if (powered) {
        RequestDsiPowerCollapse(DsiHostPoweredUpReason::kDsiCommands);
        powered = false;
      }
      // Bytes 0x2C 0x01 give 0x012C, or 300 ms.
      Sleep(static_cast<uint32_t>(s[i + 1] | (s[i + 2] << 8)));
      i += 3;
      continue;
    }
    pw::ConstByteSpan payload;
    size_t record = 3;
    switch (type) {
      case 0x05:
        payload = stream.subspan(i + 1, 1);
        break;
      case 0x15:
        payload = stream.subspan(i + 1, 2);
        break;
      case 0x39:
        // Type and length bytes plus payload: a length of 4 makes a record of 6 bytes.
        record = 2 + s[i + 1];
        if (record > left) {
          PW_LOG_ERROR("Incomplete DSI packet found.");
          result = pw::Status::OutOfRange();
        } else {
          payload = stream.subspan(i + 2, s[i + 1]);
        }
        break;
      default:
        PW_LOG_ERROR("Unsupported DSI type: %02X", type);
        result = pw::Status::Unavailable();
        break;
    }
    if (!result.ok()) break;
    if (!powered) {
      RequestDsiPowerUp(DsiHostPoweredUpReason::kDsiCommands);
      powered = true;
    }
    result = host_.DsiWritePacket(static_cast<DsiDataType>(type), payload);
    if (!result.ok()) break;
    i += record;
  }
  // Errors above leave by break, not return, so that the reason is dropped here; left set, it
  // would fail the check of the next command.
  if (powered) RequestDsiPowerCollapse(DsiHostPoweredUpReason::kDsiCommands);
  return result;
}

pw::Status DsiDisplay::DsiReadReg(uint8_t command, pw::ByteSpan buffer) {
  RequestDsiPowerUp(DsiHostPoweredUpReason::kDsiCommands);
  const pw::Status status = host_.DsiReadPacket(command, buffer);
  RequestDsiPowerCollapse(DsiHostPoweredUpReason::kDsiCommands);
  return status;
}

// --- Modes --------------------------------------------------------------------

std::optional<DisplayModeTransition> DsiDisplay::GetPanelModeTransition(DisplayMode target) {
  // Steps start from the panel's mode, not the display's. nullopt stands both for a panel already
  // at the target and for a refused change.
  const DisplayMode from = panel_mode_;
  if (from == target) return std::nullopt;
  if (target == DisplayMode::kNone || static_cast<uint8_t>(target) > 5) {
    PW_LOG_ERROR("Invalid display mode: %d", static_cast<int>(target));
    return std::nullopt;
  }
  using M = DisplayMode;
  // Out of kInit the step is to kOff whatever the target, so a caller who wants kOn must ask again
  // afterwards.
  if (from == M::kInit) return Transition(M::kInit, M::kOff);
  switch (Transition(from, target)) {
    case Transition(M::kOff, M::kInit):
    case Transition(M::kOff, M::kIdle):
    case Transition(M::kOff, M::kOn):
    case Transition(M::kIdle, M::kOn):
    case Transition(M::kIdle, M::kOff):
    case Transition(M::kOn, M::kOff):
    case Transition(M::kOn, M::kHbm):
    case Transition(M::kOn, M::kIdle):
    case Transition(M::kHbm, M::kOn):
      return Transition(from, target);
    default:
      PW_LOG_ERROR("Invalid mode change, %d->%d", static_cast<int>(from), static_cast<int>(target));
      return std::nullopt;
  }
}

// Sends the commands for one step. A transition holds the old mode in the high byte and the new
// one in the low byte. panel_mode_ moves only after the commands succeed, so after an error it
// still names the old mode.
pw::Status DsiDisplay::HandlePanelModeTransition(DisplayModeTransition transition) {
  using M = DisplayMode;
  const auto to = static_cast<DisplayMode>(transition & 0xFF);
  switch (transition) {
    // The panel reaches idle by way of on. With fake AOD active it stays on, and panel_mode_
    // records kOn while SetDisplayMode() sets the display to kIdle.
    case Transition(M::kOff, M::kIdle):
      PW_TRY(Reset());
      PW_TRY(SendDsiCmds(sequences_.off_to_on));
      PW_TRY(SendDsiCmds(sequences_.off_to_idle_intermediate));
      if (fake_aod_active_) {
        PW_LOG_INFO("Skip sending panel idle due to fake AoD enabled");
        panel_mode_ = M::kOn;
        return pw::OkStatus();
      }
      PW_TRY(SendDsiCmds(sequences_.on_to_idle));
      break;
    case Transition(M::kOn, M::kIdle):
      if (fake_aod_active_) {
        PW_LOG_INFO("Skip sending panel idle due to fake AoD enabled");
        return pw::OkStatus();
      }
      PW_TRY(SendDsiCmds(sequences_.on_to_idle));
      break;
    case Transition(M::kOff, M::kOn):
      PW_TRY(Reset());
      PW_TRY(SendDsiCmds(sequences_.off_to_on));
      break;
    case Transition(M::kIdle, M::kOff):
    case Transition(M::kOn, M::kOff):
      PW_TRY(SendDsiCmds(sequences_.on_to_off));
      // Forgetting the levels makes the next brightness change after switching on ramp from 0.
      lbm_enabled_ = false;
      normal_dbv_ = 0;
      idle_dbv_ = 0;
      break;
    case Transition(M::kIdle, M::kOn):
      PW_TRY(SendDsiCmds(sequences_.idle_to_on));
      break;
    case Transition(M::kOn, M::kHbm):
      PW_TRY(SendDsiCmds(sequences_.on_to_hbm));
      break;
    case Transition(M::kHbm, M::kOn):
      PW_TRY(SendDsiCmds(sequences_.hbm_to_on));
      break;
    default:
      return pw::Status::Unimplemented();
  }
  PW_LOG_INFO("PanelMode: %s -> %s", DisplayModeToString(panel_mode_), DisplayModeToString(to));
  panel_mode_ = to;
  return pw::OkStatus();
}

void DsiDisplay::StartFakeAodTimer() {
  if (!fake_aod_timer_.has_value()) return;
  // A spent budget raises the same event as an expiry, so a listener needs one path for both.
  if (!fake_aod_timer_->Enable().ok()) Notify(DisplayEvent::kFakeAodEnd);
}

// Moves the panel first and lets the display mode follow once that has succeeded. A refused change
// returns OK with both modes as they were.
pw::Status DsiDisplay::SetDisplayMode(DisplayMode target) {
  using M = DisplayMode;
  const std::optional<DisplayModeTransition> transition = GetPanelModeTransition(target);
  const M old_display = display_mode_;
  if (!transition.has_value()) {
    // The panel already shows the target (fake AOD holds it on while the
    // display is idle): only the display mode follows.
    if (target != panel_mode_ || target == display_mode_) return pw::OkStatus();
  } else {
    const M from = static_cast<M>(*transition >> 8);
    const M to = static_cast<M>(*transition & 0xFF);
    if (*transition == Transition(M::kInit, M::kOff)) {
      PW_TRY(host_.Init());
      panel_mode_ = M::kOff;
    } else if (*transition == Transition(M::kOff, M::kInit)) {
      panel_mode_ = M::kInit;
    } else if (*transition == Transition(M::kOn, M::kHbm)) {
      // The HBM level goes out first, so it is in place when the panel enters HBM.
      PW_TRY(SetHbmBrightness(0xFF));
      PW_TRY(HandlePanelModeTransition(*transition));
    } else if (*transition == Transition(M::kHbm, M::kOn)) {
      PW_TRY(HandlePanelModeTransition(*transition));
      PW_TRY(SetBrightness(normal_dbv_, false));
    } else {
      PW_TRY(HandlePanelModeTransition(*transition));
    }
    target = to;
    // Steps into or out of kInit raise no kModeChanged event and leave the timer alone.
    if (from == M::kInit || to == M::kInit) {
      display_mode_ = to;
      // 1953125 / 64 turns ticks into nanoseconds: 32768 ticks give 1,000,000,000.
      PW_LOG_INFO("DispMode: %s -> %s, elapsed_ns=%llu", DisplayModeToString(old_display),
                  DisplayModeToString(to),
                  static_cast<unsigned long long>(
                      chrono::SteadyClock::now().time_since_epoch().count() * 1953125 / 64));
      return pw::OkStatus();
    }
  }
  PW_LOG_INFO("DispMode: %s -> %s, elapsed_ns=%llu", DisplayModeToString(old_display),
              DisplayModeToString(target),
              static_cast<unsigned long long>(
                  chrono::SteadyClock::now().time_since_epoch().count() * 1953125 / 64));
  display_mode_ = target;
  Notify(DisplayEvent::kModeChanged);
  if (fake_aod_timer_.has_value()) {
    // An idle display held on by fake AOD uses up the daily budget; otherwise the timer is stopped
    // and its time booked.
    if (display_mode_ == M::kIdle && fake_aod_active_) {
      StartFakeAodTimer();
    } else {
      fake_aod_timer_->Disable();
    }
  }
  return pw::OkStatus();
}

// Copies the modes only: no commands are sent and no event is raised.
void DsiDisplay::SyncDisplayModeFromAp(DisplayMode display_mode, DisplayMode panel_mode) {
  PW_LOG_INFO("Sync display mode %s, panel mode %s", DisplayModeToString(display_mode),
              DisplayModeToString(panel_mode));
  display_mode_ = display_mode;
  panel_mode_ = panel_mode;
}

void DsiDisplay::Restore() {
  if (fake_aod_timer_.has_value()) fake_aod_timer_->Disable();
  checkerboard_pending_ = false;
  awaiting_frame_ = false;
  checkerboard_target_vsync_.reset();
}

// --- Brightness ---------------------------------------------------------------

pw::Status DsiDisplay::SetBrightness(uint16_t value, bool is_aod) {
  RequestDsiPowerUp(DsiHostPoweredUpReason::kBrightnessChange);
  const pw::Status status = SetBrightnessInternal(value, is_aod);
  RequestDsiPowerCollapse(DsiHostPoweredUpReason::kBrightnessChange);
  Notify(DisplayEvent::kBrightnessChanged);
  PW_LOG_INFO("SetBrightness: br=%d, is_aod=%d, status: %s", value, is_aod ? 1 : 0, status.str());
  return status;
}

// `value` is on the idle scale when is_aod is set, on the normal scale otherwise; the converter
// supplies the other. `idle` and `normal` keep the full levels for later ramps, while the sent
// ones are capped for fake AOD and adjusted for LBM.
pw::Status DsiDisplay::SetBrightnessInternal(uint16_t value, bool is_aod) {
  if (!config_.dbv_converter) {
    PW_LOG_ERROR("dbv converter is missing");
    return pw::Status::FailedPrecondition();
  }
  uint16_t idle = is_aod ? value : config_.dbv_converter(value, true);
  uint16_t normal = is_aod ? config_.dbv_converter(value, false) : value;
  uint16_t idle_sent = idle;
  if (brightness_.fake_aod.has_value()) {
    const uint16_t threshold = brightness_.fake_aod->idle_dbv_threshold;
    // May switch the panel's mode, so it has to run before the ramp below looks at panel_mode_.
    // When the day's fake AOD time is spent, both levels fall back to the threshold.
    if (!SetFakeAodBrightness(idle).ok()) {
      idle = threshold;
      normal = config_.dbv_converter(threshold, false);
    }
    idle_sent = std::min(threshold, idle);
  }
  // Ramp settings go out before the new level, while idle_dbv_ and normal_dbv_ still hold the old
  // one to ramp from.
  PW_TRY(panel_mode_ == DisplayMode::kIdle ? ApplyBrightnessRampDuration(idle_dbv_, idle)
                                           : ApplyBrightnessRampDuration(normal_dbv_, normal));
  uint16_t normal_sent = normal;
  if (value != 0 && brightness_.lbm.has_value()) {
    const uint16_t limit = static_cast<uint16_t>(brightness_.lbm->masks.size());
    // Values up to the number of masks are LBM levels, sent as a mask with a preset level; above
    // that the count is subtracted. With 4 masks, 3 selects the third mask, and a normal value of
    // 10 is sent as 6.
    if (value <= limit) {
      PW_TRY(SetLbmBrightness(value));
      idle_sent = brightness_.lbm_dbv_idle;
      normal_sent = brightness_.lbm_dbv_normal;
    } else {
      PW_TRY(SetLbmBrightness(0));
      // Never below zero: a wrapped value would be full brightness.
      idle_sent = idle_sent > limit ? static_cast<uint16_t>(idle_sent - limit) : 0;
      normal_sent = normal_sent > limit ? static_cast<uint16_t>(normal_sent - limit) : 0;
    }
  }
  // Both registers are written whatever the mode, so a later switch finds its level ready.
  PW_TRY(host_.SetBrightness(config_.idle_brightness_command, idle_sent));
  PW_TRY(host_.SetBrightness(config_.normal_brightness_command, normal_sent));
  idle_dbv_ = idle;
  normal_dbv_ = normal;
  return pw::OkStatus();
}

// Updates the stored levels and flags without sending panel commands, though the fake AOD timer
// can start.
void DsiDisplay::SyncBrightnessFromAp(uint16_t value, bool is_aod) {
  if (is_aod) {
    idle_dbv_ = value;
    if (config_.dbv_converter) normal_dbv_ = config_.dbv_converter(value, false);
  } else {
    normal_dbv_ = value;
    if (config_.dbv_converter) idle_dbv_ = config_.dbv_converter(value, true);
  }
  if (brightness_.lbm.has_value()) {
    lbm_enabled_ = normal_dbv_ != 0 && normal_dbv_ <= brightness_.lbm->masks.size();
  }
  if (brightness_.fake_aod.has_value()) {
    fake_aod_active_ = brightness_.fake_aod->idle_dbv_threshold < idle_dbv_;
    if (fake_aod_active_) StartFakeAodTimer();
  }
  PW_LOG_INFO("Sync NBM brightness %d, lbm_en %d, fake_aod_en %d", normal_dbv_,
              lbm_enabled_ ? 1 : 0, fake_aod_active_ ? 1 : 0);
}

pw::Status DsiDisplay::SetFakeAodBrightness(uint16_t idle_dbv) {
  if (!brightness_.fake_aod.has_value()) return pw::Status::FailedPrecondition();
  const uint16_t threshold = brightness_.fake_aod->idle_dbv_threshold;
  // With the display not idle, only the flag is kept; SetDisplayMode() acts on it when idle is
  // next asked for.
  if (display_mode_ != DisplayMode::kIdle) {
    fake_aod_active_ = idle_dbv > threshold;
    return pw::OkStatus();
  }
  if (idle_dbv > threshold && !fake_aod_active_) {
    // Time is claimed before anything else changes, so a refusal leaves the flag and the panel as
    // they were.
    if (!fake_aod_timer_->Enable().ok()) {
      PW_LOG_WARN("Cannot enable fake aod: time limit exceeded");
      return pw::Status::Unavailable();
    }
    fake_aod_active_ = true;
    PW_TRY(HandlePanelModeTransition(Transition(DisplayMode::kIdle, DisplayMode::kOn)));
    PW_LOG_INFO("Fake AoD enabled, switch to mode %s", DisplayModeToString(panel_mode_));
    Notify(DisplayEvent::kModeChanged);
  } else if (idle_dbv <= threshold && fake_aod_active_) {
    // Cleared before the transition: with the flag still set, the kOn to kIdle step would skip its
    // command and leave the panel on.
    fake_aod_active_ = false;
    PW_TRY(HandlePanelModeTransition(Transition(DisplayMode::kOn, DisplayMode::kIdle)));
    PW_LOG_INFO("Fake AoD disabled, switch to match display mode %s",
                DisplayModeToString(display_mode_));
    fake_aod_timer_->Disable();
    Notify(DisplayEvent::kModeChanged);
  }
  return pw::OkStatus();
}

pw::Status DsiDisplay::EnableBrightnessRamp() {
  PW_TRY(SendDsiCmds(sequences_.dimming_on));
  // Set once the commands have succeeded; VsyncReceived() reads it to know whether dimming is on.
  ramp_enabled_ = true;
  return pw::OkStatus();
}

pw::Status DsiDisplay::DisableBrightnessRamp() {
  PW_TRY(SendDsiCmds(sequences_.dimming_off));
  ramp_enabled_ = false;
  return pw::OkStatus();
}

pw::Status DsiDisplay::ApplyBrightnessRampDuration(uint16_t from, uint16_t to) {
  if (from == to) return pw::OkStatus();
  if (ramp_duration_ms_ == 0) return DisableBrightnessRamp();
  PW_TRY(EnableBrightnessRamp());
  if (!brightness_.ramp.has_value()) return pw::OkStatus();
  // Frames at 60 per second. The 996 keeps short ramps above zero frames, which
  // ApplyBrightnessRampFrame() rejects: 1 ms gives 1056 / 1000 = 1, and 500 ms gives 30.
  const uint32_t frames = (ramp_duration_ms_ * 60 + 996) / 1000;
  PW_TRY(ApplyBrightnessRampFrame(frames, static_cast<int32_t>(to) - static_cast<int32_t>(from)));
  if (brightness_.lbm.has_value()) {
    const size_t limit = brightness_.lbm->masks.size();
    // With either end inside the LBM range, the mask has to ramp as well.
    if (limit >= from || limit >= to) PW_TRY(ApplyLbmRampFrame(frames));
  }
  return pw::OkStatus();
}

// Picks the ramp that lands nearer to the wanted frames: a fixed slope of `step` per frame, or a
// fixed time of 2^k frames. For 30 frames and distance 1000, step 33 takes 31 frames, one off,
// against 32 for k = 5, two off, so the slope wins. For distance 10, step 1 takes 10 frames, so
// the fixed time wins.
pw::Status DsiDisplay::ApplyBrightnessRampFrame(uint32_t frames, int32_t distance) {
  if (frames == 0 || distance == 0) {
    PW_LOG_ERROR("Invalid frame or distance: %d, %d", static_cast<int>(frames),
                 static_cast<int>(distance));
    return pw::Status::InvalidArgument();
  }
  const uint32_t magnitude = static_cast<uint32_t>(std::abs(distance));
  // Kept within one command byte, and at least 1 since it is a divisor below.
  const uint32_t step = std::clamp<uint32_t>((magnitude + frames / 2) / frames, 1, 255);
  // Adding a third before the logarithm rounds to the nearest power of two: 23 frames give 16, 24
  // give 32.
  const uint32_t k = FloorLog2(frames + frames / 3);
  PW_TRY(SendDsiCmds(sequences_.ramp_pre));
  const uint32_t slope_frames = (magnitude + step - 1) / step;
  const int64_t slope_gap = std::abs(static_cast<int64_t>(frames) - slope_frames);
  const int64_t time_gap = std::abs(static_cast<int64_t>(frames) - (int64_t{1} << k));
  if (slope_gap < time_gap) {
    const uint8_t command =
        distance > 0 ? brightness_.ramp->slope_up_command : brightness_.ramp->slope_down_command;
    const std::byte bytes[2] = {std::byte{command}, std::byte{static_cast<uint8_t>(step)}};
    PW_TRY(WriteDcsCommand(bytes));
    PW_TRY(SendDsiCmds(sequences_.fixed_slope));
    PW_LOG_INFO("Using fixed slope ramp, steps = %d, finished in %d frames", static_cast<int>(step),
                static_cast<int>(slope_frames));
  } else {
    PW_TRY(SendDsiCmds(sequences_.fixed_time));
    // The parameter is k - 1, so 32 frames are sent as 4; k = 0 and k = 1 both send 0.
    const std::byte bytes[2] = {std::byte{brightness_.ramp->fixed_time_command},
                                std::byte{static_cast<uint8_t>(k == 0 ? 0 : k - 1)}};
    PW_TRY(WriteDcsCommand(bytes));
    PW_LOG_INFO("Using fixed time ramp, finished in %d frames", 1 << k);
  }
  return SendDsiCmds(sequences_.ramp_post);
}

pw::Status DsiDisplay::ApplyLbmRampFrame(uint32_t frames) {
  const auto& lbm = *brightness_.lbm;
  if (lbm.alpha_masks.empty() || frames == 0) return pw::OkStatus();
  // Mask i stands for 2^i frames, held to the last one: 30 frames give index 4, or 3 when there
  // are four masks.
  const size_t index = std::min<size_t>(lbm.alpha_masks.size() - 1, FloorLog2(frames));
  const std::byte bytes[2] = {std::byte{lbm.alpha_command}, lbm.alpha_masks[index]};
  PW_TRY(WriteDcsCommand(bytes));
  PW_LOG_INFO("Alpha mask ramping frame set to %d", 1 << index);
  return pw::OkStatus();
}

pw::Status DsiDisplay::SetHbmBrightness(uint8_t value) {
  const std::byte bytes[2] = {std::byte{config_.hbm_command}, std::byte{value}};
  return WriteDcsCommand(bytes);
}

// Levels start at 1, so level 3 uses masks[2]. Level 0 restores the mask 0xFF, but only when LBM
// was on, which spares a command on ordinary brightness changes.
pw::Status DsiDisplay::SetLbmBrightness(uint16_t level) {
  if (!brightness_.lbm.has_value()) return pw::Status::FailedPrecondition();
  const auto& lbm = *brightness_.lbm;
  if (level > lbm.masks.size()) return pw::Status::InvalidArgument();
  if (level > 0) {
    const std::byte mask = lbm.masks[level - 1];
    PW_LOG_INFO("Enabling LBM using 0x%2X mask", static_cast<unsigned>(mask));
    const std::byte bytes[2] = {std::byte{lbm.command}, mask};
    PW_TRY(WriteDcsCommand(bytes));
    lbm_enabled_ = true;
  } else if (lbm_enabled_) {
    PW_LOG_INFO("Disable LBM using default 0x%2X mask", 0xFFu);
    const std::byte bytes[2] = {std::byte{lbm.command}, std::byte{0xFF}};
    PW_TRY(WriteDcsCommand(bytes));
    lbm_enabled_ = false;
  }
  return pw::OkStatus();
}

std::optional<float> DsiDisplay::ConvertDbvToNits(uint16_t dbv, bool is_aod) {
  if (!config_.nits_converter.has_value()) return std::nullopt;
  auto& converter = *config_.nits_converter;
  // Either function may be unset, so both are tested before can_convert is asked about the value.
  if (!converter.can_convert || !converter.convert || !converter.can_convert(dbv, is_aod)) {
    return std::nullopt;
  }
  return converter.convert(dbv, is_aod);
}

// --- Frames, vsync, checkerboard ------------------------------------------------

pw::Status DsiDisplay::SendFrame(const void* framebuffer,
                                 const mf_services::display::StaticFramebufferInfo& info) {
  // Lets VsyncReceived() start a pending checkerboard correction.
  awaiting_frame_ = false;
  latency_monitor_.RecordStart();
  // Held past the return: the transfer-complete event drops it. A new frame before that event
  // would ask for the reason twice and fail the check.
  RequestDsiPowerUp(DsiHostPoweredUpReason::kFrameTransfer);
  const pw::Status status = host_.SendFrame(framebuffer, info, offset_x_, offset_y_);
  // A frame that failed to start is not waited for, so the reason is dropped here.
  if (!status.ok()) RequestDsiPowerCollapse(DsiHostPoweredUpReason::kFrameTransfer);
  return status;
}

// Leaves the brightness correction to VsyncReceived(), which waits until SendFrame() clears
// awaiting_frame_. Dimming is turned off so that the correction lands at once rather than as a
// ramp.
void DsiDisplay::DsiCheckerboardEnable() {
  host_.EnableCheckerboard();
  checkerboard_pending_ = true;
  awaiting_frame_ = true;
  DisableBrightnessRamp().IgnoreError();
}

void DsiDisplay::DsiCheckerboardDisable() {
  host_.DisableCheckerboard();
  checkerboard_pending_ = true;
  awaiting_frame_ = true;
  DisableBrightnessRamp().IgnoreError();
}

void DsiDisplay::SetDsiLogging(uint8_t mask) {
  dsi_logging_ = mask & kLoggingMask;
  host_.SetDsiLogging(dsi_logging_);
}

// Steps a pending checkerboard correction along. If vsync 10 applies the brightness, vsync 11
// turns dimming back on; with CheckerboardStepFrames() at 3 the work ends at vsync 14, with 0 at
// vsync 11.
void DsiDisplay::VsyncReceived() {
  ++vsync_count_;
  if (dsi_logging_ & kLogVsync) PW_LOG_INFO("VsyncReceived | vsync %d", vsync_count_);
  if (!checkerboard_pending_ || awaiting_frame_) return;
  if (!checkerboard_target_vsync_.has_value()) {
    if (host_.IsCheckerboardActive() && !ramp_enabled_) {
      if (dsi_logging_ & kLogCheckerboard) {
        PW_LOG_INFO("VsyncReceived: Applying checkerboard brightness correction");
      }
      SetBrightness(idle_dbv_, true).IgnoreError();
      checkerboard_target_vsync_ = static_cast<uint8_t>(vsync_count_ + 1);
    }
    return;
  }
  if (vsync_count_ != *checkerboard_target_vsync_) return;
  // On the last visit after extra frames dimming is already on, so this block is passed over and
  // the correction finishes.
  if (!ramp_enabled_) {
    EnableBrightnessRamp().IgnoreError();
    const uint32_t more = CheckerboardStepFrames();
    if (more != 0) {
      checkerboard_target_vsync_ = static_cast<uint8_t>(vsync_count_ + more);
      return;
    }
  }
  if (dsi_logging_ & kLogCheckerboard) {
    PW_LOG_INFO("VsyncReceived: Finished checkerboard brightness correction");
  }
  checkerboard_pending_ = false;
  checkerboard_target_vsync_.reset();
}

void DsiDisplay::TxStartCallback() {
  latency_monitor_.RecordEnd((dsi_logging_ & kLogLatency) != 0);
  if (dsi_logging_ & kLogTx) PW_LOG_INFO("TxStartCallback");
}

void DsiDisplay::TxCompleteCallback() {
  if (dsi_logging_ & kLogTx) PW_LOG_INFO("TxCompleteCallback");
}

// Drops the reason taken by SendFrame(); a completion with no frame outstanding would fail the
// check.
void DsiDisplay::TxCompleteReceived() {
  RequestDsiPowerCollapse(DsiHostPoweredUpReason::kFrameTransfer);
}

}  // namespace vek::hardware::display
