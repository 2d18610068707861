// The HAL calls on the MCU: the core's own operations (caches, PRIMASK,
// sleep) and the peripheral registers of regs_mcu.h.

#include <math.h>
#include <stddef.h>

#include "am_mcu_apollo.h"
#include "cmsis_core.h"
#include "regs_mcu.h"

// --- Caches (Armv8-M cache maintenance registers) ---------------------------------

#define CSSELR (*(volatile uint32_t*)0xE000ED84UL)
// CCSIDR describes whichever cache CSSELR currently selects, so it means nothing until CSSELR has
// been written.
#define CCSIDR (*(volatile const uint32_t*)0xE000ED80UL)
// The invalidate registers (DCIMVAC, DCISW) drop a line without saving it; the clean registers
// (DCCMVAC, DCCSW) write a dirty line back to memory and keep it cached. The MVAC forms take an
// address, the SW forms a packed set and way number.
#define DCIMVAC (*(volatile uint32_t*)0xE000EF5CUL)
#define DCISW (*(volatile uint32_t*)0xE000EF60UL)
#define DCCMVAC (*(volatile uint32_t*)0xE000EF68UL)
#define DCCSW (*(volatile uint32_t*)0xE000EF6CUL)

// Walks the whole data cache, writing one packed set/way word per line to `op`, which decides
// whether lines are cleaned or invalidated.
static void dcache_by_set_way(volatile uint32_t* op) {
  CSSELR = 0;  // level 1 data cache
  // The selection must have taken effect before CCSIDR is read, or the geometry could belong to
  // another cache.
  __DSB();
  const uint32_t ccsidr = CCSIDR;
  // CCSIDR stores sets and ways minus one, and the line size as log2(words) - 2. A 32-byte line
  // has 8 words, so its field is 1 and the set number starts at bit 5.
  const uint32_t sets = ((ccsidr >> 13) & 0x7FFFU) + 1U;
  const uint32_t ways = ((ccsidr >> 3) & 0x3FFU) + 1U;
  const uint32_t line_shift = (ccsidr & 7U) + 4U;
  // The way number sits at the top of the word: with 4 ways, clz(3) is 30, so way 3 becomes
  // 0xC0000000. The `| 1U` keeps a one-way cache from calling clz on 0, which is undefined.
  const uint32_t way_shift = (uint32_t)__builtin_clz((ways - 1U) | 1U);
  for (uint32_t set = 0; set < sets; ++set) {
    for (uint32_t way = 0; way < ways; ++way) {
      *op = (ways > 1U ? way << way_shift : 0U) | (set << line_shift);
    }
  }
  // The barriers make the maintenance finish before the caller goes on, for instance to start a
  // DMA transfer on the same memory.
  __DSB();
  __ISB();
}

// Works on whole 32-byte lines: the start is rounded down and every line that begins before the
// end is touched. Start 0x1010 with size 0x20 covers the lines at 0x1000 and 0x1020.
static void dcache_by_address(volatile uint32_t* op, const am_hal_cachectrl_range_t* range) {
  const uint32_t line = 32U;
  uint32_t address = range->ui32StartAddr & ~(line - 1U);
  const uint32_t end = range->ui32StartAddr + range->ui32Size;
  // Stores made before the call have to complete first, so that a clean writes back their data.
  __DSB();
  for (; address < end; address += line) *op = address;
  __DSB();
  __ISB();
}

uint32_t am_hal_cachectrl_dcache_invalidate(const am_hal_cachectrl_range_t* psRange,
                                            bool bInvalidateAll) {
  // The flag wins over `psRange`. Dirty lines anywhere in the cache are then discarded, so data
  // still needed has to be cleaned beforehand.
  if (bInvalidateAll) {
    dcache_by_set_way(&DCISW);
  } else if (psRange != NULL) {
    // Bytes that share the first or last line with the range are discarded along with it; buffers
    // for this call need line alignment at both ends.
    dcache_by_address(&DCIMVAC, psRange);
  } else {
    return AM_HAL_STATUS_INVALID_ARG;
  }
  return AM_HAL_STATUS_SUCCESS;
}

