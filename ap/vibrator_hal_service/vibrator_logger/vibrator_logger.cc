/*
 * Turns tracing callbacks into timestamped entries, stores them in bounded memory and later
 * renders them as text. A span's nesting depth is worked out once, when the span is created, and
 * kept in the span's extensions, where its later callbacks, its children and its events find it.
 * The dump uses that depth both to indent lines and to pair a closing with its opening. Recording
 * and dumping share one mutex, so a slow reader of the dump holds up threads that record.
 */
#include "vibrator_logger/vibrator_logger.h"

#include <android/log.h>
#include <errno.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace vibrator_logger {
namespace {

using vibhal::tracing::EventRecord;
using vibhal::tracing::SpanRecord;

// Extensions are looked up by type, so this struct is the key as well as the value.
struct Depth {
  uint64_t value;
};

// Gives 0 both for no span and for a span without a stored Depth; a caller that must tell these
// from a real root has to look for itself, as OnNewSpan does.
uint64_t DepthOf(const SpanRecord* span) {
  if (span == nullptr) return 0;
  const Depth* depth = span->extensions.Get<Depth>();
  return depth == nullptr ? 0 : depth->value;
}

// The event's fields without "message"; the last "message" names the event.
std::string VisitFields(const vibhal::tracing::Fields& fields, std::string* message) {
  vibhal::tracing::Fields rest;
  for (const auto& field : fields) {
    if (field.name == "message") {
      // With several such fields the last one wins. Spans pass null, which drops the field from
      // their text.
      if (message != nullptr) *message = field.value;
    } else {
      rest.push_back(field);
    }
  }
  return vibhal::tracing::FieldsText(rest);
}

// Span entries are marked by kind whatever their level; an event falls out of the first switch and
// is marked by level.
const char* Marker(const LogEntry& entry) {
  switch (entry.kind) {
    case EntryKind::NewSpan:
      return "--> ";
    case EntryKind::Enter:
      return "(+) ";
    case EntryKind::Exit:
      return "(-) ";
    case EntryKind::Close:
      return "<-- ";
    case EntryKind::Event:
      break;
  }
  switch (entry.level) {
    case Level::kTrace:
      return "[V] ";
    case Level::kDebug:
      return "[D] ";
    case Level::kInfo:
      return "[I] ";
    case Level::kWarn:
      return "[W] ";
    case Level::kError:
      return "[E] ";
  }
  return "[?] ";
}

}  // namespace

Records::Records() {
  // Reserving up front keeps the vectors from reallocating while the mutex is held; the strings in
  // the entries still allocate.
  logs_.reserve(kLogsCapacity);
  info_logs_.reserve(kLevelCapacity);
  warning_logs_.reserve(kLevelCapacity);
  error_logs_.reserve(kLevelCapacity);
}

void Records::record_log(const LogEntry& entry) {
  std::lock_guard<std::mutex> hold(lock_);
  if (logs_.size() < kLogsCapacity) {
    logs_.push_back(entry);
  } else {
    logs_[head_] = entry;  // the oldest goes
    // head_ stays on the oldest entry: the 4001st entry overwrites slot 0 and moves head_ to 1,
    // and after slot 3999 it wraps to 0.
    head_ = (head_ + 1) % kLogsCapacity;
  }
  // The level lists take events alone; span entries live in the ring.
  if (entry.kind != EntryKind::Event) return;
  std::vector<LogEntry>* list = entry.level == Level::kInfo    ? &info_logs_
                                : entry.level == Level::kWarn  ? &warning_logs_
                                : entry.level == Level::kError ? &error_logs_
                                                               : nullptr;
  // Trace and debug events have no list, and a full list drops newcomers instead of evicting,
  // unlike the ring.
  if (list != nullptr && list->size() < kLevelCapacity) list->push_back(entry);
}

// The caller must hold lock_. Joins the part from head_ to the end with the part before head_:
// with head_ at 1, slots 1 to 3999 come first, then slot 0. Until the ring is full head_ is 0 and
// the second part is empty.
std::vector<LogEntry> Records::LogsLocked() const {
  std::vector<LogEntry> ordered(logs_.begin() + static_cast<std::ptrdiff_t>(head_), logs_.end());
  ordered.insert(ordered.end(), logs_.begin(), logs_.begin() + static_cast<std::ptrdiff_t>(head_));
  return ordered;
}

// Takes the mutex itself, which is not recursive, so code already holding it must call LogsLocked
// instead.
std::vector<LogEntry> Records::logs() const {
  std::lock_guard<std::mutex> hold(lock_);
  return LogsLocked();
}
std::vector<LogEntry> Records::info_logs() const {
  std::lock_guard<std::mutex> hold(lock_);
  return info_logs_;
}
std::vector<LogEntry> Records::warning_logs() const {
  std::lock_guard<std::mutex> hold(lock_);
  return warning_logs_;
}
std::vector<LogEntry> Records::error_logs() const {
  std::lock_guard<std::mutex> hold(lock_);
  return error_logs_;
}

