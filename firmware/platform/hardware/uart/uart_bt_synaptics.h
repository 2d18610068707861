#pragma once

// The UART to the Bluetooth controller: the completion-driven UART of
// uart.h (same callbacks, same one read and one write in flight) plus the
// controller's flow-control rules. While the wake state is kAsleep the
// MCU holds its RTS line deasserted whatever the UART does, so the
// controller sends nothing; kAwake hands the line back to the UART.
//
// GetRtsState and GetCtsState return the levels of the two flow-control
// lines as the controller sees them: true is deasserted (the side that
// owns the line cannot take more bytes).
//
// Virtual operations, in slot order: destructor, DoEnable, DoDisable,
// DoIsEnabled, DoSetBaudRate, DoGetBaudRate, DoRead, DoCancelRead,
// DoConservativeReadAvailable, DoWrite, DoCancelWrite,
// DoSetBtControllerWakeState, DoDumpRegisterStatus, DoGetRtsState,
// DoGetCtsState.

#include <cstddef>
#include <cstdint>
#include <utility>

#include "hardware/uart/uart.h"
#include "pw_bytes/span.h"
#include "pw_status/status.h"

namespace vek::hardware::uart {

class UartBtSynaptics {
 public:
  using Callback = Uart::Callback;

  enum class BtControllerWakeState : uint32_t {
    kAwake = 0,
    kAsleep = 1,  // RTS held deasserted
  };

  virtual ~UartBtSynaptics() = default;

  pw::Status Enable() { return DoEnable(); }
  pw::Status Disable() { return DoDisable(); }
  bool IsEnabled() { return DoIsEnabled(); }
  pw::Status SetBaudRate(uint32_t baud_rate) { return DoSetBaudRate(baud_rate); }
  uint32_t GetBaudRate() { return DoGetBaudRate(); }

  // Completes once `buffer` is full; the buffer must outlive the read.
  pw::Status Read(pw::ByteSpan buffer, Callback&& callback) {
    return DoRead(buffer, std::move(callback));
  }
  // Ends a read in flight with CANCELLED; nothing when none is.
  void CancelRead() { DoCancelRead(); }
  // Bytes that can be read without waiting (at least; possibly more).
  size_t ConservativeReadAvailable() { return DoConservativeReadAvailable(); }
  pw::Status Write(pw::ConstByteSpan data, Callback&& callback) {
    return DoWrite(data, std::move(callback));
  }
  void CancelWrite() { DoCancelWrite(); }

  void SetBtControllerWakeState(BtControllerWakeState state) { DoSetBtControllerWakeState(state); }
  // Logs the UART's registers.
  void DumpRegisterStatus() { DoDumpRegisterStatus(); }
  // True while the MCU's RTS line is deasserted.
  bool GetRtsState() { return DoGetRtsState(); }
  // True while the controller's RTS (the MCU's CTS) line is deasserted.
  bool GetCtsState() { return DoGetCtsState(); }

 private:
  virtual pw::Status DoEnable() = 0;
  virtual pw::Status DoDisable() = 0;
  virtual bool DoIsEnabled() = 0;
  virtual pw::Status DoSetBaudRate(uint32_t baud_rate) = 0;
  virtual uint32_t DoGetBaudRate() = 0;
  virtual pw::Status DoRead(pw::ByteSpan buffer, Callback&& callback) = 0;
  virtual void DoCancelRead() = 0;
  virtual size_t DoConservativeReadAvailable() = 0;
  virtual pw::Status DoWrite(pw::ConstByteSpan data, Callback&& callback) = 0;
  virtual void DoCancelWrite() = 0;
  virtual void DoSetBtControllerWakeState(BtControllerWakeState state) = 0;
  virtual void DoDumpRegisterStatus() = 0;
  virtual bool DoGetRtsState() = 0;
  virtual bool DoGetCtsState() = 0;
};

}  // namespace vek::hardware::uart
