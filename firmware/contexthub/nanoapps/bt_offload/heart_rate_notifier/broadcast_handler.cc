// Keeps the list of heart rate broadcasts: at most one local and a bounded number of remote ones,
// keyed by connection handle. Remote entries start as pending and are sent to only once made
// ready. Indexing presents both kinds as one sequence.
#define PW_LOG_MODULE_NAME "HrNotifier"

#include "heart_rate_notifier/broadcast_handler.h"

#include "pw_assert/check.h"
#include "pw_log/log.h"

namespace chre::bt_offload::heart_rate_notifier::broadcast_handler {

bool BroadcastHandler::StartLocalBroadcast(uint32_t tx_interval_ms) {
  // Replaces a running local broadcast; last_sent_ns is 0 again, so the next sample goes out at
  // once.
  local_ = ActiveBroadcast{Mode::kLocal, kLocalConnHandle, 0, tx_interval_ms, 0, State::kReady};
  return true;
}

bool BroadcastHandler::StopLocalBroadcast() {
  local_.reset();
  return true;
}

bool BroadcastHandler::StartRemoteBroadcast(uint16_t conn_handle, uint16_t att_handle,
                                            uint32_t tx_interval_ms) {
  for (ActiveBroadcast& broadcast : remote_) {
    // One entry per connection: a restart changes it in place and keeps its state and last send
    // time.
    if (broadcast.conn_handle == conn_handle) {
      broadcast.tx_interval_ms = tx_interval_ms;
      broadcast.att_handle = att_handle;
      return true;
    }
  }
  if (remote_.full()) {
    PW_LOG_WARN("Cannot start HR notify on %hu- reached max connections %hu", conn_handle,
                static_cast<uint16_t>(kMaxRemoteBroadcasts));
    return false;
  }
  remote_.push_back({Mode::kRemote, conn_handle, att_handle, tx_interval_ms, 0, State::kPending});
  return true;
}

bool BroadcastHandler::StopRemoteBroadcast(uint16_t conn_handle) {
  for (auto it = remote_.begin(); it != remote_.end(); ++it) {
    if (it->conn_handle == conn_handle) {
      remote_.erase(it);
      return true;
    }
  }
  return false;
}

bool BroadcastHandler::RemoteBroadcastReady() {
  for (ActiveBroadcast& broadcast : remote_) {
    if (broadcast.state == State::kPending) {
      // Promotes one entry per call, the earliest added that is still pending.
      broadcast.state = State::kReady;
      return true;
    }
  }
  PW_LOG_INFO("No remote broadcasts were pending");
  return false;
}

ActiveBroadcast& BroadcastHandler::operator[](size_t index) {
  PW_CHECK_UINT_LT(index, size());
  if (local_) {
    // With a local broadcast, index 0 is local and index 2 is remote_[1]; without one, index 2 is
    // remote_[2].
    if (index == 0) return *local_;
    return remote_[index - 1];
  }
  return remote_[index];
}

const ActiveBroadcast& BroadcastHandler::operator[](size_t index) const {
  return const_cast<BroadcastHandler&>(*this)[index];
}

}  // namespace chre::bt_offload::heart_rate_notifier::broadcast_handler
