/*
 * Fetches a core dump from the MCU's bootloader over RPC, saves it in a rotated file and then
 * clears the MCU's copy. HandleCoredump drives the sequence: connect, ask for the size, transfer
 * in chunks, clear. The steps share connection_, which EstablishConnection fills and the others
 * require. Clearing comes last and is reached only when the transfer returned OK, so a failed
 * transfer leaves the dump on the MCU for another try.
 */
#include "mcu_supervisord/boot/apollo_coredump.h"

#include "android-base/properties.h"
#include "mcu_supervisord/base/log.h"
#include "mcu_supervisord/base/rotated_log_writer.h"
#include "mcu_supervisord/boot/bootloader_rpc.h"

namespace mcu_supervisord::apollo_coredump {
namespace {

using namespace std::chrono_literals;
using bootloader_rpc::CallUnary;
using bootloader_rpc::kChunkBytes;
using bootloader_rpc::kCoredumpService;
using vek::shared::data_link::VekDataLink;

// Applies to each RPC on its own, not to the transfer as a whole.
constexpr auto kCallTimeout = 3s;

}  // namespace

ApolloCoredumpProtocol::ApolloCoredumpProtocol(
    vek::shared::data_link::internal::FileDescriptorInterface& fd_interface)
    : pool_({VekDataLink::kBootloader}, fd_interface) {}

// Creates the connection at the first call and reuses it afterwards. If creation fails,
// connection_ stays null and a later call tries again.
pw::Status ApolloCoredumpProtocol::EstablishConnection() {
  if (connection_ == nullptr) {
    connection_ =
        ScopedConnection::Create(pool_, "Bootloader", 5s, bootloader_rpc::kBootloaderChannel,
                                 bootloader_rpc::kPacketBufferBytes);
    if (connection_ == nullptr) return pw::Status::Unavailable();
  }
  SUP_LOG(INFO, "Established connection for the core dump transfer");
  return pw::OkStatus();
}

// NotFound has two sources here: no connection, or the bootloader answering that there is no dump.
// HandleCoredump connects first, so there it means the latter.
pw::Result<uint32_t> ApolloCoredumpProtocol::GetCoredumpStatus() {
  if (connection_ == nullptr) return pw::Status::NotFound();
  const bootloader_rpc::UnaryAnswer answer =
      CallUnary(*connection_, kCoredumpService, "GetCoredumpStatus", {}, kCallTimeout);
  if (answer.status.IsNotFound()) return pw::Status::NotFound();
  if (!answer.responded || !answer.status.ok()) return answer.status;
  return bootloader_rpc::DecodeCoredumpStatusResponse(answer.payload);
}

pw::Status ApolloCoredumpProtocol::TransferAndSaveCoredump(uint32_t size) {
  if (connection_ == nullptr) return pw::Status::NotFound();
  // Rounds up, so a last partial chunk counts: a size of two full chunks plus one byte gives 3.
  // The number is only logged; the loop runs on offset, and short answers can make it take more
  // requests.
  const size_t chunks = (static_cast<size_t>(size) + kChunkBytes - 1) / kChunkBytes;
  SUP_LOG(INFO, "Starting core dump transfer of %zu chunks", chunks);
  RotatedLogWriter writer(kCoredumpPath, kCoredumpRotations, kCoredumpMaxBytes);
  // A chunk that comes short is asked again from the offset it reached, so
  // the file holds the whole core dump before the MCU's copy is cleared.
  uint32_t offset = 0;
  while (offset < size) {
    // The last request covers just the remainder. The decoder refuses more bytes than asked, so
    // offset can't pass size.
    const uint32_t asked = std::min(kChunkBytes, size - offset);
    const bootloader_rpc::UnaryAnswer answer =
        CallUnary(*connection_, kCoredumpService, "GetCoredumpChunk",
                  bootloader_rpc::EncodeCoredumpChunkRequest(offset, asked), kCallTimeout);
    pw::Result<bootloader_rpc::Bytes> data =
        answer.responded && answer.status.ok()
            ? bootloader_rpc::DecodeCoredumpChunkResponse(answer.payload, asked)
            : pw::Result<bootloader_rpc::Bytes>(answer.status.ok() ? pw::Status::Unknown()
                                                                   : answer.status);
    // An empty chunk would never reach the end.
    if (data.ok() && data->empty()) data = pw::Status::DataLoss();
    if (!data.ok()) {
      SUP_LOG(ERROR, "Coredump transfer failed with status: %s", data.status().str());
      return data.status();
    }
    writer.Write(*data);
    offset += static_cast<uint32_t>(data->size());
  }
  SUP_LOG(INFO, "Core dump transfer finished successfully");
  return pw::OkStatus();
}

// A failure is only logged, as the dump has already been saved by then.
void ApolloCoredumpProtocol::ClearCoredumpStorage() {
  if (connection_ == nullptr) return;
  const bootloader_rpc::UnaryAnswer answer =
      CallUnary(*connection_, kCoredumpService, "ClearCoredumpStorage", {}, kCallTimeout);
  if (!answer.responded || !answer.status.ok()) {
    SUP_LOG(ERROR, "Core dump storage was not successfully cleared: %s", answer.status.str());
    return;
  }
  SUP_LOG(INFO, "Core dump storage successfully cleared");
}

pw::Status ApolloCoredumpProtocol::HandleCoredump() {
  // User builds skip the whole sequence and report OK. An unset property reads as "" and does not
  // skip it.
  if (android::base::GetProperty("ro.build.type", "") == "user") return pw::OkStatus();
  if (pw::Status s = EstablishConnection(); !s.ok()) return s;
  pw::Result<uint32_t> size = GetCoredumpStatus();
  // Having no dump is the normal case and counts as success; other failures of the query become
  // Internal.
  if (size.status().IsNotFound()) {
    SUP_LOG(INFO, "Core dump not available");
    return pw::OkStatus();
  }
  if (!size.ok()) {
    SUP_LOG(ERROR, "Coredump transfer failed with status: %s", size.status().str());
    return pw::Status::Internal();
  }
  if (pw::Status s = TransferAndSaveCoredump(*size); !s.ok()) return s;
  ClearCoredumpStorage();
  return pw::OkStatus();
}

}  // namespace mcu_supervisord::apollo_coredump
