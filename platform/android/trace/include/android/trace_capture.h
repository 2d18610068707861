#pragma once

// Host-only test hook of the trace stand-in: while a capture is alive the
// trace is enabled and every call is recorded.

#include <cstdint>
#include <string>
#include <vector>

namespace vek::atrace {

enum class Kind { kBegin, kEnd, kAsyncBegin, kAsyncEnd, kCounter };

struct Event {
  Kind kind;
  std::string name;  // empty for kEnd
  int64_t value;     // cookie of async sections, value of counters
};

class ScopedCapture {
 public:
  ScopedCapture();
  ~ScopedCapture();
  ScopedCapture(const ScopedCapture&) = delete;
  ScopedCapture& operator=(const ScopedCapture&) = delete;

  std::vector<Event> Events() const;
};

}  // namespace vek::atrace
