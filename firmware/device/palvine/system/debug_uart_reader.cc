#include "vek/device/palvine/debug_uart_reader.h"

#include <array>

#include "pw_thread/sleep.h"

namespace vek::device::palvine::system {

pw::chrono::SystemClock::duration DebugUartReader::Step() {
  if (!wake_manager_.IsAnyHeld()) return kIdleCheckPeriod;
  std::array<std::byte, 1> byte;
  const pw::StatusWithSize read = uart_.TryReadExactlyFor(byte, kReadTimeout);
  if (read.size() != 0) {
    shell_.ReceiveInput(byte.data(), read.size());
    return pw::chrono::SystemClock::duration(0);
  }
  return read.status().IsDeadlineExceeded() ? pw::chrono::SystemClock::duration(0) : kReadTimeout;
}

void DebugUartReader::Run() {
  for (;;) {
    const pw::chrono::SystemClock::duration wait = Step();
    if (wait.count() > 0) pw::this_thread::sleep_for(wait);
  }
}

}  // namespace vek::device::palvine::system
