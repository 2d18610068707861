#pragma once

// The operation stream of the wellness API fuzz target and its seed
// generator: one opcode byte, then its argument bytes.

#include <cstdint>

namespace wellness_fuzz {

enum Op : uint8_t {
  kTick = 0,              // period: 0 → 100 ms, else 1000 ms
  kAccelBatch = 1,        // count (1..32), amplitude, frequency - 1
  kEnable = 2,            // id, enable
  kEventCallback = 3,     // id
  kAppInteraction = 4,    // interaction
  kStep = 5,              // gap in 10 ms
  kOffWrist = 6,          // off
  kWallJump = 7,          // signed seconds
  kBodyData = 8,          // null flag, 23 bytes
  kAlgoSignal = 9,        // interaction
  kHeartRate = 10,        // bpm, confidence
  kResetStats = 11,       // daily, weekly
  kClient = 12,           // client pick, algorithm id, register
  kPpgSetting = 13,       // time step in 10 ms (signed), channel 3 drive
  kPpgBatch = 14,         // count (1..25), gap in ms, frequency pick
  kImuBatch = 15,         // stream, count (1..25), gap in ms
  kAltimBatch = 16,       // frequency pick
  kSleepState = 17,       // state, override on
  kThermBatch = 18,       // thermistor pick (internal, wrist), count (1..32), value
  kEdaBatch = 19,         // count (1..32), real part, imaginary part (signed, x100 ohm)
  kAlertThresholds = 20,  // null flag, high, low, override bits
  kTimebase = 21,         // base in s
  kNumOps = 22,
};

}  // namespace wellness_fuzz
