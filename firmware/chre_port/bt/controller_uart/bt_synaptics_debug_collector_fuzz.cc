// The Bluetooth controller's debug channel on arbitrary bit streams and
// clock pauses: reports of any shape are taken apart, logged and reported
// without reading or writing outside the collector, and every report ends
// (by its length or by the time-out).
// Inputs: bt_debug_collector_fuzz_input.h. Seeds: vek_apollo5_bt_debug_collector_fuzz_seeds
// (bt_debug_collector_corpus).

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "am_sim/gpio.h"
#include "am_sim/sim.h"
#include "bt_debug_collector_fuzz_input.h"
#include "chre/bt_offload/platform_bt_offload_manager.h"
#include "hardware/ambiq/apollo5/bt_synaptics_debug_collector.h"
#include "hardware/ambiq/apollo5/gpio.h"
#include "hardware/ambiq/apollo5/pad_config.h"
#include "hardware/ambiq/apollo5/steady_clock_internal.h"
#include "hostsim/clock.h"
#include "hostsim/interrupts.h"
#include "pw_log/host_sink.h"

extern "C" void am_gpio_interrupt(void);

namespace {

// The test's pads and their configurations.
constexpr uint32_t kBtDebugClkPad = 22;
constexpr uint32_t kBtDebugDataPad = 23;
constexpr am_hal_gpio_pincfg_t kBtDebugClkConfig = vek::hardware::ambiq::apollo5::pad::Input(true);
constexpr am_hal_gpio_pincfg_t kBtDebugDataConfig = vek::hardware::ambiq::apollo5::pad::Input(true);

using namespace vek::hardware::ambiq::apollo5;

constexpr uint32_t kClockPin = kBtDebugClkPad;
constexpr uint32_t kDataPin = kBtDebugDataPad;

struct Rig {
  Rig() {
    pw::log_host::SetSink([](const pw::log_host::Entry&) {});
    am_sim::PowerOnReset();
    SteadyClockInternal::Enable(ClockSource::kXtal32kHz);
    SteadyTimerCallbackStimer::Enable(ClockSource::kXtal32kHz);
    for (uint32_t g = 0; g < AM_HAL_GPIO_IRQ_COUNT; ++g) {
      hostsim::SetIrqHandler(static_cast<int>(AM_HAL_GPIO_IRQ_BASE + g), &am_gpio_interrupt);
    }
    DigitalInterruptController::EnableInterrupts();
    chre::btInit();
    am_sim::GpioDrive(kClockPin, false);
    if (!collector.Enable().ok()) std::abort();
  }

  DigitalInInterrupt clock{kClockPin, kBtDebugClkConfig};
  BtSynapticsDebugCollector collector{clock, kDataPin, kBtDebugDataConfig};
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Rig rig;
  auto& clock = hostsim::VirtualClock::Get();
  for (size_t i = 0; i < size; ++i) {
    if (data[i] >= fuzz::kPauseFirst) {
      clock.AdvanceBy((data[i] - fuzz::kPauseFirst + 1u) * fuzz::kPauseUnitTicks);
    } else {
      am_sim::GpioDrive(kDataPin, (data[i] & 1) != 0);
      am_sim::GpioPulse(kClockPin, true);
    }
    // Reports leave interrupt context through the enqueuer; its worker keeps up.
    chre::GetBtOffloadManager()->mWorkEnqueuer.runPendingWork();
  }
  // Once the clock rests, every report has ended.
  clock.AdvanceBy(BtSynapticsDebugCollector::kTimeout.count() + 1);
  chre::GetBtOffloadManager()->mWorkEnqueuer.runPendingWork();
  if (rig.collector.state() != BtSynapticsDebugCollector::State::kIdle) std::abort();
  return 0;
}
