#include "display_offload_service/display_offload_transport.h"

#include <android/log.h>

#include <algorithm>
#include <cinttypes>
#include <cstring>
#include <utility>

#include "mcu_supervisord/data_link/vek_data_link.h"
#include "pw_multibuf/multibuf.h"

namespace vendor::norvale_hathwick::displayoffload3 {
namespace {

constexpr char kTag[] = "display_offload";

#define DO_LOG(priority, ...) __android_log_print(ANDROID_LOG_##priority, kTag, __VA_ARGS__)
#define DO_LOG_ERROR(...) DO_LOG(ERROR, __VA_ARGS__)

auto Now() { return std::chrono::steady_clock::now().time_since_epoch(); }

}  // namespace

void DisplayOffloadMessageHandler::HandleMessage(std::span<const std::byte> message) {
  Halv3McuMessage parsed;
  if (!parsed.ParseFromArray(message.data(), static_cast<int>(message.size()))) {
    VEK_LOG_REFUSAL(refused_, Now(), DO_LOG_ERROR, "Failed to parse Halv3McuMessage");
    return;
  }
  if (function_) function_(parsed);
}

// ------------------------------------------------------------ ThreadDelayedRunner

ThreadDelayedRunner::ThreadDelayedRunner() : thread_([this] { Loop(); }) {}

ThreadDelayedRunner::~ThreadDelayedRunner() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
    task_ = nullptr;
  }
  wake_.notify_all();
  thread_.join();
}

void ThreadDelayedRunner::RunAfter(std::chrono::milliseconds delay, std::function<void()> task) {
  {
    std::lock_guard lock(mutex_);
    task_ = std::move(task);
    due_ = std::chrono::steady_clock::now() + delay;
  }
  wake_.notify_all();
}

void ThreadDelayedRunner::Cancel() {
  std::unique_lock lock(mutex_);
  task_ = nullptr;
  wake_.wait(lock, [this] { return !running_task_; });
}

bool ThreadDelayedRunner::WaitFor(std::unique_lock<std::mutex>& lock,
                                  std::condition_variable& ready, std::chrono::milliseconds timeout,
                                  const std::function<bool()>& done) {
  return ready.wait_for(lock, timeout, done);
}

void ThreadDelayedRunner::Loop() {
  std::unique_lock lock(mutex_);
  while (!stop_) {
    if (!task_) {
      wake_.wait(lock);
      continue;
    }
    if (wake_.wait_until(lock, due_) != std::cv_status::timeout) continue;
    if (!task_ || std::chrono::steady_clock::now() < due_) continue;
    std::function<void()> task = std::move(task_);
    task_ = nullptr;
    running_task_ = true;
    lock.unlock();
    task();
    lock.lock();
    running_task_ = false;
    wake_.notify_all();
  }
}

// ----------------------------------------------------- DisplayOffloadOverDataLink

DisplayOffloadOverDataLink::DisplayOffloadOverDataLink(
    vek::shared::data_link::DataLink& link, MessageHandler* handler,
    ConnectionStatusCallback connection_status_callback, std::unique_ptr<DelayedRunner> runner)
    : link_(link),
      handler_(handler),
      read_buffer_(link.max_receive_packet_size_bytes()),
      connection_status_callback_(std::move(connection_status_callback)),
      runner_(runner ? std::move(runner) : std::make_unique<ThreadDelayedRunner>()) {
  if (handler_ != nullptr) {
    std::lock_guard lock(mutex_);
    StartDispatchLocked();
  }
}

DisplayOffloadOverDataLink::~DisplayOffloadOverDataLink() {
  Close();
  runner_.reset();
  {
    std::lock_guard lock(receive_mutex_);
    stop_ = true;
  }
  receive_ready_.notify_all();
  if (dispatch_thread_.joinable()) dispatch_thread_.join();
}

void DisplayOffloadOverDataLink::Open() {
  std::lock_guard lock(mutex_);
  opened_ = true;
  closing_ = false;
  link_.Open(*this);
}

void DisplayOffloadOverDataLink::Close() {
  // A re-open not yet run is dropped; one running has finished when this
  // returns, so the link's state below is settled.
  runner_->Cancel();
  std::unique_lock lock(mutex_);
  reopen_pending_ = false;
  if (!opened_) return;
  closing_ = true;
  close_done_ = false;
  link_.Close();
  if (!runner_->WaitFor(lock, closed_, kCloseTimeout, [this] { return close_done_; })) {
    // The link is taken as closed: a second Close returns at once, and a
    // late disconnection (closing_ stays set) starts no re-open.
    DO_LOG(ERROR, "Timeout waiting for data link to close.");
    opened_ = false;
  }
}

void DisplayOffloadOverDataLink::SetMessageHandler(MessageHandler* handler) {
  if (handler == nullptr) {
    DO_LOG(ERROR, "SetMessageHandler: handler is null");
    return;
  }
  std::lock_guard lock(mutex_);
  handler_ = handler;
  StartDispatchLocked();
}

