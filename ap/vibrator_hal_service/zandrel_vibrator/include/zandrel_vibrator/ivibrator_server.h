#pragma once

// IVibratorServer<T>: the vibrator interface over one ZandrelVibrator<T>.
//
// Playback operations check their arguments first, in order, without the
// vibrator lock; the first failing check decides the status (-3 illegal
// argument, -7 unsupported) and nothing reaches the chip. They then run the
// shared playback sequence under the vibrator lock: recover from external
// control or an unfinished playback, push the stored amplitude for On,
// prepare with a fresh completion handler, mark Playing, trigger. Every chip
// failure becomes -8 (to_binder_status). Queries answer from the chip's
// fixed properties without the lock; the capability word is constant.
// Every operation runs in an info span named after it with its arguments as
// fields, and a failed one emits an error record with the field `error`.
// Calls arrive on Binder pool threads; completions on the chip's threads.

#include <aidl/android/hardware/vibrator/BnVibrator.h>
#include <aidl/android/hardware/vibrator/IVibratorCallback.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "vibhal/text.h"
#include "vibhal/tracing.h"
#include "zandrel_vibrator/zandrel_vibrator.h"

namespace zandrel_vibrator {

inline constexpr char kServerTarget[] = "zandrel_vibrator::ivibrator_server";
inline constexpr int32_t kCapabilities =
    hal::IVibrator::CAP_ON_CALLBACK | hal::IVibrator::CAP_PERFORM_CALLBACK |
    hal::IVibrator::CAP_AMPLITUDE_CONTROL | hal::IVibrator::CAP_EXTERNAL_CONTROL |
    hal::IVibrator::CAP_COMPOSE_EFFECTS | hal::IVibrator::CAP_GET_RESONANT_FREQUENCY |
    hal::IVibrator::CAP_GET_Q_FACTOR | hal::IVibrator::CAP_FREQUENCY_CONTROL |
    hal::IVibrator::CAP_PERFORM_VENDOR_EFFECTS | hal::IVibrator::CAP_COMPOSE_PWLE_EFFECTS_V2;
static_assert(kCapabilities == 7087);

// Helpers shared by every chip type (ivibrator_server.cc).
namespace server {
using tracing_fields = vibhal::tracing::Fields;
void Log(vibhal::tracing::Level level, std::string message);
// Logs "Vibrator operation failed: <chain>" and returns -8.
ndk::ScopedAStatus to_binder_status(const vibhal::Error& error);
ndk::ScopedAStatus Code(binder_exception_t code);
// The operation's outcome: an error record with the status when it failed.
ndk::ScopedAStatus Finish(ndk::ScopedAStatus status);
std::string CallbackText(const std::shared_ptr<hal::IVibratorCallback>& callback);
// Inclusive 0.0 to 1.0; NaN fails.
inline bool UnitRange(float value) { return value >= 0.0f && value <= 1.0f; }
CompletionHandler create_completion_handler(std::shared_ptr<hal::IVibratorCallback> callback,
                                            std::shared_ptr<StateCell> state);
// The argument checks, in order: an empty optional when they pass.
std::optional<ndk::ScopedAStatus> CheckCompose(const ChipProperties& properties,
                                               const std::vector<hal::CompositeEffect>& composite);
std::optional<ndk::ScopedAStatus> CheckPwleV2(const ChipProperties& properties,
                                              const hal::CompositePwleV2& composite);
// The vendor effect's expressive primitive, or the status refusing it.
std::variant<ExpressivePrimitive, ndk::ScopedAStatus> CheckVendorEffect(
    const ChipProperties& properties, const hal::VendorEffect& effect);
}  // namespace server

template <typename T>
class IVibratorServer : public hal::BnVibrator {
 public:
  explicit IVibratorServer(std::shared_ptr<ZandrelVibrator<T>> vibrator)
      : vibrator_(std::move(vibrator)) {}

  ndk::ScopedAStatus on(int32_t timeout_ms,
                        const std::shared_ptr<hal::IVibratorCallback>& callback) override {
    Span span("on", {{"timeout_ms", std::to_string(timeout_ms)},
                     {"callback", server::CallbackText(callback)}});
    if (timeout_ms < 1 || timeout_ms > 65535) {
      server::Log(Level::kError,
                  "Out of Bounds timeout_ms: " + std::to_string(timeout_ms) + " for on playback.");
      return server::Finish(server::Code(EX_ILLEGAL_ARGUMENT));
    }
    vibhal::Result<int32_t> played = playback(OnEffect{timeout_ms}, callback);
    if (!played.ok()) {
      return server::Finish(
          server::to_binder_status(std::move(played.error()).Context("Vibrator on failed")));
    }
    return ndk::ScopedAStatus::ok();
  }

