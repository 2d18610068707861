// Seeds of watch_dump_event_fuzz: runs of length-prefixed packets: CHRE
// chunks ending in the last-chunk marker, a SoC dump, a local-name answer.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz_testing/seed_writer.h"

namespace {

void Append(vek::fuzz::Seed& seed, const std::vector<uint8_t>& packet) {
  seed.push_back(static_cast<uint8_t>(packet.size()));
  seed.insert(seed.end(), packet.begin(), packet.end());
}

std::vector<uint8_t> Report(uint8_t id, size_t size, uint16_t marker) {
  std::vector<uint8_t> packet{0x04,
                              0xFF,
                              static_cast<uint8_t>(size - 3),
                              0x58,
                              id,
                              static_cast<uint8_t>(marker & 0xFF),
                              static_cast<uint8_t>(marker >> 8)};
  while (packet.size() < size) packet.push_back(static_cast<uint8_t>(packet.size() * 7));
  return packet;
}

}  // namespace

int main(int argc, char** argv) {
  vek::fuzz::SeedWriter writer;
  if (!writer.Open(argc, argv)) return 2;
  vek::fuzz::Seed chre;
  Append(chre, Report(20, 10, 0x0001));
  Append(chre, Report(20, 20, 0x0002));
  Append(chre, Report(20, 30, 0x005A));
  writer.Add("chre_three_chunks", chre);
  vek::fuzz::Seed soc;
  Append(soc, Report(19, 40, 0));
  writer.Add("soc_dump", soc);
  vek::fuzz::Seed name;
  Append(name, {0x04, 0x0E, 0x0A, 0x01, 0x14, 0x0C, 0x00, 'v', '1', '.', '2', 0x00});
  writer.Add("local_name", name);
  return 0;
}
