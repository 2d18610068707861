#pragma once

// The one object that owns the board's drivers: pins, the I2C and SPI
// buses, the UARTs (the console, the crash-time UART, the Bluetooth
// controller's), the debug shell, the link transport to the application
// processor and its power monitor, the microphone and the I2S sender to the
// DSP, the CPU frequency manager and the watchdog.
// `Init` runs from `main` before the scheduler; `PostSchedulerInit` from the
// init task.

#include <array>
#include <cstddef>
#include <cstdint>

#include "hardware/ambiq/apollo5/cpu_dvfs.h"
#include "hardware/ambiq/apollo5/gpio.h"
#include "hardware/ambiq/apollo5/iom.h"
#include "hardware/ambiq/apollo5/korrima_spi_transport.h"
#include "hardware/ambiq/apollo5/random_generator.h"
#include "hardware/ambiq/apollo5/uart_blocking.h"
#include "hardware/ambiq/apollo5/uart_bt_synaptics.h"
#include "hardware/ambiq/apollo5/uart_non_blocking.h"
#include "hardware/ambiq/apollo5/watchdog.h"
#include "hardware/cpu/core_wake_lock.h"
#include "hardware/watchdog/watchdog_controller.h"
#include "krm/platform/vek.h"
#include "pw_metric/metric.h"
#include "pw_span/span.h"
#include "pw_spi/device.h"
#include "pw_sync/borrow.h"
#include "pw_sync/mutex.h"
#include "vek/hardware/adsp/adsp.h"
#include "vek/hardware/adsp/adsp_device_ios_spi.h"
#include "vek/hardware/ap/gpio_ap_power_monitor.h"
#include "vek/hardware/audio/microphone.h"
#include "vek/hardware/tty/uart_tty_out.h"
#include "xrb/crash_time_tty.h"
#include "xrb/rpc/rpc.h"
#include "xrb/tty.h"
// Board devices: PMIC, display host, touch controller, side button.
#include "vek/device/palvine/i2c/rsb_touch_i2c_controller.h"
#include "vek/device/palvine/rsb/rsb.h"
#include "vek/device/palvine/touch/rm6d031_touch.h"
#include "vek/hardware/display/dsi_host.h"
#include "vek/hardware/mfg/offload_test_helper.h"
#include "vek/hardware/pmic/pmx7300.h"

namespace xrb {

// The digital microphone's enable output as the microphone's device clock:
// the microphone is powered while its driver is enabled.
class DmicDeviceClock final : public vek::hardware::DeviceClock {
 public:
  explicit DmicDeviceClock(pw::digital_io::DigitalOut& enable) : enable_(enable) {}

 private:
  pw::Status DoEnable() override;
  pw::Status DoDisable() override;

  pw::digital_io::DigitalOut& enable_;
};

class Board {
 public:
  // A sensor-framework interrupt number and its line.
  struct VudSensorInterruptPin {
    uint8_t id;
    pw::digital_io::DigitalInterrupt* line;
  };

  // A sensor-framework bus id and its bus.
  struct SpiDeviceEntry {
    uint8_t bus_id;
    pw::spi::Device* device;
  };
  struct I2cInitiatorEntry {
    uint8_t bus_id;
    vek::hardware::ambiq::apollo5::I2cInitiator* initiator;
  };

  static Board& Instance();

  void Init();
  void PostSchedulerInit();

  // The Bluetooth controller's lines, in order, stopping at the first failure.
  pw::Status EnableBtInterface();
  void DisableBtInterface();
  // UART 0 switched to its crash-time driver: the first call enables it (a
  // failure is fatal), later calls return the same TTY.
  CrashTimeTty& GetCrashTimeTty();
  // Drives the MCU-to-SoC wake line (pin 104) high for 10 ms; usable with
  // interrupts off.
  void CrashTimeWakeUpAp();

  // 0: the magnetometer, otherwise the second magnetometer.
  vek::hardware::ambiq::apollo5::DigitalInInterrupt& GetMagDrdyPin(size_t i);
  // ODPM channels 0 and 1; another index is fatal.
  vek::hardware::ambiq::apollo5::DigitalOut& GetOdpmPwrdnPin(size_t i);
  vek::hardware::ambiq::apollo5::DigitalOut& GetOdpmSlowAlertPin(size_t i);

  pw::span<const VudSensorInterruptPin> vud_sensor_interrupt_pins() const {
    return vud_sensor_interrupt_pins_;
  }

