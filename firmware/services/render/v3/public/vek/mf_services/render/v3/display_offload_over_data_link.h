#pragma once

// The MCU's end of one display-offload link: owns the data link as its
// client, keeps one read outstanding, hands each datagram to its owner's
// thread through a MessageHandler, and lets one datagram at a time be in
// flight. A link the AP drops is reopened at once.

#include <array>
#include <cstddef>

#include "pw_bytes/span.h"
#include "pw_function/function.h"
#include "pw_metric/metric.h"
#include "pw_result/result.h"
#include "pw_status/status.h"
#include "pw_sync/binary_semaphore.h"
#include "pw_sync/mutex.h"
#include "pw_sync/timed_thread_notification.h"
#include "vek/shared/data_link/data_link.h"

namespace vek::mf_services::render::v3 {

class MessageHandler {
 public:
  virtual ~MessageHandler() = default;
  // On the data link's thread: only posts to the owner.
  virtual void OnMessageReceived(pw::ConstByteSpan message) = 0;
  // On the owner's thread: decodes and acts; the bytes are valid only here.
  virtual pw::Status ProcessReceivedMessage(pw::ByteSpan message) = 0;
};

class DisplayOffloadOverDataLink : public shared::data_link::DataLink::Client {
 public:
  using WriteCompletionCallback = pw::Function<void(pw::Status, pw::ConstByteSpan)>;
  using ConnectionStatusCallback = pw::Function<void(bool)>;

  DisplayOffloadOverDataLink(shared::data_link::DataLink& data_link, MessageHandler* handler,
                             pw::ByteSpan read_buffer, pw::metric::Group& statistics);

  void HandleConnectionStatus(bool connected) override;
  void HandleReadResult(pw::Result<pw::ByteSpan> result) override;
  void HandleWriteResult(pw::Status status) override;

  virtual void Open();
  // Waits at most a second for the link to report its disconnection.
  virtual void Close();
  // Hands one datagram to the link once the previous one has completed (or
  // the link dropped it); OK when handed over.
  virtual pw::Status Write(pw::ConstByteSpan datagram);
  // On the owner's thread after OnMessageReceived.
  virtual pw::Status ProcessReadMessage();
  virtual void SetWriteCompletionCallback(WriteCompletionCallback callback);
  virtual void SetConnectionStatusCallback(ConnectionStatusCallback callback);
  // The owner connects itself at its set-up (null disconnects it).
  void SetMessageHandler(MessageHandler* handler);

  bool connected() const { return connected_; }
  uint32_t get_write_buffer_failures() const { return get_write_buffer_fail_.value(); }
  uint32_t write_failures() const { return write_fail_.value(); }
  uint32_t write_error_callbacks() const { return write_error_callback_.value(); }

 private:
  // Posts the next read; the lock is held.
  void PostRead(const char* what);
  // Ends the write in flight (the lock is held): the slot is freed and the
  // bytes handed back for the completion callback.
  pw::ConstByteSpan FinishWrite();

  pw::metric::TypedMetric<uint32_t> get_write_buffer_fail_;
  pw::metric::TypedMetric<uint32_t> write_fail_;
  pw::metric::TypedMetric<uint32_t> write_error_callback_;
  pw::sync::Mutex lock_;
  shared::data_link::DataLink& data_link_;
  pw::sync::TimedThreadNotification close_notification_;
  pw::Result<pw::ByteSpan> last_read_ = pw::Status::InvalidArgument();
  MessageHandler* handler_;
  pw::ByteSpan read_buffer_;
  ConnectionStatusCallback connection_callback_;
  WriteCompletionCallback write_callback_;
  pw::ConstByteSpan data_being_written_;
  pw::sync::BinarySemaphore write_slot_;
  bool connected_ = false;
  bool open_ = false;
  bool closing_ = false;
  bool write_in_progress_ = false;
  bool read_pending_ = false;
};

}  // namespace vek::mf_services::render::v3
