#pragma once

// The initiator of an I2C bus: one write-then-read transaction on a target,
// with a time-out. A driver fills DoWriteReadFor.
//
// Virtual operations, in slot order: destructor, DoWriteReadFor,
// DoProbeDeviceFor (by default a one-byte read).

#include <array>
#include <cstddef>

#include "pw_bytes/span.h"
#include "pw_chrono/system_clock.h"
#include "pw_i2c/address.h"
#include "pw_status/status.h"

namespace pw::i2c {

class Initiator {
 public:
  virtual ~Initiator() = default;

  // Writes `tx` and then, without a stop between, reads `rx`. Either may be
  // empty.
  Status WriteReadFor(Address device_address, ConstByteSpan tx_buffer, ByteSpan rx_buffer,
                      chrono::SystemClock::duration timeout) {
    return DoWriteReadFor(device_address, tx_buffer, rx_buffer, timeout);
  }
  Status WriteFor(Address device_address, ConstByteSpan tx_buffer,
                  chrono::SystemClock::duration timeout) {
    return DoWriteReadFor(device_address, tx_buffer, ByteSpan(), timeout);
  }
  Status ReadFor(Address device_address, ByteSpan rx_buffer,
                 chrono::SystemClock::duration timeout) {
    return DoWriteReadFor(device_address, ConstByteSpan(), rx_buffer, timeout);
  }
  Status ProbeDeviceFor(Address device_address, chrono::SystemClock::duration timeout) {
    return DoProbeDeviceFor(device_address, timeout);
  }

 private:
  virtual Status DoWriteReadFor(Address device_address, ConstByteSpan tx_buffer, ByteSpan rx_buffer,
                                chrono::SystemClock::duration timeout) = 0;
  virtual Status DoProbeDeviceFor(Address device_address, chrono::SystemClock::duration timeout) {
    std::array<std::byte, 1> byte;
    return DoWriteReadFor(device_address, ConstByteSpan(), byte, timeout);
  }
};

}  // namespace pw::i2c
