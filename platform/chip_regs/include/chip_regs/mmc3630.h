#pragma once

// The MMC3630 magnetometer's registers, which its driver
// (vek/sensors/mag/mmc3630/device.h) and its model (sim_devices/sim_mmc3630.h)
// share.

#include <cstdint>

namespace chip_regs::mmc3630 {

inline constexpr uint8_t kRegXout = 0x00;  // X, Y, Z: 16 bits each
inline constexpr uint8_t kRegTout = 0x06;
inline constexpr uint8_t kRegStatus = 0x07;
inline constexpr uint8_t kRegCtrl0 = 0x08;
inline constexpr uint8_t kRegCtrl1 = 0x09;
inline constexpr uint8_t kRegCtrl2 = 0x0A;
inline constexpr uint8_t kRegPassword = 0x0F;
inline constexpr uint8_t kRegOtpMode = 0x12;
inline constexpr uint8_t kRegTestMode = 0x13;
inline constexpr uint8_t kRegTrim0 = 0x2A;
inline constexpr uint8_t kRegTrim1 = 0x2B;
inline constexpr uint8_t kRegProductId = 0x2F;

// The password that opens the OTP registers (kRegPassword).
inline constexpr uint8_t kOtpPassword = 0xE1;

// kRegStatus.
inline constexpr uint8_t kStatusMagDone = 0x01;
inline constexpr uint8_t kStatusTempDone = 0x02;

// kRegCtrl0: measurement triggers and the SET/RESET pulses.
inline constexpr uint8_t kCtrl0Mag = 0x01;
inline constexpr uint8_t kCtrl0Temp = 0x02;
inline constexpr uint8_t kCtrl0Set = 0x08;
inline constexpr uint8_t kCtrl0Reset = 0x10;

// kRegCtrl2: the measurement-done interrupt.
inline constexpr uint8_t kCtrl2DoneInterrupt = 0x40;

}  // namespace chip_regs::mmc3630
