#pragma once

// Armv8-M mainline core registers (Cortex-M55) as this firmware uses them:
// SCB, MPU, NVIC, SysTick, debug and FPU control, and the special registers reached
// with MRS/MSR. On the MCU the structures sit at their architectural
// addresses; on the host they are a simulated register file that tests read
// and write, and the interrupt emulation (hostsim) reads NVIC state from it.

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define VEK_RW volatile uint32_t
#if defined(VEK_MCU)
#define VEK_RO volatile const uint32_t
#else
#define VEK_RO volatile uint32_t  // the simulator sets read-only registers
#endif

typedef struct {
  VEK_RO CPUID;               // 0x00
  VEK_RW ICSR;                // 0x04
  VEK_RW VTOR;                // 0x08
  VEK_RW AIRCR;               // 0x0C
  VEK_RW SCR;                 // 0x10
  VEK_RW CCR;                 // 0x14
  volatile uint8_t SHPR[12];  // 0x18 system handler priorities (exceptions 4-15)
  VEK_RW SHCSR;               // 0x24
  VEK_RW CFSR;                // 0x28
  VEK_RW HFSR;                // 0x2C
  VEK_RW DFSR;                // 0x30
  VEK_RW MMFAR;               // 0x34
  VEK_RW BFAR;                // 0x38
  VEK_RW AFSR;                // 0x3C
  uint32_t reserved0[18];     // 0x40-0x84
  VEK_RW CPACR;               // 0x88
  uint32_t reserved1[119];    // 0x8C-0x264
  VEK_RW DCCMVAC;             // 0x268 data cache clean by address (write-only)
} SCB_Type;

typedef struct {
  VEK_RO TYPE;         // 0x00
  VEK_RW CTRL;         // 0x04
  VEK_RW RNR;          // 0x08
  VEK_RW RBAR;         // 0x0C
  VEK_RW RLAR;         // 0x10
  VEK_RW RBAR_A1;      // 0x14
  VEK_RW RLAR_A1;      // 0x18
  VEK_RW RBAR_A2;      // 0x1C
  VEK_RW RLAR_A2;      // 0x20
  VEK_RW RBAR_A3;      // 0x24
  VEK_RW RLAR_A3;      // 0x28
  uint32_t reserved0;  // 0x2C
  VEK_RW MAIR0;        // 0x30
  VEK_RW MAIR1;        // 0x34
} MPU_Type;

typedef struct {
  VEK_RW ISER[16];  // 0x000 set-enable
  uint32_t reserved0[16];
  VEK_RW ICER[16];  // 0x080 clear-enable
  uint32_t reserved1[16];
  VEK_RW ISPR[16];  // 0x100 set-pending
  uint32_t reserved2[16];
  VEK_RW ICPR[16];  // 0x180 clear-pending
  uint32_t reserved3[16];
  VEK_RW IABR[16];  // 0x200 active
  uint32_t reserved4[16];
  VEK_RW ITNS[16];  // 0x280
  uint32_t reserved5[16];
  volatile uint8_t IPR[496];  // 0x300 priorities, one byte per interrupt
} NVIC_Type;

typedef struct {
  VEK_RW CTRL;   // 0x00 (0xE000E010)
  VEK_RW LOAD;   // 0x04
  VEK_RW VAL;    // 0x08
  VEK_RO CALIB;  // 0x0C
} SysTick_Type;

typedef struct {
  VEK_RW DHCSR;  // 0x00 (0xE000EDF0)
  VEK_RW DCRSR;  // 0x04
  VEK_RW DCRDR;  // 0x08
  VEK_RW DEMCR;  // 0x0C
} CoreDebug_Type;

typedef struct {
  uint32_t reserved0;
  VEK_RW FPCCR;   // 0x04 (0xE000EF34)
  VEK_RW FPCAR;   // 0x08
  VEK_RW FPDSCR;  // 0x0C
} FPU_Type;

