#pragma once

// Finds where a plausible packet starts again in an H4 byte stream that
// fell out of step. Only events, ACL data on a connected handle and Thread
// data are taken as restart points.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "bluetooth_hal/transport/transport_interface.h"

namespace bluetooth_hal::hci {
class BluetoothActivities;
}

namespace bluetooth_hal::transport {

class HciPacketRescuer {
 public:
  // `activities` answers which connection handles are open; null means the
  // process-wide tracker, looked up when first needed.
  explicit HciPacketRescuer(const hci::BluetoothActivities* activities = nullptr);

  // The offset of the first byte where a valid packet starts, or the
  // span's length if there is none.
  size_t FindValidPacketOffset(std::span<const uint8_t> data);
  // True if `data`, starting at an event's type byte, holds exactly one
  // plausible event of `event_code`.
  bool VerifyEventCodeAndItsParamLength(std::span<const uint8_t> data, uint8_t event_code);

 private:
  const hci::BluetoothActivities& Activities();

  const hci::BluetoothActivities* activities_;
  std::unique_ptr<VendorPacketValidatorInterface> validator_;
};

}  // namespace bluetooth_hal::transport
