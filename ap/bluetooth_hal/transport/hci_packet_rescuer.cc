/*
 * Scans a span of H4 bytes front to back and reports the first offset where the type byte and what
 * follows look like a packet. Events are judged by code and length, ACL data by asking the
 * connection tracker, Thread data by fixed byte values. No stream bytes are kept between calls, so
 * a candidate is judged only by the span it lies in.
 */
#include "bluetooth_hal/transport/hci_packet_rescuer.h"

#include <array>
#include <optional>

#include "bluetooth_hal/debug/bluetooth_activities.h"
#include "bluetooth_hal/debug/debug_central.h"

namespace bluetooth_hal::transport {
namespace {

using debug::AnchorType;
using debug::LogHelper;
using util::LogSeverity;

constexpr char kTag[] = "bluetooth_hal.transport.hci_packet_rescuer";

// Events whose parameters have a fixed length.
struct FixedLengthEvent {
  uint8_t code;
  uint8_t length;
};
constexpr std::array<FixedLengthEvent, 15> kFixedLengthEvents{{
    {0x0F, 4},
    {0x12, 8},
    {0x23, 13},
    {0x03, 11},
    {0x14, 6},
    {0x2E, 11},
    {0x04, 10},
    {0x17, 6},
    {0x30, 3},
    {0x05, 4},
    {0x1B, 3},
    {0x38, 4},
    {0x0C, 8},
    {0x0D, 21},
    {0x39, 2},
}};

std::optional<uint8_t> FixedLength(uint8_t code) {
  for (const FixedLengthEvent& event : kFixedLengthEvents) {
    if (event.code == code) return event.length;
  }
  return std::nullopt;
}

constexpr uint8_t kCommandComplete = 0x0E;
constexpr uint8_t kNumberOfCompletedPackets = 0x13;
constexpr uint8_t kLeMeta = 0x3E;
constexpr uint8_t kVendorSpecific = 0xFF;
constexpr uint8_t kMaxLeSubevent = 41;

}  // namespace

HciPacketRescuer::HciPacketRescuer(const hci::BluetoothActivities* activities)
    : activities_(activities), validator_(VendorPacketValidatorInterface::Create()) {
  if (!validator_) {
    LogHelper(AnchorType::kNoAnchor, LogSeverity::kError, kTag)
        << "HciPacketRescuer"
        << ": Failed to create VendorPacketValidator.";
  }
}

const hci::BluetoothActivities& HciPacketRescuer::Activities() {
  if (!activities_) activities_ = &hci::BluetoothActivities::Get();
  return *activities_;
}

size_t HciPacketRescuer::FindValidPacketOffset(std::span<const uint8_t> data) {
  const size_t n = data.size();
  for (size_t i = 0; i < n; ++i) {
    const uint8_t type = data[i];
    const size_t following = n - i - 1;
    // The subspan runs to the end of `data`, so an event passes only if it is the last thing in
    // the span; one trailing byte rules it out.
    if (type == static_cast<uint8_t>(hci::HciPacketType::kEvent) && following >= 1 &&
        VerifyEventCodeAndItsParamLength(data.subspan(i), data[i + 1])) {
      return i;
    }
    if (type == static_cast<uint8_t>(hci::HciPacketType::kAclData) && following >= 2) {
      // Little-endian, low 12 bits only; the upper four bits are flags, so 0x23 0x31 gives handle
      // 0x123.
      const uint16_t handle = static_cast<uint16_t>(data[i + 1] | ((data[i + 2] & 0x0F) << 8));
      if (Activities().IsConnected(handle)) return i;
    }
    // Five following bytes are required because data[i + 5], the first payload byte, is read; the
    // announced length is not compared with the span.
    if (type == static_cast<uint8_t>(hci::HciPacketType::kThreadData) && following >= 5 &&
        data[i + 1] == 0 && data[i + 2] == 0 && data[i + 5] >= 0x80 && data[i + 5] <= 0x8F) {
      return i;
    }
  }
  return n;
}

bool HciPacketRescuer::VerifyEventCodeAndItsParamLength(std::span<const uint8_t> data,
                                                        uint8_t event_code) {
  const size_t m = data.size();
  // The size test must come first, as data[2] is read here and below. A length byte of 4 needs
  // exactly 4 + 3 = 7 bytes.
  if (m <= 2 || m != static_cast<size_t>(data[2]) + 3) return false;
  if (const std::optional<uint8_t> length = FixedLength(event_code)) return data[2] == *length;
  switch (event_code) {
    case kCommandComplete:
      // An event without parameters has m == 3 and passes the length test above, so data[3] needs
      // its own bound.
      return m > 3 && data[3] == 1;
    case kNumberOfCompletedPackets:
      return m > 3 && data[3] <= Activities().GetConnectionHandleCount();
    case kLeMeta:
      return m > 3 && data[3] >= 1 && data[3] <= kMaxLeSubevent;
    case kVendorSpecific:
      return validator_ && validator_->IsValidVendorSpecificEvent(data);
    default:
      return false;
  }
}

}  // namespace bluetooth_hal::transport