#undef VEK_RW
#undef VEK_RO

// Number of external interrupts the NVIC of this MCU implements
// (priority bytes that start-up programs).
#define VEK_NVIC_IRQ_COUNT 144

// Exception numbers below 0 in CMSIS numbering.
typedef int32_t IRQn_Type;
#define MemoryManagement_IRQn ((IRQn_Type)-12)
#define BusFault_IRQn ((IRQn_Type)-11)
#define UsageFault_IRQn ((IRQn_Type)-10)
#define SecureFault_IRQn ((IRQn_Type)-9)
#define SVCall_IRQn ((IRQn_Type)-5)
#define DebugMonitor_IRQn ((IRQn_Type)-4)
#define PendSV_IRQn ((IRQn_Type)-2)
#define SysTick_IRQn ((IRQn_Type)-1)

// Bit fields used by the firmware.
#define SCB_CCR_DIV_0_TRP_Msk (1UL << 4)
#define SCB_CCR_STKOFHFNMIGN_Msk (1UL << 10)
#define SCB_SHCSR_MEMFAULTENA_Msk (1UL << 16)
#define SCB_SHCSR_BUSFAULTENA_Msk (1UL << 17)
#define SCB_SHCSR_USGFAULTENA_Msk (1UL << 18)
#define SCB_ICSR_PENDSVSET_Msk (1UL << 28)
#define SysTick_CTRL_ENABLE_Msk (1UL << 0)
#define SysTick_CTRL_TICKINT_Msk (1UL << 1)
#define SCB_ICSR_PENDSTSET_Msk (1UL << 26)
#define SCB_ICSR_VECTACTIVE_Msk 0x1FFUL
#define CoreDebug_DEMCR_MON_EN_Msk (1UL << 16)
#define CoreDebug_DHCSR_C_DEBUGEN_Msk (1UL << 0)
#define MPU_CTRL_ENABLE_Msk (1UL << 0)
#define MPU_CTRL_HFNMIENA_Msk (1UL << 1)
#define MPU_CTRL_PRIVDEFENA_Msk (1UL << 2)
#define MPU_TYPE_DREGION_Pos 8U
#define MPU_TYPE_DREGION_Msk (0xFFUL << MPU_TYPE_DREGION_Pos)
#define FPU_FPCCR_ASPEN_Msk (1UL << 31)
#define FPU_FPCCR_LSPEN_Msk (1UL << 30)

#if defined(VEK_MCU)

#define SCB ((SCB_Type*)0xE000ED00UL)
#define MPU ((MPU_Type*)0xE000ED90UL)
#define NVIC ((NVIC_Type*)0xE000E100UL)
#define SysTick ((SysTick_Type*)0xE000E010UL)
#define CoreDebug ((CoreDebug_Type*)0xE000EDF0UL)
#define FPU ((FPU_Type*)0xE000EF30UL)

