// The DSP link on the simulated bus: one packet MCU -> DSP (queued by Send,
// clocked out by the simulated DSP) and one DSP -> MCU (clocked in,
// verified, queued and handed to the channel's listener), as packets per
// second and as a ratio to a memcpy of the same 264 bytes measured in the
// same run. The link thread is not started: the benchmark delivers on its
// own thread.

#include <benchmark/benchmark.h>

#include "vek_bench/time_reporter.h"

#include <cstdio>
#include <cstring>
#include <map>
#include <string>

#include "am_bsp_pads.h"
#include "am_bsp_pins.h"
#include "am_sim/sim.h"
#include "dsp_simulator.h"
#include "freertos_test_port.h"
#include "hardware/ambiq/apollo5/gpio.h"
#include "hardware/ambiq/apollo5/steady_clock_internal.h"
#include "hostsim/interrupts.h"
#include "pw_log/host_sink.h"
#include "vek/hardware/adsp/adsp.h"
#include "vek/hardware/adsp/adsp_device_ios_spi.h"
#include "vek_bench/drives.h"

// Times one packet in each direction over a simulated link, next to a plain memcpy, and prints
// packets per second and the ratio between them. Both packet benchmarks share one Link, built on
// first use, and each pass queues a packet and then makes the simulated DSP run one transfer.
// Towards the MCU a further call hands the packet to the listener. The main function works from
// the collected times, so a ratio appears only when the memcpy ran too.
VEK_BENCH_DRIVES(
    "one packet each way over the DSP link on the simulated bus (queued by Send and clocked out; "
    "clocked in, verified and handed to the listener), delivered on the benchmark's own thread: a "
    "shortcut past the link thread, which the device's path runs",
    "a memcpy of the same 264 bytes");

extern "C" void am_gpio_interrupt(void);

namespace {

using namespace vek::hardware;

struct Counter : adsp::AdspTransport::Listener {
  void OnMessage(int, const uint8_t*, uint32_t length) override { bytes += length; }
  uint64_t bytes = 0;
};

// The link and the simulated DSP, built once.
struct Link {
  // The members below are built in declaration order before this body runs, so device gets
  // finished pins, and adsp and counter exist by the time they are registered and enabled here.
  Link() {
    pw::log_host::SetSink([](const pw::log_host::Entry&) {});
    vek::freertos::test::ResetPort();
    am_sim::PowerOnReset();
    ambiq::apollo5::SteadyClockInternal::ResetForTest();
    ambiq::apollo5::SteadyClockInternal::Enable(ambiq::apollo5::ClockSource::kXtal32kHz);
    // Every GPIO interrupt line gets the same handler, so an edge on either ready pin reaches it
    // whichever line the pin belongs to.
    for (uint32_t g = 0; g < AM_HAL_GPIO_IRQ_COUNT; ++g) {
      hostsim::SetIrqHandler(static_cast<int>(AM_HAL_GPIO_IRQ_BASE + g), &am_gpio_interrupt);
    }
    ambiq::apollo5::DigitalInterruptController::EnableInterrupts();
    adsp.Register(3, counter);
    device.Enable(&adsp);
  }
  ambiq::apollo5::DigitalOut mcu_ready{AM_BSP_GPIO_MCU_ADSP_READY, g_AM_BSP_GPIO_MCU_ADSP_READY};
  ambiq::apollo5::DigitalInInterrupt adsp_ready{AM_BSP_GPIO_ADSP_MCU_READY,
                                                g_AM_BSP_GPIO_ADSP_MCU_READY};
  vek::sim::dsp::DspSimulator dsp{AM_BSP_GPIO_ADSP_MCU_READY, AM_BSP_GPIO_MCU_ADSP_READY};
  adsp::AdspDeviceIosSpi device{
      mcu_ready, adsp_ready, vek::device::palvine::bsp::IosPads(adsp::AdspDeviceIosSpi::kIosModule),
      AM_BSP_GPIO_ADSP_SPI_MISO};
  pw::thread::freertos::Options options;
  adsp::Adsp adsp{&device, options};
  Counter counter;
};

// Built on the first call and never destroyed, so setup falls outside the timed loops and a run of
// the memcpy alone builds no link.
Link& TheLink() {
  static Link* link = new Link;
  return *link;
}

uint8_t g_payload[adsp::kMaxPacketSizeBytes];
uint8_t g_copy[adsp::kPacketBytes];

void BM_Memcpy264(benchmark::State& state) {
  // The packet benchmarks send this same buffer. The cast keeps the low byte, so index 37 gives
  // 259 and stores 3.
  for (size_t i = 0; i < sizeof(g_payload); ++i) g_payload[i] = static_cast<uint8_t>(i * 7);
  const adsp::packet p(1, g_payload, sizeof(g_payload));
  const uint8_t* source = p.bytes();
  for (auto _ : state) {
    benchmark::DoNotOptimize(source);
    std::memcpy(g_copy, source, sizeof(g_copy));
    benchmark::DoNotOptimize(g_copy);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_Memcpy264);

void BM_McuToDsp(benchmark::State& state) {
  Link& link = TheLink();
  for (auto _ : state) {
    link.adsp.Send(1, g_payload, sizeof(g_payload));
    link.dsp.TransferOnce();
  }
  state.SetItemsProcessed(state.iterations());
  // Dropped after the loop, so the clearing is not part of the time per packet.
  link.dsp.ClearReceived();
}
BENCHMARK(BM_McuToDsp);

void BM_DspToMcu(benchmark::State& state) {
  Link& link = TheLink();
  for (auto _ : state) {
    // Channel 3 is the one the counter is registered on.
    link.dsp.Queue(3, g_payload, sizeof(g_payload));
    link.dsp.TransferOnce();
    link.adsp.DeliverReceived();
  }
  state.SetItemsProcessed(state.iterations());
  benchmark::DoNotOptimize(link.counter.bytes);
}
BENCHMARK(BM_DspToMcu);

}  // namespace

int main(int argc, char** argv) {
  std::map<std::string, double> ns;
  if (!vek::bench::RunTimed(&argc, argv, &ns)) return 1;
  const auto ref = ns.find("BM_Memcpy264");
  // Without a usable reference there is nothing to divide by, and the program still ends with
  // success.
  if (ref == ns.end() || ref->second <= 0) return 0;
  for (const char* name : {"BM_McuToDsp", "BM_DspToMcu"}) {
    const auto run = ns.find(name);
    if (run == ns.end() || run->second <= 0) continue;
    // Times are in nanoseconds: 500 ns per packet prints as 2000000 packets/s, and against a 10 ns
    // memcpy as 50.0 x.
    std::printf("%s: %.0f packets/s, %.1f ns per packet, %.1f x memcpy of 264 bytes (%.1f ns)\n",
                name, 1e9 / run->second, run->second, run->second / ref->second, ref->second);
  }
  return 0;
}
