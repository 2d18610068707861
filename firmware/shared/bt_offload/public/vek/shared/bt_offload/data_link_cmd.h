#pragma once

// The Bluetooth offload messages of the "Bluetooth" data link, one message
// per data-link packet. Every message begins with two 32-bit little-endian
// words, the kind (`DataLinkCmd`) and the sender's packet id; the words after
// them depend on the kind:
//
//   PrepareTransport   enabled                                      12 bytes
//   PowerControl       enable, configYrePowerPinControl             16
//   BaudrateChange     speed, num_stop_bits                         16
//   LpmEnable          enable, idle_time                            16
//   SendHci            is_command, payload_length, payload          16 + payload_length
//   Acl/Sco/Event/IsoPacket  payload_length, payload                12 + payload_length
//   SniffEnable        enable                                       12
//   TriggerDebugDump   (none)                                        8
//   SnoopLogEnable     enable                                       12
//
// SendHci's payload is the H4 type byte followed by the HCI packet; the
// packets towards the application processor carry no type byte, their kind
// is the H4 type plus 3.

#include <array>
#include <cstddef>
#include <cstdint>

namespace vek::shared::bt_offload {

enum class DataLinkCmd : uint32_t {
  kPrepareTransport = 0,
  kPowerControl = 1,
  kBaudrateChange = 2,
  kLpmEnable = 3,
  kSendHci = 4,
  kAclPacket = 5,
  kScoPacket = 6,
  kEventPacket = 7,
  kIsoPacket = 8,
  kSniffEnable = 9,
  kTriggerDebugDump = 10,
  kSnoopLogEnable = 11,
};
inline constexpr uint32_t kDataLinkCmdCount = 12;

// The names used in log lines, indexed by kind.
inline constexpr std::array<const char*, kDataLinkCmdCount> kDataLinkCmdNames = {
    "PrepareTransport", "PowerControl", "BaudrateChange",   "LpmEnable",
    "SendHci",          "AclPacket",    "ScoPacket",        "EventPacket",
    "IsoPacket",        "SniffEnable",  "TriggerDebugDump", "SnoopLogEnable"};

// The least size of a message of each kind (its payload not counted).
inline constexpr std::array<uint8_t, kDataLinkCmdCount> kDataLinkCmdMinSizes = {
    12, 16, 16, 16, 16, 12, 12, 12, 12, 12, 8, 12};

// Bytes before the payload: SendHci's head, and the head of a controller
// packet towards the application processor.
inline constexpr size_t kSendHciHeadBytes = 16;
inline constexpr size_t kPacketHeadBytes = 12;
// The largest message either way.
inline constexpr size_t kMaxMessageBytes = 2800;

// The name of a kind, or nullptr for a value above the last kind.
constexpr const char* DataLinkCmdName(uint32_t command) {
  return command < kDataLinkCmdCount ? kDataLinkCmdNames[command] : nullptr;
}

// The least size of a message of `command`, 0 for a value above the last.
constexpr size_t DataLinkCmdMinSize(uint32_t command) {
  return command < kDataLinkCmdCount ? kDataLinkCmdMinSizes[command] : 0;
}

}  // namespace vek::shared::bt_offload
