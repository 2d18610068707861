#pragma once

// The host's model of the chip's wavetable: which index plays which named
// effect with its driving and braking durations (from the haptic waveform
// table file, or built-in defaults when the file cannot be loaded), which
// composition primitive plays which effect, and the PWLE frequency maps
// (the highest acceleration and the level factor every 0.25 Hz from the
// configuration's minimum frequency). Built once, read-only afterwards.

#include <aidl/android/hardware/vibrator/CompositePrimitive.h>

#include <cstdint>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "cs40l26_vibrator/calib.h"
#include "cs40l26_vibrator/config.h"
#include "cs40l26_vibrator/hwt.h"
#include "pcm_gen/pcm_gen.h"
#include "vibhal/error.h"
#include "zandrel_vibrator/zandrel_vibrator.h"

namespace cs40l26_vibrator::wavetable {

namespace hal = ::aidl::android::hardware::vibrator;

// The effect's index in the chip's wavetable and its entry's position in
// the haptic waveform table file.
enum class WtEffect : uint16_t {
  Long = 0,
  Click = 2,
  Short = 3,
  Thud = 4,
  Spin = 5,
  QuickRise = 6,
  SlowRise = 7,
  QuickFall = 8,
  LightTick = 9,
  LowTick = 10,
};

// "Long", "Click", ...
std::string ToString(WtEffect effect);

// No expressive primitive has a wavetable effect: fails with "Unsupported
// expressive primitive effect <name>".
vibhal::Result<WtEffect> try_from(zandrel_vibrator::ExpressivePrimitiveEffect effect);

struct WtEffectData {
  pcm_gen::Effect effect;
  int32_t driving_duration_ms = 0;
  int32_t braking_duration_ms = 0;
};

using EffectData = std::unordered_map<WtEffect, WtEffectData>;

struct PwleMaps {
  // (frequency Hz, acceleration g), ascending frequency.
  std::vector<std::pair<float, float>> acceleration_map;
  // PWLE amplitude to chip level, one per frequency.
  std::vector<float> amplitude_map;
  float frequency_min_hz = 0;
  float frequency_step_hz = 0.25f;
};

struct Wavetable {
  EffectData effect_data;
  std::unordered_map<hal::CompositePrimitive, WtEffect> primitive_effects;
  std::unordered_map<hal::CompositePrimitive, int32_t> primitive_durations;
  PwleMaps pwle_maps;

  // Loads the haptic waveform table file with the calibrated f0.
  static vibhal::Result<Wavetable> create(const calib::CalData& cal, const config::Config& config);
};

// The ten effects from the file's rendered entries; an effect whose entry
// is past the end or an empty slot fails with "Effect <name> (index <n>)
// not found in wavetable".
vibhal::Result<EffectData> load_wavetable_config(const hwt::HwtEffects& effects);
// The durations used when the file cannot be loaded.
EffectData DefaultEffectData();
PwleMaps init_pwle_maps(const calib::CalData& cal, const config::Config& config);

}  // namespace cs40l26_vibrator::wavetable
