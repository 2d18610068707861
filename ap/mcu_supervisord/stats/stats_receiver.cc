/*
 * Reads the MCU's metrics node and turns its records into vendor atoms for a BaseStatsHelper. Open
 * registers the descriptor with the I/O loop, called directly or retried on a thread by
 * OpenInBackground; from then on handleEvents does one successful read per event and gives the
 * bytes to StatsParser. Nothing is carried from one read to the next, so a record has to fit whole
 * in a single read of at most 255 bytes. mutex_ guards the descriptor and the stop flag, which the
 * opening thread and the destructor share.
 */
#include "mcu_supervisord/stats/stats_receiver.h"

#include <fcntl.h>
#include <sys/epoll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "mcu_supervisord/base/log.h"
#include "mcu_supervisord/base/process_utils.h"
#include "mcu_supervisord/data_link/file_transport.h"
#include "pathroot/pathroot.h"

namespace mcu_supervisord {
namespace {

using ::aidl::android::frameworks::stats::VendorAtomValue;

// The bytes 2c 01 00 00 give 0x2c + (1 << 8) = 300. Each byte is widened to 64 bits before the
// shift, since 8-byte values shift by up to 56. The caller checks that the bytes are there.
uint64_t ReadLe(const uint8_t* data, size_t bytes) {
  uint64_t value = 0;
  for (size_t i = 0; i < bytes; ++i) value |= uint64_t{data[i]} << (8 * i);
  return value;
}

void NotEnough(const char* what) {
  SUP_LOG(WARN, "Failed to decode: not enough bytes for %s", what);
}

}  // namespace

// Walks the buffer with at and left, which move together; each length is checked before its bytes
// are read. Records before a bad one have already been reported, while the bad one is dropped
// whole.
void StatsParser::ParseBufferAndReport(base_stats_helper::BaseStatsHelper& helper,
                                       const uint8_t* buffer, int length) {
  if (buffer == nullptr || length < 0) {
    SUP_LOG(ERROR, "Unable to process stats, invalid buffer");
    return;
  }
  const uint8_t* at = buffer;
  size_t left = static_cast<size_t>(length);
  while (left >= 4) {
    // Four bytes hold an id but no count, and the count is read below without a further check.
    if (left == 4) {
      NotEnough("field count");
      return;
    }
    VendorAtom atom;
    atom.reverseDomainName = kMetricsReverseDomainName;
    atom.atomId = static_cast<int32_t>(ReadLe(at, 4));
    const size_t count = at[4];
    at += 5;
    left -= 5;
    if (left < count) {
      NotEnough("field definitions");
      return;
    }
    // types stays on the type bytes while at moves on through the values. Types "IS" followed by
    // 07 00 00 00, 02 00 00 00 and "ok" use 10 value bytes and give 7 and "ok".
    const uint8_t* types = at;
    at += count;
    left -= count;
    atom.values.reserve(count);
    for (size_t i = 0; i < count; ++i) {
      switch (types[i]) {
        case 'I':
          if (left < 4) return NotEnough("int32 field");
          atom.values.push_back(VendorAtomValue::make<VendorAtomValue::Tag::intValue>(
              static_cast<int32_t>(ReadLe(at, 4))));
          at += 4;
          left -= 4;
          break;
        case 'L':
          if (left < 8) return NotEnough("int64 field");
          atom.values.push_back(VendorAtomValue::make<VendorAtomValue::Tag::longValue>(
              static_cast<int64_t>(ReadLe(at, 8))));
          at += 8;
          left -= 8;
          break;
        case 'F': {
          if (left < 4) return NotEnough("float field");
          const uint32_t bits = static_cast<uint32_t>(ReadLe(at, 4));
          float value;
          // Copies the bit pattern, so 0x3f800000 becomes 1.0; a plain conversion would give the
          // integer's value instead.
          std::memcpy(&value, &bits, sizeof(value));
          atom.values.push_back(VendorAtomValue::make<VendorAtomValue::Tag::floatValue>(value));
          at += 4;
          left -= 4;
          break;
        }
        case 'S': {
          if (left < 4) return NotEnough("string length");
          const uint32_t size = static_cast<uint32_t>(ReadLe(at, 4));
          at += 4;
          left -= 4;
          // The length is compared with what is left and not added to at first, so even 0xffffffff
          // can't wrap the pointer.
          if (left < size) {
            SUP_LOG(WARN, "Failed to decode: not enough bytes for string field");
            return;
          }
          atom.values.push_back(VendorAtomValue::make<VendorAtomValue::Tag::stringValue>(
              std::string(reinterpret_cast<const char*>(at), size)));
          at += size;
          left -= size;
          break;
        }
        // The size of an unknown type isn't known, so neither the next field nor the next record
        // can be found.
        default:
          SUP_LOG(WARN, "Failed to decode: unrecognized field type 0x%x", types[i]);
          return;
      }
    }
    // A count of 0 gets here too and reports an atom without values.
    helper.ReportVendorAtom(atom);
  }
  if (left > 0) SUP_LOG(WARN, "Failed to decode: trailing %d bytes", static_cast<int>(left));
}

StatsReceiver::StatsReceiver(IoLoop& io_loop,
                             std::shared_ptr<base_stats_helper::BaseStatsHelper> helper)
    : io_loop_(io_loop), helper_(std::move(helper)) {}

StatsReceiver::~StatsReceiver() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  stop_cv_.notify_all();
  // Joined without holding mutex_, because the opening thread needs it in Open and when its wait
  // ends; holding it here would deadlock.
  if (open_thread_.has_value() && open_thread_->joinable()) open_thread_->join();
  std::lock_guard<std::mutex> lock(mutex_);
  if (fd_ >= 0) {
    // Removed from the loop before closing, so the loop never watches a closed or reused
    // descriptor number.
    io_loop_.removeHandler(fd_);
    close(fd_);
    fd_ = -1;
  }
}

