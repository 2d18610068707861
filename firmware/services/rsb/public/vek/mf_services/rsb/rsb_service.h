#pragma once

// The rotating side button while the MCU owns it: ServiceId 26, "Rsb", on
// "rsb_touch_queue", on the "rsb" channel (message service 20). A reader
// thread reads the driver's motion on each interrupt and sends every report
// to the application processor as {1, 1, u32 index, i16 motion, u16 0},
// then pauses for the debounce (16 ms unless the AP sets it). Report
// indices count modulo 100; a ring keeps each index's last report time.
//
// The bus is given by the arbitration service (kI2cBusToMcu, kI2cBusToAp), so the
// service never asks for the offload itself. The sensor framework's
// glanceability gating applies only with a GSS setting, which this
// firmware does not have: every report is sent.
//
// `DoOnMessage` runs on the link's callback thread and only posts; the
// driver's callbacks post from its interrupt. The reader thread reads the
// driver, the ring, the counter and the display mode; everything else runs
// on the queue's thread.

#include <array>
#include <atomic>
#include <cstdint>

#include "pw_status/status.h"
#include "pw_sync/thread_notification.h"
#include "pw_thread/options.h"
#include "vek/device/palvine/rsb/rsb.h"
#include "vek/hardware/display/dsi_display.h"
#include "vek/korrima/pellak_transport.h"
#include "vek/msgframework/message_types.h"
#include "vek/msgframework/service.h"

namespace vek::mf_services::rsb {

namespace protocol {
inline constexpr uint8_t kVersion = 1;
inline constexpr uint8_t kRsbEventAck = 0;
inline constexpr uint8_t kRsbMotionEvent = 1;
inline constexpr uint8_t kRsbEnableOffload = 2;
inline constexpr uint8_t kRsbDisableOffload = 3;
inline constexpr uint8_t kRsbDriverOpened = 4;
inline constexpr uint8_t kRsbDriverClosed = 5;
inline constexpr uint8_t kSetDebounceTimeOut = 6;
inline constexpr uint8_t kRsbRequestOffload = 7;
inline constexpr uint8_t kRsbDisplaySuspend = 8;
inline constexpr uint8_t kRsbDisplayResume = 9;
inline constexpr size_t kEventAckBytes = 6;
inline constexpr size_t kEnableOffloadBytes = 8;
inline constexpr size_t kSetDebounceBytes = 3;
inline constexpr size_t kMotionEventBytes = 10;
}  // namespace protocol

#pragma pack(push, 1)
struct MotionAckMessage {
  uint8_t first;
  uint8_t second;
  uint16_t third;
};
struct InputOffloadEnableMessage {
  uint16_t rsb_sensitivity;
  uint16_t wake_sensitivity;
};
#pragma pack(pop)

namespace msg = msgframework::messages::rsb;

class Rsb final : public ap::PellakTransport::MessageListener, public msgframework::Service {
 public:
  static constexpr ServiceId kServiceId = kRsbService;
  static constexpr size_t kRingSize = 100;
  static constexpr uint32_t kDefaultDebounceMs = 16;
  enum class DriverState : uint8_t { kOpened = 1, kClosed = 2 };

  // Without reader options (tests) no thread starts; `ReadReport` then
  // does one step of its loop.
  Rsb(ap::PellakTransport& transport, device::palvine::rsb::Rsb& driver,
      const pw::thread::Options* reader_options);

  void Setup() override;
  void Teardown() override {}
  void Dispatch(const msgframework::Message* message) override;
  pw::Status DoOnMessage(uint8_t channel, const uint8_t* data, uint32_t size) override;

  // One report if the driver has motion: read, time-stamped and sent (or
  // counted as dropped). False when there was none.
  bool ReadReport();

  bool offload_enabled() const { return offload_enabled_; }
  DriverState driver_state() const { return driver_state_; }
  uint32_t debounce_ms() const { return debounce_ms_.load(); }
  uint32_t dropped_reports() const { return dropped_reports_.load(); }
  uint64_t ring_time(size_t index) const { return ring_[index % kRingSize]; }

 private:
  void OnReadTask();
  void EnableDriver();
  void DisableDriver();

  ap::PellakTransport& transport_;
  device::palvine::rsb::Rsb& driver_;
  const pw::thread::Options* reader_options_;
  pw::sync::ThreadNotification reader_notification_;
  std::array<uint64_t, kRingSize> ring_{};
  std::atomic<uint32_t> sequence_{0};
  std::atomic<uint32_t> debounce_ms_{kDefaultDebounceMs};
  bool offload_enabled_ = false;
  DriverState driver_state_ = DriverState::kOpened;
  std::atomic<hardware::display::DisplayMode> display_mode_{hardware::display::DisplayMode::kOn};
  std::atomic<bool> gss_filter_{true};
  std::atomic<uint32_t> dropped_reports_{0};
};

}  // namespace vek::mf_services::rsb
