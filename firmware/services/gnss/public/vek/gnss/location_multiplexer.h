#pragma once

// The location source multiplexer: for one GNSS stream (locations or
// measurements) an eight-state machine that decides which engine runs (the
// watch's own receiver, "local", or the phone's, "offload") and whose events
// count. Its owner, the location service, feeds it signals (consumer start
// and stop, events, timer expiries, engine status reports, runtime-mode
// changes) and acts for it through the Client: the multiplexer itself
// touches no engine, timer or store.
//
// Runs on the owner's thread only; no lock.

#include <cstdint>
#include <optional>
#include <string_view>

#include "vek/chrono/steady_clock.h"
#include "vek/gnss/location_store.h"
#include "vek/gnss/offload_config.h"

namespace vek::gnss {

// Values of the "LocationServiceMode" setting.
enum class RuntimeMode : long long {
  kInvalid = 0,
  kLocal = 1,
  kOffload = 2,
  kSmart = 3,
  kComprehensive = 4,
  kDisabled = 5,
};

class LocationMultiplexer {
 public:
  enum class State : uint8_t {
    kInvalid = 0,
    kDisabled = 1,
    kForcedLocal = 2,
    kForcedOffload = 3,
    kLocal = 4,
    kLocalEvaluatingOffload = 5,
    kOffload = 6,
    kOffloadMonitoring = 7,
  };

  enum class Signal : uint8_t {
    kEntry = 0,
    kExit = 1,
    kStart = 2,
    kStop = 3,
    kLocalEvent = 4,          // an accurate local event
    kLocalEventEstimate = 5,  // a less accurate local event; every local measurement
    kOffloadEvent = 6,
    kStateTimerExpired = 7,
    kLinkTimerExpired = 8,
    kOffloadUnavailable = 9,
    kRuntimeModeChange = 10,
    kLocalSubscribed = 11,
    kLocalUnsubscribed = 12,
  };

  enum class LocationSource : uint8_t { kNone = 0, kLocal = 1, kOffload = 2 };
  enum class EventType : uint8_t { kLocation = 1, kMeasurement = 2 };

  static constexpr int16_t kRetryBudget = 3;

  class Client {
   public:
    virtual ~Client() = default;
    virtual void HandleLocalEngineFailure(bool enabling) = 0;
    virtual void EnableLocalEngine() = 0;
    virtual void DisableLocalEngine() = 0;
    virtual void EnableOffloadEngine() = 0;
    virtual void DisableOffloadEngine() = 0;
    virtual void SetLocationSource(LocationSource source) = 0;
    virtual void StartStateTimer(chrono::SteadyClock::duration duration) = 0;
    virtual void StopStateTimer() = 0;
    // The client's fixed offload-stream time-out.
    virtual void StartLinkTimer() = 0;
    virtual void StopLinkTimer() = 0;
    virtual bool EvaluateOffloadStart() = 0;
    virtual bool EvaluateOffloadContinuation() = 0;
    virtual RuntimeMode GetRuntimeMode() = 0;
    virtual std::string_view GetClientName() = 0;
    virtual EventType GetEventType() = 0;
    virtual void NotifyEngineFallback() = 0;
  };

  LocationMultiplexer(Client& client, const GnssOffloadConfig& config,
                      ClockFunction clock = &chrono::SteadyClock::now)
      : client_(client), config_(config), clock_(clock) {}

  // To Disabled: both engines off, source none.
  void ResetState() { TransitionTo(State::kDisabled); }
  void Step(Signal signal);
  void ResetTimeStats();

  int64_t GetLocalTimeMs() const;
  int64_t GetOffloadTimeMs() const;
  float GetOffloadPercentage() const;

  State state() const { return state_; }
  const char* GetStateString() const { return StateString(state_); }
  static const char* StateString(State state);
  static const char* GetSignalString(Signal signal);

  uint32_t transitions_to_local() const { return transitions_to_local_; }
  uint32_t transitions_to_offload() const { return transitions_to_offload_; }
  uint32_t no_stream_count() const { return no_stream_count_; }
  uint32_t evaluation_failures() const { return evaluation_failures_; }
  bool state_timer_running() const { return state_timer_running_; }
  bool link_timer_running() const { return link_timer_running_; }

 private:
  void TransitionTo(State state);
  void Handle(State state, Signal signal);
  // Each state's own actions on a signal.
  void OnInvalidState(Signal signal);
  void OnDisabled(Signal signal);
  void OnForcedLocal(Signal signal);
  void OnForcedOffload(Signal signal);
  void OnLocal(Signal signal);
  void OnLocalEvaluatingOffload(Signal signal);
  void OnOffload(Signal signal);
  void OnOffloadMonitoring(Signal signal);
  void Invalid(Signal signal);
  void ModeReaction(Signal signal);
  void RetryEnable();
  // The rest of a state that keeps the local engine on: its subscription is
  // expected, losing it is retried, any other signal is invalid.
  void KeepLocalEngine(Signal signal);
  void RetryDisable();
  int64_t RunningMs() const;
  void Account();

  void StartStateTimer(chrono::SteadyClock::duration duration) {
    state_timer_running_ = true;
    client_.StartStateTimer(duration);
  }
  void StopStateTimer() {
    state_timer_running_ = false;
    client_.StopStateTimer();
  }
  void StartLinkTimer() {
    link_timer_running_ = true;
    client_.StartLinkTimer();
  }
  void StopLinkTimer() {
    link_timer_running_ = false;
    client_.StopLinkTimer();
  }
  bool IsLocationClient() { return client_.GetEventType() == EventType::kLocation; }

  Client& client_;
  State state_ = State::kInvalid;
  GnssOffloadConfig config_;
  ClockFunction clock_;
  std::optional<chrono::SteadyClock::time_point> state_start_;
  int64_t local_time_ms_ = 0;
  int64_t offload_time_ms_ = 0;
  uint32_t transitions_to_local_ = 0;
  uint32_t transitions_to_offload_ = 0;
  uint32_t no_stream_count_ = 0;
  uint32_t evaluation_failures_ = 0;
  bool state_timer_running_ = false;
  bool link_timer_running_ = false;
  int16_t retry_budget_ = 0;
};

}  // namespace vek::gnss
