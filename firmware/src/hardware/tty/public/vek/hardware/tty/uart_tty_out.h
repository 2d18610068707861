#pragma once

// The console TTY's output on the debug UART: blocking writes, ready once
// the UART is enabled.

#include <cstddef>

#include "xrb/crash_time_tty.h"
#include "xrb/tty.h"

namespace vek::hardware::ambiq::apollo5 {

class TtyOut final : public xrb::TtyOut {
 public:
  explicit TtyOut(xrb::CrashTimeUart& uart) : uart_(uart) {}

  // OK or INTERNAL.
  pw::Status Transmit(const void* bytes, size_t length) override {
    const pw::Status status =
        uart_.Transmit(pw::ConstByteSpan(static_cast<const std::byte*>(bytes), length));
    return status.ok() ? status : pw::Status::Internal();
  }
  bool IsReady() override { return uart_.enabled(); }

 private:
  xrb::CrashTimeUart& uart_;
};

}  // namespace vek::hardware::ambiq::apollo5
