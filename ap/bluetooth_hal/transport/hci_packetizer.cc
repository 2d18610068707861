/*
 * Runs a state machine over H4 bytes: type byte, header, payload, then back to the type. A call to
 * ProcessData handles one stage at most, so the caller loops with the bytes left over. packet_
 * collects bytes across calls and received_ counts those of the current header or payload, so a
 * packet may be split over reads at any point. The rescuer is consulted only between packets, when
 * the byte due to be a type is not one.
 */
#include "bluetooth_hal/transport/hci_packetizer.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <utility>

#include "bluetooth_hal/config/hal_config_loader.h"
#include "bluetooth_hal/debug/debug_central.h"

namespace bluetooth_hal::transport {
namespace {

using debug::AnchorType;
using debug::LogHelper;
using hci::HciPacketType;
using util::LogSeverity;

constexpr char kTag[] = "bluetooth_hal.transport.hci_packetizer";

// Header bytes after the type byte; 0 for a byte that is no packet type.
size_t HeaderSize(uint8_t type) {
  switch (static_cast<HciPacketType>(type)) {
    case HciPacketType::kCommand:
      return 3;
    case HciPacketType::kAclData:
      return 4;
    case HciPacketType::kScoData:
      return 3;
    case HciPacketType::kEvent:
      return 2;
    case HciPacketType::kIsoData:
      return 4;
    case HciPacketType::kThreadData:
      return 4;
    default:
      return 0;
  }
}

// The payload length the complete header of `p` announces.
size_t PayloadLength(const hci::HalPacket& p) {
  switch (static_cast<HciPacketType>(p[0])) {
    case HciPacketType::kCommand:
    case HciPacketType::kScoData:
      return p[3];
    case HciPacketType::kEvent:
      return p[2];
    case HciPacketType::kAclData:
    case HciPacketType::kThreadData:
      return static_cast<size_t>(p[3] | (p[4] << 8));
    case HciPacketType::kIsoData:
      // The top two bits of the 16-bit field are not part of the length, so FF FF gives 0x3FFF =
      // 16383.
      return static_cast<size_t>(p[3] | ((p[4] & 0x3F) << 8));
    default:
      return 0;
  }
}

std::string Hex(unsigned value, const char* format) {
  char text[16];
  std::snprintf(text, sizeof(text), format, value);
  return text;
}

}  // namespace

HciPacketizer::HciPacketizer(PacketCallback callback, const hci::BluetoothActivities* activities)
    : callback_(std::move(callback)), rescuer_(activities) {}

size_t HciPacketizer::ProcessData(std::span<const uint8_t> data) {
  if (data.empty()) return 0;
  switch (state_) {
    case State::kWaitingForType:
      return WaitForType(data);
    case State::kReadingHeader:
      return ReadHeader(data);
    case State::kReadingPayload:
      return ReadPayload(data);
  }
  return 0;
}

size_t HciPacketizer::WaitForType(std::span<const uint8_t> data) {
  packet_.clear();
  size_t offset = 0;
  if (HeaderSize(data[0]) == 0) {
    const bool rescue = config::HalConfigLoader::GetLoader().IsEnhancedPacketValidationSupported();
    // Without rescue the offset is set to the span's size, the same value the rescuer returns for
    // no match, so one test covers both refusals.
    offset = rescue ? rescuer_.FindValidPacketOffset(data) : data.size();
    if (offset >= data.size()) {
      std::string shown;
      for (size_t i = 0; i < std::min<size_t>(data.size(), 6); ++i) shown += Hex(data[i], " %X");
      LogHelper(AnchorType::kNoAnchor, LogSeverity::kError, kTag, /*to_kernel_log=*/true)
          << "ProcessData"
          << ": "
          << "Host Received Unimplemented Packet Type: " << Hex(data[0], "%02X")
          << ", bytes_read: " << Hex(static_cast<unsigned>(data.size()), "%X")
          << ", packet:" << shown;
      // The state stays kWaitingForType, so the next read is again judged from its first byte.
      return 0;
    }
    LogHelper(AnchorType::kNoAnchor, LogSeverity::kInfo, kTag)
        << "ProcessData"
        << ": Drop " << offset << " bytes to recovery.";
  }
  // data[offset] has a nonzero header size on both paths: it was tested above or is one of the
  // types the rescuer accepts. ReadHeader relies on that.
  packet_.push_back(data[offset]);
  received_ = 0;
  state_ = State::kReadingHeader;
  return offset + 1;
}

size_t HciPacketizer::ReadHeader(std::span<const uint8_t> data) {
  const size_t header = HeaderSize(packet_[0]);
  const size_t take = std::min(header - received_, data.size());
  packet_.insert(packet_.end(), data.begin(), data.begin() + static_cast<std::ptrdiff_t>(take));
  received_ += take;
  if (received_ == header) {
    expected_length_ = PayloadLength(packet_);
    received_ = 0;
    state_ = State::kReadingPayload;
    // Deliver at once: leaving it to ReadPayload would hold the packet until more bytes came, and
    // that call would then return 0, which callers take as a refusal.
    if (expected_length_ == 0) Deliver();
  }
  return take;
}

size_t HciPacketizer::ReadPayload(std::span<const uint8_t> data) {
  const size_t take = std::min(expected_length_ - received_, data.size());
  packet_.insert(packet_.end(), data.begin(), data.begin() + static_cast<std::ptrdiff_t>(take));
  received_ += take;
  if (received_ == expected_length_) Deliver();
  return take;
}

void HciPacketizer::Deliver() {
  // The callback gets a reference to packet_, which the next type byte clears, so it must copy
  // what it keeps. The state is reset only after it returns.
  if (callback_) callback_(packet_);
  received_ = 0;
  expected_length_ = 0;
  state_ = State::kWaitingForType;
}

}  // namespace bluetooth_hal::transport
