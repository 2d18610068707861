#pragma once

// The MCU's DSI host: power of the display controller and the D-PHY, DSI
// command writes and reads, and frame transfers started on the panel's
// tearing-effect (vsync) edge.
//
// Events to the owner (SetCallback): 0 vsync, 1 transfer start, 2 transfer
// complete. At a tearing-effect edge with a frame pending the host reports
// 1, launches the transfer and then reports 0; the controller's frame-end
// interrupt reports 2.
//
// Sending or reading on an unpowered host and an unknown framebuffer format
// are fatal; a payload of 256 bytes or more and unsupported data types are
// INVALID_ARGUMENT; controller errors are INTERNAL.

#include <atomic>
#include <cstdint>

#include "hardware/cpu/core_wake_lock.h"
#include "pw_bytes/span.h"
#include "pw_digital_io/digital_io.h"
#include "pw_function/function.h"
#include "pw_status/status.h"
#include "pw_sync/binary_semaphore.h"
#include "vek/mf_services/display/static_framebuffer_info.h"

namespace vek::hardware::ambiq::apollo5 {

// DSI data types as on the wire.
enum class DsiDataType : uint8_t {
  kGenericShortWriteNoParam = 0x03,
  kDcsShortWriteNoParam = 0x05,
  kGenericShortWrite1Param = 0x13,
  kDcsShortWrite1Param = 0x15,
  kGenericShortWrite2Param = 0x23,
  kGenericLongWrite = 0x29,
  kDcsLongWrite = 0x39,
};

enum class DsiHostEvent : uint8_t {
  kVsync = 0,
  kTransferStart = 1,
  kTransferComplete = 2,
};

class DsiHost {
 public:
  using Callback = pw::Function<void(DsiHostEvent)>;
  static constexpr size_t kMaxPayload = 256;  // exclusive
  static constexpr size_t kMaxReadBytes = 4;

  struct Config {
    const mf_services::display::StaticFramebufferInfo* framebuffer_info;
    pw::digital_io::DigitalInInterrupt* tearing_effect;
    bool mipi_ulps_supported;
  };

  explicit DsiHost(const Config& config);
  virtual ~DsiHost() = default;

  virtual pw::Status Init();
  virtual void SetCallback(Callback&& callback) { callback_ = std::move(callback); }
  // `for_commands`: the host is powered for commands or a brightness change
  // rather than for a frame.
  virtual pw::Status PowerOn(bool for_commands);
  virtual void PowerOff();
  virtual pw::Status CheckPowerOn();
  virtual pw::Status DsiWritePacket(DsiDataType type, pw::ConstByteSpan payload);
  virtual pw::Status DsiReadPacket(uint8_t command, pw::ByteSpan buffer);
  virtual pw::Status SendFrame(const void* framebuffer,
                               const mf_services::display::StaticFramebufferInfo& info,
                               uint16_t offset_x, uint16_t offset_y);
  virtual pw::Status EnableVsync();
  virtual pw::Status DisableVsync();
  virtual void SetDsiLogging(uint8_t) {}
  // This host draws no checkerboard pattern.
  virtual void EnableCheckerboard() {}
  virtual void DisableCheckerboard() {}
  virtual void SetCheckerboardConfig(uint32_t) {}
  virtual bool IsCheckerboardDisabled() { return true; }
  virtual bool IsCheckerboardActive() { return false; }
  virtual pw::Status SetBrightness(uint8_t command, uint16_t value);
  virtual void CleanFramebufferDataCache() {}

  bool frame_pending() const { return frame_pending_.load(); }

  // Interrupt entries (tearing-effect edge, controller frame end).
  void HandleTearingEffect();
  void HandleFrameEnd();

 private:
  void Report(DsiHostEvent event) {
    if (callback_) callback_(event);
  }
  bool Powered();

  const Config config_;
  const bool mipi_ulps_supported_;
  cpu::CoreWakeLock wake_lock_;
  Callback callback_;
  std::atomic<bool> frame_pending_{false};
  pw::sync::BinarySemaphore frame_done_;
  uint32_t width_ = 0;
  uint32_t height_ = 0;
  uint32_t row_bytes_ = 0;
  uint8_t format_ = 0;
};

}  // namespace vek::hardware::ambiq::apollo5