  ndk::ScopedAStatus off() override {
    Span span("off");
    auto locked = vibrator_->Lock();
    VibratorState state = locked.state();
    if (state.kind == VibratorState::Kind::kExternalControl) {
      server::Log(Level::kWarn,
                  "Unexpected off request while external_control enabled. Disabling to recover.");
      vibhal::Status done = locked.chip().set_external_control(false);
      if (!done.ok()) {
        return server::to_binder_status(
            std::move(done.error()).Context("Failed to recover from ExternalControl"));
      }
      locked.set_state(VibratorState::Idle());
    } else if (state.kind == VibratorState::Kind::kPlaying) {
      vibhal::Status done = locked.chip().cancel();
      if (!done.ok()) {
        return server::to_binder_status(
            std::move(done.error()).Context("Failed to recover from Ongoing Playback"));
      }
    }
    locked.set_amplitude(1.0f);
    return ndk::ScopedAStatus::ok();
  }

  ndk::ScopedAStatus perform(hal::Effect effect, hal::EffectStrength strength,
                             const std::shared_ptr<hal::IVibratorCallback>& callback,
                             int32_t* duration_ms) override {
    Span span("perform", {{"effect", hal::toString(effect)},
                          {"strength", hal::toString(strength)},
                          {"callback", server::CallbackText(callback)}});
    const auto& effects = vibrator_->properties().supported_effects;
    if (std::find(effects.begin(), effects.end(), effect) == effects.end()) {
      server::Log(Level::kError,
                  "Perform request contains unsupported effect " + hal::toString(effect));
      return server::Finish(server::Code(EX_UNSUPPORTED_OPERATION));
    }
    if (static_cast<uint8_t>(strength) >= 3) {
      server::Log(Level::kError,
                  "Perform request contains unsupported strength " + hal::toString(strength));
      return server::Finish(server::Code(EX_UNSUPPORTED_OPERATION));
    }
    vibhal::Result<int32_t> played = playback(PrebakedEffect{effect, strength}, callback);
    if (!played.ok()) {
      return server::Finish(
          server::to_binder_status(std::move(played.error()).Context("Vibrator perform failed")));
    }
    *duration_ms = played.value();
    vibhal::tracing::Emit(Level::kInfo, kServerTarget, "",
                          {{"return", std::to_string(*duration_ms)}});
    return ndk::ScopedAStatus::ok();
  }

  ndk::ScopedAStatus compose(const std::vector<hal::CompositeEffect>& composite,
                             const std::shared_ptr<hal::IVibratorCallback>& callback) override {
    Span span("compose", {{"composite", ToString(ComposeEffect{composite})},
                          {"callback", server::CallbackText(callback)}});
    if (auto refused = server::CheckCompose(vibrator_->properties(), composite)) {
      return server::Finish(std::move(*refused));
    }
    vibhal::Result<int32_t> played = playback(ComposeEffect{composite}, callback);
    if (!played.ok()) {
      return server::Finish(
          server::to_binder_status(std::move(played.error()).Context("Vibrator Compose failed")));
    }
    return ndk::ScopedAStatus::ok();
  }

  ndk::ScopedAStatus composePwleV2(
      const hal::CompositePwleV2& composite,
      const std::shared_ptr<hal::IVibratorCallback>& callback) override {
    Span span("composePwleV2",
              {{"composite", composite.toString()}, {"callback", server::CallbackText(callback)}});
    if (auto refused = server::CheckPwleV2(vibrator_->properties(), composite)) {
      return server::Finish(std::move(*refused));
    }
    vibhal::Result<int32_t> played = playback(PwleV2Effect{&composite}, callback);
    if (!played.ok()) {
      return server::Finish(server::to_binder_status(
          std::move(played.error()).Context("Vibrator ComposePWLEV2 failed")));
    }
    return ndk::ScopedAStatus::ok();
  }

