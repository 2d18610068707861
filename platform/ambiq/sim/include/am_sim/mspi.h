#pragma once

// The simulated MSPI controller 0 and the W956D PSRAM on it (host builds
// only).
//
// The controller keeps every configuration the HAL was given. The PSRAM
// answers register commands in programmed I/O: register read 0xE000 and
// register write 0x6000, each with the register address sent and two data
// bytes, most significant byte first on the wire. With the controller in
// big-endian mode a transfer's bytes fill each 32-bit word most significant
// first (two bytes land in the word's low half); otherwise they are stored
// in wire order. Registers: ID0 (0x000) and ID1 (0x001), read-only; CFG0
// (0x800) and CFG1 (0x801). Writing CFG1 with bits 12-15 = 0xA resets the
// chip: CFG0 and CFG1 return to their power-on values. The memory behind the
// execute-in-place window (0x60000000, 8 MiB) is the simulator's PSRAM
// region (am_sim::MapAddress), reachable while the controller is powered,
// enabled and has execute-in-place on.

#include <cstdint>
#include <optional>
#include <vector>

#include "am_hal_mspi.h"

namespace am_sim {

enum class PsramVariant { kOctal, kHex };

// Power-on register values of the simulated part: vendor 6, column field 8,
// row field 11 (128 << (11 + 8 - 3) = 8 MiB, the simulated window).
inline constexpr uint16_t kPsramId0 = 0x0B86;
inline constexpr uint16_t kPsramId1Octal = 0x0002;
inline constexpr uint16_t kPsramId1Hex = 0x000A;
inline constexpr uint16_t kPsramCfg0 = 0x8F1F;
inline constexpr uint16_t kPsramCfg1 = 0x0002;
// Register addresses and commands.
inline constexpr uint32_t kPsramRegId0 = 0x000;
inline constexpr uint32_t kPsramRegId1 = 0x001;
inline constexpr uint32_t kPsramRegCfg0 = 0x800;
inline constexpr uint32_t kPsramRegCfg1 = 0x801;
inline constexpr uint16_t kPsramRegisterRead = 0xE000;
inline constexpr uint16_t kPsramRegisterWrite = 0x6000;

// The DQS delays this unit was calibrated with at the factory, per variant,
// and the device-configuration timing code (byte 11) they were measured at.
struct PsramTiming {
  uint8_t device_timing;
  uint8_t tx_delay;
  uint8_t rx_delay;
};
inline constexpr PsramTiming kPsramOctalTiming{0x14, 5, 12};
inline constexpr PsramTiming kPsramHexTiming{0x17, 6, 14};

struct PsramState {
  PsramVariant variant = PsramVariant::kOctal;
  uint16_t id0 = kPsramId0;
  uint16_t id1 = kPsramId1Octal;
  uint16_t cfg0 = kPsramCfg0;
  uint16_t cfg1 = kPsramCfg1;
  uint32_t software_resets = 0;
  uint32_t register_reads = 0;
  // {register address, value} of every register write, in order.
  std::vector<std::pair<uint32_t, uint16_t>> register_writes;
};

struct MspiState {
  std::optional<am_hal_mspi_config_t> config;
  std::optional<am_hal_mspi_dev_config_t> device;
  std::optional<am_hal_mspi_xip_config_t> xip;
  std::optional<am_hal_mspi_xip_misc_t> xip_misc;
  std::optional<am_hal_mspi_dqs_t> dqs;
  std::optional<am_hal_mspi_rxcfg_t> rxcfg;
  bool ddr = false;
  bool big_endian = false;
  bool retained = false;  // powered down with its state kept
  uint32_t interrupts_enabled = 0;
  uint32_t interrupts_cleared = 0;
  uint32_t transfers = 0;
  uint32_t last_timeout = 0;
};

// Chooses the part on the board (power-on: octal) and resets its registers.
void SetPsramVariant(PsramVariant variant);
// Overrides the identification registers (until the next power-on reset).
void SetPsramIds(uint16_t id0, uint16_t id1);
PsramState GetPsram();
MspiState GetMspi();
// Makes the next call of the named HAL function (e.g.
// "am_hal_mspi_configure"; for am_hal_mspi_control the request's name, e.g.
// "DQS" or "XIP_EN") return `status` without doing anything.
void MspiFailNext(const char* function, uint32_t status);

}  // namespace am_sim
