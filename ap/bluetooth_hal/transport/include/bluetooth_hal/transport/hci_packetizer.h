#pragma once

// Cuts the controller's unframed H4 byte stream into HAL packets: a type
// byte, a header whose size depends on the type and the payload it
// announces. A byte that is no packet type is resynchronised by the
// rescuer when the configuration allows it; otherwise the read is refused.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>

#include "bluetooth_hal/hci/hal_packet.h"
#include "bluetooth_hal/transport/hci_packet_rescuer.h"

namespace bluetooth_hal::transport {

class HciPacketizer {
 public:
  enum class State : uint8_t { kWaitingForType = 0, kReadingHeader = 1, kReadingPayload = 2 };

  using PacketCallback = std::function<void(const hci::HalPacket&)>;

  explicit HciPacketizer(PacketCallback callback,
                         const hci::BluetoothActivities* activities = nullptr);

  // Consumes bytes from the front of `data` and returns how many; 0 only
  // for an empty span or a refused read. A packet reaches the callback on
  // the call that supplies its last byte; call again with the rest.
  size_t ProcessData(std::span<const uint8_t> data);

  State GetState() const { return state_; }

 private:
  size_t WaitForType(std::span<const uint8_t> data);
  size_t ReadHeader(std::span<const uint8_t> data);
  size_t ReadPayload(std::span<const uint8_t> data);
  void Deliver();

  State state_ = State::kWaitingForType;
  hci::HalPacket packet_;
  size_t expected_length_ = 0;
  size_t received_ = 0;
  PacketCallback callback_;
  HciPacketRescuer rescuer_;
};

}  // namespace bluetooth_hal::transport
