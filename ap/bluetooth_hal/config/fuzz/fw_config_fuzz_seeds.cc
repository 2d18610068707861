// Seeds of fw_config_fuzz: firmware files as the controller's vendor ships
// them (records up to the launch RAM command, or raw bytes) under each
// reading method, and firmware_config.json texts.
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_testing/seed_writer.h"

namespace {

using Seed = vek::fuzz::Seed;

Seed With(Seed head, const Seed& tail) {
  head.insert(head.end(), tail.begin(), tail.end());
  return head;
}

Seed Text(const std::string& text) { return With(Seed{0x80}, Seed(text.begin(), text.end())); }

}  // namespace

int main(int argc, char** argv) {
  vek::fuzz::SeedWriter writer;
  if (!writer.Open(argc, argv)) return 2;
  // Two write-RAM records and the launch RAM record.
  const Seed records{0x4C, 0xFC, 0x06, 0x00, 0x00, 0x21, 0x00, 0xAA, 0xBB, 0x4C, 0xFC,
                     0x02, 0xCC, 0xDD, 0x4E, 0xFC, 0x04, 0xFF, 0xFF, 0xFF, 0xFF};
  writer.Add("command_packet_by_packet", With(Seed{0x00, 0, 0}, records));
  writer.Add("command_accumulated", With(Seed{0x02, 0, 4}, records));
  writer.Add("fixed_size_exact_chunks", With(Seed{0x01, 3, 0}, Seed{1, 2, 3, 4, 5, 6}));
  writer.Add("fixed_size_accumulated", With(Seed{0x03, 4, 2}, Seed{1, 2, 3, 4, 5, 6, 7, 8, 9}));
  writer.Add("config_json", Text(R"({"firmware_configs": [{"transport_type": 1,
      "firmware_folder_name": "/vendor/firmware/", "firmware_file_name": ["BCM.hcd"],
      "chip_id": 4, "load_mini_drv_delay_ms": 50, "launch_ram_delay_ms": 250,
      "firmware_data_loading_type": "ACCUMULATED_BUFFER", "accumulated_buffer_max_size": 1024,
      "setup_commands": {"hci_reset": [1, 3, 12, 0], "hci_write_bd_address": [1, 1, 252, 6]},
      "command_based_reading": {"launch_ram_opcode": 64590}},
      {"transport_type": 100, "firmware_file_name": ["a.bin"], "fixed_size_reading": {"chunk_size": 200}}]})"));
  return 0;
}
