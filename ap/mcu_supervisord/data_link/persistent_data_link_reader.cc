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
  if (!open_) return false;
  closing_ = true;
  (void)closed_.try_acquire();
  link_.Close();
  return true;
}

void PersistentDataLinkReader::CloseBlocking() {
  // A reader that is not open has nothing to wait for.
  if (!StartClose()) return;
  (void)closed_.try_acquire_for(std::chrono::seconds(1));
  std::lock_guard lock(mutex_);
  if (open_) {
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
  bool closed;
  {
    std::lock_guard lock(mutex_);
    closed = closing_;
    if (closing_) {
      closing_ = false;
      open_ = false;
    } else {
      // The link dropped by itself: open it again at once.
      open_ = true;
      link_.Open(*this);
    }
  }
  if (closed) closed_.release();
}

void PersistentDataLinkReader::HandleReadResult(pw::Result<pw::ByteSpan> result) {
  if (!result.ok()) {
    __android_log_print(ANDROID_LOG_ERROR, kLogTag, "Failed to read from %s data link: %s",
                        name_.c_str(), result.status().str());
    return;
  }
  if (callback_) callback_(*result);
  ArmRead();
}

void PersistentDataLinkReader::HandleWriteResult(pw::Status) {
  DL_CRASH("mcu_supervisord", "Received unexpected write callback for %s data link", name_.c_str());
}

}  // namespace vek::shared::data_link
