#define PW_LOG_MODULE_NAME "DOV3_LINK"

#include "vek/mf_services/render/v3/display_offload_over_data_link.h"

#include <chrono>
#include <cstring>
#include <mutex>
#include <optional>

#include "pw_chrono/system_clock.h"
#include "pw_log/log.h"

namespace vek::mf_services::render::v3 {

DisplayOffloadOverDataLink::DisplayOffloadOverDataLink(shared::data_link::DataLink& data_link,
                                                       MessageHandler* handler,
                                                       pw::ByteSpan read_buffer,
                                                       pw::metric::Group& statistics)
    : get_write_buffer_fail_("data_link_get_write_buffer_fail_count", 0u, statistics),
      write_fail_("data_link_write_fail_count", 0u, statistics),
      write_error_callback_("write_error_callback_count", 0u, statistics),
      data_link_(data_link),
      handler_(handler),
      read_buffer_(read_buffer) {}

void DisplayOffloadOverDataLink::Open() {
  std::lock_guard guard(lock_);
  open_ = true;
  data_link_.Open(*this);
}

void DisplayOffloadOverDataLink::Close() {
  {
    std::lock_guard guard(lock_);
    if (!open_) return;
    closing_ = true;
    // Clear a stale release.
    (void)close_notification_.try_acquire();
  }
  // The link may report the disconnection from inside Close.
  data_link_.Close();
  if (!close_notification_.try_acquire_for(
          pw::chrono::SystemClock::for_at_least(std::chrono::milliseconds(1000)))) {
    PW_LOG_ERROR("Timeout waiting for data link to close");
  }
}

void DisplayOffloadOverDataLink::PostRead(const char* what) {
  if (handler_ == nullptr) return;
  pw::Status read = data_link_.Read(read_buffer_);
  if (!read.ok()) {
    PW_LOG_ERROR("%s DataLink Read failed: %s", what, read.str());
    return;
  }
  read_pending_ = true;
}

void DisplayOffloadOverDataLink::HandleConnectionStatus(bool connected) {
  PW_LOG_INFO("Data Link %sconnected", connected ? "" : "dis");
  if (connection_callback_) connection_callback_(connected);
  if (connected) {
    std::lock_guard guard(lock_);
    connected_ = true;
    PostRead("Initial");
    return;
  }
  pw::ConstByteSpan dropped;
  bool had_write = false;
  {
    std::lock_guard guard(lock_);
    connected_ = false;
    open_ = false;
    read_pending_ = false;
    if (write_in_progress_) {
      // The link will not report this write: fail it here so the writer
      // waiting for the slot goes on.
      PW_LOG_WARN("Connection closed while write is in progress");
      dropped = FinishWrite();
      had_write = true;
    }
    if (closing_) {
      closing_ = false;
      close_notification_.release();
    } else {
      open_ = true;
      data_link_.Open(*this);
    }
  }
  if (had_write && write_callback_) write_callback_(pw::Status::Aborted(), dropped);
}

void DisplayOffloadOverDataLink::HandleReadResult(pw::Result<pw::ByteSpan> result) {
  MessageHandler* handler = nullptr;
  {
    std::lock_guard guard(lock_);
    read_pending_ = false;
    if (!result.ok()) {
      PW_LOG_WARN("Failed to read from data link. DataLink disconnected");
      return;
    }
    if (handler_ == nullptr) return;
    last_read_ = result;
    handler = handler_;
  }
  handler->OnMessageReceived(*result);
}

pw::Status DisplayOffloadOverDataLink::ProcessReadMessage() {
  pw::Result<pw::ByteSpan> read = pw::Status::InvalidArgument();
  {
    std::lock_guard guard(lock_);
    read = last_read_;
  }
  pw::Status status = read.status();
  if (!read.ok()) {
    PW_LOG_ERROR("Read result is not OK: %s", status.str());
    return status;
  }
  if (handler_ != nullptr) status = handler_->ProcessReceivedMessage(*read);
  std::lock_guard guard(lock_);
  last_read_ = pw::Status::InvalidArgument();
  if (connected_) PostRead("Reset");
  return status;
}

pw::ConstByteSpan DisplayOffloadOverDataLink::FinishWrite() {
  pw::ConstByteSpan bytes = data_being_written_;
  write_in_progress_ = false;
  data_being_written_ = {};
  write_slot_.release();
  return bytes;
}

pw::Status DisplayOffloadOverDataLink::Write(pw::ConstByteSpan datagram) {
  std::optional<pw::Status> callback_status;
  pw::Status result = pw::OkStatus();
  {
    std::unique_lock guard(lock_);
    while (write_in_progress_) {
      guard.unlock();
      write_slot_.acquire();
      guard.lock();
    }
    write_in_progress_ = true;
    std::optional<pw::multibuf::MultiBuf> buffer = data_link_.GetWriteBuffer(datagram.size());
    std::optional<pw::ByteSpan> span;
    if (buffer.has_value()) span = buffer->ContiguousSpan();
    if (!buffer.has_value() || !span.has_value() || span->size() < datagram.size()) {
      get_write_buffer_fail_.Increment();
      PW_LOG_ERROR("Failed to get DataLink write buffer");
      callback_status = pw::Status::ResourceExhausted();
      result = pw::Status::Unavailable();
    } else {
      if (!datagram.empty()) std::memcpy(span->data(), datagram.data(), datagram.size());
      data_being_written_ = datagram;
      pw::Status written = data_link_.Write(std::move(*buffer));
      if (!written.ok()) {
        write_fail_.Increment();
        PW_LOG_ERROR("Failed to write over DataLink, err: %d", static_cast<int>(written.code()));
        callback_status = written;
        result = written;
      }
    }
    if (!result.ok()) {
      PW_LOG_ERROR("render_data_link.Write failed: %s", result.str());
      FinishWrite();
    }
  }
  if (callback_status.has_value() && write_callback_) write_callback_(*callback_status, datagram);
  return result;
}

void DisplayOffloadOverDataLink::HandleWriteResult(pw::Status status) {
  pw::ConstByteSpan bytes;
  {
    std::lock_guard guard(lock_);
    if (!write_in_progress_) {
      PW_LOG_WARN("WriteHandleResult() called without a opending Write()");
      return;
    }
    bytes = FinishWrite();
  }
  if (!status.ok()) {
    write_error_callback_.Increment();
    PW_LOG_ERROR("Failed to write to data link. DataLink disconnected.");
  }
  if (write_callback_) write_callback_(status, bytes);
}

void DisplayOffloadOverDataLink::SetWriteCompletionCallback(WriteCompletionCallback callback) {
  std::lock_guard guard(lock_);
  write_callback_ = std::move(callback);
}

void DisplayOffloadOverDataLink::SetConnectionStatusCallback(ConnectionStatusCallback callback) {
  std::lock_guard guard(lock_);
  connection_callback_ = std::move(callback);
}

}  // namespace vek::mf_services::render::v3

namespace vek::mf_services::render::v3 {

void DisplayOffloadOverDataLink::SetMessageHandler(MessageHandler* handler) {
  std::lock_guard guard(lock_);
  handler_ = handler;
}

}  // namespace vek::mf_services::render::v3
