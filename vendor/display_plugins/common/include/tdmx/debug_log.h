#pragma once

// Messages to the composer's debug handler. With no handler installed the
// message is dropped (the composer may load a plug-in before installing one).

namespace tdmx {

void DebugError(const char* format, ...) __attribute__((format(printf, 1, 2)));
void DebugWarning(const char* format, ...) __attribute__((format(printf, 1, 2)));
void DebugInfo(const char* format, ...) __attribute__((format(printf, 1, 2)));
void DebugDebug(const char* format, ...) __attribute__((format(printf, 1, 2)));
void DebugVerbose(const char* format, ...) __attribute__((format(printf, 1, 2)));
// A trace span: begin on entry (class, function, custom text), end on exit.
void DebugBeginTrace(const char* class_name, const char* function_name, const char* custom);
void DebugEndTrace();

}  // namespace tdmx
