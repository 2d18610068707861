#pragma once

// Receives the Bluetooth controller's crash and error reports over its
// two-wire debug channel and hands them to the Bluetooth offload manager.
//
// The controller clocks a report out bit by bit, most significant bit
// first: a 16-bit error code, a 16-bit payload length and the payload (both
// numbers high byte first). Each activating edge of the clock line samples
// the data pin. A report ends with its last payload byte (or with its length
// when that is 0), or when the clock stops for kTimeout in the middle of
// one; what was received is then logged and, once the error code is
// complete, reported through the offload manager's work enqueuer (the
// manager must exist by then: a report without it is fatal). Payloads above
// kMaxPayload bytes are cut to it.
//
// Enable/Disable run in a task. The clock interrupt and the time-out timer's
// interrupt share the state without a lock: a report is one stream and the
// timer only fires once the clock has stopped.

#include <array>
#include <cstdint>

#include "am_hal_gpio.h"
#include "pw_digital_io/digital_io.h"
#include "pw_status/status.h"
#include "vek/chrono/steady_timer.h"

namespace vek::hardware::ambiq::apollo5 {

class BtSynapticsDebugCollector {
 public:
  static constexpr size_t kMaxPayload = 128;
  // About 30 ms without a clock edge ends a report.
  static constexpr chrono::SteadyClock::duration kTimeout{984};

  enum class State : uint32_t {
    kIdle = 0,
    kErrorCode = 1,
    kLength = 2,
    kPayload = 3,
  };

  BtSynapticsDebugCollector(pw::digital_io::DigitalInInterrupt& clock, uint32_t data_pin,
                            am_hal_gpio_pincfg_t data_pin_config);
  BtSynapticsDebugCollector(const BtSynapticsDebugCollector&) = delete;
  BtSynapticsDebugCollector& operator=(const BtSynapticsDebugCollector&) = delete;

  // Configures the data pin (its HAL error is returned), enables the clock
  // line and its interrupt, and starts idle.
  pw::Status Enable();
  // Stops the clock interrupt and drops a report in progress.
  pw::Status Disable();

  State state() const { return static_cast<State>(state_); }

 private:
  void HandleInterrupt();
  void HandleTimeout();
  void ProcessByte(uint8_t byte);
  void ProcessMessage();
  void DumpState();
  void ResetState();

  static void ReportError(void* error_code);

  pw::digital_io::DigitalInInterrupt& clock_;
  const uint32_t data_pin_;
  const am_hal_gpio_pincfg_t data_pin_config_;

  uint32_t state_ = 0;
  uint16_t error_code_ = 0;
  uint8_t bit_count_ = 0;
  uint8_t current_byte_ = 0;
  uint16_t length_ = 0;
  uint16_t bytes_received_ = 0;
  std::array<uint8_t, kMaxPayload> payload_{};
  chrono::SteadyTimer timer_;
};

}  // namespace vek::hardware::ambiq::apollo5
