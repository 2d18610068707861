#define PW_LOG_MODULE_NAME "BOARD"

#include "xrb/board.h"

#if !defined(VEK_MCU)
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "pathroot/pathroot.h"
#endif

#include <chrono>

#include "am_bsp.h"
#include "am_bsp_pads.h"
#include "am_bsp_revision.h"
#include "am_mcu_apollo.h"
#include "hardware/ambiq/apollo5/adc.h"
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
#include "vek/device/palvine/thread_options.h"
#include "vek/freertos_port/port.h"
#include "vek/hardware/tty/send_event.h"
#include "vek/log/trace.h"
#include "vud/platform/vud_shell_commands.h"
#include "xrb/rpc/help_command.h"
#include "xrb/rpc/sablen_commands.h"
// Board devices.
#include "pw_status/try.h"
#include "vek/device/palvine/board_unit.h"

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

// The shell's commands, in their fixed order (the order `help` lists them),
// the sensor framework's among them.
const rpc::SablenRpcTable kSablenRpcTable = rpc::MakeSablenRpcTable(vud::kShellCommands);
constexpr rpc::Table kRpcTable(kSablenRpcTable);

// The full-duplex pair of IOS instances of the link.
constexpr uint32_t kKorrimaRxIos = 1;
constexpr uint32_t kKorrimaTxIos = 2;

// The buses' command queues (four transactions each) and DMA staging
// buffers, in DMA-reachable RAM on whole cache lines.
constexpr size_t kCommandQueueWords = 104;
template <size_t kRxBytes, size_t kTxBytes>
struct IomBuffers {
  alignas(32) uint32_t queue[kCommandQueueWords];
  alignas(32) std::byte rx[kRxBytes];
  alignas(32) std::byte tx[kTxBytes];
};
IomBuffers<128, 256> g_touch_i2c_buffers;
IomBuffers<128, 128> g_odpm_i2c_buffers;
IomBuffers<128, 128> g_pmic_i2c_buffers;
IomBuffers<128, 128> g_sensor_i2c_buffers;
IomBuffers<128, 128> g_afe_spi_buffers;
IomBuffers<128, 128> g_imu_spi_buffers;

constexpr uint32_t kTouchI2cHz = 1000000;
constexpr uint32_t kOdpmI2cHz = 400000;
constexpr uint32_t kPmicI2cHz = 400000;
constexpr uint32_t kSensorI2cHz = 400000;
constexpr uint32_t kAfeSpiHz = 24000000;
constexpr uint32_t kImuSpiHz = 8000000;

// Sensor-framework bus ids.
constexpr uint8_t kAfeSpiBusId = 1;
constexpr uint8_t kImuSpiBusId = 4;
constexpr uint8_t kPmicI2cBusId = 2;
constexpr uint8_t kOdpmI2cBusId = 5;
constexpr uint8_t kSensorI2cBusId = 12;
constexpr uint8_t kTouchI2cBusId = 17;

// SPI mode 0, 8-bit words, most significant bit first.
constexpr pw::spi::Config kSpiMode0 = {pw::spi::ClockPolarity::kActiveHigh,
                                       pw::spi::ClockPhase::kRisingEdge, 8,
                                       pw::spi::BitOrder::kMsbFirst};

constexpr uint32_t kWlanUart = 1;
constexpr uint32_t kBtUart = 2;
// The Bluetooth controller's UART, receiving through DMA into a staging
// buffer of one HCI packet.
using vek::hardware::ambiq::apollo5::UartBtSynaptics;
alignas(32) std::byte g_bt_dma_buffer[UartBtSynaptics::kDmaBufferBytes];
const vek::hardware::ambiq::apollo5::UartNonBlocking::Config kUartBtNonblockingConfig =
    UartBtSynaptics::NonBlockingConfig(pw::ByteSpan(g_bt_dma_buffer));

// A new longest time between watchdog pets.
void ReportWatchdogMaxPeriod(int value, int kind) {
  PW_LOG_INFO("Watchdog max period between pets: %d ms (%s mode)", value,
              kind == vek::hardware::WatchdogController::kBootModeKind ? "boot" : "runtime");
}

uint64_t HighResolutionTicks() { return HighResolutionClockInternal::Instance().GetTicks(); }

