#pragma once

// Fetches the MCU's pending crash snapshot over "vek.snapshot.SnapshotRpcService"
// (proto/snapshot_rpc.proto) in chunks of at most 512 bytes, stores it as
// "/data/vendor/log/mcu/debug_log.tag7" with a completion byte in
// "debug_log.tag8", clears it on the MCU and hands the file to `handler`.
// True when there was no snapshot or it was fetched, stored and cleared.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "mcu_supervisord/base/crash_snapshot_handler.h"
#include "mcu_supervisord/rpc_pool/data_link_pool.h"

namespace mcu_supervisord {

inline constexpr uint32_t kSnapshotChunkBytes = 512;

bool RequestSnapshotRpc(DataLinkPool& pool, CrashSnapshotHandler& handler);

namespace internal {
// Fields 1 (status) and 2 (size, or data) of a snapshot service response.
struct SnapshotResponseFields {
  uint32_t status = 0;
  uint32_t size = 0;
  std::vector<std::byte> data;
};
SnapshotResponseFields DecodeSnapshotResponse(pw::span<const std::byte> payload);
}  // namespace internal

}  // namespace mcu_supervisord
