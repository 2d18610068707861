#pragma once

// The renderer's messages: error lines of the Android log, tag "lumet".

namespace lumet {

void LogError(const char* format, ...) __attribute__((format(printf, 1, 2)));
// A condition the renderer cannot recover from: a fatal line naming it,
// then the abort handler (which, in this build, only logs).
void Fatal(const char* what);
void sk_abort_handler();
// A broken assertion: a fatal line with the message, then the process stops.
[[noreturn]] void AssertFailed(const char* message);

}  // namespace lumet