  // The link to the application processor: its transport and handshake
  // signals (responder out, initiator in).
  krm_Transport& korrima_transport() { return korrima_transport_.transport(); }
  krm_SignalOut& korrima_signal_out() { return korrima_signal_out_.signal(); }
  krm_SignalIn& korrima_signal_in() { return korrima_signal_in_.signal(); }
  krm::platform::vek::SignalOut& korrima_responder_signal() { return korrima_signal_out_; }
  krm::platform::vek::SignalIn& korrima_initiator_signal() { return korrima_signal_in_; }

  // UART 0, the debug console, as the shell's input reads it.
  vek::hardware::ambiq::apollo5::UartBlocking& debug_uart() { return uart0_; }
  vek::hardware::ambiq::apollo5::UartBlocking& uart1() { return uart1_; }
  // The Bluetooth controller's UART (UART 2, "uart02") with its debug
  // channel, which it enables and disables along with the UART.
  vek::hardware::ambiq::apollo5::UartBtSynaptics& bt_uart() { return bt_uart_; }
  // The controller's regulator-enable and device-wake outputs, its host-wake
  // interrupt, and the offload's wake locks (0 receive, 1 transmit, 2
  // controller), for the Bluetooth offload.
  pw::digital_io::DigitalInOut& bt_reg_on() { return bt_reg_on_; }
  pw::digital_io::DigitalInOut& bt_dev_wake() { return bt_dev_wake_; }
  pw::digital_io::DigitalInInterrupt& bt_host_wake_interrupt() { return bt_host_wake_int_; }
  // The motion-gating line to the Bluetooth controller (GPIO 129, low at
  // start): low while motion gating is on.
  pw::digital_io::DigitalOut& motion_gating_line() { return bt_offload_ind_; }
  // The controller's DEV_WAKE and HOST_WAKE lines and the motion-gating
  // line read back as inputs, for the manufacturing wiring tests.
  pw::digital_io::DigitalIn& bt_dev_wake_input() { return bt_dev_wake_in_; }
  pw::digital_io::DigitalIn& bt_host_wake_input() { return bt_host_wake_in_; }
  pw::digital_io::DigitalIn& motion_gating_input() { return bt_offload_ind_in_; }
  vek::hardware::cpu::CoreWakeLock& bt_offload_wake_lock(int which) {
    return which == 0 ? bt_offload_rx_wake_lock_
                      : (which == 1 ? bt_offload_tx_wake_lock_ : bt_offload_pending_pkt_wake_lock_);
  }

  // {1, AFE}, {4, IMU}.
  pw::span<const SpiDeviceEntry> GetSpiDevices() const { return spi_devices_; }
  // {2, PMIC}, {5, ODPM}, {12, sensors}, {17, touch}.
  pw::span<const I2cInitiatorEntry> GetI2cInitiators() const { return i2c_initiators_; }
  // The console on UART 0 (shell answers, streams, events) and the shell.
  Tty& tty() { return tty_; }
  rpc::AsynchronousHandler& rpc_handler() { return rpc_handler_; }
  // The microphone on PDM 0 with its enable line, and the I2S sender to the
  // DSP; `PostSchedulerInit` initialises both.
  vek::hardware::ambiq::apollo5::Microphone& microphone() { return microphone_; }
  vek::hardware::ambiq::apollo5::I2sSender& i2s_sender() { return i2s_sender_; }
  // The link to the DSP.
  vek::hardware::adsp::Adsp& adsp() { return adsp_; }
  // Whether the application processor is awake, from its suspend-state line.
  vek::hardware::ap::ApPowerMonitor& ap_power_monitor() { return ap_power_monitor_; }

  vek::hardware::ambiq::apollo5::CpuDvfsManager& cpu_dvfs_manager() { return cpu_dvfs_manager_; }
  // The firmware's random generator, seeded from the crypto block when the
  // board is built.
  vek::hardware::ambiq::apollo5::RandomGenerator& random_generator() { return random_generator_; }
  vek::hardware::WatchdogController& watchdog_controller() { return watchdog_controller_; }