uint32_t am_hal_cachectrl_dcache_clean(const am_hal_cachectrl_range_t* psRange) {
  // Here a null range means the whole cache, whereas the invalidate call takes null without its
  // flag as an error.
  if (psRange == NULL) {
    dcache_by_set_way(&DCCSW);
  } else {
    dcache_by_address(&DCCMVAC, psRange);
  }
  return AM_HAL_STATUS_SUCCESS;
}

// --- Interrupts, sleep, delays ------------------------------------------------------

uint32_t am_hal_interrupt_master_enable(void) {
  // PRIMASK is read before it changes, so the caller can hand the old state to
  // am_hal_interrupt_master_set. In nested critical sections the inner one gets 1 back and
  // restoring it leaves interrupts masked until the outer one ends.
  const uint32_t previous = __get_PRIMASK();
  __enable_irq();
  return previous;
}

uint32_t am_hal_interrupt_master_disable(void) {
  const uint32_t previous = __get_PRIMASK();
  __disable_irq();
  return previous;
}

void am_hal_interrupt_master_set(uint32_t ui32InterruptState) { __set_PRIMASK(ui32InterruptState); }

#define SCB_SCR_SLEEPDEEP_Msk (1UL << 2)

void am_hal_sysctrl_sleep(bool bSleepDeep) {
  // SLEEPDEEP keeps its value between calls, so both branches write it; otherwise a normal sleep
  // after a deep one would be deep again.
  if (bSleepDeep) {
    SCB->SCR |= SCB_SCR_SLEEPDEEP_Msk;
  } else {
    SCB->SCR &= ~SCB_SCR_SLEEPDEEP_Msk;
  }
  // Outstanding memory accesses, the SCR write among them, complete before the core stops. A
  // pending interrupt ends the wait even while PRIMASK masks it, but its handler runs only once
  // interrupts are unmasked.
  __DSB();
  __asm__ volatile("wfi" ::: "memory");
  __ISB();
}

// The loop takes four cycles per pass at the 96 MHz core clock.
void am_util_delay_us(uint32_t ui32MicroSeconds) {
  // 96 cycles per microsecond at four per pass make 24 passes: 10 us becomes 240 passes.
  // Interrupts taken during the loop lengthen the delay.
  uint32_t passes = ui32MicroSeconds * 24U;
  __asm__ volatile(
      "1: subs %0, %0, #1\n"
      "   nop\n"
      "   bne 1b\n"
      : "+r"(passes)
      :
      : "cc");
}

// --- Power and clocks ---------------------------------------------------------------

uint32_t am_hal_spotmgr_profile_set(const am_hal_spotmgr_profile_t* psProfile) {
  if (psProfile == NULL) return AM_HAL_STATUS_INVALID_ARG;
  AM_PWRCTRL->SPOTPROFILE = psProfile->PROFILE;
  return AM_HAL_STATUS_SUCCESS;
}

uint32_t am_hal_pwrctrl_low_power_init(void) {
  AM_PWRCTRL->LOWPOWERINIT = 1U;
  return AM_HAL_STATUS_SUCCESS;
}

uint32_t am_hal_pwrctrl_control(am_hal_pwrctrl_control_e eControl, void* pArgs) {
  (void)pArgs;
  // The buck request is the sole one handled; other requests are refused before the register is
  // touched.
  if (eControl != AM_HAL_PWRCTRL_CONTROL_BUCK_INIT) return AM_HAL_STATUS_INVALID_ARG;
  AM_PWRCTRL->CONTROL = (uint32_t)eControl;
  return AM_HAL_STATUS_SUCCESS;
}

// Puts byte 0 in the lowest bits: {1, 2, 3, 4} gives 0x04030201. The casts come before the shifts
// because a byte of 0x80 or more, promoted to int, would be shifted into the sign bit.
static uint32_t pack4(const uint8_t* bytes) {
  return (uint32_t)bytes[0] | ((uint32_t)bytes[1] << 8) | ((uint32_t)bytes[2] << 16) |
         ((uint32_t)bytes[3] << 24);
}

