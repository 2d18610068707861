#pragma once

#include <cstddef>

namespace pw::assert {

// The message of a failed check or crash is at most this long (longer ones
// are cut).
inline constexpr size_t kMaxMessageLength = 256;

// Receives the finished message ("Check failed: ..." or "Crash: ...") with
// the file and line of the failure, and never returns. The firmware's crash
// path installs its handler at start-up; the default one logs the message at
// fatal level and aborts the process (or, on the MCU, stops the CPU).
using FailureHandler = void (*)(const char* message, const char* file, int line);

void SetFailureHandler(FailureHandler handler);
FailureHandler GetFailureHandler();

}  // namespace pw::assert
