#pragma once

// The "debug_log" thread: drains the multisink to the debug UART, each
// `LogEntries` message (at most 192 bytes) as one Base64 stream line tagged
// "DLOG". Started once, when the setting that enables debug-UART logging
// first turns on.

#include "vek/log/log_drain.h"
#include "xrb/tty.h"

namespace vek::log {

inline constexpr char kDebugLogStreamTag[] = "DLOG";
inline constexpr size_t kDebugLogPackBufferSize = 192;

// The thread's body on `tty` (built on the first call; later calls return
// the same one).
ContinuousLogStreamThread& GetDebugLogThread(xrb::Tty& tty);

}  // namespace vek::log
