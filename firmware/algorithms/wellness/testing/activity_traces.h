#ifndef WELLNESS_TESTING_ACTIVITY_TRACES_H_
#define WELLNESS_TESTING_ACTIVITY_TRACES_H_

// Generated activity with known truth for the activity modules' tests and
// pictures: a twelve-hour night at the wrist and a pool swim.

#include <cmath>
#include <cstdint>

#include "wellness/sampling.h"

namespace wellness_traces {

constexpr double kPi = 3.14159265358979323846;

// Twelve hours at 20 Hz: two active hours, eight hours of a still wrist
// with a six-second turnover every 40 minutes, two active hours.
struct Night {
  static constexpr uint32_t kOnset = 2 * 3600, kEnd = 10 * 3600, kTotal = 12 * 3600;
  uint32_t lcg = 12345;
  int Noise(int amplitude) {
    lcg = lcg * 1103515245u + 12345u;
    return static_cast<int>((lcg >> 16) % (2 * amplitude + 1)) - amplitude;
  }
  static bool Asleep(uint32_t sec) { return sec >= kOnset && sec < kEnd; }
  // Sample i (0-19) of second `sec`.
  algo_accel_sample_t Sample(uint32_t sec, int i) {
    const bool night = Asleep(sec);
    const bool turnover = night && (sec - kOnset) % 2400 >= 1200 && (sec - kOnset) % 2400 < 1206;
    const double t = sec + i / 20.0;
    algo_accel_sample_t s{};
    if (!night) {
      s.x = static_cast<int16_t>(1500 * std::sin(2 * kPi * 1.8 * t) + Noise(200));
      s.y = static_cast<int16_t>(800 * std::cos(2 * kPi * 0.9 * t) + Noise(200));
      s.z = static_cast<int16_t>(3500 + Noise(300));
    } else if (turnover) {
      const double a = kPi * ((sec - kOnset) % 2400 - 1200 + i / 20.0) / 6.0;
      s.x = static_cast<int16_t>(4096 * std::sin(a));
      s.z = static_cast<int16_t>(4096 * std::cos(a));
    } else {
      s.x = static_cast<int16_t>(Noise(40));
      s.y = static_cast<int16_t>(Noise(40));
      s.z = static_cast<int16_t>(4096 + Noise(40));
    }
    return s;
  }
};

// Orientation of the forearm: heading `yaw` and elevation `pitch` of the
// device x axis, roll `roll` about it (radians), as a Q30 quaternion
// (x, y, z, w): yaw about z, then -pitch about y, then roll about x.
inline void Orientation(double yaw, double pitch, double roll, int32_t q[4]) {
  const double cy = std::cos(yaw / 2), sy = std::sin(yaw / 2);
  const double cp = std::cos(-pitch / 2), sp = std::sin(-pitch / 2);
  const double cr = std::cos(roll / 2), sr = std::sin(roll / 2);
  const double w = cy * cp * cr + sy * sp * sr;
  const double x = cy * cp * sr - sy * sp * cr;
  const double y = cy * sp * cr + sy * cp * sr;
  const double z = sy * cp * cr - cy * sp * sr;
  const double s = 1073741823.0;
  q[0] = static_cast<int32_t>(x * s);
  q[1] = static_cast<int32_t>(y * s);
  q[2] = static_cast<int32_t>(z * s);
  q[3] = static_cast<int32_t>(w * s);
}

// A pool swim at 25 Hz: laps of arm strokes (a pitch swing of +-60 degrees
// every 2.5 s, the arm under water while it points down) along one
// heading, each wall a 1 s turn of 180 degrees and a 5 s glide under
// water; after the last lap the swimmer rests at the wall.
struct Pool {
  uint32_t laps;
  double lap_s = 30, turn_s = 1, glide_s = 5, stroke_s = 2.5;
  double Total() const { return laps * lap_s + (laps - 1) * (turn_s + glide_s); }
  // Orientation and pressure (Pa) at time t (s).
  void At(double t, double* yaw, double* pitch, double* pa) const {
    const double period = lap_s + turn_s + glide_s;
    const uint32_t lap = static_cast<uint32_t>(t / period);
    const double u = t - lap * period;
    const double heading = (lap % 2) * kPi;
    const double surface = 101325;
    if (lap >= laps || (lap + 1 == laps && u >= lap_s)) {
      *yaw = heading;
      *pitch = -0.1;
      *pa = surface + 3000;
    } else if (u < lap_s) {
      *yaw = heading;
      *pitch = -kPi / 3 * std::sin(2 * kPi * u / stroke_s);
      const double depth = *pitch < 0 ? 0.4 * -std::sin(*pitch) : 0;
      *pa = surface + depth * 9800;
    } else if (u < lap_s + turn_s) {
      *yaw = heading + kPi * (u - lap_s) / turn_s;
      *pitch = -0.2;
      *pa = surface + 3000;
    } else {
      *yaw = heading + kPi;
      *pitch = -0.1;
      *pa = surface + 3000;
    }
  }
};

}  // namespace wellness_traces

#endif  // WELLNESS_TESTING_ACTIVITY_TRACES_H_
