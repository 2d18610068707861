#include "krm/platform/vek.h"

#include "pw_assert/check.h"
#include "pw_interrupt/context.h"

namespace krm::platform::vek {
namespace {

void CheckNotInInterrupt() { PW_CHECK(!pw::interrupt::InInterruptContext()); }

}  // namespace

// --- SignalIn -----------------------------------------------------------------------

const krm_SignalInFunctions SignalIn::kFunctionTable = {
    &SignalIn::StaticGet,
    &SignalIn::StaticSetTransitionHandler,
    &SignalIn::StaticEnableTransitionHandler,
};

void SignalIn::Enable() {
  CheckNotInInterrupt();
  const pw::Status status = line_.Enable();
  PW_CHECK_OK(status);
}

krm_Signal_State SignalIn::StaticGet(void* handle) {
  auto* self = static_cast<SignalIn*>(handle);
  pw::Result<pw::digital_io::State> state = self->line_.GetState();
  PW_CHECK_OK(state.status());
  return *state == pw::digital_io::State::kActive ? krm_Signal_State_Active
                                                  : krm_Signal_State_Inactive;
}

void SignalIn::StaticSetTransitionHandler(void* handle, krm_SignalIn_TransitionHandler handler,
                                          void* context) {
  CheckNotInInterrupt();
  auto* self = static_cast<SignalIn*>(handle);
  if (handler == nullptr) {
    const pw::Status status = self->line_.ClearInterruptHandler();
    PW_CHECK_OK(status);
    self->handler_ = nullptr;
    return;
  }
  self->handler_ = handler;
  self->context_ = context;
  const pw::Status status = self->line_.SetInterruptHandler(
      pw::digital_io::InterruptTrigger::kBothEdges,
      [self](pw::digital_io::State) { self->handler_(self->context_); });
  PW_CHECK_OK(status);
}

void SignalIn::StaticEnableTransitionHandler(void* handle, bool enable) {
  CheckNotInInterrupt();
  auto* self = static_cast<SignalIn*>(handle);
  const pw::Status status =
      enable ? self->line_.EnableInterruptHandler() : self->line_.DisableInterruptHandler();
  PW_CHECK_OK(status);
}

// --- SignalOut ----------------------------------------------------------------------

const krm_SignalOutFunctions SignalOut::kFunctionTable = {&SignalOut::StaticSet};

void SignalOut::Enable() {
  CheckNotInInterrupt();
  const pw::Status status = line_.Enable();
  PW_CHECK_OK(status);
}

void SignalOut::StaticSet(void* handle, krm_Signal_State state) {
  PW_CHECK(state == krm_Signal_State_Active || state == krm_Signal_State_Inactive);
  auto* self = static_cast<SignalOut*>(handle);
  const pw::Status status =
      self->line_.SetState(state == krm_Signal_State_Active ? pw::digital_io::State::kActive
                                                            : pw::digital_io::State::kInactive);
  PW_CHECK_OK(status);
}

// --- Timer --------------------------------------------------------------------------

const krm_TimerFunctions Timer::kFunctionTable = {
    &Timer::StaticSetExpiryHandler,
    &Timer::StaticInvokeAfter,
    &Timer::StaticCancel,
};

Timer::Timer()
    : steady_timer_([this](::vek::chrono::SteadyClock::time_point) {
        if (handler_ != nullptr) handler_(context_);
      }) {}

void Timer::StaticSetExpiryHandler(void* handle, krm_Timer_ExpiryHandler handler, void* context) {
  CheckNotInInterrupt();
  PW_CHECK_NOTNULL(handler);
  auto* self = static_cast<Timer*>(handle);
  self->handler_ = handler;
  self->context_ = context;
}

void Timer::StaticInvokeAfter(void* handle, int64_t ticks) {
  CheckNotInInterrupt();
  auto* self = static_cast<Timer*>(handle);
  PW_CHECK_NOTNULL(self->handler_);
  self->steady_timer_.InvokeAfter(::vek::chrono::SteadyClock::duration(ticks));
}

void Timer::StaticCancel(void* handle) {
  CheckNotInInterrupt();
  static_cast<Timer*>(handle)->steady_timer_.Cancel();
}

}  // namespace krm::platform::vek