  // --- Board devices --------------------------------------------------------
  // The PMIC on its bus, the panel's reset line on PMIC GPIO 6 and the PMIC's
  // battery current.
  vek::hardware::pmic::Pmx7300& pmic() { return pmic_; }
  pw::digital_io::DigitalOut& display_reset() { return display_reset_; }
  vek::hardware::pmic::Pmx7300CurrentProvider& battery_current() { return battery_current_; }
  // The PMIC's interrupt input, and the one-shot line over it.
  vek::hardware::ambiq::apollo5::DigitalInInterrupt& pmic_irq() { return pmic_irq_; }
  vek::hardware::common::OneShotInterrupt& pmic_irq_line() { return pmic_irq_line_; }
  // Whether the haptic actuator is driven now (its enable line).
  bool haptics_active() {
    const auto state = haptics_.GetState();
    return state.ok() && *state == pw::digital_io::State::kActive;
  }
  // The DSI host on the display framebuffer (the board's screen, 3 bytes per
  // picture element) and the panel's tearing-effect line.
  vek::hardware::ambiq::apollo5::DsiHost& dsi_host() { return dsi_host_; }
  const vek::mf_services::display::StaticFramebufferInfo& framebuffer_info() const {
    return framebuffer_info_;
  }
  // The touch controller and the side button on the touch bus, and the bus's
  // switch for the MCU/AP arbitration.
  vek::device::palvine::touch::RM6D031Touch& touch() { return touch_; }
  vek::device::palvine::rsb::Rsb& rsb() { return rsb_; }
  vek::device::palvine::i2c::RsbTouchI2cController& rsb_touch_i2c() { return rsb_touch_i2c_; }
  // The offload line tests ("CrownOffload", "TouchOffload"); never both at
  // once.
  vek::hardware::mfg::OffloadTestHelper& crown_offload_test() { return crown_offload_test_; }
  vek::hardware::mfg::OffloadTestHelper& touch_offload_test() { return touch_offload_test_; }
  // The touch controller's reset output.
  pw::digital_io::DigitalOut& touch_reset() { return touch_reset_; }

 private:
  using DigitalIn = vek::hardware::ambiq::apollo5::DigitalIn;
  using DigitalInInterrupt = vek::hardware::ambiq::apollo5::DigitalInInterrupt;
  using DigitalOut = vek::hardware::ambiq::apollo5::DigitalOut;
  using DigitalOutStateRead = vek::hardware::ambiq::apollo5::DigitalOutStateRead;

  using I2cInitiator = vek::hardware::ambiq::apollo5::I2cInitiator;
  using IomController = vek::hardware::ambiq::apollo5::IomController;
  using SpiChipSelector = vek::hardware::ambiq::apollo5::SpiChipSelector;
  using SpiInitiator = vek::hardware::ambiq::apollo5::SpiInitiator;

  // An I2C bus: its controller, the SCL pad as recovery output and debug
  // input, and the initiator.
  struct I2cBus {
    I2cBus(uint32_t module, uint32_t clock_hz, pw::span<uint32_t> queue, pw::ByteSpan rx,
           pw::ByteSpan tx, uint32_t scl_pin, am_hal_gpio_pincfg_t recovery_config,
           am_hal_gpio_pincfg_t debug_config);
    IomController controller;
    DigitalOut scl_recovery;
    DigitalIn scl_debug;
    I2cInitiator initiator;
  };
  // A SPI bus with one device: the initiator under its own mutex.
  struct SpiBus {
    SpiBus(uint32_t module, uint32_t clock_hz, pw::span<uint32_t> queue, pw::ByteSpan rx,
           pw::ByteSpan tx, uint32_t cs_pin, am_hal_gpio_pincfg_t cs_config);
    IomController controller;
    SpiInitiator initiator;
    pw::sync::VirtualMutex mutex;
    pw::sync::Borrowable<pw::spi::Initiator> borrowable;
    SpiChipSelector chip_select;
    pw::spi::Device device;
  };

  Board();

