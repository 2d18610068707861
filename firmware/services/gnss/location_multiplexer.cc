#define PW_LOG_MODULE_NAME "GNSS"

#include "vek/gnss/location_multiplexer.h"

#include "pw_log/log.h"

namespace vek::gnss {
namespace {

using State = LocationMultiplexer::State;
using Signal = LocationMultiplexer::Signal;
using Source = LocationMultiplexer::LocationSource;

bool IsLocalState(State state) {
  return state == State::kForcedLocal || state == State::kLocal ||
         state == State::kLocalEvaluatingOffload;
}

bool IsOffloadState(State state) {
  return state == State::kForcedOffload || state == State::kOffload ||
         state == State::kOffloadMonitoring;
}

bool IsActiveState(State state) { return IsLocalState(state) || IsOffloadState(state); }

}  // namespace

const char* LocationMultiplexer::StateString(State state) {
  switch (state) {
    case State::kInvalid:
      return "Invalid";
    case State::kDisabled:
      return "Disabled";
    case State::kForcedLocal:
      return "Forced-Local";
    case State::kForcedOffload:
      return "Forced-Offload";
    case State::kLocal:
      return "Local";
    case State::kLocalEvaluatingOffload:
      return "Local-EvaluatingOffload";
    case State::kOffload:
      return "Offload";
    case State::kOffloadMonitoring:
      return "Offload-Monitoring";
  }
  return "Unknown";
}

const char* LocationMultiplexer::GetSignalString(Signal signal) {
  switch (signal) {
    case Signal::kEntry:
      return "Entry";
    case Signal::kExit:
      return "Exit";
    case Signal::kStart:
      return "Start";
    case Signal::kStop:
      return "Stop";
    case Signal::kLocalEvent:
      return "LocalEvent";
    case Signal::kLocalEventEstimate:
      return "LocalEventEstimate";
    case Signal::kOffloadEvent:
      return "OffloadEvent";
    case Signal::kStateTimerExpired:
      return "StateTimerExpired";
    case Signal::kLinkTimerExpired:
      return "LinkTimerExpired";
    case Signal::kOffloadUnavailable:
      return "OffloadUnavailable";
    case Signal::kRuntimeModeChange:
      return "RuntimeModeChange";
    default:
      break;
  }
  return "UnknownSignal";
}

void LocationMultiplexer::Step(Signal signal) {
  if (signal != Signal::kLocalEvent && signal != Signal::kLocalEventEstimate &&
      signal != Signal::kOffloadEvent) {
    const std::string_view name = client_.GetClientName();
    PW_LOG_INFO("%.*s client, Step: State: %s, Signal: %s",
                static_cast<int>(name.size() < 10 ? name.size() : 10), name.data(),
                GetStateString(), GetSignalString(signal));
  }
  if (signal == Signal::kStateTimerExpired) state_timer_running_ = false;
  if (signal == Signal::kLinkTimerExpired) link_timer_running_ = false;
  Handle(state_, signal);
}

void LocationMultiplexer::TransitionTo(State state) {
  if (state == state_) return;
  const State old = state_;
  const std::string_view name = client_.GetClientName();
  PW_LOG_INFO("%.*s client, State Transition: %s => %s",
              static_cast<int>(name.size() < 10 ? name.size() : 10), name.data(), StateString(old),
              StateString(state));
  Handle(old, Signal::kExit);
  state_ = state;
  if (state == State::kForcedLocal || state == State::kLocal) ++transitions_to_local_;
  if (state == State::kForcedOffload || state == State::kOffload) ++transitions_to_offload_;
  Handle(state, Signal::kEntry);
  if ((old == State::kOffload || old == State::kOffloadMonitoring) &&
      (state == State::kForcedLocal || state == State::kLocal)) {
    client_.NotifyEngineFallback();
  }
}

void LocationMultiplexer::Invalid(Signal signal) {
  PW_LOG_INFO("Invalid signal: %s for state: %s", GetSignalString(signal), GetStateString());
}

void LocationMultiplexer::ModeReaction(Signal signal) {
  switch (client_.GetRuntimeMode()) {
    case RuntimeMode::kInvalid:
      Invalid(signal);
      return;
    case RuntimeMode::kLocal:
      TransitionTo(State::kForcedLocal);
      return;
    case RuntimeMode::kOffload:
      TransitionTo(State::kForcedOffload);
      return;
    case RuntimeMode::kSmart:
    case RuntimeMode::kComprehensive:
      if (state_ == State::kForcedLocal || state_ == State::kForcedOffload) {
        TransitionTo(State::kLocal);
      }
      return;
    case RuntimeMode::kDisabled:
      TransitionTo(State::kDisabled);
      return;
  }
}

void LocationMultiplexer::RetryEnable() {
  --retry_budget_;
  if (retry_budget_ < 0) {
    client_.HandleLocalEngineFailure(true);
  } else {
    client_.EnableLocalEngine();
  }
  PW_LOG_INFO("Retry subscribe to Local Provider");
}

void LocationMultiplexer::RetryDisable() {
  --retry_budget_;
  if (retry_budget_ < 0) {
    client_.HandleLocalEngineFailure(false);
  } else {
    client_.DisableLocalEngine();
  }
  PW_LOG_INFO("Retry unsubscribe to Local Provider");
}

int64_t LocationMultiplexer::RunningMs() const {
  if (!state_start_.has_value()) return 0;
  return std::chrono::round<std::chrono::milliseconds>(clock_() - *state_start_).count();
}

void LocationMultiplexer::Account() {
  if (IsLocalState(state_)) local_time_ms_ += RunningMs();
  if (IsOffloadState(state_)) offload_time_ms_ += RunningMs();
}

void LocationMultiplexer::ResetTimeStats() {
  state_start_.reset();
  local_time_ms_ = 0;
  offload_time_ms_ = 0;
  transitions_to_local_ = 0;
  transitions_to_offload_ = 0;
  no_stream_count_ = 0;
  evaluation_failures_ = 0;
}

int64_t LocationMultiplexer::GetLocalTimeMs() const {
  return local_time_ms_ + (IsLocalState(state_) ? RunningMs() : 0);
}

int64_t LocationMultiplexer::GetOffloadTimeMs() const {
  return offload_time_ms_ + (IsOffloadState(state_) ? RunningMs() : 0);
}

float LocationMultiplexer::GetOffloadPercentage() const {
  const int64_t local = GetLocalTimeMs();
  const int64_t offload = GetOffloadTimeMs();
  if (local + offload == 0) return 0.0f;
  return static_cast<float>(offload) * 100.0f / static_cast<float>(local + offload);
}

void LocationMultiplexer::KeepLocalEngine(Signal signal) {
  switch (signal) {
    case Signal::kLocalSubscribed:
      return;
    case Signal::kLocalUnsubscribed:
      RetryEnable();
      return;
    default:
      Invalid(signal);
      return;
  }
}

// The state before the first start: only a stop leaves it.
void LocationMultiplexer::OnInvalidState(Signal signal) {
  if (signal == Signal::kStop) {
    TransitionTo(State::kDisabled);
  } else if (signal != Signal::kEntry && signal != Signal::kExit) {
    Invalid(signal);
  }
}

// Both engines off; a start picks the first state from the runtime mode.
void LocationMultiplexer::OnDisabled(Signal signal) {
  switch (signal) {
    case Signal::kEntry:
      client_.SetLocationSource(Source::kNone);
      client_.DisableLocalEngine();
      client_.DisableOffloadEngine();
      ResetTimeStats();
      return;
    case Signal::kExit:
    case Signal::kOffloadUnavailable:
    case Signal::kRuntimeModeChange:
    case Signal::kLocalUnsubscribed:
      return;
    case Signal::kStart:
      switch (client_.GetRuntimeMode()) {
        case RuntimeMode::kSmart:
        case RuntimeMode::kComprehensive:
          TransitionTo(State::kLocal);
          return;
        case RuntimeMode::kOffload:
          TransitionTo(State::kForcedOffload);
          return;
        case RuntimeMode::kLocal:
          TransitionTo(State::kForcedLocal);
          return;
        default:
          return;
      }
    default:
      Invalid(signal);
      return;
  }
}

// The local engine only, whatever the offload does.
void LocationMultiplexer::OnForcedLocal(Signal signal) {
  switch (signal) {
    case Signal::kEntry:
      PW_LOG_INFO("Switch engine for forced local entry");
      client_.SetLocationSource(Source::kLocal);
      client_.DisableOffloadEngine();
      client_.EnableLocalEngine();
      return;
    case Signal::kExit:
      Account();
      return;
    case Signal::kLocalEvent:
    case Signal::kLocalEventEstimate:
    case Signal::kOffloadEvent:
      return;
    default:
      KeepLocalEngine(signal);
      return;
  }
}

// The offload only, the runtime mode asking for it.
void LocationMultiplexer::OnForcedOffload(Signal signal) {
  switch (signal) {
    case Signal::kEntry:
      client_.SetLocationSource(Source::kOffload);
      client_.DisableLocalEngine();
      client_.EnableOffloadEngine();
      return;
    case Signal::kExit:
      Account();
      return;
    case Signal::kLocalSubscribed:
      RetryDisable();
      return;
    case Signal::kLocalUnsubscribed:
      return;
    default:
      Invalid(signal);
      return;
  }
}

// The local engine, the offload on beside it until the dwell time ends.
void LocationMultiplexer::OnLocal(Signal signal) {
  switch (signal) {
    case Signal::kEntry:
      client_.SetLocationSource(Source::kLocal);
      client_.EnableLocalEngine();
      client_.EnableOffloadEngine();
      StartStateTimer(config_.local_dwell);
      return;
    case Signal::kExit:
      StopStateTimer();
      Account();
      return;
    case Signal::kLocalEvent:
    case Signal::kLocalEventEstimate:
    case Signal::kOffloadEvent:
      return;
    case Signal::kStateTimerExpired:
      TransitionTo(State::kLocalEvaluatingOffload);
      return;
    case Signal::kOffloadUnavailable:
      StartStateTimer(config_.offload_retry);
      return;
    default:
      KeepLocalEngine(signal);
      return;
  }
}

// The local engine while the offload's fixes are judged for taking over.
void LocationMultiplexer::OnLocalEvaluatingOffload(Signal signal) {
  switch (signal) {
    case Signal::kEntry:
      client_.EnableLocalEngine();
      client_.EnableOffloadEngine();
      client_.SetLocationSource(Source::kLocal);
      StartStateTimer(config_.start_evaluation_window);
      return;
    case Signal::kExit:
      StopStateTimer();
      Account();
      return;
    case Signal::kLocalEventEstimate:
      if (IsLocationClient()) PW_LOG_INFO("Received low accuracy local gnss event");
      [[fallthrough]];
    case Signal::kLocalEvent:
    case Signal::kOffloadEvent:
      if (client_.EvaluateOffloadStart()) TransitionTo(State::kOffload);
      return;
    case Signal::kStateTimerExpired:
      PW_LOG_INFO("Offload evaluation timed out, re-evaluating...");
      ++evaluation_failures_;
      StartStateTimer(config_.start_evaluation_window);
      return;
    case Signal::kOffloadUnavailable:
      TransitionTo(State::kLocal);
      return;
    default:
      KeepLocalEngine(signal);
      return;
  }
}

// The offload's fixes, the link timer watching its stream (the comprehensive mode keeps the local
// engine on).
void LocationMultiplexer::OnOffload(Signal signal) {
  const RuntimeMode mode =
      signal != Signal::kExit ? client_.GetRuntimeMode() : RuntimeMode::kInvalid;
  switch (signal) {
    case Signal::kEntry:
      client_.SetLocationSource(Source::kOffload);
      if (mode == RuntimeMode::kComprehensive) {
        client_.EnableLocalEngine();
      } else {
        client_.DisableLocalEngine();
      }
      StartLinkTimer();
      StartStateTimer(config_.offload_dwell);
      return;
    case Signal::kExit:
      StopStateTimer();
      StopLinkTimer();
      Account();
      return;
    case Signal::kLocalEvent:
    case Signal::kLocalEventEstimate:
      if (mode != RuntimeMode::kComprehensive) Invalid(signal);
      return;
    case Signal::kOffloadEvent:
      StartLinkTimer();
      return;
    case Signal::kStateTimerExpired:
      TransitionTo(State::kOffloadMonitoring);
      return;
    case Signal::kLinkTimerExpired:
    case Signal::kOffloadUnavailable:
      TransitionTo(State::kForcedLocal);
      return;
    case Signal::kLocalSubscribed:
      if (mode != RuntimeMode::kComprehensive) RetryDisable();
      return;
    case Signal::kLocalUnsubscribed:
      if (mode == RuntimeMode::kComprehensive) RetryEnable();
      return;
    default:
      Invalid(signal);
      return;
  }
}

// The offload's fixes checked against the local engine's again.
void LocationMultiplexer::OnOffloadMonitoring(Signal signal) {
  switch (signal) {
    case Signal::kEntry:
      client_.SetLocationSource(Source::kOffload);
      client_.EnableLocalEngine();
      StartLinkTimer();
      return;
    case Signal::kExit:
      if (state_timer_running_) StopStateTimer();
      if (link_timer_running_) StopLinkTimer();
      Account();
      return;
    case Signal::kLocalEvent:
      if (!state_timer_running_) {
        PW_LOG_INFO("Accurate local gnss event received, starting evaluation timeout timer.");
        StartStateTimer(config_.continuation_evaluation_window);
      }
      if (client_.EvaluateOffloadContinuation()) TransitionTo(State::kOffload);
      return;
    case Signal::kLocalEventEstimate:
      if (IsLocationClient()) PW_LOG_INFO("Received low accuracy local gnss event");
      return;
    case Signal::kOffloadEvent:
      StartLinkTimer();
      if (client_.EvaluateOffloadContinuation()) TransitionTo(State::kOffload);
      return;
    case Signal::kStateTimerExpired:
      PW_LOG_INFO("Offload monitor expired, falling back to Local");
      ++evaluation_failures_;
      TransitionTo(State::kForcedLocal);
      return;
    case Signal::kLinkTimerExpired:
      ++no_stream_count_;
      PW_LOG_INFO("Offload stream timed out (No Offload Events), falling back to Local");
      TransitionTo(State::kForcedLocal);
      return;
    case Signal::kOffloadUnavailable:
      TransitionTo(State::kForcedLocal);
      return;
    default:
      KeepLocalEngine(signal);
      return;
  }
}

void LocationMultiplexer::Handle(State state, Signal signal) {
  // What every active state does on entry and exit, around its own actions.
  if (IsActiveState(state)) {
    if (signal == Signal::kEntry) {
      retry_budget_ = kRetryBudget;
      state_start_ = clock_();
    } else if (signal == Signal::kExit) {
      retry_budget_ = 0;
    } else if (signal == Signal::kStop) {
      TransitionTo(State::kDisabled);
      return;
    } else if (signal == Signal::kRuntimeModeChange) {
      ModeReaction(signal);
      return;
    }
  }
  switch (state) {
    case State::kInvalid:
      OnInvalidState(signal);
      return;
    case State::kDisabled:
      OnDisabled(signal);
      return;
    case State::kForcedLocal:
      OnForcedLocal(signal);
      return;
    case State::kForcedOffload:
      OnForcedOffload(signal);
      return;
    case State::kLocal:
      OnLocal(signal);
      return;
    case State::kLocalEvaluatingOffload:
      OnLocalEvaluatingOffload(signal);
      return;
    case State::kOffload:
      OnOffload(signal);
      return;
    case State::kOffloadMonitoring:
      OnOffloadMonitoring(signal);
      return;
  }
  // A state outside the table ignores every signal.
}

}  // namespace vek::gnss