// Board devices: the panel's reset line is PMIC GPIO 6; the framebuffer is
// the board's screen (board_unit.h) at 3 bytes per picture element.
constexpr vek::hardware::pmic::Pmx7300::GpioPin kDisplayResetPmicGpio = 6;
constexpr uint8_t kFramebufferRgb24 = 2;

}  // namespace

Board& Board::Instance() {
  static Board board;
  return board;
}

Board::I2cBus::I2cBus(uint32_t module, uint32_t clock_hz, pw::span<uint32_t> queue, pw::ByteSpan rx,
                      pw::ByteSpan tx, uint32_t scl_pin, am_hal_gpio_pincfg_t recovery_config,
                      am_hal_gpio_pincfg_t debug_config)
    : controller(module, vek::device::palvine::bsp::IomPads(module), clock_hz, AM_HAL_IOM_I2C_MODE,
                 queue, rx, tx, "i2c"),
      scl_recovery(scl_pin, recovery_config),
      scl_debug(scl_pin, debug_config),
      initiator(controller, scl_recovery, scl_debug) {}

Board::SpiBus::SpiBus(uint32_t module, uint32_t clock_hz, pw::span<uint32_t> queue, pw::ByteSpan rx,
                      pw::ByteSpan tx, uint32_t cs_pin, am_hal_gpio_pincfg_t cs_config)
    : controller(module, vek::device::palvine::bsp::IomPads(module), clock_hz, AM_HAL_IOM_SPI_MODE,
                 queue, rx, tx, "spi"),
      initiator(controller),
      borrowable(initiator, mutex),
      chip_select(cs_pin, cs_config),
      device(borrowable, kSpiMode0, chip_select) {}

#define PIN(name) AM_BSP_GPIO_##name, g_AM_BSP_GPIO_##name
#define IOM_BUFFERS(buffers) buffers.queue, pw::ByteSpan(buffers.rx), pw::ByteSpan(buffers.tx)
#define I2C_SCL(n) \
  AM_BSP_GPIO_IOM##n##_RECOVERY, g_AM_BSP_GPIO_IOM##n##_RECOVERY, g_AM_BSP_GPIO_IOM##n##_SCL_DEBUG

