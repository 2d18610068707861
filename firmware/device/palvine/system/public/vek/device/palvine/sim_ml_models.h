#pragma once

// The host image's trained-model stand-in. The board's trained weights are
// not part of this tree, and the kit's interpreter does not infer (its
// outputs are a hash of the inputs), so the simulated watch answers its
// models from what they are given:
//
// - Reference models (ReferenceModels): for each model id below, a small
//   deterministic function of the model's own input tensor, as its caller
//   lays it out, giving the output its caller reads. They are reference
//   behaviour computed by plain signal processing, not trained weights:
//   good enough for a simulated wearer whose motion and pulse are clear,
//   blind to everything a trained model learns beyond that.
// - Scripted models: when VEK_SIM_ML_SCRIPT names a file (a path under the
//   simulation root), its script (the scripted models' format: one answer a
//   line, "<model id> <output value>...") answers the models it names, in
//   order, the last repeating, in place of their reference models. A file
//   that does not parse is logged to standard error and changes nothing.
// - Every other model runs on the kit, as on the watch; the start-up log
//   names each such model once (today every model of the board's tables
//   has a reference model).
//
// Reference behaviour, not trained weights:
//
// clang-format off
// | id | model | input (as the caller lays it out) | reference: what it computes | what it cannot |
// |----|-------|-----------------------------------|-----------------------------|----------------|
// | 0 | tilt to wake | 25 samples x 6 (gravity's projections on the wrist's facing, side and back directions, then the filtered gyroscope in rad/s), oldest first | 0.95 when the last 3 samples face the wearer (mean facing projection 0.8 or more) and that projection rose by 0.3 or more within the window; 0.05 otherwise | tell a glance from any turn that ends facing up; raises slower than the window; it ignores the gyroscope |
// | 1 | activity recognition (stateful) | 32 rows at 25 Hz of x, y, z clipped at 2 g (/2) and at 6 g (/6) | over the last 10.24 s of the 6 g channels: intensity (standard deviation of the magnitude, g) and cadence (the strongest 0.7-4 Hz component of the magnitude, clear when it holds 40% of the band); still under 0.015 g; run for a clear cadence of 2.4 Hz or more, or of 0.8 g and more; walk for a clear cadence of 1.2-2.4 Hz; vehicle for motion without a clear cadence under 0.25 g; stronger motion without a cadence is cycling (the hands on the handlebars) when the wrist's orientation holds (each 1.28 s block's mean acceleration within 15 degrees of the 10.24 s mean), else no class (all nine read outputs equal); 0.9 on the class (outputs 1 still, 3 cycling, 5 run, 7 vehicle, 8 walk) and 0.1 on the next likeliest | stationary cycling, rowing, elliptical and cardio machines (never given); a ride on a smooth road (a vehicle) or one that swings the arms (no class); the orientation's meaning (which way the display faces); a still passenger is still |
// | 2 | fall detection | 150 samples of x, y, z in m/s², oldest first | the fall probability (second output; the first is 1 minus it): 0.9 for an impact of 3 g or more followed by a still last second (its magnitude within 0.1 g), otherwise 0.05 | slow falls, falls onto something soft, a still wearer after a hard clap |
// | 3 | heart rate (stateful) | 48 rows at 25 Hz: two values per PPG channel (band-passed, motion-cancelled), then x, y, z | the spectrum of the channels' mean motion-cancelled value over the last 11.5 s at the 94 bins (31 + 2i bpm); the pulse is the peak, or a half or a third of its rate when that holds a quarter of the peak's power; the bins within one resolution cell of the clear peaks of the window's x, y, z (against their mean, gravity, in any unit; a tenth of the strongest and at least 0.02 g: the wrist's cadence, its arm swing) count for nothing when a clear pulse, a peak of the whole spectrum and no harmonic of a peak there, stands elsewhere, else the peak there is the pulse; a rate change in the newest 5.8 s must stand clear of the motion; when the pulse and its harmonics hold 40% of the band's power, the bins within 4 of the pulse weighted by their squared power; otherwise, and for the first 7.7 s, a flat distribution (no confident rate); when the newest 5.8 s alone hold a pulse more than 10 bpm from it, with 60% of their band's power, the rate has changed: the history starts again from them and they answer; an all-zero window (the warm-up after a reset) starts the history again | rates outside 31-217 bpm; windows at another rate than 25 Hz (it reads them as 25 Hz); follows a slowly changing rate about 6 s late, a jump within 6 s; motion within about 6 bpm of the pulse's rate (the cadence, the arm's swing or a harmonic) is taken for the pulse |
// | 4 | raise to talk | 32 samples x 10 (band-passed accelerometer and gyroscope, zero-centred norm, projections on three directions), oldest first | 0.95 when the last 8 samples hold the watch at the mouth (first projection at least 0.8, the zero-centred norm under 0.3 g) after a raise (that projection at least 0.35 lower in the first 8 samples); 0.05 otherwise; second output (raise to record) 0 | who is speaking; raises that end elsewhere |
// | 16 | running dynamics encoder | 250 pairs at 50 Hz of x, y, z (m/s²) and the gyroscope (rad/s), oldest first | a 32-value embedding whose first four are plain measures of the bounce (the rest 0): the vertical acceleration's (the projection on the window's mean acceleration, less gravity) strongest clear 0.7-4 Hz component gives the cadence (Hz) and, from its amplitude A, the vertical oscillation 2A / (2 pi f)^2 (m); the share of the window accelerating upwards over the cadence gives the ground contact time (s); the magnitude's standard deviation the intensity (g); no clear cadence or under 0.05 g: all 0 | arm swing taken for the body's bounce; a non-sinusoidal bounce's true amplitude and contact; the gyroscope is ignored |
// | 7 | vertical oscillation head | the encoder's embedding | its vertical oscillation (m) | anything the embedding does not hold |
// | 8 | ground contact time head | the encoder's embedding | its ground contact time (s) | as 7 |
// | 18 | running detector | the encoder's window | 0.9 for a clear cadence of 2.3 Hz or more at 0.3 g or more, else 0.05 | a slow jog below 2.3 steps a second; a fast walk's strong arm swing |
// | 19 | glanceability | the game-rotation quaternion x, y, z, w | how far the display faces up: (1 - 2(x^2 + y^2) - 0.2) / 0.6, clamped to 0-1 | the wearer's line of sight; a watch face up on a table is glanceable |
// | 20 | step arbitration | 18 time-domain features, then two spectral blocks of 54 | spectral for a walking spectrum (the smoothed spectrum's 0-2.9 Hz band holds at least 60% of its power and the acceleration's RMS is at least 0.05 g): 0.1, 0, 0.9; else time domain: 0.9, 0, 0.1 | irregular gaits; slow shuffles |
// | 5 | loss of pulse | 22 rows of 24 normalised features, time-major: even rows the frames 68-46 s ago, odd rows the newest 22 s | a vote, 0.95 (else 0.05), when the older rows hold a pulse (the PPG spectrum's largest pair of bins 3 times its middle one, features 14 and 13) and the newest do not (that ratio under 2.5, or the mean half-wave amplitude, feature 0, fallen to a fifth) | a pulse too weak for its spectrum to stand out before it stopped; motion at the pulse's rate after it stopped |
// | 17 | low SpO2 (stateful) | 64 rows of 16: normalised red, infrared and green / 4, their AC, the red and infrared DC (clamped), then their log-compressed forms | the ratio of ratios R from the normalised red's and infrared's RMS, SpO2 = 110 - 25 R: p(low), p(medium), p(high) 0.8 on low (under 90 %), medium (90-94 %) or high, 0.1 on the others; no infrared pulse (RMS under 0.01): a third each (uncertain) | the wearer's own calibration; it keeps no state between windows |
// | 11 | sleep stages (stateful) | 30 signed bytes, one a second, of the accelerometer's magnitude over 0.98-1.03 g scaled to [-1, 1] (scale 1/127.5, zero point -1) | four signed class logits (scale 0.12782304, zero point -47; byte k the class (k + 3) mod 4): logit 4 on still sleep (class 0, mask 0x1) for a movement (the values' standard deviation) under 0.15, on restless sleep (class 1, 0x2) under 0.35, else on awake (class 3, 0x8); 0 on the others | deep, light and REM sleep (class 2 is never given); a still wearer awake |
// | 12 | breathing quality (sleep apnoea) | three 1750-sample quantised PPG channels, then 110 quantised DC ratios (scale 0.018237649, zero point -73) | one signed byte (scale 0.074778087, zero point -30), the logit 8 (swing - 0.3) clamped to ±4, swing being the dequantised DC ratios' peak-to-peak: steady breathing scores low, desaturation cycles high | the PPG's breathing and apnoea shapes (the PPG channels are not read) |
// | 13 | one-handed gestures | 100 rows at 100 Hz of six signed bytes (scale 0.117545955): accelerometer (m/s²), gyroscope (rad/s) | three scores (dequantised (q + 128) / 256), 0.9 on the class and 0.05 on the others: double pinch (1) for exactly two taps (the magnitude 0.5 g or more off its median) 0.1-0.5 s apart while the wrist turns less than 0.5 rad, wrist turn (2) for a roll about the forearm (x) of 1.2 rad or more without a spin of 3 rad/s about the other axes, else no gesture (0) | pinches felt only in the fingers; a turn made as a spin of the whole arm |
// | 14 | one-handed gesture authentication | as 13 | the negative and the positive score: 0.1 and 0.9 for 13's double pinch, else 0.9 and 0.1 | the wearer |
// | 10 | sensor compression encoder | 35 rows (5 of context, 30 new) of two residual stages of the x, y, z and PPG codes (/ 255, the first stage over [-4, 4]) | eight latent vectors of four: vector t the new samples' t-th eighth's mean of each channel's first-stage value, halved | anything finer than an eighth of the window's means (the second stage is not read) |
//
// clang-format on
// A reference model refuses an input as the kit does: an input shorter than
// the model's input tensors, or an output buffer that is not the size of
// its output tensors, fails the inference (logged). It is used only where
// the board's tensors are the ones it reads and writes.
//
// Host builds only. Answer runs on the workers' threads.

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <mutex>
#include <vector>

