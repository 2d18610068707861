#pragma once

// A begin/end trace of the composer's debug handler around a scope, and the
// log-mask bit of the file-transfer client's per-command messages.

#include "display/debug_handler.h"

namespace tdmx {

class TraceScope {
 public:
  TraceScope(const char* class_name, const char* function_name) {
    if (display::DebugHandler::debug_handler_ != nullptr) {
      display::DebugHandler::debug_handler_->BeginTrace(class_name, function_name, "");
    }
  }
  ~TraceScope() {
    if (display::DebugHandler::debug_handler_ != nullptr) {
      display::DebugHandler::debug_handler_->EndTrace();
    }
  }
  TraceScope(const TraceScope&) = delete;
  TraceScope& operator=(const TraceScope&) = delete;
};

inline bool CommandLogging() { return (display::DebugHandler::log_mask_ >> 18) & 1u; }

}  // namespace tdmx
