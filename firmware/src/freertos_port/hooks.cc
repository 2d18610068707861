// The application hooks the kernel calls, and the run-time counter of its
// statistics.
#define PW_LOG_MODULE_NAME "RTOS"

#include <atomic>
#include <cstring>

#include "FreeRTOS.h"
#include "hardware/ambiq/apollo5/high_resolution_clock.h"
#include "hardware/watchdog/watchdog_controller.h"
#include "port_internal.h"
#include "pw_assert/check.h"
#include "pw_log/log.h"
#include "task.h"
#include "vek/log/trace.h"

namespace vek::freertos_port {
namespace {

// Allocation failures up to this size mean the heap is exhausted; larger
// ones are reported with their size.
constexpr size_t kHeapExhaustedMaxSize = 16000;
constexpr size_t kTaskNameInLog = 16;
constexpr uint32_t kIdleStackWords = 192;

BoardDevices g_devices;

StaticTask_t g_idle_task;
StackType_t g_idle_stack[kIdleStackWords];

// The task last switched out, until the next switch-in names both.
std::atomic<TaskHandle_t> g_switched_out{nullptr};

}  // namespace

void SetBoardDevices(const BoardDevices& devices) { g_devices = devices; }

namespace internal {
const BoardDevices& Devices() { return g_devices; }
void ResetDevices() {
  g_devices = BoardDevices{};
  g_switched_out.store(nullptr);
}
}  // namespace internal

#if defined(VEK_HOST)
void ResetForTest() {
  internal::ResetDevices();
  internal::ResetTick();
}
#endif

}  // namespace vek::freertos_port

extern "C" {

uint64_t GetRunTimeStatsCounterValue(void) {
  return vek::hardware::ambiq::apollo5::HighResolutionClockInternal::Instance().GetTicks();
}

void vApplicationIdleHook(void) {
  vek::hardware::WatchdogController* watchdog = vek::freertos_port::internal::Devices().watchdog;
  if (watchdog != nullptr) watchdog->Pet();
}

void vApplicationStackOverflowHook(TaskHandle_t xTask, char* pcTaskName) {
  char name[vek::freertos_port::kTaskNameInLog + 1] = {};
  if (pcTaskName != nullptr) {
    std::strncpy(name, pcTaskName, vek::freertos_port::kTaskNameInLog);
  }
  PW_CRASH("Stack overflow: TASK=%s", name);
}

void vApplicationMallocFailedHook(size_t xWantedSize) {
  if (xWantedSize <= vek::freertos_port::kHeapExhaustedMaxSize) {
    PW_LOG_ERROR("Malloc of size %d failed", static_cast<int>(xWantedSize));
    PW_CRASH("Heap exhausted");
  }
  PW_CRASH("Malloc of size %d failed", static_cast<int>(xWantedSize));
}

void vApplicationGetIdleTaskMemory(StaticTask_t** ppxIdleTaskTCBBuffer,
                                   StackType_t** ppxIdleTaskStackBuffer,
                                   uint32_t* pulIdleTaskStackSize) {
  *ppxIdleTaskTCBBuffer = &vek::freertos_port::g_idle_task;
  *ppxIdleTaskStackBuffer = vek::freertos_port::g_idle_stack;
  *pulIdleTaskStackSize = vek::freertos_port::kIdleStackWords;
}

void vek_freertos_TaskSwitchOut(TaskHandle_t xTask) {
  vek::freertos_port::g_switched_out.store(xTask);
}

void vek_freertos_TaskSwitchIn(TaskHandle_t xTask) {
  VekTraceSchedulerEventInternal(vek::freertos_port::g_switched_out.exchange(nullptr), xTask);
}

void vek_freertos_TaskExitError(void) { PW_CRASH("Reached end of thread stack"); }

}  // extern "C"
