/*
 * Keeps formatted log messages and trace openings in memory so they can be searched afterwards,
 * and can echo them to stderr. The printf-style methods format their text first and pass it to
 * Add, which appends under the mutex that also guards the trace counter and the readers.
 * ScopedDebugHandler swaps the process-wide handler pointer and puts the previous one back when it
 * is destroyed.
 */
#include <cstdarg>
#include <cstdio>

#include "composer/recording_debug_handler.h"

namespace display {

DebugHandler* DebugHandler::debug_handler_ = nullptr;
uint32_t DebugHandler::log_mask_ = 0;

}  // namespace display

namespace composer {
namespace {

// Text beyond 2047 characters is cut, since vsnprintf keeps the last byte for the terminator.
std::string Format(const char* format, va_list args) {
  char text[2048];
  vsnprintf(text, sizeof(text), format, args);
  return text;
}

}  // namespace

#define VEK_RECORD(method, level)                               \
  void RecordingDebugHandler::method(const char* format, ...) { \
    va_list args;                                               \
    va_start(args, format);                                     \
    std::string text = Format(format, args);                    \
    va_end(args);                                               \
    Add(level, std::move(text));                                \
  }
VEK_RECORD(Error, "error")
VEK_RECORD(Warning, "warning")
VEK_RECORD(Info, "info")
VEK_RECORD(Debug, "debug")
VEK_RECORD(Verbose, "verbose")
#undef VEK_RECORD

void RecordingDebugHandler::BeginTrace(const char* class_name, const char* function_name,
                                       const char* custom_string) {
  {
    // Add locks mutex_ itself, so this block has to release it first; holding a plain mutex across
    // that call would deadlock.
    std::lock_guard lock(mutex_);
    ++open_traces_;
  }
  // A null pointer becomes an empty string, because building std::string from null is undefined:
  // "A", "f" and null give "A::f ".
  Add("trace", std::string(class_name ? class_name : "") +
                   "::" + (function_name ? function_name : "") + " " +
                   (custom_string ? custom_string : ""));
}

void RecordingDebugHandler::EndTrace() {
  std::lock_guard lock(mutex_);
  --open_traces_;
}

void RecordingDebugHandler::Add(const char* level, std::string text) {
  // The echo happens outside the lock, so with several threads the stderr order can differ from
  // the order in entries_.
  if (echo_) {
    fprintf(stderr, "debug %s: %s\n", level, text.c_str());
  }
  std::lock_guard lock(mutex_);
  entries_.push_back({level, std::move(text)});
}

// Returns a copy, so the caller can walk it while other threads keep adding.
std::vector<RecordingDebugHandler::Entry> RecordingDebugHandler::Entries() const {
  std::lock_guard lock(mutex_);
  return entries_;
}

bool RecordingDebugHandler::Contains(const std::string& needle) const {
  std::lock_guard lock(mutex_);
  for (const Entry& entry : entries_) {
    if (entry.text.find(needle) != std::string::npos) {
      return true;
    }
  }
  return false;
}

int RecordingDebugHandler::OpenTraces() const {
  std::lock_guard lock(mutex_);
  return open_traces_;
}

// The old pointer is saved before the new one is installed. Nested scopes must end in reverse
// order, and handler, which is not owned here, must outlive the scope.
ScopedDebugHandler::ScopedDebugHandler(display::DebugHandler* handler)
    : previous_(display::DebugHandler::debug_handler_) {
  display::DebugHandler::debug_handler_ = handler;
}

ScopedDebugHandler::~ScopedDebugHandler() { display::DebugHandler::debug_handler_ = previous_; }

}  // namespace composer
