// A physiological signal model for testing the wellness algorithms: the
// wrist PPG of a pulse (systolic and dicrotic waves, beat-to-beat jitter,
// breathing, baseline wander, perfusion, noise, arm-motion artefact) with
// the accelerometer of the same arm; walks and everyday non-walking
// activities as wrist accelerometer traces in any pose; and red/infrared
// PPG whose ratio of ratios follows a blood-oxygen truth.
//
// The model knows nothing of the algorithms: it is built from the shapes
// of the physiology, not from any algorithm's tuning. Everything is
// deterministic for a given seed. Host only (uses the standard library's
// containers and random engines); not for the firmware.
//
// Units: photocurrents in AFE counts, accelerations in g (device frame:
// x along the forearm towards the hand, y across it, z out of the watch
// face), times in seconds. Callers convert to their sensor's units.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

namespace wellness_testing {

constexpr int kPpgRateHz = 25;

// Rate of the heart over time, in bpm.
using RateFn = std::function<double(double t)>;
RateFn Steady(double bpm);
// `from` until `start`, a linear ramp to `to` over `ramp_s`, then `to`.
RateFn Ramp(double from, double to, double start, double ramp_s);

struct PulseOptions {
  RateFn bpm = Steady(70);
  // Amplitude of the pulse's second harmonic over its fundamental; the
  // dicrotic wave's size is chosen to give it (0.3 to 1.3).
  double harmonic2 = 0.5;
  double perfusion_counts = 2000;  // peak-to-peak of the pulsatile photocurrent
  double dc_counts = 600000;
  double jitter = 0.03;            // beat-to-beat interval SD, a fraction of the interval
  double breathing_hz = 0.25;      // 0: no breathing
  double breathing_depth = 0.15;   // amplitude modulation of the pulse
  double breathing_counts = 1500;  // baseline swing with breathing
  double sinus_arrhythmia = 0.04;  // interval modulation with breathing (fraction)
  double wander_counts = 3000;     // slow baseline wander (SD)
  double noise_counts = 100;       // white noise (SD)
  bool pulse = true;               // false: no cardiac component at all
  // Arm motion: sway of the arm at `arm_hz` with acceleration amplitude
  // `arm_g`, leaking into the photocurrent with `arm_ppg_counts` (with a
  // second harmonic of a third of it).
  double arm_hz = 0;
  double arm_g = 0;
  double arm_ppg_counts = 0;
  double step_hz = 0;  // steps a second reported beside the trace (0: none)
  uint32_t seed = 1;
};

// One second at 25 Hz.
struct PulseSecond {
  uint32_t ppg[kPpgRateHz];  // photocurrent counts (one LED minus ambient)
  double ax[kPpgRateHz], ay[kPpgRateHz], az[kPpgRateHz];
  int steps_10s = 0;     // steps in the last 10 s
  double truth_bpm = 0;  // mean rate over the second (0 without a pulse)
};

std::vector<PulseSecond> MakePulse(int seconds, const PulseOptions& o);

// Ratio of the second harmonic to the fundamental of the beat shape that
// MakePulse uses for `harmonic2` (for checking the model itself).
double MeasuredHarmonicRatio(double harmonic2);

// --- Wrist accelerometer -----------------------------------------------------------------

enum class Pose {
  kFlat,     // watch face up, forearm level (gravity on z)
  kArmDown,  // arm hanging, hand down (gravity along the forearm)
  kTilted,   // forearm raised 45 degrees and rolled 30 degrees
};

struct WalkOptions {
  double step_hz = 1.8;      // steps a second
  double amplitude_g = 0.4;  // vertical acceleration at the step rate (peak)
  Pose pose = Pose::kFlat;
  double swing_deg = 12;           // arm swing at half the step rate (peak angle)
  double timing_jitter = 0.03;     // step interval SD, a fraction
  double amplitude_jitter = 0.15;  // step amplitude SD, a fraction
  double noise_g = 0.01;
  uint32_t seed = 1;
};

struct AccelSample {
  double x, y, z;
};

// `seconds` of a walk sampled at `rate_hz`; `steps` receives the number of
// steps taken.
std::vector<AccelSample> MakeWalk(double seconds, double rate_hz, const WalkOptions& o, int* steps);

enum class Activity { kTyping, kWaving, kDriving, kRest };
// `seconds` of an activity with no steps, sampled at `rate_hz`.
std::vector<AccelSample> MakeActivity(Activity a, double seconds, double rate_hz, uint32_t seed);

// --- Blood oxygen ------------------------------------------------------------------------

// A calibration: the SpO2 (percent) an oximeter reads for a ratio of
// ratios R = (AC/DC red) / (AC/DC infrared); falling in R over 0.3-2.
using Calibration = std::function<double(double r)>;
// The R in 0.3-2 that `calibration` maps to `spo2_percent` (bisection).
double RatioForSpo2(double spo2_percent, const Calibration& calibration);

struct OxygenOptions {
  std::function<double(double t)> spo2 = [](double) { return 97.0; };  // percent
  Calibration calibration = [](double r) { return 110.0 - 25.0 * r; };
  double bpm = 62;
  double perfusion = 0.02;                        // infrared AC peak-to-peak over DC
  double dc[3] = {130000.0, 150000.0, 140000.0};  // red, infrared, third LED
  double third_scale = 0.8;                       // third LED's perfusion relative to infrared
  double jitter = 0.03;
  double breathing_hz = 0.25;
  double noise_counts = 20;
  double wander = 0.002;  // slow DC wander, fraction of DC
  uint32_t seed = 1;
};

struct OxygenSecond {
  uint32_t ppg[kPpgRateHz][3];  // red, infrared, third LED (counts)
  double truth_spo2 = 0;
};

std::vector<OxygenSecond> MakeOxygen(int seconds, const OxygenOptions& o);

}  // namespace wellness_testing
