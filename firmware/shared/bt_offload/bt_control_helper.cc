#include "vek/shared/bt_offload/bt_control_helper.h"

namespace bt::fbs::helper {
namespace {

constexpr size_t kInitialSize = 1024;

template <typename T>
std::vector<uint8_t> Finish(flatbuffers::FlatBufferBuilder& builder, BtControl type,
                            flatbuffers::Offset<T> member) {
  builder.Finish(CreateBtControlMsg(builder, type, member.Union()));
  return {builder.GetBufferPointer(), builder.GetBufferPointer() + builder.GetSize()};
}

}  // namespace

std::vector<uint8_t> EncodeNotifyConfig(bool hci_passthrough, bool snoop_log_mode) {
  flatbuffers::FlatBufferBuilder builder(kInitialSize);
  return Finish(builder, BtControl::NotifyConfig,
                CreateNotifyConfig(builder, hci_passthrough, snoop_log_mode));
}

std::vector<uint8_t> EncodeSetPower(bool power_on, bool mcu_drives_pin) {
  flatbuffers::FlatBufferBuilder builder(kInitialSize);
  return Finish(builder, BtControl::SetPower, CreateSetPower(builder, power_on, mcu_drives_pin));
}

std::vector<uint8_t> EncodeSetLowPowerMode(bool enable, uint8_t idle_time) {
  flatbuffers::FlatBufferBuilder builder(kInitialSize);
  return Finish(builder, BtControl::SetLowPowerMode,
                CreateSetLowPowerMode(builder, enable, idle_time));
}

std::vector<uint8_t> EncodeSetBaudRate(int32_t speed, uint8_t stop_bits) {
  flatbuffers::FlatBufferBuilder builder(kInitialSize);
  return Finish(builder, BtControl::SetBaudRate, CreateSetBaudRate(builder, speed, stop_bits));
}

std::vector<uint8_t> EncodeGetDebugDump() {
  flatbuffers::FlatBufferBuilder builder(kInitialSize);
  return Finish(builder, BtControl::GetDebugDump, CreateGetDebugDump(builder));
}

const BtControlMsg* DecodeControl(const uint8_t* buffer, size_t size) {
  if (buffer == nullptr) return nullptr;
  flatbuffers::Verifier verifier(buffer, size);
  if (!VerifyBtControlMsgBuffer(verifier)) return nullptr;
  return GetBtControlMsg(buffer);
}

}  // namespace bt::fbs::helper
