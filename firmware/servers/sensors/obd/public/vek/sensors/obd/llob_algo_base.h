/*
 * Gives decision algorithms a common set of inputs, flags and outgoing requests. The owner binds
 * the callbacks with SetCallbacks and then feeds data through the virtual On methods; a derived
 * class answers through the protected Send helpers, since the callbacks themselves are private.
 * The input handlers do nothing by default, so an algorithm overrides just those it needs.
 */
#pragma once

// The interface of an off-body decision algorithm. The wrapper binds the
// five callbacks out (decision, LED request, cEDA request, timer start and
// stop) and feeds the inputs in time order, all on the sensor's worker.

#include <cstdint>

#include "pw_function/function.h"
#include "vek/sensors/obd/llob_types.h"

namespace vek::sensors::obd::internal {

class LlobAlgoBase {
 public:
  using DecisionCallback = pw::Function<void(LowLatencyObdDecision)>;
  using LedRequestCallback = pw::Function<void(const common::LedRequest&)>;
  using CedaRequestCallback = pw::Function<void(common::CedaRequestType)>;
  using StartTimerCallback = pw::Function<void(common::TimerType, uint64_t duration_ns)>;
  using StopTimerCallback = pw::Function<void(common::TimerType)>;

  // Virtual so that deleting an algorithm through a base pointer runs the derived destructor.
  virtual ~LlobAlgoBase() = default;

  virtual void Start() { is_started_ = true; }
  virtual void Stop() { is_started_ = false; }
  virtual LowLatencyObdDecision GetDecision() const { return kDecisionUnknown; }
  virtual void OnAccelData(const common::AccelData&) {}
  virtual void OnCedaData(const common::CedaData&) {}
  virtual void OnPpgData(const common::PpgData&) {}
  virtual void OnPpgControllerData(const common::PpgControllerData&) {}
  virtual void OnCedaUnavailable() {}
  virtual void OnTimerExpire(common::TimerType) {}
  // The one pure virtual method: an algorithm has to answer this, and the base cannot be created
  // by itself.
  virtual bool IsCedaSupported() const = 0;
  virtual void SetEcgActive(bool active) { ecg_active_ = active; }

  void SetDebugMode(bool enabled);
  void SetPowerTesting(bool enabled);
  void SetIsStarted(bool started) { is_started_ = started; }
  bool is_started() const { return is_started_; }
  bool debug_mode() const { return debug_mode_; }
  bool power_testing() const { return power_testing_; }
  bool ecg_active() const { return ecg_active_; }

  // Each call replaces all five callbacks, and a null argument clears the old one. pw::Function
  // can only be moved, hence the parameters taken by value and moved on.
  void SetCallbacks(DecisionCallback decision, LedRequestCallback led, CedaRequestCallback ceda,
                    StartTimerCallback start_timer, StopTimerCallback stop_timer) {
    decision_ = std::move(decision);
    led_ = std::move(led);
    ceda_ = std::move(ceda);
    start_timer_ = std::move(start_timer);
    stop_timer_ = std::move(stop_timer);
  }

 protected:
  // An empty pw::Function must not be called, so each Send helper tests first; a request with no
  // callback bound is silently dropped.
  void SendDecision(LowLatencyObdDecision d) {
    if (decision_) decision_(d);
  }
  void SendLedRequest(const common::LedRequest& r) {
    if (led_) led_(r);
  }
  void SendCedaRequest(common::CedaRequestType t) {
    if (ceda_) ceda_(t);
  }
  void SendStartTimer(common::TimerType t, uint64_t ns) {
    if (start_timer_) start_timer_(t, ns);
  }
  void SendStopTimer(common::TimerType t) {
    if (stop_timer_) stop_timer_(t);
  }

 private:
  DecisionCallback decision_;
  LedRequestCallback led_;
  CedaRequestCallback ceda_;
  StartTimerCallback start_timer_;
  StopTimerCallback stop_timer_;
  bool is_started_ = false;
  bool debug_mode_ = false;
  bool power_testing_ = false;
  bool ecg_active_ = false;
};

}  // namespace vek::sensors::obd::internal
