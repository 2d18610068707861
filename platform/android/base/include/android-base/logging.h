#pragma once

// Android's base logging on the host: streamed LOG(severity) entries and
// CHECK(condition) assertions, written through the log library
// (android/log.h). The tag is LOG_TAG when the including file defines it
// before this header, else the program's name. A FATAL entry, and a failed
// CHECK ("Check failed: <condition>" followed by what was streamed), is
// written at the fatal priority and ends the process with abort().

#include <sstream>

namespace android::base {

enum LogSeverity { VERBOSE, DEBUG, INFO, WARNING, ERROR, FATAL_WITHOUT_ABORT, FATAL };

// One entry, written when the message is destroyed at the end of its
// statement.
class LogMessage {
 public:
  LogMessage(LogSeverity severity, const char* tag);
  ~LogMessage();
  LogMessage(const LogMessage&) = delete;
  LogMessage& operator=(const LogMessage&) = delete;

  std::ostream& stream() { return text_; }

 private:
  LogSeverity severity_;
  const char* tag_;
  std::ostringstream text_;
};

// Turns a streamed expression into void, so that CHECK can end in a
// conditional expression.
struct LogMessageVoidify {
  void operator&(std::ostream&) {}
};

}  // namespace android::base

#ifdef LOG_TAG
#define ANDROID_BASE_LOG_TAG LOG_TAG
#else
#define ANDROID_BASE_LOG_TAG nullptr
#endif

#define LOG(severity) \
  ::android::base::LogMessage(::android::base::severity, ANDROID_BASE_LOG_TAG).stream()

#define CHECK(condition)                                                                       \
  (condition)                                                                                  \
      ? (void)0                                                                                \
      : ::android::base::LogMessageVoidify() &                                                 \
            ::android::base::LogMessage(::android::base::FATAL, ANDROID_BASE_LOG_TAG).stream() \
                << "Check failed: " #condition