uint32_t am_hal_pwrctrl_mcu_memory_config(const am_hal_pwrctrl_mcu_memory_config_t* psConfig) {
  if (psConfig == NULL) return AM_HAL_STATUS_INVALID_ARG;
  // The order of this array is the register layout: ROM mode in bits 7-0, then DTCM, retained DTCM
  // and NVM. Reordering it would silently swap settings.
  const uint8_t bytes[4] = {psConfig->eROMMode, psConfig->eDTCMCfg, psConfig->eRetainDTCM,
                            psConfig->eNVMCfg};
  AM_PWRCTRL->MCUMEMCFG0 = pack4(bytes);
  AM_PWRCTRL->MCUMEMCFG1 = psConfig->bKeepNVMOnInDeepSleep;
  return AM_HAL_STATUS_SUCCESS;
}

uint32_t am_hal_pwrctrl_sram_config(const am_hal_pwrctrl_sram_memcfg_t* psConfig) {
  if (psConfig == NULL) return AM_HAL_STATUS_INVALID_ARG;
  // Same packing rule as for the MCU memory, with the SRAM selection in the lowest byte and the
  // retention setting in a word of its own.
  const uint8_t bytes[4] = {psConfig->eSRAMCfg, psConfig->eActiveWithMCU, psConfig->eActiveWithGFX,
                            psConfig->eActiveWithDISP};
  AM_PWRCTRL->SRAMCFG0 = pack4(bytes);
  AM_PWRCTRL->SRAMCFG1 = psConfig->eSRAMRetain;
  return AM_HAL_STATUS_SUCCESS;
}

// The trims hold for 20-degree bands of die temperature.
uint32_t am_hal_pwrctrl_temp_update(float fCurTemp, am_hal_pwrctrl_temp_thresh_t* psTempThresh) {
  // NaN and infinity are refused because converting them to an integer is undefined.
  if (psTempThresh == NULL || !isfinite(fCurTemp)) return AM_HAL_STATUS_INVALID_ARG;
  // The cast goes through int32_t since a negative float cannot be converted straight to unsigned:
  // -5 degrees becomes -500, stored as 0xFFFFFE0C.
  AM_PWRCTRL->TEMPTRIM = (uint32_t)(int32_t)(fCurTemp * 100.0f);
  // floorf rounds towards minus infinity, so bands stay 20 degrees wide below zero too: 23.5 gives
  // 20 to 40, -5 gives -20 to 0. A temperature exactly on a boundary, such as 40, belongs to the
  // upper band.
  psTempThresh->fLowThresh = floorf(fCurTemp / 20.0f) * 20.0f;
  psTempThresh->fHighThresh = psTempThresh->fLowThresh + 20.0f;
  return AM_HAL_STATUS_SUCCESS;
}

uint32_t am_hal_clkmgr_board_info_set(const am_hal_clkmgr_board_info_t* psBoardInfo) {
  if (psBoardInfo == NULL) return AM_HAL_STATUS_INVALID_ARG;
  // A crystal marked absent is written as 0 even if its frequency field is filled in.
  AM_CLKMGR->XTALHS = psBoardInfo->sXtalHs.bPresent ? psBoardInfo->sXtalHs.ui32Freq : 0U;
  AM_CLKMGR->XTALLS = psBoardInfo->sXtalLs.bPresent ? psBoardInfo->sXtalLs.ui32Freq : 0U;
  AM_CLKMGR->EXTREF = psBoardInfo->ui32ExtRefClkFreq;
  return AM_HAL_STATUS_SUCCESS;
}

uint32_t am_hal_clkmgr_clock_config(am_hal_clkmgr_clock_id_e eClockID, uint32_t ui32RequestedClk,
                                    void* psClockConfig) {
  (void)psClockConfig;
  // The unsigned comparison also catches negative ids, which would otherwise index in front of
  // CLKCFG.
  if ((uint32_t)eClockID >= (uint32_t)AM_HAL_CLKMGR_CLK_ID_MAX) return AM_HAL_STATUS_INVALID_ARG;
  AM_CLKMGR->CLKCFG[eClockID] = ui32RequestedClk;
  // Writing the id applies the frequency stored for that clock, so it has to follow the CLKCFG
  // write.
  AM_CLKMGR->CLKCFGSET = (uint32_t)eClockID;
  return AM_HAL_STATUS_SUCCESS;
}

