// The application hooks the kernel calls, and the run-time counter of its
// statistics.
#define PW_LOG_MODULE_NAME "RTOS"

#include <atomic>
#include <cstring>

#include "FreeRTOS.h"
#if !defined(VEK_MCU)
#include "freertos_host.h"
#endif
#include "hardware/ambiq/apollo5/address_map.h"
#include "hardware/ambiq/apollo5/high_resolution_clock.h"
#include "hardware/ambiq/apollo5/memory_map.h"
#include "hardware/watchdog/watchdog_controller.h"
#include "port_internal.h"
#include "pw_assert/check.h"
#include "pw_log/log.h"
#include "task.h"
#include "vek/freertos_port/host_saved_context.h"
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

#if !defined(VEK_MCU)
extern "C" char __executable_start;

// The context the MCU's switch would leave (host_saved_context.h), on the
// task's own thread as it leaves the CPU.
void SaveHostContext(TaskHandle_t task, void* left_at) {
  StackType_t* base = nullptr;
  StackType_t* top = nullptr;
  if (vek_freertos_host_GetTaskStack(task, &base, &top) != pdTRUE) return;
  auto* context = reinterpret_cast<uint32_t*>(top) - kHostSavedContextWords;
  if (reinterpret_cast<StackType_t*>(context) < base) return;
  // The code address as the simulated core names it: the offset in the
  // host image's text, placed in the MCU's code window.
  const uintptr_t start = reinterpret_cast<uintptr_t>(&__executable_start);
  const uintptr_t host = reinterpret_cast<uintptr_t>(left_at);
  constexpr uint32_t kWindow = VEK_MRAM_CODE_END - VEK_MRAM_CODE_START;
  const uint32_t pc =
      VEK_MRAM_CODE_START + static_cast<uint32_t>((host >= start ? host - start : host) % kWindow);
  uint32_t words[kHostSavedContextWords] = {};
  words[0] = static_cast<uint32_t>(
      vek::hardware::ambiq::apollo5::DeviceAddressOf(base, sizeof(StackType_t)));
  words[1] = kHostSavedExcReturn;
  words[16] = pc & ~1u;  // PC
  words[17] = 1u << 24;  // xPSR: Thumb
  std::memcpy(context, words, sizeof(words));
}
#endif

}  // namespace

#if !defined(VEK_MCU)
void SaveHostInitialContext(TaskHandle_t task) {
  SaveHostContext(task, reinterpret_cast<void*>(vek_freertos_host_GetTaskFunction(task)));
}
#endif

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
#if !defined(VEK_MCU)
  vek::freertos_port::SaveHostContext(xTask, __builtin_return_address(0));
#endif
  vek::freertos_port::g_switched_out.store(xTask);
}

void vek_freertos_TaskSwitchIn(TaskHandle_t xTask) {
  VekTraceSchedulerEventInternal(vek::freertos_port::g_switched_out.exchange(nullptr), xTask);
}

void vek_freertos_TaskExitError(void) { PW_CRASH("Reached end of thread stack"); }

}  // extern "C"
