// The simulated DSP as its own process for the simulated watch: joins the
// host image's DSP wire ("<VEK_SIM_ROOT>/run/adsp_spi.sock", or VEK_ADSP_BUS)
// and plays the DSP until it is killed.
//
// Usage: dsp_simulator
// Joins the wire again when the image restarts.

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>

#include "dsp_bus.h"
#include "dsp_simulator.h"

int main() {
  using namespace std::chrono_literals;
  using vek::sim::dsp::DspSimulator;
  using vek::sim::dsp::SocketDspBus;
  const std::string path = vek::sim::dsp::DefaultDspBusPath();
  std::printf("DSP simulator: joining %s\n", path.c_str());
  std::fflush(stdout);
  while (true) {
    SocketDspBus bus;
    while (!bus.Connect(path)) std::this_thread::sleep_for(100ms);
    std::printf("DSP simulator: joined the wire\n");
    std::fflush(stdout);
    std::mutex mutex;
    std::condition_variable wake;
    bus.SetMcuReadyListener([&](bool) { wake.notify_all(); });
    DspSimulator dsp(bus);
    while (bus.connected()) {
      dsp.Pump();
      std::unique_lock lock(mutex);
      wake.wait_for(lock, 2ms);
      if (!bus.McuReady() && !dsp.has_outgoing()) continue;
    }
  }
}
