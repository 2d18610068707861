// The fault vectors' entry (MCU build only): completes the saved state on
// the active stack and calls the firmware's handler.
#include "pw_cpu_exception/state.h"

extern "C" __attribute__((naked, used)) void pw_cpu_exception_Entry(void) {
  __asm__ volatile(
      // r0: the stacked frame (PSP when EXC_RETURN bit 2 is set, else MSP).
      "tst lr, #4\n"
      "ite eq\n"
      "mrseq r0, msp\n"
      "mrsne r0, psp\n"
      // Make room on the main stack for the extended and callee-saved
      // registers (80 bytes), then copy the 32-byte frame after them so the
      // whole 112-byte state is contiguous.
      "sub sp, sp, #112\n"
      "ldm r0, {r1-r3, r12}\n"
      "add r0, r0, #16\n"
      "str r1, [sp, #80]\n"
      "str r2, [sp, #84]\n"
      "str r3, [sp, #88]\n"
      "str r12, [sp, #92]\n"
      "ldm r0, {r1-r3, r12}\n"
      "str r1, [sp, #96]\n"
      "str r2, [sp, #100]\n"
      "str r3, [sp, #104]\n"
      "str r12, [sp, #108]\n"
      // Callee-saved registers.
      "add r0, sp, #48\n"
      "stm r0, {r4-r11}\n"
      // Extended registers: CFSR, MMFAR, BFAR, ICSR, HFSR, SHCSR.
      "ldr r0, =0xE000ED28\n"
      "ldr r1, [r0]\n"
      "str r1, [sp, #0]\n"
      "ldr r1, [r0, #12]\n"
      "str r1, [sp, #4]\n"
      "ldr r1, [r0, #16]\n"
      "str r1, [sp, #8]\n"
      "ldr r0, =0xE000ED04\n"
      "ldr r1, [r0]\n"
      "str r1, [sp, #12]\n"
      "ldr r0, =0xE000ED2C\n"
      "ldr r1, [r0]\n"
      "str r1, [sp, #16]\n"
      "ldr r0, =0xE000ED24\n"
      "ldr r1, [r0]\n"
      "str r1, [sp, #20]\n"
      "str lr, [sp, #24]\n"
      "add r1, sp, #112\n"
      "str r1, [sp, #28]\n"
      "mrs r1, psp\n"
      "str r1, [sp, #32]\n"
      "mrs r1, msplim\n"
      "str r1, [sp, #36]\n"
      "mrs r1, psplim\n"
      "str r1, [sp, #40]\n"
      "mrs r1, control\n"
      "str r1, [sp, #44]\n"
      // Call the handler with the state; keep EXC_RETURN across the call.
      "mov r0, sp\n"
      "push {r0, lr}\n"
      "bl pw_cpu_exception_DefaultHandler\n"
      "pop {r0, lr}\n"
      // The handler returned: restore the callee-saved registers and return
      // from the exception (the stacked frame is untouched).
      "add r0, sp, #48\n"
      "ldm r0, {r4-r11}\n"
      "add sp, sp, #112\n"
      "bx lr\n"
      ".ltorg\n");
}
