#pragma once

#include "pw_cpu_exception/state.h"

namespace vek::crash {

// The context a fault interrupted: "Main Stack (Handler Mode)" for an
// interrupt handler, "Main Stack (Thread Mode)" before the scheduler runs,
// else the current task's name.
const char* GetCrashThreadNameFromExceptionHandler(const pw_cpu_exception_State& state);

}  // namespace vek::crash
