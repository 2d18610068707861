// The simulated DSP as its own process for the simulated watch: joins the
// host image's DSP wire ("<VEK_SIM_ROOT>/run/adsp_spi.sock", or VEK_ADSP_BUS)
// and plays the DSP until it is killed.
//
// Usage: dsp_simulator
// Joins the wire again when the image restarts.
// VEK_DSP_SENSOR_SUBSCRIBE="<sensor id>:<rate Hz>:<batch us>" makes the
// sensor peer hold that streaming subscription; it reports the sample
// messages it receives ("DSP simulator: sensor ...") once it has 1, 5, 20
// and every further 100 (counting malformed ones).
// VEK_DSP_LOCATION_FIXES="<latitude e7>:<longitude e7>" makes the location
// client send a 48-byte location event with that position every second
// once the MCU has started a location session ("DSP simulator: location
// fix <n>").

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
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
    bool subscribed = false;
    unsigned sensor_id = 0;
    if (const char* sub = std::getenv("VEK_DSP_SENSOR_SUBSCRIBE"); sub != nullptr) {
      float rate_hz = 0;
      unsigned batch_us = 0;
      if (std::sscanf(sub, "%u:%f:%u", &sensor_id, &rate_hz, &batch_us) == 3) {
        dsp.SendSensorRequest(static_cast<uint16_t>(sensor_id), 0, rate_hz, batch_us);
        subscribed = true;
      }
    }
    int32_t fix_position[2] = {0, 0};
    const char* fixes = std::getenv("VEK_DSP_LOCATION_FIXES");
    const bool send_fixes =
        fixes != nullptr && std::sscanf(fixes, "%d:%d", &fix_position[0], &fix_position[1]) == 2;
    unsigned fixes_sent = 0;
    auto next_fix = std::chrono::steady_clock::now();
    size_t next_report = 1;
    while (bus.connected()) {
      dsp.Pump();
      if (send_fixes && std::chrono::steady_clock::now() >= next_fix) {
        constexpr uint8_t kLocationStart = 34;
        constexpr uint8_t kLocationEvent = 36;
        bool started = false;
        for (const auto& fragment : dsp.LocationFragments()) {
          started |= fragment.id == kLocationStart;
        }
        if (started) {
          // The context hub's location record: timestamp, latitude and
          // longitude (1e-7 degrees), then altitude, speed, ... (48 bytes).
          std::vector<uint8_t> event(48, 0);
          const uint64_t timestamp = 1'000'000'000ull * (fixes_sent + 1);
          std::memcpy(&event[0], &timestamp, sizeof(timestamp));
          std::memcpy(&event[8], &fix_position[0], sizeof(int32_t));
          std::memcpy(&event[12], &fix_position[1], sizeof(int32_t));
          dsp.SendLocationMessage(kLocationEvent, event);
          std::printf("DSP simulator: location fix %u\n", ++fixes_sent);
          std::fflush(stdout);
        }
        next_fix = std::chrono::steady_clock::now() + std::chrono::seconds(1);
      }
      if (subscribed) {
        const auto messages = dsp.SensorMessages();
        const size_t n = messages.size();
        const size_t seen = n + static_cast<size_t>(dsp.sensor_format_errors());
        if (seen >= next_report) {
          next_report = next_report == 1    ? 5
                        : next_report == 5  ? 20
                        : next_report == 20 ? 100
                                            : next_report + 100;
          size_t samples = 0;
          size_t full = 0;
          for (const auto& m : messages) {
            samples += m.samples.size();
            if (m.values == 3 && m.samples.size() == 9 && m.bytes == 240) ++full;
          }
          std::printf(
              "DSP simulator: sensor %u: %zu messages, %zu samples, %zu full, %d format "
              "errors\n",
              sensor_id, n, samples, full, dsp.sensor_format_errors());
          std::fflush(stdout);
        }
      }
      std::unique_lock lock(mutex);
      wake.wait_for(lock, 2ms);
      if (!bus.McuReady() && !dsp.has_outgoing()) continue;
    }
  }
}
