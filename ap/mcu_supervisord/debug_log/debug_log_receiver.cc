/*
 * Splits debug-log buffers into records and appends each payload to a rotated file for its tag; a
 * status record hands a finished crash snapshot to the crash reporter. Bytes arrive either through
 * DataLink callbacks, where each handled read posts the next, or from a legacy device node watched
 * by the IoLoop. A background thread does the first open, and both routes end in HandlePacket.
 * mutex_ guards the open and close state, and close_cv_ wakes both the retry wait and the wait for
 * the link to close. CloseBlocking ends opening for good, since stopping_ is not cleared again.
 */
#include "mcu_supervisord/debug_log/debug_log_receiver.h"

#include <fcntl.h>
#include <sys/epoll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>

#include "mcu_supervisord/base/log.h"
#include "mcu_supervisord/base/process_utils.h"
#include "mcu_supervisord/data_link/file_transport.h"
#include "mcu_supervisord/data_link/vek_data_link.h"
#include "pathroot/pathroot.h"

namespace mcu_supervisord {
namespace {

using vek::shared::data_link::DataLink;

// Assembles a little-endian number, lowest byte first: 0x2C 0x01 gives 300. `bytes` must not
// exceed 4, because a shift of 32 or more is undefined for uint32_t.
uint32_t ReadLe(const std::byte* data, size_t bytes) {
  uint32_t value = 0;
  for (size_t i = 0; i < bytes; ++i)
    value |= uint32_t{std::to_integer<uint8_t>(data[i])} << (8 * i);
  return value;
}

std::string TagPath(uint16_t tag) {
  return std::string(kDebugLogBasePath) + ".tag" + std::to_string(tag);
}

}  // namespace

// Only the data-link transport gets a link; for kPellak link_ stays null, which CloseBlocking
// checks before closing it.
DebugLogReceiver::DebugLogReceiver(IoLoop* io_loop, CrashSnapshotHandler* crash_reporter,
                                   Transport transport)
    : DebugLogReceiver(io_loop, crash_reporter, transport,
                       transport == Transport::kDataLink
                           ? vek::shared::data_link::CreateVekDataLink(
                                 vek::shared::data_link::VekDataLink::kDebugLogService)
                           : nullptr) {}

DebugLogReceiver::DebugLogReceiver(IoLoop* io_loop, CrashSnapshotHandler* crash_reporter,
                                   Transport transport, std::unique_ptr<DataLink> link)
    : io_loop_(io_loop),
      crash_reporter_(crash_reporter),
      link_(std::move(link)),
      transport_(transport) {}

// The link goes before the writers because its read callback reaches writers_ through
// HandlePacket.
DebugLogReceiver::~DebugLogReceiver() {
  CloseBlocking();
  link_.reset();
  writers_.clear();
}

// Walks records of a 2-byte tag, a 4-byte size and the payload. Nothing is kept between calls, so
// a record must lie whole within one buffer; at the first one that does not fit, the rest of the
// buffer is dropped. Records before it are already stored.
void DebugLogReceiver::HandlePacket(const std::byte* data, size_t length) {
  while (length > 1) {
    // The loop condition guarantees at least 2 bytes, so this subtraction cannot wrap.
    if (length - 2 < 4) {
      SUP_LOG(WARN, "DebugLogReceiver: Failed to decode: not enough bytes for size field");
      return;
    }
    const uint16_t tag = static_cast<uint16_t>(ReadLe(data, 2));
    const uint32_t size = ReadLe(data + 2, 4);
    // Subtracting the header from length, rather than adding it to size, avoids overflow for a
    // huge size. With 9 bytes left and a size of 6, only 3 payload bytes remain and parsing stops.
    if (length - kRecordHeaderSize < size) {
      SUP_LOG(WARN, "DebugLogReceiver: Failed to decode: need %u bytes. Got %zu bytes", size,
              length - kRecordHeaderSize);
      return;
    }
    const std::byte* payload = data + kRecordHeaderSize;
    // A null writer skips only the storing; the tag checks and the advance to the next record
    // still run.
    if (RotatedLogWriter* writer = GetWriter(tag); writer != nullptr) {
      writer->Write(pw::span<const std::byte>(payload, size));
    }
    if (tag == kSnapshotTag) {
      snapshot_in_progress_ = true;
    } else if (tag == kSnapshotStatusTag) {
      // The size is checked before payload[0] is read, as an empty record at the end of the buffer
      // has no byte there.
      if (size != 1) {
        SUP_LOG(ERROR, "Snapshot status has the wrong size: %zu", static_cast<size_t>(size));
      } else if (payload[0] == std::byte{0}) {
        HandleSnapshotDone();
      } else {
        // A byte from the link: only the codes pw_Status has are named.
        const uint8_t code = std::to_integer<uint8_t>(payload[0]);
        SUP_LOG(ERROR, "Snapshot transfer failed with status: %s",
                code <= PW_STATUS_UNAUTHENTICATED ? pw_StatusString(static_cast<pw_Status>(code))
                                                  : "UNKNOWN");
      }
    }
    data += kRecordHeaderSize + size;
    length -= kRecordHeaderSize + size;
  }
  if (length == 1) {
    SUP_LOG(WARN, "DebugLogReceiver: Failed to decode: trailing %zu bytes", length);
  }
}

// Creates a tag's writer on its first record and keeps it until destruction. Once kMaxTags writers
// exist, records of new tags are counted in dropped_records_, but only the first drop is logged.
// The returned pointer is owned by writers_.
RotatedLogWriter* DebugLogReceiver::GetWriter(uint16_t tag) {
  auto it = writers_.find(tag);
  if (it != writers_.end()) return it->second.get();
  if (writers_.size() >= kMaxTags) {
    if (dropped_records_++ == 0) {
      SUP_LOG(WARN, "DebugLogReceiver: %zu tags held, dropping records of tag %u and others",
              kMaxTags, tag);
    }
    return nullptr;
  }
  auto writer = std::make_unique<RotatedLogWriter>(io_loop_, TagPath(tag), kDebugLogRotations,
                                                   kDebugLogMaxBytes);
  RotatedLogWriter* raw = writer.get();
  writers_.emplace(tag, std::move(writer));
  return raw;
}

void DebugLogReceiver::HandleSnapshotDone() {
  if (crash_reporter_ == nullptr) SUP_FATAL("Crash reporter must exist to handle snapshot");
  SUP_LOG(INFO, "Handling received crash snapshot.");
  // The reporter runs before the flag is cleared and the semaphore released, so a waiter woken
  // from here finds the hand-over finished.
  crash_reporter_->HandleSnapshotTransferComplete(TagPath(kSnapshotTag));
  snapshot_in_progress_ = false;
  snapshot_done_.release();
}

void DebugLogReceiver::OpenInBackground() {
  // open_thread_ is not reset on closing, so a second call is fatal even after CloseBlocking.
  if (open_thread_.has_value()) SUP_FATAL("DebugLogReceiver: opened in the background twice");
  open_thread_.emplace([this] { OpenThread(); });
}

void DebugLogReceiver::OpenThread() {
  switch (transport_) {
    case Transport::kDataLink: {
      std::lock_guard<std::mutex> lock(mutex_);
      reopen_count_ = 0;
      if (stopping_) return;
      // mutex_ is held and is not recursive, so the link must not call HandleConnectionStatus from
      // inside Open on this thread. A report from another thread waits until open_requested_ is
      // set.
      link_->Open(*this);
      open_requested_ = true;
      return;
    }
    case Transport::kPellak: {
      // Waits in seconds after each failed try, the last included: 45 s in all before giving up. A
      // close cuts the current wait short.
      static constexpr int kSleepSeconds[kLegacyOpenTries] = {1, 2, 4, 8, 10, 10, 10};
      for (uint32_t attempt = 0; attempt < kLegacyOpenTries; ++attempt) {
        if (OpenLegacyPellakDevice()) return;
        std::unique_lock<std::mutex> lock(mutex_);
        if (close_cv_.wait_for(lock, std::chrono::seconds(kSleepSeconds[attempt]),
                               [this] { return stopping_; })) {
          return;
        }
      }
      SUP_LOG(WARN, "DebugLogReceiver: failed to open legacy channel after %u retries. Giving up",
              kLegacyOpenTries);
      return;
    }
  }
  SUP_FATAL("Tried to open DLS with no transport set");
}

bool DebugLogReceiver::OpenLegacyPellakDevice() {
  std::lock_guard<std::mutex> lock(mutex_);
  // An endpoint that is already open counts as success, which ends the retry loop.
  if (legacy_fd_.has_value() && *legacy_fd_ >= 0) {
    SUP_LOG(ERROR, "Debug log endpoint already opened.");
    return true;
  }
  struct stat info {};
  if (stat(vek::pathroot::Resolve(kDebugLogFolder).c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
    SUP_LOG(ERROR, "Failed to open debug log folder '%s': %s", kDebugLogFolder,
            strerror(errno == 0 ? ENOTDIR : errno));
    return false;
  }
  // A channel node of the link driver stand-in (a Unix socket) is connected.
  const int fd = vek::shared::data_link::internal::FileDescriptorInterface::Default().open(
      kLegacyDebugLogNode, O_RDWR | O_NONBLOCK);
  if (fd < 0) {
    SUP_LOG(ERROR, "Failed to open debug log endpoint '%s': %s", kLegacyDebugLogNode,
            strerror(errno));
    return false;
  }
  if (io_loop_ == nullptr) SUP_FATAL("IO loop not optional when using Pellak");
  if (!io_loop_->addHandler(
          fd, [this](uint32_t events) { HandleLegacyPellakEvents(events); }, EPOLLIN)) {
    // legacy_fd_ is not set yet, so StopLegacyPellak would not close this descriptor.
    close(fd);
    SUP_LOG(ERROR, "DebugLogReceiver: Failed to register epoll handler");
    return false;
  }
  legacy_fd_ = fd;
  return true;
}

void DebugLogReceiver::HandleLegacyPellakEvents(uint32_t events) {
  // The comparison is exact: EPOLLIN together with EPOLLHUP (0x11) also ends the process.
  if (events != EPOLLIN) {
    SUP_LOG(ERROR, "DebugLogReceiver: Unexpected event 0x%x, restarting", events);
    ExitProcess(1);
  }
  std::byte buffer[kLegacyReadSize];
  ssize_t n;
  do {
    n = read(*legacy_fd_, buffer, sizeof(buffer));
  } while (n < 0 && errno == EINTR);
  // A result of 0 or EAGAIN is passed over silently, and the handler stays registered.
  if (n > 0) {
    HandlePacket(buffer, static_cast<size_t>(n));
  } else if (n < 0 && errno != EAGAIN) {
    SUP_LOG(ERROR, "Error reading from '%s': %s", kLegacyDebugLogNode, strerror(errno));
  }
}

void DebugLogReceiver::StopLegacyPellak() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!legacy_fd_.has_value()) return;
  // The handler is removed before the close, so the loop does not watch a number the system may
  // reuse. The reset makes a second call do nothing.
  if (io_loop_ != nullptr) io_loop_->removeHandler(*legacy_fd_);
  close(*legacy_fd_);
  legacy_fd_.reset();
}

