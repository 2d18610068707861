#pragma once

// The generic vibrator core: what the vibrator servers know of one
// vibrator, whatever its chip.
//
// ZandrelVibrator<T> holds the chip's fixed properties (read without a
// lock), and behind the vibrator lock the chip T, the amplitude for the next
// On playback (1.0 at first) and the shared state cell. Every ChipVibrator
// call is made with the vibrator lock held. The state cell has a lock of its
// own, taken for one read or write and never across a chip call; lock order
// is vibrator lock, then the chip's own locks, then the state lock. A
// completion handler takes only the state lock, so a chip may run it on its
// own thread or inside one of its operations.

#include <aidl/android/hardware/vibrator/CompositeEffect.h>
#include <aidl/android/hardware/vibrator/CompositePrimitive.h>
#include <aidl/android/hardware/vibrator/CompositePwleV2.h>
#include <aidl/android/hardware/vibrator/Effect.h>
#include <aidl/android/hardware/vibrator/EffectStrength.h>
#include <aidl/android/hardware/vibrator/FrequencyAccelerationMapEntry.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "vibhal/error.h"

namespace zandrel_vibrator {

namespace hal = ::aidl::android::hardware::vibrator;

// The vendor's expressive primitives.
enum class ExpressivePrimitiveEffect : uint8_t {
  MSPIN = 0,
  MQUICKRISE = 1,
  MSLOWRISE = 2,
  MQUICKFALL = 3,
  MTHUD = 4,
};

std::string ToString(ExpressivePrimitiveEffect effect);
// Ids 0 to 4; any other fails with "Unsupported predefined vendor effect ID: <id>".
vibhal::Result<ExpressivePrimitiveEffect> ExpressivePrimitiveFrom(uint16_t id);

struct ChipProperties {
  std::optional<float> q_factor;
  std::unordered_map<hal::CompositePrimitive, int32_t> primitive_durations;
  std::vector<hal::Effect> supported_effects;
  std::vector<ExpressivePrimitiveEffect> supported_expressive_primitives;
  // Ordered by ascending frequency: its ends bound PWLE V2 frequencies.
  std::vector<hal::FrequencyAccelerationMapEntry> frequency_to_acceleration_map;
  float resonant_frequency_hz = 0.0f;
  int32_t composition_delay_max_ms = 0;
  int32_t composition_size_max = 0;
  int32_t pwle_v2_composition_size_max = 0;
  int32_t pwle_v2_primitive_duration_max_ms = 0;
  int32_t pwle_v2_primitive_duration_min_ms = 0;
};

// The request handed to the chip's prepare. Compose and PwleV2 refer to the
// caller's data, valid only during prepare: a chip that needs it later
// copies it.
struct OnEffect {
  int32_t timeout_ms;
};
struct PrebakedEffect {
  hal::Effect effect;
  hal::EffectStrength strength;
};
struct ComposeEffect {
  std::span<const hal::CompositeEffect> composite;
};
struct PwleV2Effect {
  const hal::CompositePwleV2* composite;
};
struct ExpressivePrimitive {
  ExpressivePrimitiveEffect effect;
  float scale;
};
using ZandrelVibratorEffect =
    std::variant<OnEffect, PrebakedEffect, ComposeEffect, PwleV2Effect, ExpressivePrimitive>;

// "On(500)", "Prebaked(CLICK, STRONG)", "Compose([...])", ...
std::string ToString(const ZandrelVibratorEffect& effect);

// The vibrator's playback state. Debug texts: Idle, ExternalControl,
// Playing(true), Playing(false); the flag is true only for On effects,
// the one kind that takes live amplitude changes.
struct VibratorState {
  enum class Kind : uint8_t { kIdle, kExternalControl, kPlaying };
  Kind kind = Kind::kIdle;
  bool live_amplitude = false;

  static VibratorState Idle() { return {}; }
  static VibratorState ExternalControl() { return {Kind::kExternalControl, false}; }
  static VibratorState Playing(bool live) { return {Kind::kPlaying, live}; }
  bool operator==(const VibratorState&) const = default;
};
std::string ToString(VibratorState state);

// The state behind its own lock, shared by the vibrator and every pending
// completion handler.
class StateCell {
 public:
  VibratorState Get() const {
    std::lock_guard<std::mutex> hold(lock_);
    return state_;
  }
  void Set(VibratorState state) {
    std::lock_guard<std::mutex> hold(lock_);
    state_ = state;
  }

 private:
  mutable std::mutex lock_;
  VibratorState state_;
};

// A one-shot callable: Run runs it at most once; dropping it unrun only
// releases what it holds.
class CompletionHandler {
 public:
  CompletionHandler() = default;
  explicit CompletionHandler(std::function<void()> run) : run_(std::move(run)) {}
  CompletionHandler(CompletionHandler&&) = default;
  CompletionHandler& operator=(CompletionHandler&&) = default;

  void Run() {
    std::function<void()> run = std::exchange(run_, nullptr);
    if (run) run();
  }
  explicit operator bool() const { return static_cast<bool>(run_); }

 private:
  std::function<void()> run_;
};

// The chip interface. Called with the vibrator lock held. After a successful
// prepare the chip runs the handler exactly once: when the effect ends, or
// when it is cleaned up by cancel (before cancel returns) or by a later
// prepare. After a failed prepare it may run it once or drop it.
class ChipVibrator {
 public:
  virtual ~ChipVibrator() = default;
  // Returns the effect's duration in ms.
  virtual vibhal::Result<int32_t> prepare(const ZandrelVibratorEffect& effect,
                                          CompletionHandler on_complete) = 0;
  virtual vibhal::Status trigger() = 0;
  virtual vibhal::Status cancel() = 0;
  virtual vibhal::Status set_external_control(bool enabled) = 0;
  // `amplitude` in (0.0, 1.0].
  virtual vibhal::Status live_amplitude_update(float amplitude) = 0;
};

template <typename T>
class ZandrelVibrator {
 public:
  ZandrelVibrator(ChipProperties properties, T chip)
      : properties_(std::move(properties)), chip_(std::move(chip)) {}

  const ChipProperties& properties() const { return properties_; }

  // What the vibrator lock guards, handed out while it is held.
  class Locked {
   public:
    T& chip() { return vibrator_->chip_; }
    float amplitude() const { return vibrator_->amplitude_; }
    void set_amplitude(float amplitude) { vibrator_->amplitude_ = amplitude; }
    VibratorState state() const { return vibrator_->state_->Get(); }
    void set_state(VibratorState state) { vibrator_->state_->Set(state); }
    const std::shared_ptr<StateCell>& state_cell() const { return vibrator_->state_; }

   private:
    friend class ZandrelVibrator;
    explicit Locked(ZandrelVibrator* vibrator) : vibrator_(vibrator), hold_(vibrator->lock_) {}
    ZandrelVibrator* vibrator_;
    std::unique_lock<std::mutex> hold_;
  };
  Locked Lock() { return Locked(this); }

  // The state, read under the state lock alone.
  VibratorState state() const { return state_->Get(); }

 private:
  const ChipProperties properties_;
  std::mutex lock_;
  T chip_;
  std::shared_ptr<StateCell> state_ = std::make_shared<StateCell>();
  float amplitude_ = 1.0f;
};

}  // namespace zandrel_vibrator