void DisplayOffloadOverDataLink::StartDispatchLocked() {
  if (!dispatch_thread_.joinable()) dispatch_thread_ = std::thread([this] { ProcessQueue(); });
}

void DisplayOffloadOverDataLink::SetWriteCompletionCallback(WriteCompletionCallback callback) {
  std::lock_guard lock(mutex_);
  write_completion_callback_ = std::move(callback);
}

pw::Status DisplayOffloadOverDataLink::DoWrite(const std::vector<std::byte>& message) {
  // The link ends the process for an empty packet or one beyond the size
  // agreed with the peer: such a message never reaches it.
  if (message.empty()) {
    DO_LOG(ERROR, "Refusing to write an empty message");
    return pw::Status::InvalidArgument();
  }
  const uint32_t limit = link_.connection_max_transmit_packet_size_bytes().value_or(0);
  if (limit != 0 && message.size() > limit) {
    DO_LOG(ERROR, "Message of %zu bytes exceeds the link's transmit size of %" PRIu32 " bytes",
           message.size(), limit);
    return pw::Status::OutOfRange();
  }
  std::optional<pw::multibuf::MultiBuf> buffer = link_.GetWriteBuffer(message.size());
  if (!buffer.has_value()) {
    DO_LOG(ERROR, "Failed to get DataLink write buffer");
    return pw::Status::Unavailable();
  }
  std::optional<pw::ByteSpan> bytes = buffer->ContiguousSpan();
  if (!bytes.has_value() || bytes->size() != message.size()) {
    DO_LOG(ERROR, "Failed to get DataLink write buffer");
    return pw::Status::Unavailable();
  }
  std::memcpy(bytes->data(), message.data(), message.size());
  if (pw::Status status = link_.Write(std::move(*buffer)); !status.ok()) {
    DO_LOG(ERROR, "Failed to write over DataLink, err: %d", static_cast<int>(status.code()));
    return status;
  }
  write_in_progress_ = true;
  return pw::OkStatus();
}

void DisplayOffloadOverDataLink::Write(std::vector<std::byte>&& message) {
  std::vector<Failure> failures;
  {
    std::lock_guard lock(mutex_);
    if (message.empty() || message.size() > kMaxPayloadSize) {
      DO_LOG(ERROR, "Refusing a message of %zu bytes (1 to %zu allowed)", message.size(),
             kMaxPayloadSize);
      failures.push_back(
          {message.empty() ? pw::Status::InvalidArgument() : pw::Status::OutOfRange(),
           std::move(message)});
    } else if (write_in_progress_ || !connected_) {
      if (write_queue_.size() >= kMaxQueuedWrites) {
        DO_LOG(ERROR, "Write queue full (%zu messages); message dropped", write_queue_.size());
        failures.push_back({pw::Status::ResourceExhausted(), std::move(message)});
      } else {
        write_queue_.push_back(std::move(message));
      }
    } else {
      if (!write_queue_.empty()) {
        DO_LOG(WARN, "Stale data in write_queue_. Clear it");
        write_queue_.clear();
      }
      active_write_ = std::move(message);
      if (pw::Status status = DoWrite(*active_write_); !status.ok()) {
        DO_LOG(ERROR, "Failed to write message immediately: %s", status.str());
        failures.push_back({status, std::move(*active_write_)});
        active_write_.reset();
      }
    }
  }
  ReportFailures(failures);
}

void DisplayOffloadOverDataLink::StageNextWrite(std::vector<Failure>& failures) {
  // A head that cannot be written is reported and dropped, and the next one
  // tried, so that one bad message does not hold up the queue.
  while (!write_queue_.empty()) {
    if (write_in_progress_) {
      DO_LOG(WARN, "Write already in progress");
      return;
    }
    active_write_ = write_queue_.front();
    if (pw::Status status = DoWrite(*active_write_); !status.ok()) {
      DO_LOG(ERROR, "Failed to write message from queue: %s", status.str());
      failures.push_back({status, std::move(write_queue_.front())});
      write_queue_.pop_front();
      active_write_.reset();
      if (!connected_ || status.IsUnavailable()) return;
      continue;
    }
    head_in_flight_ = true;
    return;
  }
}

void DisplayOffloadOverDataLink::ReportFailures(std::vector<Failure>& failures) {
  if (failures.empty()) return;
  WriteCompletionCallback callback;
  {
    std::lock_guard lock(mutex_);
    callback = write_completion_callback_;
  }
  if (!callback) return;
  for (const Failure& failure : failures) callback(failure.status, failure.message);
}