#include "pw_span/span.h"
#include "vek/mf_services/ml/ml_stand_in.h"
#include "vek/ml/model_config.h"

namespace vek::mf_services::ml {
class MlService;
class ScriptedModels;
}  // namespace vek::mf_services::ml

namespace vek::device::palvine::host {

// A model's input and output tensor bytes, read from its flatbuffer; 0 for
// a buffer that is not a model.
struct ModelTensorBytes {
  size_t input = 0;
  size_t output = 0;
};
ModelTensorBytes TensorBytesOf(const vek::ml::ModelConfig& model);

class ReferenceModels final : public mf_services::ml::MlStandIn {
 public:
  // The models with a reference model, and the tensor bytes each reads and
  // writes.
  struct Layout {
    vek::ml::ModelId id;
    ModelTensorBytes bytes;
  };
  static pw::span<const Layout> Layouts();

  // Serves each model of `tables` that has a reference model whose tensors
  // are the model's.
  explicit ReferenceModels(std::initializer_list<pw::span<const vek::ml::ModelConfig>> tables);

  bool Answers(vek::ml::ModelId id) const override;
  bool Answer(vek::ml::ModelId id, pw::span<const uint8_t> input,
              pw::span<uint8_t> output) override;

  // The models of the tables that this stand-in does not answer.
  const std::vector<vek::ml::ModelId>& unanswered() const { return unanswered_; }

