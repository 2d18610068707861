// Writes the seed corpus of tdk_fifo_fuzz: FIFO batches produced by the
// ICM45686 chip model at several rates and sensor sets, read off its
// register interface. To regenerate the checked-in corpus, from the source
// tree:
//   build/host/firmware/servers/sensors/imu/tdk_fifo_fuzz_seeds
//   firmware/servers/sensors/imu/tdk/fuzz_corpus

#include <algorithm>
#include <cstdint>
#include <vector>

#include "inv_imu.h"
#include "sim_devices/sim_icm45686.h"
#include "testing/seed_files.h"

namespace {

using vek::device::palvine::host::Icm45686Model;

void WriteReg(Icm45686Model& model, uint8_t address, uint8_t value) {
  const uint8_t tx[2] = {address, value};
  model.Transfer(tx, nullptr, sizeof(tx), true);
}

std::vector<uint8_t> Read(Icm45686Model& model, size_t frames) {
  std::vector<uint8_t> tx(1 + frames * 16, 0);
  std::vector<uint8_t> rx(tx.size(), 0);
  tx[0] = INV_IMU_FIFO_DATA | 0x80;
  model.Transfer(tx.data(), rx.data(), tx.size(), true);
  return {rx.begin() + 1, rx.end()};
}

// Two batches read 40 ms apart: the header byte (sensors, first batch's
// frames), the interrupt time and the frames.
std::vector<uint8_t> Batches(uint8_t accel_code, uint8_t gyro_code, uint64_t start_ns) {
  Icm45686Model model;
  model.AdvanceTo(start_ns);
  WriteReg(model, INV_IMU_ACCEL_CONFIG0, accel_code);
  WriteReg(model, INV_IMU_GYRO_CONFIG0, static_cast<uint8_t>(0x10 | gyro_code));
  WriteReg(model, INV_IMU_FIFO_CONFIG3, 0x07);
  WriteReg(model, INV_IMU_FIFO_CONFIG0, 0x47);
  WriteReg(model, INV_IMU_PWR_MGMT0,
           static_cast<uint8_t>((accel_code != 0 ? 3 : 0) | (gyro_code != 0 ? 3 << 2 : 0)));
  model.AdvanceTo(start_ns + 40000000);
  const size_t first = std::min<size_t>(model.fifo_frames(), 63);
  std::vector<uint8_t> frames = Read(model, first);
  model.AdvanceTo(start_ns + 80000000);
  const std::vector<uint8_t> more = Read(model, std::min<size_t>(model.fifo_frames(), 128));
  frames.insert(frames.end(), more.begin(), more.end());
  std::vector<uint8_t> out;
  out.push_back(
      static_cast<uint8_t>((accel_code != 0 ? 1 : 0) | (gyro_code != 0 ? 2 : 0) | first << 2));
  const uint64_t interrupt = start_ns + 40000000;
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<uint8_t>(interrupt >> (8 * i)));
  out.insert(out.end(), frames.begin(), frames.end());
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  struct Seed {
    const char* name;
    uint8_t accel;
    uint8_t gyro;
    uint64_t start_ns;
  };
  const std::vector<Seed> seeds = {
      {"accel_100hz", 9, 0, 1000000000},    {"accel_gyro_200hz", 8, 8, 65000000},
      {"gyro_800hz", 0, 6, 3000000000},     {"accel_50_gyro_400hz", 10, 7, 40950000000},
      {"accel_25hz_wrap", 11, 0, 65500000},
  };
  return vek::sensors::imu::testing::WriteSeedFiles(argc, argv, seeds, [](const Seed& seed) {
    return Batches(seed.accel, seed.gyro, seed.start_ns);
  });
}
