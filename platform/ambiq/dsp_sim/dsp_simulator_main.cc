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
// client play the watch's GNSS receiver: while the MCU's location session
// is started ("DSP simulator: location session started" / "stopped"), it
// sends, 300 ms into each wall-clock second, a location event with that
// position and a measurement event of four satellites, each when the MCU
// registered for it, both stamped with that UTC second; it tells the 1st,
// 5th, 20th and every 100th fix ("DSP simulator: location fix <n>").

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include "chre/gnss.h"
#include "dsp_bus.h"
#include "dsp_simulator.h"

namespace {

using WallClock = std::chrono::system_clock;

constexpr uint8_t kRegisterEvents = 33;
constexpr uint8_t kLocationStart = 34;
constexpr uint8_t kLocationStop = 35;
constexpr uint8_t kLocationEvent = 36;
constexpr uint8_t kMeasurementEvent = 134;
constexpr uint64_t kLocationEvents = 1ull << 0;
constexpr uint64_t kMeasurementEvents = 1ull << 24;

// Fixes go out 300 ms into each wall-clock second, stamped with that second.
WallClock::time_point NextFixTime() {
  return std::chrono::floor<std::chrono::seconds>(WallClock::now()) + std::chrono::seconds(1) +
         std::chrono::milliseconds(300);
}

// The MCU's location session as its requests set it: started by a start,
// stopped by a stop, with the events of its last registration.
struct LocationSession {
  bool started = false;
  uint64_t event_mask = 0;
  size_t seen = 0;
  unsigned fixes_sent = 0;

  // Reads the fragments not seen yet; true when the session changed.
  bool Follow(const std::vector<vek::sim::dsp::LocationFragment>& fragments) {
    const bool was_started = started;
    const uint64_t old_mask = event_mask;
    for (; seen < fragments.size(); ++seen) {
      const auto& fragment = fragments[seen];
      if (fragment.id == kLocationStart) started = true;
      if (fragment.id == kLocationStop) started = false;
      if (fragment.id == kRegisterEvents && fragment.payload.size() >= sizeof(uint64_t)) {
        std::memcpy(&event_mask, fragment.payload.data(), sizeof(uint64_t));
      }
    }
    return started != was_started || (started && event_mask != old_mask);
  }
};

// The context hub's location record: 3 m horizontal accuracy, 420 m up.
std::vector<uint8_t> LocationRecord(int64_t utc_s, const int32_t (&position)[2]) {
  chreGnssLocationEvent event{};
  event.timestamp = static_cast<uint64_t>(utc_s) * 1000;  // UTC ms
  event.latitude_deg_e7 = position[0];
  event.longitude_deg_e7 = position[1];
  event.altitude = 420.0f;
  event.accuracy = 3.0f;
  std::vector<uint8_t> bytes(sizeof(event));
  std::memcpy(bytes.data(), &event, sizeof(event));
  return bytes;
}

// A measurement event of four satellites at 27 dB-Hz whose GNSS time is
// UTC second `utc_s` (GPS time runs 18 s ahead of UTC since 1980-01-06).
std::vector<uint8_t> MeasurementRecord(int64_t utc_s) {
  constexpr int64_t kGpsEpochUtcS = 315964800 - 18;
  chreGnssDataEvent event{};
  event.measurement_count = 4;
  event.clock.time_ns = (utc_s - kGpsEpochUtcS) * 1'000'000'000;
  chreGnssMeasurement measurements[4] = {};
  for (auto& m : measurements) m.c_n0_dbhz = 27.0f;
  std::vector<uint8_t> bytes(sizeof(event) + sizeof(measurements));
  std::memcpy(bytes.data(), &event, sizeof(event));
  std::memcpy(bytes.data() + sizeof(event), measurements, sizeof(measurements));
  return bytes;
}

}  // namespace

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
    LocationSession session;
    auto next_fix = NextFixTime();
    size_t next_report = 1;
    while (bus.connected()) {
      dsp.Pump();
      if (send_fixes && session.Follow(dsp.LocationFragments())) {
        std::printf("DSP simulator: location session %s (events 0x%llx)\n",
                    session.started ? "started" : "stopped",
                    static_cast<unsigned long long>(session.event_mask));
        std::fflush(stdout);
      }
      if (send_fixes && WallClock::now() >= next_fix) {
        const int64_t utc_s =
            std::chrono::floor<std::chrono::seconds>(WallClock::now()).time_since_epoch().count();
        next_fix = NextFixTime();
        if (session.started && (session.event_mask & kLocationEvents) != 0) {
          dsp.SendLocationMessage(kLocationEvent, LocationRecord(utc_s, fix_position));
          // Told for the 1st, 5th, 20th and every 100th fix, not every second.
          const unsigned n = ++session.fixes_sent;
          if (n == 1 || n == 5 || n == 20 || n % 100 == 0) {
            std::printf("DSP simulator: location fix %u\n", n);
            std::fflush(stdout);
          }
        }
        if (session.started && (session.event_mask & kMeasurementEvents) != 0) {
          dsp.SendLocationMessage(kMeasurementEvent, MeasurementRecord(utc_s));
        }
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
