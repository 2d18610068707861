/*
 * Plays haptic effects through a force-feedback input device and follows their progress through a
 * sysfs attribute. An effect goes through prepare, which encodes and uploads it, then trigger,
 * which starts it; the vibe_state listener then moves it from Triggered to Playing to Completed.
 * Completion, cancellation and replacement all end in cleanup_effect, which runs the completion
 * handler and erases the effect from the device. The calls and the listener share one state object
 * guarded by a mutex, and a condition variable lets cancel wait for the listener. External control
 * uses the same state and drops its PCM handle in the same cleanup.
 */
#include "cs40l26_vibrator/cs40l26.h"

#include <chrono>
#include <cmath>
#include <limits>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "cs40l26_vibrator/calib.h"
#include "cs40l26_vibrator/encode.h"
#include "pw_chrono/system_clock.h"
#include "vibhal/text.h"
#include "vibhal/tracing.h"

namespace cs40l26_vibrator {
namespace {

namespace hal = ::aidl::android::hardware::vibrator;
using vibhal::Error;
using vibhal::Result;
using vibhal::Status;
using vibhal::tracing::Level;
using zandrel_vibrator::CompletionHandler;

constexpr char kTarget[] = "cs40l26_vibrator";
constexpr char kVibeStateAttr[] = "default/vibe_state";
constexpr char kErrorLogAttr[] = "default/error_log";
constexpr auto kInputDeviceTimeout = std::chrono::seconds(10);
// Upper limit for how long cancel blocks its caller while a triggered effect has not yet been
// reported as playing.
constexpr auto kCancelBudget = std::chrono::milliseconds(50);
// Used where the strength is already carried by the scales inside the encoded effect, or by the
// external stream, so that a gain left over from an earlier effect does not scale it again.
constexpr int32_t kFixedGain = 100;

void Log(Level level, std::string message) {
  vibhal::tracing::Emit(level, kTarget, std::move(message));
}

// Touches the shared device handle, so the caller must hold the state lock. The gain stays in
// force until the next write, also when a later step of the same request fails.
Status SetGain(CS40L26Synced& synced, int32_t gain) {
  Status written = synced.ff_handle.write(sys_utils::FFEvent::SetGain(gain));
  if (!written.ok()) {
    return std::move(written.error()).Context("Failed to set gain: " + std::to_string(gain));
  }
  return {};
}

zandrel_vibrator::ChipProperties PropertiesOf(const calib::CalData& cal,
                                              const wavetable::Wavetable& table) {
  zandrel_vibrator::ChipProperties p;
  p.q_factor = cal.q;
  p.primitive_durations = table.primitive_durations;
  // Keep this list in step with the switch over prebaked effects in prepare: an effect listed here
  // without a case there would be advertised and then refused.
  p.supported_effects = {hal::Effect::TEXTURE_TICK, hal::Effect::TICK, hal::Effect::CLICK,
                         hal::Effect::HEAVY_CLICK, hal::Effect::DOUBLE_CLICK};
  // Flattens the map from frequency to acceleration into the list of entries that the HAL
  // interface uses.
  for (const auto& [hz, gs] : table.pwle_maps.acceleration_map) {
    hal::FrequencyAccelerationMapEntry entry;
    entry.frequencyHz = hz;
    entry.maxOutputAccelerationGs = gs;
    p.frequency_to_acceleration_map.push_back(entry);
  }
  p.resonant_frequency_hz = cal.f0;
  p.composition_delay_max_ms = wavetable::kCompositionDelayMaxMs;
  p.composition_size_max = 128;
  p.pwle_v2_composition_size_max = 128;
  p.pwle_v2_primitive_duration_max_ms = 16383;
  p.pwle_v2_primitive_duration_min_ms = 20;
  return p;
}

}  // namespace

int32_t GainOf(float scale) { return wavetable::ScaleToLevel(scale); }

std::string ToString(VibeState state) {
  switch (state) {
    case VibeState::Idle:
      return "Idle";
    case VibeState::Playing:
      return "Playing";
    case VibeState::Asp:
      return "Asp";
  }
  // Reached only for a value outside the enum. The switch has no default, so the compiler can warn
  // when a new state is not handled.
  return "Unknown";
}

// The text is trimmed first, since sysfs values normally end in a newline: "1\n" gives Playing.
// The match is on the whole text, so "3", "01" or an empty value give nullopt, which the handler
// reports as unexpected.
std::optional<VibeState> ParseVibeState(const std::string& text) {
  const std::string_view trimmed = vibhal::TrimWhitespace(text);
  if (trimmed == "0") return VibeState::Idle;
  if (trimmed == "1") return VibeState::Playing;
  if (trimmed == "2") return VibeState::Asp;
  return std::nullopt;
}

std::string ToString(ActiveEffectState state) {
  switch (state) {
    case ActiveEffectState::Prepared:
      return "Prepared";
    case ActiveEffectState::Triggered:
      return "Triggered";
    case ActiveEffectState::Playing:
      return "Playing";
    case ActiveEffectState::Completed:
      return "Completed";
    case ActiveEffectState::Cancelled:
      return "Cancelled";
  }
  return "Unknown";
}

// Builds everything in order of dependency, and the first failure returns its error while the
// parts built so far are released by their destructors. The monitors come last, because their
// listeners may run as soon as they start and need a complete state.
Result<std::pair<CS40L26, zandrel_vibrator::ChipProperties>> CS40L26::create(
    const std::string& event_device_name) {
  vibhal::tracing::Span span(Level::kInfo, kTarget, "new",
                             {{"event_device_name", event_device_name}});
  auto ff = sys_utils::InputFFHandle::create(
      event_device_name,
      std::chrono::duration_cast<std::chrono::milliseconds>(kInputDeviceTimeout));
  if (!ff.ok()) return std::move(ff.error()).Context("Failed to create InputFFHandle");
  // The sysfs directory is derived from the device node just opened, so attributes and effects
  // belong to the same input device.
  auto sysfs = sys_utils::SysfsController::new_from_event_devnode(ff.value().path());
  if (!sysfs.ok()) return std::move(sysfs.error()).Context("Failed to create SysfsController");
  auto config = config::load("vendor.vibrator.hal");
  if (!config.ok()) return std::move(config.error()).Context("Failed to read sysprops");
  Log(Level::kInfo, "Read sysprops: " + config.value().ToString());
  if (Status s = sysfs.value().write("default/delay_before_stop_playback_us", "8500"); !s.ok()) {
    return std::move(s.error());
  }
  if (Status s = sysfs.value().write("default/f0_comp_enable", "1"); !s.ok()) {
    return std::move(s.error());
  }
  // Calibration needs both the sysfs attributes and the configuration, and the wavetable in turn
  // needs the calibration, so these steps cannot change places.
  auto cal = calib::CalData::load(sysfs.value(), config.value());
  if (!cal.ok()) return std::move(cal.error());
  auto table = wavetable::Wavetable::create(cal.value(), config.value());
  if (!table.ok()) return std::move(table.error());

  // The table is const once it is shared, so it can be read without the state lock.
  auto shared = std::make_shared<const wavetable::Wavetable>(std::move(table.value()));
  // The state lives on the heap behind a shared pointer because both the driver and the listener
  // use it, and the driver object itself is moved on return. It starts as Idle, so a first report
  // of "0" counts as no change.
  auto state = std::make_shared<CS40L26State>(CS40L26Synced{
      std::move(ff.value()),
      sys_utils::AlsaController::create(sys_utils::kHapticPcmDevice, sys_utils::HapticPcmConfig()),
      std::nullopt,
      {},
      VibeState::Idle});
  CS40L26 driver(state, shared);

  // Captures the shared pointer by value and not the driver: the state then lives as long as the
  // listener, and its address does not change when the driver is moved.
  auto builder = sys_utils::SysfsMonitorBuilder::add_listener(
      sys_utils::SysfsMonitorBuilder(sysfs.value()), kVibeStateAttr,
      [state](std::string val) { vibe_state_handler(*state, val); });
  if (!builder.ok()) return std::move(builder.error()).Context("Failed to add vibe_state listener");
  auto monitor = sys_utils::SysfsMonitorBuilder::start(
      std::move(builder.value()), [](vibhal::Error e) { sysfs_monitor_error_handler(e); });
  if (!monitor.ok()) return std::move(monitor.error()).Context("Failed to start SysfsMonitor");
  driver.vibe_state_monitor_.emplace(std::move(monitor.value()));

  // The error log gets a monitor of its own, only where the configuration enables it. If that
  // monitor cannot be started, the whole creation fails.
  if (config.value().dep_enabled) {
    auto dep = sys_utils::SysfsMonitorBuilder::add_listener(
        sys_utils::SysfsMonitorBuilder(sysfs.value()), kErrorLogAttr,
        [](std::string content) { dep_log_handler(content); });
    if (!dep.ok()) return std::move(dep.error()).Context("Failed to add error_log listener");
    auto dep_monitor = sys_utils::SysfsMonitorBuilder::start(
        std::move(dep.value()), [](vibhal::Error e) { sysfs_monitor_error_handler(e); });
    if (!dep_monitor.ok()) {
      return std::move(dep_monitor.error()).Context("Failed to start DEP SysfsMonitor");
    }
    driver.dep_monitor_.emplace(std::move(dep_monitor.value()));
  }
  zandrel_vibrator::ChipProperties properties = PropertiesOf(cal.value(), *shared);
  return std::make_pair(std::move(driver), std::move(properties));
}

// Ends the active effect, if there is one, and returns whether there was. The caller must hold the
// state lock. It is also worth calling with no active effect, because it retries earlier failed
// erases and drops an open PCM handle.
bool CS40L26::cleanup_effect(CS40L26Synced& synced) {
  vibhal::tracing::Span span(Level::kInfo, kTarget, "cleanup_effect");
  if (std::optional<sys_utils::PcmHandle> pcm = synced.alsa.take()) {
    pcm.reset();
    Log(Level::kWarn,
        "Cleaning up active PCM handle during effect cleanup. External control session may have "
        "been interrupted.");
  }
  // The slot is emptied before the handler runs, so the effect cannot be completed a second time
  // by a later cleanup.
  std::optional<ActiveEffect> active = std::exchange(synced.active_effect, std::nullopt);
  if (active) {
    Log(Level::kDebug, "Cleaning up active_effect: (id:" + std::to_string(active->id) +
                           ", state:" + ToString(active->state) + ")");
    // The id joins the queue of earlier failures so that one loop handles both.
    synced.pending_erase.push_back(active->id);
    // Runs for completed, cancelled and replaced effects alike, while the state lock is held. A
    // handler must therefore not call on the same thread a driver method that takes this lock,
    // because std::mutex is not recursive.
    active->on_complete.Run();
  }
  // Ids that fail again are kept for the next cleanup. With 3 pending and 5 active, the loop tries
  // 3, then 5; if only 3 fails, the queue is left as {3}.
  std::deque<uint16_t> failed;
  for (uint16_t id : synced.pending_erase) {
    Status erased = synced.ff_handle.erase(id);
    if (erased.ok()) {
      Log(Level::kDebug, "Successfully erased effect id " + std::to_string(id));
    } else {
      Log(Level::kError, "Failed to erase effect " + std::to_string(id) +
                             ", queueing for retry. Error: " + erased.error().ToString());
      failed.push_back(id);
    }
  }
  synced.pending_erase = std::move(failed);
  return active.has_value();
}

// Returns the duration of the encoded effect in milliseconds. On failure no effect is active, and
// any previous one has already been ended, since the cleanup comes before the encoding.
Result<int32_t> CS40L26::prepare(const zandrel_vibrator::ZandrelVibratorEffect& effect,
                                 CompletionHandler on_complete) {
  vibhal::tracing::Span span(Level::kInfo, kTarget, "prepare",
                             {{"effect", zandrel_vibrator::ToString(effect)}});
  std::lock_guard<std::mutex> hold(state_->lock);
  CS40L26Synced& synced = state_->synced;
  // Makes room before the upload; an effect still active here means the caller skipped cancel or
  // did not wait for completion, and its handler is run now.
  if (cleanup_effect(synced)) {
    Log(Level::kWarn, "Unexpected new effect before active effect is completed or cancelled");
  }
  const wavetable::Wavetable& table = *shared_;
  // Encodes the request, setting the gain first where it has one.
  auto encode = [&]() -> Result<wavetable::Encoded> {
    using namespace zandrel_vibrator;
    if (const auto* on = std::get_if<OnEffect>(&effect)) {
      // Checked before the cast, which would otherwise wrap: 65536 would become 0 and -1 would
      // become 65535. Both limits, 0 and 65535, are accepted.
      if (on->timeout_ms < 0 || on->timeout_ms > std::numeric_limits<uint16_t>::max()) {
        return Error("Cannot cast timeout_ms: " + std::to_string(on->timeout_ms) + " to u16");
      }
      const auto ms = static_cast<uint16_t>(on->timeout_ms);
      // 49 ms still takes the short waveform, 50 ms the long one.
      return wavetable::encode_single(
          table, ms < 50 ? wavetable::WtEffect::Short : wavetable::WtEffect::Long, ms);
    }
    if (const auto* prebaked = std::get_if<PrebakedEffect>(&effect)) {
      float s = 0;
      // The strength gives a base factor that each effect below multiplies by its own. An unknown
      // strength is refused before the gain is touched.
      switch (prebaked->strength) {
        case hal::EffectStrength::LIGHT:
          s = 0.5f;
          break;
        case hal::EffectStrength::MEDIUM:
          s = 0.7f;
          break;
        case hal::EffectStrength::STRONG:
          s = 1.0f;
          break;
        default:
          return Error("Unexpected Prebaked effect strength request: " +
                       hal::toString(prebaked->strength));
      }
      // Strength and effect factor are combined in the gain, not in the waveform. A MEDIUM click
      // gives 0.7 * 0.7 = 0.49 and a LIGHT tick 0.5 * 0.5 = 0.25, although both use the Click
      // waveform.
      auto single = [&](wavetable::WtEffect wt, float factor) -> Result<wavetable::Encoded> {
        if (Status g = SetGain(synced, GainOf(s * factor)); !g.ok()) return std::move(g.error());
        return wavetable::encode_single(table, wt, std::nullopt);
      };
      switch (prebaked->effect) {
        case hal::Effect::CLICK:
          return single(wavetable::WtEffect::Click, 0.7f);
        case hal::Effect::TICK:
          return single(wavetable::WtEffect::Click, 0.5f);
        case hal::Effect::HEAVY_CLICK:
          return single(wavetable::WtEffect::Click, 1.0f);
        case hal::Effect::TEXTURE_TICK:
          return single(wavetable::WtEffect::LightTick, 0.5f);
        case hal::Effect::DOUBLE_CLICK: {
          // One gain applies to the whole upload, so the two clicks can differ only through their
          // own scales. With LIGHT they are 0.5 * 0.7 = 0.35 and, after a delay of 100 ms, 0.5.
          if (Status g = SetGain(synced, kFixedGain); !g.ok()) return std::move(g.error());
          std::vector<hal::CompositeEffect> entries(2);
          entries[0].delayMs = 0;
          entries[0].primitive = hal::CompositePrimitive::CLICK;
          entries[0].scale = s * 0.7f;
          entries[1].delayMs = 100;
          entries[1].primitive = hal::CompositePrimitive::CLICK;
          entries[1].scale = s;
          return wavetable::encode_composite(table, entries);
        }
        default:
          return Error("Unexpected Prebaked effect request: " + hal::toString(prebaked->effect));
      }
    }
    if (const auto* compose = std::get_if<ComposeEffect>(&effect)) {
      if (Status g = SetGain(synced, kFixedGain); !g.ok()) return std::move(g.error());
      return wavetable::encode_composite(table, compose->composite);
    }
    if (const auto* pwle = std::get_if<PwleV2Effect>(&effect)) {
      if (Status g = SetGain(synced, kFixedGain); !g.ok()) return std::move(g.error());
      return wavetable::encode_pwle_composite(table, pwle->composite->pwlePrimitives);
    }
    // The last alternative is fetched without a test, and std::get throws if the variant holds
    // something else. A new kind of effect therefore needs its own branch above.
    const auto& expressive = std::get<ExpressivePrimitive>(effect);
    auto wt = wavetable::try_from(expressive.effect);
    if (!wt.ok()) {
      return std::move(wt.error())
          .Context("Invalid WtEffect for " + zandrel_vibrator::ToString(expressive.effect));
    }
    // Set only after the effect type has been accepted, so an invalid request leaves the gain as
    // it was.
    if (Status g = SetGain(synced, GainOf(expressive.scale)); !g.ok()) {
      return std::move(g.error());
    }
    return wavetable::encode_single(table, wt.value(), std::nullopt);
  };
  Result<wavetable::Encoded> encoded = encode();
  if (!encoded.ok()) return std::move(encoded.error());  // on_complete dropped unrun
  const int32_t duration = encoded.value().duration_ms;
  auto id = synced.ff_handle.upload(std::move(encoded.value().effect));
  if (!id.ok()) return std::move(id.error()).Context("Failed to upload effect");
  // Stored only after the upload has given an id, so an active effect can always be played or
  // erased by its id.
  synced.active_effect =
      ActiveEffect{id.value(), ActiveEffectState::Prepared, std::move(on_complete)};
  Log(Level::kDebug, "Prepared effect id " + std::to_string(id.value()) + " with duration " +
                         std::to_string(duration) + "ms");
  return duration;
}

// Works once per prepared effect: a second call finds the state Triggered or later, or no effect
// at all, and returns an error without writing to the device.
Status CS40L26::trigger() {
  vibhal::tracing::Span span(Level::kInfo, kTarget, "trigger");
  std::lock_guard<std::mutex> hold(state_->lock);
  CS40L26Synced& synced = state_->synced;
  if (!synced.active_effect) return Error("Trigger called, but no effect is prepared.");
  ActiveEffect& active = *synced.active_effect;
  if (active.state != ActiveEffectState::Prepared) {
    return Error("Trigger called on effect not in Prepared state: " + ToString(active.state));
  }
  // The lock is held from here past the write, so the listener cannot handle the Playing report
  // before the effect is marked Triggered.
  active.state = ActiveEffectState::Triggered;
  Log(Level::kDebug, "Triggering effect id " + std::to_string(active.id) + ".");
  Status played = synced.ff_handle.write(sys_utils::FFEvent::Play(active.id));
  if (!played.ok()) {
    // A failed start ends the effect, so its completion handler runs even though the caller also
    // gets an error. A new prepare is needed before the next trigger.
    cleanup_effect(synced);
    return std::move(played.error()).Context("Failed to write FFEvent::Play");
  }
  return {};
}

// Succeeds in every case, also when nothing is active. An effect that was just triggered first
// gets a short time to start, so that its start report is not left to arrive after the cleanup.
Status CS40L26::cancel() {
  vibhal::tracing::Span span(Level::kInfo, kTarget, "cancel");
  // A unique_lock is needed because the wait below has to release the mutex; otherwise the
  // listener could not get in to mark the effect as Playing.
  std::unique_lock<std::mutex> hold(state_->lock);
  CS40L26Synced& synced = state_->synced;
  auto triggered = [&synced] {
    return synced.active_effect && synced.active_effect->state == ActiveEffectState::Triggered;
  };
  if (triggered()) {
    Log(Level::kDebug, "Cancelling a triggered effect (id " +
                           std::to_string(synced.active_effect->id) +
                           "), waiting for it to start playing.");
    // A fixed deadline keeps the total wait at 50 ms, however often the condition variable wakes
    // up in between.
    const auto deadline = pw::chrono::SystemClock::now() + kCancelBudget;
    // The wait also ends when the effect has disappeared altogether. False means it is still
    // Triggered at the deadline, and it is then cancelled like any other.
    if (!state_->vibe_state_cv.wait_until(hold, deadline, [&] { return !triggered(); })) {
      Log(Level::kWarn,
          "Timed out waiting for effect to start before cancelling. Forcing cleanup.");
    }
  }
  // Has to be tested after the wait, not before: while the mutex was released, the listener may
  // have seen the effect start and finish and cleaned it up.
  if (!synced.active_effect) {
    Log(Level::kDebug, "Cancel called, but no effect is active");
    return {};
  }
  ActiveEffect& active = *synced.active_effect;
  switch (active.state) {
    case ActiveEffectState::Prepared:
    case ActiveEffectState::Triggered:
    case ActiveEffectState::Playing:
      Log(Level::kDebug, "Cancelling a " + ToString(active.state) + " effect (id " +
                             std::to_string(active.id) + ").");
      // The new state is seen only by the log line in cleanup_effect, as the effect is removed
      // under the same lock.
      active.state = ActiveEffectState::Cancelled;
      break;
    case ActiveEffectState::Completed:
    case ActiveEffectState::Cancelled:
      Log(Level::kWarn, "Unexpected Active effect not cleaned up for already " +
                            ToString(active.state) + " effect (id " + std::to_string(active.id) +
                            "). Forcing cleanup.");
      break;
  }
  // No stop event is written; erasing the effect is the only request sent to the device here.
  cleanup_effect(synced);
  return {};
}

Status CS40L26::set_external_control(bool enabled) {
  vibhal::tracing::Span span(Level::kInfo, kTarget, "set_external_control",
                             {{"enabled", enabled ? "true" : "false"}});
  std::lock_guard<std::mutex> hold(state_->lock);
  CS40L26Synced& synced = state_->synced;
  Log(Level::kDebug, std::string("Setting external control to: ") + (enabled ? "true" : "false"));
  if (enabled) {
    // Done before the cleanup, so if the gain cannot be set the call returns with the active
    // effect and any PCM handle untouched.
    if (Status g = SetGain(synced, kFixedGain); !g.ok()) return g;
    if (cleanup_effect(synced)) {
      Log(Level::kWarn,
          "Unexpected external control enable before active effect is completed or cancelled");
    }
  } else {
    // The returned handle is a temporary and is destroyed at the end of this statement. An active
    // effect is not ended when control is switched off.
    synced.alsa.take();
  }
  return {};
}

// Changes only the gain, so it needs no active effect and starts nothing. The value stays until
// the next gain write, for example by prepare.
Status CS40L26::live_amplitude_update(float amplitude) {
  vibhal::tracing::Span span(Level::kInfo, kTarget, "live_amplitude_update",
                             {{"amplitude", vibhal::FloatText(amplitude)}});
  std::lock_guard<std::mutex> hold(state_->lock);
  const int32_t gain = GainOf(amplitude);
  Log(Level::kDebug, "Setting gain to " + std::to_string(gain));
  return SetGain(state_->synced, gain);
}

// Compares the reported state with the last one and acts on the change. Only Idle to Playing and
// Playing to Idle move an effect on; changes to and from Asp are just logged. The state comes in
// as a parameter because the listener holds no driver object.
void CS40L26::vibe_state_handler(CS40L26State& state, const std::string& val) {
  vibhal::tracing::Span span(Level::kInfo, kTarget, "vibe_state_handler", {{"val", val}});
  const std::optional<VibeState> next = ParseVibeState(val);
  if (!next) {
    Log(Level::kError, "Unexpected vibe_state value from sysfs: " + val);
  } else {
    std::lock_guard<std::mutex> hold(state.lock);
    CS40L26Synced& synced = state.synced;
    const VibeState old = synced.vibe_state;
    std::optional<ActiveEffect>& active = synced.active_effect;
    // A repeated value must not count as an edge, or a second "0" could be taken for the end of an
    // effect.
    if (old == *next) {
      Log(Level::kWarn, "Spurious vibe_state notification (state unchanged): " + ToString(old));
    } else if (old == VibeState::Idle && *next == VibeState::Playing) {
      Log(Level::kDebug, "Vibe state transition: Idle -> Playing");
      if (!active) {
        Log(Level::kDebug, "Received positive vibe_state while no active effect is set!");
      } else if (active->state == ActiveEffectState::Triggered) {
        Log(Level::kDebug, "Effect " + std::to_string(active->id) + " is now playing.");
        // This is the change that cancel waits for after a trigger.
        active->state = ActiveEffectState::Playing;
      } else {
        Log(Level::kDebug, "Positive vibe edge for effect " + std::to_string(active->id) +
                               " in unexpected state: " + ToString(active->state) + ".");
      }
    } else if (old == VibeState::Playing && *next == VibeState::Idle) {
      Log(Level::kDebug, "Vibe state transition: Playing -> Idle");
      if (!active) {
        Log(Level::kDebug, "Received negative vibe_state while no active effect is set!");
      } else if (active->state == ActiveEffectState::Playing) {
        // Only an effect that was seen to start can complete here. If the device falls idle while
        // a new effect is merely Prepared, that effect stays in place.
        Log(Level::kDebug, "Effect " + std::to_string(active->id) + " is now completed.");
        active->state = ActiveEffectState::Completed;
        cleanup_effect(synced);
      } else {
        Log(Level::kDebug, "Negative vibe edge for effect " + std::to_string(active->id) +
                               " in unexpected state: " + ToString(active->state) + ".");
      }
    } else if (old == VibeState::Idle && *next == VibeState::Asp) {
      Log(Level::kDebug, "Vibe state transition: Idle -> Asp, External Control enabled");
    } else if (old == VibeState::Asp && *next == VibeState::Idle) {
      Log(Level::kDebug, "Vibe state transition: Asp -> Idle, External Control disabled");
    } else {
      Log(Level::kWarn,
          "Unexpected vibe_state transition " + ToString(old) + " -> " + ToString(*next));
    }
    // Recorded after unexpected transitions too, so the next report is compared with what the
    // device last said. An unreadable value does not get here and leaves the old state.
    synced.vibe_state = *next;
  }
  // The lock has been released by the end of the block above, so a woken cancel can take it at
  // once. A notification without a change does no harm, since the waiter tests its condition
  // again.
  state.vibe_state_cv.notify_all();
}

// Logs each line of the driver's error text as a separate record. A final newline adds no empty
// record, but a blank line in the middle does: "a\r\n\nb\n" gives "a", an empty one and "b".
void CS40L26::dep_log_handler(const std::string& error_content) {
  vibhal::tracing::Span span(Level::kInfo, kTarget, "dep_log_handler",
                             {{"error_content", error_content}});
  if (error_content.empty()) {
    Log(Level::kWarn, "Driver error handler was triggered with an empty error.");
    return;
  }
  size_t start = 0;
  while (start < error_content.size()) {
    size_t end = error_content.find('\n', start);
    // The last line may lack a newline; end is then the size, and start = end + 1 lies beyond it,
    // which ends the loop.
    if (end == std::string::npos) end = error_content.size();
    std::string line = error_content.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    Log(Level::kError, "DEP: " + line);
    start = end + 1;
  }
}

// Shared by both monitors and only logs: the driver state is not changed and the monitor is not
// started again from here.
void CS40L26::sysfs_monitor_error_handler(const vibhal::Error& e) {
  vibhal::tracing::Span span(Level::kInfo, kTarget, "sysfs_monitor_error_handler",
                             {{"e", e.ToString()}});
  Log(Level::kError, "SysfsMonitorHandle error: " + e.ToString());
}

}  // namespace cs40l26_vibrator
