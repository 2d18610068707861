// Generated PPG (signal A in photocurrent counts, 25 Hz) and accelerometer
// traces of a known heart rate, for the heart-rate tests.
#pragma once

#include <cmath>
#include <cstdint>
#include <functional>
#include <random>
#include <vector>

namespace hr_test {

struct Second {
  uint32_t ppg[25];  // converted signal A (the subset's conversion applied)
  uint32_t raw[25];  // signal A in photocurrent counts
  uint32_t changed = 0;
  int16_t x[25], y[25], z[25];
  int16_t steps_10s = 0;
  double truth_bpm = 0;
};

struct TraceOptions {
  std::function<double(double)> bpm = [](double) { return 72.0; };
  double cadence_spm = 0;        // steps per minute of an arm artefact (0: none)
  double artefact_counts = 0;    // its amplitude in photocurrent counts
  double cardiac_counts = 3000;  // pulse amplitude in photocurrent counts
  double noise_counts = 150;
  double setting_change_at = -1;    // seconds; the drive step is 40000 counts
  double setting_change_scale = 1;  // the pulse's and wander's scale after the change
  uint32_t seed = 1;
};

// Signal A as the AFE reports it: a DC level near 600000 counts, the pulse
// (fundamental and two harmonics, a slow rise and a fast fall), respiration at 0.25 Hz modulating
// the pulse and the baseline, a slow baseline wander and white noise.
inline std::vector<Second> MakeTrace(int seconds, const TraceOptions& o) {
  std::mt19937 rng(o.seed);
  std::normal_distribution<double> noise(0.0, 1.0);
  std::vector<Second> out(seconds);
  double phase = 0, step_phase = 0;
  bool changed = false;
  for (int s = 0; s < seconds; ++s) {
    Second& sec = out[s];
    sec.truth_bpm = o.bpm(s + 0.5);
    const int steps = static_cast<int>(o.cadence_spm / 6.0);  // steps in 10 s
    sec.steps_10s = static_cast<int16_t>(steps);
    for (int i = 0; i < 25; ++i) {
      const double t = s + i / 25.0;
      phase += 2 * M_PI * o.bpm(t) / 60.0 / 25.0;
      step_phase += 2 * M_PI * o.cadence_spm / 60.0 / 25.0;
      const double resp = std::sin(2 * M_PI * 0.25 * t);
      double a = 2000.0 * resp + 4000.0 * std::sin(2 * M_PI * 0.02 * t);
      // The photocurrent falls fast at each systolic upstroke of the
      // blood volume and recovers slowly: a sawtooth's first harmonics.
      a -= o.cardiac_counts * (1.0 + 0.1 * resp) *
           (std::sin(phase) + 0.4 * std::sin(2 * phase) + 0.2 * std::sin(3 * phase));
      a += o.artefact_counts * std::sin(step_phase);
      const bool after_change = o.setting_change_at >= 0 && t >= o.setting_change_at;
      if (after_change) a *= o.setting_change_scale;
      a += 600000.0 + o.noise_counts * noise(rng);
      if (after_change) a += 40000.0;
      // The changed bit marks the first sample of the new setting.
      if (after_change && !changed) {
        sec.changed |= 1u << i;
        changed = true;
      }
      const uint32_t raw = static_cast<uint32_t>(a < 0 ? 0 : a);
      sec.raw[i] = raw;
      sec.ppg[i] = ((raw - 436906u) >> 5) + 32768u;
      // Arm swing on x at the step cadence, gravity on z.
      sec.x[i] = static_cast<int16_t>(o.cadence_spm > 0 ? 1500.0 * std::sin(step_phase) : 0.0) +
                 static_cast<int16_t>(20.0 * noise(rng));
      sec.y[i] = static_cast<int16_t>(20.0 * noise(rng));
      sec.z[i] = static_cast<int16_t>(4096.0 + 20.0 * noise(rng));
    }
  }
  return out;
}

// The scenarios the pipeline tests and the picture run.
// Rest: a minute at 72 bpm.
inline constexpr int kRestSeconds = 60;
inline TraceOptions RestOptions() { return TraceOptions{}; }

// Ramp: 70 bpm for 20 s, up to 120 bpm over 60 s, then 20 s at 120 bpm.
inline constexpr int kRampSeconds = 100;
inline TraceOptions RampOptions() {
  TraceOptions o;
  o.bpm = [](double t) { return t < 20 ? 70.0 : t < 80 ? 70.0 + 50.0 * (t - 20) / 60.0 : 120.0; };
  return o;
}

// Run: 40 s of rest at 75 bpm in the default mode, then, with the trackers
// restarted for a running mode, a run at 170 steps/min whose arm swing leaks
// into the PPG at the cadence while the heart rate rises from 75 to 150 bpm
// over 150 s and stays there.
inline constexpr int kRunRestSeconds = 40, kRunSeconds = 300;
inline constexpr double kRunCadenceSpm = 170;
inline TraceOptions RunRestOptions() {
  TraceOptions o;
  o.bpm = [](double) { return 75.0; };
  return o;
}
inline TraceOptions RunOptions() {
  TraceOptions o;
  o.bpm = [](double t) { return t < 150 ? 75.0 + 75.0 * t / 150.0 : 150.0; };
  o.cadence_spm = kRunCadenceSpm;
  o.artefact_counts = 4000;
  o.seed = 3;
  return o;
}

}  // namespace hr_test
