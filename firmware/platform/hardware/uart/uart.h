#pragma once

// A UART driven by completions: a read or a write starts at once and its
// callback runs (in the UART's interrupt) when it ends, with OK, CANCELLED
// (cancelled before it ended) or INTERNAL (the hardware reported an error).
// One read and one write may be in flight at a time.
//
// Virtual operations, in slot order: destructor, DoEnable, DoDisable,
// DoIsEnabled, DoSetBaudRate, DoGetBaudRate, DoRead, DoCancelRead,
// DoConservativeReadAvailable, DoWrite, DoCancelWrite, DoDumpRegisterStatus.

#include <cstddef>
#include <cstdint>
#include <utility>

#include "pw_bytes/span.h"
#include "pw_function/function.h"
#include "pw_status/status.h"

namespace vek::hardware::uart {

class Uart {
 public:
  using Callback = pw::Function<void(pw::Status), 2 * sizeof(void*)>;

  virtual ~Uart() = default;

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
  // Logs the UART's registers.
  void DumpRegisterStatus() { DoDumpRegisterStatus(); }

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
  virtual void DoDumpRegisterStatus() = 0;
};

}  // namespace vek::hardware::uart
