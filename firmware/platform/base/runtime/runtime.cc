/*
 * Turns each fatal event into one message and ends the program with it. AssertFailed,
 * StackCorruption and ThrowPoint send theirs to the pw_log_string handler at fatal level, while
 * __xrb_assert_func formats through SablenInternalLogFatal and goes by HandleFatalLog and
 * FatalError to the pw_assert failure handler. A std::abort closes both paths. UDivModDI4 stands
 * apart and is the one function here that returns.
 */
#include "vek/base/runtime.h"

#include <cstdarg>
#include <cstdlib>

#include "FreeRTOS.h"
#include "pw_assert/handler.h"
#include "pw_log/levels.h"
#include "pw_log_string/handler.h"
#include "task.h"
#include "xrb/string_builder.h"

namespace vek::runtime {

void AssertFailed(const char* file, int line, const char* function, const char* expression) {
  pw_log_string_HandleMessage(PW_LOG_LEVEL_FATAL, 0, "", file, line, "Assertion failed: %s",
                              expression);
  // Keeps the noreturn promise should the handler come back.
  std::abort();
}

void StackCorruption() {
  // Before the scheduler starts no task runs, so the main stack is the one in use.
  if (xTaskGetSchedulerState() != taskSCHEDULER_NOT_STARTED) {
    if (TaskHandle_t task = xTaskGetCurrentTaskHandle(); task != nullptr) {
      pw_log_string_HandleMessage(PW_LOG_LEVEL_FATAL, 0, "", "", 0,
                                  "Crash: Stack corruption in thread: '%s'", pcTaskGetName(task));
      std::abort();
    }
  }
  pw_log_string_HandleMessage(PW_LOG_LEVEL_FATAL, 0, "", "", 0,
                              "Crash: Stack corruption on main stack");
  std::abort();
}

void ThrowPoint(const char* name) {
  pw_log_string_HandleMessage(PW_LOG_LEVEL_FATAL, 0, "", "", 0, "Crash: std::%s", name);
  std::abort();
}

uint64_t UDivModDI4(uint64_t n, uint64_t d, uint64_t* remainder) {
  if (d == 0) return 0;
  if (remainder != nullptr) *remainder = n % d;
  return n / d;
}

}  // namespace vek::runtime

namespace xrb::platform {
void FatalError(const char* message, const char* file, int line) {
  pw::assert::GetFailureHandler()(message, file, line);
  std::abort();
}
}  // namespace xrb::platform

namespace xrb::log {
void HandleFatalLog(const char* message, const char* file, int line, bool tokenized) {
  xrb::platform::FatalError(message, file, line);
}
}  // namespace xrb::log

extern "C" void SablenInternalLogFatal(const char* file, int line, const char* format, ...) {
  // On the stack, so the buffer needs no heap while crashing. Text beyond 127 characters is cut:
  // after the 18 of "ASSERTION FAILED: ", 109 remain for the expression.
  char buffer[128];
  xrb::StringBuilder message(buffer, sizeof(buffer));
  va_list args;
  va_start(args, format);
  message.Vprintf(format, args);
  va_end(args);
  xrb::log::HandleFatalLog(message.c_str(), file, line, false);
}

extern "C" void __xrb_assert_func(const char* file, int line, const char* expression) {
  SablenInternalLogFatal(file, line, "ASSERTION FAILED: %s", expression);
}
