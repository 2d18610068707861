#pragma once

// The VBL's RPC services on the "Bootloader" link (channel 30), messages
// encoded and decoded by hand (proto/bootloader_update.proto,
// proto/coredump.proto), and one blocking unary call with a deadline on the
// process's clock.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "mcu_supervisord/rpc_pool/data_link_pool.h"
#include "pw_result/result.h"
#include "pw_rpc/channel.h"
#include "pw_span/span.h"
#include "pw_status/status.h"
#include "vek/mf_services/ap/message_service_channels.h"

namespace mcu_supervisord::bootloader_rpc {

using Bytes = std::vector<std::byte>;

inline constexpr uint8_t kBootloaderChannel =
    vek::mf_services::ap::ChannelOf(vek::mf_services::ap::MessageService::kBootloader);
inline constexpr uint32_t kPacketBufferBytes = 1024;
inline constexpr uint32_t kChunkBytes = 960;
inline constexpr uint32_t kUpdateService =
    pw::rpc::internal::Hash("bootloader_update.BootloaderUpdateService");
inline constexpr uint32_t kCoredumpService = pw::rpc::internal::Hash("coredump.CoredumpRpcService");

// The end of one call: `responded` when the server answered (with `status`
// and `payload`); otherwise `status` is the client's error, or
// DEADLINE_EXCEEDED when nothing came in time.
struct UnaryAnswer {
  pw::Status status = pw::Status::DeadlineExceeded();
  bool responded = false;
  Bytes payload;
};

UnaryAnswer CallUnary(ScopedConnection& connection, uint32_t service, std::string_view method,
                      pw::span<const std::byte> request, pw::chrono::SystemClock::duration timeout);

// bootloader_update.BootloaderUpdateService
Bytes EncodeMemRegionSha256Request(uint32_t address, uint32_t size);
struct MemRegionSha256Response {
  uint32_t status = 0;
  Bytes sha256;
};
pw::Result<MemRegionSha256Response> DecodeMemRegionSha256Response(pw::span<const std::byte> bytes);
Bytes EncodeLoadChunkRequest(uint32_t address, pw::span<const std::byte> data);
// The response's status field.
pw::Result<uint32_t> DecodeLoadChunkResponse(pw::span<const std::byte> bytes);

// coredump.CoredumpRpcService
pw::Result<uint32_t> DecodeCoredumpStatusResponse(pw::span<const std::byte> bytes);
Bytes EncodeCoredumpChunkRequest(uint32_t offset, uint32_t size);
// The chunk's data; more than `asked` bytes is refused (DATA_LOSS).
pw::Result<Bytes> DecodeCoredumpChunkResponse(pw::span<const std::byte> bytes, uint32_t asked);

}  // namespace mcu_supervisord::bootloader_rpc
