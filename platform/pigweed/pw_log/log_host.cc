/*
 * Formats each log call into a stack buffer and passes it to one process-wide sink, or to
 * PrintLine when that sink is empty. SetSink swaps the sink under a mutex that the logging path
 * also takes to copy it. A ScopedCapture installs a sink that collects messages and puts the
 * previous one back on destruction, so nested captures must end in reverse order.
 */
#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "pw_log/host_sink.h"
#include "pw_log/log.h"

namespace pw::log_host {
namespace {

std::mutex& SinkMutex() {
  static std::mutex mutex;
  return mutex;
}

Sink& CurrentSink() {
  static Sink sink;
  return sink;
}

}  // namespace

Sink SetSink(Sink sink) {
  std::lock_guard lock(SinkMutex());
  Sink old = std::move(CurrentSink());
  CurrentSink() = std::move(sink);
  return old;
}

const char* LevelName(int level) { return pw_log_LevelName(level); }

struct ScopedCapture::Impl {
  mutable std::mutex mutex;
  std::vector<std::string> lines;
};

ScopedCapture::ScopedCapture() : impl_(new Impl) {
  Impl* impl = impl_;
  previous_ = SetSink([impl](const Entry& entry) {
    std::lock_guard lock(impl->mutex);
    impl->lines.emplace_back(entry.message);
  });
}

ScopedCapture::~ScopedCapture() {
  SetSink(std::move(previous_));
  delete impl_;
}

std::string ScopedCapture::Text() const {
  std::lock_guard lock(impl_->mutex);
  std::string text;
  for (const auto& line : impl_->lines) {
    text += line;
    text += '\n';
  }
  return text;
}

bool ScopedCapture::Contains(std::string_view text) const { return Count(text) > 0; }

// Counts messages, not occurrences: two hits in one message add 1.
size_t ScopedCapture::Count(std::string_view text) const {
  std::lock_guard lock(impl_->mutex);
  size_t n = 0;
  for (const auto& line : impl_->lines) {
    if (line.find(text) != std::string::npos) ++n;
  }
  return n;
}

}  // namespace pw::log_host

extern "C" void pw_log_backend_Log(uint32_t token, int level, const char* module, unsigned flags,
                                   const char* file, int line, const char* format, ...) {
  char message[pw::log_host::kMaxMessageLength];
  va_list args;
  va_start(args, format);
  int n = std::vsnprintf(message, sizeof(message), format, args);
  va_end(args);
  // vsnprintf returns the uncut length: 600 becomes 511, what the 512-byte buffer holds before its
  // terminator. A negative result gives an empty message.
  size_t len = n < 0 ? 0 : (static_cast<size_t>(n) < sizeof(message) ? n : sizeof(message) - 1);
  pw::log_host::Entry entry{level, module ? module : "",          flags, file ? file : "",
                            line,  std::string_view(message, len)};
  // The copy is called after unlocking: the mutex is not recursive, so a sink that logs or calls
  // SetSink would otherwise deadlock.
  pw::log_host::Sink sink;
  {
    std::lock_guard lock(pw::log_host::SinkMutex());
    sink = pw::log_host::CurrentSink();
  }
  if (sink) {
    sink(entry);
  } else {
    pw::log_host::PrintLine(pw::log_host::LevelName(entry.level), entry.module, entry.message);
  }
}