void RecorderLayer::OnNewSpan(SpanRecord& span) {
  // A parent without a stored Depth counts as no parent, giving 0 and not 1. Otherwise depths run
  // 0 for a root, 1 for its child, 2 for a grandchild.
  const uint64_t depth = span.parent != nullptr && span.parent->extensions.Get<Depth>() != nullptr
                             ? DepthOf(span.parent) + 1
                             : 0;
  // Without this, the span's enter, exit and close would be recorded at depth 0 and its children
  // would start again as roots.
  span.extensions.Insert(Depth{depth});
  record_entry(span, EntryKind::NewSpan, depth, VisitFields(span.fields, nullptr));
}
void RecorderLayer::OnEnter(SpanRecord& span) {
  record_entry(span, EntryKind::Enter, DepthOf(&span), "");
}
void RecorderLayer::OnExit(SpanRecord& span) {
  record_entry(span, EntryKind::Exit, DepthOf(&span), "");
}
void RecorderLayer::OnClose(SpanRecord& span) {
  record_entry(span, EntryKind::Close, DepthOf(&span), "");
}

void RecorderLayer::OnEvent(const EventRecord& event) {
  // An event sits one level below its span, so it lines up with that span's children.
  const uint64_t depth = event.span != nullptr ? DepthOf(event.span) + 1 : 0;
  std::string message = event.message;
  // A "message" field replaces the event's own message; if the result is empty, the name becomes
  // "event".
  std::string fields = VisitFields(event.fields, &message);
  const std::string name = message.empty() ? "event" : message;
  // Forwarding comes before record_log, so the mutex is not held while the log writer runs, and
  // fields is still intact because it is moved only afterwards.
  vibhal::tracing::Log(event.level, event.target,
                       fields.empty() ? name : name + " { " + fields + " }");
  records_->record_log(
      LogEntry{depth, event.level, name, std::move(fields), now_(), EntryKind::Event});
}

void RecorderLayer::record_entry(const SpanRecord& span, EntryKind kind, uint64_t depth,
                                 std::string fields) {
  records_->record_log(LogEntry{depth, span.level, span.name, std::move(fields), now_(), kind});
}

// The descriptor is captured by number and never closed here, so the caller must keep it open
// while the writer is in use. Empty text succeeds without a system call.
Writer FdWriter(int fd) {
  return [fd](const std::string& text) -> vibhal::Status {
    size_t done = 0;
    while (done < text.size()) {
      // send accepts sockets only; on another kind of descriptor it fails with ENOTSOCK and the
      // same bytes go through write.
      ssize_t n = send(fd, text.data() + done, text.size() - done, MSG_NOSIGNAL);
      if (n < 0 && errno == ENOTSOCK) {
        // A pipe or file: SIGPIPE is held back on this thread for the write
        // and a pending one taken, so a closed pipe is only EPIPE.
        sigset_t pipe_only, previous;
        sigemptyset(&pipe_only);
        sigaddset(&pipe_only, SIGPIPE);
        sigset_t pending;
        sigpending(&pending);
        // A SIGPIPE that was pending before the write has another cause and must not be consumed
        // below.
        const bool was_pending = sigismember(&pending, SIGPIPE) == 1;
        pthread_sigmask(SIG_BLOCK, &pipe_only, &previous);
        n = write(fd, text.data() + done, text.size() - done);
        // The signal calls that follow may change errno, and the checks after this block need the
        // value from write.
        const int saved = errno;
        if (n < 0 && saved == EPIPE && !was_pending) {
          const timespec zero{0, 0};
          // The zero timeout takes the pending signal without waiting. It has to happen before the
          // mask is restored, or unblocking would deliver the signal.
          sigtimedwait(&pipe_only, nullptr, &zero);
        }
        pthread_sigmask(SIG_SETMASK, &previous, nullptr);
        errno = saved;
      }
      if (n < 0) {
        if (errno == EINTR) continue;
        return vibhal::Error(std::strerror(errno));
      }
      // A short write advances done, and the loop sends the rest.
      done += static_cast<size_t>(n);
    }
    return {};
  };
}

std::string DumpTimestamp(Clock::time_point time) {
  const auto since = time.time_since_epoch();
  // Rounding down, not towards zero, keeps the milliseconds in 0 to 999 even before the epoch:
  // -0.5 s becomes second -1 plus 500 ms.
  const auto seconds = std::chrono::floor<std::chrono::seconds>(since);
  const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(since - seconds);
  const time_t whole = static_cast<time_t>(seconds.count());
  tm parts{};
  gmtime_r(&whole, &parts);
  char text[32];
  size_t length = strftime(text, sizeof(text), "%m-%d %H:%M:%S", &parts);
  std::snprintf(text + length, sizeof(text) - length, "..%03d", static_cast<int>(millis.count()));
  return text;
}

