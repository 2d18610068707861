#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "pw_assert/handler.h"
#include "pw_assert/internal/handler.h"
#include "pw_log/log.h"

namespace pw::assert {
namespace {

[[noreturn]] void DefaultHandler(const char* message, const char* file, int line) {
  PW_LOG(PW_LOG_LEVEL_FATAL, "", 0, "%s", message);
#if defined(VEK_MCU)
  for (;;) {
    __asm__ volatile("bkpt #0");
  }
#else
  std::fprintf(stderr, "%s (%s:%d)\n", message, file, line);
  std::fflush(stderr);
  std::abort();
#endif
}

std::atomic<FailureHandler> g_handler{&DefaultHandler};

}  // namespace

void SetFailureHandler(FailureHandler handler) {
  g_handler.store(handler == nullptr ? &DefaultHandler : handler);
}
FailureHandler GetFailureHandler() { return g_handler.load(); }

}  // namespace pw::assert

namespace pw::assert_internal {
namespace {

[[noreturn]] void Finish(char* buffer, const char* file, int line) {
  // Drop a trailing space left by an empty message.
  size_t len = std::strlen(buffer);
  while (len > 0 && buffer[len - 1] == ' ') buffer[--len] = '\0';
  pw::assert::GetFailureHandler()(buffer, file, line);
  // A handler must not return; make sure nothing runs on.
  std::abort();
}

size_t Append(char* buffer, size_t used, const char* format, va_list args) {
  if (used >= pw::assert::kMaxMessageLength) return used;
  int n = std::vsnprintf(buffer + used, pw::assert::kMaxMessageLength - used, format, args);
  if (n < 0) return used;
  used += static_cast<size_t>(n);
  return used < pw::assert::kMaxMessageLength ? used : pw::assert::kMaxMessageLength - 1;
}

size_t AppendText(char* buffer, size_t used, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
size_t AppendText(char* buffer, size_t used, const char* format, ...) {
  va_list args;
  va_start(args, format);
  used = Append(buffer, used, format, args);
  va_end(args);
  return used;
}

}  // namespace

void CheckFailed(const char* file, int line, const char* expression) {
  char buffer[pw::assert::kMaxMessageLength] = {};
  AppendText(buffer, 0, "Check failed: %s.", expression);
  Finish(buffer, file, line);
}

void CheckFailed(const char* file, int line, const char* expression, const char* format, ...) {
  char buffer[pw::assert::kMaxMessageLength] = {};
  size_t used = AppendText(buffer, 0, "Check failed: %s. ", expression);
  va_list args;
  va_start(args, format);
  Append(buffer, used, format, args);
  va_end(args);
  Finish(buffer, file, line);
}

void Crash(const char* file, int line, const char* format, ...) {
  char buffer[pw::assert::kMaxMessageLength] = {};
  size_t used = AppendText(buffer, 0, "Crash: ");
  va_list args;
  va_start(args, format);
  Append(buffer, used, format, args);
  va_end(args);
  Finish(buffer, file, line);
}

}  // namespace pw::assert_internal
