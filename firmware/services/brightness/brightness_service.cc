// Decides which mode and brightness the display service is asked for while this service holds
// display control. Light results, tilt events, timers and channel requests largely become messages
// to the service itself, and Dispatch works them off. They update the stored configuration and
// flags, from which SetupDisplay chooses the order of mode, ramp and brightness requests. The
// display answers with its own messages, and these, not the requests, set the current mode and
// brightness that later transitions and ramps start from. Before control is taken, configuration
// is stored without being applied to the display.
#define PW_LOG_MODULE_NAME "BRIGHT"

#include "vek/mf_services/brightness/brightness_service.h"

#include <cmath>
#include <cstring>
#include <mutex>

#include "pw_assert/check.h"
#include "pw_log/log.h"
#include "vek/mf_services/ap/message_service_channels.h"

namespace vek::mf_services::brightness {
namespace {

using auto_brightness::AutoBrightnessEvent;
using display::v3::DisplayServiceV3;
using hardware::display::DisplayMode;
using messages::ui_data::UiDataMessageType;
using msgframework::Message;
using tilt_to_bright::TtbEvent;
using tilt_to_bright::TtbEventPayload;
using tilt_to_bright::TtbOutput;

constexpr uint8_t kChannel = ap::ChannelOf(ap::MessageService::kBrightness);

constexpr ServiceId kDisplayServiceId = DisplayServiceV3::kServiceId;
constexpr ServiceId kAudioServiceId = kAudioService;
constexpr ServiceId kRenderServiceId = kRenderService;
constexpr ServiceId kUiDataServiceId = kUiDataService;

// The sensor framework's display status.
constexpr uint8_t kVudDisplayOff = 0;
// The numbers follow the sensor framework, so a DisplayMode is not cast to them;
// NotifyDisplayModeChange maps each mode.
constexpr uint8_t kVudDisplayOn = 1;
constexpr uint8_t kVudDisplayIdle = 2;
constexpr uint8_t kVudDisplayHbm = 3;

// Copies the value into a payload allocated for the message, so the sender's buffer may be gone by
// the time Dispatch reads it.
template <typename T>
Message PayloadMessage(MessageType type, const T& value) {
  return Message(type, Message::Payload(new Message::TypedPayload<T>(value)));
}

// Yields null when the message carries no payload, and the handlers then ignore it. Only the kind
// and the pointer are checked here, so T has to be the type that the sender wrapped for this
// message type.
template <typename T>
const T* PayloadOf(const Message& message) {
  if (message.Kind() != Message::PayloadKind::kPayload || message.GetPayload().get() == nullptr) {
    return nullptr;
  }
  return &message.PayloadAs<T>();
}

// Reads the low byte first and one byte at a time, so the address needs no alignment. The bytes 10
// 27 00 00 (hex) give 10000. Each byte is widened before the shift, which keeps the top byte out
// of a sign bit.
uint32_t ReadU32(const uint8_t* bytes) {
  return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
         static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}
uint16_t ReadU16(const uint8_t* bytes) { return static_cast<uint16_t>(bytes[0] | bytes[1] << 8); }

// The 52-byte ramp configuration of channel command 5.
BrightnessRampConfiguration ParseRampConfiguration(const uint8_t* body) {
  BrightnessRampConfiguration configuration;
  // A set takes 20 bytes: four 32-bit durations at offsets 0 to 15 and a 16-bit threshold at 16.
  // The two bytes after it are not read, which is why the second set starts at 20 and the fade
  // times at 40.
  const auto read_set = [](const uint8_t* at, BrightnessRampConfiguration::RampSet& set) {
    for (size_t i = 0; i < 4; ++i) set.durations_ms[i] = ReadU32(at + 4 * i);
    set.value = ReadU16(at + 16);
  };
  read_set(body, configuration.aod);
  read_set(body + 20, configuration.nbm);
  configuration.fade_in_ms = ReadU32(body + 40);
  configuration.fade_out_ms = ReadU32(body + 44);
  configuration.final_value = ReadU16(body + 48);
  return configuration;
}

// Converts to ticks of 1/32768 second and rounds up, so a timer does not fire early: 300 ms is
// 9830.4 ticks and becomes 9831. The 64-bit product matters, since 32 bits would overflow from
// 131072 ms on.
chrono::SteadyClock::duration MsToTicks(uint64_t ms) {
  return chrono::SteadyClock::duration((ms * 32768 + 999) / 1000);
}

// These are the modes that may be requested. A take-over can also report others, such as kHbm, but
// they are refused as a target.
bool IsSupportedMode(DisplayMode mode) {
  return mode == DisplayMode::kOff || mode == DisplayMode::kIdle || mode == DisplayMode::kOn;
}

const char* ModeName(DisplayMode mode) { return hardware::display::DisplayModeToString(mode); }

// A missing sample is logged as nan, because 0 would look like a real reading in the dark.
double LuxOrNan(const std::optional<float>& lux) {
  return lux.has_value() ? static_cast<double>(*lux) : static_cast<double>(NAN);
}

}  // namespace

// Picks one of four durations by direction and size of the step. With a threshold of 50, going
// from 100 to 149 is a small step up (index 0), 100 to 150 a large one (index 1), and 150 to 100 a
// large step down (index 3). An unchanged value counts as upwards.
uint32_t BrightnessTransitionRampController::GetRampDurationMs(uint16_t current, uint16_t target,
                                                               bool aod) const {
  // A step from or to zero is not ramped. A current value of 0 also stands for an unknown starting
  // point, as OnBrightnessChanged and ConfigureAutoBrightness set it.
  if (current == 0 || target == 0) return 0;
  const BrightnessRampConfiguration::RampSet& set = aod ? aod_ : nbm_;
  // The smaller value is subtracted from the larger, since a negative difference would wrap to a
  // huge unsigned delta.
  const uint32_t delta = target >= current ? target - current : current - target;
  const bool small = delta < set.value;
  // Durations: up small, up large, down small, down large.
  if (target >= current) return set.durations_ms[small ? 0 : 1];
  return set.durations_ms[small ? 2 : 3];
}

BrightnessService::BrightnessService(ap::PellakTransport& transport, const Sensors& sensors,
                                     DsiBrightnessConfig dsi_config)
    : Service(kServiceId, "Brightness"),
      transport_(transport),
      sensors_(sensors),
      dsi_config_(dsi_config),
      auto_brightness_algo_(
          sensors.auto_brightness_light,
          [this](AutoBrightnessEvent event) { ScheduleAutoBrightnessEvent(event); },
          [this](const auto_brightness::Result& result) {
            // The result is stored before the message is posted, and the message carries no value.
            // Dispatch reads last_result_, so if two results arrive before it runs, both messages
            // act on the newer one.
            last_result_ = result;
            PostPrivate(Message(msg::kOnAutoBrightnessResult)).IgnoreError();
          }),
      high_brightness_monitor_(sensors.monitor_light),
      ttb_controller_(
          sensors.tilt, sensors.tilt_to_wake, [this](TtbEvent event) { ScheduleTtbEvent(event); },
          [this](const TtbEventPayload& payload) { ScheduleTtbEventPayload(payload); },
          [this](const tilt_to_bright::TtbOutputPayload& payload) { OnTtbOutput(payload); }),
      cross_fade_timer_([this](chrono::SteadyClock::time_point) {
        // The timer callback only posts; the mode change itself is made when Dispatch handles the
        // message.
        PostPrivate(Message(msg::kCrossFadeTimer)).IgnoreError();
      }),
      simulated_tilt_timer_([this](chrono::SteadyClock::time_point) {
        // The value 0 tells the handler to simulate the tilt now. Any other value would be taken
        // as a new delay and start the timer again.
        PostPrivate(Message(msg::kSimulateTilt, 0u)).IgnoreError();
      }) {}

// A failure in any of the checked steps stops the program. The channel listener is added after the
// three controllers are initialised, so no channel message can reach them earlier.
void BrightnessService::Setup() {
  PW_CHECK_OK(auto_brightness_algo_.Init());
  auto on_hbm_event = [this](HighBrightnessMonitorEvents event) {
    // ConfigureApTtwGating reads this field when the message is handled, so it has to be set
    // before the post.
    last_high_brightness_event_ = event;
    PostPrivate(Message(msg::kOnHbmStateChange)).IgnoreError();
  };
  PW_CHECK_OK(high_brightness_monitor_.Init(std::move(on_hbm_event)));
  PW_CHECK_OK(ttb_controller_.Init());
  PW_CHECK_OK(transport_.AddMessageListener(ap::MessageService::kBrightness, this));
  sensors_.tilt_to_wake.SetNotificationGazeCallback(
      [this](bool notification_gaze) { OnNotificationGazeCallback(notification_gaze); });
}

// ---- Channel input (link thread) ----

pw::Status BrightnessService::DoOnMessage(uint8_t, const uint8_t* data, uint32_t size) {
  // The version and the command are the first two bytes, so nothing may be read before this check.
  // Commands with a body then compare the size exactly before copying from it.
  if (size < 2) {
    PW_LOG_ERROR("DoOnMessage: invalid msg_size=%d", static_cast<int>(size));
    return pw::Status::InvalidArgument();
  }
  if (data[0] != channel::kVersion) {
    PW_LOG_ERROR("DoOnMessage: invalid version=%d (expected=%d)", data[0], channel::kVersion);
    return pw::Status::Unimplemented();
  }
  const uint8_t command = data[1];
  PW_LOG_DEBUG("DoOnMessage: received brightness msg: cmd=%d, size=%d", command,
               static_cast<int>(size));
  switch (command) {
    case channel::kConfig: {
      if (size != channel::kConfigBytes) {
        PW_LOG_ERROR("DoOnMessage: invalid msg_size=%d for BrightnessConfigRequest (expected=%d)",
                     static_cast<int>(size), static_cast<int>(channel::kConfigBytes));
        return pw::Status::InvalidArgument();
      }
      BrightnessConfiguration configuration;
      // Decoded into a local copy just to look at curve_len; copying avoids any alignment demand
      // on the receive buffer.
      std::memcpy(&configuration, data + channel::kConfigOffset, sizeof configuration);
      // An empty curve is accepted but dropped, so the current configuration stays as it is.
      if (configuration.curve_len == 0) return pw::OkStatus();
      // The raw message is copied whole and decoded again in OnConfigRequest with the same offset,
      // because the receive buffer belongs to the caller.
      std::array<uint8_t, channel::kConfigBytes> copy;
      std::memcpy(copy.data(), data, copy.size());
      PostPrivate(PayloadMessage(msg::kConfigRequest, copy)).IgnoreError();
      return pw::OkStatus();
    }
    case channel::kSyncRequest:
      PostPrivate(Message(msg::kSyncToAp)).IgnoreError();
      return pw::OkStatus();
    case channel::kHbmConfig: {
      if (size != channel::kHbmConfigBytes) {
        PW_LOG_ERROR("DoOnMessage: invalid msg_size=%d for HbmConfigRequest (expected=%d)",
                     static_cast<int>(size), static_cast<int>(channel::kHbmConfigBytes));
        return pw::Status::InvalidArgument();
      }
      std::array<uint8_t, channel::kHbmConfigBytes> copy;
      std::memcpy(copy.data(), data, copy.size());
      PostPrivate(PayloadMessage(msg::kHbmConfigRequest, copy)).IgnoreError();
      return pw::OkStatus();
    }
    case channel::kRampConfig: {
      if (size != channel::kRampConfigBytes) {
        PW_LOG_ERROR(
            "DoOnMessage: invalid msg_size=%d for BrightnessRampConfigRequest (expected=%d)",
            static_cast<int>(size), static_cast<int>(channel::kRampConfigBytes));
        return pw::Status::InvalidArgument();
      }
      ApplyRampConfiguration(ParseRampConfiguration(data + channel::kRampConfigOffset),
                             "RampConfig: ");
      return pw::OkStatus();
    }
    default:
      PW_LOG_ERROR("DoOnMessage: Unhandled command: %d", command);
      return pw::Status::Unimplemented();
  }
}

// Serves both the channel command and the message from the display service; the prefix tells the
// two apart in the log.
void BrightnessService::ApplyRampConfiguration(const BrightnessRampConfiguration& c,
                                               const char* prefix) {
  PW_LOG_INFO(
      "%sfade={in=%d, out=%d} | aod={up=(%d, %d), down=(%d, %d), thresh=%d} | nbm={up=(%d, %d), "
      "down=(%d, %d), thresh=%d} | dark_db_ms=%d",
      prefix, static_cast<int>(c.fade_in_ms), static_cast<int>(c.fade_out_ms),
      static_cast<int>(c.aod.durations_ms[0]), static_cast<int>(c.aod.durations_ms[1]),
      static_cast<int>(c.aod.durations_ms[2]), static_cast<int>(c.aod.durations_ms[3]), c.aod.value,
      static_cast<int>(c.nbm.durations_ms[0]), static_cast<int>(c.nbm.durations_ms[1]),
      static_cast<int>(c.nbm.durations_ms[2]), static_cast<int>(c.nbm.durations_ms[3]), c.nbm.value,
      c.final_value);
  fade_in_ms_ = c.fade_in_ms;
  fade_out_ms_ = c.fade_out_ms;
  ramp_controller_.Set(c);
  // The last configuration value is the darkening debounce in milliseconds: 4000 becomes
  // 4,000,000,000 ns. It is widened first because that product does not fit in 32 bits. Values
  // under the minimum, 0 included, are raised to it.
  auto_brightness_algo_.set_darkening_debounce_ns(std::max<uint64_t>(
      static_cast<uint64_t>(c.final_value) * 1'000'000, auto_brightness::kMinDarkeningDebounceNs));
}

// ---- Scheduling from other threads ----

void BrightnessService::ScheduleAutoBrightnessEvent(AutoBrightnessEvent event) {
  PostPrivate(Message(msg::kAutoBrightnessEvent, static_cast<uint32_t>(event))).IgnoreError();
}

void BrightnessService::ScheduleTtbEvent(TtbEvent event) {
  PostPrivate(Message(msg::kTtbEvent, static_cast<uint32_t>(event))).IgnoreError();
}

void BrightnessService::ScheduleTtbEventPayload(const TtbEventPayload& payload) {
  // A message value is a single number, so the payload goes into a ring of slots and only the
  // slot's index is posted. A slot is written again after kTtbSlots further calls, so a payload
  // has to be dispatched before then. The lock is released before posting.
  uint32_t slot;
  {
    std::lock_guard lock(ttb_slots_lock_);
    slot = ttb_next_slot_;
    ttb_next_slot_ = (ttb_next_slot_ + 1) % kTtbSlots;
    ttb_slots_[slot] = payload;
  }
  PostPrivate(Message(msg::kTtbEventPayload, slot)).IgnoreError();
}

// ---- Display requests ----

void BrightnessService::SetBrightnessRampDuration(uint32_t ms) {
  // The ramp travels as its own request and is sent ahead of the brightness it is meant for;
  // callers keep that order. last_ramp_ms_ remembers the last requested value for the log lines.
  Post(kDisplayServiceId, PayloadMessage(DisplayServiceV3::kBrightnessRampDuration,
                                         DisplayServiceV3::BrightnessRampDurationRequest{ms}))
      .IgnoreError();
  last_ramp_ms_ = ms;
}

void BrightnessService::SendDisplayBrightness(uint16_t value, bool idle, bool manual) {
  Post(kDisplayServiceId, DisplayServiceV3::BrightnessMsg({value, idle})).IgnoreError();
  PW_LOG_INFO("Requesting brightness [%s, %s] dbv=%d, ramp_ms=%u", manual ? "manual" : "auto",
              idle ? "AOD" : "NBM", value, static_cast<unsigned>(last_ramp_ms_));
}

pw::Status BrightnessService::ConfigureManualBrightness(bool idle, float brightness) {
  const uint16_t limit = MaxDbv(idle);
  // Written as a negated comparison so that NaN fails it too. A value above the limit is replaced
  // by the fallback, not clamped to the limit.
  if (!(brightness >= 0) || brightness > limit) {
    PW_LOG_WARN("Invalid manual brightness requested: %.2f, max_dbv = %d",
                static_cast<double>(brightness), limit);
    brightness = kFallbackBrightness;
  }
  SendDisplayBrightness(static_cast<uint16_t>(std::round(brightness)), idle, true);
  return pw::OkStatus();
}

// Starts the algorithm if needed, but loads the curve first. A rejected curve returns before
// Start(), and SetupDisplayBrightness then shows the fallback.
pw::Status BrightnessService::ConfigureAutoBrightness(const BrightnessConfiguration& configuration,
                                                      DisplayMode mode) {
  if (!auto_brightness_algo_.SetBrightnessCurve(configuration, mode == DisplayMode::kOn,
                                                aod_enabled_)) {
    return pw::Status::InvalidArgument();
  }
  // A running algorithm has already recomputed with the new curve, so the last result and the
  // known display value must not be reset.
  if (auto_brightness_algo_.running()) return pw::OkStatus();
  // NaN marks that no result has come since this start; SyncToAp checks for it before passing the
  // lux on. It is set before Start() so that it cannot overwrite a new result.
  last_result_ = {0, __builtin_nanf(""), 0};
  if (!auto_brightness_algo_.Start().ok()) {
    PW_LOG_ERROR("Failed to start Auto Brightness Algo");
    return pw::Status::Internal();
  }
  // This is the value the first ramp is computed from. During a take-over the reported brightness
  // for the target mode is used; otherwise it stays 0, for which GetRampDurationMs returns no
  // ramp.
  current_dbv_ = 0;
  if (take_over_status_.has_value()) {
    if (mode == DisplayMode::kOn) {
      current_dbv_ = take_over_status_->nbm_brightness;
    } else if (aod_enabled_) {
      current_dbv_ = take_over_status_->aod_brightness;
    }
  }
  PW_LOG_INFO("Auto Brightness enabled, cached brightness = %d", current_dbv_);
  return pw::OkStatus();
}

pw::Status BrightnessService::SetupDisplayBrightness(DisplayMode mode) {
  // SetupDisplay has just sent a ramp for this transition. The flag makes the next automatic
  // result keep it instead of sending one computed from the brightness step.
  keep_ramp_ = true;
  if (auto_brightness_enabled_) {
    const pw::Status status = ConfigureAutoBrightness(configuration_, mode);
    // The fallback is sent just for the modes that show something; for kOff the error is returned
    // without a brightness request.
    if (!status.ok() && (mode == DisplayMode::kIdle || mode == DisplayMode::kOn)) {
      PW_LOG_WARN("Failed to configure curve, use default brightness=%d", kFallbackBrightness);
      ConfigureManualBrightness(mode == DisplayMode::kIdle, kFallbackBrightness).IgnoreError();
    }
    return status;
  }
  // Without automatic brightness the first entry of each table is the fixed level for its mode.
  // For kOff no brightness is sent.
  if (mode == DisplayMode::kIdle) {
    return ConfigureManualBrightness(true, configuration_.aod_brightness[0]);
  }
  if (mode == DisplayMode::kOn) {
    return ConfigureManualBrightness(false, configuration_.nbm_brightness[0]);
  }
  return pw::OkStatus();
}

pw::Status BrightnessService::SetupDisplayMode(DisplayMode mode) {
  // This only requests the mode. display_mode_ follows when the display reports the change through
  // kOnModeChanged.
  PW_LOG_INFO("Requesting display mode: %s", ModeName(mode));
  Post(kDisplayServiceId, DisplayServiceV3::ModeMsg(mode)).IgnoreError();
  return pw::OkStatus();
}

pw::Status BrightnessService::SetupDisplay(DisplayMode mode) {
  if (!IsSupportedMode(mode)) {
    PW_LOG_ERROR("SetupDisplay: unsupported display mode: %d", static_cast<int>(mode));
    return pw::Status::Unimplemented();
  }
  // During a take-over the mode reported by the previous owner is the starting point, as this
  // service may not have seen the latest changes.
  if (take_over_status_.has_value()) {
    display_mode_ = static_cast<DisplayMode>(take_over_status_->display_mode);
  }
  const DisplayMode current = display_mode_;
  // Equal modes are included on purpose of effect: repeating the current mode sends its brightness
  // again, so a new configuration becomes visible. These transitions use a ramp of 0, with the
  // mode requested first.
  if (current == mode || (current == DisplayMode::kOff && mode == DisplayMode::kOn) ||
      (current == DisplayMode::kOn && mode == DisplayMode::kOff) ||
      (current == DisplayMode::kOff && mode == DisplayMode::kIdle)) {
    SetupDisplayMode(mode).IgnoreError();
    SetBrightnessRampDuration(0);
    SetupDisplayBrightness(mode).IgnoreError();
  } else if (current == DisplayMode::kIdle && mode == DisplayMode::kOff) {
    // No brightness is needed for a dark panel, so only the mode is sent and the light algorithm
    // is stopped.
    SetupDisplayMode(DisplayMode::kOff).IgnoreError();
    DisableAutoBrightnessIfNeeded().IgnoreError();
  } else if (current == DisplayMode::kOn && mode == DisplayMode::kIdle) {
    // Leaving the on mode dims first and switches the mode once the fade is over, so the fade
    // still runs in the brighter mode. With a fade of 500 ms the timer is set to 16384 ticks; with
    // 0 the mode follows at once.
    SetBrightnessRampDuration(fade_out_ms_);
    SetupDisplayBrightness(DisplayMode::kIdle).IgnoreError();
    if (fade_out_ms_ == 0) {
      SetupDisplayMode(DisplayMode::kIdle).IgnoreError();
    } else {
      // OnBrightnessChanged also reads the pending mode, because brightness reports during the
      // fade already belong to the idle mode.
      pending_cross_fade_mode_ = DisplayMode::kIdle;
      cross_fade_timer_.InvokeAfter(MsToTicks(fade_out_ms_));
    }
  } else if (current == DisplayMode::kIdle && mode == DisplayMode::kOn) {
    // The opposite order to the fade-out: the panel has to be in the on mode before the brightness
    // ramps up.
    SetupDisplayMode(DisplayMode::kOn).IgnoreError();
    SetBrightnessRampDuration(fade_in_ms_);
    SetupDisplayBrightness(DisplayMode::kOn).IgnoreError();
  } else {
    // Reached from a current mode that no branch covers, for instance kHbm. Nothing has been
    // requested from the display at this point.
    PW_LOG_ERROR("SetupDisplay: Invalid precondition, current_mode=%d, new_mode=%d",
                 static_cast<int>(current), static_cast<int>(mode));
    return pw::Status::FailedPrecondition();
  }
  return pw::OkStatus();
}

// A tilt-to-bright phase in progress wins over the AOD setting.
DisplayMode BrightnessService::TargetMode() const {
  if (ttb_controller_.brightened()) return DisplayMode::kOn;
  return aod_enabled_ ? DisplayMode::kIdle : DisplayMode::kOff;
}

void BrightnessService::BrightnessCrossFadeTimerCb() {
  // Control may have been given back during the fade. The mode is then no longer requested, but
  // the pending entry is cleared in either case.
  if (display_control_ && pending_cross_fade_mode_.has_value()) {
    SetupDisplayMode(*pending_cross_fade_mode_).IgnoreError();
  }
  pending_cross_fade_mode_.reset();
}

pw::Status BrightnessService::DisableAutoBrightnessIfNeeded() {
  // Returns success when nothing is running, so callers need not check first.
  if (!auto_brightness_algo_.running()) return pw::OkStatus();
  if (!auto_brightness_algo_.Stop().ok()) {
    PW_LOG_ERROR("Failed to stop Auto Brightness Algo");
    return pw::Status::Internal();
  }
  PW_LOG_INFO("Auto Brightness disabled");
  return pw::OkStatus();
}

pw::Status BrightnessService::SetupHighBrightnessMonitoring(bool enable) {
  if (enable) {
    // Starting needs an enabled configuration. Neither that being absent nor the monitor already
    // running counts as an error.
    if (high_brightness_monitor_.started() || high_brightness_monitor_.config().enabled == 0) {
      return pw::OkStatus();
    }
    if (!high_brightness_monitor_.Start().ok()) {
      PW_LOG_ERROR("Failed to start High Brightness Monitor");
      return pw::Status::Internal();
    }
    PW_LOG_INFO("High Brightness Monitor enabled");
    return pw::OkStatus();
  }
  if (!high_brightness_monitor_.started()) return pw::OkStatus();
  if (!high_brightness_monitor_.Stop().ok()) {
    PW_LOG_ERROR("Failed to stop High Brightness Monitor");
    return pw::Status::Internal();
  }
  PW_LOG_INFO("High Brightness Monitor disabled");
  return pw::OkStatus();
}

void BrightnessService::NotifyDisplayModeChange(DisplayMode mode) {
  uint8_t status;
  switch (mode) {
    case DisplayMode::kOff:
      status = kVudDisplayOff;
      break;
    case DisplayMode::kOn:
      status = kVudDisplayOn;
      break;
    case DisplayMode::kIdle:
      status = kVudDisplayIdle;
      break;
    case DisplayMode::kHbm:
      status = kVudDisplayHbm;
      break;
    // Modes without a sensor status, such as kNone, leave both controllers uninformed instead of
    // passing on an invented value.
    default:
      return;
  }
  ttb_controller_.SendDisplayStatus(status);
  auto_brightness_algo_.OnDisplayStateChange(status, std::nullopt, std::nullopt);
}

bool BrightnessService::ConfigureApTtwGating() {
  // The last event counts only while the monitor is enabled; otherwise an old bright reading would
  // keep the gating off after the monitor was disabled.
  const bool bright_light = high_brightness_monitor_.config().enabled != 0 &&
                            last_high_brightness_event_ == HighBrightnessMonitorEvents::kAtOrAbove;
  // Tilt events are kept from the AP only if all four conditions hold. Code that changes one of
  // them has to call this method afterwards, since nothing else recomputes the result.
  const bool gating =
      ttb_enabled_ != 0 && display_control_ && !bright_light && display_updates_active_;
  sensors_.tilt_to_wake.SetGateEventsToAp(gating);
  return gating;
}

// ---- Tilt ----

void BrightnessService::OnTtbOutput(const tilt_to_bright::TtbOutputPayload& payload) {
  // One output goes to four receivers. The display change for it is not made here but in Dispatch,
  // when the private message is handled.
  const uint32_t output = static_cast<uint32_t>(payload.output);
  PostPrivate(Message(msg::kOnTtbOutput, output)).IgnoreError();
  // The audio service reads the output as the message's value.
  Post(kAudioServiceId, Message(messages::audio::kTtbOutput, output)).IgnoreError();
  Post(kUiDataServiceId, Message(messages::AsType(UiDataMessageType::kOnTiltToBright), output))
      .IgnoreError();
  Post(kRenderServiceId, Message(messages::AsType(UiDataMessageType::kOnTiltToBright), output))
      .IgnoreError();
}

void BrightnessService::OnNotificationGazeCallback(bool notification_gaze) {
  if (!notification_gaze) return;
  PW_LOG_INFO("Trigger Early Wake-Up for Notification Gaze");
  Post(kDisplayServiceId, Message(DisplayServiceV3::kEarlyWakeUp)).IgnoreError();
}

void BrightnessService::SendSimulatedTtwEvent(bool tilt) {
  // An explicit event replaces a delayed tilt that is still waiting, so the two cannot follow each
  // other.
  simulated_tilt_timer_.Cancel();
  const uint64_t now = sensors_.auto_brightness_light.NowNs();
  sensors_.tilt_to_wake.SimulateTtwEvent(tilt, now);
  PW_LOG_INFO("SendSimulatedTtwEvent: vud_ns=%llu", static_cast<unsigned long long>(now));
}

// ---- Messages ----

void BrightnessService::OnTakeDisplayControl(const DisplayStatus& status) {
  const DisplayMode reported = static_cast<DisplayMode>(status.display_mode);
  PW_LOG_INFO("McuTakeDisplayControl: display_mode=%s, panel_mode=%s@%dHz, nbm_brt=%d, aod_brt=%d",
              ModeName(reported), ModeName(static_cast<DisplayMode>(status.panel_mode)),
              status.refresh_rate_hz, status.nbm_brightness, status.aod_brightness);
  // With kNone there is no usable status: nothing is stored, and SetupDisplay starts from the mode
  // known before.
  if (reported != DisplayMode::kNone) {
    take_over_status_ = status;
    NotifyDisplayModeChange(reported);
  }
  // Set before the gating is computed, because display control is one of its conditions.
  display_control_ = true;
  ConfigureApTtwGating();
  const bool panel_on = reported == DisplayMode::kOn || reported == DisplayMode::kHbm;
  // The tilt controller is told first, since TargetMode below asks it whether the screen is
  // brightened.
  ttb_controller_.OnTtbEventPayload(
      {panel_on ? TtbEvent::kTakeDisplayControlModeOn : TtbEvent::kTakeDisplayControlModeOff,
       std::nullopt});
  // AOD needs a non-zero first AOD brightness and a panel that was not reported off. With a first
  // entry of 5 and a report of kOff, the target therefore stays off unless the screen is
  // brightened.
  aod_enabled_ = configuration_.aod_brightness[0] != 0 && reported != DisplayMode::kOff;
  auto_brightness_algo_.ProcessEvent(AutoBrightnessEvent::kOnMcuTakeDisplayControlEvent,
                                     std::nullopt);
  SetupDisplay(TargetMode()).IgnoreError();
  SetupHighBrightnessMonitoring(true).IgnoreError();
  // The status applies to this one transition. If it stayed, later calls of SetupDisplay would go
  // back to the mode reported at the take-over.
  take_over_status_.reset();
}

void BrightnessService::OnConfigRequest(const std::array<uint8_t, channel::kConfigBytes>& message) {
  // Replaces the whole stored configuration. The fixed array size matches the length DoOnMessage
  // has checked.
  std::memcpy(&configuration_, message.data() + channel::kConfigOffset, sizeof configuration_);
  ttw_enabled_ = configuration_.ttw_enabled;
  ttb_enabled_ = configuration_.ttb_enabled;
  ttb_controller_.OnTtbEventPayload(
      {ttb_enabled_ != 0 ? TtbEvent::kEnable : TtbEvent::kDisable, std::nullopt});
  // A curve needs at least two points. A single point means a fixed brightness, taken from entry
  // 0.
  auto_brightness_enabled_ = configuration_.curve_len > 1;
  aod_enabled_ = configuration_.aod_brightness[0] != 0;
  const bool gating = ConfigureApTtwGating();
  PW_LOG_INFO("kBrightnessConfigRequest: TTB_en=%d, Gating_AP_TTW=%d, AB_en=%d, AOD_en=%d",
              ttb_enabled_, gating, auto_brightness_enabled_, aod_enabled_);
  Post(kRenderServiceId, Message(msg::kAodEnabled, aod_enabled_ ? 1u : 0u)).IgnoreError();
  Post(kAudioServiceId, Message(messages::audio::kTtwConfig, ttw_enabled_)).IgnoreError();
  // Zero leaves the earlier screen timeout in force.
  if (configuration_.screen_timeout_ms != 0) {
    ttb_controller_.SetScreenTimeout(MsToTicks(configuration_.screen_timeout_ms));
  }
  // Without display control the settings are only stored, and the next take-over applies them.
  if (display_control_) SetupDisplay(TargetMode()).IgnoreError();
}

void BrightnessService::OnDisplayBrightnessConfig(const display::v3::BrightnessConfig& config) {
  // Checked before the first write, so a count that exceeds the tables leaves the stored
  // configuration untouched.
  if (config.aod_lux_count > kMaxCurvePoints) {
    PW_LOG_ERROR("kBrightnessDisplayBrightnessConfigFromDOv3: invalid curve_len = %d",
                 config.aod_lux_count);
    return;
  }
  // Entries past the new count keep their old values; curve_len marks where the valid part ends.
  // The display is not asked for anything here, so the new curve is used from the next
  // SetupDisplay on.
  for (size_t i = 0; i < config.aod_lux_count; ++i) {
    configuration_.lux[i] = config.aod_lux[i];
    configuration_.aod_brightness[i] = config.aod_brightness[i];
    configuration_.nbm_brightness[i] = config.interactive_brightness[i];
  }
  configuration_.curve_len = config.aod_lux_count;
  configuration_.screen_timeout_ms = config.display_timeout_ms;
  auto_brightness_enabled_ = config.aod_lux_count > 1;
  aod_enabled_ = configuration_.aod_brightness[0] != 0;
  PW_LOG_INFO(
      "kBrightnessDisplayBrightnessConfigFromDOv3: AB_en=%d, AOD_en=%d, curve_len=%d, "
      "timeout_ms=%u",
      auto_brightness_enabled_, aod_enabled_, config.aod_lux_count,
      static_cast<unsigned>(config.display_timeout_ms));
  Post(kRenderServiceId, Message(msg::kAodEnabled, aod_enabled_ ? 1u : 0u)).IgnoreError();
  if (config.display_timeout_ms != 0) {
    ttb_controller_.SetScreenTimeout(MsToTicks(config.display_timeout_ms));
  }
}

void BrightnessService::OnGestureConfig(const display::v3::GestureConfig& config) {
  ttw_enabled_ = config.wake_on_tilt ? 1 : 0;
  ttb_enabled_ = config.interactive_on_tilt ? 1 : 0;
  // The flags are mirrored into the stored configuration so that both copies agree.
  configuration_.ttw_enabled = ttw_enabled_;
  configuration_.ttb_enabled = ttb_enabled_;
  ttb_controller_.OnTtbEventPayload(
      {ttb_enabled_ != 0 ? TtbEvent::kEnable : TtbEvent::kDisable, std::nullopt});
  const bool gating = ConfigureApTtwGating();
  PW_LOG_INFO("kBrightnessDisplayGestureConfigFromDOv3: TTW_en=%d, TTB_en=%d, Gating_AP_TTW=%d",
              ttw_enabled_, ttb_enabled_, gating);
  Post(kAudioServiceId, Message(messages::audio::kTtwConfig, ttw_enabled_)).IgnoreError();
  if (display_control_) SetupDisplay(TargetMode()).IgnoreError();
}

void BrightnessService::OnBrightnessChanged(const DisplayServiceV3::BrightnessUpdateEvent& update) {
  current_dbv_ = update.dbv;
  // During a fade-out the pending idle mode is used although the display still reports on. The
  // value is then logged as AOD and scaled by the AOD limit.
  const DisplayMode mode = pending_cross_fade_mode_.value_or(display_mode_);
  // An off panel may only report 0. Any other combination, kHbm included, is logged and sets the
  // known brightness to 0, so the next step is not ramped.
  const bool valid = mode == DisplayMode::kIdle || mode == DisplayMode::kOn ||
                     (mode == DisplayMode::kOff && update.dbv == 0);
  const char* kind = auto_brightness_algo_.running() ? "auto" : "manual";
  const std::optional<float> observed = auto_brightness_algo_.GetLastObservedLux();
  if (!valid) {
    PW_LOG_WARN("OnBrightnessChanged: invalid [%s] dbv=%d, lux=%.2f, mode=%s)", kind, update.dbv,
                LuxOrNan(observed), ModeName(mode));
    current_dbv_ = 0;
    return;
  }
  PW_LOG_INFO(
      "OnBrightnessChanged: [%s, %s] dbv=%d, nits=%.2f, lux=%.2f, last_obs_lux=%.2f, "
      "elapsed_ns=%llu, ramp_ms=%u",
      kind,
      mode == DisplayMode::kIdle ? "AOD"
      : mode == DisplayMode::kOn ? "NBM"
                                 : "OFF",
      update.dbv, LuxOrNan(update.nits), static_cast<double>(last_result_.lux), LuxOrNan(observed),
      static_cast<unsigned long long>(update.time_ns), static_cast<unsigned>(last_ramp_ms_));
  if (mode == DisplayMode::kOff) return;
  const uint16_t max = MaxDbv(mode == DisplayMode::kIdle);
  const uint8_t percentage =
      max == 0 ? 0 : static_cast<uint8_t>(std::min<uint32_t>(update.dbv * 100u / max, 100u));
  auto_brightness_algo_.OnDisplayStateChange(std::nullopt, percentage, std::nullopt);
}

void BrightnessService::SyncToAp() {
  // An earlier lux is withdrawn first, so that the synchronizer holds one afterwards only if this
  // call sets it again below.
  auto_brightness::AutoBrightnessSynchronizer::Instance().ClearOverwrittenLux();
  // This value is what the reply carries when no brightness is known or automatic brightness is
  // off.
  int32_t brightness = -1;
  if (auto_brightness_enabled_) {
    if (display_mode_ == DisplayMode::kOff || display_mode_ == DisplayMode::kIdle) {
      // While the panel is off or idle, the reply holds the brightness the interactive mode would
      // have for the last light sample, not the one being shown.
      const std::optional<float> nbm = auto_brightness_algo_.GetNbmBrightnessFromLastAls();
      if (nbm.has_value()) brightness = static_cast<int32_t>(*nbm);
    } else if (display_mode_ == DisplayMode::kOn) {
      brightness = current_dbv_;
      if (!std::isnan(last_result_.lux)) {
        // Hands the lux behind the current brightness to the synchronizer, which for a short time
        // reports it in place of a lower reading.
        auto_brightness::AutoBrightnessSynchronizer::Instance().OverwriteAlsLux(last_result_.lux);
      }
    }
  }
  uint8_t reply[channel::kSyncReplyBytes] = {channel::kVersion, channel::kSyncReply};
  // The conversion to unsigned gives defined shifts for -1, which is sent as four FF bytes. A
  // brightness of 300 is sent as 2C 01 00 00, low byte first.
  const uint32_t bits = static_cast<uint32_t>(brightness);
  for (size_t i = 0; i < 4; ++i) reply[2 + i] = static_cast<uint8_t>(bits >> (8 * i));
  if (pw::Status sent = transport_.SendMessage(kChannel, reply, sizeof reply); !sent.ok()) {
    PW_LOG_ERROR("Failed to sync brightness to AP: %s", sent.str());
  }
}

void BrightnessService::Dispatch(const Message* message) {
  switch (message->Type()) {
    case msg::kMcuTakeDisplayControl:
      if (const DisplayStatus* status = PayloadOf<DisplayStatus>(*message)) {
        OnTakeDisplayControl(*status);
      }
      return;
    case msg::kMcuYieldDisplayControl:
      // Cleared before the gating is recomputed, so tilt events reach the AP again. A cross-fade
      // timer that fires later sees the flag and requests no mode.
      display_control_ = false;
      ConfigureApTtwGating();
      ttb_controller_.OnTtbEventPayload({TtbEvent::kYieldDisplayControl, std::nullopt});
      SetupHighBrightnessMonitoring(false).IgnoreError();
      DisableAutoBrightnessIfNeeded().IgnoreError();
      return;
    case msg::kOnAutoBrightnessResult: {
      // Rounding to three decimals keeps float noise from costing a whole step in the cast below:
      // 99.9999 becomes 100 and not 99. NaN and values up to 0 end as 0.
      const float rounded = std::round(last_result_.brightness * 1000) / 1000;
      const uint16_t target = rounded > 0 ? static_cast<uint16_t>(rounded) : 0;
      const bool brightened = ttb_controller_.brightened();
      const uint32_t ramp = ramp_controller_.GetRampDurationMs(current_dbv_, target, !brightened);
      // The first result after SetupDisplay uses the ramp already sent for the transition; later
      // results send the one computed from their step.
      if (keep_ramp_) {
        keep_ramp_ = false;
      } else {
        SetBrightnessRampDuration(ramp);
      }
      SendDisplayBrightness(target, !brightened, false);
      return;
    }
    case msg::kOnHbmStateChange: {
      // Both states are read before ConfigureApTtwGating changes the gating. If bright light ends
      // it while the screen is brightened, the AP has not been given the tilt, so a simulated one
      // is sent.
      const bool was_gating = sensors_.tilt_to_wake.IsGatingTtwEventsToAp();
      const bool brightened = ttb_controller_.brightened();
      if (!ConfigureApTtwGating() && was_gating && brightened) SendSimulatedTtwEvent(true);
      return;
    }
    case msg::kConfigRequest:
      if (const auto* bytes = PayloadOf<std::array<uint8_t, channel::kConfigBytes>>(*message)) {
        OnConfigRequest(*bytes);
      }
      return;
    case msg::kHbmConfigRequest:
      if (const auto* bytes = PayloadOf<std::array<uint8_t, channel::kHbmConfigBytes>>(*message)) {
        high_brightness_monitor::HighBrightnessConfig config;
        config.lux_threshold = ReadU32(bytes->data() + channel::kHbmThresholdOffset);
        for (size_t i = 0; i < 3; ++i) {
          config.reserved[i] = ReadU32(bytes->data() + channel::kHbmThresholdOffset + 4 * (i + 1));
        }
        config.enabled = (*bytes)[channel::kHbmEnabledOffset];
        // The configuration is only stored. Its enabled flag is read when
        // SetupHighBrightnessMonitoring is next asked to start.
        high_brightness_monitor_.set_config(config);
      }
      return;
    case msg::kOnBrightnessChanged:
      if (const auto* update = PayloadOf<DisplayServiceV3::BrightnessUpdateEvent>(*message)) {
        OnBrightnessChanged(*update);
      }
      return;
    case msg::kAutoBrightnessEvent:
      auto_brightness_algo_.ProcessEvent(static_cast<AutoBrightnessEvent>(message->Value()),
                                         std::nullopt);
      return;
    case msg::kTtbEvent:
      ttb_controller_.OnTtbEventPayload({static_cast<TtbEvent>(message->Value()), std::nullopt});
      return;
    case msg::kTtbEventPayload: {
      TtbEventPayload payload;
      {
        // The payload is copied under the lock and handled after it is released. The controller
        // may schedule another payload while handling this one, which takes the same lock and
        // would block.
        std::lock_guard lock(ttb_slots_lock_);
        payload = ttb_slots_[message->Value() % kTtbSlots];
      }
      ttb_controller_.OnTtbEventPayload(payload);
      return;
    }
    case msg::kOnTtbOutput:
      // An output may have been queued before control was given back; it must not change the
      // display any more.
      if (display_control_) {
        SetupDisplay(message->Value() == static_cast<uint32_t>(TtbOutput::kBrighten)
                         ? DisplayMode::kOn
                     : aod_enabled_ ? DisplayMode::kIdle
                                    : DisplayMode::kOff)
            .IgnoreError();
      }
      return;
    case msg::kCrossFadeTimer:
      BrightnessCrossFadeTimerCb();
      return;
    case msg::kPalmDown:
      ttb_controller_.OnTtbEventPayload({TtbEvent::kPalmDown, std::nullopt});
      // The time goes along because the algorithm uses it to decide whether the first sample after
      // a take-over may be applied at once.
      auto_brightness_algo_.ProcessEvent(
          AutoBrightnessEvent::kOnPalmDownEvent,
          auto_brightness::AutoBrightnessEventPayload{sensors_.auto_brightness_light.NowNs()});
      return;
    case msg::kOnModeChanged:
      // This is where the mode reported by the display becomes the starting point of the next
      // transition.
      display_mode_ = static_cast<DisplayMode>(message->Value());
      NotifyDisplayModeChange(display_mode_);
      PW_LOG_INFO("OnModeChanged: %s", ModeName(display_mode_));
      return;
    case msg::kSyncToAp:
      SyncToAp();
      return;
    case msg::kSimulateTilt:
      simulated_tilt_timer_.Cancel();
      // A non-zero value is a delay in milliseconds. When it ends, the timer posts this same
      // message with 0, which leads to the first branch.
      if (message->Value() == 0) {
        SendSimulatedTtwEvent(true);
      } else {
        simulated_tilt_timer_.InvokeAfter(MsToTicks(message->Value()));
      }
      return;
    case msg::kSimulateUntilt:
      SendSimulatedTtwEvent(false);
      return;
    case msg::kDisplayBrightnessConfigFromDOv3:
      if (const auto* config = PayloadOf<display::v3::BrightnessConfig>(*message)) {
        OnDisplayBrightnessConfig(*config);
      }
      return;
    case msg::kDisplayGestureConfigFromDOv3:
      if (const auto* config = PayloadOf<display::v3::GestureConfig>(*message)) {
        OnGestureConfig(*config);
      }
      return;
    case msg::kDisplayRampConfigFromDOv3:
      if (const auto* config = PayloadOf<BrightnessRampConfiguration>(*message)) {
        ApplyRampConfiguration(*config, "DOv3 RampConfig: ");
      }
      return;
    case msg::kGssGlanceable:
      if (!display_control_) return;
      PW_LOG_INFO("GSS: Glanceable");
      aod_enabled_ = true;
      SetupDisplay(ttb_controller_.brightened() ? DisplayMode::kOn : DisplayMode::kIdle)
          .IgnoreError();
      return;
    case msg::kGssNonGlanceable:
      PW_LOG_INFO("GSS: NonGlanceable");
      aod_enabled_ = false;
      // Off is requested even during a tilt-to-bright phase, unlike the glanceable case above,
      // which keeps the on mode then.
      if (display_control_) SetupDisplay(DisplayMode::kOff).IgnoreError();
      return;
    case msg::kBeginDisplayUpdates:
    case msg::kEndDisplayUpdates:
      // Begin and end share this branch, and the message type itself gives the new state, which is
      // one of the gating conditions.
      display_updates_active_ = message->Type() == msg::kBeginDisplayUpdates;
      ConfigureApTtwGating();
      return;
    default:
      return;
  }
}

}  // namespace vek::mf_services::brightness