static inline void __DSB(void) { __asm__ volatile("dsb 0xF" ::: "memory"); }
static inline void __ISB(void) { __asm__ volatile("isb 0xF" ::: "memory"); }
static inline void __DMB(void) { __asm__ volatile("dmb 0xF" ::: "memory"); }
static inline void __enable_irq(void) { __asm__ volatile("cpsie i" ::: "memory"); }
static inline void __disable_irq(void) { __asm__ volatile("cpsid i" ::: "memory"); }
static inline uint32_t __get_PRIMASK(void) {
  uint32_t r;
  __asm__ volatile("mrs %0, primask" : "=r"(r));
  return r;
}
static inline void __set_PRIMASK(uint32_t v) {
  __asm__ volatile("msr primask, %0" ::"r"(v) : "memory");
}
static inline uint32_t __get_BASEPRI(void) {
  uint32_t r;
  __asm__ volatile("mrs %0, basepri" : "=r"(r));
  return r;
}
static inline void __set_BASEPRI(uint32_t v) {
  __asm__ volatile("msr basepri, %0" ::"r"(v) : "memory");
}
static inline uint32_t __get_MSP(void) {
  uint32_t r;
  __asm__ volatile("mrs %0, msp" : "=r"(r));
  return r;
}
static inline void __set_MSP(uint32_t v) { __asm__ volatile("msr msp, %0" ::"r"(v)); }
static inline uint32_t __get_MSPLIM(void) {
  uint32_t r;
  __asm__ volatile("mrs %0, msplim" : "=r"(r));
  return r;
}
static inline void __set_MSPLIM(uint32_t v) { __asm__ volatile("msr msplim, %0" ::"r"(v)); }
static inline uint32_t __get_PSPLIM(void) {
  uint32_t r;
  __asm__ volatile("mrs %0, psplim" : "=r"(r));
  return r;
}
static inline void __set_PSPLIM(uint32_t v) { __asm__ volatile("msr psplim, %0" ::"r"(v)); }
static inline uint32_t __get_CONTROL(void) {
  uint32_t r;
  __asm__ volatile("mrs %0, control" : "=r"(r));
  return r;
}
static inline void __set_CONTROL(uint32_t v) {
  __asm__ volatile("msr control, %0" ::"r"(v) : "memory");
}
static inline uint32_t __get_IPSR(void) {
  uint32_t r;
  __asm__ volatile("mrs %0, ipsr" : "=r"(r));
  return r;
}

#else  // host: simulated register file

typedef struct {
  SCB_Type scb;
  MPU_Type mpu;
  NVIC_Type nvic;
  CoreDebug_Type core_debug;
  FPU_Type fpu;
  // Special registers.
  uint32_t msp, msplim, psp, psplim, basepri, primask, control, ipsr;
  SysTick_Type systick;
} VekSimCoreRegisters;

extern VekSimCoreRegisters vek_sim_core;

#define SCB (&vek_sim_core.scb)
#define MPU (&vek_sim_core.mpu)
#define NVIC (&vek_sim_core.nvic)
#define SysTick (&vek_sim_core.systick)
#define CoreDebug (&vek_sim_core.core_debug)
#define FPU (&vek_sim_core.fpu)

// Power-on values: every register 0 except MPU TYPE (16 regions) and the
// stack pointer registers, which the caller sets.
void vek_sim_core_Reset(void);

#if defined(__has_feature)
#if __has_feature(thread_sanitizer) && !defined(__SANITIZE_THREAD__)
#define __SANITIZE_THREAD__ 1
#endif
#endif
#if defined(__SANITIZE_THREAD__)
// The thread sanitizer does not model fences: under it a barrier is a
// sequentially consistent read-modify-write of one word that every barrier
// shares, which orders as the fence does and which the sanitizer sees.
__attribute__((weak)) unsigned vek_sim_barrier_word;
static inline void vek_sim_barrier(void) {
  (void)__atomic_fetch_add(&vek_sim_barrier_word, 0u, __ATOMIC_SEQ_CST);
}
#else
static inline void vek_sim_barrier(void) { __atomic_thread_fence(__ATOMIC_SEQ_CST); }
#endif
static inline void __DSB(void) { vek_sim_barrier(); }
static inline void __ISB(void) { vek_sim_barrier(); }
static inline void __DMB(void) { vek_sim_barrier(); }
void __enable_irq(void);
void __disable_irq(void);
uint32_t __get_PRIMASK(void);
static inline void __set_PRIMASK(uint32_t v) {
  if (v & 1)
    __disable_irq();
  else
    __enable_irq();
}
static inline uint32_t __get_BASEPRI(void) { return vek_sim_core.basepri; }
static inline void __set_BASEPRI(uint32_t v) { vek_sim_core.basepri = v; }
static inline uint32_t __get_MSP(void) { return vek_sim_core.msp; }
static inline void __set_MSP(uint32_t v) { vek_sim_core.msp = v; }
static inline uint32_t __get_MSPLIM(void) { return vek_sim_core.msplim; }
static inline void __set_MSPLIM(uint32_t v) { vek_sim_core.msplim = v; }
static inline uint32_t __get_PSPLIM(void) { return vek_sim_core.psplim; }
static inline void __set_PSPLIM(uint32_t v) { vek_sim_core.psplim = v; }
static inline uint32_t __get_CONTROL(void) { return vek_sim_core.control; }
static inline void __set_CONTROL(uint32_t v) { vek_sim_core.control = v; }
uint32_t __get_IPSR(void);

