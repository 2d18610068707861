#include "cs40l26_vibrator/wavetable.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <limits>
#include <variant>

#include "vibhal/tracing.h"

namespace cs40l26_vibrator::wavetable {
namespace {

using vibhal::Error;
using vibhal::Result;
using vibhal::tracing::Level;

constexpr char kTarget[] = "cs40l26_vibrator::wavetable";
constexpr float kTwoPi = 6.2831855f;
constexpr float kRate = 48000.0f;

// The order effects are taken from the file in.
constexpr WtEffect kLoadOrder[] = {
    WtEffect::Click,    WtEffect::Thud,      WtEffect::Spin,      WtEffect::QuickRise,
    WtEffect::SlowRise, WtEffect::QuickFall, WtEffect::LightTick, WtEffect::LowTick,
    WtEffect::Long,     WtEffect::Short,
};

// Rounded half away from zero into the signed 32-bit range.
int32_t RoundMs(double ms) {
  const double r = std::round(ms);
  if (!(r > std::numeric_limits<int32_t>::min()))
    return std::isnan(r) ? 0 : std::numeric_limits<int32_t>::min();
  if (r >= std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  return static_cast<int32_t>(r);
}

// The effect's length in ms: a PCM effect's samples over its rate, a PWLE
// effect's section times summed.
double LengthMs(const pcm_gen::Effect& effect) {
  if (const auto* pcm = std::get_if<pcm_gen::PcmType>(&effect)) {
    if (pcm->sample_rate == 0) return 0;
    return static_cast<double>(pcm->samples.size()) / static_cast<double>(pcm->sample_rate) *
           1000.0;
  }
  double total = 0;
  for (const pcm_gen::PwlePoint& point : std::get<pcm_gen::PwleType>(effect).points)
    total += point.time_ms;
  return total;
}

float TailOf(const pcm_gen::Effect& effect) {
  return std::visit([](const auto& e) { return e.tail; }, effect);
}

}  // namespace

std::string ToString(WtEffect effect) {
  switch (effect) {
    case WtEffect::Long:
      return "Long";
    case WtEffect::Click:
      return "Click";
    case WtEffect::Short:
      return "Short";
    case WtEffect::Thud:
      return "Thud";
    case WtEffect::Spin:
      return "Spin";
    case WtEffect::QuickRise:
      return "QuickRise";
    case WtEffect::SlowRise:
      return "SlowRise";
    case WtEffect::QuickFall:
      return "QuickFall";
    case WtEffect::LightTick:
      return "LightTick";
    case WtEffect::LowTick:
      return "LowTick";
  }
  return std::to_string(static_cast<uint16_t>(effect));
}

Result<WtEffect> try_from(zandrel_vibrator::ExpressivePrimitiveEffect effect) {
  return Error("Unsupported expressive primitive effect " + zandrel_vibrator::ToString(effect));
}

Result<EffectData> load_wavetable_config(const hwt::HwtEffects& effects) {
  vibhal::tracing::Emit(Level::kInfo, kTarget, "Loading wavetable config...");
  EffectData data;
  for (const WtEffect effect : kLoadOrder) {
    const size_t index = static_cast<uint16_t>(effect);
    if (index >= effects.size() || !effects[index].has_value()) {
      return Error("Effect " + ToString(effect) + " (index " + std::to_string(index) +
                   ") not found in wavetable");
    }
    const pcm_gen::Effect& rendered = *effects[index];
    WtEffectData entry{rendered, 0, 0};
    entry.braking_duration_ms = RoundMs(static_cast<double>(TailOf(rendered)) * 1000.0);
    const int64_t driving = int64_t{RoundMs(LengthMs(rendered))} - entry.braking_duration_ms;
    entry.driving_duration_ms = static_cast<int32_t>(std::clamp<int64_t>(
        driving, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
    vibhal::tracing::Emit(
        Level::kInfo, kTarget,
        "Effect: " + ToString(effect) +
            ", driving_duration_ms: " + std::to_string(entry.driving_duration_ms) +
            ", braking_duration_ms: " + std::to_string(entry.braking_duration_ms));
    data.emplace(effect, std::move(entry));
  }
  vibhal::tracing::Emit(Level::kInfo, kTarget, "Wavetable config loaded.");
  return data;
}

EffectData DefaultEffectData() {
  const struct {
    WtEffect effect;
    int32_t driving, braking;
  } defaults[] = {
      {WtEffect::Click, 14, 10},     {WtEffect::Thud, 14, 10},     {WtEffect::Spin, 276, 0},
      {WtEffect::QuickRise, 110, 0}, {WtEffect::SlowRise, 295, 0}, {WtEffect::QuickFall, 94, 0},
      {WtEffect::LightTick, 9, 10},  {WtEffect::LowTick, 18, 10},  {WtEffect::Long, 1000, 50},
      {WtEffect::Short, 1000, 50},
  };
  EffectData data;
  for (const auto& d : defaults) {
    data.emplace(d.effect,
                 WtEffectData{pcm_gen::PcmType::create({}, pcm_gen::kSampleRate, "dummy", 0),
                              d.driving, d.braking});
  }
  return data;
}

PwleMaps init_pwle_maps(const calib::CalData& cal, const config::Config& config) {
  PwleMaps maps;
  const float fmin = config.pwle_frequency_min_hz;
  const float f0 = cal.f0;
  const float fmax = (10.0f * f0 - 3.0f * fmin) / 7.0f;
  const float steps = (fmax - fmin) * 4.0f;
  uint32_t count = 0;
  if (steps >= 4294967295.0f) {
    count = std::numeric_limits<uint32_t>::max();
  } else if (steps > 0) {
    count = static_cast<uint32_t>(steps);
  }
  const auto& num = cal.dvl_peq_coeffs.num;
  const auto& den = cal.dvl_peq_coeffs.den;
  const float w0 = kTwoPi * f0;
  const uint64_t points = uint64_t{count} + 1;
  maps.acceleration_map.reserve(points);
  maps.amplitude_map.reserve(points);
  for (uint64_t i = 0; i < points; ++i) {
    const float f = fmin + 0.25f * static_cast<float>(i);
    const float w = kTwoPi * f;
    const float theta = -w / kRate;
    const std::complex<float> z1(std::cos(theta), std::sin(theta));
    const std::complex<float> z2(std::cos(2.0f * theta), std::sin(2.0f * theta));
    const std::complex<float> n = num[0] + num[1] * z1 + num[2] * z2;
    const std::complex<float> d = den[0] - den[1] * z1 - den[2] * z2;
    const std::complex<float> q = n / d;
    const float g = std::hypot(q.real(), q.imag());
    const float v = config.dvl_lra_non_f0_v * (1.0f / g) * 0.95f;
    const float a =
        config.bl_factor * config.loc_coeff / cal.redc / config.device_mass_kg * v * (w * w) /
        std::sqrt((w0 * w0 - w * w) * (w0 * w0 - w * w) +
                  (w0 / config.damping_q_factor * w) * (w0 / config.damping_q_factor * w)) /
        9.81f;
    maps.acceleration_map.emplace_back(f, a);
    maps.amplitude_map.push_back(v / 11.0f);
  }
  maps.frequency_min_hz = fmin;
  maps.frequency_step_hz = 0.25f;
  return maps;
}

Result<Wavetable> Wavetable::create(const calib::CalData& cal, const config::Config& config) {
  Wavetable table;
  Result<hwt::HwtEffects> effects = hwt::load_hwt_effects(cal.f0);
  if (!effects.ok()) {
    vibhal::tracing::Emit(Level::kWarn, kTarget,
                          "Failed to load wavetable file, using default config",
                          {{"error", effects.error().ToString()}});
    table.effect_data = DefaultEffectData();
  } else {
    Result<EffectData> data = load_wavetable_config(effects.value());
    if (!data.ok()) return data.error();
    table.effect_data = std::move(data.value());
  }
  // The vibrator interface has no LIGHT_TICK primitive: LightTick plays
  // for none.
  using P = hal::CompositePrimitive;
  const std::pair<P, WtEffect> primitives[] = {
      {P::CLICK, WtEffect::Click},        {P::THUD, WtEffect::Thud},
      {P::SPIN, WtEffect::Spin},          {P::QUICK_RISE, WtEffect::QuickRise},
      {P::SLOW_RISE, WtEffect::SlowRise}, {P::QUICK_FALL, WtEffect::QuickFall},
      {P::LOW_TICK, WtEffect::LowTick},
  };
  for (const auto& [primitive, effect] : primitives) {
    table.primitive_effects.emplace(primitive, effect);
    const auto data = table.effect_data.find(effect);
    if (data != table.effect_data.end()) {
      table.primitive_durations.emplace(
          primitive,
          static_cast<int32_t>(std::clamp<int64_t>(
              int64_t{data->second.driving_duration_ms} + data->second.braking_duration_ms,
              std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max())));
    }
  }
  table.primitive_durations.emplace(P::NOOP, 0);
  table.pwle_maps = init_pwle_maps(cal, config);
  return table;
}

}  // namespace cs40l26_vibrator::wavetable