// --- MSPI (PSRAM controller, module 0) ------------------------------------------------

static bool g_mspi0_initialised;

uint32_t am_hal_mspi_initialize(uint32_t ui32Module, void** ppHandle) {
  // Module numbers outside the HAL's range are invalid arguments; those in range other than 0 get
  // INVALID_OPERATION below.
  if (ppHandle == NULL || ui32Module >= AM_HAL_MSPI_MAX_MODULES) return AM_HAL_STATUS_INVALID_ARG;
  if (ui32Module != 0U) return AM_HAL_STATUS_INVALID_OPERATION;
  if (g_mspi0_initialised) return AM_HAL_STATUS_IN_USE;
  // The flag allows one owner at a time until am_hal_mspi_deinitialize. The handle is the register
  // block's own address, which the other MSPI calls compare against.
  g_mspi0_initialised = true;
  *ppHandle = (void*)AM_MSPI0;
  return AM_HAL_STATUS_SUCCESS;
}

uint32_t am_hal_mspi_deinitialize(void* pHandle) {
  if (pHandle != (void*)AM_MSPI0) return AM_HAL_STATUS_INVALID_HANDLE;
  // Clears enable and execute-in-place together before the module is given up, so the next owner
  // starts with both off.
  AM_MSPI0->CTRL = 0U;
  g_mspi0_initialised = false;
  return AM_HAL_STATUS_SUCCESS;
}

uint32_t am_hal_mspi_power_control(void* pHandle, am_hal_sysctrl_power_state_e ePowerState,
                                   bool bRetainState) {
  if (pHandle != (void*)AM_MSPI0) return AM_HAL_STATUS_INVALID_HANDLE;
  // The whole word is replaced, so every call states both bits: awake with retention writes 3, any
  // other state with retention writes 2.
  AM_PWRCTRL->MSPI0PWR = (ePowerState == AM_HAL_SYSCTRL_WAKE ? 1U : 0U) | (bRetainState ? 2U : 0U);
  return AM_HAL_STATUS_SUCCESS;
}

uint32_t am_hal_mspi_enable(void* pHandle) {
  if (pHandle != (void*)AM_MSPI0) return AM_HAL_STATUS_INVALID_HANDLE;
  AM_MSPI0->CTRL |= 1U;
  return AM_HAL_STATUS_SUCCESS;
}

uint32_t am_hal_mspi_disable(void* pHandle) {
  if (pHandle != (void*)AM_MSPI0) return AM_HAL_STATUS_INVALID_HANDLE;
  // Only bit 0 changes; an execute-in-place setting survives a disable and applies again after the
  // next enable.
  AM_MSPI0->CTRL &= ~1U;
  return AM_HAL_STATUS_SUCCESS;
}

uint32_t am_hal_mspi_control(void* pHandle, am_hal_mspi_request_e eRequest, void* pConfig) {
  (void)pConfig;
  if (pHandle != (void*)AM_MSPI0) return AM_HAL_STATUS_INVALID_HANDLE;
  switch (eRequest) {
    case AM_HAL_MSPI_REQ_XIP_EN:
      AM_MSPI0->CTRL |= 2U;
      return AM_HAL_STATUS_SUCCESS;
    case AM_HAL_MSPI_REQ_XIP_DIS:
      AM_MSPI0->CTRL &= ~2U;
      return AM_HAL_STATUS_SUCCESS;
    default:
      return AM_HAL_STATUS_INVALID_ARG;
  }
}

// --- STIMER ---------------------------------------------------------------------------

uint32_t am_hal_stimer_config(uint32_t ui32STimerConfig) {
  // Returning the old word lets a caller change the configuration briefly and put it back.
  const uint32_t previous = AM_STIMER->CFG;
  AM_STIMER->CFG = ui32STimerConfig;
  return previous;
}