  // The touch controller's and the power monitors' I2C buses.
  I2cBus touch_i2c_;
  I2cBus odpm_i2c_;
  // Touch and crown lines, and the touch bus's line monitors.
  DigitalInInterrupt touch_int_;
  DigitalInInterrupt crown_motion_int_;
  DigitalInInterrupt iom0_scl_monitor_;
  DigitalInInterrupt iom0_sda_monitor_;
  DigitalOut touch_reset_;
  // The PMIC's and the sensors' I2C buses.
  I2cBus pmic_i2c_;
  I2cBus sensor_i2c_;
  DigitalInInterrupt mag_drdy_;
  // UART 0 (the debug console) and UART 1.
  vek::hardware::ambiq::apollo5::UartBlocking uart0_;
  vek::hardware::ambiq::apollo5::UartBlocking uart1_;
  // The crash-time UART and TTY over UART 0.
  CrashTimeUart crash_time_uart_;
  CrashTimeTty crash_time_tty_;
  bool crash_time_tty_enabled_ = false;
  // The console TTY on UART 0 (minimum level 10) and the shell on it.
  vek::hardware::ambiq::apollo5::TtyOut uart0_tty_out_;
  std::array<Tty::Output, 1> tty_outputs_;
  Tty tty_;
  os::TaskWithContext<4096, rpc::AsynchronousHandler> rpc_handler_;
  // Bluetooth.
  DigitalInInterrupt bt_debug_clock_;
  vek::hardware::ambiq::apollo5::UartNonBlocking uart02_;
  vek::hardware::ambiq::apollo5::UartBtSynaptics bt_uart_;
  vek::hardware::cpu::CoreWakeLock bt_offload_pending_pkt_wake_lock_;
  vek::hardware::cpu::CoreWakeLock bt_offload_tx_wake_lock_;
  vek::hardware::cpu::CoreWakeLock bt_offload_rx_wake_lock_;
  DigitalInInterrupt disp_te_;
  DigitalOutStateRead bt_reg_on_;
  DigitalOutStateRead bt_dev_wake_;
  DigitalIn bt_dev_wake_in_;
  DigitalIn bt_host_wake_in_;
  DigitalInInterrupt bt_host_wake_int_;
  DigitalIn bt_rts2_in_;
  DigitalOut bt_offload_ind_;
  DigitalIn bt_offload_ind_in_;
  // Power switches and the power monitors' lines.
  DigitalOut sensor_power_en_;
  std::array<DigitalOut, 2> odpm_pwrdn_;
  std::array<DigitalOut, 2> odpm_slow_alert_;
  // The optical front end's SPI bus and its interrupt.
  SpiBus afe_spi_;
  DigitalInInterrupt afe_int_;
  // The IMU's SPI bus and its interrupts.
  SpiBus imu_spi_;
  DigitalInInterrupt imu_int1_;
  DigitalInInterrupt imu_int2_;
  DigitalInInterrupt als_int_;
  // The I2S sender, the PMIC's clock request, and the microphone with its
  // enable line.
  vek::hardware::ambiq::apollo5::I2sSender i2s_sender_;
  DigitalOut pmic_clk_req_;
  DigitalOut dmic_en_;
  DmicDeviceClock dmic_clock_;
  vek::hardware::ambiq::apollo5::Microphone microphone_;
  // The PMIC's interrupt input (PMIC_IRQ_N, active low) and the one-shot
  // line over it that the PMIC service arms.
  DigitalInInterrupt pmic_irq_;
  vek::hardware::ambiq::apollo5::GpioOneShotInterrupt pmic_irq_line_;
  // The DSP link: its handshake lines, the IOS 0 device and the link, which
  // `PostSchedulerInit` enables.
  DigitalOut adsp_mcu_ready_;
  DigitalInInterrupt adsp_ready_;
  vek::hardware::adsp::AdspDeviceIosSpi adsp_device_;
  vek::hardware::adsp::Adsp adsp_;
  DigitalOut crown_reset_;
  DigitalInInterrupt afe_int1_;
  DigitalInInterrupt mag2_drdy_;
  // The link to the application processor.
  vek::hardware::ambiq::apollo5::KorrimaSpiTransportFullDuplex korrima_transport_;
  DigitalOut mcu_to_soc_wake_;
  DigitalInInterrupt soc_to_mcu_int_;
  krm::platform::vek::SignalOut korrima_signal_out_;
  krm::platform::vek::SignalIn korrima_signal_in_;
  DigitalInInterrupt ap_suspend_state_;
  vek::hardware::ap::GpioApPowerMonitor ap_power_monitor_;
  DigitalIn haptics_;
  std::array<VudSensorInterruptPin, 6> vud_sensor_interrupt_pins_;
  vek::hardware::ambiq::apollo5::RandomGenerator random_generator_;
  std::array<SpiDeviceEntry, 2> spi_devices_;
  std::array<I2cInitiatorEntry, 4> i2c_initiators_;
  DigitalOut debug_led_;
  vek::hardware::ambiq::apollo5::CpuDvfsManager cpu_dvfs_manager_;
  // The watchdog's metrics.
  pw::metric::Group watchdog_metrics_;
  // The watchdog: runtime time-out of 59 counts, no boot time-out, three
  // seconds of boot mode.
  vek::hardware::ambiq::apollo5::Watchdog watchdog_;
  vek::hardware::WatchdogController watchdog_controller_;

  // --- Board devices --------------------------------------------------------
  void InitPmicSupplies();
  void BringUpBoardDevices();
  vek::hardware::pmic::Pmx7300 pmic_;
  vek::hardware::pmic::Pmx7300PmicGpioOut display_reset_;
  vek::hardware::pmic::Pmx7300CurrentProvider battery_current_;
  vek::mf_services::display::StaticFramebufferInfo framebuffer_info_;
  vek::hardware::ambiq::apollo5::DsiHost dsi_host_;
  vek::device::palvine::touch::RM6D031Touch touch_;
  vek::device::palvine::rsb::Rsb rsb_;
  vek::device::palvine::i2c::RsbTouchI2cController rsb_touch_i2c_;
  vek::hardware::mfg::OffloadTestHelper crown_offload_test_;
  vek::hardware::mfg::OffloadTestHelper touch_offload_test_;
};

}  // namespace xrb
