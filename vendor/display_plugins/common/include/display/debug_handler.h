#pragma once

// The display stack's debug handler. The composer owns it and installs it in
// `debug_handler_`; its debug library (display_plugins/composer) defines the two
// statics. Plug-ins reach it through tdmx/debug_log.h, which drops a message
// when no handler is installed.

#include <cstdint>

namespace display {

class DebugHandler {
 public:
  virtual ~DebugHandler() = default;
  virtual void Error(const char* format, ...) __attribute__((format(printf, 2, 3))) = 0;
  virtual void Warning(const char* format, ...) __attribute__((format(printf, 2, 3))) = 0;
  virtual void Info(const char* format, ...) __attribute__((format(printf, 2, 3))) = 0;
  virtual void Debug(const char* format, ...) __attribute__((format(printf, 2, 3))) = 0;
  virtual void Verbose(const char* format, ...) __attribute__((format(printf, 2, 3))) = 0;
  virtual void BeginTrace(const char* class_name, const char* function_name,
                          const char* custom_string) = 0;
  virtual void EndTrace() = 0;

  static DebugHandler* debug_handler_;
  // Message classes; bit 18 enables the file-transfer client's per-command
  // verbose messages.
  static uint32_t log_mask_;
};

}  // namespace display
