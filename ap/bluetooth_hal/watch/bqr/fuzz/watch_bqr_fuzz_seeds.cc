// Seeds of watch_bqr_fuzz: the version choice (4: version 7), then a
// version-7 link-quality report of each vendor layout and per-packet
// logging reports of both table versions.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz_testing/seed_writer.h"

namespace {

// 0x04 0xFF <length> 0x58 <report id>, then a body counting up from `first`.
vek::fuzz::Seed Report(uint8_t version_choice, uint8_t report_id, size_t size, uint8_t first) {
  vek::fuzz::Seed seed{version_choice, 0x04, 0xFF, static_cast<uint8_t>(size - 3), 0x58, report_id};
  for (size_t i = 5; i < size; ++i) seed.push_back(static_cast<uint8_t>(first + i));
  return seed;
}

// A per-packet logging report: vendor id, handle 0x0042, version, entries.
vek::fuzz::Seed Ppl(uint8_t vendor_id, uint8_t version, size_t entries) {
  const size_t size = 9 + 7 * entries;
  vek::fuzz::Seed seed{4,    0x04, 0xFF,   static_cast<uint8_t>(size - 3), 0x58, 0x20, vendor_id,
                       0x42, 0x00, version};
  for (size_t i = 0; i < 7 * entries; ++i) seed.push_back(static_cast<uint8_t>(0x91 * i + 7));
  return seed;
}

}  // namespace

int main(int argc, char** argv) {
  vek::fuzz::SeedWriter writer;
  if (!writer.Open(argc, argv)) return 2;
  writer.Add("watch_v7_181", Report(4, 0x01, 181, 0x10));
  writer.Add("general_v7_249", Report(4, 0x02, 249, 0x20));
  writer.Add("general_v7_200", Report(4, 0x03, 200, 0x30));
  writer.Add("v6_89", Report(3, 0x04, 89, 0x40));
  writer.Add("ppl_v1_two", Ppl(4, 1, 2));
  writer.Add("ppl_v3_three", Ppl(5, 3, 3));
  writer.Add("ppl_other_vendor", Ppl(2, 1, 1));
  return 0;
}
