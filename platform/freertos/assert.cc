// Kernel assertions end in the firmware's check handler.

#include "FreeRTOS.h"
#include "pw_assert/internal/handler.h"

extern "C" void vek_freertos_AssertFailed(const char* file, int line, const char* expression) {
  pw::assert_internal::CheckFailed(file, line, expression);
}