void DebugLogReceiver::CloseBlocking() {
  StopLegacyPellak();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Set under the mutex so that the retry loop cannot miss the notification between testing the
    // flag and going to sleep. The join below runs without the mutex, which the opening thread
    // needs.
    stopping_ = true;
  }
  close_cv_.notify_all();
  if (open_thread_.has_value() && open_thread_->joinable()) open_thread_->join();
  StopLegacyPellak();  // opened while the first stop ran
  if (link_ != nullptr) BlockingCloseDataLink();
  snapshot_in_progress_ = false;
  // Also wakes anyone waiting for a snapshot at shutdown, so acquiring the semaphore does not
  // prove that a snapshot arrived.
  snapshot_done_.release();
}

void DebugLogReceiver::BlockingCloseDataLink() {
  std::unique_lock<std::mutex> lock(mutex_);
  if (!open_requested_) return;
  SUP_LOG(INFO, "DebugLogReceiver: Starting blocking data link closure");
  close_requested_ = true;
  link_->Close();
  // Waiting releases mutex_, which lets HandleConnectionStatus(false) clear open_requested_ and
  // notify. After one second closing goes on regardless.
  if (!close_cv_.wait_for(lock, std::chrono::seconds(1), [this] { return !open_requested_; })) {
    SUP_LOG(WARN, "DebugLogReceiver: Timed out waiting for data link to close");
  }
}

