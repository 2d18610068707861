#pragma once

// The fetch of the MCU's HCI snoop log into a file, which the data-link
// helper runs as part of a transport debug dump.
//
// The MCU serves its log piece by piece over its Bluetooth offload RPC
// service (GetSnoopLogDataNextChunk, channel 22), reached through the MCU
// supervisor's "mcu_rpc" socket tunnel on a socket data link. The pieces
// go to the file as they come; a transfer that does not end normally
// removes the file.

#include <chrono>
#include <cstddef>
#include <string_view>
#include <vector>

#include "mcu_supervisord/data_link/ap_socket_data_link.h"
#include "mcu_supervisord/data_link/data_link_rpc_connection.h"
#include "mcu_supervisord/data_link/simple_blocking_rpc_connection_client.h"
#include "pw_result/result.h"
#include "pw_rpc/client.h"
#include "pw_sync/binary_semaphore.h"
#include "vek/mf_services/ap/message_service_channels.h"
#include "vek/shared/data_link/links.h"

namespace android::hardware::bluetooth::hci {

// One answer of GetSnoopLogDataNextChunk (`GetSnoopLogResponseData`): the
// chunk's bytes and whether it is the last. DATA_LOSS for bytes that do not
// decode as the message.
struct SnoopLogChunk {
  std::vector<uint8_t> data;
  bool done = false;
};
pw::Result<SnoopLogChunk> DecodeSnoopLogChunk(pw::ConstByteSpan payload);

class RpcHelper {
 public:
  static constexpr char kSocketName[] = "mcu_rpc";
  static constexpr uint8_t kChannelId =
      vek::mf_services::ap::ChannelOf(vek::mf_services::ap::MessageService::kRpc0);
  static constexpr size_t kPacketSize = vek::shared::data_link::kRpcPacketBytes;
  static constexpr size_t kMaxChunk = vek::shared::data_link::kSnoopLogChunkBytes;
  static constexpr auto kCallTimeout = std::chrono::seconds(2);
  static constexpr auto kOpenTimeout = std::chrono::seconds(5);

  RpcHelper();
  virtual ~RpcHelper() = default;
  RpcHelper(const RpcHelper&) = delete;
  RpcHelper& operator=(const RpcHelper&) = delete;

  // Fetches the log into `path` (created or truncated, mode 0660) when the
  // snoop log is on; the outcome is in the log and the file.
  virtual void GetSnoopLog(std::string_view path);

 private:
  pw::sync::BinarySemaphore transaction_;
  std::byte link_buffer_[kPacketSize + 2];
  std::byte packet_buffer_[kPacketSize];
  std::byte read_buffer_[kPacketSize];
  vek::shared::data_link::ApSocketTransport transport_{kSocketName};
  vek::shared::data_link::ApSocketDataLink link_;
  pw::rpc::Client client_;
  vek::shared::data_link::DataLinkRpcConnection::ClientEndpoint endpoint_;
  vek::shared::data_link::DataLinkRpcConnection connection_;
  vek::shared::data_link::SimpleBlockingRpcConnectionClient connection_client_;
};

}  // namespace android::hardware::bluetooth::hci
