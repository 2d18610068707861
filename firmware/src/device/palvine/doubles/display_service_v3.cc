// Turns display messages into calls on the panel driver. Setup enables the panel, and Dispatch
// then handles one message at a time by its type, keeping the last mode result and the
// checkerboard state between messages.
#define PW_LOG_MODULE_NAME "DISPLAY"

#include "vek/mf_services/display/v3/display_service_v3.h"

#include "pw_assert/check.h"
#include "pw_log/log.h"

namespace vek::mf_services::display::v3 {

using hardware::display::DisplayMode;

DisplayServiceV3::DisplayServiceV3(const Config& config, pw::metric::Group& metrics)
    : Service(kServiceId, "Display"),
      config_(config),
      unhandled_messages_("unhandled_messages", 0u, metrics) {}

void DisplayServiceV3::Setup() { PW_CHECK_OK(config_.display.Enable()); }

void DisplayServiceV3::Dispatch(const msgframework::Message* message) {
  switch (message->Type()) {
    case kModeUpdate:
      // A failed mode change is logged and kept in last_status_ but not retried; other message
      // types leave that status alone.
      last_status_ = config_.display.SetDisplayMode(static_cast<DisplayMode>(message->Value()));
      if (!last_status_.ok()) {
        PW_LOG_ERROR("Failed to set display mode %d with status = %s",
                     static_cast<int>(message->Value()), last_status_.str());
      }
      return;
    case kCheckerboardOn:
    case kCheckerboardOff: {
      // Switched only when its state differs.
      const bool on = message->Type() == kCheckerboardOn;
      // The state starts as off, so an off request before the first on never reaches the driver.
      if (on == checkerboard_on_) return;
      checkerboard_on_ = on;
      if (on) {
        config_.display.DsiCheckerboardEnable();
      } else {
        config_.display.DsiCheckerboardDisable();
      }
      return;
    }
    case kDsiLogging:
      // Only the low eight bits of the value are used: 0x1FF becomes 0xFF.
      config_.display.SetDsiLogging(static_cast<uint8_t>(message->Value()));
      return;
    default:
      unhandled_messages_.Increment();
      return;
  }
}

}  // namespace vek::mf_services::display::v3
