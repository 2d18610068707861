#pragma once

// The brightness service: ServiceId 4, "Brightness", on "service_queue".
// While the MCU drives the panel it decides the display mode and the
// display brightness: it owns auto-brightness, the high-brightness monitor
// and tilt-to-bright, takes the application processor's configuration from
// the "brightness" channel (message service 10) and from the display
// service's forwarded display-offload messages, and asks the display
// service (ServiceId 9) for modes, brightness values and ramps.
//
// `DoOnMessage` runs on the link's callback thread and only posts, except
// the ramp configuration (command 5), which it applies at once. Sensor
// samples and timers reach the service only by posting; everything else
// runs on the service's thread.

#include <array>
#include <cstdint>
#include <optional>

#include "pw_status/status.h"
#include "pw_sync/interrupt_spin_lock.h"
#include "vek/chrono/steady_timer.h"
#include "vek/hardware/display/dsi_display.h"
#include "vek/korrima/pellak_transport.h"
#include "vek/mf_services/brightness/auto_brightness.h"
#include "vek/mf_services/brightness/brightness_types.h"
#include "vek/mf_services/brightness/high_brightness_monitor.h"
#include "vek/mf_services/brightness/sensor_ports.h"
#include "vek/mf_services/brightness/tilt_to_bright.h"
#include "vek/mf_services/display/v3/display_message_queue.h"
#include "vek/mf_services/display/v3/display_service_v3.h"
#include "vek/msgframework/service.h"

namespace vek::mf_services::brightness {

// Ramp durations by the size of the brightness step.
class BrightnessTransitionRampController {
 public:
  // 0 when either value is 0.
  uint32_t GetRampDurationMs(uint16_t current, uint16_t target, bool aod) const;
  void Set(const BrightnessRampConfiguration& configuration) {
    aod_ = configuration.aod;
    nbm_ = configuration.nbm;
  }