// Builds the whole section first and hands it over in one call. An empty list writes nothing, not
// even its title, and counts as success.
vibhal::Status Dumper::write_simple_buffer(const Writer& writer, const std::string& title,
                                           const std::vector<LogEntry>& entries) {
  if (entries.empty()) return {};
  std::string text = "\n--- " + title + " (captured: " + std::to_string(entries.size()) + ") ---\n";
  // The title decides the layout: this exact text leaves out the level label.
  const bool info = title == "Info Logs";
  for (const LogEntry& entry : entries) {
    text += "  " + DumpTimestamp(entry.timestamp) + " ";
    if (!info) {
      text += entry.level == Level::kWarn ? "[W] " : entry.level == Level::kError ? "[E] " : "[?] ";
    }
    text += entry.name;
    if (!entry.fields.empty()) text += " (" + entry.fields + ")";
    text += "\n";
  }
  return writer(text);
}

vibhal::Status Dumper::dump(const Writer& writer) const {
  vibhal::Status written = writer("--- VibHal Logs Dump ---\n");
  if (!written.ok()) return written;
  // Held to the end so the lists and the ring show the same moment. The writer must therefore not
  // record into these Records, since that would take the same mutex again.
  std::lock_guard<std::mutex> hold(records_->lock_);
  for (const auto& [title, list] :
       {std::pair<const char*, const std::vector<LogEntry>*>{"Info Logs", &records_->info_logs_},
        {"Warning Logs", &records_->warning_logs_},
        {"Error Logs", &records_->error_logs_}}) {
    written = write_simple_buffer(writer, title, *list);
    if (!written.ok()) return written;
  }
  const std::vector<LogEntry> logs = records_->LogsLocked();
  if (logs.empty()) return {};
  written = writer("\n--- Spans (captured: " + std::to_string(logs.size()) + ") ---\n");
  if (!written.ok()) return written;
  // Depth and start time of the spans opened but not yet closed at this point of the history.
  std::vector<std::pair<uint64_t, Clock::time_point>> open;
  for (const LogEntry& entry : logs) {
    std::string duration;
    if (entry.kind == EntryKind::NewSpan) {
      open.emplace_back(entry.depth, entry.timestamp);
    } else if (entry.kind == EntryKind::Close) {
      // Searching from the back finds the latest open span of the same depth. If the opening has
      // left the ring and no other of that depth is open, the line gets no duration.
      for (auto it = open.rbegin(); it != open.rend(); ++it) {
        if (it->first != entry.depth) continue;
        auto ms =
            std::chrono::duration_cast<std::chrono::milliseconds>(entry.timestamp - it->second);
        duration = " (" + std::to_string(ms.count()) + "ms)";
        // A reverse iterator's base is the element after it, so the next one's base is the element
        // found. Erasing invalidates the iterators, hence the break.
        open.erase(std::next(it).base());
        break;
      }
    }
    std::string line(4 * entry.depth, ' ');
    line += DumpTimestamp(entry.timestamp) + " " + Marker(entry) + entry.name;
    if (!entry.fields.empty()) line += "(" + entry.fields + ")";
    line += duration + "\n";
    written = writer(line);
    if (!written.ok()) return written;
  }
  return {};
}

// dumper_ is built from records_, so records_ must stay declared first: members are initialised in
// declaration order.
VibratorLogger::VibratorLogger()
    : records_(std::make_shared<Records>()), dumper_(std::make_shared<Dumper>(records_)) {
  // SetLayers hands back the layers it replaced; a non-empty result ends the process through the
  // assert below.
  vibhal::tracing::Layers previous = vibhal::tracing::SetLayers(
      {vibhal::tracing::MakeSystemTraceLayer(), std::make_shared<RecorderLayer>(records_)});
  if (!previous.empty()) {
    // Another configuration was installed first: the history would be partial.
    __android_log_assert(nullptr, "vibhal",
                         "Failed to initialize Vibtrator logger, logging won't work");
  }
  // Trace and debug events stay out of the system log but are still in the recorded history.
  vibhal::tracing::SetLogger(vibhal::tracing::MakeAndroidLogWriter("vibhal", Level::kInfo));
}

VibratorLogger& VibratorLogger::init_logger() {
  // A local static is initialised once even when threads race here, and as the object is never
  // deleted, references to it stay valid during exit.
  static VibratorLogger* logger = new VibratorLogger();  // lives as long as the process
  return *logger;
}

}  // namespace vibrator_logger
