#pragma once

// The chips the host image simulates on its sensor buses (host build only),
// for application-processor programs and tests that talk to them through
// the sensor framework's bus servers:
// - the ambient-light sensor's model on "vek_i2c_12" (IOM 6,
//   sim_tcs3701.h), whose ID register holds kSimI2cChipId;
// - the IMU model on "vek_spi_4" (IOM 4, sim_lsm6dsv256x.h): a read of its
//   WHO_AM_I register (0x8F, 0x00) answers kSimSpiChipAnswer.

#include <array>
#include <cstdint>

namespace vek::device::palvine::host {

inline constexpr char kSimI2cChipBus[] = "vek_i2c_12";
inline constexpr uint32_t kSimI2cChipIom = 6;
inline constexpr uint8_t kSimI2cChipAddress = 0x39;
inline constexpr uint8_t kSimI2cChipIdRegister = 0x92;
inline constexpr uint8_t kSimI2cChipId = 0x18;

inline constexpr char kSimSpiChipBus[] = "vek_spi_4";
inline constexpr uint32_t kSimSpiChipIom = 4;
inline constexpr std::array<uint8_t, 2> kSimSpiChipAnswer = {0x00, 0x73};

// Puts the chips on the simulated buses (after power-on reset).
void AttachSimulatedSensorChips();

}  // namespace vek::device::palvine::host