  ndk::ScopedAStatus performVendorEffect(
      const hal::VendorEffect& vendor_effect,
      const std::shared_ptr<hal::IVibratorCallback>& callback) override {
    Span span("performVendorEffect",
              {{"vendor_effect",
                "VendorEffect{strength: " + hal::toString(vendor_effect.strength) +
                    ", scale: " + vibhal::FloatText(vendor_effect.scale) +
                    ", vendorScale: " + vibhal::FloatText(vendor_effect.vendorScale) + "}"},
               {"callback", server::CallbackText(callback)}});
    auto checked = server::CheckVendorEffect(vibrator_->properties(), vendor_effect);
    if (auto* refused = std::get_if<ndk::ScopedAStatus>(&checked)) {
      return server::Finish(std::move(*refused));
    }
    vibhal::Result<int32_t> played = playback(std::get<ExpressivePrimitive>(checked), callback);
    if (!played.ok()) {
      return server::Finish(server::to_binder_status(
          std::move(played.error()).Context("Vibrator performVendorEffect failed")));
    }
    return ndk::ScopedAStatus::ok();
  }

  ndk::ScopedAStatus setAmplitude(float amplitude) override {
    Span span("setAmplitude", {{"amplitude", vibhal::FloatText(amplitude)}});
    if (!(amplitude > 0.0f && amplitude <= 1.0f)) {
      server::Log(Level::kError, "Out of Range (0.0, 1.0] amplitude: " +
                                     vibhal::FloatText(amplitude) + " for setAmplitude.");
      return server::Finish(server::Code(EX_ILLEGAL_ARGUMENT));
    }
    auto locked = vibrator_->Lock();
    VibratorState state = locked.state();
    switch (state.kind) {
      case VibratorState::Kind::kIdle:
        locked.set_amplitude(amplitude);
        return ndk::ScopedAStatus::ok();
      case VibratorState::Kind::kExternalControl:
        server::Log(Level::kError, "setAmplitude() called while under external control");
        return server::Finish(server::Code(EX_UNSUPPORTED_OPERATION));
      case VibratorState::Kind::kPlaying:
        break;
    }
    if (!state.live_amplitude) {
      server::Log(Level::kError,
                  "setAmplitude() called during effect not supporting amplitude control");
      return server::Finish(server::Code(EX_ILLEGAL_STATE));
    }
    vibhal::Status updated = locked.chip().live_amplitude_update(amplitude);
    if (!updated.ok()) {
      return server::Finish(server::to_binder_status(
          std::move(updated.error()).Context("Vibrator live setAmplitude update failed")));
    }
    return ndk::ScopedAStatus::ok();
  }

  ndk::ScopedAStatus setExternalControl(bool enabled) override {
    Span span("setExternalControl", {{"enabled", enabled ? "true" : "false"}});
    auto locked = vibrator_->Lock();
    VibratorState state = locked.state();
    if (!enabled) {
      if (state.kind != VibratorState::Kind::kExternalControl) {
        server::Log(Level::kError,
                    "Invalid request to disable External Control while it's not enabled.");
        return server::Finish(server::Code(EX_ILLEGAL_STATE));
      }
      vibhal::Status done = locked.chip().set_external_control(false);
      if (!done.ok()) {
        return server::Finish(server::to_binder_status(
            std::move(done.error()).Context("Failed to disable ExternalControl.")));
      }
      locked.set_state(VibratorState::Idle());
      return ndk::ScopedAStatus::ok();
    }
    if (state.kind == VibratorState::Kind::kExternalControl) {
      server::Log(Level::kWarn,
                  "Unexpected enable request while external_control already enabled.");
      return ndk::ScopedAStatus::ok();
    }
    if (state.kind == VibratorState::Kind::kPlaying) {
      server::Log(Level::kWarn, "setExternalControl Enable request received while ongoing ");
      vibhal::Status done = locked.chip().cancel();
      if (!done.ok()) {
        return server::Finish(server::to_binder_status(
            std::move(done.error()).Context("Failed to recover from Ongoing Playback")));
      }
    }
    vibhal::Status done = locked.chip().set_external_control(true);
    if (!done.ok()) {
      return server::Finish(server::to_binder_status(
          std::move(done.error()).Context("Failed to enable ExternalControl")));
    }
    locked.set_state(VibratorState::ExternalControl());
    return ndk::ScopedAStatus::ok();
  }

