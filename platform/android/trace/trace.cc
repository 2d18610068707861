/*
 * Records trace calls into one process-wide event list while at least one ScopedCapture is alive.
 * The ATrace functions all go through the same mutex-guarded state, so calls from several threads
 * end up in a single order.
 */
#include "android/trace.h"

#include <mutex>
#include <string>
#include <vector>

#include "android/trace_capture.h"

namespace vek::atrace {
namespace {

struct State {
  std::mutex mutex;
  // A count rather than a flag, so that tracing stays enabled until the last of several
  // overlapping captures ends.
  int captures = 0;
  std::vector<Event> events;
};

State& GetState() {
  // Never deleted, so trace calls made during static destruction still find a valid state.
  static State* state = new State;
  return *state;
}

void Record(Kind kind, const char* name, int64_t value) {
  State& s = GetState();
  std::lock_guard<std::mutex> lock(s.mutex);
  if (s.captures == 0) return;
  // std::string can't be built from a null pointer, so a null name, as ATrace_endSection passes,
  // is stored as empty.
  s.events.push_back({kind, name != nullptr ? name : "", value});
}

}  // namespace

ScopedCapture::ScopedCapture() {
  State& s = GetState();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.captures++;
  // The list is shared: starting a second capture also drops what the first has recorded so far.
  s.events.clear();
}

ScopedCapture::~ScopedCapture() {
  State& s = GetState();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.captures--;
  if (s.captures == 0) s.events.clear();
}

std::vector<Event> ScopedCapture::Events() const {
  State& s = GetState();
  std::lock_guard<std::mutex> lock(s.mutex);
  // Returns a copy made under the lock, so the caller can walk it while other threads go on
  // recording.
  return s.events;
}

}  // namespace vek::atrace

using vek::atrace::Kind;
using vek::atrace::Record;

extern "C" bool ATrace_isEnabled(void) {
  auto& s = vek::atrace::GetState();
  std::lock_guard<std::mutex> lock(s.mutex);
  return s.captures > 0;
}

extern "C" void ATrace_beginSection(const char* sectionName) {
  Record(Kind::kBegin, sectionName, 0);
}
extern "C" void ATrace_endSection(void) { Record(Kind::kEnd, nullptr, 0); }
extern "C" void ATrace_beginAsyncSection(const char* sectionName, int32_t cookie) {
  Record(Kind::kAsyncBegin, sectionName, cookie);
}
extern "C" void ATrace_endAsyncSection(const char* sectionName, int32_t cookie) {
  Record(Kind::kAsyncEnd, sectionName, cookie);
}
extern "C" void ATrace_setCounter(const char* counterName, int64_t counterValue) {
  Record(Kind::kCounter, counterName, counterValue);
}
