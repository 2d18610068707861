// Seeds of bqr_fuzz: the version choice, then a quality report of every
// kind at the length of each version's layout.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_testing/seed_writer.h"

namespace {

// 0x04 0xFF <length> 0x58 <report id>, then a body counting up from `first`.
vek::fuzz::Seed Report(uint8_t version_choice, uint8_t report_id, size_t size, uint8_t first) {
  vek::fuzz::Seed seed{version_choice, 0x04, 0xFF, static_cast<uint8_t>(size - 3), 0x58, report_id};
  for (size_t i = 5; i < size; ++i) seed.push_back(static_cast<uint8_t>(first + i));
  return seed;
}

}  // namespace

int main(int argc, char** argv) {
  vek::fuzz::SeedWriter writer;
  if (!writer.Open(argc, argv)) return 2;
  // Choices 0..5 stand for versions 1-3, 1-3, 4, 5, 6 and 7.
  writer.Add("link_quality_v3", Report(0, 0x01, 52, 0x10));
  writer.Add("link_quality_v4", Report(2, 0x03, 76, 0x20));
  writer.Add("link_quality_v5", Report(3, 0x04, 83, 0x30));
  writer.Add("link_quality_v6", Report(4, 0x07, 89, 0x40));
  writer.Add("link_quality_v7", Report(5, 0x08, 89, 0x50));
  writer.Add("root_inflammation", Report(5, 0x05, 10, 0x60));
  writer.Add("energy_v3", Report(0, 0x06, 57, 0x70));
  writer.Add("energy_v6", Report(4, 0x06, 85, 0x80));
  writer.Add("energy_v7", Report(5, 0x06, 93, 0x90));
  writer.Add("rf_stats_v6", Report(4, 0x09, 86, 0xA0));
  writer.Add("rf_stats_v7", Report(5, 0x0A, 114, 0xB0));
  writer.Add("health_monitor_v7", Report(5, 0x0B, 20, 0xC0));
  writer.Add("vendor_capability", vek::fuzz::Seed{6, 0x04, 0x0E, 0x0E, 0x01, 0x53, 0xFD, 0x00, 0, 0,
                                                  0, 0, 0, 0, 0, 0x01, 0x03});
  return 0;
}
