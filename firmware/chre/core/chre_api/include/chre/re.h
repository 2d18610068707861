#pragma once

// Runtime environment: time, timers, heap, logging and abort.

#include <stdarg.h>
#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define CHRE_TIMER_INVALID UINT32_C(0xFFFFFFFF)

enum chreLogLevel {
  CHRE_LOG_ERROR = 0,
  CHRE_LOG_WARN = 1,
  CHRE_LOG_INFO = 2,
  CHRE_LOG_DEBUG = 3,
};

// Nanoseconds since the system started.
uint64_t chreGetTime(void);
int64_t chreGetEstimatedHostTimeOffset(void);
uint64_t chreGetEstimatedHostTime(void);

// A timer that delivers CHRE_EVENT_TIMER with `cookie` as data after
// `duration` ns (and then every `duration` ns unless one-shot).
uint32_t chreTimerSet(uint64_t duration, const void* cookie, bool oneShot);
bool chreTimerCancel(uint32_t timerId);

void* chreHeapAlloc(uint32_t bytes);
void chreHeapFree(void* ptr);

void chreLog(enum chreLogLevel level, const char* formatStr, ...)
    __attribute__((format(printf, 2, 3)));

// Adds text to the debug dump being collected (while handling
// CHRE_EVENT_DEBUG_DUMP); dropped outside a collection.
void chreDebugDumpLog(const char* formatStr, ...) __attribute__((format(printf, 1, 2)));

// Stops the system; never returns.
void chreAbort(uint32_t abortCode);

#ifdef __cplusplus
}
#endif
