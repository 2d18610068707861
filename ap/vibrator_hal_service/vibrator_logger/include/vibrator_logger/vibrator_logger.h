#pragma once

// The vibrator service's own history of what it did, for the vibrator
// manager's dump.
//
// RecorderLayer stores every span notification and every event in Records
// and forwards each event to the process logging facade ("message" alone, or
// "message { fields }"). Records keeps the last 4000 entries in a ring and
// the first 200 INFO, WARN and ERROR events in three lists, all allocated at
// creation, behind one mutex: recording takes it per entry (after the
// forwarding), a dump holds it for the whole dump. Dumper writes the history
// as text; its first failed write ends the dump and is returned, and a
// reader that has gone never raises SIGPIPE. VibratorLogger is the
// process-wide logger: init_logger installs the tracing layers (system
// trace, recorder) once and the system-log writer (tag "vibhal", lowest
// INFO) as the facade's logger; a tracing configuration installed before
// it is fatal.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "vibhal/error.h"
#include "vibhal/tracing.h"

namespace vibrator_logger {

using vibhal::tracing::Level;
using Clock = std::chrono::system_clock;

enum class EntryKind : uint8_t { NewSpan = 0, Enter = 1, Exit = 2, Close = 3, Event = 4 };

struct LogEntry {
  uint64_t depth = 0;
  Level level = Level::kInfo;
  std::string name;
  std::string fields;
  Clock::time_point timestamp;
  EntryKind kind = EntryKind::Event;
};

class Records {
 public:
  static constexpr size_t kLogsCapacity = 4000;
  static constexpr size_t kLevelCapacity = 200;

  Records();
  void record_log(const LogEntry& entry);

  // Copies, oldest first (for tests and the dump's callers).
  std::vector<LogEntry> logs() const;
  std::vector<LogEntry> info_logs() const;
  std::vector<LogEntry> warning_logs() const;
  std::vector<LogEntry> error_logs() const;

 private:
  friend class Dumper;
  std::vector<LogEntry> LogsLocked() const;

  mutable std::mutex lock_;
  std::vector<LogEntry> logs_;  // ring of kLogsCapacity, oldest at head_ once full
  size_t head_ = 0;
  std::vector<LogEntry> info_logs_;
  std::vector<LogEntry> warning_logs_;
  std::vector<LogEntry> error_logs_;
};

class RecorderLayer : public vibhal::tracing::Layer {
 public:
  explicit RecorderLayer(std::shared_ptr<Records> records,
                         std::function<Clock::time_point()> now = Clock::now)
      : records_(std::move(records)), now_(std::move(now)) {}

  void OnNewSpan(vibhal::tracing::SpanRecord& span) override;
  void OnEnter(vibhal::tracing::SpanRecord& span) override;
  void OnExit(vibhal::tracing::SpanRecord& span) override;
  void OnClose(vibhal::tracing::SpanRecord& span) override;
  void OnEvent(const vibhal::tracing::EventRecord& event) override;

  void record_entry(const vibhal::tracing::SpanRecord& span, EntryKind kind, uint64_t depth,
                    std::string fields);

 private:
  std::shared_ptr<Records> records_;
  std::function<Clock::time_point()> now_;
};

// Writes whole text to a descriptor; a failure is the Error returned.
using Writer = std::function<vibhal::Status(const std::string& text)>;
// A writer on `fd` that never raises SIGPIPE: a reader that has gone is a
// write error ("Broken pipe").
Writer FdWriter(int fd);

class Dumper {
 public:
  explicit Dumper(std::shared_ptr<Records> records) : records_(std::move(records)) {}
  vibhal::Status dump(const Writer& writer) const;
  static vibhal::Status write_simple_buffer(const Writer& writer, const std::string& title,
                                            const std::vector<LogEntry>& entries);

 private:
  std::shared_ptr<Records> records_;
};

// "%m-%d %H:%M:%S..mmm" in UTC (two full stops, milliseconds truncated).
std::string DumpTimestamp(Clock::time_point time);

class VibratorLogger {
 public:
  // Created, with the process's tracing layers and logger, on the first call.
  static VibratorLogger& init_logger();

  const std::shared_ptr<Records>& records() const { return records_; }
  const std::shared_ptr<Dumper>& dumper() const { return dumper_; }

 private:
  VibratorLogger();
  std::shared_ptr<Records> records_;
  std::shared_ptr<Dumper> dumper_;
};

}  // namespace vibrator_logger
