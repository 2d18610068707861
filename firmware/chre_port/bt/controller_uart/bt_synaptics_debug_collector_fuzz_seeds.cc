// Seeds of vek_apollo5_bt_debug_collector_fuzz: the controller's reports as
// it clocks them out (complete, without payload, oversized, cut short by a
// stopped clock, two in a row).
//
//   vek_apollo5_bt_debug_collector_fuzz_seeds
//   firmware/chre_port/bt/controller_uart/bt_debug_collector_corpus

#include <cstdint>
#include <vector>

#include "bt_debug_collector_fuzz_input.h"
#include "fuzz_testing/seed_writer.h"

namespace {

using vek::fuzz::Seed;
using vek::hardware::ambiq::apollo5::fuzz::BitEvents;
using vek::hardware::ambiq::apollo5::fuzz::Pause;

// Longer than the collector's time-out of 984 ticks.
constexpr uint64_t kStoppedClockTicks = 1100;

std::vector<uint8_t> Report(uint16_t error, uint16_t length, size_t payload_bytes) {
  std::vector<uint8_t> bytes = {static_cast<uint8_t>(error >> 8), static_cast<uint8_t>(error),
                                static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length)};
  for (size_t i = 0; i < payload_bytes; ++i) bytes.push_back(static_cast<uint8_t>(i * 7));
  return bytes;
}

Seed Then(Seed seed, const Seed& more) {
  seed.insert(seed.end(), more.begin(), more.end());
  return seed;
}

}  // namespace

int main(int argc, char** argv) {
  vek::fuzz::SeedWriter writer;
  if (!writer.Open(argc, argv)) return 2;
  writer.Add("complete", BitEvents(Report(0x1234, 16, 16)));
  writer.Add("no_payload", BitEvents(Report(0x0042, 0, 0)));
  writer.Add("oversized", BitEvents(Report(0x0007, 0x0200, 128)));
  writer.Add("clock_stops_mid_payload",
             Then(BitEvents(Report(0xBEEF, 20, 10)), {Pause(kStoppedClockTicks)}));
  writer.Add("clock_stops_mid_code", Then(BitEvents({0x12}), {Pause(kStoppedClockTicks)}));
  writer.Add("two_reports", Then(BitEvents(Report(0x0001, 2, 2)), BitEvents(Report(0x0002, 1, 1))));
  return writer.Finish();
}
