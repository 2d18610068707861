/*
 * Passes printf-style messages and trace marks to the display::DebugHandler installed at the
 * moment of the call. While that pointer is null, messages are dropped, not kept for later. The
 * five logging functions differ only in level and share Forward, which formats the text once.
 */
#include "tdmx/debug_log.h"

#include <cstdarg>
#include <cstdio>

#include "display/debug_handler.h"

namespace tdmx {
namespace {

enum class Level { kError, kWarning, kInfo, kDebug, kVerbose };

void Forward(Level level, const char* format, va_list args) {
  display::DebugHandler* handler = display::DebugHandler::debug_handler_;
  if (handler == nullptr) {
    return;
  }
  // Longer messages are cut to 1023 characters plus the terminating zero.
  char text[1024];
  vsnprintf(text, sizeof(text), format, args);
  // The finished text is passed as an argument to "%s", since a percent sign in it would otherwise
  // be read as a conversion.
  switch (level) {
    case Level::kError:
      handler->Error("%s", text);
      break;
    case Level::kWarning:
      handler->Warning("%s", text);
      break;
    case Level::kInfo:
      handler->Info("%s", text);
      break;
    case Level::kDebug:
      handler->Debug("%s", text);
      break;
    case Level::kVerbose:
      handler->Verbose("%s", text);
      break;
  }
}

}  // namespace

// Variadic arguments cannot be handed on directly, so each generated function wraps them in a
// va_list for Forward.
#define VEK_DEBUG_FORWARD(name, level) \
  void name(const char* format, ...) { \
    va_list args;                      \
    va_start(args, format);            \
    Forward(level, format, args);      \
    va_end(args);                      \
  }
VEK_DEBUG_FORWARD(DebugError, Level::kError)
VEK_DEBUG_FORWARD(DebugWarning, Level::kWarning)
VEK_DEBUG_FORWARD(DebugInfo, Level::kInfo)
VEK_DEBUG_FORWARD(DebugDebug, Level::kDebug)
VEK_DEBUG_FORWARD(DebugVerbose, Level::kVerbose)
#undef VEK_DEBUG_FORWARD

void DebugBeginTrace(const char* class_name, const char* function_name, const char* custom) {
  display::DebugHandler* handler = display::DebugHandler::debug_handler_;
  if (handler != nullptr) {
    handler->BeginTrace(class_name, function_name, custom);
  }
}

void DebugEndTrace() {
  display::DebugHandler* handler = display::DebugHandler::debug_handler_;
  if (handler != nullptr) {
    handler->EndTrace();
  }
}

}  // namespace tdmx
