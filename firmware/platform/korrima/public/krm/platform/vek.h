#pragma once

// The Korrima MAC's platform on this firmware: the handshake signals on
// digital I/O lines and the timer on a steady timer. None of these may be
// called from interrupt context, except what runs in the callbacks.

#include "krm/platform.h"
#include "pw_digital_io/digital_io.h"
#include "vek/chrono/steady_timer.h"

namespace krm::platform::vek {

// The initiator's signal: a line read by the MCU, with an interrupt on both
// edges.
class SignalIn {
 public:
  explicit SignalIn(pw::digital_io::DigitalInInterrupt& line) : line_(line) {}
  SignalIn(const SignalIn&) = delete;
  SignalIn& operator=(const SignalIn&) = delete;

  // Enables the line.
  void Enable();
  krm_SignalIn& signal() { return signal_; }

  static const krm_SignalInFunctions kFunctionTable;

 private:
  static krm_Signal_State StaticGet(void* handle);
  static void StaticSetTransitionHandler(void* handle, krm_SignalIn_TransitionHandler handler,
                                         void* context);
  static void StaticEnableTransitionHandler(void* handle, bool enable);

  pw::digital_io::DigitalInInterrupt& line_;
  krm_SignalIn_TransitionHandler handler_ = nullptr;
  void* context_ = nullptr;
  krm_SignalIn signal_{&kFunctionTable, this};
};

// The responder's signal: a line driven by the MCU.
class SignalOut {
 public:
  explicit SignalOut(pw::digital_io::DigitalOut& line) : line_(line) {}
  SignalOut(const SignalOut&) = delete;
  SignalOut& operator=(const SignalOut&) = delete;

  void Enable();
  krm_SignalOut& signal() { return signal_; }

  static const krm_SignalOutFunctions kFunctionTable;

 private:
  static void StaticSet(void* handle, krm_Signal_State state);

  pw::digital_io::DigitalOut& line_;
  krm_SignalOut signal_{&kFunctionTable, this};
};

// One steady-clock timer (32 768 ticks a second); expiry calls the handler
// in the timer interrupt.
class Timer {
 public:
  Timer();
  Timer(const Timer&) = delete;
  Timer& operator=(const Timer&) = delete;

  krm_Timer& timer() { return timer_; }

  static const krm_TimerFunctions kFunctionTable;

 private:
  static void StaticSetExpiryHandler(void* handle, krm_Timer_ExpiryHandler handler, void* context);
  static void StaticInvokeAfter(void* handle, int64_t ticks);
  static void StaticCancel(void* handle);

  krm_Timer_ExpiryHandler handler_ = nullptr;
  void* context_ = nullptr;
  ::vek::chrono::SteadyTimer steady_timer_;
  krm_Timer timer_{&kFunctionTable, this};
};

}  // namespace krm::platform::vek
