// The vector table, the reset handler and the handler of unused vectors.

#include <cstdint>

#include "boot/startup.h"
#include "cmsis_core.h"
#include "hardware/ambiq/apollo5/memory_map.h"
#include "pw_assert/check.h"

#if defined(VEK_HOST)
#include "hostsim/interrupts.h"
#endif

// Catch-all for vectors without a handler of their own, and the function behind each weak name
// below. It crashes with the interrupt state, whose VECTACTIVE field is the exception number: 0x40
// is 64, so external interrupt 64 - 16 = 48.
extern "C" void default_isr(void) {
  uint32_t icsr = SCB->ICSR;
#if defined(VEK_HOST)
  // The simulated core keeps the active vector in IPSR only.
  icsr = (icsr & ~SCB_ICSR_VECTACTIVE_Msk) | (__get_IPSR() & SCB_ICSR_VECTACTIVE_Msk);
#endif
  // The cast matches %x, since uint32_t can be unsigned long on the MCU toolchain.
  PW_CRASH("Unhandled interrupt! ICSR: 0x%08x", static_cast<unsigned>(icsr));
}

// For interrupts that may fire but need no work: 10, 18 and 82. It returns without touching the
// peripheral, where default_isr would crash.
extern "C" void empty_isr(void) {}

// Handlers of other modules. Until a module defines its handler, its vectors
// enter default_isr. A weak symbol does not pull a definition out of a static
// library: the module's object must be linked into the image for other
// reasons (the board refers to its drivers).
#define VEK_HANDLER(name) extern "C" void name(void) __attribute__((weak, alias("default_isr")))
// Serves the NMI, the faults, the debug monitor and external interrupts 1 and 133. An alias needs
// its target defined in the same source file, so default_isr has to stay here.
VEK_HANDLER(pw_cpu_exception_Entry);  // CPU faults, watchdog (crash handling)
// A module replaces a weak name by defining a function with exactly this name and C linkage. A
// misspelt one still links, and the vector goes on entering default_isr.
VEK_HANDLER(SVC_Handler);             // kernel port
VEK_HANDLER(PendSV_Handler);          // kernel port
VEK_HANDLER(am_ios_interrupt);        // DSP link
VEK_HANDLER(am_ios_interrupt0);       // link to the application processor
VEK_HANDLER(am_ios_interrupt1);
// The iom handlers sit at interrupts 6 to 8 and 11 to 13; between them, 9 goes to default_isr and
// 10 to empty_isr.
VEK_HANDLER(am_iom0_interrupt);
VEK_HANDLER(am_iom1_interrupt);
VEK_HANDLER(am_iom2_interrupt);
VEK_HANDLER(am_iom5_interrupt);
VEK_HANDLER(am_iom6_interrupt);
VEK_HANDLER(am_iom7_interrupt);
VEK_HANDLER(uart0_interrupt);
VEK_HANDLER(uart1_interrupt);
VEK_HANDLER(uart2_interrupt);
VEK_HANDLER(am_gpu_isr);
VEK_HANDLER(am_disp_isr);
// One handler fills interrupts 32 to 39, so the vector alone does not tell it which channel fired.
VEK_HANDLER(am_stimer_cmpr_isr);  // steady timer compare (all eight channels)
VEK_HANDLER(am_stimerof_isr);     // steady clock overflow
VEK_HANDLER(am_dspi2s0_isr);
// Interrupt 48. The start-up test raises it with no driver linked and relies on the alias to reach
// the crash.
VEK_HANDLER(am_pdm0_isr);
// Shared by interrupts 56 to 63.
VEK_HANDLER(am_gpio_interrupt);
VEK_HANDLER(am_timer0_isr);  // high-resolution clock
#undef VEK_HANDLER

// A table slot is either a handler or a plain number in the same storage. H picks the handler
// member and W the number, which the first slot and the reserved ones need.
#define H(fn) \
  { .handler = &fn }
#define W(value) \
  { .word = value }

