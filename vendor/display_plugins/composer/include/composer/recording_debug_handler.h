#pragma once

// A display::DebugHandler that records every message (and echoes it to
// standard error when asked): the composer simulator's handler and the
// tests' way to see what a plug-in reported.

#include <mutex>
#include <string>
#include <vector>

#include "display/debug_handler.h"

namespace composer {

class RecordingDebugHandler : public display::DebugHandler {
 public:
  struct Entry {
    std::string level;  // "error", "warning", "info", "debug", "verbose", "trace"
    std::string text;
  };

  explicit RecordingDebugHandler(bool echo = false) : echo_(echo) {}

  void Error(const char* format, ...) override __attribute__((format(printf, 2, 3)));
  void Warning(const char* format, ...) override __attribute__((format(printf, 2, 3)));
  void Info(const char* format, ...) override __attribute__((format(printf, 2, 3)));
  void Debug(const char* format, ...) override __attribute__((format(printf, 2, 3)));
  void Verbose(const char* format, ...) override __attribute__((format(printf, 2, 3)));
  void BeginTrace(const char* class_name, const char* function_name,
                  const char* custom_string) override;
  void EndTrace() override;

  std::vector<Entry> Entries() const;
  bool Contains(const std::string& needle) const;
  // Begin-trace calls not yet ended.
  int OpenTraces() const;

 private:
  void Add(const char* level, std::string text);

  const bool echo_;
  mutable std::mutex mutex_;
  std::vector<Entry> entries_;
  int open_traces_ = 0;
};

// Installs `handler` as display::DebugHandler::debug_handler_ for its scope
// and restores the previous one.
class ScopedDebugHandler {
 public:
  explicit ScopedDebugHandler(display::DebugHandler* handler);
  ~ScopedDebugHandler();
  ScopedDebugHandler(const ScopedDebugHandler&) = delete;
  ScopedDebugHandler& operator=(const ScopedDebugHandler&) = delete;

 private:
  display::DebugHandler* previous_;
};

}  // namespace composer
