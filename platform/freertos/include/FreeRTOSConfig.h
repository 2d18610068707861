#pragma once

// Kernel configuration of mcu_firmware.
//
// The kernel tick (1000 Hz) comes from a steady timer of the firmware's port,
// not from SysTick; the idle task sleeps tickless on the steady clock. Every
// task and kernel object is allocated statically. Run-time statistics count
// on the 6 MHz high-resolution clock with 64-bit counters.

#include <stddef.h>
#include <stdint.h>

#define configUSE_PREEMPTION 1
#define configUSE_PORT_OPTIMISED_TASK_SELECTION 0
#define configCPU_CLOCK_HZ 96000000UL
#define configTICK_RATE_HZ 1000
#define configMAX_PRIORITIES 10
#define configMINIMAL_STACK_SIZE 192
#define configMAX_TASK_NAME_LEN 32
#define configUSE_16_BIT_TICKS 0
#define configIDLE_SHOULD_YIELD 1
#define configUSE_TIME_SLICING 1

// Tickless idle: the port's vPortSuppressTicksAndSleep() is called once at
// least this many ticks of idle time lie ahead.
#define configUSE_TICKLESS_IDLE 1
#define configEXPECTED_IDLE_TIME_BEFORE_SLEEP 2

#define configUSE_MUTEXES 1
#define configUSE_RECURSIVE_MUTEXES 1
#define configUSE_COUNTING_SEMAPHORES 1
#define configUSE_TASK_NOTIFICATIONS 1
#define configTASK_NOTIFICATION_ARRAY_ENTRIES 1
#define configQUEUE_REGISTRY_SIZE 0
#define configUSE_TIMERS 0

// Memory: static objects only; the general heap (heap_mh) serves malloc.
#define configSUPPORT_STATIC_ALLOCATION 1
#define configSUPPORT_DYNAMIC_ALLOCATION 0
#define configTOTAL_HEAP_SIZE 857088

// Hooks.
#define configUSE_IDLE_HOOK 1
#define configUSE_TICK_HOOK 0
#define configUSE_MALLOC_FAILED_HOOK 1
#define configCHECK_FOR_STACK_OVERFLOW 2

// Statistics and tracing.
#define configUSE_TRACE_FACILITY 1
#define configRECORD_STACK_HIGH_ADDRESS 1
#define configGENERATE_RUN_TIME_STATS 1
#define configRUN_TIME_COUNTER_TYPE uint64_t
#define configUSE_STATS_FORMATTING_FUNCTIONS 0

// Interrupt priorities (8-bit NVIC priority values). Interrupts at 0x40 and
// numerically above are masked in critical sections (BASEPRI); the kernel's
// own exceptions run at the lowest priority.
#define configKERNEL_INTERRUPT_PRIORITY 0xE0
#define configMAX_SYSCALL_INTERRUPT_PRIORITY 0x40

// Cortex-M55: FPU with lazy stacking, stack-limit registers, no TrustZone.
#define configENABLE_FPU 1
#define configENABLE_MPU 0
#define configENABLE_TRUSTZONE 0

#define INCLUDE_vTaskPrioritySet 0
#define INCLUDE_uxTaskPriorityGet 1
#define INCLUDE_vTaskDelete 1
#define INCLUDE_vTaskSuspend 1
#define INCLUDE_xTaskDelayUntil 1
#define INCLUDE_vTaskDelay 1
#define INCLUDE_xTaskGetSchedulerState 1
#define INCLUDE_xTaskGetCurrentTaskHandle 1
#define INCLUDE_uxTaskGetStackHighWaterMark 1
#define INCLUDE_eTaskGetState 1

#ifdef __cplusplus
extern "C" {
#endif

// Run-time statistics counter: the 6 MHz high-resolution clock (firmware).
uint64_t GetRunTimeStatsCounterValue(void);

// Reports a failed kernel assertion through the firmware's check handler
// ("Check failed: <expression>.") and does not return.
void vek_freertos_AssertFailed(const char* file, int line, const char* expression)
    __attribute__((noreturn));

#ifdef __cplusplus
}
#endif

#define portCONFIGURE_TIMER_FOR_RUN_TIME_STATS()
#define portGET_RUN_TIME_COUNTER_VALUE() GetRunTimeStatsCounterValue()

#define configASSERT(x)                                          \
  do {                                                           \
    if (!(x)) vek_freertos_AssertFailed(__FILE__, __LINE__, #x); \
  } while (0)