uint32_t am_hal_stimer_config_get(void) { return AM_STIMER->CFG; }
uint32_t am_hal_stimer_counter_get(void) { return AM_STIMER->TMR; }
void am_hal_stimer_counter_clear(void) { AM_STIMER->CLEAR = 1U; }

uint32_t am_hal_stimer_compare_delta_set(uint32_t ui32CmprInstance, uint32_t ui32Delta) {
  if (ui32CmprInstance >= AM_HAL_STIMER_COMPARE_COUNT) return AM_HAL_STATUS_OUT_OF_RANGE;
  // The compare value is absolute and the sum wraps with the 32-bit counter: at 0xFFFFFFF0 a delta
  // of 0x20 gives 0x10, reached after the counter rolls over.
  AM_STIMER->CMPR[ui32CmprInstance] = AM_STIMER->TMR + ui32Delta;
  return AM_HAL_STATUS_SUCCESS;
}

uint32_t am_hal_stimer_compare_get(uint32_t ui32CmprInstance) {
  // An instance out of range reads as 0, which looks the same as a compare value of 0.
  return ui32CmprInstance < AM_HAL_STIMER_COMPARE_COUNT ? AM_STIMER->CMPR[ui32CmprInstance] : 0U;
}

// Other sources stay enabled because the mask is merged in. This is a separate read and write, so
// code that shares INTEN with an interrupt handler has to mask interrupts around it.
void am_hal_stimer_int_enable(uint32_t ui32Interrupt) { AM_STIMER->INTEN |= ui32Interrupt; }
uint32_t am_hal_stimer_int_enable_get(void) { return AM_STIMER->INTEN; }
void am_hal_stimer_int_disable(uint32_t ui32Interrupt) { AM_STIMER->INTEN &= ~ui32Interrupt; }
// INTSET and INTCLR act on the ones written, so a plain assignment leaves the other interrupts
// alone.
void am_hal_stimer_int_set(uint32_t ui32Interrupt) { AM_STIMER->INTSET = ui32Interrupt; }
void am_hal_stimer_int_clear(uint32_t ui32Interrupt) { AM_STIMER->INTCLR = ui32Interrupt; }

uint32_t am_hal_stimer_int_status_get(bool bEnabledOnly) {
  const uint32_t status = AM_STIMER->INTSTAT;
  return bEnabledOnly ? (status & AM_STIMER->INTEN) : status;
}

// --- Timers ---------------------------------------------------------------------------

#define TIMER_CTRL_ENABLE 1U
#define TIMER_CTRL_START 2U
#define TIMER_CTRL_CLEAR 4U
#define TIMER_CTRL_CLK_Pos 8U
#define TIMER_CTRL_CLK_Msk (0xFU << TIMER_CTRL_CLK_Pos)

// The limit matches the 16 register blocks in AM_TIMERS; every access by timer number is checked
// here first.
static bool timer_valid(uint32_t n) { return n < 16U; }

uint32_t am_hal_timer_default_config_set(am_hal_timer_config_t* psTimerConfig) {
  if (psTimerConfig == NULL) return AM_HAL_STATUS_INVALID_ARG;
  psTimerConfig->eInputClock = AM_HAL_TIMER_CLOCK_HFRC_DIV16;
  psTimerConfig->eFunction = AM_HAL_TIMER_FN_UPCOUNT;
  // With both compares at the top of the range, a timer left at the defaults counts through all 32
  // bits before either matches.
  psTimerConfig->ui32Compare0 = 0xFFFFFFFFU;
  psTimerConfig->ui32Compare1 = 0xFFFFFFFFU;
  return AM_HAL_STATUS_SUCCESS;
}

