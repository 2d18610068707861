/*
 * Keeps one read outstanding on a data link and hands each received packet to a callback,
 * reopening the link when it drops without a close having been asked for. A connected status arms
 * the first read, and each successful read result runs the callback and then arms the next, so the
 * callback is done with the shared buffer before it is filled again. open_ and closing_, both
 * under mutex_, tell a requested close from a drop.
 */
#include "mcu_supervisord/data_link/persistent_data_link_reader.h"

#include <chrono>

#include "android/log.h"
#include "mcu_supervisord/data_link/ap_check.h"

namespace vek::shared::data_link {

PersistentDataLinkReader::PersistentDataLinkReader(DataLink& link, std::string name,
                                                   Callback callback)
    : link_(link),
      name_(std::move(name)),
      buffer_(new std::byte[link.max_receive_packet_size_bytes()]()),
      buffer_size_(link.max_receive_packet_size_bytes()),
      callback_(std::move(callback)) {}

// The link holds a reference to this object as its client, hence the blocking close, which waits
// at most one second.
PersistentDataLinkReader::~PersistentDataLinkReader() {
  CloseBlocking();
  callback_ = nullptr;
}

void PersistentDataLinkReader::Open() {
  std::lock_guard lock(mutex_);
  open_ = true;
  link_.Open(*this);
}

void PersistentDataLinkReader::Close() { (void)StartClose(); }

bool PersistentDataLinkReader::StartClose() {
  std::lock_guard lock(mutex_);
  return StartCloseLocked();
}

bool PersistentDataLinkReader::StartCloseLocked() {
  if (!open_) return false;
  closing_ = true;
  link_.Close();
  return true;
}

void PersistentDataLinkReader::CloseBlocking() {
  std::unique_lock lock(mutex_);
  // A reader that is not open has nothing to wait for.
  if (!StartCloseLocked()) return;
  // The wait releases mutex_, which HandleConnectionStatus needs in order to clear open_.
  if (!closed_.wait_for(lock, std::chrono::seconds(1), [this] { return !open_; })) {
    __android_log_print(ANDROID_LOG_WARN, kLogTag, "Timed out waiting for %s data link to close",
                        name_.c_str());
  }
}

void PersistentDataLinkReader::ArmRead() {
  const pw::Status status = link_.Read(pw::ByteSpan(buffer_.get(), buffer_size_));
  if (!status.ok()) {
    __android_log_print(ANDROID_LOG_ERROR, kLogTag, "Failed %s data link read request: %s",
                        name_.c_str(), status.str());
  }
}

void PersistentDataLinkReader::HandleConnectionStatus(bool connected) {
  if (connected) {
    ArmRead();
    return;
  }
  std::lock_guard lock(mutex_);
  if (closing_) {
    closing_ = false;
    open_ = false;
    // Under the lock: once a closer sees the close it may destroy the
    // reader, and this thread touches nothing of it after the unlock.
    closed_.notify_all();
  } else {
    // The link dropped by itself: open it again at once.
    open_ = true;
    link_.Open(*this);
  }
}

void PersistentDataLinkReader::HandleReadResult(pw::Result<pw::ByteSpan> result) {
  if (!result.ok()) {
    __android_log_print(ANDROID_LOG_ERROR, kLogTag, "Failed to read from %s data link: %s",
                        name_.c_str(), result.status().str());
    // No read is armed after a failure; reading resumes with the next connected status.
    return;
  }
  if (callback_) callback_(*result);
  ArmRead();
}

void PersistentDataLinkReader::HandleWriteResult(pw::Status) {
  // Nothing here writes to the link, so a write result means broken bookkeeping and ends the
  // process.
  DL_CRASH("mcu_supervisord", "Received unexpected write callback for %s data link", name_.c_str());
}

}  // namespace vek::shared::data_link
