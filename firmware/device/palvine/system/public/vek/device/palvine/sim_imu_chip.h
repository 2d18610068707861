#pragma once

// The IMU chip the host image simulates on the IMU's bus, on the board's two
// interrupt pads: each image links one model, the one its IMU driver talks
// to (sim_imu_chip.cc: the LSM6DSV256X; sim_imu_chip_tdk.cc: the ICM45686
// of the "evt1" images).

#include <cstdint>
#include <vector>

#include "sim_devices/sim_lsm6dsv256x.h"

namespace vek::device::palvine::host {

// VEK_SIM_IMU_WHO_AM_I ("0x" and two hexadecimal digits) makes the chip
// answer that identity instead of its own, as a misidentified or foreign
// part would; another value is named on standard error and ignored.
void AttachSimulatedImu();

// The identity VEK_SIM_IMU_WHO_AM_I names: `text` exactly "0x" and two
// hexadecimal digits.
inline bool ParseSimulatedWhoAmI(const char* text, uint8_t* id) {
  const auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  if (text == nullptr || text[0] != '0' || (text[1] != 'x' && text[1] != 'X')) return false;
  const int high = hex(text[2]);
  const int low = high < 0 ? -1 : hex(text[3]);
  if (low < 0 || text[4] != '\0') return false;
  *id = static_cast<uint8_t>(high << 4 | low);
  return true;
}

// The wrist's motion from start_ns on: both accelerometers and the
// gyroscope follow the rows.
void PlayImuScript(std::vector<Lsm6dsv256xModel::ScriptRow> rows, uint64_t start_ns);

}  // namespace vek::device::palvine::host
