#pragma once

// The process's Binder threads, which serve the transactions that other
// processes send to this process's binders.

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Starts the pool (one thread, more on demand up to the maximum) and makes
// this process reachable: its socket is opened and its services published.
void ABinderProcess_startThreadPool(void);
// The most threads the pool starts by itself (default 15); false once started.
bool ABinderProcess_setThreadPoolMaxThreadCount(uint32_t numThreads);
bool ABinderProcess_isThreadPoolStarted(void);
// The calling thread joins the pool and never returns.
void ABinderProcess_joinThreadPool(void);

#ifdef __cplusplus
}
#endif