// There is one receive buffer, so a read may be posted only when its previous contents are done
// with. A refused read is not retried here.
void DebugLogReceiver::PostRead() {
  const pw::Status status = link_->Read(pw::ByteSpan(receive_buffer_, sizeof(receive_buffer_)));
  if (!status.ok()) {
    SUP_LOG(ERROR, "DebugLogReceiver: Failed data link read request: %s", status.str());
  }
}

// A drop reopens the link unless a close is under way or kMaxReopens reopens have passed without a
// connection; connecting sets the count back to 0.
void DebugLogReceiver::HandleConnectionStatus(bool connected) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (connected) {
    PostRead();
    reopen_count_ = 0;
    return;
  }
  if (reopen_count_ >= kMaxReopens) {
    SUP_LOG(WARN, "DebugLogReceiver: failed to open data link channel after %u retries. Giving up",
            kMaxReopens - 1);
  }
  open_requested_ = false;
  if (transport_ == Transport::kPellak || close_requested_ || stopping_) {
    close_requested_ = false;
    lock.unlock();
    close_cv_.notify_all();
    return;
  }
  if (reopen_count_ >= kMaxReopens) return;
  link_->Open(*this);
  open_requested_ = true;
  ++reopen_count_;
}

void DebugLogReceiver::HandleReadResult(pw::Result<pw::ByteSpan> result) {
  // No new read is posted after an error; reading resumes when the link next reports connected.
  if (!result.ok()) {
    SUP_LOG(ERROR, "DebugLogReceiver: Failed to read from data link: %s", result.status().str());
    return;
  }
  HandlePacket(result->data(), result->size());
  // Must follow HandlePacket, because the new read may overwrite the bytes being parsed.
  PostRead();
}

// This class issues no writes on the link, so a write result means a broken contract.
void DebugLogReceiver::HandleWriteResult(pw::Status /*status*/) {
  SUP_FATAL("DebugLogReceiver: received unexpected write callback.");
}

}  // namespace mcu_supervisord
