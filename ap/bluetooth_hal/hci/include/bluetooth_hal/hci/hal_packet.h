#pragma once

// One HCI packet as it travels inside the HAL: the H4 packet-type byte
// followed by the HCI bytes, tagged with its direction and its producer.

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace bluetooth_hal::hci {

enum class HciPacketType : uint8_t {
  kUnknown = 0x00,
  kCommand = 0x01,
  kAclData = 0x02,
  kScoData = 0x03,
  kEvent = 0x04,
  kIsoData = 0x05,
  kThreadData = 0x70,
  kHdlcData = 0x7E,
};

enum class PacketDirection : uint8_t {
  kUnknown = 0,
  kHostToController = 1,
  kControllerToHost = 2,
};

enum class PacketSource : uint8_t {
  kUnknown = 0,
  kController = 1,
  kStack = 2,
  kHalClient = 3,
};

// Whether `byte` is one of the packet types other than kUnknown.
bool IsKnownPacketType(uint8_t byte);

class HalPacket : public std::vector<uint8_t> {
 public:
  HalPacket() = default;
  HalPacket(std::initializer_list<uint8_t> bytes) : std::vector<uint8_t>(bytes) {}
  explicit HalPacket(std::vector<uint8_t> bytes) : std::vector<uint8_t>(std::move(bytes)) {}

  HciPacketType GetType() const;
  uint16_t GetCommandOpcode() const;
  uint8_t GetEventCode() const;
  bool IsCommandCompleteStatusEvent() const;
  uint16_t GetCommandOpcodeFromGeneratedEvent() const;
  uint8_t GetCommandCompleteEventResult() const;
  // "(size)[hh hh ...]" with at most `max_bytes` bytes printed.
  std::string ToString(size_t max_bytes = 16) const;

  PacketDirection GetDirection() const { return direction_; }
  void SetDirection(PacketDirection direction) { direction_ = direction; }
  PacketSource GetSource() const { return source_; }
  void SetSource(PacketSource source) { source_ = source; }

 private:
  uint16_t Le16At(size_t index) const {
    return static_cast<uint16_t>((*this)[index] | ((*this)[index + 1] << 8));
  }
  bool IsEventWithCode(uint8_t code, size_t min_size) const;

  PacketDirection direction_ = PacketDirection::kUnknown;
  PacketSource source_ = PacketSource::kUnknown;
};

}  // namespace bluetooth_hal::hci