extern "C" {

#if defined(VEK_MCU)
// The section name lets the linker script place the table at the address that Reset_Handler writes
// to VTOR, and "used" keeps the compiler from dropping it. Entries are positional: the hardware
// finds external interrupt n at slot 16 + n, so adding or removing a line moves every later vector
// to the wrong interrupt.
__attribute__((used, section(".interrupts")))
#endif
const vek_boot_Vector vek_boot_vector_table[VEK_VECTOR_TABLE_WORDS] = {
    W(VEK_MAIN_STACK_END),  // initial main stack pointer
    H(Reset_Handler),
    H(pw_cpu_exception_Entry),  // NMI
    H(pw_cpu_exception_Entry),  // HardFault
    H(pw_cpu_exception_Entry),  // MemManage
    H(pw_cpu_exception_Entry),  // BusFault
    H(pw_cpu_exception_Entry),  // UsageFault
    H(pw_cpu_exception_Entry),  // SecureFault
    W(0), W(0), W(0), H(SVC_Handler),
    H(pw_cpu_exception_Entry),  // DebugMonitor
    W(0), H(PendSV_Handler),
    H(default_isr),  // SysTick (the kernel tick comes from the STIMER)
    // External interrupts; 135-239 are zero.
    H(default_isr),             // 0
    H(pw_cpu_exception_Entry),  // 1
    H(default_isr),             // 2
    H(default_isr),             // 3
    H(am_ios_interrupt),        // 4
    H(default_isr),             // 5
    H(am_iom0_interrupt),       // 6
    H(am_iom1_interrupt),       // 7
    H(am_iom2_interrupt),       // 8
    H(default_isr),             // 9
    H(empty_isr),               // 10
    H(am_iom5_interrupt),       // 11
    H(am_iom6_interrupt),       // 12
    H(am_iom7_interrupt),       // 13
    H(default_isr),             // 14
    H(uart0_interrupt),         // 15
    H(uart1_interrupt),         // 16
    H(uart2_interrupt),         // 17
    H(empty_isr),               // 18
    H(default_isr),             // 19
    H(default_isr),             // 20
    H(default_isr),             // 21
    H(default_isr),             // 22
    H(default_isr),             // 23
    H(default_isr),             // 24
    H(default_isr),             // 25
    H(default_isr),             // 26
    H(default_isr),             // 27
    H(am_gpu_isr),              // 28
    H(am_disp_isr),             // 29
    H(default_isr),             // 30
    H(default_isr),             // 31
    H(am_stimer_cmpr_isr),      // 32
    H(am_stimer_cmpr_isr),      // 33
    H(am_stimer_cmpr_isr),      // 34
    H(am_stimer_cmpr_isr),      // 35
    H(am_stimer_cmpr_isr),      // 36
    H(am_stimer_cmpr_isr),      // 37
    H(am_stimer_cmpr_isr),      // 38
    H(am_stimer_cmpr_isr),      // 39
    H(am_stimerof_isr),         // 40
    H(default_isr),             // 41
    H(default_isr),             // 42
    H(default_isr),             // 43
    H(am_dspi2s0_isr),          // 44
    H(default_isr),             // 45
    H(default_isr),             // 46
    H(default_isr),             // 47
    H(am_pdm0_isr),             // 48
    H(default_isr),             // 49
    H(default_isr),             // 50
    H(default_isr),             // 51
    H(default_isr),             // 52
    H(default_isr),             // 53
    H(default_isr),             // 54
    H(default_isr),             // 55
    H(am_gpio_interrupt),       // 56
    H(am_gpio_interrupt),       // 57
    H(am_gpio_interrupt),       // 58
    H(am_gpio_interrupt),       // 59
    H(am_gpio_interrupt),       // 60
    H(am_gpio_interrupt),       // 61
    H(am_gpio_interrupt),       // 62
    H(am_gpio_interrupt),       // 63
    H(default_isr),             // 64
    H(default_isr),             // 65
    H(default_isr),             // 66
    H(am_timer0_isr),           // 67
    H(default_isr),             // 68
    H(default_isr),             // 69
    H(default_isr),             // 70
    H(default_isr),             // 71
    H(default_isr),             // 72
    H(default_isr),             // 73
    H(default_isr),             // 74
    H(default_isr),             // 75
    H(default_isr),             // 76
    H(default_isr),             // 77
    H(default_isr),             // 78
    H(default_isr),             // 79
    H(default_isr),             // 80
    H(default_isr),             // 81
    H(empty_isr),               // 82
    H(default_isr),             // 83
    H(default_isr),             // 84
    H(default_isr),             // 85
    H(default_isr),             // 86
    H(default_isr),             // 87
    H(default_isr),             // 88
    H(default_isr),             // 89
    H(default_isr),             // 90
    H(default_isr),             // 91
    H(default_isr),             // 92
    H(default_isr),             // 93
    H(default_isr),             // 94
    H(default_isr),             // 95
    H(am_ios_interrupt0),       // 96
    H(default_isr),             // 97
    H(am_ios_interrupt1),       // 98
    H(default_isr),             // 99
    H(default_isr),             // 100
    H(default_isr),             // 101
    H(default_isr),             // 102
    H(default_isr),             // 103
    H(default_isr),             // 104
    H(default_isr),             // 105
    H(default_isr),             // 106
    H(default_isr),             // 107
    H(default_isr),             // 108
    H(default_isr),             // 109
    H(default_isr),             // 110
    H(default_isr),             // 111
    H(default_isr),             // 112
    H(default_isr),             // 113
    H(default_isr),             // 114
    H(default_isr),             // 115
    H(default_isr),             // 116
    H(default_isr),             // 117
    H(default_isr),             // 118
    H(default_isr),             // 119
    H(default_isr),             // 120
    H(default_isr),             // 121
    H(default_isr),             // 122
    H(default_isr),             // 123
    H(default_isr),             // 124
    H(default_isr),             // 125
    H(default_isr),             // 126
    H(default_isr),             // 127
    H(default_isr),             // 128
    H(default_isr),             // 129
    H(default_isr),             // 130
    H(default_isr),             // 131
    H(default_isr),             // 132
    H(pw_cpu_exception_Entry),  // 133
    H(default_isr),             // 134
};

}  // extern "C"