void StatsReceiver::OpenInBackground() {
  // To be called once: replacing a thread that hasn't been joined ends the process.
  open_thread_.emplace([this] {
    int sleep_seconds = 1;
    for (size_t attempt = 0; attempt < kOpenTries; ++attempt) {
      if (Open()) return;
      std::unique_lock<std::mutex> lock(mutex_);
      // The wait releases mutex_ while sleeping, so the destructor can set the flag. The flag is
      // also tested before sleeping, so a stop during Open is noticed.
      if (stop_cv_.wait_for(lock, std::chrono::seconds(sleep_seconds),
                            [this] { return stopping_; })) {
        return;
      }
      sleep_seconds = std::min(sleep_seconds * 2, 10);
    }
    // The last failed try is followed by a sleep as well, so this is reached after 1 + 2 + 4 + 8 +
    // 16 * 10 = 175 s of sleeping.
    SUP_LOG(ERROR, "Failed to setup stats receiver after %zu retries. Giving up.", kOpenTries);
    ExitProcess(0);
  });
}

bool StatsReceiver::Open() {
  std::lock_guard<std::mutex> lock(mutex_);
  // An open channel counts as a failure for the caller, though the existing descriptor stays in
  // use.
  if (fd_ >= 0) {
    SUP_LOG(ERROR, "Stats endpoint already opened.");
    return false;
  }
  // A channel node of the link driver stand-in (a Unix socket) is connected.
  const int fd = vek::shared::data_link::internal::FileDescriptorInterface::Default().open(
      kMetricsNode, O_RDWR | O_NONBLOCK);
  if (fd < 0) {
    SUP_LOG(ERROR, "Failed to open stats endpoint '%s': %s", kMetricsNode, strerror(errno));
    return false;
  }
  // The handler captures fd by value because fd_ is set only after registration, and so it needs
  // no lock.
  if (!io_loop_.addHandler(
          fd, [this, fd](uint32_t events) { handleEvents(fd, events); }, EPOLLIN)) {
    close(fd);
    SUP_LOG(ERROR, "Failed to register epoll handler");
    return false;
  }
  fd_ = fd;
  return true;
}

void StatsReceiver::handleEvents(int fd, uint32_t events) {
  // Tests for equality, not for a bit: EPOLLIN together with EPOLLHUP also ends the process, with
  // status 1.
  if (events != EPOLLIN) {
    SUP_LOG(ERROR, "StatsReceiver: Unexpected events %x, restarting.", events);
    ExitProcess(1);
  }
  uint8_t buffer[kReadSize];
  ssize_t n;
  do {
    n = read(fd, buffer, sizeof(buffer));
  } while (n < 0 && errno == EINTR);
  // End of file and EAGAIN pass silently; other read errors are logged and the handler stays
  // registered.
  if (n > 0) {
    StatsParser::ParseBufferAndReport(*helper_, buffer, static_cast<int>(n));
  } else if (n < 0 && errno != EAGAIN) {
    SUP_LOG(ERROR, "Error reading from '%s': %s", kMetricsNode, strerror(errno));
  }
}

}  // namespace mcu_supervisord
