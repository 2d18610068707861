#pragma once

// The console TTY's output on the debug UART: writes through the blocking
// UART driver without a time-out, ready once the UART is enabled.

#include <cstddef>

#include "hardware/ambiq/apollo5/uart_blocking.h"
#include "xrb/tty.h"

namespace vek::hardware::ambiq::apollo5 {

class TtyOut final : public xrb::TtyOut {
 public:
  explicit TtyOut(UartBlocking& uart) : uart_(uart) {}

  // OK or INTERNAL.
  pw::Status Transmit(const void* bytes, size_t length) override {
    const pw::Status status =
        uart_.Write(pw::ConstByteSpan(static_cast<const std::byte*>(bytes), length));
    return status.ok() ? status : pw::Status::Internal();
  }
  bool IsReady() override { return uart_.enabled(); }

 private:
  UartBlocking& uart_;
};

}  // namespace vek::hardware::ambiq::apollo5
