// Turns signals about enabling, sleep, wear and exercise into sensor starts and stops, engine
// sessions and a cool down timer. ProcessSignal passes a signal to the handler of the current
// state, which updates the shared flags and may ask for a transition. TransitionTo sends kExit to
// the old state and kEntry to the new one through that same ProcessSignal, so transitions can nest
// inside a handler. Init comes first, since it sets the starting state and runs its entry work.
// JudgeSummary stands apart from the machine and holds the limits a finished summary is measured
// against.
#define PW_LOG_MODULE_NAME "SpO2"

#include "spo2/state_machine.h"

#include "pw_log/log.h"

namespace chre::spo2 {
namespace {

// Marks timer_id_ as holding no timer. It is also the value SetTimer is checked against for
// failure.
constexpr uint32_t kNoTimer = 0xFFFFFFFF;

}  // namespace

const char* StateName(State state) {
  switch (state) {
    case State::kDisabled:
      return "Disabled";
    case State::kSetup:
      return "Setup";
    case State::kIdle:
      return "Idle";
    case State::kProcessing:
      return "Processing";
    case State::kCoolDown:
      return "Cool Down";
  }
  // Reached only for a value outside the enum, since the cases above return. Logging a bad state
  // therefore still gets a printable string.
  return "Unknown";
}

// The braces fill SummaryQuality by position, so the order of the three tests must follow the
// order of its fields. The limits are inclusive: 180 minutes asleep passes and 179 does not. With
// average 905 and 35 high confidence minutes the second test fails (35 < 40) but the third holds
// (35 >= 30 and 905 >= 900).
SummaryQuality JudgeSummary(uint16_t average, uint16_t minutes_asleep, uint16_t high_conf_minutes) {
  return {minutes_asleep >= 180, high_conf_minutes >= 40,
          high_conf_minutes >= 30 && average >= 900};
}

void SpO2StateMachine::Init(State state) {
  state_ = state;
  // Runs the entry work directly. TransitionTo would return early here, because state_ already
  // equals the wanted state, and no earlier state needs an exit.
  ProcessSignal(Signal::kEntry);
}

void SpO2StateMachine::TransitionTo(State next) {
  // A transition to the current state runs neither exit nor entry, so it cannot restart the cool
  // down timer or the sensors.
  if (next == state_) {
    PW_LOG_WARN("transitioned to %s while aready in %s", StateName(next), StateName(state_));
    return;
  }
  PW_LOG_INFO("Transition: %s --> %s", StateName(state_), StateName(next));
  // Exit must run while state_ still names the old state, as ProcessSignal picks the handler by
  // state_. The entry handler may call TransitionTo again, so state_ can differ from next by the
  // time this method returns.
  ProcessSignal(Signal::kExit);
  state_ = next;
  ProcessSignal(Signal::kEntry);
}

void SpO2StateMachine::AttemptTransitionToProcessing() {
  if (ShouldBeProcessing()) {
    TransitionTo(State::kProcessing);
  } else if (state_ == State::kSetup && enabled_) {
    TransitionTo(State::kIdle);
  }
}

void SpO2StateMachine::CheckForStateInconsistency(const char* name) const {
  // Call it before setting enabled_, otherwise the mismatch it reports is already gone.
  if (!enabled_) PW_LOG_WARN("in %s state when not enabled", name);
}

void SpO2StateMachine::EngineSession(bool processing) {
  // A session runs from entering Processing until Idle or Disabled and
  // survives Cool Down: re-entering Processing does not start another.
  if (processing == session_open_) return;
  session_open_ = processing;
  m_.EngineStateChange(processing);
}

void SpO2StateMachine::StopSensors() {
  m_.StopAccelSensor();
  m_.StopPpgSensors();
}

void SpO2StateMachine::StartSensors() {
  m_.StartAccelSensor();
  m_.StartPpgSensors();
}

void SpO2StateMachine::ProcessSignal(Signal s) {
  switch (state_) {
    case State::kDisabled:
      Disabled(s);
      return;
    case State::kSetup:
      Setup(s);
      return;
    case State::kIdle:
      Idle(s);
      return;
    case State::kProcessing:
      Processing(s);
      return;
    case State::kCoolDown:
      CoolDown(s);
      return;
  }
  // No handler exists for such a value, so the machine is put in Disabled without an exit. The
  // signal that led here is dropped, and only Disabled's entry runs.
  PW_LOG_ERROR("In unknown state: %d", static_cast<int>(state_));
  state_ = State::kDisabled;
  ProcessSignal(Signal::kEntry);
}

bool SpO2StateMachine::TimerExpired(const void* cookie) {
  // The cookie is the address given to SetTimer. False tells the caller that the timer belongs to
  // someone else.
  if (cookie != this) return false;
  ProcessSignal(Signal::kTimerExpired);
  return true;
}

void SpO2StateMachine::Disabled(Signal s) {
  switch (s) {
    case Signal::kEntry:
      StopSensors();
      EngineSession(false);
      // Handlers that go to Disabled clear enabled_ first, so it is still set here only when the
      // machine was put in this state some other way. Clearing it keeps the flag and the state in
      // agreement.
      if (enabled_) {
        PW_LOG_WARN("Entering Disabled state but is_enabled_ = true");
        enabled_ = false;
      }
      break;
    case Signal::kExit:
      if (!enabled_) PW_LOG_WARN("Leaving Disabled while is_enabled_ == false");
      break;
    case Signal::kDisable:
      if (enabled_) PW_LOG_WARN("In Disabled state while enabled");
      enabled_ = false;
      break;
    case Signal::kEnable:
      // Set before the transition: Disabled's exit warns when the flag is false, and Setup's entry
      // needs it to move on to Idle.
      enabled_ = true;
      TransitionTo(State::kSetup);
      break;
    case Signal::kExerciseStarted:
      // Exercise, sleep and wear are tracked even while disabled, so Setup can go straight to
      // Processing if the conditions already hold when kEnable arrives.
      exercising_ = true;
      break;
    case Signal::kExerciseStopped:
      exercising_ = false;
      break;
    case Signal::kAwake:
    case Signal::kSleepError:
      asleep_ = false;
      break;
    case Signal::kAsleep:
      asleep_ = true;
      break;
    case Signal::kOnBody:
      on_body_ = true;
      break;
    case Signal::kOffBody:
      on_body_ = false;
      break;
    case Signal::kTimerExpired:
      break;
  }
}

void SpO2StateMachine::Setup(Signal s) {
  switch (s) {
    case Signal::kEntry:
      // Setup is passed through within its own entry: with enabled_ set, the machine leaves for
      // Processing or Idle before the kEnable call returns.
      AttemptTransitionToProcessing();
      break;
    case Signal::kExit:
    case Signal::kTimerExpired:
      break;
    default:
      PW_LOG_INFO("Machine in Setup state");
      break;
  }
}

void SpO2StateMachine::Idle(Signal s) {
  switch (s) {
    case Signal::kEntry:
      // Sensors may still be running on arrival from Cool Down, which does not stop them by
      // itself. Closing the session here is what ends it after a full cool down or when exercise
      // begins.
      StopSensors();
      EngineSession(false);
      break;
    case Signal::kExit:
    case Signal::kTimerExpired:
      break;
    case Signal::kDisable:
      enabled_ = false;
      TransitionTo(State::kDisabled);
      break;
    case Signal::kEnable:
      CheckForStateInconsistency("Idle");
      enabled_ = true;
      break;
    case Signal::kExerciseStarted:
      exercising_ = true;
      break;
    case Signal::kExerciseStopped:
      exercising_ = false;
      // Only changes that can make processing possible lead to an attempt: exercise ending,
      // falling asleep or being put on. The opposite changes just update their flag.
      AttemptTransitionToProcessing();
      break;
    case Signal::kAwake:
    case Signal::kSleepError:
      asleep_ = false;
      break;
    case Signal::kAsleep:
      asleep_ = true;
      AttemptTransitionToProcessing();
      break;
    case Signal::kOnBody:
      on_body_ = true;
      AttemptTransitionToProcessing();
      break;
    case Signal::kOffBody:
      on_body_ = false;
      break;
  }
}

void SpO2StateMachine::Processing(Signal s) {
  switch (s) {
    case Signal::kEntry:
      // On return from Cool Down the session is still open, so this does nothing and the earlier
      // session goes on.
      EngineSession(true);
      StartSensors();
      break;
    case Signal::kExit:
    case Signal::kTimerExpired:
      break;
    case Signal::kDisable:
      enabled_ = false;
      TransitionTo(State::kDisabled);
      break;
    case Signal::kEnable:
      CheckForStateInconsistency("Processing");
      enabled_ = true;
      break;
    case Signal::kExerciseStarted:
      exercising_ = true;
      TransitionTo(State::kIdle);
      break;
    case Signal::kExerciseStopped:
      // Checked before the flag is updated, so the warning reflects the state in which the signal
      // arrived.
      if (!ShouldBeProcessing()) PW_LOG_WARN("We shouldn't be processing right now");
      exercising_ = false;
      break;
    case Signal::kAwake:
    case Signal::kSleepError:
      asleep_ = false;
      // Sensors are left running when the wearer wakes, since Cool Down's entry does not touch
      // them. Falling asleep again resumes the same session.
      TransitionTo(State::kCoolDown);
      break;
    case Signal::kAsleep:
      if (!ShouldBeProcessing()) PW_LOG_WARN("We shouldn't be processing right now");
      asleep_ = true;
      break;
    case Signal::kOnBody:
      if (!ShouldBeProcessing()) PW_LOG_WARN("We shouldn't be processing right now");
      on_body_ = true;
      break;
    case Signal::kOffBody:
      on_body_ = false;
      // Off the body there is nothing to measure, so sensors stop at once instead of at the end of
      // the cool down, and the engine drops its transient state while the session stays open.
      StopSensors();
      m_.EngineResetTransientState();
      TransitionTo(State::kCoolDown);
      break;
  }
}

void SpO2StateMachine::CoolDown(Signal s) {
  switch (s) {
    case Signal::kEntry:
      PW_LOG_INFO("[%u] Starting 5 minute cool down timer",
                  static_cast<unsigned>(cool_down_count_));
      // The cool down is two timers of equal length, and first_half_ tells the expiry handler
      // which one fired.
      timer_id_ = m_.SetTimer(kCoolDownHalfNs, this);
      if (timer_id_ == kNoTimer) {
        PW_LOG_ERROR("[%u] Failed to start cool down timer",
                     static_cast<unsigned>(cool_down_count_));
      }
      first_half_ = true;
      break;
    case Signal::kExit:
      // Covers each way out of the state. After a full cool down timer_id_ is already kNoTimer, so
      // no cancel is tried.
      if (timer_id_ != kNoTimer && m_.CancelTimer(timer_id_)) {
        PW_LOG_INFO("Cancelled cool down timer");
      }
      timer_id_ = kNoTimer;
      break;
    case Signal::kDisable:
      enabled_ = false;
      TransitionTo(State::kDisabled);
      break;
    case Signal::kEnable:
      CheckForStateInconsistency("Cool Down");
      enabled_ = true;
      break;
    case Signal::kExerciseStarted:
      TransitionTo(State::kIdle);
      exercising_ = true;
      break;
    case Signal::kExerciseStopped:
      if (exercising_) PW_LOG_WARN("In CoolDown but currently exercising");
      exercising_ = false;
      AttemptTransitionToProcessing();
      break;
    case Signal::kAwake:
    case Signal::kSleepError:
      asleep_ = false;
      break;
    case Signal::kAsleep:
      asleep_ = true;
      AttemptTransitionToProcessing();
      break;
    case Signal::kOnBody:
      on_body_ = true;
      // Off-body stopped the sensors, so they restart even if the wearer is awake and the machine
      // stays here. If the attempt below succeeds, Processing's entry starts them a second time.
      StartSensors();
      AttemptTransitionToProcessing();
      break;
    case Signal::kOffBody:
      on_body_ = false;
      StopSensors();
      m_.EngineResetTransientState();
      break;
    case Signal::kTimerExpired:
      // First expiry arms the second half and stays in the state; second expiry ends it. Only the
      // second raises cool_down_count_, so a cool down cut short by sleep, exercise or disabling
      // is not counted.
      if (first_half_) {
        PW_LOG_INFO("[%u] Cool down halfway complete", static_cast<unsigned>(cool_down_count_));
        timer_id_ = m_.SetTimer(kCoolDownHalfNs, this);
        first_half_ = false;
      } else {
        PW_LOG_INFO("[%u] Cool down complete", static_cast<unsigned>(cool_down_count_));
        timer_id_ = kNoTimer;  // fired: nothing to cancel
        ++cool_down_count_;
        TransitionTo(State::kIdle);
      }
      break;
  }
}

}  // namespace chre::spo2