Board::Board()
    : touch_i2c_(0, kTouchI2cHz, IOM_BUFFERS(g_touch_i2c_buffers), I2C_SCL(0)),
      odpm_i2c_(5, kOdpmI2cHz, IOM_BUFFERS(g_odpm_i2c_buffers), I2C_SCL(5)),
      touch_int_(PIN(TOUCH_INT)),
      crown_motion_int_(PIN(CROWN_MOTION_INT)),
      iom0_scl_monitor_(PIN(IOM0_SCL_MON)),
      iom0_sda_monitor_(PIN(IOM0_SDA_MON)),
      touch_reset_(PIN(TOUCH_RESET)),
      pmic_i2c_(1, kPmicI2cHz, IOM_BUFFERS(g_pmic_i2c_buffers), I2C_SCL(1)),
      sensor_i2c_(6, kSensorI2cHz, IOM_BUFFERS(g_sensor_i2c_buffers), I2C_SCL(6)),
      mag_drdy_(PIN(MAG_DRDY)),
      uart0_(kDebugUart, vek::device::palvine::bsp::UartPads(kDebugUart),
             vek::hardware::ambiq::apollo5::kUartDefaultConfig),
      uart1_(kWlanUart, vek::device::palvine::bsp::UartPads(kWlanUart),
             vek::hardware::ambiq::apollo5::kUartDefaultConfig),
      crash_time_uart_(kDebugUart, kDebugUartBaudRate),
      crash_time_tty_(crash_time_uart_),
      uart0_tty_out_(uart0_),
      tty_outputs_{{{&uart0_tty_out_, kConsoleMinLevel}}},
      tty_(tty_outputs_),
      rpc_handler_(&tty_, kRpcTable),
      bt_debug_clock_(PIN(BT_DEBUG_CLK)),
      uart02_(kBtUart, vek::device::palvine::bsp::UartPads(kBtUart), kUartBtNonblockingConfig,
              "uart02"),
      bt_uart_(uart02_, uart02_, PIN(MCU_BT_RTS), bt_debug_clock_, PIN(BT_DEBUG_DATA)),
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
      afe_spi_(2, kAfeSpiHz, IOM_BUFFERS(g_afe_spi_buffers), PIN(AFE_SPI_CS)),
      afe_int_(PIN(AFE_INT)),
      imu_spi_(4, kImuSpiHz, IOM_BUFFERS(g_imu_spi_buffers), PIN(IMU_SPI_CS)),
      imu_int1_(PIN(IMU_INT1)),
      imu_int2_(PIN(IMU_INT2)),
      als_int_(PIN(ALS_INT)),
      i2s_sender_(vek::device::palvine::bsp::I2sPads(0)),
      pmic_clk_req_(PIN(PMIC_CLK_REQ)),
      dmic_en_(PIN(DMIC_EN)),
      dmic_clock_(dmic_en_),
      microphone_(dmic_clock_, vek::device::palvine::bsp::PdmPads()),
      pmic_irq_(PIN(PMIC_IRQ_N)),
      pmic_irq_line_(pmic_irq_),
      adsp_mcu_ready_(PIN(MCU_ADSP_READY)),
      adsp_ready_(PIN(ADSP_MCU_READY)),
      adsp_device_(
          adsp_mcu_ready_, adsp_ready_,
          vek::device::palvine::bsp::IosPads(vek::hardware::adsp::AdspDeviceIosSpi::kIosModule),
          AM_BSP_GPIO_ADSP_SPI_MISO),
      adsp_(&adsp_device_, vek::device::palvine::system::AdspServiceThreadOptions()),
      crown_reset_(PIN(CROWN_RESET)),
      afe_int1_(AM_BSP_GPIO_AFE_INT1, vek::device::palvine::bsp::Pin97InputConfig()),
      mag2_drdy_(PIN(MAG2_DRDY)),
      korrima_transport_(kKorrimaRxIos, kKorrimaTxIos,
                         vek::device::palvine::bsp::IosPads(kKorrimaRxIos)),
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
      spi_devices_{{{kAfeSpiBusId, &afe_spi_.device}, {kImuSpiBusId, &imu_spi_.device}}},
      i2c_initiators_{{{kPmicI2cBusId, &pmic_i2c_.initiator},
                       {kOdpmI2cBusId, &odpm_i2c_.initiator},
                       {kSensorI2cBusId, &sensor_i2c_.initiator},
                       {kTouchI2cBusId, &touch_i2c_.initiator}}},
      debug_led_(PIN(DEBUG_LED)),
      watchdog_metrics_("watchdog", /*global=*/true),
      watchdog_({Watchdog::Counts(59), std::nullopt}),
      watchdog_controller_(
          {watchdog_, kWatchdogBootMode, &watchdog_metrics_, &ReportWatchdogMaxPeriod}),
      // Board devices.
      pmic_(pmic_i2c_.initiator),
      display_reset_(pmic_, kDisplayResetPmicGpio),
      battery_current_(pmic_),
      framebuffer_info_{vek::device::palvine::board_unit::ScreenSize(),
                        vek::device::palvine::board_unit::ScreenSize(), kFramebufferRgb24},
      dsi_host_({&framebuffer_info_, &disp_te_, /*mipi_ulps_supported=*/true}),
      touch_(touch_i2c_.initiator, touch_int_),
      rsb_(touch_i2c_.initiator, crown_motion_int_),
      rsb_touch_i2c_(touch_i2c_.initiator),
      crown_offload_test_("CrownOffload", crown_motion_int_, iom0_scl_monitor_, iom0_sda_monitor_),
      touch_offload_test_("TouchOffload", touch_int_, iom0_scl_monitor_, iom0_sda_monitor_) {}

#undef I2C_SCL
#undef IOM_BUFFERS
#undef PIN

