#pragma once

// The one object that owns the board's drivers: pins, the console and
// crash-time UART, the debug shell, the link transport to the application
// processor and its power monitor, the CPU frequency manager and the
// watchdog.
// `Init` runs from `main` before the scheduler; `PostSchedulerInit` from the
// init task.

#include <array>
#include <cstddef>
#include <cstdint>

#include "hardware/ambiq/apollo5/bt_synaptics_debug_collector.h"
#include "hardware/ambiq/apollo5/cpu_dvfs.h"
#include "hardware/ambiq/apollo5/gpio.h"
#include "hardware/ambiq/apollo5/korrima_spi_transport.h"
#include "hardware/ambiq/apollo5/random_generator.h"
#include "hardware/ambiq/apollo5/watchdog.h"
#include "hardware/cpu/core_wake_lock.h"
#include "hardware/watchdog/watchdog_controller.h"
#include "krm/platform/vek.h"
#include "pw_metric/metric.h"
#include "pw_span/span.h"
#include "vek/hardware/ap/gpio_ap_power_monitor.h"
#include "vek/hardware/tty/uart_tty_out.h"
#include "xrb/crash_time_tty.h"
#include "xrb/rpc/rpc.h"
#include "xrb/tty.h"

namespace xrb {

class Board {
 public:
  // A sensor-framework interrupt number and its line.
  struct VudSensorInterruptPin {
    uint8_t id;
    pw::digital_io::DigitalInterrupt* line;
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
  CrashTimeUart& debug_uart() { return crash_time_uart_; }
  // The console on UART 0 (shell answers, streams, events) and the shell.
  Tty& tty() { return tty_; }
  rpc::AsynchronousHandler& rpc_handler() { return rpc_handler_; }
  // Whether the application processor is awake, from its suspend-state line.
  vek::hardware::ap::ApPowerMonitor& ap_power_monitor() { return ap_power_monitor_; }

  vek::hardware::ambiq::apollo5::CpuDvfsManager& cpu_dvfs_manager() { return cpu_dvfs_manager_; }
  // The firmware's random generator, seeded from the crypto block when the
  // board is built.
  vek::hardware::ambiq::apollo5::RandomGenerator& random_generator() { return random_generator_; }
  // The Bluetooth controller's debug channel (enabled with its UART).
  vek::hardware::ambiq::apollo5::BtSynapticsDebugCollector& bt_debug_collector() {
    return bt_debug_collector_;
  }
  vek::hardware::WatchdogController& watchdog_controller() { return watchdog_controller_; }

 private:
  using DigitalIn = vek::hardware::ambiq::apollo5::DigitalIn;
  using DigitalInInterrupt = vek::hardware::ambiq::apollo5::DigitalInInterrupt;
  using DigitalOut = vek::hardware::ambiq::apollo5::DigitalOut;
  using DigitalOutStateRead = vek::hardware::ambiq::apollo5::DigitalOutStateRead;

  Board();

  // Touch and crown lines, and the touch bus's line monitors.
  DigitalInInterrupt touch_int_;
  DigitalInInterrupt crown_motion_int_;
  DigitalInInterrupt iom0_scl_monitor_;
  DigitalInInterrupt iom0_sda_monitor_;
  DigitalOut touch_reset_;
  DigitalInInterrupt mag_drdy_;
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
  vek::hardware::ambiq::apollo5::BtSynapticsDebugCollector bt_debug_collector_;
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
  // Sensor interrupts.
  DigitalInInterrupt afe_int_;
  DigitalInInterrupt imu_int1_;
  DigitalInInterrupt imu_int2_;
  DigitalInInterrupt als_int_;
  DigitalOut pmic_clk_req_;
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
  DigitalOut debug_led_;
  vek::hardware::ambiq::apollo5::CpuDvfsManager cpu_dvfs_manager_;
  // The watchdog's metrics.
  pw::metric::Group watchdog_metrics_;
  // The watchdog: runtime time-out of 59 counts, no boot time-out, three
  // seconds of boot mode.
  vek::hardware::ambiq::apollo5::Watchdog watchdog_;
  vek::hardware::WatchdogController watchdog_controller_;
};

}  // namespace xrb
