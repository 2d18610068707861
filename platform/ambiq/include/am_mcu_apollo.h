#pragma once

// The vendor HAL: every module this firmware calls.

#include "am_hal_cachectrl.h"
#include "am_hal_clkmgr.h"
#include "am_hal_gpio.h"
#include "am_hal_interrupt.h"
#include "am_hal_mspi.h"
#include "am_hal_pwrctrl.h"
#include "am_hal_spotmgr.h"
#include "am_hal_status.h"
#include "am_hal_stimer.h"
#include "am_hal_sysctrl.h"
#include "am_hal_timer.h"
#include "am_hal_uart.h"
#include "am_hal_wdt.h"
#include "am_util_delay.h"
#include "apollo5_regs.h"
