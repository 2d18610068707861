// The physiological signal model (see wellness_testing/physio.h).

#include "wellness_testing/physio.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <random>

namespace wellness_testing {
namespace {

constexpr double kPi = 3.14159265358979323846;

// A skewed Gaussian wave at phase `at` of a beat (wrapped over one cycle):
// the volume rises over `rise` and falls over `fall` (cycle fractions).
double Wave(double phase, double at, double rise, double fall) {
  double d = phase - at;
  d -= std::round(d);
  const double s = d < 0 ? rise : fall;
  return std::exp(-0.5 * d * d / (s * s));
}

// Beat shape of blood volume over one cycle, peak-to-peak 1: a systolic
// wave and a dicrotic (reflected) wave 0.4 of a cycle later. `u` in 0..1 moves the
// shape from a broad systolic wave alone to a sharp one with a large
// dicrotic wave, raising the second harmonic.
struct BeatShape {
  double rise, fall, dicrotic, low, span;

  explicit BeatShape(double u) {
    rise = 0.10 - 0.06 * u;
    fall = 0.20 - 0.10 * u;
    dicrotic = 1.2 * u;
    low = 1e9;
    double high = -1e9;
    for (int i = 0; i < 512; ++i) {
      const double v = Raw(i / 512.0);
      low = std::min(low, v);
      high = std::max(high, v);
    }
    span = high - low;
  }
  double Raw(double phase) const {
    return Wave(phase, 0.15, rise, fall) + dicrotic * Wave(phase, 0.55, 0.06, 0.09);
  }
  double operator()(double phase) const { return (Raw(phase) - low) / span; }

  double HarmonicRatio() const {
    double re[3] = {0, 0, 0}, im[3] = {0, 0, 0};
    for (int i = 0; i < 512; ++i) {
      const double v = (*this)(i / 512.0);
      for (int h = 1; h <= 2; ++h) {
        re[h] += v * std::cos(2 * kPi * h * i / 512.0);
        im[h] += v * std::sin(2 * kPi * h * i / 512.0);
      }
    }
    return std::hypot(re[2], im[2]) / std::hypot(re[1], im[1]);
  }
};

BeatShape ShapeFor(double harmonic2) {
  double best_u = 0, best_error = 1e9;
  for (int i = 0; i <= 200; ++i) {
    const double u = i / 200.0;
    const double error = std::abs(BeatShape(u).HarmonicRatio() - harmonic2);
    if (error < best_error) {
      best_error = error;
      best_u = u;
    }
  }
  return BeatShape(best_u);
}

// Slow wander: a few slow sinusoids of random phase, SD `sd`.
struct Wander {
  std::array<double, 3> hz{}, phase{};
  double amplitude = 0;
  Wander(double sd, std::mt19937& rng) {
    std::uniform_real_distribution<double> u(0, 1);
    for (int i = 0; i < 3; ++i) {
      hz[i] = 0.005 + 0.035 * u(rng);
      phase[i] = 2 * kPi * u(rng);
    }
    amplitude = sd * std::sqrt(2.0 / 3.0);
  }
  double operator()(double t) const {
    double v = 0;
    for (int i = 0; i < 3; ++i) v += std::sin(2 * kPi * hz[i] * t + phase[i]);
    return amplitude * v;
  }
};

// Beat clock: the phase of the current beat, with a new interval drawn at
// every beat from the rate, the jitter and the breathing.
struct BeatClock {
  double phase = 0, interval = 1;
  std::normal_distribution<double> normal{0.0, 1.0};

