// Writes the seed corpus of afe_fifo_fuzz: FIFO batches produced by the
// AFE4510 chip model from programmed phases, time slots and tags, read off
// its SPI interface. To regenerate the checked-in corpus, from the source
// tree:
//   build/host/firmware/servers/sensors/afe/afe_fifo_fuzz_seeds
//   firmware/servers/sensors/afe/fuzz_corpus

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "afe_fifo_fuzz_env.h"
#include "sim_devices/sim_afe4510.h"

namespace {

using vek::device::palvine::host::Afe4510Model;
namespace testing = vek::sensors::afe::ti::testing;

void WriteReg(Afe4510Model& model, uint8_t address, uint32_t value) {
  const uint8_t tx[4] = {address, static_cast<uint8_t>(value >> 16),
                         static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)};
  model.Transfer(tx, nullptr, sizeof(tx), true);
}

// One batch of `words` words from the model set up as the driver would.
std::vector<uint8_t> Batch(uint8_t setup, uint32_t words) {
  Afe4510Model model;
  const uint8_t mode = setup & testing::kFuzzModeMask;
  const bool mixed = (setup & testing::kFuzzMixedState) != 0;
  WriteReg(model, 0x00, 0);  // write mode
  WriteReg(model, 0x0A, mixed ? 2 : 1);
  WriteReg(model, 0x90, mode == 0 ? 0 : 1u << (18 + mode));
  // The tags as the driver allocates them: frame sync at bit 23 (id 5); the
  // ambient tag, when used, takes the first free bit (id 0); the data type
  // the next candidate of its size (id 1 when bit 0 is taken or kept for
  // the data in mode 2, else id 0).
  const bool ambient = (setup & testing::kFuzzAmbientTag) != 0;
  const uint32_t type_id = (mode == 2 || ambient) ? 1 : 0;
  uint32_t tags = 1u << 4 | 5u << 5 | 1u | type_id << 1;
  if (ambient) tags |= 1u << 8;
  WriteReg(model, 0x91, tags);
  WriteReg(model, 0x1F, 1);
  WriteReg(model, 0x20, 0x000101);
  WriteReg(model, 0x21, 0x0F0040);
  WriteReg(model, 0x26, 0x000008);  // two amplifiers
  WriteReg(model, 0x1F, 0);
  WriteReg(model, 0x88, 0);
  if (mixed) {
    WriteReg(model, 0xC2, 1u | 2u << 3 | 3u << 6 | 1u << 9);
    WriteReg(model, 0xC4, 3);
    WriteReg(model, 0xC5, 1u << 5);
  }
  WriteReg(model, 0xC1, 819);  // 1 ms
  WriteReg(model, 0x01, 1u << 6);
  WriteReg(model, 0x1D, 0xC00000);
  model.AdvanceTo(1000000000ull);
  WriteReg(model, 0x00, 1);  // read mode
  const uint32_t width = mode == 0 ? 3 : 4;
  std::vector<uint8_t> tx(1 + words * width, 0);
  std::vector<uint8_t> rx(tx.size(), 0);
  tx[0] = 0xFF;
  model.Transfer(tx.data(), rx.data(), tx.size(), true);
  std::vector<uint8_t> out{setup};
  out.insert(out.end(), rx.begin() + 1, rx.end());
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <output directory>\n", argv[0]);
    return 2;
  }
  const std::filesystem::path dir(argv[1]);
  std::filesystem::create_directories(dir);
  struct Seed {
    const char* name;
    uint8_t setup;
    uint32_t words;
  };
  const Seed seeds[] = {
      {"ppg_mode0", 0, 40},
      {"ppg_mode1_ambient", 1 | testing::kFuzzAmbientTag, 64},
      {"ppg_mode2", 2, 30},
      {"mixed_mode3", 3 | testing::kFuzzMixedState, 90},
      {"mixed_mode0_ambient", testing::kFuzzMixedState | testing::kFuzzAmbientTag, 344},
  };
  for (const Seed& seed : seeds) {
    const std::vector<uint8_t> bytes = Batch(seed.setup, seed.words);
    std::ofstream file(dir / seed.name, std::ios::binary);
    file.write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    if (!file) return 1;
  }
  return 0;
}
