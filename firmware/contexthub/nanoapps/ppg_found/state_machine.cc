// Decides when a PPG collection runs by moving through five states as signals arrive, while
// Algorithm judges from movement and heart-rate accuracy whether one may start. Step passes a
// signal to the current state's handler, and TransitionTo runs the old state's exit work and then
// the new state's entry work. A window opens on the first entry to Processing, may be given up by
// a random draw, and closes on entry to Cooldown or Disabled. Wrist changes are recorded in all
// states and reset Algorithm.
#define PW_LOG_MODULE_NAME "PpgFound"

#include "ppg_found/state_machine.h"

#include <cinttypes>

#include "chre.h"
#include "pw_assert/check.h"
#include "pw_log/log.h"

namespace chre::ppg_found {
namespace {

constexpr uint64_t kNsPerSecond = 1'000'000'000;
constexpr uint64_t kNsPerMinute = 60 * kNsPerSecond;

bool IsPrivateSignal(Signal signal) { return signal == Signal::kEnter || signal == Signal::kExit; }

}  // namespace

// ---- Algorithm ----

Algorithm::Algorithm(Callback start_collection) : start_collection_(std::move(start_collection)) {
  // CheckIfCollectionShouldStart calls this callback without testing it, whereas StateMachine's
  // start and stop callbacks may be empty.
  PW_CHECK(static_cast<bool>(start_collection_));
}

void Algorithm::AddCadenceSample(const CadenceSample& sample) {
  if (sample.cadence != 0) last_movement_ns_ = sample.timestamp_ns;
}

bool Algorithm::IsSedentary() const {
  const uint64_t now = chreGetTime();
  // The first test keeps the unsigned subtraction from wrapping when a sample is stamped later
  // than now. The limit is strict: with sedentary_minutes_ at 5, exactly 300 s without movement is
  // not yet sedentary.
  return now > last_movement_ns_ && now - last_movement_ns_ > sedentary_minutes_ * kNsPerMinute;
}

void Algorithm::CheckIfCollectionShouldStart() {
  if (IsSedentary() && heart_rate_accuracy_ >= minimum_accuracy_) start_collection_();
}

void Algorithm::Reset() {
  last_movement_ns_ = chreGetTime();
  heart_rate_accuracy_ = 0;
}

// ---- StateMachine ----

const char* GetStateName(State state) {
  switch (state) {
    case State::kDisabled:
      return "Disabled";
    case State::kIdle:
      return "Idle";
    case State::kProcessing:
      return "Processing";
    case State::kCollecting:
      return "Collecting";
    case State::kCooldown:
      return "Cooldown";
  }
  return "Unknown";
}

StateMachine::StateMachine(Algorithm* algorithm, Callback start_collection,
                           Callback stop_collection, RandomSource random)
    : algorithm_(algorithm),
      start_collection_(std::move(start_collection)),
      stop_collection_(std::move(stop_collection)),
      random_(std::move(random)),
      config_(kStandardStateMachineConfig),
      timer_id_(CHRE_TIMER_INVALID) {
  PW_CHECK_NOTNULL(algorithm_);
}

bool StateMachine::collection_timer_running() const { return timer_id_ != CHRE_TIMER_INVALID; }

void StateMachine::Step(Signal signal) {
  // Entry and exit signals belong to TransitionTo; one from outside would run that work without a
  // state change.
  PW_CHECK(!IsPrivateSignal(signal));
  Handle(signal);
}

// Entry work may call TransitionTo again, so state_ can differ from the requested state on return:
// a lost draw goes from Disabled through Processing to Cooldown in one call. Handlers therefore
// return straight after a transition.
void StateMachine::TransitionTo(State state) {
  Handle(Signal::kExit);
  PW_LOG_INFO("%s --> %s", GetStateName(state_), GetStateName(state));
  state_ = state;
  Handle(Signal::kEnter);
}

void StateMachine::Handle(Signal signal) {
  switch (state_) {
    case State::kDisabled:
      return HandleDisabled(signal);
    case State::kIdle:
      return HandleIdle(signal);
    case State::kProcessing:
      return HandleProcessing(signal);
    case State::kCollecting:
      return HandleCollecting(signal);
    case State::kCooldown:
      return HandleCooldown(signal);
  }
  PW_CRASH("Unsupported state: %zu", static_cast<size_t>(state_));
}

void StateMachine::SetWristState(bool on) {
  // A repeated report must not reset Algorithm, or the still time gathered so far would be lost.
  if (on == on_wrist_) return;
  on_wrist_ = on;
  algorithm_->Reset();
}

// The sole way into Processing, which is what keeps that state's on_wrist_ check true.
void StateMachine::AttemptTransitionToProcessing() {
  if (on_wrist_) {
    TransitionTo(State::kProcessing);
  } else if (state_ != State::kIdle) {
    TransitionTo(State::kIdle);
  }
}

void StateMachine::HandleDisabled(Signal signal) {
  switch (signal) {
    case Signal::kEnter:
      cooldown_ticks_ = 0;
      timer_id_ = CHRE_TIMER_INVALID;
      window_start_ns_.reset();
      return;
    case Signal::kStartTracking:
      return AttemptTransitionToProcessing();
    case Signal::kOnWrist:
      return SetWristState(true);
    case Signal::kOffWrist:
      return SetWristState(false);
    default:
      return;
  }
}

void StateMachine::HandleIdle(Signal signal) {
  switch (signal) {
    case Signal::kStopTracking:
      return TransitionTo(State::kDisabled);
    case Signal::kOnWrist:
      SetWristState(true);
      return AttemptTransitionToProcessing();
    case Signal::kOffWrist:
      return SetWristState(false);
    case Signal::kShouldCollect:
      // Processing acts on this signal and the other states drop it; only Idle treats it as fatal.
      PW_CRASH("Unsupported signal: %zu", static_cast<size_t>(signal));
    default:
      return;
  }
}

void StateMachine::HandleProcessing(Signal signal) {
  switch (signal) {
    case Signal::kEnter:
      PW_CHECK(on_wrist_);
      // The window survives a spell in Idle or a failed collection timer, so coming back neither
      // draws again nor restarts its clock. Only a fresh window is drawn for.
      if (!window_start_ns_.has_value()) {
        window_start_ns_ = chreGetTime();
        if (!ShouldCollectThisWindow()) {
          PW_LOG_INFO("Not collecting this window.");
          return TransitionTo(State::kCooldown);
        }
      }
      PW_LOG_INFO("Attempting to collect this window.");
      return;
    case Signal::kStopTracking:
      return TransitionTo(State::kDisabled);
    case Signal::kShouldCollect:
      return TransitionTo(State::kCollecting);
    case Signal::kOnWrist:
      return SetWristState(true);
    case Signal::kOffWrist:
      SetWristState(false);
      return TransitionTo(State::kIdle);
    case Signal::kMinuteTick:
      return algorithm_->CheckIfCollectionShouldStart();
    default:
      return;
  }
}

void StateMachine::HandleCollecting(Signal signal) {
  switch (signal) {
    case Signal::kEnter:
      PW_CHECK(on_wrist_);
      // The cast matters because 5 s is already 5'000'000'000 ns, more than 32 bits hold. If no
      // timer can be set, the machine returns to Processing within the same window, and the kExit
      // on the way calls stop_collection_ although start_collection_ never ran.
      if (!SetTimer(static_cast<uint64_t>(config_.collection_length_s) * kNsPerSecond)) {
        return AttemptTransitionToProcessing();
      }
      if (start_collection_) start_collection_();
      return;
    case Signal::kExit:
      StopTimer();
      if (stop_collection_) stop_collection_();
      return;
    case Signal::kStopTracking:
      return TransitionTo(State::kDisabled);
    case Signal::kOnWrist:
      return SetWristState(true);
    case Signal::kOffWrist:
      SetWristState(false);
      // Unlike in Processing, leaving the wrist here uses up the window, so Cooldown follows
      // rather than Idle.
      return TransitionTo(State::kCooldown);
    case Signal::kCollectionTimerExpired:
      // The one-shot timer has fired, so its id is cleared first to keep StopTimer, run by kExit,
      // from cancelling it.
      timer_id_ = CHRE_TIMER_INVALID;
      return TransitionTo(State::kCooldown);
    default:
      return;
  }
}

void StateMachine::HandleCooldown(Signal signal) {
  switch (signal) {
    // The wait counts from the window's start, not from now. With a 10-minute cooldown and 3 min
    // 40 s elapsed, 6 min 20 s remain; adding 30 s and dividing gives 6 ticks.
    case Signal::kEnter: {
      PW_CHECK(window_start_ns_.has_value());
      const uint64_t now = chreGetTime();
      const uint64_t elapsed = now > *window_start_ns_ ? now - *window_start_ns_ : 0;
      // Cleared before any transition below, because Processing would take a leftover start for a
      // window still open and skip the draw.
      window_start_ns_.reset();
      const uint64_t cooldown = static_cast<uint64_t>(config_.cooldown_minutes) * kNsPerMinute;
      if (elapsed >= cooldown) return AttemptTransitionToProcessing();
      // Whole minutes left, half a minute rounding up (exact: a
      // single-precision quotient turns 59.5 into 59.4999962).
      cooldown_ticks_ =
          static_cast<uint32_t>((cooldown - elapsed + kNsPerMinute / 2) / kNsPerMinute);
      PW_LOG_INFO("Starting cooldown for %zu ticks.", static_cast<size_t>(cooldown_ticks_));
      return;
    }
    case Signal::kExit:
      cooldown_ticks_ = 0;
      return;
    case Signal::kStopTracking:
      return TransitionTo(State::kDisabled);
    case Signal::kOnWrist:
      return SetWristState(true);
    case Signal::kOffWrist:
      return SetWristState(false);
    case Signal::kMinuteTick:
      // The tick that finds zero leaves the state, so a count of 6 is left on the seventh tick.
      if (cooldown_ticks_ == 0) return AttemptTransitionToProcessing();
      --cooldown_ticks_;
      return;
    default:
      return;
  }
}

bool StateMachine::ShouldCollectThisWindow() {
  // One random byte decides: a probability of 0.25 gives a cutoff of 64, so bytes 0 to 63 collect.
  // Anything below 1/256 truncates to a cutoff of 0 and never collects. Without a random source
  // the byte stays 0, which collects for any cutoff of at least 1.
  std::byte b{0};
  if (random_) random_(pw::span<std::byte>(&b, 1));
  // 256 for a probability of exactly 1.0: every byte collects.
  const auto cutoff = static_cast<unsigned>(config_.probability * 256.0f);
  return static_cast<unsigned>(b) < cutoff;
}

bool StateMachine::SetTimer(uint64_t duration_ns) {
  PW_CHECK(timer_id_ == CHRE_TIMER_INVALID);
  timer_id_ = chreTimerSet(duration_ns, this, /*oneShot=*/true);
  if (timer_id_ == CHRE_TIMER_INVALID) {
    PW_LOG_ERROR("Failed to start collection timer");
    return false;
  }
  ++timer_counter_;
  PW_LOG_INFO("[%llu] Setting collection timer with duration %llus",
              static_cast<unsigned long long>(timer_counter_),
              static_cast<unsigned long long>(duration_ns / kNsPerSecond));
  return true;
}

void StateMachine::StopTimer() {
  if (timer_id_ == CHRE_TIMER_INVALID) return;
  if (chreTimerCancel(timer_id_)) {
    PW_LOG_INFO("[%llu] Cancelling timer.", static_cast<unsigned long long>(timer_counter_));
  } else {
    PW_LOG_INFO("[%llu] Failed to cancel timer.", static_cast<unsigned long long>(timer_counter_));
  }
  // Cleared even when cancelling fails, since SetTimer insists on finding no timer.
  timer_id_ = CHRE_TIMER_INVALID;
}

void StateMachine::SetConfig(const Config& config) {
  PW_LOG_INFO("Current Config: prob=[%f] cool=[%lli mins] len=[%lli secs]",
              static_cast<double>(config_.probability),
              static_cast<long long>(config_.cooldown_minutes),
              static_cast<long long>(config_.collection_length_s));
  if (config.probability == config_.probability &&
      config.cooldown_minutes == config_.cooldown_minutes &&
      config.collection_length_s == config_.collection_length_s) {
    PW_LOG_INFO("Config Change requested, but no changes, ignoring...");
    return;
  }
  PW_LOG_INFO("New Config: prob=[%f] cool=[%lli mins] len=[%lli secs]",
              static_cast<double>(config.probability),
              static_cast<long long>(config.cooldown_minutes),
              static_cast<long long>(config.collection_length_s));
  // A collection timer or cooldown count already running keeps its length; the new values are read
  // at the next draw or state entry.
  config_ = config;
  algorithm_->set_sedentary_minutes(config.sedentary_minutes);
  algorithm_->set_minimum_accuracy(config.minimum_accuracy);
}

}  // namespace chre::ppg_found
