/*
 * Turns the asynchronous open and close of an RPC connection's link into calls that block. Each
 * call records what it waits for under mutex_, drains a leftover semaphore count, starts the
 * operation and waits with the mutex released, because HandleConnectionStatus takes it before it
 * signals. One wait at a time is allowed, which the kIdle assertions enforce.
 */
#include "mcu_supervisord/data_link/simple_blocking_rpc_connection_client.h"

#include "android/log.h"
#include "mcu_supervisord/data_link/ap_check.h"

namespace vek::shared::data_link {

// No timeout means waiting without limit, not skipping the wait.
bool SimpleBlockingRpcConnectionClient::Wait(std::optional<std::chrono::nanoseconds> timeout) {
  if (!timeout.has_value()) {
    semaphore_.acquire();
    return true;
  }
  return semaphore_.try_acquire_for(
      std::chrono::duration_cast<pw::chrono::SystemClock::duration>(*timeout));
}

pw::Status SimpleBlockingRpcConnectionClient::OpenConnectionAndOptionallyWaitFor(
    std::optional<std::chrono::nanoseconds> timeout) {
  {
    std::lock_guard lock(mutex_);
    DL_ASSERT(kLogTag, waiting_state_ == WaitingState::kIdle);
    waiting_state_ = WaitingState::kWaitingForOpen;
    open_requested_ = true;
    (void)semaphore_.try_acquire();
    connection_.set_status_listener(this);
    connection_.data_link().Open(connection_.data_link_client());
  }
  // Being woken without an open link means it reported closed: Unavailable. link_open_ is read
  // again below, so an open that lands just after the timeout still returns OK.
  const pw::Status waited =
      Wait(timeout) ? pw::Status::Unavailable() : pw::Status::DeadlineExceeded();
  std::lock_guard lock(mutex_);
  waiting_state_ = WaitingState::kIdle;
  return link_open_ ? pw::OkStatus() : waited;
}

bool SimpleBlockingRpcConnectionClient::CloseConnectionAndOptionallyWaitFor(
    std::optional<std::chrono::nanoseconds> timeout) {
  {
    std::lock_guard lock(mutex_);
    DL_ASSERT(kLogTag, waiting_state_ == WaitingState::kIdle);
    (void)semaphore_.try_acquire();
    connection_.data_link().Close();
    // With no open pending or established there is no close to wait for.
    if (!open_requested_ && !link_open_) return true;
    waiting_state_ = WaitingState::kWaitingForClose;
  }
  Wait(timeout);
  std::lock_guard lock(mutex_);
  waiting_state_ = WaitingState::kIdle;
  if (open_requested_ && !link_open_) {
    __android_log_print(ANDROID_LOG_WARN, kLogTag,
                        "Link close notification hasn't arrived but link is closed");
  }
  return !link_open_;
}

void SimpleBlockingRpcConnectionClient::HandleConnectionStatus(bool open) {
  std::lock_guard lock(mutex_);
  open_requested_ = open;
  link_open_ = open;
  // A closer ignores a late open status; an opener is woken by either outcome.
  if (waiting_state_ == WaitingState::kWaitingForOpen ||
      (waiting_state_ == WaitingState::kWaitingForClose && !open)) {
    semaphore_.release();
  }
}

}  // namespace vek::shared::data_link