uint32_t am_hal_timer_config(uint32_t ui32TimerNumber, const am_hal_timer_config_t* psTimerConfig) {
  if (!timer_valid(ui32TimerNumber) || psTimerConfig == NULL ||
      psTimerConfig->eInputClock == AM_HAL_TIMER_CLOCK_OFF ||
      psTimerConfig->eFunction != AM_HAL_TIMER_FN_UPCOUNT) {
    return AM_HAL_STATUS_INVALID_ARG;
  }
  am_timer_regs_t* t = &AM_TIMERS->TMR[ui32TimerNumber];
  // Just the enable bit is carried over; the start bit is dropped, so a configured timer stands
  // still until am_hal_timer_start.
  const uint32_t enable = t->CTRL & TIMER_CTRL_ENABLE;
  // The timer is stopped and cleared before the compares change, so no running count can meet a
  // half-updated pair.
  t->CTRL = enable | TIMER_CTRL_CLEAR;
  t->CMP0 = psTimerConfig->ui32Compare0;
  t->CMP1 = psTimerConfig->ui32Compare1;
  t->CTRL = enable | ((uint32_t)psTimerConfig->eInputClock << TIMER_CTRL_CLK_Pos);
  return AM_HAL_STATUS_SUCCESS;
}

// Changes bits of one timer's control word in a single write, so start and clear swap together. A
// bit named in both masks ends up set.
static uint32_t timer_ctrl(uint32_t n, uint32_t set, uint32_t clear) {
  if (!timer_valid(n)) return AM_HAL_STATUS_INVALID_ARG;
  AM_TIMERS->TMR[n].CTRL = (AM_TIMERS->TMR[n].CTRL & ~clear) | set;
  return AM_HAL_STATUS_SUCCESS;
}

uint32_t am_hal_timer_enable(uint32_t n) { return timer_ctrl(n, TIMER_CTRL_ENABLE, 0U); }
uint32_t am_hal_timer_disable(uint32_t n) { return timer_ctrl(n, 0U, TIMER_CTRL_ENABLE); }
uint32_t am_hal_timer_start(uint32_t n) {
  // Drops the clear bit that am_hal_timer_clear leaves set. Enable is untouched and has its own
  // call.
  return timer_ctrl(n, TIMER_CTRL_START, TIMER_CTRL_CLEAR);
}
uint32_t am_hal_timer_stop(uint32_t n) { return timer_ctrl(n, 0U, TIMER_CTRL_START); }
uint32_t am_hal_timer_clear(uint32_t n) {
  // Clearing also stops the timer, and the clear bit stays set until a start or a new
  // configuration.
  return timer_ctrl(n, TIMER_CTRL_CLEAR, TIMER_CTRL_START);
}

uint32_t am_hal_timer_read(uint32_t n) { return timer_valid(n) ? AM_TIMERS->TMR[n].TIMER : 0U; }

uint32_t am_hal_timer_compare0_set(uint32_t n, uint32_t ui32CompareValue) {
  if (!timer_valid(n)) return AM_HAL_STATUS_INVALID_ARG;
  AM_TIMERS->TMR[n].CMP0 = ui32CompareValue;
  return AM_HAL_STATUS_SUCCESS;
}

uint32_t am_hal_timer_compare1_set(uint32_t n, uint32_t ui32CompareValue) {
  if (!timer_valid(n)) return AM_HAL_STATUS_INVALID_ARG;
  AM_TIMERS->TMR[n].CMP1 = ui32CompareValue;
  return AM_HAL_STATUS_SUCCESS;
}

uint32_t am_hal_timer_interrupt_enable(uint32_t ui32InterruptMask) {
  // One enable register serves all the timers, so the mask is merged rather than written over the
  // others' bits.
  AM_TIMERS->INTEN |= ui32InterruptMask;
  return AM_HAL_STATUS_SUCCESS;
}

uint32_t am_hal_timer_interrupt_disable(uint32_t ui32InterruptMask) {
  AM_TIMERS->INTEN &= ~ui32InterruptMask;
  return AM_HAL_STATUS_SUCCESS;
}

uint32_t am_hal_timer_interrupt_clear(uint32_t ui32InterruptMask) {
  AM_TIMERS->INTCLR = ui32InterruptMask;
  return AM_HAL_STATUS_SUCCESS;
}

uint32_t am_hal_timer_interrupt_status_get(bool bEnabledOnly, uint32_t* pui32IntStatus) {
  if (pui32IntStatus == NULL) return AM_HAL_STATUS_INVALID_ARG;
  // The status is read once and then masked, so both kinds of result come from a single snapshot.
  const uint32_t status = AM_TIMERS->INTSTAT;
  *pui32IntStatus = bEnabledOnly ? (status & AM_TIMERS->INTEN) : status;
  return AM_HAL_STATUS_SUCCESS;
}

