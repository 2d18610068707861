#pragma once

// Generated accelerometer / gyroscope traces of wrist gestures with known
// events: the watch held in one orientation (still or with a wobble), turned
// between orientations over a set time (a raise towards the face, a turn
// face down), and a walking arm swing. Gravity is 9.80665 m/s² along the
// watch's "up" unit vector; the gyroscope carries the turn rate.

#include <cmath>
#include <cstdint>
#include <vector>

namespace morvel::sensors::testing {

inline constexpr double kPi = 3.14159265358979323846;

struct WristSample {
  int64_t t_ns;
  float accel[3];
  float gyro[3];
};

struct Dir {
  float x, y, z;
};

// Watch orientations (gravity direction in the watch frame, unit length).
inline constexpr Dir kFacing{0.0f, 0.7f, 0.714143f};     // raised, looking at it
inline constexpr Dir kHanging{-0.98f, 0.0f, 0.198997f};  // arm down at the side
inline constexpr Dir kFaceDown{0.0f, -0.7f, -0.714143f};
inline constexpr Dir kMouth{0.5f, 0.5f, 0.707107f};  // raised towards the mouth

class WristTrace {
 public:
  static constexpr float kGravity = 9.80665f;

  explicit WristTrace(float rate_hz = 25.0f, int64_t start_ns = 0)
      : period_ns_(static_cast<int64_t>(1e9 / rate_hz)), t_ns_(start_ns) {}

  // Holds `d` for `seconds`, with a wobble of `wobble` m/s² at 3 Hz on every
  // axis (0: perfectly still).
  WristTrace& Hold(Dir d, double seconds, float wobble = 1.0f) {
    const int n = Count(seconds);
    for (int i = 0; i < n; ++i) Emit(d, wobble, {0.0f, 0.0f, 0.0f});
    current_ = d;
    return *this;
  }

  // Turns from the current orientation to `d` over `seconds` (more than a
  // quarter turn goes through the halfway orientation).
  WristTrace& Turn(Dir d, double seconds, float wobble = 1.0f) {
    const Dir from = current_;
    if (Dot(from, d) < 0.0) {
      Dir mid{from.x + d.x, from.y + d.y, from.z + d.z};
      double len = std::sqrt(Dot(mid, mid));
      if (len < 1e-3) {  // opposite: halfway is perpendicular to both
        mid = Dir{1.0f, 0.0f, 0.0f};
        if (std::fabs(Dot(mid, from)) > 0.9) mid = Dir{0.0f, 0.0f, 1.0f};
        len = 1.0;
      }
      mid = Dir{static_cast<float>(mid.x / len), static_cast<float>(mid.y / len),
                static_cast<float>(mid.z / len)};
      Turn(mid, seconds / 2, wobble);
      return Turn(d, seconds / 2, wobble);
    }
    const int n = Count(seconds);
    const float rate =
        static_cast<float>(std::acos(std::fmax(-1.0, std::fmin(1.0, Dot(from, d)))) / seconds);
    for (int i = 1; i <= n; ++i) {
      const float f = static_cast<float>(i) / static_cast<float>(n);
      Dir v{from.x + f * (d.x - from.x), from.y + f * (d.y - from.y), from.z + f * (d.z - from.z)};
      const float len = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
      v = Dir{v.x / len, v.y / len, v.z / len};
      Emit(v, wobble, {rate, 0.0f, 0.0f});
    }
    current_ = d;
    return *this;
  }

  // Walking arm swing: ±35° about the hanging pose at 0.9 Hz with step jolts.
  WristTrace& Walk(double seconds) {
    const int n = Count(seconds);
    for (int i = 0; i < n; ++i) {
      const double t = static_cast<double>(t_ns_) / 1e9;
      const float a = static_cast<float>(0.61 * std::sin(2.0 * kPi * 0.9 * t));
      const Dir v{-std::cos(a), std::sin(a), 0.2f};
      const float rate = static_cast<float>(0.61 * 2.0 * kPi * 0.9 * std::cos(2.0 * kPi * 0.9 * t));
      Emit(v, static_cast<float>(1.0 * std::fabs(std::sin(2.0 * kPi * 1.8 * t))),
           {0.0f, 0.0f, rate});
    }
    current_ = kHanging;
    return *this;
  }

  const std::vector<WristSample>& samples() const { return samples_; }
  int64_t now_ns() const { return t_ns_; }

 private:
  static double Dot(Dir a, Dir b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
  int Count(double seconds) const {
    return static_cast<int>(std::lround(seconds * 1e9 / static_cast<double>(period_ns_)));
  }
  void Emit(Dir d, float wobble, Dir rate) {
    const double t = static_cast<double>(t_ns_) / 1e9;
    const float w = wobble * static_cast<float>(std::sin(2.0 * kPi * 3.0 * t));
    samples_.push_back(WristSample{t_ns_,
                                   {kGravity * d.x + w, kGravity * d.y + w, kGravity * d.z + w},
                                   {rate.x + 0.1f * w, rate.y, rate.z}});
    t_ns_ += period_ns_;
  }

  int64_t period_ns_;
  int64_t t_ns_;
  Dir current_ = kHanging;
  std::vector<WristSample> samples_;
};

}  // namespace morvel::sensors::testing
