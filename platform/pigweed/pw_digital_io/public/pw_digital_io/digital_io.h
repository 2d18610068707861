#pragma once

// Digital I/O lines: a line has a logical state (active or inactive) that
// the driver maps to a level. A driver derives from the interface class that
// names what it provides (DigitalIn, DigitalOut, DigitalInOut,
// DigitalInterrupt, DigitalInInterrupt, ...) and implements the Do*
// operations of those capabilities; the operations it does not provide
// report UNIMPLEMENTED.
//
// Every class shares one table of virtual operations, in this order:
// destructor, DoEnable, DoGetState, DoSetState, DoSetInterruptHandler,
// DoEnableInterruptHandler.

#include "pw_function/function.h"
#include "pw_result/result.h"
#include "pw_status/status.h"

namespace pw::digital_io {

enum class State : bool {
  kInactive = false,
  kActive = true,
};

enum class InterruptTrigger : int {
  kActivatingEdge,    // into the active state
  kDeactivatingEdge,  // into the inactive state
  kBothEdges,
};

// Called in interrupt context with the line's state after the edge.
using InterruptHandler = ::pw::Function<void(State sampled_state)>;

class DigitalIoOptional {
 public:
  virtual ~DigitalIoOptional() = default;

  constexpr bool provides_input() const { return config_.input; }
  constexpr bool provides_output() const { return config_.output; }
  constexpr bool provides_interrupt() const { return config_.interrupt; }

  // A line starts disabled; enabling configures it.
  Status Enable() { return DoEnable(true); }
  Status Disable() { return DoEnable(false); }

  Result<State> GetState() { return DoGetState(); }
  Result<bool> IsStateActive() {
    Result<State> state = GetState();
    if (!state.ok()) return state.status();
    return *state == State::kActive;
  }

  Status SetState(State state) { return DoSetState(state); }
  Status SetStateActive() { return DoSetState(State::kActive); }
  Status SetStateInactive() { return DoSetState(State::kInactive); }

  // Installs the handler (the interrupt stays disabled); an empty handler
  // clears it.
  Status SetInterruptHandler(InterruptTrigger trigger, InterruptHandler&& handler) {
    return DoSetInterruptHandler(trigger, std::move(handler));
  }
  Status ClearInterruptHandler() {
    return DoSetInterruptHandler(InterruptTrigger::kActivatingEdge, nullptr);
  }
  Status EnableInterruptHandler() { return DoEnableInterruptHandler(true); }
  Status DisableInterruptHandler() { return DoEnableInterruptHandler(false); }

 protected:
  struct Capabilities {
    bool input;
    bool output;
    bool interrupt;
  };
  constexpr explicit DigitalIoOptional(Capabilities config) : config_(config) {}

 private:
  virtual Status DoEnable(bool enable) = 0;
  virtual Result<State> DoGetState() = 0;
  virtual Status DoSetState(State state) = 0;
  virtual Status DoSetInterruptHandler(InterruptTrigger trigger, InterruptHandler&& handler) = 0;
  virtual Status DoEnableInterruptHandler(bool enable) = 0;

  Capabilities config_;
};

// The interface classes. Each leaves the operations of what it provides to
// the driver and answers the others with UNIMPLEMENTED.
#define PW_DIGITAL_IO_NO_INPUT \
  Result<State> DoGetState() final { return Status::Unimplemented(); }
#define PW_DIGITAL_IO_NO_OUTPUT \
  Status DoSetState(State) final { return Status::Unimplemented(); }
#define PW_DIGITAL_IO_NO_INTERRUPT                                                     \
  Status DoSetInterruptHandler(InterruptTrigger, InterruptHandler&&) final {           \
    return Status::Unimplemented();                                                    \
  }                                                                                    \
  Status DoEnableInterruptHandler(bool) final { return Status::Unimplemented(); }

class DigitalIn : public DigitalIoOptional {
 protected:
  constexpr DigitalIn() : DigitalIoOptional({true, false, false}) {}

 private:
  PW_DIGITAL_IO_NO_OUTPUT
  PW_DIGITAL_IO_NO_INTERRUPT
};

class DigitalOut : public DigitalIoOptional {
 protected:
  constexpr DigitalOut() : DigitalIoOptional({false, true, false}) {}

 private:
  PW_DIGITAL_IO_NO_INPUT
  PW_DIGITAL_IO_NO_INTERRUPT
};

class DigitalInOut : public DigitalIoOptional {
 protected:
  constexpr DigitalInOut() : DigitalIoOptional({true, true, false}) {}

 private:
  PW_DIGITAL_IO_NO_INTERRUPT
};

class DigitalInterrupt : public DigitalIoOptional {
 protected:
  constexpr DigitalInterrupt() : DigitalIoOptional({false, false, true}) {}

 private:
  PW_DIGITAL_IO_NO_INPUT
  PW_DIGITAL_IO_NO_OUTPUT
};

class DigitalInInterrupt : public DigitalIoOptional {
 protected:
  constexpr DigitalInInterrupt() : DigitalIoOptional({true, false, true}) {}

 private:
  PW_DIGITAL_IO_NO_OUTPUT
};

class DigitalOutInterrupt : public DigitalIoOptional {
 protected:
  constexpr DigitalOutInterrupt() : DigitalIoOptional({false, true, true}) {}

 private:
  PW_DIGITAL_IO_NO_INPUT
};

class DigitalInOutInterrupt : public DigitalIoOptional {
 protected:
  constexpr DigitalInOutInterrupt() : DigitalIoOptional({true, true, true}) {}
};

#undef PW_DIGITAL_IO_NO_INPUT
#undef PW_DIGITAL_IO_NO_OUTPUT
#undef PW_DIGITAL_IO_NO_INTERRUPT

}  // namespace pw::digital_io
