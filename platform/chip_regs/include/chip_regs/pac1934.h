#pragma once

// The PAC1934 power monitor's registers, which its driver
// (vek/sensors/power_monitor/pac1934/device.h) and its model
// (sim_devices/sim_pac1934.h) share.

#include <cstdint>

namespace chip_regs::pac1934 {

inline constexpr uint8_t kRegRefresh = 0x00;  // a command: no data
inline constexpr uint8_t kRegCtrl = 0x01;
inline constexpr uint8_t kRegAccCount = 0x02;
inline constexpr uint8_t kRegPowerAcc1 = 0x03;  // then channels 2-4, 48 bits each
inline constexpr uint8_t kRegRefreshG = 0x1E;   // a command: no data
inline constexpr uint8_t kRegRefreshV = 0x1F;   // a command: no data
inline constexpr uint8_t kRegSlow = 0x20;
inline constexpr uint8_t kRegCtrlAct = 0x21;
inline constexpr uint8_t kRegProductId = 0xFD;
inline constexpr uint8_t kRegManufacturerId = 0xFE;

// The identities at kRegManufacturerId and kRegProductId.
inline constexpr uint8_t kManufacturerId = 0x5D;
inline constexpr uint8_t kProductId = 0x5B;

// kRegSlow: the SLOW pin's edges since the last refresh.
inline constexpr uint8_t kSlowRising = 0x40;
inline constexpr uint8_t kSlowFalling = 0x20;

}  // namespace chip_regs::pac1934
