#pragma once

// The TCS3701 ambient-light sensor's registers, which its driver
// (vek/sensors/als/tcs3701/device.h) and its model (sim_devices/sim_tcs3701.h)
// share.

#include <array>
#include <cstdint>

namespace chip_regs::tcs3701 {

inline constexpr uint8_t kRegVsync = 0x40;
inline constexpr uint8_t kRegDelay = 0x41;
inline constexpr uint8_t kRegEnable = 0x80;
inline constexpr uint8_t kRegAilt = 0x84;
inline constexpr uint8_t kRegId = 0x92;
inline constexpr uint8_t kRegStatus = 0x93;
inline constexpr uint8_t kRegAdata = 0x95;  // six channels, 16 bits each
inline constexpr uint8_t kRegStatus6 = 0xA7;
inline constexpr uint8_t kRegCfg0 = 0xA9;
inline constexpr uint8_t kRegCfg1 = 0xAA;
inline constexpr uint8_t kRegCfg2 = 0xAB;
inline constexpr uint8_t kRegCfg5 = 0xAE;
inline constexpr uint8_t kRegCfg8 = 0xB1;
inline constexpr uint8_t kRegPers = 0xBD;
inline constexpr uint8_t kRegGpioCfg = 0xBE;
inline constexpr uint8_t kRegAstep = 0xCA;
inline constexpr uint8_t kRegFifoCfg0 = 0xD7;
inline constexpr uint8_t kRegCalibStat = 0xEE;
inline constexpr uint8_t kRegIntEnable = 0xF9;
inline constexpr uint8_t kRegControl = 0xFA;
inline constexpr uint8_t kRegFifoMap = 0xFC;
inline constexpr uint8_t kRegFifoLevel = 0xFD;
inline constexpr uint8_t kRegFdata = 0xFE;

// The identity at kRegId.
inline constexpr uint8_t kChipId = 0x18;

// kRegEnable.
inline constexpr uint8_t kEnablePower = 0x01;
inline constexpr uint8_t kEnableAls = 0x02;
inline constexpr uint8_t kEnableWait = 0x08;

// kRegStatus.
inline constexpr uint8_t kStatusFifo = 0x04;
inline constexpr uint8_t kStatusAls = 0x08;

// The FIFO's threshold (kRegFifoCfg0's code) in words.
inline constexpr std::array<uint8_t, 4> kFifoThresholdWords = {1, 4, 8, 16};

}  // namespace chip_regs::tcs3701