 private:
  BrightnessRampConfiguration::RampSet aod_;
  BrightnessRampConfiguration::RampSet nbm_;
};

class BrightnessService final : public ap::PellakTransport::MessageListener,
                                public msgframework::Service {
 public:
  using DisplayMode = hardware::display::DisplayMode;
  using DisplayStatus = display::v3::DisplayServiceV3::DisplayStatus;

  static constexpr ServiceId kServiceId = kBrightnessService;

  // The sensors come as ports (the firmware's are sensor-framework
  // clients): one light sensor for auto-brightness, one for the monitor.
  struct Sensors {
    LightSensorPort& auto_brightness_light;
    LightSensorPort& monitor_light;
    TiltSensorPort& tilt;
    TiltToWakeControl& tilt_to_wake;
  };

  BrightnessService(ap::PellakTransport& transport, const Sensors& sensors,
                    DsiBrightnessConfig dsi_config);

  void Setup() override;
  void Teardown() override {}
  void Dispatch(const msgframework::Message* message) override;
  pw::Status DoOnMessage(uint8_t channel, const uint8_t* data, uint32_t size) override;

  // For tests and the debug shell.
  DisplayMode display_mode() const { return display_mode_; }
  bool display_control() const { return display_control_; }
  bool auto_brightness_enabled() const { return auto_brightness_enabled_; }
  bool aod_enabled() const { return aod_enabled_; }
  uint32_t fade_in_ms() const { return fade_in_ms_; }
  uint32_t fade_out_ms() const { return fade_out_ms_; }
  const BrightnessConfiguration& configuration() const { return configuration_; }
  const auto_brightness::AutoBrightnessAlgorithmImpl& auto_brightness() const {
    return auto_brightness_algo_;
  }
  const tilt_to_bright::TiltToBrightImpl& tilt_to_bright() const { return ttb_controller_; }
  const high_brightness_monitor::HighBrightnessMonitor& monitor() const {
    return high_brightness_monitor_;
  }

 private:
  pw::Status SetupDisplay(DisplayMode mode);
  pw::Status SetupDisplayMode(DisplayMode mode);
  pw::Status SetupDisplayBrightness(DisplayMode mode);
  pw::Status ConfigureAutoBrightness(const BrightnessConfiguration& configuration,
                                     DisplayMode mode);
  pw::Status ConfigureManualBrightness(bool idle, float brightness);
  void SendDisplayBrightness(uint16_t value, bool idle, bool manual);
  void SetBrightnessRampDuration(uint32_t ms);
  pw::Status DisableAutoBrightnessIfNeeded();
  pw::Status SetupHighBrightnessMonitoring(bool enable);
  void NotifyDisplayModeChange(DisplayMode mode);
  bool ConfigureApTtwGating();
  void OnTtbOutput(const tilt_to_bright::TtbOutputPayload& payload);
  void OnNotificationGazeCallback(bool notification_gaze);
  void SendSimulatedTtwEvent(bool tilt);
  void BrightnessCrossFadeTimerCb();
  void ScheduleAutoBrightnessEvent(auto_brightness::AutoBrightnessEvent event);
  void ScheduleTtbEvent(tilt_to_bright::TtbEvent event);
  void ScheduleTtbEventPayload(const tilt_to_bright::TtbEventPayload& payload);
  void ApplyRampConfiguration(const BrightnessRampConfiguration& configuration, const char* prefix);
  void SyncToAp();
  void OnBrightnessChanged(const display::v3::DisplayServiceV3::BrightnessUpdateEvent& update);
  void OnConfigRequest(const std::array<uint8_t, channel::kConfigBytes>& message);
  void OnDisplayBrightnessConfig(const display::v3::BrightnessConfig& config);
  void OnGestureConfig(const display::v3::GestureConfig& config);
  void OnTakeDisplayControl(const DisplayStatus& status);
  DisplayMode TargetMode() const;
  uint16_t MaxDbv(bool idle) const {
    return idle ? dsi_config_.max_aod_dbv : dsi_config_.max_nbm_dbv;
  }

  ap::PellakTransport& transport_;
  Sensors sensors_;
  DsiBrightnessConfig dsi_config_;
  BrightnessTransitionRampController ramp_controller_;
  auto_brightness::AutoBrightnessAlgorithmImpl auto_brightness_algo_;
  high_brightness_monitor::HighBrightnessMonitor high_brightness_monitor_;
  tilt_to_bright::TiltToBrightImpl ttb_controller_;

  BrightnessConfiguration configuration_{};
  auto_brightness::Result last_result_{0, __builtin_nanf(""), 0};
  uint16_t current_dbv_ = 0;
  HighBrightnessMonitorEvents last_high_brightness_event_ = HighBrightnessMonitorEvents::kBelow;
  uint8_t ttw_enabled_ = 0;
  uint8_t ttb_enabled_ = 0;
  bool display_control_ = false;
  bool display_updates_active_ = false;
  DisplayMode display_mode_ = DisplayMode::kOff;
  std::optional<DisplayMode> pending_cross_fade_mode_;
  std::optional<DisplayStatus> take_over_status_;
  bool aod_enabled_ = true;
  bool auto_brightness_enabled_ = false;
  uint32_t last_ramp_ms_ = 0;
  bool keep_ramp_ = false;
  uint32_t fade_in_ms_ = 300;
  uint32_t fade_out_ms_ = 300;
  chrono::SteadyTimer cross_fade_timer_;
  chrono::SteadyTimer simulated_tilt_timer_;
  // Tilt events with their timestamps, from the sensor worker: a slot per
  // event in flight, named by the posted value (no allocation per sample).
  static constexpr size_t kTtbSlots = 8;
  pw::sync::InterruptSpinLock ttb_slots_lock_;
  std::array<tilt_to_bright::TtbEventPayload, kTtbSlots> ttb_slots_{};
  uint32_t ttb_next_slot_ = 0;
};

}  // namespace vek::mf_services::brightness
