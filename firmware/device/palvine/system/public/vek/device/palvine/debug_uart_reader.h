#pragma once

// The debug UART's reader: while any core wake lock is held it reads the
// UART a byte at a time (waiting up to 10 ms for one) and hands what it read
// to the debug shell; while none is held the UART is left alone and the
// reader checks again every 100 ms. A read that fails at once (the UART is
// not enabled) is retried after 10 ms.

#include <chrono>
#include <cstddef>

#include "hardware/cpu/core_wake_lock.h"
#include "pw_chrono/system_clock.h"
#include "pw_uart/uart.h"
#include "xrb/rpc/rpc.h"

namespace vek::device::palvine::system {

class DebugUartReader {
 public:
  static constexpr pw::chrono::SystemClock::duration kReadTimeout =
      pw::chrono::SystemClock::for_at_least(std::chrono::milliseconds(10));
  static constexpr pw::chrono::SystemClock::duration kIdleCheckPeriod =
      pw::chrono::SystemClock::for_at_least(std::chrono::milliseconds(100));

  DebugUartReader(pw::uart::Uart& uart, hardware::cpu::CoreWakeManager& wake_manager,
                  xrb::rpc::AsynchronousHandler& shell)
      : uart_(uart), wake_manager_(wake_manager), shell_(shell) {}

  // One pass; how long to wait before the next (zero after a byte or a
  // read that waited its time-out).
  pw::chrono::SystemClock::duration Step();
  // The body of the "debug_uart_read" thread; never returns.
  [[noreturn]] void Run();

 private:
  pw::uart::Uart& uart_;
  hardware::cpu::CoreWakeManager& wake_manager_;
  xrb::rpc::AsynchronousHandler& shell_;
};

}  // namespace vek::device::palvine::system
