#define PW_LOG_MODULE_NAME "BOARD"

#include "xrb/board.h"

#include <chrono>

#include "am_bsp.h"
#include "am_mcu_apollo.h"
#include "hardware/ambiq/apollo5/high_resolution_clock.h"
#include "hardware/ambiq/apollo5/psram.h"
#include "hardware/ambiq/apollo5/steady_clock_internal.h"
#include "hardware/cpu/busy_loop_delay.h"
#include "hardware/fault/backtrace.h"
#include "hardware/fault/crash_platform.h"
#include "hardware/fault/drop_box.h"
#include "pw_assert/check.h"
#include "pw_assert/handler.h"
#include "pw_log/log.h"
#include "task.h"
#include "vek/freertos_port/port.h"
#include "vek/hardware/tty/send_event.h"
#include "vek/log/trace.h"
#include "vud/platform/vud_rpc_task_stats.h"
#include "xrb/rpc/help_command.h"

namespace xrb {
namespace {

using pw::digital_io::State;
using vek::hardware::ambiq::apollo5::ClockSource;
using vek::hardware::ambiq::apollo5::DigitalInterruptController;
using vek::hardware::ambiq::apollo5::HighResolutionClockInternal;
using vek::hardware::ambiq::apollo5::SteadyClockInternal;
using vek::hardware::ambiq::apollo5::SteadyTimerCallbackStimer;
using vek::hardware::ambiq::apollo5::Watchdog;
using vek::hardware::cpu::BusyLoopDelayFor;
using namespace std::chrono_literals;

constexpr vek::chrono::SteadyClock::duration kWatchdogBootMode(98304);
constexpr uint32_t kHfrcAdjustment = 0x05A5B801;
constexpr uint32_t kDebugUart = 0;
constexpr uint32_t kDebugUartBaudRate = 115200;
constexpr uint32_t kWakePulseMicroseconds = 10000;

// The shell task "rpc".
constexpr UBaseType_t kShellPriority = 3;
constexpr uint8_t kConsoleMinLevel = 10;

// Start-up events to the application processor on the console: when the
// post-scheduler start-up begins and when it ends.
constexpr const char* kBootEvent = "BOOT";
constexpr const char* kPostSchedulerInitEvent = "PostSchedulerInit";

// The shell's commands, in their fixed order (the order `help` lists them).
constexpr std::array<const rpc::Info*, 2> kSablenRpcTable{&rpc::kHelpInfo,
                                                         &::vud::kGetTaskStatisticsRpcInfo};
constexpr rpc::Table kRpcTable(kSablenRpcTable);

// The full-duplex pair of IOS instances of the link.
constexpr uint32_t kKorrimaRxIos = 1;
constexpr uint32_t kKorrimaTxIos = 2;

// A new longest time between watchdog pets.
void ReportWatchdogMaxPeriod(int value, int kind) {
  PW_LOG_INFO("Watchdog max period between pets: %d ms (%s mode)", value,
              kind == vek::hardware::WatchdogController::kBootModeKind ? "boot" : "runtime");
}

uint64_t HighResolutionTicks() { return HighResolutionClockInternal::Instance().GetTicks(); }

}  // namespace

Board& Board::Instance() {
  static Board board;
  return board;
}

#define PIN(name) AM_BSP_GPIO_##name, g_AM_BSP_GPIO_##name

Board::Board()
    : touch_int_(PIN(TOUCH_INT)),
      crown_motion_int_(PIN(CROWN_MOTION_INT)),
      iom0_scl_monitor_(PIN(IOM0_SCL_MON)),
      iom0_sda_monitor_(PIN(IOM0_SDA_MON)),
      touch_reset_(PIN(TOUCH_RESET)),
      mag_drdy_(PIN(MAG_DRDY)),
      crash_time_uart_(kDebugUart, kDebugUartBaudRate),
      crash_time_tty_(crash_time_uart_),
      uart0_tty_out_(crash_time_uart_),
      tty_outputs_{{{&uart0_tty_out_, kConsoleMinLevel}}},
      tty_(tty_outputs_),
      rpc_handler_(&tty_, kRpcTable),
      bt_debug_clock_(PIN(BT_DEBUG_CLK)),
      bt_offload_pending_pkt_wake_lock_("bt_offload_pending_pkt"),
      bt_offload_tx_wake_lock_("bt_offload_tx"),
      bt_offload_rx_wake_lock_("bt_offload_rx"),
      disp_te_(PIN(DISP_TE)),
      bt_reg_on_(PIN(BT_REG_ON)),
      bt_dev_wake_(PIN(BT_DEV_WAKE)),
      bt_dev_wake_in_(PIN(BT_DEV_WAKE_IN)),
      bt_host_wake_in_(PIN(BT_HOST_WAKE)),
      bt_host_wake_int_(PIN(BT_HOST_WAKE)),
      bt_rts2_in_(PIN(BT_RTS2)),
      bt_offload_ind_(PIN(BT_OFFLOAD_IND)),
      bt_offload_ind_in_(PIN(BT_OFFLOAD_IND_IN)),
      sensor_power_en_(PIN(SENSOR_PWR_EN)),
      odpm_pwrdn_{DigitalOut(PIN(ODPM1_PWRDN)), DigitalOut(PIN(ODPM2_PWRDN))},
      odpm_slow_alert_{DigitalOut(PIN(ODPM1_SLOW_ALERT)), DigitalOut(PIN(ODPM2_SLOW_ALERT))},
      afe_int_(PIN(AFE_INT)),
      imu_int1_(PIN(IMU_INT1)),
      imu_int2_(PIN(IMU_INT2)),
      als_int_(PIN(ALS_INT)),
      pmic_clk_req_(PIN(PMIC_CLK_REQ)),
      crown_reset_(PIN(CROWN_RESET)),
      afe_int1_(PIN(AFE_INT1)),
      mag2_drdy_(PIN(MAG2_DRDY)),
      korrima_transport_(kKorrimaRxIos, kKorrimaTxIos),
      mcu_to_soc_wake_(PIN(MCU_TO_SOC_WAKE)),
      soc_to_mcu_int_(PIN(SOC_TO_MCU_INT)),
      korrima_signal_out_(mcu_to_soc_wake_),
      korrima_signal_in_(soc_to_mcu_int_),
      ap_suspend_state_(PIN(AP_SUSPEND_STATE)),
      ap_power_monitor_(ap_suspend_state_),
      haptics_(PIN(HAPTICS)),
      vud_sensor_interrupt_pins_{{{0, &als_int_},
                                  {1, &imu_int1_},
                                  {2, &imu_int2_},
                                  {3, &afe_int_},
                                  {4, &mag_drdy_},
                                  {5, &mag2_drdy_}}},
      debug_led_(PIN(DEBUG_LED)),
      watchdog_metrics_("watchdog", /*global=*/true),
      watchdog_({Watchdog::Counts(59), std::nullopt}),
      watchdog_controller_(
          {watchdog_, kWatchdogBootMode, &watchdog_metrics_, &ReportWatchdogMaxPeriod}) {}

#undef PIN

void Board::Init() {
  // Every failed check from here on ends in the drop box.
  pw::assert::SetFailureHandler(&vek::crash::HandleAssertFailure);
  vek::crash::SetTaskExitAddress(
      static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&vek_freertos_TaskExitError)));
  vek::hardware::fault::DropBox::Instance().Init();

  // A power cycle of the sensors.
  bt_offload_ind_.Enable().IgnoreError();
  sensor_power_en_.Enable().IgnoreError();
  sensor_power_en_.SetStateInactive().IgnoreError();
  BusyLoopDelayFor(100ms);
  sensor_power_en_.SetStateActive().IgnoreError();
  BusyLoopDelayFor(11ms);

  // The external 32 kHz clock and the high-frequency oscillator's adjustment.
  bool enable_32k = true;
  am_hal_mcuctrl_control(AM_HAL_MCUCTRL_CONTROL_EXTCLK32K_ENABLE, &enable_32k);
  uint32_t adjustment = kHfrcAdjustment;
  am_hal_clkgen_control(AM_HAL_CLKGEN_CONTROL_HFADJ_ENABLE, &adjustment);

  SteadyClockInternal::Enable(ClockSource::kXtal32kHz);
  SteadyTimerCallbackStimer::Enable(ClockSource::kXtal32kHz);
  HighResolutionClockInternal::Instance().Enable();
  vek::hardware::trace::SetTimeSource(&HighResolutionTicks);
  am_hal_pwrctrl_mcu_mode_select(AM_HAL_PWRCTRL_MCU_MODE_LOW_POWER);

  vek::freertos_port::SetBoardDevices({&watchdog_controller_, &debug_led_, nullptr});
  watchdog_controller_.Enable();
}

