// Debug-log records as an application-processor test reads them off the
// debug-log data link: each packet holds records of u16 tag, u32 size, data.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <vector>

#include "pw_bytes/span.h"

namespace vek::e2e {

struct DebugLogRecord {
  uint16_t tag;
  std::vector<uint8_t> data;
};

// Collects the records of every packet; thread-safe (the link's reader
// adds while the test waits).
class DebugLogRecords {
 public:
  void AddPacket(pw::ConstByteSpan packet) {
    std::lock_guard lock(mutex_);
    const auto* p = reinterpret_cast<const uint8_t*>(packet.data());
    size_t at = 0;
    while (packet.size() - at >= 6) {
      uint16_t tag;
      uint32_t size;
      std::memcpy(&tag, p + at, 2);
      std::memcpy(&size, p + at + 2, 4);
      if (packet.size() - at - 6 < size) {
        malformed_ = true;
        break;
      }
      records_.push_back({tag, std::vector<uint8_t>(p + at + 6, p + at + 6 + size)});
      at += 6 + size;
    }
    if (at != packet.size()) malformed_ = true;
    changed_.notify_all();
  }
  bool WaitForTag(uint16_t tag, std::chrono::seconds timeout) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] {
      for (const DebugLogRecord& r : records_) {
        if (r.tag == tag) return true;
      }
      return false;
    });
  }
  size_t Count(uint16_t tag) {
    std::lock_guard lock(mutex_);
    size_t n = 0;
    for (const DebugLogRecord& r : records_) n += r.tag == tag;
    return n;
  }
  std::vector<DebugLogRecord> records() {
    std::lock_guard lock(mutex_);
    return records_;
  }
  // The data of every record with `tag`, joined in order.
  std::vector<uint8_t> Stream(uint16_t tag) {
    std::lock_guard lock(mutex_);
    std::vector<uint8_t> out;
    for (const DebugLogRecord& r : records_) {
      if (r.tag == tag) out.insert(out.end(), r.data.begin(), r.data.end());
    }
    return out;
  }
  // True once a packet did not split into whole records.
  bool malformed() {
    std::lock_guard lock(mutex_);
    return malformed_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<DebugLogRecord> records_;
  bool malformed_ = false;
};

}  // namespace vek::e2e
