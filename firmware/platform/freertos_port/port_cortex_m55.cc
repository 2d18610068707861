// The CPU half of the port on the Cortex-M55 (Armv8.1-M mainline, FPU with
// lazy stacking, stack-limit registers, no TrustZone): the first task's
// start, the context switch, critical sections on BASEPRI and each task's
// initial stack frame. MCU build only.

#include <cstdint>

#include "FreeRTOS.h"
#include "cmsis_core.h"
#include "task.h"

namespace {

constexpr uint32_t kInitialXpsr = 0x01000000;  // Thumb state
// Return to thread mode on the process stack, without an FPU frame.
constexpr uint32_t kInitialExcReturn = 0xFFFFFFBC;
constexpr uint32_t kSvcStartScheduler = 2;
// CP10 and CP11 (the FPU): full access.
constexpr uint32_t kCpacrFpuFullAccess = 0x00F00000;

static_assert(configMAX_SYSCALL_INTERRUPT_PRIORITY == 0x40,
              "the context switch raises BASEPRI to 0x40");

}  // namespace

extern "C" {

// Critical-section nesting of the running task. Not zero until the scheduler
// starts, so a critical section left before then keeps interrupts masked.
uint32_t ulCriticalNesting = 0xAAAAAAAA;

void vRestoreContextOfFirstTask(void) __attribute__((naked));
void vStartFirstTask(void) __attribute__((naked));
void SVC_Handler(void) __attribute__((naked));
void PendSV_Handler(void) __attribute__((naked));
void vPortSVCHandler_C(uint32_t* pulCallerStackAddress) __attribute__((used));

// --- Critical sections and interrupt masking ---------------------------------------

BaseType_t xPortIsInsideInterrupt(void) { return __get_IPSR() != 0 ? pdTRUE : pdFALSE; }

void vPortEnterCritical(void) {
  if (ulCriticalNesting == 0) configASSERT(xPortIsInsideInterrupt() == pdFALSE);
  __set_BASEPRI(configMAX_SYSCALL_INTERRUPT_PRIORITY);
  __DSB();
  __ISB();
  ++ulCriticalNesting;
}

void vPortExitCritical(void) {
  configASSERT(ulCriticalNesting);
  --ulCriticalNesting;
  if (ulCriticalNesting == 0) __set_BASEPRI(0);
}

uint32_t ulSetInterruptMask(void) {
  const uint32_t previous = __get_BASEPRI();
  __set_BASEPRI(configMAX_SYSCALL_INTERRUPT_PRIORITY);
  __DSB();
  __ISB();
  return previous;
}

void vClearInterruptMask(uint32_t ulMask) { __set_BASEPRI(ulMask); }

void vPortYield(void) {
  SCB->ICSR = SCB_ICSR_PENDSVSET_Msk;
  __DSB();
  __ISB();
}

// --- Task stacks ------------------------------------------------------------------------

// The frame the first switch to a task unstacks, from the top down: the
// exception frame (xPSR, PC, LR, R12, R3-R0), the callee-saved R11-R4,
// EXC_RETURN and the stack limit.
StackType_t* pxPortInitialiseStack(StackType_t* pxTopOfStack, StackType_t* pxEndOfStack,
                                   TaskFunction_t pxCode, void* pvParameters) {
  StackType_t* sp = pxTopOfStack;
  *--sp = kInitialXpsr;
  // The stacked return address is a halfword address: without the Thumb bit.
  *--sp = reinterpret_cast<StackType_t>(pxCode) & ~StackType_t{1};
  *--sp = reinterpret_cast<StackType_t>(&vek_freertos_TaskExitError);
  // Filler words naming their register: R12, R3-R1.
  constexpr StackType_t kFillers[] = {0x12121212, 0x03030303, 0x02020202, 0x01010101};
  for (const StackType_t filler : kFillers) *--sp = filler;
  *--sp = reinterpret_cast<StackType_t>(pvParameters);  // R0
  // R11-R4.
  for (uint32_t reg = 11; reg >= 4; --reg) *--sp = reg * 0x01010101u;
  *--sp = kInitialExcReturn;
  *--sp = reinterpret_cast<StackType_t>(pxEndOfStack);  // PSPLIM
  return sp;
}

// --- Starting the scheduler -------------------------------------------------------------

BaseType_t xPortStartScheduler(void) {
  // The context switch runs below every interrupt.
  NVIC_SetPriority(PendSV_IRQn, configKERNEL_INTERRUPT_PRIORITY);
  vPortSetupTimerInterrupt();
  ulCriticalNesting = 0;
  vStartFirstTask();
  return pdFALSE;  // not reached
}

void vPortEndScheduler(void) {
  // The firmware never stops its scheduler.
  configASSERT(pdFALSE);
}

// Resets the main stack to its initial value, enables interrupts and faults
// and asks SVC 2 to start the first task.
void vStartFirstTask(void) {
  __asm__ volatile(
      "   ldr r0, =0xE000ED08   \n"  // VTOR
      "   ldr r0, [r0]          \n"
      "   ldr r0, [r0]          \n"  // the vector table's initial stack pointer
      "   msr msp, r0           \n"
      "   cpsie i               \n"
      "   cpsie f               \n"
      "   dsb                   \n"
      "   isb                   \n"
      "   svc 2                 \n"
      "   nop                   \n"
      "   .ltorg                \n");
}

void SVC_Handler(void) {
  __asm__ volatile(
      "   tst lr, #4            \n"  // which stack holds the caller's frame
      "   ite eq                \n"
      "   mrseq r0, msp         \n"
      "   mrsne r0, psp         \n"
      "   b vPortSVCHandler_C   \n");
}

void vPortSVCHandler_C(uint32_t* pulCallerStackAddress) {
  // The SVC instruction sits just before the stacked return address; its
  // low byte is the SVC number.
  const uint8_t* pc = reinterpret_cast<const uint8_t*>(pulCallerStackAddress[6]);
  const uint32_t svc_number = pc[-2];
  if (svc_number == kSvcStartScheduler) {
    SCB->CPACR = SCB->CPACR | kCpacrFpuFullAccess;
    FPU->FPCCR = FPU->FPCCR | FPU_FPCCR_ASPEN_Msk | FPU_FPCCR_LSPEN_Msk;
    vRestoreContextOfFirstTask();
  } else {
    configASSERT(pdFALSE);
  }
}

// Enters the first task: loads its stack limit and EXC_RETURN from its
// frame, moves thread mode to the process stack and returns into the task.
void vRestoreContextOfFirstTask(void) {
  __asm__ volatile(
      "   movw r2, #:lower16:pxCurrentTCB \n"
      "   movt r2, #:upper16:pxCurrentTCB \n"
      "   ldr r1, [r2]          \n"  // the first task's control block
      "   ldr r0, [r1]          \n"  // its saved stack pointer
      "   ldm r0!, {r1-r2}      \n"  // PSPLIM, EXC_RETURN
      "   msr psplim, r1        \n"
      "   movs r1, #2           \n"  // thread mode on the process stack
      "   msr control, r1       \n"
      "   adds r0, #32          \n"  // past R4-R11
      "   msr psp, r0           \n"
      "   isb                   \n"
      "   mov r0, #0            \n"
      "   msr basepri, r0       \n"
      "   bx r2                 \n");
}

// --- Context switch ---------------------------------------------------------------------

// Saves the running task's context on its stack (S16-S31 only when it used
// the FPU), lets the kernel pick the next task and restores that one's.
void PendSV_Handler(void) {
  __asm__ volatile(
      "   mrs r0, psp           \n"
      "   isb                   \n"
      "   movw r3, #:lower16:pxCurrentTCB \n"
      "   movt r3, #:upper16:pxCurrentTCB \n"
      "   ldr r1, [r3]          \n"  // the running task's control block
      "   tst lr, #0x10         \n"  // EXC_RETURN bit 4 clear: FPU frame
      "   it eq                 \n"
      "   vstmdbeq r0!, {s16-s31} \n"
      "   mrs r2, psplim        \n"
      "   mov r3, lr            \n"
      "   stmdb r0!, {r2-r11}   \n"  // PSPLIM, EXC_RETURN, R4-R11
      "   str r0, [r1]          \n"  // saved stack pointer into the control block
      "   mov r0, #0x40         \n"  // configMAX_SYSCALL_INTERRUPT_PRIORITY
      "   msr basepri, r0       \n"
      "   dsb                   \n"
      "   isb                   \n"
      "   bl vTaskSwitchContext \n"
      "   mov r0, #0            \n"
      "   msr basepri, r0       \n"
      "   movw r3, #:lower16:pxCurrentTCB \n"
      "   movt r3, #:upper16:pxCurrentTCB \n"
      "   ldr r1, [r3]          \n"  // the next task's control block
      "   ldr r0, [r1]          \n"
      "   ldmia r0!, {r2-r11}   \n"  // PSPLIM, EXC_RETURN (into r3), R4-R11
      "   tst r3, #0x10         \n"
      "   it eq                 \n"
      "   vldmiaeq r0!, {s16-s31} \n"
      "   msr psplim, r2        \n"
      "   msr psp, r0           \n"
      "   bx r3                 \n");
}

}  // extern "C"
