// Seeds of vek_adsp_link_fuzz: packets the DSP sends on each channel, built
// with the link's own packet encoder (echo, statistics, log line, audio
// answers, location responses, events and measurement fragments, sensor
// requests and the DSP start), and an empty, a corrupt and an old-version
// packet.
//
//   vek_adsp_link_fuzz_seeds firmware/device/palvine/adsp/adsp_link_corpus

#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz_testing/seed_writer.h"
#include "vek/hardware/adsp/gnss_types.h"
#include "vek/hardware/adsp/location_channel.h"
#include "vek/hardware/adsp/packet.h"
#include "vek/hardware/adsp/system_channel.h"

namespace {

using vek::fuzz::Seed;
using vek::hardware::adsp::packet;

// Copies the whole encoded packet, not just its payload, so a seed is one full transfer for the
// fuzz target.
Seed Packet(int channel, const std::vector<uint8_t>& payload) {
  const packet p(channel, payload.data(), static_cast<uint32_t>(payload.size()));
  return Seed(p.bytes(), p.bytes() + sizeof(p));
}

// With the terminator, the range runs one byte past the text to take in its NUL: "echo 1 x" gives
// 9 payload bytes.
Seed Text(int channel, const char* text, bool terminator = true) {
  return Packet(channel,
                std::vector<uint8_t>(text, text + std::strlen(text) + (terminator ? 1 : 0)));
}

// An 11-byte header, then the payload; bytes 0 to 3 stay zero. The payload's length is stored in
// one byte, so a fragment must not exceed 255 bytes, while `total` is the size of the message over
// all its fragments.
std::vector<uint8_t> Location(uint8_t id, uint8_t number, uint8_t count, uint16_t total,
                              const std::vector<uint8_t>& payload) {
  std::vector<uint8_t> f(11 + payload.size(), 0);
  std::memcpy(&f[4], &total, 2);
  f[6] = 16;
  f[7] = id;
  f[8] = number;
  f[9] = count;
  f[10] = static_cast<uint8_t>(payload.size());
  if (!payload.empty()) std::memcpy(&f[11], payload.data(), payload.size());
  return f;
}

std::vector<uint8_t> SensorRequest(uint16_t id, uint8_t mode) {
  std::vector<uint8_t> m(28, 0);
  m[0] = 5;
  std::memcpy(&m[4], &id, 2);
  m[8] = mode;
  const float rate = 25.0f;
  std::memcpy(&m[12], &rate, 4);
  return m;
}

// Both seeds are whole packets, so `b` starts on a packet boundary and the fuzz target delivers it
// as a transfer of its own.
Seed Then(Seed a, const Seed& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

}  // namespace

int main(int argc, char** argv) {
  vek::fuzz::SeedWriter writer;
  if (!writer.Open(argc, argv)) return 2;
  writer.Add("echo", Text(0, "echo 3 hello"));
  writer.Add("echo_zero", Text(0, "echo 0 x"));
  const auto link_test = vek::hardware::adsp::create_link_test_data(0);
  writer.Add("link_test_answer",
             Packet(0, std::vector<uint8_t>(link_test.begin(), link_test.end())));
  // The two zeros pad the six-character tag to 8 bytes; fourteen 32-bit words follow, 64 bytes in
  // all.
  std::vector<uint8_t> stats = {'s', 't', 'a', 't', 's', ' ', 0, 0};
  for (uint32_t i = 0; i < 14; ++i) {
    const uint32_t v = i == 0 ? 3 : i;
    stats.insert(stats.end(), reinterpret_cast<const uint8_t*>(&v),
                 reinterpret_cast<const uint8_t*>(&v) + 4);
  }
  writer.Add("stats", Packet(0, stats));
  writer.Add("log_line", Text(0, "log 3 dsp text"));
  writer.Add("audio_answer", Packet(2, {1, 0, 0}));
  writer.Add("audio_error", Packet(2, {3, 2, 0}));
  writer.Add("location_open", Packet(1, Location(1, 1, 1, 4, {0, 0, 0, 0})));
  // The fuzz target builds new channels for each input, so a sequence has to sit in one seed.
  writer.Add("location_close_then_open", Then(Packet(1, Location(2, 1, 1, 4, {0, 0, 0, 0})),
                                              Packet(1, Location(1, 1, 1, 4, {0, 0, 0, 0}))));
  writer.Add("location_event", Packet(1, Location(36, 1, 1, 48, std::vector<uint8_t>(48, 0x11))));
  writer.Add("statistics_report", Packet(1, Location(219, 1, 1, 8, std::vector<uint8_t>(8, 1))));
  writer.Add("pdr_answer", Packet(1, Location(221, 1, 1, 16, std::vector<uint8_t>(16, 0))));
  // A measurement event with four measurements in two fragments.
  std::vector<uint8_t> measurements(sizeof(chreGnssDataEvent) + 4 * sizeof(chreGnssMeasurement));
  measurements[1] = 4;
  const uint16_t total = static_cast<uint16_t>(measurements.size());
  // The split at 244 makes the first fragment 11 + 244 = 255 bytes. Both fragments carry the full
  // event size and differ in their number, 1 and 2 of 2.
  writer.Add(
      "measurements",
      Then(Packet(1,
                  Location(134, 1, 2, total,
                           std::vector<uint8_t>(measurements.begin(), measurements.begin() + 244))),
           Packet(1,
                  Location(134, 2, 2, total,
                           std::vector<uint8_t>(measurements.begin() + 244, measurements.end())))));
  writer.Add("sensor_request", Packet(3, SensorRequest(0, 0)));
  // The same id goes out twice, first with mode 0 and then with mode 3, so the second packet meets
  // the state left by the first.
  writer.Add("sensor_remove", Then(Packet(3, SensorRequest(1, 0)), Packet(3, SensorRequest(1, 3))));
  writer.Add("motion_request", Packet(3, SensorRequest(4, 2)));
  std::vector<uint8_t> start(24, 0);
  // Starts with 5 like a sensor request, but is 24 bytes long instead of 28 and has 3 in byte 2,
  // where a request has 0.
  start[0] = 5;
  start[2] = 3;
  writer.Add("dsp_start", Packet(3, start));
  // Raw zeros that bypass the encoder, so not even a packet header is present.
  writer.Add("empty", Seed(264, 0));
  Seed corrupt = Text(0, "echo 1 x");
  // Changed after encoding, so the other bytes stay as the encoder wrote them.
  corrupt[0] = 0x42;
  writer.Add("corrupt", corrupt);
  Seed old = Text(0, "echo 1 x");
  old[1] = 1;
  writer.Add("old_version", old);
  return writer.Finish();
}
