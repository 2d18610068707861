#pragma once

// Turns a DataLinkRpcConnection's status callbacks into blocking open and
// close calls with optional time-outs. One open or close at a time.

#include <chrono>
#include <mutex>
#include <optional>

#include "mcu_supervisord/data_link/data_link_rpc_connection.h"
#include "pw_status/status.h"
#include "pw_sync/binary_semaphore.h"

namespace vek::shared::data_link {

class SimpleBlockingRpcConnectionClient final : public DataLinkRpcConnection::StatusListener {
 public:
  explicit SimpleBlockingRpcConnectionClient(DataLinkRpcConnection& connection)
      : connection_(connection) {}

  // OK once the link is open; UNAVAILABLE when it reported a failure,
  // DEADLINE_EXCEEDED when the time-out passed first.
  pw::Status OpenConnectionAndOptionallyWaitFor(std::optional<std::chrono::nanoseconds> timeout);
  // True when the link is closed at the end.
  bool CloseConnectionAndOptionallyWaitFor(std::optional<std::chrono::nanoseconds> timeout);

  void HandleConnectionStatus(bool open) override;

 private:
  enum class WaitingState { kIdle, kWaitingForOpen, kWaitingForClose };
  bool Wait(std::optional<std::chrono::nanoseconds> timeout);

  DataLinkRpcConnection& connection_;
  std::mutex mutex_;
  pw::sync::BinarySemaphore semaphore_;
  bool open_requested_ = false;
  bool link_open_ = false;
  WaitingState waiting_state_ = WaitingState::kIdle;
};

}  // namespace vek::shared::data_link
