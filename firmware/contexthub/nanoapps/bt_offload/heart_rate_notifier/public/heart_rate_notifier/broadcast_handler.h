#pragma once

// The heart-rate broadcasts: at most two to BLE peers (remote) and one to
// the host (local). Indices put the local broadcast first when it is active.
// Single-threaded; nothing allocates.

#include <cstddef>
#include <cstdint>
#include <optional>

#include "pw_containers/vector.h"

namespace chre::bt_offload::heart_rate_notifier::broadcast_handler {

enum class Mode : uint8_t { kLocal = 1, kRemote = 2 };
enum class State : uint8_t { kPending = 1, kReady = 2 };

struct ActiveBroadcast {
  Mode mode;
  uint16_t conn_handle;  // 0xFFFF for the local broadcast
  uint16_t att_handle;   // 0 for the local broadcast
  uint32_t tx_interval_ms;
  uint64_t last_sent_ns;  // 0: never
  State state;
};

class BroadcastHandler {
 public:
  static constexpr size_t kMaxRemoteBroadcasts = 2;
  static constexpr uint16_t kLocalConnHandle = 0xFFFF;

  // Replaces any local broadcast; always succeeds.
  bool StartLocalBroadcast(uint32_t tx_interval_ms);
  bool StopLocalBroadcast();
  // A broadcast on `conn_handle` takes the new attribute handle and
  // interval; otherwise a new pending one, while fewer than two exist.
  bool StartRemoteBroadcast(uint16_t conn_handle, uint16_t att_handle, uint32_t tx_interval_ms);
  bool StopRemoteBroadcast(uint16_t conn_handle);
  // The first pending remote broadcast becomes ready; false when none was.
  bool RemoteBroadcastReady();

  size_t size() const { return remote_.size() + (local_ ? 1 : 0); }
  bool OngoingBroadcast() const { return size() > 0; }
  ActiveBroadcast& operator[](size_t index);
  const ActiveBroadcast& operator[](size_t index) const;

 private:
  pw::Vector<ActiveBroadcast, kMaxRemoteBroadcasts> remote_;
  std::optional<ActiveBroadcast> local_;
};

}  // namespace chre::bt_offload::heart_rate_notifier::broadcast_handler