  // Queries: from the fixed properties, without the vibrator lock.
  ndk::ScopedAStatus getCapabilities(int32_t* result) override {
    Span span("getCapabilities");
    return Answer(result, kCapabilities, std::to_string(kCapabilities));
  }
  ndk::ScopedAStatus getSupportedEffects(std::vector<hal::Effect>* result) override {
    Span span("getSupportedEffects");
    const auto& effects = vibrator_->properties().supported_effects;
    return Answer(result, effects,
                  ListText(effects, [](hal::Effect e) { return hal::toString(e); }));
  }
  ndk::ScopedAStatus getSupportedPrimitives(std::vector<hal::CompositePrimitive>* result) override {
    Span span("getSupportedPrimitives");
    std::vector<hal::CompositePrimitive> keys;
    for (const auto& [primitive, duration] : vibrator_->properties().primitive_durations) {
      keys.push_back(primitive);
    }
    std::string text = ListText(keys, [](hal::CompositePrimitive p) { return hal::toString(p); });
    return Answer(result, std::move(keys), text);
  }
  ndk::ScopedAStatus getPrimitiveDuration(hal::CompositePrimitive primitive,
                                          int32_t* result) override {
    Span span("getPrimitiveDuration", {{"primitive", hal::toString(primitive)}});
    const auto& durations = vibrator_->properties().primitive_durations;
    auto found = durations.find(primitive);
    if (found == durations.end()) {
      server::Log(Level::kError,
                  "Requested Duration for unsupported primitive: " + hal::toString(primitive));
      return server::Finish(server::Code(EX_ILLEGAL_ARGUMENT));
    }
    return Answer(result, found->second, std::to_string(found->second));
  }
  ndk::ScopedAStatus getCompositionDelayMax(int32_t* result) override {
    Span span("getCompositionDelayMax");
    return Number(result, vibrator_->properties().composition_delay_max_ms);
  }
  ndk::ScopedAStatus getCompositionSizeMax(int32_t* result) override {
    Span span("getCompositionSizeMax");
    return Number(result, vibrator_->properties().composition_size_max);
  }
  ndk::ScopedAStatus getResonantFrequency(float* result) override {
    Span span("getResonantFrequency");
    float value = vibrator_->properties().resonant_frequency_hz;
    return Answer(result, value, vibhal::FloatText(value));
  }
  ndk::ScopedAStatus getQFactor(float* result) override {
    Span span("getQFactor");
    const auto& q_factor = vibrator_->properties().q_factor;
    if (!q_factor) return server::Finish(server::Code(EX_ILLEGAL_STATE));
    return Answer(result, *q_factor, vibhal::FloatText(*q_factor));
  }
  ndk::ScopedAStatus getFrequencyToOutputAccelerationMap(
      std::vector<hal::FrequencyAccelerationMapEntry>* result) override {
    Span span("getFrequencyToOutputAccelerationMap");
    const auto& map = vibrator_->properties().frequency_to_acceleration_map;
    return Answer(result, map, ListText(map, [](const auto& e) { return e.toString(); }));
  }
  ndk::ScopedAStatus getPwleV2CompositionSizeMax(int32_t* result) override {
    Span span("getPwleV2CompositionSizeMax");
    return Number(result, vibrator_->properties().pwle_v2_composition_size_max);
  }
  ndk::ScopedAStatus getPwleV2PrimitiveDurationMaxMillis(int32_t* result) override {
    Span span("getPwleV2PrimitiveDurationMaxMillis");
    return Number(result, vibrator_->properties().pwle_v2_primitive_duration_max_ms);
  }
  ndk::ScopedAStatus getPwleV2PrimitiveDurationMinMillis(int32_t* result) override {
    Span span("getPwleV2PrimitiveDurationMinMillis");
    return Number(result, vibrator_->properties().pwle_v2_primitive_duration_min_ms);
  }

  // Refused whatever their arguments, without calling the chip.
  ndk::ScopedAStatus getFrequencyResolution(float*) override {
    return Unsupported("getFrequencyResolution", {});
  }
  ndk::ScopedAStatus getFrequencyMinimum(float*) override {
    return Unsupported("getFrequencyMinimum", {});
  }
  ndk::ScopedAStatus getBandwidthAmplitudeMap(std::vector<float>*) override {
    return Unsupported("getBandwidthAmplitudeMap", {});
  }
  ndk::ScopedAStatus getPwleCompositionSizeMax(int32_t*) override {
    return Unsupported("getPwleCompositionSizeMax", {});
  }
  ndk::ScopedAStatus getPwlePrimitiveDurationMax(int32_t*) override {
    return Unsupported("getPwlePrimitiveDurationMax", {});
  }
  ndk::ScopedAStatus getSupportedBraking(std::vector<hal::Braking>*) override {
    return Unsupported("getSupportedBraking", {});
  }
  ndk::ScopedAStatus getSupportedAlwaysOnEffects(std::vector<hal::Effect>*) override {
    return Unsupported("getSupportedAlwaysOnEffects", {});
  }
  ndk::ScopedAStatus alwaysOnEnable(int32_t id, hal::Effect effect,
                                    hal::EffectStrength strength) override {
    return Unsupported("alwaysOnEnable", {{"_id", std::to_string(id)},
                                          {"_effect", hal::toString(effect)},
                                          {"_strength", hal::toString(strength)}});
  }
  ndk::ScopedAStatus alwaysOnDisable(int32_t id) override {
    return Unsupported("alwaysOnDisable", {{"_id", std::to_string(id)}});
  }
  ndk::ScopedAStatus composePwle(const std::vector<hal::PrimitivePwle>& composite,
                                 const std::shared_ptr<hal::IVibratorCallback>& callback) override {
    return Unsupported("composePwle",
                       {{"_composite", std::to_string(composite.size()) + " entries"},
                        {"_callback", server::CallbackText(callback)}});
  }

