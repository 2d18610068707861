#pragma once

// Fetches the MCU's pending crash snapshot over "vek.snapshot.SnapshotRpcService"
// (proto/snapshot_rpc.proto) in chunks of at most 512 bytes, stores it as
// "/data/vendor/log/mcu/debug_log.tag7" with a completion byte in
// "debug_log.tag8", clears it on the MCU and hands the file to `handler`.
// True when there was no snapshot or it was fetched, stored and cleared.

#include "mcu_supervisord/crash_snapshot_handler.h"
#include "mcu_supervisord/data_link_pool.h"

namespace mcu_supervisord {

inline constexpr uint32_t kSnapshotChunkBytes = 512;

bool RequestSnapshotRpc(DataLinkPool& pool, CrashSnapshotHandler& handler);

}  // namespace mcu_supervisord