void DisplayOffloadOverDataLink::HandleWriteResult(pw::Status status) {
  std::unique_lock lock(mutex_);
  if (!write_in_progress_) {
    DO_LOG(WARN, "Write result callback received with no active write");
    return;
  }
  if (!status.ok()) {
    WriteCompletionCallback callback = write_completion_callback_;
    std::optional<std::vector<std::byte>> failed = active_write_;
    lock.unlock();
    if (!failed.has_value()) {
      DO_LOG(ERROR, "Write failed but no active message to report");
    } else if (callback) {
      callback(status, *failed);
    }
    lock.lock();
  }
  active_write_.reset();
  write_in_progress_ = false;
  if (head_in_flight_) {
    head_in_flight_ = false;
    if (!write_queue_.empty()) write_queue_.pop_front();
  }
  std::vector<Failure> failures;
  StageNextWrite(failures);
  lock.unlock();
  ReportFailures(failures);
}

void DisplayOffloadOverDataLink::HandleReadResult(pw::Result<pw::ByteSpan> result) {
  {
    std::lock_guard lock(mutex_);
    if (!result.ok()) {
      DO_LOG(ERROR, "Failed to read from data link. DataLink disconnected.");
      return;
    }
  }
  {
    std::vector<std::byte> packet(result->begin(), result->end());
    std::lock_guard lock(receive_mutex_);
    if (receive_queue_.size() >= kMaxQueuedReceives) {
      VEK_LOG_REFUSAL(receive_queue_full_, Now(), DO_LOG_ERROR,
                      "Receive queue full (%zu packets); packet dropped", receive_queue_.size());
    } else {
      receive_queue_.push_back(std::move(packet));
    }
  }
  receive_ready_.notify_one();
  std::lock_guard lock(mutex_);
  if (connected_ && handler_ != nullptr) {
    if (pw::Status status = link_.Read(read_buffer_); !status.ok()) {
      DO_LOG(ERROR, "Failed to post a read: %s", status.str());
    }
  }
}

void DisplayOffloadOverDataLink::HandleConnectionStatus(bool connected) {
  DO_LOG(INFO, "Data Link %sconnected", connected ? "" : "dis");
  if (connection_status_callback_) connection_status_callback_(connected);
  std::vector<Failure> failures;
  std::unique_lock lock(mutex_);
  connected_ = connected;
  if (connected) {
    reopen_delay_ = kFirstReopenDelay;
    if (handler_ != nullptr) {
      if (pw::Status status = link_.Read(read_buffer_); !status.ok()) {
        DO_LOG(ERROR, "Failed to post a read: %s", status.str());
      }
    }
    StageNextWrite(failures);
    lock.unlock();
    ReportFailures(failures);
    return;
  }
  opened_ = false;
  if (write_in_progress_) {
    DO_LOG(WARN, "Connection closed while write is in progress");
    write_in_progress_ = false;
    head_in_flight_ = false;
    active_write_.reset();
  }
  if (!write_queue_.empty()) {
    DO_LOG(WARN, "Clear write_queue_ after data link disconnected.");
    write_queue_.clear();
  }
  if (closing_) {
    closing_ = false;
    close_done_ = true;
    // Woken under the mutex: Close cannot return, and the transport go,
    // before this thread has left it.
    closed_.notify_all();
    return;
  }
  // An unexpected drop: try again after the back-off, which grows while
  // attempts end without a session (a node that cannot be opened fails at
  // once, and would otherwise be retried in a tight loop).
  reopen_pending_ = true;
  const std::chrono::milliseconds delay = reopen_delay_;
  reopen_delay_ = std::min(reopen_delay_ * 2, kMaxReopenDelay);
  runner_->RunAfter(delay, [this] { Reopen(); });
}

void DisplayOffloadOverDataLink::Reopen() {
  std::lock_guard lock(mutex_);
  if (!reopen_pending_) return;
  reopen_pending_ = false;
  opened_ = true;
  link_.Open(*this);
}

std::chrono::milliseconds DisplayOffloadOverDataLink::reopen_delay() const {
  std::lock_guard lock(mutex_);
  return reopen_delay_;
}

void DisplayOffloadOverDataLink::ProcessQueue() {
  while (true) {
    std::vector<std::byte> packet;
    {
      std::unique_lock lock(receive_mutex_);
      receive_ready_.wait(lock, [this] { return stop_ || !receive_queue_.empty(); });
      if (stop_) return;
      packet = std::move(receive_queue_.front());
      receive_queue_.pop_front();
    }
    MessageHandler* handler;
    {
      std::lock_guard lock(mutex_);
      handler = handler_;
    }
    if (handler != nullptr) handler->HandleMessage(packet);
  }
}

DisplayOffloadTransport::Refusals DisplayOffloadOverDataLink::refusals() const {
  Refusals refusals;
  refusals.dropped_packets = receive_queue_full_.total();
  // The links of the table count what they refused; another link (a
  // test's) counts nothing.
  if (const auto* link =
          dynamic_cast<const vek::shared::data_link::OwningApPellakDataLink*>(&link_)) {
    refusals.link = link->link().name();
    refusals.datagrams = link->link().datagrams_refused();
    refusals.sessions = link->link().sessions_refused();
    refusals.inits_awaiting_ack = link->link().inits_awaiting_ack();
  }
  return refusals;
}

}  // namespace vendor::norvale_hathwick::displayoffload3