// --- Watchdog ---------------------------------------------------------------------------

uint32_t am_hal_wdt_config(uint32_t ui32Timer, const am_hal_wdt_config_t* psConfig) {
  if (ui32Timer != AM_HAL_WDT_MCU || psConfig == NULL) return AM_HAL_STATUS_INVALID_ARG;
  // Each field is shifted into its own bits of CFG below; a larger value would spill into the
  // neighbouring field.
  if (psConfig->ui32InterruptValue > 0xFFU || psConfig->ui32ResetValue > 0xFFU ||
      psConfig->eClockSource > 7U) {
    return AM_HAL_STATUS_OUT_OF_RANGE;
  }
  // Clock 3, interrupt at 10 and reset at 20, both enabled, give 0x030A1406, which at 1 Hz means
  // 10 and 20 seconds. Bit 0 is left 0, so configuring also stops a running watchdog until
  // am_hal_wdt_start.
  AM_WDT->CFG = (psConfig->bInterruptEnable ? 2U : 0U) | (psConfig->bResetEnable ? 4U : 0U) |
                (psConfig->ui32ResetValue << 8) | (psConfig->ui32InterruptValue << 16) |
                (psConfig->eClockSource << 24);
  return AM_HAL_STATUS_SUCCESS;
}

uint32_t am_hal_wdt_start(uint32_t ui32Timer, bool bLock) {
  if (ui32Timer != AM_HAL_WDT_MCU) return AM_HAL_STATUS_INVALID_ARG;
  // A stop holds the count, so it is set back first; otherwise the watchdog would resume from the
  // old value.
  AM_WDT->RSTRT = AM_WDT_RESTART_KEY;
  AM_WDT->CFG |= 1U;
  // Locking comes last because it freezes CFG, including the enable bit just set.
  if (bLock) AM_WDT->LOCK = AM_WDT_LOCK_KEY;
  return AM_HAL_STATUS_SUCCESS;
}

uint32_t am_hal_wdt_restart(uint32_t ui32Timer) {
  if (ui32Timer != AM_HAL_WDT_MCU) return AM_HAL_STATUS_INVALID_ARG;
  AM_WDT->RSTRT = AM_WDT_RESTART_KEY;
  return AM_HAL_STATUS_SUCCESS;
}

uint32_t am_hal_wdt_stop(uint32_t ui32Timer) {
  if (ui32Timer != AM_HAL_WDT_MCU) return AM_HAL_STATUS_INVALID_ARG;
  // The status returned does not show whether the watchdog stopped, as CFG is not read back.
  AM_WDT->CFG &= ~1U;  // ignored by a locked watchdog
  return AM_HAL_STATUS_SUCCESS;
}

uint32_t am_hal_wdt_interrupt_enable(uint32_t ui32Timer, uint32_t ui32InterruptMask) {
  if (ui32Timer != AM_HAL_WDT_MCU) return AM_HAL_STATUS_INVALID_ARG;
  AM_WDT->INTEN |= ui32InterruptMask;
  return AM_HAL_STATUS_SUCCESS;
}

uint32_t am_hal_wdt_interrupt_clear(uint32_t ui32Timer, uint32_t ui32InterruptMask) {
  if (ui32Timer != AM_HAL_WDT_MCU) return AM_HAL_STATUS_INVALID_ARG;
  AM_WDT->INTCLR = ui32InterruptMask;
  return AM_HAL_STATUS_SUCCESS;
}

uint32_t am_hal_wdt_interrupt_status_get(uint32_t ui32Timer, bool bEnabledOnly,
                                         uint32_t* pui32IntStatus) {
  if (ui32Timer != AM_HAL_WDT_MCU || pui32IntStatus == NULL) return AM_HAL_STATUS_INVALID_ARG;
  const uint32_t status = AM_WDT->INTSTAT;
  *pui32IntStatus = bEnabledOnly ? (status & AM_WDT->INTEN) : status;
  return AM_HAL_STATUS_SUCCESS;
}
