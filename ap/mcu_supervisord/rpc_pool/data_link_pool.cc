#include "mcu_supervisord/rpc_pool/data_link_pool.h"

#include "android/log.h"
#include "mcu_supervisord/data_link/ap_check.h"

namespace mcu_supervisord {
namespace {

constexpr const char kTag[] = "mcu_supervisord";
using Clock = pw::chrono::SystemClock;
using vek::shared::data_link::VekDataLink;

}  // namespace

DataLinkPool::DataLinkPool(std::vector<VekDataLink> links,
                           vek::shared::data_link::internal::FileDescriptorInterface& fd_interface)
    : fd_interface_(fd_interface), free_(links.begin(), links.end()) {}

std::unique_ptr<DataLinkPool::BorrowedDataLink> DataLinkPool::TryGetBorrowedDataLink(
    std::optional<std::chrono::nanoseconds> timeout) {
  std::unique_lock lock(mutex_);
  if (free_.empty() && timeout.has_value() && timeout->count() > 0) {
    // One wait only: a wake-up without a returned link gives null.
    returned_.wait_for(lock, std::chrono::duration_cast<Clock::duration>(*timeout),
                       [this] { return !free_.empty(); });
  }
  if (free_.empty()) return nullptr;
  const VekDataLink id = free_.front();
  free_.pop_front();
  return std::unique_ptr<BorrowedDataLink>(new BorrowedDataLink(
      *this, id, vek::shared::data_link::CreateVekDataLink(id, fd_interface_)));
}

void DataLinkPool::Return(VekDataLink id) {
  {
    std::lock_guard lock(mutex_);
    free_.push_back(id);
  }
  returned_.notify_one();
}

DataLinkPool::BorrowedDataLink::~BorrowedDataLink() {
  pool_.Return(id_);
  data_link_.reset();
}

ScopedConnection::ScopedConnection(std::unique_ptr<DataLinkPool::BorrowedDataLink> borrowed,
                                   std::string name, uint8_t channel, uint32_t buffer_size,
                                   Clock::time_point deadline)
    : borrowed_(std::move(borrowed)),
      name_(std::move(name)),
      deadline_(deadline),
      packet_buffer_(buffer_size),
      read_buffer_(
          std::max<size_t>(buffer_size, borrowed_->data_link().max_receive_packet_size_bytes())),
      channel_(channel),
      client_(packet_buffer_),
      endpoint_(vek::shared::data_link::VekDataLinkAsString(borrowed_->id()), channel, client_),
      connection_(borrowed_->data_link(), endpoint_, read_buffer_),
      blocking_client_(connection_) {}

std::unique_ptr<ScopedConnection> ScopedConnection::Create(DataLinkPool& pool,
                                                           std::string_view name,
                                                           std::chrono::duration<double> timeout,
                                                           uint8_t channel, uint32_t buffer_size) {
  const Clock::time_point start = Clock::now();
  const auto timeout_ns = std::chrono::duration_cast<std::chrono::nanoseconds>(timeout);
  const Clock::time_point deadline = start + timeout_ns;
  std::unique_ptr<DataLinkPool::BorrowedDataLink> borrowed =
      pool.TryGetBorrowedDataLink(timeout_ns);
  if (borrowed == nullptr) {
    __android_log_print(ANDROID_LOG_ERROR, kTag,
                        "No available Data Link from pool for %.*s RPC connection",
                        static_cast<int>(name.size()), name.data());
    return nullptr;
  }
  if (Clock::now() >= deadline) {
    __android_log_print(ANDROID_LOG_ERROR, kTag,
                        "Timed out borrowing Data Link from pool for %.*s RPC connection",
                        static_cast<int>(name.size()), name.data());
    return nullptr;
  }
  std::unique_ptr<ScopedConnection> connection(
      new ScopedConnection(std::move(borrowed), std::string(name), channel, buffer_size, deadline));
  __android_log_print(ANDROID_LOG_DEBUG, kTag, "Opening %s RPC connection",
                      connection->name_.c_str());
  const Clock::time_point now = Clock::now();
  const pw::Status status =
      now < deadline ? connection->blocking_client_.OpenConnectionAndOptionallyWaitFor(
                           std::chrono::duration_cast<std::chrono::nanoseconds>(deadline - now))
                     : pw::Status::DeadlineExceeded();
  if (status.ok()) return connection;
  __android_log_print(ANDROID_LOG_ERROR, kTag, "Failed to open %.*s connection: %s",
                      static_cast<int>(name.size()), name.data(), status.str());
  return nullptr;
}

ScopedConnection::~ScopedConnection() {
  __android_log_print(ANDROID_LOG_DEBUG, kTag, "Closing %s RPC connection", name_.c_str());
  const bool closed = blocking_client_.CloseConnectionAndOptionallyWaitFor(std::nullopt);
  if (!closed) {
    DL_FATAL(kTag, "Assert failed: CloseConnectionAndOptionallyWaitFor(std::nullopt)");
  }
}

}  // namespace mcu_supervisord