#undef H
#undef W

// The # operator does not expand its argument, so VEK_XSTR passes it through a second macro first.
// VEK_STR alone would put the name of the address macro into the assembly instead of its value.
#define VEK_STR(x) #x
#define VEK_XSTR(x) VEK_STR(x)

#if defined(VEK_MCU)

// Loads the vector table, the main stack and its limit, then runs SystemInit
// and SystemStart.
extern "C" __attribute__((naked, noreturn)) void Reset_Handler(void) {
  // Being naked, the function has no prologue that would push to a stack before one is set. VTOR
  // is written first, and the barriers make it effective before the code goes on. The stack
  // pointer comes from the table's first word, and the limit follows once the pointer is above it.
  // SystemInit must finish before SystemStart, whose constructors need initialised memory. The
  // final branch parks the core should SystemStart return, and .ltorg puts the constants for the
  // "ldr =" loads behind it, where they are never executed.
  __asm__ volatile(
      "ldr r0, =" VEK_XSTR(VEK_VECTOR_TABLE_ADDRESS) "\n"
      "ldr r1, =0xE000ED08\n"  // VTOR
      "str r0, [r1]\n"
      "dsb\n"
      "isb\n"
      "ldr r1, [r0]\n"
      "msr msp, r1\n"
      "ldr r1, =" VEK_XSTR(VEK_MAIN_STACK_START) "\n"
      "msr msplim, r1\n"
      "bl SystemInit\n"
      "bl SystemStart\n"
      "b .\n"
      ".ltorg\n");
}

#else

// Reset_Handler's work on the simulated core: the vector table is installed
// as the interrupt emulation's handlers.
extern "C" void Reset_Handler(void) {
  SCB->VTOR = VEK_VECTOR_TABLE_ADDRESS;
  // Installs external interrupts only, so slots 1 to 15 are skipped. Slots that are zero in the
  // table install a null handler.
  for (int irq = 0; irq < VEK_NVIC_IRQ_COUNT; ++irq) {
    hostsim::SetIrqHandler(irq, vek_boot_vector_table[16 + irq].handler);
  }
  // A slot must hold a host pointer and can be wider than 32 bits, while the simulated register
  // takes 32. The stack pointer and its limit are set before SystemInit because that call
  // watermarks the main stack between them.
  __set_MSP(static_cast<uint32_t>(vek_boot_vector_table[0].word));
  __set_MSPLIM(VEK_MAIN_STACK_START);
  // Returns to its caller instead of going on to SystemStart: on the host the C++ runtime runs the
  // constructors and main.
  SystemInit();
}

#endif
