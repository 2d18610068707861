#include "bluetooth_hal/legacy/offload/bt_offload_messages.h"

namespace android::hardware::bluetooth::hci {
namespace {

using vek::shared::bt_offload::kPacketHeadBytes;

void PutWord(uint8_t* out, uint32_t value) {
  for (size_t i = 0; i < 4; ++i) out[i] = static_cast<uint8_t>(value >> (8 * i));
}

uint32_t GetWord(const uint8_t* in) {
  uint32_t value = 0;
  for (size_t i = 0; i < 4; ++i) value |= static_cast<uint32_t>(in[i]) << (8 * i);
  return value;
}

}  // namespace

const char* DataLinkCmdToString(uint32_t command) {
  const char* name = vek::shared::bt_offload::DataLinkCmdName(command);
  return name != nullptr ? name : "UNKNOWN!";
}

OffloadCommand::OffloadCommand(DataLinkCmd cmd, uint32_t packet_id,
                               std::span<const uint32_t> fields)
    : cmd_(cmd), size_(8 + 4 * fields.size()) {
  PutWord(&bytes_[0], static_cast<uint32_t>(cmd));
  PutWord(&bytes_[4], packet_id);
  for (size_t i = 0; i < fields.size(); ++i) PutWord(&bytes_[8 + 4 * i], fields[i]);
}

uint32_t OffloadCommand::word(size_t index) const {
  return 4 * index + 4 <= size_ ? GetWord(&bytes_[4 * index]) : 0;
}

OffloadCommand OffloadCommand::PrepareTransport(uint32_t packet_id, bool enabled) {
  const uint32_t fields[] = {enabled ? 1u : 0u};
  return {DataLinkCmd::kPrepareTransport, packet_id, fields};
}

OffloadCommand OffloadCommand::PowerControl(uint32_t packet_id, bool enable,
                                            bool mcu_drives_power_pin) {
  const uint32_t fields[] = {enable ? 1u : 0u, mcu_drives_power_pin ? 1u : 0u};
  return {DataLinkCmd::kPowerControl, packet_id, fields};
}

OffloadCommand OffloadCommand::BaudrateChange(uint32_t packet_id, uint32_t speed) {
  const uint32_t fields[] = {speed, kSendHciStopBits};
  return {DataLinkCmd::kBaudrateChange, packet_id, fields};
}

OffloadCommand OffloadCommand::LpmEnable(uint32_t packet_id, bool enable) {
  const uint32_t fields[] = {enable ? 1u : 0u, kLpmIdleTime};
  return {DataLinkCmd::kLpmEnable, packet_id, fields};
}

OffloadCommand OffloadCommand::SniffEnable(uint32_t packet_id, bool enable) {
  const uint32_t fields[] = {enable ? 1u : 0u};
  return {DataLinkCmd::kSniffEnable, packet_id, fields};
}

OffloadCommand OffloadCommand::TriggerDebugDump(uint32_t packet_id) {
  return {DataLinkCmd::kTriggerDebugDump, packet_id, {}};
}

OffloadCommand OffloadCommand::SnoopLogEnable(uint32_t packet_id, bool enable) {
  const uint32_t fields[] = {enable ? 1u : 0u};
  return {DataLinkCmd::kSnoopLogEnable, packet_id, fields};
}

std::array<uint8_t, vek::shared::bt_offload::kSendHciHeadBytes> SendHciHead(uint32_t packet_id,
                                                                            bool is_command,
                                                                            uint32_t hci_length) {
  std::array<uint8_t, vek::shared::bt_offload::kSendHciHeadBytes> head{};
  PutWord(&head[0], static_cast<uint32_t>(DataLinkCmd::kSendHci));
  PutWord(&head[4], packet_id);
  PutWord(&head[8], is_command ? 1u : 0u);
  PutWord(&head[12], hci_length + 1);
  return head;
}

pw::Result<ControllerPacket> ReadControllerPacket(std::span<const uint8_t> packet) {
  if (packet.size() < kPacketHeadBytes) return pw::Status::DataLoss();
  ControllerPacket read;
  read.cmd = GetWord(&packet[0]);
  read.packet_id = GetWord(&packet[4]);
  const uint32_t payload_length = GetWord(&packet[8]);
  if (payload_length > packet.size() - kPacketHeadBytes) return pw::Status::DataLoss();
  read.payload = packet.subspan(kPacketHeadBytes, payload_length);
  return read;
}

}  // namespace android::hardware::bluetooth::hci