void Board::Init() {
  // Every failed check from here on ends in the drop box.
  pw::assert::SetFailureHandler(&vek::crash::HandleAssertFailure);
  vek::crash::SetTaskExitAddress(
      static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&vek_freertos_TaskExitError)));
  vek::hardware::fault::DropBox::Instance().Init();

  // A power cycle of the sensors.
  bt_offload_ind_.Enable().IgnoreError();
  pmic_i2c_.initiator.Enable().IgnoreError();
  sensor_power_en_.Enable().IgnoreError();
  sensor_power_en_.SetStateInactive().IgnoreError();
  BusyLoopDelayFor(100ms);
  sensor_power_en_.SetStateActive().IgnoreError();
  BusyLoopDelayFor(11ms);

  // The PMIC's supplies; the bus rests until the clocks run.
  InitPmicSupplies();
  pmic_i2c_.initiator.Disable();

  // The external 32 kHz clock and the high-frequency oscillator's adjustment.
  bool enable_32k = true;
  am_hal_mcuctrl_control(AM_HAL_MCUCTRL_CONTROL_EXTCLK32K_ENABLE, &enable_32k);
  uint32_t adjustment = kHfrcAdjustment;
  am_hal_clkgen_control(AM_HAL_CLKGEN_CONTROL_HFADJ_ENABLE, &adjustment);

  SteadyClockInternal::Enable(ClockSource::kXtal32kHz);
  SteadyTimerCallbackStimer::Enable(ClockSource::kXtal32kHz);
  HighResolutionClockInternal::Instance().Enable();
  vek::hardware::trace::SetTimeSource(&HighResolutionTicks);
  pmic_i2c_.initiator.Enable().IgnoreError();
  am_hal_pwrctrl_mcu_mode_select(AM_HAL_PWRCTRL_MCU_MODE_LOW_POWER);

  // The debug LED only where the revision has one ("nff1").
  vek::freertos_port::SetBoardDevices(
      {&watchdog_controller_, vek::device::palvine::bsp::HasDebugLed() ? &debug_led_ : nullptr,
       nullptr});
  watchdog_controller_.Enable();
}

void Board::PostSchedulerInit() {
  // The console: shell answers and start-up events go out from here on.
  uart0_.Enable().IgnoreError();
  vek::hardware::tty::SendEventToAp(tty_, kBootEvent);
  uart1_.Enable().IgnoreError();
  korrima_transport_.Enable();
  adsp_.Enable();
  DigitalInterruptController::EnableInterrupts();

  odpm_i2c_.initiator.Enable().IgnoreError();
  sensor_i2c_.initiator.Enable().IgnoreError();
  afe_spi_.initiator.Enable().IgnoreError();
  afe_spi_.chip_select.Enable().IgnoreError();
  afe_int1_.Enable().IgnoreError();
  imu_spi_.initiator.Enable().IgnoreError();
  imu_spi_.chip_select.Enable().IgnoreError();

  for (size_t i = 0; i < 2; ++i) {
    odpm_pwrdn_[i].Enable().IgnoreError();
    odpm_pwrdn_[i].SetStateActive().IgnoreError();
    odpm_slow_alert_[i].Enable().IgnoreError();
    odpm_slow_alert_[i].SetStateInactive().IgnoreError();
  }

  if (pmic_clk_req_.Enable().ok()) pmic_clk_req_.SetStateInactive().IgnoreError();

  microphone_.Init();
  i2s_sender_.Init();
  haptics_.Enable().IgnoreError();
  vek::hardware::ambiq::apollo5::Adc::Instance().Enable().IgnoreError();
  if (vek::device::palvine::bsp::HasDebugLed()) {
    debug_led_.Enable().IgnoreError();
    debug_led_.SetStateActive().IgnoreError();
  }

  BringUpBoardDevices();

  am_util_id_t id{};
  am_util_id_device(&id);
  PW_LOG_INFO("Chip Rev: Major %c, Minor %c, Trim %u", id.ui8ChipRevMaj, id.ui8ChipRevMin,
              static_cast<unsigned>(id.ui32TrimVersion));

  vek::hardware::tty::SendEventToAp(tty_, kPostSchedulerInitEvent);
}

pw::Status DmicDeviceClock::DoEnable() {
  PW_TRY(enable_.Enable());
  return enable_.SetStateActive();
}

// The line stays driven (low) so the microphone's enable never floats.
pw::Status DmicDeviceClock::DoDisable() { return enable_.SetStateInactive(); }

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
    // UART 0's normal driver gives the module up to the crash-time one.
    uart0_.Disable().IgnoreError();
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