 private:
  struct Served {
    vek::ml::ModelId id;
    ModelTensorBytes bytes;
  };
  // The heart-rate model's history of motion-cancelled PPG, of its mean with
  // the band-passed PPG, and of the wrist's acceleration beside them, oldest
  // first.
  static constexpr size_t kHeartRateHistory = 6 * 48;
  // The activity model's history of 6 g samples (x, y, z), oldest first.
  static constexpr size_t kActivityHistory = 8 * 32;

  void HeartRate(pw::span<const float> in, pw::span<float> out);
  void Activity(pw::span<const float> in, pw::span<float> out);

  std::vector<Served> served_;
  std::vector<vek::ml::ModelId> unanswered_;
  std::mutex mutex_;
  std::vector<float> ppg_;
  std::vector<float> ppg_band_;
  std::vector<std::array<float, 3>> ppg_accel_;
  std::vector<std::array<float, 3>> accel_;
};

// The scripted models first, then the reference models.
class SimulatedModels final : public mf_services::ml::MlStandIn {
 public:
  SimulatedModels(mf_services::ml::ScriptedModels* scripted, ReferenceModels* reference)
      : scripted_(scripted), reference_(reference) {}
  bool Answers(vek::ml::ModelId id) const override;
  bool Answer(vek::ml::ModelId id, pw::span<const uint8_t> input,
              pw::span<uint8_t> output) override;

 private:
  mf_services::ml::ScriptedModels* scripted_;
  ReferenceModels* reference_;
};

// At start-up: the reference models of the board's tables, under the
// script of VEK_SIM_ML_SCRIPT when it names one, answer the service's
// models.
void AttachScriptedModels(mf_services::ml::MlService& service);

}  // namespace vek::device::palvine::host
