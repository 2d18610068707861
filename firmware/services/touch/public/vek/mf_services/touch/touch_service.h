#pragma once

// The touch panel on the bus the MCU shares with the application
// processor: ServiceId 34, "Touch", on "rsb_touch_queue", on the "touch"
// channel (message service 11). While the AP owns the panel it forwards
// input events (a palm key becomes a palm-down for the brightness service);
// while the MCU owns it (touch offload) the service reads the controller on
// every interrupt and sends each report to the AP, unless the touch lock
// filters it.
//
// Channel messages start with u8 version (1) and u8 command. From the AP:
// 1 input event (11 bytes), 2 offload enable, 3 offload disable (any size),
// 6 touch settings (3 bytes). From the MCU: 4 touch report (156 bytes),
// 5 request control (2), 6 request settings (2, once at start-up).
//
// `DoOnMessage`, the interrupt callback and the request timer only post;
// every state change and device access happens in `Dispatch`.

#include <cstdint>

#include "pw_status/status.h"
#include "vek/base/small_utils.h"
#include "vek/chrono/steady_timer.h"
#include "vek/device/palvine/touch/rm6d031_touch.h"
#include "vek/hardware/display/dsi_display.h"
#include "vek/korrima/pellak_transport.h"
#include "vek/msgframework/message_types.h"
#include "vek/msgframework/service.h"

namespace vek::mf_services::touch {

using device::palvine::touch::TouchData;
using device::palvine::touch::TouchPoints;
static_assert(sizeof(TouchData) == 154);

namespace protocol {
inline constexpr uint8_t kVersion = 1;
inline constexpr uint8_t kInputEvent = 1;
inline constexpr uint8_t kOffloadEnable = 2;
inline constexpr uint8_t kOffloadDisable = 3;
inline constexpr uint8_t kTouchReport = 4;
inline constexpr uint8_t kRequestControl = 5;
inline constexpr uint8_t kSettings = 6;
inline constexpr size_t kInputEventBytes = 11;
inline constexpr size_t kSettingsBytes = 3;
inline constexpr size_t kTouchReportBytes = 2 + sizeof(TouchData);
// The touch kernel channel's display-mode message.
inline constexpr uint8_t kKernelDisplayMode = 0;
}  // namespace protocol

namespace msg = msgframework::messages::touch;

using GestureType = ::vek::hardware::touch::GestureType;
const char* GetGestureName(uint8_t gesture);

#pragma pack(push, 1)
struct InputMessage {
  uint8_t type;
  uint32_t code;
  int32_t value;
};
#pragma pack(pop)
static_assert(sizeof(InputMessage) == 9);

// Input events the AP forwards; a palm key press is a palm-down for the
// brightness service.
class TouchEventDispatcher {
 public:
  static constexpr uint32_t kPalmKey = 142;
  explicit TouchEventDispatcher(msgframework::Sender sender) : sender_(sender) {}
  pw::Status HandleTouchInputEvent(const InputMessage& message);
  pw::Status DispatchTouchKeyEvent(uint32_t code, int32_t value);

 private:
  msgframework::Sender sender_;
};

// Drops reports while touch is offloaded and the wearer locked the screen.
class TouchFilterController {
 public:
  // 0 passes the report, non-zero drops it.
  int FilterTouch(const TouchPoints& points);
  void Enable() { enabled_ = true; }
  void Disable() { enabled_ = false; }
  void OnTouchLockSettingChanged(bool lock);
  uint32_t filtered_count() const { return filtered_count_; }
  bool enabled() const { return enabled_; }

 private:
  uint32_t filtered_count_ = 0;
  bool touch_lock_ = false;
  bool enabled_ = false;
};

class TouchService : public ap::PellakTransport::MessageListener, public msgframework::Service {
 public:
  static constexpr ServiceId kServiceId = kTouchService;
  struct Config {
    bool report_display_mode = false;
  };

  TouchService(const Config& config, ap::PellakTransport& transport)
      : Service(kServiceId, "Touch"), config_(config), transport_(transport) {}

  void Setup() override {}
  void Teardown() override {}
  void Dispatch(const msgframework::Message* message) override;
  // A bare 9-byte input event (the offload service reads the full protocol).
  pw::Status DoOnMessage(uint8_t channel, const uint8_t* data, uint32_t size) override;

  static msgframework::Message TouchMsg(hardware::display::DisplayMode mode) {
    return msgframework::Message(msg::kTouchDisplayModeChanged, static_cast<uint32_t>(mode));
  }

 protected:
  pw::Status SendToAp(const uint8_t* bytes, uint32_t size);
  void ReportDisplayModeToTouchKernel(hardware::display::DisplayMode mode);
  pw::Status OnInputMessage(const uint8_t* bytes, uint32_t size);

  const Config& config_;
  ap::PellakTransport& transport_;
  msgframework::Sender sender_{this};
  TouchEventDispatcher dispatcher_{sender_};
};

class TouchServiceOffload final : public TouchService {
 public:
  static constexpr uint8_t kMaxControlRequests = 6;
  static constexpr chrono::SteadyClock::duration kRequestInterval{32768};

  // `wait_for_ap` false: the service asks for the panel by itself.
  TouchServiceOffload(const Config& config, ap::PellakTransport& transport,
                      device::palvine::touch::RM6D031Touch& device, bool wait_for_ap);

  void Setup() override;
  void Dispatch(const msgframework::Message* message) override;
  pw::Status DoOnMessage(uint8_t channel, const uint8_t* data, uint32_t size) override;
  // Safe from the device's interrupt callback.
  void OnTouchInterrupt() {
    PostPrivate(msgframework::Message(msg::kTouchInterrupt)).IgnoreError();
  }

  bool offloaded() const { return offloaded_; }
  uint8_t request_count() const { return request_count_; }
  const TouchFilterController& filter() const { return filter_; }

 private:
  void HandleTouchEvent(const TouchData& data);
  void Enable();
  void Disable();
  void RequestControl();

  device::palvine::touch::RM6D031Touch& device_;
  chrono::SteadyTimer request_timer_;
  TouchFilterController filter_;
  bool offloaded_ = false;
  uint8_t request_count_ = 0;
  bool wait_for_ap_;
};

}  // namespace vek::mf_services::touch
