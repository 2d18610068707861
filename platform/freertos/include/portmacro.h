#pragma once

// Port layer of the Cortex-M55: the kernel's basic types and the CPU-level
// operations (critical sections, interrupt masking, yield).
//
// On the MCU the firmware's port defines the functions declared here. On the
// host the kernel stand-in defines them on hostsim's interrupt emulation: the
// interrupt mask stands for BASEPRI, so a critical section excludes every
// simulated interrupt and every other thread that masks interrupts.

#include <stdint.h>

#define portCHAR char
#define portFLOAT float
#define portDOUBLE double
#define portLONG long
#define portSHORT short
#define portSTACK_TYPE uint32_t
#define portBASE_TYPE long

typedef portSTACK_TYPE StackType_t;
typedef long BaseType_t;
typedef unsigned long UBaseType_t;
typedef uint32_t TickType_t;

#define portMAX_DELAY ((TickType_t)0xffffffffUL)
#define portTICK_TYPE_IS_ATOMIC 1
#define portTICK_PERIOD_MS ((TickType_t)1000 / configTICK_RATE_HZ)
#define portSTACK_GROWTH (-1)
#define portBYTE_ALIGNMENT 8
#define portBYTE_ALIGNMENT_MASK (0x0007)

#ifdef __cplusplus
extern "C" {
#endif

// Critical sections (task level, nest): BASEPRI = 0x40 while the outermost
// is held. Entering the outermost one from an interrupt is a fatal check.
void vPortEnterCritical(void);
void vPortExitCritical(void);

// Interrupt-safe masking: returns the previous mask for vClearInterruptMask.
uint32_t ulSetInterruptMask(void);
void vClearInterruptMask(uint32_t ulMask);

// True while the caller runs in an interrupt handler.
BaseType_t xPortIsInsideInterrupt(void);

// Requests a context switch (PendSV on the MCU).
void vPortYield(void);

#ifdef __cplusplus
}
#endif

#define portENTER_CRITICAL() vPortEnterCritical()
#define portEXIT_CRITICAL() vPortExitCritical()
#define portSET_INTERRUPT_MASK_FROM_ISR() ulSetInterruptMask()
#define portCLEAR_INTERRUPT_MASK_FROM_ISR(x) vClearInterruptMask(x)
#define portDISABLE_INTERRUPTS() ((void)ulSetInterruptMask())
#define portENABLE_INTERRUPTS() vClearInterruptMask(0)
#define portYIELD() vPortYield()
#define portYIELD_WITHIN_API() portYIELD()
#define portEND_SWITCHING_ISR(xSwitchRequired) \
  do {                                         \
    if (xSwitchRequired) portYIELD();          \
  } while (0)
#define portYIELD_FROM_ISR(x) portEND_SWITCHING_ISR(x)
#define portNOP()

// Tickless idle: the firmware's port sleeps until the expected wake.
#define portSUPPRESS_TICKS_AND_SLEEP(xExpectedIdleTime) \
  vPortSuppressTicksAndSleep(xExpectedIdleTime)
