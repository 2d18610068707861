// Writes the seed corpus of imu_fifo_fuzz: FIFO batches produced by the
// LSM6DSV256X chip model at several rates and sensor sets, read off its SPI
// interface. To regenerate the checked-in corpus, from the source tree:
//   build/host/firmware/servers/sensors/imu/imu_fifo_fuzz_seeds
//   firmware/servers/sensors/imu/fuzz_corpus

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "lsm6dsv256x_reg.h"
#include "sim_devices/sim_lsm6dsv256x.h"
#include "testing/seed_files.h"

namespace {

using vek::device::palvine::host::Lsm6dsv256xModel;

void WriteReg(Lsm6dsv256xModel& model, uint8_t address, uint8_t value) {
  const uint8_t tx[2] = {address, value};
  model.Transfer(tx, nullptr, sizeof(tx), true);
}

// One batch: the header byte (sensors), the interrupt time and the words.
std::vector<uint8_t> Batch(uint8_t accel_code, uint8_t gyro_code, bool high_g, uint64_t run_ns) {
  Lsm6dsv256xModel model;
  WriteReg(model, LSM6DSV256X_CTRL1, accel_code);
  WriteReg(model, LSM6DSV256X_CTRL2, gyro_code);
  WriteReg(model, LSM6DSV256X_FIFO_CTRL3, static_cast<uint8_t>(accel_code | gyro_code << 4));
  if (high_g) {
    WriteReg(model, LSM6DSV256X_CTRL1_XL_HG, 0x80 | 3 << 3 | 3);
    WriteReg(model, LSM6DSV256X_COUNTER_BDR_REG1, LSM6DSV256X_XL_HG_BATCH_EN);
  }
  WriteReg(model, LSM6DSV256X_FUNCTIONS_ENABLE, LSM6DSV256X_TIMESTAMP_EN);
  WriteReg(model, LSM6DSV256X_FIFO_CTRL4, 1 << 6 | LSM6DSV256X_STREAM_MODE);
  model.AdvanceTo(run_ns);
  const size_t words = std::min<size_t>(model.fifo_words(), 257);
  std::vector<uint8_t> tx(1 + words * 7, 0);
  std::vector<uint8_t> rx(tx.size(), 0);
  tx[0] = LSM6DSV256X_FIFO_DATA_OUT_TAG | 0x80;
  model.Transfer(tx.data(), rx.data(), tx.size(), true);
  std::vector<uint8_t> out;
  out.push_back(static_cast<uint8_t>((accel_code != 0 ? 1 : 0) | (gyro_code != 0 ? 2 : 0) |
                                     (high_g ? 4 : 0)));
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<uint8_t>(run_ns >> (8 * i)));
  out.insert(out.end(), rx.begin() + 1, rx.end());
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  struct Seed {
    const char* name;
    uint8_t accel;
    uint8_t gyro;
    bool high_g;
    uint64_t run_ns;
  };
  const std::vector<Seed> seeds = {
      {"accel_120hz", 6, 0, false, 60000000},  {"accel_gyro_240hz", 7, 7, false, 40000000},
      {"gyro_3840hz", 0, 11, false, 20000000}, {"accel_high_g", 6, 0, true, 30000000},
      {"all_full", 11, 11, true, 500000000},
  };
  return vek::sensors::imu::testing::WriteSeedFiles(argc, argv, seeds, [](const Seed& seed) {
    return Batch(seed.accel, seed.gyro, seed.high_g, seed.run_ns);
  });
}
