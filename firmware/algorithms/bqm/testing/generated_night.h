#ifndef BQM_TESTING_GENERATED_NIGHT_H_
#define BQM_TESTING_GENERATED_NIGHT_H_

// A generated night for the breathing-quality algorithm: 8 hours of
// three-wavelength 25 Hz PPG with 0.25 Hz breathing and apnea-like pauses
// (no breathing for 30 s of every 10 minutes), two moving awakenings of
// 3 minutes and an LED-current step.

#include <cmath>
#include <cstdint>

namespace bqm_night {

constexpr uint64_t kSecond = 1'000'000'000ull;
constexpr uint64_t kSampleNs = 40'000'000ull;
constexpr uint64_t kStart = 3600 * kSecond;
constexpr double kHours = 8.0;
constexpr uint64_t kEnd = kStart + static_cast<uint64_t>(kHours * 3600) * kSecond;
constexpr double kPi = 3.14159265358979323846;

// Minutes (from the start) of the night's events.
constexpr uint64_t kAwakeningMinutes[] = {125, 300};  // 3 minutes of moving each
constexpr uint64_t kLedStepMinute = 200;
constexpr float kLedBefore = 10.0f, kLedAfter = 14.0f;

inline bool InAwakening(uint64_t t) {
  const uint64_t minute = (t - kStart) / (60 * kSecond);
  for (uint64_t m : kAwakeningMinutes) {
    if (minute >= m && minute < m + 3) return true;
  }
  return false;
}

// Apnea-like pause at `s` seconds from the start.
inline bool IsPause(double s) { return std::fmod(s, 600.0) < 30.0; }

// Whether the 70-s window ending at `window_end` held a pause.
inline bool HeldPause(uint64_t window_end) {
  const double end = static_cast<double>(window_end - kStart) / 1e9;
  for (double s = end - 70.0; s <= end; s += 1.0) {
    if (s >= 0 && IsPause(s)) return true;
  }
  return false;
}

// The scripted model's bytes: a window with a pause scores high.
constexpr int8_t kPauseByte = 20;
constexpr int8_t kBreathingByte = -30;
inline uint8_t ScriptedByte(uint64_t window_end) {
  return static_cast<uint8_t>(HeldPause(window_end) ? kPauseByte : kBreathingByte);
}

// The LED current the controller reports at `t` (it steps once, 20 s into
// the step minute).
inline float Led(uint64_t t) {
  return t >= kStart + (kLedStepMinute * 60 + 20) * kSecond ? kLedAfter : kLedBefore;
}

// Acceleration in m/s^2 at `t`.
struct Accel {
  float x, y, z;
};
inline Accel AccelAt(uint64_t t) {
  const double s = static_cast<double>(t - kStart) / 1e9;
  Accel a{0.3f, 0.1f, 9.7f};
  if (InAwakening(t)) {
    a.x += static_cast<float>(3.0 * std::sin(2 * kPi * 2.0 * s));
    a.z += static_cast<float>(3.0 * std::cos(2 * kPi * 1.3 * s));
  }
  return a;
}

// The three wavelengths' PPG at `t`.
struct Ppg {
  float c[3];
};
inline Ppg PpgAt(uint64_t t) {
  const double s = static_cast<double>(t - kStart) / 1e9;
  const double breath = IsPause(s) ? 0.0 : std::sin(2 * kPi * 0.25 * s);
  const double pulse = std::sin(2 * kPi * 1.1 * s);
  const float base = static_cast<float>(220000.0 + 2500.0 * breath);
  return {{base + static_cast<float>(900 * pulse), base + static_cast<float>(600 * pulse),
           base + static_cast<float>(700 * pulse)}};
}

}  // namespace bqm_night

#endif  // BQM_TESTING_GENERATED_NIGHT_H_
