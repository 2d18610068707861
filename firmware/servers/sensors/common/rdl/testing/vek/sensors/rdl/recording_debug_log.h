#pragma once

// A debug log for tests: keeps every record with its tag, can refuse chosen
// calls, and gives the tag-1 data joined back into one stream.

#include <cstdint>
#include <mutex>
#include <set>
#include <vector>

#include "vek/mf_services/debug_log/debug_log_service.h"

namespace vek::sensors::rdl::testing {

class RecordingDebugLog : public mf_services::debug_log::DebugLogServiceInterface {
 public:
  struct Entry {
    LogTag tag;
    std::vector<uint8_t> data;
  };

  size_t MaxMessageSizeBytes() const override { return kMaxMessageSizeBytes; }
  pw::Status Log(LogTag tag, const void* data, size_t size) override {
    std::lock_guard lock(mutex_);
    const size_t call = calls_++;
    if (refuse_calls.count(call) != 0 || size > kMaxMessageSizeBytes) {
      return pw::Status::Unavailable();
    }
    const auto* bytes = static_cast<const uint8_t*>(data);
    entries.push_back({tag, std::vector<uint8_t>(bytes, bytes + size)});
    return pw::OkStatus();
  }
  void RequestFlush() override { ++flushes; }

  std::vector<uint8_t> Stream() const {
    std::vector<uint8_t> out;
    for (const Entry& e : entries) {
      if (e.tag == LogTag::kSensorDataLog) out.insert(out.end(), e.data.begin(), e.data.end());
    }
    return out;
  }
  size_t calls() const { return calls_; }

  std::vector<Entry> entries;
  std::set<size_t> refuse_calls;  // 0-based indexes of Log calls to refuse
  int flushes = 0;

 private:
  std::mutex mutex_;
  size_t calls_ = 0;
};

}  // namespace vek::sensors::rdl::testing