void Board::PostSchedulerInit() {
  // The console: shell answers and start-up events go out from here on.
  crash_time_uart_.Enable().IgnoreError();
  vek::hardware::tty::SendEventToAp(tty_, kBootEvent);
  korrima_transport_.Enable();
  DigitalInterruptController::EnableInterrupts();

  afe_int1_.Enable().IgnoreError();

  for (size_t i = 0; i < 2; ++i) {
    odpm_pwrdn_[i].Enable().IgnoreError();
    odpm_pwrdn_[i].SetStateActive().IgnoreError();
    odpm_slow_alert_[i].Enable().IgnoreError();
    odpm_slow_alert_[i].SetStateInactive().IgnoreError();
  }

  if (pmic_clk_req_.Enable().ok()) pmic_clk_req_.SetStateInactive().IgnoreError();

  haptics_.Enable().IgnoreError();
  debug_led_.Enable().IgnoreError();
  debug_led_.SetStateActive().IgnoreError();

  am_util_id_t id{};
  am_util_id_device(&id);
  PW_LOG_INFO("Chip Rev: Major %c, Minor %c, Trim %u", id.ui8ChipRevMaj, id.ui8ChipRevMin,
              static_cast<unsigned>(id.ui32TrimVersion));

  vek::hardware::tty::SendEventToAp(tty_, kPostSchedulerInitEvent);
}

