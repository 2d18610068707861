#pragma once

// A DSP link on the simulated IOS 0 and pads with the simulated DSP at the
// other end, for tests: the board's pins, the device, the transport, its
// link thread on a running scheduler, and the steady clock on the virtual
// clock. Pump() lets the DSP transfer until both sides are quiet and the
// link thread has delivered everything.

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <future>
#include <thread>

#include "am_sim/sim.h"
#include "dsp_simulator.h"
#include "freertos_host.h"
#include "freertos_test_port.h"
#include "hardware/ambiq/apollo5/gpio.h"
#include "hardware/ambiq/apollo5/pad_config.h"
#include "hardware/ambiq/apollo5/steady_clock_internal.h"
#include "hostsim/clock.h"
#include "hostsim/interrupts.h"
#include "pw_thread_freertos/context.h"
#include "vek/hardware/adsp/adsp.h"
#include "vek/hardware/adsp/adsp_device_ios_spi.h"

extern "C" void am_gpio_interrupt(void);

namespace vek::hardware::adsp::testing {

// The test's pads and their configurations.
inline constexpr uint32_t kAdspMcuReadyPad = 16;
inline constexpr uint32_t kMcuAdspReadyPad = 15;
inline constexpr am_hal_gpio_pincfg_t kAdspMcuReadyConfig =
    vek::hardware::ambiq::apollo5::pad::Input(true);
inline constexpr am_hal_gpio_pincfg_t kMcuAdspReadyConfig =
    vek::hardware::ambiq::apollo5::pad::Output(true);

class PowerOn {
 public:
  PowerOn() {
    freertos::test::ResetPort();
    am_sim::PowerOnReset();
    ambiq::apollo5::SteadyClockInternal::ResetForTest();
    ambiq::apollo5::SteadyClockInternal::Enable(ambiq::apollo5::ClockSource::kXtal32kHz);
    for (uint32_t g = 0; g < AM_HAL_GPIO_IRQ_COUNT; ++g) {
      hostsim::SetIrqHandler(static_cast<int>(AM_HAL_GPIO_IRQ_BASE + g), &am_gpio_interrupt);
    }
    ambiq::apollo5::DigitalInterruptController::EnableInterrupts();
    GetAdspMetrics().Reset();
  }
};

class AdspLink {
 public:
  AdspLink() { options_.set_name("adsp").set_priority(8).set_static_context(context_); }
  ~AdspLink() { scheduler_.Stop(); }

  // Registers channels first, then this.
  void Start() {
    adsp_.Enable();
    scheduler_.Start();
  }

  // Transfers until both sides are quiet; returns the number of transfers.
  int Pump() {
    int total = 0;
    for (int round = 0; round < 50; ++round) {
      const int n = dsp_.Pump();
      vek_freertos_host_WaitUntilIdle();
      total += n;
      if (n == 0 && !dsp_.has_outgoing() && !dsp_.mcu_ready()) break;
    }
    return total;
  }

  // Runs `call` on a thread of its own (it blocks waiting for the DSP)
  // while the DSP transfers; with `ticks_per_round` the kernel's ticks move
  // too, so that the call's time-outs can end. Returns the call's result.
  template <typename Call>
  auto Run(Call&& call, int ticks_per_round = 0) {
    auto result = std::async(std::launch::async, std::forward<Call>(call));
    while (result.wait_for(std::chrono::microseconds(50)) != std::future_status::ready) {
      Pump();
      if (ticks_per_round > 0) freertos::test::Tick(ticks_per_round);
    }
    Pump();
    return result.get();
  }

  Adsp& adsp() { return adsp_; }
  sim::dsp::DspSimulator& dsp() { return dsp_; }
  AdspDeviceIosSpi& device() { return device_; }

 private:
  PowerOn power_on_;
  ambiq::apollo5::DigitalOut mcu_ready_{kMcuAdspReadyPad, kMcuAdspReadyConfig};
  ambiq::apollo5::DigitalInInterrupt adsp_ready_{kAdspMcuReadyPad, kAdspMcuReadyConfig};
  sim::dsp::DspSimulator dsp_{kAdspMcuReadyPad, kMcuAdspReadyPad};
  AdspDeviceIosSpi device_{mcu_ready_, adsp_ready_, {}, 0};
  pw::thread::freertos::StaticContextWithStack<2048> context_;
  pw::thread::freertos::Options options_;
  Adsp adsp_{&device_, options_};
  freertos::test::SchedulerThread scheduler_;
};

// The value of a metric of the "adsp" group (fails the test when missing).
inline uint32_t AdspMetric(const char* name) {
  for (const pw::metric::Metric* m = AdspMetricGroup().metrics(); m != nullptr; m = m->next()) {
    if (std::strcmp(m->name(), name) == 0) return m->as_int();
  }
  ADD_FAILURE() << "no metric " << name;
  return 0;
}

}  // namespace vek::hardware::adsp::testing