  // Logs go through the manager's dump; this one writes nothing.
  binder_status_t dump(int /*fd*/, const char** /*args*/, uint32_t /*num_args*/) override {
    return STATUS_OK;
  }

 private:
  using Level = vibhal::tracing::Level;
  struct Span : vibhal::tracing::Span {
    explicit Span(std::string name, vibhal::tracing::Fields fields = {})
        : vibhal::tracing::Span(Level::kInfo, kServerTarget, std::move(name), std::move(fields)) {}
  };

  template <typename V>
  static ndk::ScopedAStatus Answer(V* result, V value, const std::string& text) {
    *result = std::move(value);
    vibhal::tracing::Emit(Level::kInfo, kServerTarget, "", {{"return", text}});
    return ndk::ScopedAStatus::ok();
  }
  static ndk::ScopedAStatus Number(int32_t* result, int32_t value) {
    return Answer(result, value, std::to_string(value));
  }
  template <typename V, typename F>
  static std::string ListText(const std::vector<V>& values, F text) {
    std::string out = "[";
    for (size_t i = 0; i < values.size(); ++i) out += (i ? ", " : "") + text(values[i]);
    return out + "]";
  }
  static ndk::ScopedAStatus Unsupported(const char* name, vibhal::tracing::Fields fields) {
    Span span(name, std::move(fields));
    return server::Finish(server::Code(EX_UNSUPPORTED_OPERATION));
  }

  // The shared playback sequence, under the vibrator lock.
  vibhal::Result<int32_t> playback(const ZandrelVibratorEffect& effect,
                                   const std::shared_ptr<hal::IVibratorCallback>& callback) {
    Span span("playback",
              {{"effect", ToString(effect)}, {"callback", server::CallbackText(callback)}});
    auto locked = vibrator_->Lock();
    vibhal::Result<int32_t> played = PlaybackLocked(locked, effect, callback);
    if (!played.ok()) server::Log(Level::kError, played.error().ToString());
    return played;
  }

  vibhal::Result<int32_t> PlaybackLocked(typename ZandrelVibrator<T>::Locked& locked,
                                         const ZandrelVibratorEffect& effect,
                                         const std::shared_ptr<hal::IVibratorCallback>& callback) {
    VibratorState state = locked.state();
    if (state.kind == VibratorState::Kind::kExternalControl) {
      server::Log(Level::kWarn,
                  "Unexpected Playback request while external_control enabled. Disabling to "
                  "recover.");
      vibhal::Status done = locked.chip().set_external_control(false);
      if (!done.ok()) {
        return std::move(done.error()).Context("Failed to recover from ExternalControl");
      }
      locked.set_state(VibratorState::Idle());
    } else if (state.kind == VibratorState::Kind::kPlaying) {
      server::Log(Level::kWarn,
                  "Unexpected Playback request while ongoing playback. Cancelling to recover.");
      vibhal::Status done = locked.chip().cancel();
      if (!done.ok()) {
        return std::move(done.error()).Context("Failed to recover from Ongoing Playback");
      }
    }
    const bool is_on = std::holds_alternative<OnEffect>(effect);
    if (is_on) {
      vibhal::Status done = locked.chip().live_amplitude_update(locked.amplitude());
      if (!done.ok()) return std::move(done.error());
    }
    CompletionHandler handler = server::create_completion_handler(callback, locked.state_cell());
    vibhal::Result<int32_t> duration = locked.chip().prepare(effect, std::move(handler));
    if (!duration.ok()) return std::move(duration.error());
    locked.set_state(VibratorState::Playing(is_on));
    vibhal::Status triggered = locked.chip().trigger();
    if (!triggered.ok()) return std::move(triggered.error());
    return duration.value();
  }

  std::shared_ptr<ZandrelVibrator<T>> vibrator_;
};

}  // namespace zandrel_vibrator