  template <class Rate>
  void Advance(double t, double dt, const Rate& bpm, double jitter, double rsa, double breath_hz,
               std::mt19937& rng) {
    phase += dt / interval;
    if (phase >= 1 || t == 0) {
      if (phase >= 1) phase -= 1;
      const double rate = std::max(20.0, bpm(t));
      const double breath = breath_hz > 0 ? std::sin(2 * kPi * breath_hz * t) : 0.0;
      interval = 60.0 / rate * (1 + jitter * normal(rng) - rsa * breath);
      interval = std::max(interval, 0.2);
    }
  }
};

}  // namespace

RateFn Steady(double bpm) {
  return [bpm](double) { return bpm; };
}

RateFn Ramp(double from, double to, double start, double ramp_s) {
  return [=](double t) {
    if (t <= start) return from;
    if (t >= start + ramp_s) return to;
    return from + (to - from) * (t - start) / ramp_s;
  };
}

double MeasuredHarmonicRatio(double harmonic2) { return ShapeFor(harmonic2).HarmonicRatio(); }

std::vector<PulseSecond> MakePulse(int seconds, const PulseOptions& o) {
  std::mt19937 rng(o.seed);
  std::normal_distribution<double> normal(0.0, 1.0);
  const BeatShape shape = ShapeFor(o.harmonic2);
  const Wander wander(o.wander_counts, rng);
  BeatClock beat;
  std::uniform_real_distribution<double> u(0, 1);
  const double arm_phase = 2 * kPi * u(rng);
  std::vector<PulseSecond> out(static_cast<size_t>(seconds));
  const double dt = 1.0 / kPpgRateHz;
  for (int s = 0; s < seconds; ++s) {
    PulseSecond& sec = out[static_cast<size_t>(s)];
    sec.truth_bpm = o.pulse ? o.bpm(s + 0.5) : 0.0;
    sec.steps_10s = static_cast<int>(std::lround(o.step_hz * 10));
    for (int i = 0; i < kPpgRateHz; ++i) {
      const double t = s + i * dt;
      beat.Advance(t, dt, o.bpm, o.jitter, o.sinus_arrhythmia, o.breathing_hz, rng);
      const double breath = o.breathing_hz > 0 ? std::sin(2 * kPi * o.breathing_hz * t) : 0.0;
      double v = o.dc_counts + wander(t) +
                 o.breathing_counts * std::sin(2 * kPi * o.breathing_hz * t + 0.7);
      // More blood in the tissue absorbs more light: the photocurrent falls
      // with the volume.
      if (o.pulse) v -= o.perfusion_counts * (1 + o.breathing_depth * breath) * shape(beat.phase);
      const double arm = o.arm_hz > 0 ? 2 * kPi * o.arm_hz * t + arm_phase : 0.0;
      if (o.arm_hz > 0) {
        v += o.arm_ppg_counts * (std::sin(arm + 0.4) + std::sin(2 * arm) / 3);
      }
      v += o.noise_counts * normal(rng);
      sec.ppg[i] = static_cast<uint32_t>(std::max(0.0, v));
      const double swing = o.arm_hz > 0 ? o.arm_g * std::sin(arm) : 0.0;
      sec.ax[i] = swing + 0.005 * normal(rng);
      sec.ay[i] = 0.5 * swing * std::cos(arm) + 0.005 * normal(rng);
      sec.az[i] = 1.0 + 0.2 * swing * swing + 0.005 * normal(rng);
    }
  }
  return out;
}

// --- Wrist accelerometer -----------------------------------------------------------------

namespace {

struct Vec {
  double x, y, z;
};
Vec operator+(Vec a, Vec b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
Vec operator*(double k, Vec a) { return {k * a.x, k * a.y, k * a.z}; }

// Rotations of a device-frame vector about the device's own axes.
Vec RotX(Vec v, double a) {
  return {v.x, std::cos(a) * v.y - std::sin(a) * v.z, std::sin(a) * v.y + std::cos(a) * v.z};
}
Vec RotY(Vec v, double a) {
  return {std::cos(a) * v.x + std::sin(a) * v.z, v.y, -std::sin(a) * v.x + std::cos(a) * v.z};
}
Vec RotZ(Vec v, double a) {
  return {std::cos(a) * v.x - std::sin(a) * v.y, std::sin(a) * v.x + std::cos(a) * v.y, v.z};
}

// World up, forward (walking direction) and lateral in the device frame.
struct Frame {
  Vec up, forward, lateral;
};

Frame PoseFrame(Pose pose) {
  Frame f{{0, 0, 1}, {1, 0, 0}, {0, 1, 0}};  // flat: face up, hand forward
  if (pose == Pose::kArmDown) {
    // Hand towards the ground, face outwards.
    f = {{-1, 0, 0}, {0, 0, 1}, {0, 1, 0}};
  } else if (pose == Pose::kTilted) {
    const double pitch = 45 * kPi / 180, roll = 30 * kPi / 180;
    for (Vec* v : {&f.up, &f.forward, &f.lateral}) *v = RotX(RotY(*v, pitch), roll);
  }
  return f;
}

AccelSample Sample(Vec v) { return {v.x, v.y, v.z}; }

}  // namespace

std::vector<AccelSample> MakeWalk(double seconds, double rate_hz, const WalkOptions& o,
                                  int* steps) {
  std::mt19937 rng(o.seed);
  std::normal_distribution<double> normal(0.0, 1.0);
  const Frame f = PoseFrame(o.pose);
  const int n = static_cast<int>(seconds * rate_hz);
  std::vector<AccelSample> out;
  out.reserve(static_cast<size_t>(n));
  double phase = 0, interval = 1 / o.step_hz, amplitude = o.amplitude_g;
  int taken = 0, stride = 0;
  const double dt = 1 / rate_hz;
  for (int i = 0; i < n; ++i) {
    phase += dt / interval;
    if (phase >= 1) {
      phase -= 1;
      ++taken;
      ++stride;
      interval = std::max(0.2, (1 + o.timing_jitter * normal(rng)) / o.step_hz);
      amplitude =
          std::max(0.2 * o.amplitude_g, o.amplitude_g * (1 + o.amplitude_jitter * normal(rng)));
    }
    const double p = 2 * kPi * phase;
    // Heel strike and push-off: a vertical bounce with its second harmonic,
    // a forward surge, a sway at the stride rate.
    const double vertical = amplitude * (std::sin(p) + 0.35 * std::sin(2 * p + 0.5));
    const double forward = 0.5 * amplitude * std::sin(p + 1.2);
    const double stride_phase = kPi * (stride % 2 + phase);
    const double lateral = 0.25 * amplitude * std::sin(stride_phase);
    Vec a = (1 + vertical) * f.up + forward * f.forward + lateral * f.lateral;
    // The arm swings at the stride rate about the device's y axis.
    a = RotY(a, o.swing_deg * kPi / 180 * std::sin(stride_phase));
    a = a + Vec{o.noise_g * normal(rng), o.noise_g * normal(rng), o.noise_g * normal(rng)};
    out.push_back(Sample(a));
  }
  if (steps) *steps = taken;
  return out;
}

std::vector<AccelSample> MakeActivity(Activity activity, double seconds, double rate_hz,
                                      uint32_t seed) {
  std::mt19937 rng(seed);
  std::normal_distribution<double> normal(0.0, 1.0);
  std::uniform_real_distribution<double> u(0, 1);
  const int n = static_cast<int>(seconds * rate_hz);
  const double dt = 1 / rate_hz;
  std::vector<AccelSample> out;
  out.reserve(static_cast<size_t>(n));
  double tap = 0;  // key-tap transient (g)
  double burst_end = -1, next_burst = 3 + 5 * u(rng), wave_hz = 2.5;
  double vib = 0, vib2 = 0;  // road vibration state
  double bump = 0, steer_phase = 0, steer_hz = 0.1;
  double pose_from = 0, pose_to = 0, turn_start = -10, pose_change = 60 + 60 * u(rng);
  for (int i = 0; i < n; ++i) {
    const double t = i * dt;
    Vec a{0, 0, 1};
    switch (activity) {
      case Activity::kTyping: {
        // Hands on a keyboard, wrist tilted a little; taps of the fingers
        // shake it at random, the hand drifts slowly.
        if (u(rng) < 6.0 * dt) tap += (0.03 + 0.05 * u(rng)) * (u(rng) < 0.5 ? 1 : -1);
        tap *= std::exp(-dt / 0.03);
        const double drift =
            0.05 * std::sin(2 * kPi * 0.03 * t) + 0.03 * std::sin(2 * kPi * 0.011 * t);
        a = RotY(RotX(Vec{0, 0, 1}, 0.15 + drift), 0.1);
        a.z += tap;
        a.x += 0.3 * tap;
        break;
      }
      case Activity::kWaving: {
        // Now and then a wave of the hand: forearm up, the hand swinging
        // side to side about the face's axis for a few seconds.
        if (t >= next_burst && burst_end < t) {
          burst_end = t + 2 + 3 * u(rng);
          wave_hz = 2.0 + 1.5 * u(rng);
          next_burst = burst_end + 5 + 15 * u(rng);
        }
        if (t < burst_end) {
          const double w = 2 * kPi * wave_hz;
          const double angle = 0.5 * std::sin(w * t);
          a = RotZ(Vec{1, 0, 0}, angle);
          a.y += -0.1 * w * w / 9.81 * angle;  // the hand's sideways acceleration
        } else {
          a = Vec{-0.9, 0.1, 0.4};
        }
        break;
      }
      case Activity::kDriving: {
        // Hands on the wheel: steering turns the wrist slowly, the road
        // shakes it at 8-15 Hz, and bumps come now and then.
        if (u(rng) < 0.05 * dt) steer_hz = 0.05 + 0.25 * u(rng);
        steer_phase += 2 * kPi * steer_hz * dt;
        const double steer = 0.35 * std::sin(steer_phase);
        vib = 0.8 * vib + 0.2 * normal(rng);
        vib2 = 0.8 * vib2 + 0.2 * vib;
        if (u(rng) < 0.1 * dt) bump = (0.1 + 0.2 * u(rng)) * (u(rng) < 0.5 ? 1 : -1);
        bump *= std::exp(-dt / 0.15);
        a = RotX(RotY(Vec{0, 0, 1}, 0.8), 0.5 + steer);
        a.z += 0.05 * (vib - vib2) * 4 + bump;
        a.x += 0.03 * std::sin(2 * kPi * 0.02 * t);  // speeding up and braking
        break;
      }
      case Activity::kRest: {
        // Still on a table or a lap, turned over now and then (in 2 s).
        if (t >= pose_change) {
          pose_from = pose_to;
          pose_to = 1.2 * (u(rng) - 0.5);
          turn_start = t;
          pose_change = t + 60 + 120 * u(rng);
        }
        const double k = std::min(1.0, (t - turn_start) / 2);
        a = RotX(Vec{0, 0, 1}, pose_from + k * (pose_to - pose_from));
        break;
      }
    }
    a = a + Vec{0.005 * normal(rng), 0.005 * normal(rng), 0.005 * normal(rng)};
    out.push_back(Sample(a));
  }
  return out;
}

// --- Blood oxygen ------------------------------------------------------------------------

double RatioForSpo2(double spo2_percent, const Calibration& calibration) {
  double lo = 0.3, hi = 2.0;
  for (int i = 0; i < 60; ++i) {
    const double mid = (lo + hi) / 2;
    if (calibration(mid) > spo2_percent) {
      lo = mid;
    } else {
      hi = mid;
    }
  }
  return (lo + hi) / 2;
}

std::vector<OxygenSecond> MakeOxygen(int seconds, const OxygenOptions& o) {
  std::mt19937 rng(o.seed);
  std::normal_distribution<double> normal(0.0, 1.0);
  const BeatShape shape = ShapeFor(0.5);
  const Wander wander(o.wander, rng);
  BeatClock beat;
  const RateFn rate = Steady(o.bpm);
  std::vector<OxygenSecond> out(static_cast<size_t>(seconds));
  const double dt = 1.0 / kPpgRateHz;
  double r = RatioForSpo2(o.spo2(0), o.calibration);
  for (int s = 0; s < seconds; ++s) {
    OxygenSecond& sec = out[static_cast<size_t>(s)];
    sec.truth_spo2 = o.spo2(s + 0.5);
    r = RatioForSpo2(sec.truth_spo2, o.calibration);
    for (int i = 0; i < kPpgRateHz; ++i) {
      const double t = s + i * dt;
      beat.Advance(t, dt, rate, o.jitter, 0.04, o.breathing_hz, rng);
      const double breath = o.breathing_hz > 0 ? std::sin(2 * kPi * o.breathing_hz * t) : 0.0;
      const double pulse = shape(beat.phase) * (1 + 0.1 * breath);
      const double level = 1 + wander(t) + 0.001 * breath;
      const double ac[3] = {r * o.perfusion, o.perfusion, o.third_scale * o.perfusion};
      for (int c = 0; c < 3; ++c) {
        const double v = o.dc[c] * (level - ac[c] * pulse) + o.noise_counts * normal(rng);
        sec.ppg[i][c] = static_cast<uint32_t>(std::max(0.0, v));
      }
    }
  }
  return out;
}

}  // namespace wellness_testing
