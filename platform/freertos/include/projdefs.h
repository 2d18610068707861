#pragma once

// Basic kernel definitions: task entry type, booleans and error codes.

typedef void (*TaskFunction_t)(void*);

#define pdFALSE ((BaseType_t)0)
#define pdTRUE ((BaseType_t)1)
#define pdPASS (pdTRUE)
#define pdFAIL (pdFALSE)

#define errQUEUE_EMPTY ((BaseType_t)0)
#define errQUEUE_FULL ((BaseType_t)0)

// Converts milliseconds to kernel ticks (rounding down).
#define pdMS_TO_TICKS(xTimeInMs) \
  ((TickType_t)(((uint64_t)(xTimeInMs) * (uint64_t)configTICK_RATE_HZ) / 1000U))
#define pdTICKS_TO_MS(xTimeInTicks) \
  ((TickType_t)(((uint64_t)(xTimeInTicks)*1000U) / (uint64_t)configTICK_RATE_HZ))