// --- Board devices ------------------------------------------------------------

void Board::InitPmicSupplies() {
  using Pmx7300 = vek::hardware::pmic::Pmx7300;
  // LDO26 at 3304 mV in mode 4, sleep clock 3; LDO21 leaves its PBS mode.
  const pw::Status ldo26 = [this] {
    PW_TRY(pmic_.SetLdo26MilliVolts<3304>());
    PW_TRY(pmic_.SetLdo26Mode(Pmx7300::LdoRegulatorMode::kLowPower));
    return pmic_.EnableLdo26();
  }();
  const pw::Status clock = pmic_.EnableSleepClk3();
  BusyLoopDelayFor(1ms);
  const pw::Status ldo21 = pmic_.DisableLdo21PbsMode();
  if (ldo26.ok() && clock.ok() && ldo21.ok()) {
    PW_LOG_INFO("PMIC: LDO26 3304 mV mode 4 on, sleep clock 3 on");
  } else {
    PW_LOG_ERROR("PMIC set-up failed: LDO26 %s, sleep clock %s, LDO21 %s", ldo26.str(), clock.str(),
                 ldo21.str());
  }
}

void Board::BringUpBoardDevices() {
  // The panel: host initialised, panel off until the display service asks.
  vek::hardware::display::DsiDisplay& panel = vek::device::palvine::board_unit::Display();
  const pw::Status display = panel.Enable();
  PW_LOG_INFO("Display: %s, mode %s", display.str(),
              vek::hardware::display::DisplayModeToString(panel.GetDisplayMode()));
  // Touch and side button on their shared bus.
  const pw::Status bus = rsb_touch_i2c_.Enable();
  const pw::Status touch = bus.ok() ? touch_.Enable() : bus;
  const pw::Status touch_fw = touch.ok() ? touch_.CheckFwInfo() : touch;
  const pw::Status rsb = bus.ok() ? rsb_.Enable() : bus;
  PW_LOG_INFO("Touch: %s (firmware %s), RSB: %s", touch.str(), touch_fw.str(), rsb.str());
}

rpc::AsynchronousHandler& RpcHandler() { return Board::Instance().rpc_handler(); }

void StartSablenTasks() { PW_CHECK_OK(RpcHandler().Start("rpc", kShellPriority)); }

}  // namespace xrb

#if !defined(VEK_MCU)
namespace {

// The MCU's crash line in the simulated watch: it rises with the first
// crash-time wake-up of the application processor, and the rising edge
// crosses to the application processor's GPIO chip (the link driver's,
// "/dev/gpiochipwake0") as one datagram on the line's wire; nothing listens
// where no driver serves it.
void RaiseSimulatedCrashLine() {
  static bool raised = false;
  if (raised) return;
  raised = true;
  const std::string path = vek::pathroot::Resolve("/run/mcu_crash_line.sock");
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof(address.sun_path)) return;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  const int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return;
  const char level = 1;
  (void)sendto(fd, &level, 1, MSG_DONTWAIT | MSG_NOSIGNAL,
               reinterpret_cast<const sockaddr*>(&address), sizeof(address));
  close(fd);
}

}  // namespace
#endif

// The crash path's view of the board.
namespace vek::crash::platform {

xrb::CrashTimeTty& GetCrashTimeTty() { return xrb::Board::Instance().GetCrashTimeTty(); }
void CrashTimeWakeUpAp() {
  xrb::Board::Instance().CrashTimeWakeUpAp();
#if !defined(VEK_MCU)
  RaiseSimulatedCrashLine();
#endif
}
hardware::RandomGenerator* GetRandomGenerator() {
  return &xrb::Board::Instance().random_generator();
}
// The PSRAM device that start-up brought up; its controller sleeps with the
// MCU (power manager), so a crash may find it asleep.
bool IsPsramEnabled() { return vek_hardware_ambiq_apollo5_PsramDevice_IsEnabled(); }
bool IsPsramAsleepAt(uint32_t address) {
  return vek_hardware_ambiq_apollo5_PsramDevice_IsAsleepAt(address);
}
void PsramExitSleep() { vek_hardware_ambiq_apollo5_PsramDevice_ExitSleep(); }

}  // namespace vek::crash::platform
