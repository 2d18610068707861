/*
 * Derives the thread defaults and limits from the kernel's configuration; the lowest priority is
 * one above the idle task's, and the highest is configMAX_PRIORITIES - 1.
 */
#pragma once

#include <cstddef>

#include "FreeRTOS.h"
#include "task.h"

namespace pw::thread::freertos::config {

inline constexpr size_t kMinimumStackSizeWords = configMINIMAL_STACK_SIZE;
inline constexpr size_t kDefaultStackSizeWords = configMINIMAL_STACK_SIZE;
inline constexpr UBaseType_t kMinimumPriority = tskIDLE_PRIORITY + 1;
inline constexpr UBaseType_t kDefaultPriority = kMinimumPriority;
inline constexpr UBaseType_t kMaximumPriority = configMAX_PRIORITIES - 1;
inline constexpr const char* kDefaultName = "pw::Thread";

}  // namespace pw::thread::freertos::config