#endif

// NVIC helpers (external interrupts, IRQn >= 0).
static inline void NVIC_SetPriority(IRQn_Type irq, uint32_t priority) {
  if (irq >= 0) {
    NVIC->IPR[irq] = (uint8_t)priority;
  } else {
    SCB->SHPR[(((uint32_t)irq) & 0xFUL) - 4UL] = (uint8_t)priority;
  }
}
static inline uint32_t NVIC_GetPriority(IRQn_Type irq) {
  if (irq >= 0) return NVIC->IPR[irq];
  return SCB->SHPR[(((uint32_t)irq) & 0xFUL) - 4UL];
}
#if defined(VEK_MCU)
#define VEK_NVIC_BANK_LOAD(word) (word)
#else
// The simulated NVIC's banks change under other threads (hostsim's atomic
// bit operations), so its readers load them atomically too.
#define VEK_NVIC_BANK_LOAD(word) __atomic_load_n(&(word), __ATOMIC_SEQ_CST)
#endif
static inline uint32_t NVIC_GetPendingIRQ(IRQn_Type irq) {
  return (VEK_NVIC_BANK_LOAD(NVIC->ISPR[((uint32_t)irq) >> 5]) >> (((uint32_t)irq) & 0x1F)) & 1UL;
}
static inline uint32_t NVIC_GetActive(IRQn_Type irq) {
  return (VEK_NVIC_BANK_LOAD(NVIC->IABR[((uint32_t)irq) >> 5]) >> (((uint32_t)irq) & 0x1F)) & 1UL;
}
static inline uint32_t NVIC_GetEnableIRQ(IRQn_Type irq) {
  return (VEK_NVIC_BANK_LOAD(NVIC->ISER[((uint32_t)irq) >> 5]) >> (((uint32_t)irq) & 0x1F)) & 1UL;
}

#if defined(VEK_MCU)
static inline void NVIC_EnableIRQ(IRQn_Type irq) {
  NVIC->ISER[((uint32_t)irq) >> 5] = 1UL << (((uint32_t)irq) & 0x1F);
}
static inline void NVIC_DisableIRQ(IRQn_Type irq) {
  NVIC->ICER[((uint32_t)irq) >> 5] = 1UL << (((uint32_t)irq) & 0x1F);
  __DSB();
  __ISB();
}
static inline void NVIC_SetPendingIRQ(IRQn_Type irq) {
  NVIC->ISPR[((uint32_t)irq) >> 5] = 1UL << (((uint32_t)irq) & 0x1F);
}
static inline void NVIC_ClearPendingIRQ(IRQn_Type irq) {
  NVIC->ICPR[((uint32_t)irq) >> 5] = 1UL << (((uint32_t)irq) & 0x1F);
}
#else
// On the host the set/clear registers are emulated by these calls (the
// register file keeps the resulting state in ISER and ISPR); enabling or
// pending an interrupt may run its handler at once (see hostsim).
void NVIC_EnableIRQ(IRQn_Type irq);
void NVIC_DisableIRQ(IRQn_Type irq);
void NVIC_SetPendingIRQ(IRQn_Type irq);
void NVIC_ClearPendingIRQ(IRQn_Type irq);
#endif

#ifdef __cplusplus
}
#endif
