#pragma once

// A blocking UART: reads and writes wait for their bytes, with an optional
// time-out on the kernel's clock. A driver derives from `Uart` and fills
// the Do* operations; those it does not support report UNIMPLEMENTED.
//
// Virtual operations, in slot order: destructor, DoEnable, DoSetBaudRate,
// DoSetFlowControl, DoConservativeReadAvailable, DoClearPendingReceiveBytes,
// DoTryReadFor, DoTryWriteFor, DoFlushOutput.

#include <cstddef>
#include <cstdint>
#include <optional>

#include "pw_bytes/span.h"
#include "pw_chrono/system_clock.h"
#include "pw_status/status.h"
#include "pw_status/status_with_size.h"

namespace pw::uart {

class UartBase {
 public:
  virtual ~UartBase() = default;

  Status Enable() { return DoEnable(true); }
  Status Disable() { return DoEnable(false); }
  Status SetBaudRate(uint32_t baud_rate) { return DoSetBaudRate(baud_rate); }
  Status SetFlowControl(bool enable) { return DoSetFlowControl(enable); }
  // Bytes that can be read without waiting (at least; possibly more).
  size_t ConservativeReadAvailable() { return DoConservativeReadAvailable(); }
  Status ClearPendingReceiveBytes() { return DoClearPendingReceiveBytes(); }

 private:
  virtual Status DoEnable(bool enable) = 0;
  virtual Status DoSetBaudRate(uint32_t baud_rate) = 0;
  virtual Status DoSetFlowControl(bool) { return Status::Unimplemented(); }
  virtual size_t DoConservativeReadAvailable() = 0;
  virtual Status DoClearPendingReceiveBytes() = 0;
};

class Uart : public UartBase {
 public:
  // Waits until `rx_buffer` is full.
  StatusWithSize ReadExactly(ByteSpan rx_buffer) { return DoTryReadFor(rx_buffer, std::nullopt); }
  // Fills `rx_buffer` or gives up after `timeout` (DEADLINE_EXCEEDED with the
  // bytes read so far).
  StatusWithSize TryReadExactlyFor(ByteSpan rx_buffer, chrono::SystemClock::duration timeout) {
    return DoTryReadFor(rx_buffer, timeout);
  }
  // Waits until every byte is sent.
  Status Write(ConstByteSpan tx_buffer) { return DoTryWriteFor(tx_buffer, std::nullopt).status(); }
  StatusWithSize TryWriteFor(ConstByteSpan tx_buffer, chrono::SystemClock::duration timeout) {
    return DoTryWriteFor(tx_buffer, timeout);
  }
  Status FlushOutput() { return DoFlushOutput(); }

 private:
  virtual StatusWithSize DoTryReadFor(ByteSpan rx_buffer,
                                      std::optional<chrono::SystemClock::duration> timeout) = 0;
  virtual StatusWithSize DoTryWriteFor(ConstByteSpan tx_buffer,
                                       std::optional<chrono::SystemClock::duration> timeout) = 0;
  virtual Status DoFlushOutput() = 0;
};

}  // namespace pw::uart
