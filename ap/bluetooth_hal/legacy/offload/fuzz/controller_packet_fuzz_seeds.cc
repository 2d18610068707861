// Seeds of controller_packet_fuzz: the controller's packets as the MCU
// sends them on the "Bluetooth" data link.
#include <cstdint>
#include <vector>

#include "fuzz_testing/seed_writer.h"

int main(int argc, char** argv) {
  vek::fuzz::SeedWriter writer;
  if (!writer.Open(argc, argv)) return 2;
  using Seed = vek::fuzz::Seed;
  writer.Add("command_complete",
             Seed{7, 0, 0, 0, 1, 0, 0, 0, 6, 0, 0, 0, 0x0E, 0x04, 0x01, 0x03, 0x0C, 0x00});
  writer.Add("acl", Seed{5, 0, 0,    0,    2,    0,    0,    0,    8,    0,
                         0, 0, 0x40, 0x00, 0x04, 0x00, 0x01, 0x02, 0x03, 0x04});
  writer.Add("sco", Seed{6, 0, 0, 0, 3, 0, 0, 0, 4, 0, 0, 0, 0x01, 0x00, 0x01, 0x7F});
  writer.Add("iso", Seed{8, 0, 0, 0, 4, 0, 0, 0, 5, 0, 0, 0, 0x01, 0x00, 0x01, 0x00, 0x55});
  return 0;
}
