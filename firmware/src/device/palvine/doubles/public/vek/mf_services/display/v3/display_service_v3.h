#pragma once

// Stand-in for the firmware's display service until it is built: the
// service object the board wires (ServiceId 9, "Display") with its
// configuration, over the real panel driver.
//
// What it does: `Setup` enables the panel (a failure is fatal) and opens
// nothing else; `Dispatch` applies the requests that map one to one onto the
// driver: display mode (0x0905, value = mode), checkerboard on and off
// (0x0911, 0x0912) and the DSI logging mask (0x0914, value = mask). Every
// other message type is counted in `unhandled_messages` and dropped: there
// is no frame pacing, no hand-over between the processors and no traffic on
// the display-control link here. Runs on the display queue's thread.

#include <cstdint>

#include "pw_metric/metric.h"
#include "vek/hardware/display/dsi_display.h"
#include "vek/mf_services/display/framebuffer.h"
#include "vek/mf_services/display/static_framebuffer_info.h"
#include "vek/mf_services/msgframework/service.h"
#include "vek/shared/data_link/data_link.h"

namespace vek::mf_services::display::v3 {

class DisplayServiceV3 : public msgframework::Service {
 public:
  static constexpr ServiceId kServiceId = 9;

  enum Message : mf_services::MessageType {
    kModeUpdate = 0x0905,
    kCheckerboardOn = 0x0911,
    kCheckerboardOff = 0x0912,
    kDsiLogging = 0x0914,
  };

  struct Config {
    hardware::display::DsiDisplay& display;
    bool img_retention_mitigation_supported;
    // Vsyncs that brightness updates wait after the panel went from idle to on.
    uint8_t brightness_hold;
    Framebuffer* framebuffer;
    shared::data_link::DataLink& display_control_link;
  };

  // `config` is held by reference; `metrics` is the service's metric group.
  DisplayServiceV3(const Config& config, pw::metric::Group& metrics);

  void Setup() override;
  void Teardown() override {}
  void Dispatch(const msgframework::Message* message) override;

  const Config& config() const { return config_; }
  pw::Status last_status() const { return last_status_; }
  uint32_t unhandled_messages() const { return unhandled_messages_.value(); }

 private:
  const Config& config_;
  bool checkerboard_on_ = false;
  pw::Status last_status_;
  pw::metric::TypedMetric<uint32_t> unhandled_messages_;
};

}  // namespace vek::mf_services::display::v3