pw::Status Board::EnableBtInterface() {
  PW_TRY(bt_reg_on_.Enable());
  PW_TRY(bt_dev_wake_.Enable());
  return bt_host_wake_in_.Enable();
}

void Board::DisableBtInterface() {
  bt_host_wake_in_.Disable().IgnoreError();
  bt_dev_wake_in_.Disable().IgnoreError();
  bt_dev_wake_.Disable().IgnoreError();
  bt_reg_on_.Disable().IgnoreError();
}

CrashTimeTty& Board::GetCrashTimeTty() {
  if (!crash_time_tty_enabled_) {
    PW_CHECK(crash_time_tty_.Enable().ok());
    crash_time_tty_enabled_ = true;
  }
  return crash_time_tty_;
}

void Board::CrashTimeWakeUpAp() {
  am_hal_gpio_pinconfig(AM_BSP_GPIO_MCU_TO_SOC_WAKE, am_hal_gpio_pincfg_output);
  am_hal_gpio_state_write(AM_BSP_GPIO_MCU_TO_SOC_WAKE, AM_HAL_GPIO_OUTPUT_SET);
  am_util_delay_us(kWakePulseMicroseconds);
  am_hal_gpio_state_write(AM_BSP_GPIO_MCU_TO_SOC_WAKE, AM_HAL_GPIO_OUTPUT_CLEAR);
}

vek::hardware::ambiq::apollo5::DigitalInInterrupt& Board::GetMagDrdyPin(size_t i) {
  return i == 0 ? mag_drdy_ : mag2_drdy_;
}

vek::hardware::ambiq::apollo5::DigitalOut& Board::GetOdpmPwrdnPin(size_t i) {
  PW_CHECK_UINT_LT(i, odpm_pwrdn_.size());
  return odpm_pwrdn_[i];
}

vek::hardware::ambiq::apollo5::DigitalOut& Board::GetOdpmSlowAlertPin(size_t i) {
  PW_CHECK_UINT_LT(i, odpm_slow_alert_.size());
  return odpm_slow_alert_[i];
}

rpc::AsynchronousHandler& RpcHandler() { return Board::Instance().rpc_handler(); }

void StartSablenTasks() { PW_CHECK_OK(RpcHandler().Start("rpc", kShellPriority)); }

}  // namespace xrb

// The crash path's view of the board.
namespace vek::crash::platform {

xrb::CrashTimeTty& GetCrashTimeTty() { return xrb::Board::Instance().GetCrashTimeTty(); }
void CrashTimeWakeUpAp() { xrb::Board::Instance().CrashTimeWakeUpAp(); }
// The board has no random generator yet: boots go without a UUID.
hardware::RandomGenerator* GetRandomGenerator() { return nullptr; }
// The PSRAM device that start-up brought up; its controller sleeps with the
// MCU (power manager), so a crash may find it asleep.
bool IsPsramEnabled() { return vek_hardware_ambiq_apollo5_PsramDevice_IsEnabled(); }
bool IsPsramAsleepAt(uint32_t address) {
  return vek_hardware_ambiq_apollo5_PsramDevice_IsAsleepAt(address);
}
void PsramExitSleep() { vek_hardware_ambiq_apollo5_PsramDevice_ExitSleep(); }

}  // namespace vek::crash::platform
