#pragma once

// A debug log that accepts every record and counts the flushes asked of it.

#include "vek/mf_services/debug_log/debug_log_service.h"

namespace vek::mf_services::debug_log::test {

class CountingDebugLog : public DebugLogServiceInterface {
 public:
  size_t MaxMessageSizeBytes() const override { return kMaxMessageSizeBytes; }
  pw::Status Log(LogTag, const void*, size_t) override { return pw::OkStatus(); }
  void RequestFlush() override { ++flushes; }
  int flushes = 0;
};

}  // namespace vek::mf_services::debug_log::test
